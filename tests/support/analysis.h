// Analyses source texts the way a run does (each file on its own, then folded
// into its chain), with the analyses its imports link to given by hand, and
// reads the analysis tree back.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/parts/analyzer/usecase/languages/languages.h"

namespace tarvex::testing {

namespace languages = ::tarvex::parts::analyzer::usecase::languages;

// The rule sets the program loads for a language ("JavaScript", "TypeScript",
// "Python"), read once per process.
std::shared_ptr<const model::RulesetMap> LanguageRules(std::string_view language);

// A source text parsed with a language's grammar, with its short path.
model::CustomTree ParseSource(std::string_view language, const std::string& shortPath,
                              const std::string& source);

// Makes a language's analyser (with its binders installed) for one file.
using AnalyzerFactory = std::function<std::shared_ptr<languages::LanguageAnalyzer>(
    model::CustomTree tree, std::shared_ptr<const model::RulesetMap> rules)>;

// A file to analyse and, by import path, the analyses its imports are linked to.
struct SourceCase {
  std::string Language;  // grammar and rule sets
  std::string ShortPath;
  std::string Source;
  languages::Links Imports;
  languages::ImportIsDirectory ImportIsDirectory;
  // Rule sets to use instead of the language's.
  std::shared_ptr<const model::RulesetMap> Rules;
};

// A file after its two passes on its own, as a worker of a run leaves it:
// its analyser (for the linking) and its analysis, none when a pass failed
// (a test failure is reported).
struct MappedSource {
  std::shared_ptr<languages::LanguageAnalyzer> Analyzer;
  std::shared_ptr<languages::FileBuilder> Data;
};
MappedSource MapSource(const AnalyzerFactory& factory, const SourceCase& c);

// The fold of a mapped file that imports no file of its chain: the facts of
// its base pass resolved against the chain's tables, then those of its
// advanced pass against them and the given imports (each a path the file
// records in Imports), ConnectImports, whose unresolved calls are set into
// UnresolvedCalls. Gives the analysis.
std::shared_ptr<languages::FileBuilder> FoldSource(const MappedSource& file, const SourceCase& c,
                                                   languages::ChainTables& chain);

// Both: the file mapped and folded, in the chain given (as a file of it
// after those analysed before with the same tables), else in one of its own.
std::shared_ptr<languages::FileBuilder> Analyze(const AnalyzerFactory& factory, const SourceCase& c,
                                                languages::ChainTables& chain);
std::shared_ptr<languages::FileBuilder> Analyze(const AnalyzerFactory& factory,
                                                const SourceCase& c);

// Every node reachable from the root through Child slots, each once, in
// pre-order.
std::vector<model::CustomNode*> ReachableNodes(model::CustomNode* root);
// The reachable nodes that satisfy the predicate.
std::vector<model::CustomNode*> FindNodes(
    model::CustomNode* root, const std::function<bool(const model::CustomNode*)>& pred);

// The text of a node's syntax node in its file.
std::string NodeText(const model::AnalyzerData& data, const model::CustomNode* node);

// The findings of an analysis in a fixed order, keyed by names (never by
// random ids): routers with the routes below them, data stores (of the
// file's chain), external entities, entities, nodes with attributes, routes
// entered in Routes, and the chain's data models.
nlohmann::ordered_json Findings(const model::AnalyzerData& data,
                                const languages::ChainTables& chain);

// The attribute names of a set, sorted.
std::vector<std::string> Sorted(const model::AttributeSet& set);

}  // namespace tarvex::testing
