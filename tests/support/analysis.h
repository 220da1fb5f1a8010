// Analyses source texts the way the file analysis does, with the imported
// files' analyses filled in by hand, and reads the analysis tree back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// The shared part of analyses that run side by side on several threads, as
// a lock: taken when a file's analysis first enters the shared part and held
// until its analysis ends (Leave).
class SharedLock : public model::SharedAccess {
 public:
  explicit SharedLock(std::mutex& mu) : mu_(mu) {}
  void Enter() override {
    if (!lock_.owns_lock()) lock_ = std::unique_lock<std::mutex>(mu_);
  }
  void Leave() {
    if (lock_.owns_lock()) lock_.unlock();
  }

 private:
  std::mutex& mu_;
  std::unique_lock<std::mutex> lock_;
};

// What the files of one analysis chain share: the storages table, the tables
// of data models and, on several threads, the shared part of the analyses.
struct Chain {
  std::shared_ptr<model::NodeMap> Storages = std::make_shared<model::NodeMap>();
  std::shared_ptr<model::Tables> Tables = model::NewTables();
  SharedLock* Shared = nullptr;
};

// Makes a language's analyser (with its binders installed) for one file.
using AnalyzerFactory = std::function<std::shared_ptr<languages::LanguageAnalyzer>(
    model::CustomTree tree, const Chain& chain, std::shared_ptr<const model::RulesetMap> rules)>;

// A file to analyse and, by import path, the analyses of the files it imports.
struct SourceCase {
  std::string Language;  // grammar and rule sets
  std::string ShortPath;
  std::string Source;
  std::map<model::ImportIdentifier, std::shared_ptr<model::AnalyzerData>> Imports;
  languages::ImportIsDirectory ImportIsDirectory;
  // Rule sets to use instead of the language's.
  std::shared_ptr<const model::RulesetMap> Rules;
};

// Base pass, the given imports entered in ImportAnalysis (only for paths the
// base pass recorded), advanced pass, ConnectImports in the shared part (left
// after it), whose unresolved calls are set into UnresolvedCalls. Test failures are
// reported for pass errors.
std::shared_ptr<model::AnalyzerData> Analyze(const AnalyzerFactory& factory, const SourceCase& c,
                                             const Chain& chain = {});

// Every node reachable from the root through Child slots, each once, in
// pre-order.
std::vector<model::CustomNode*> ReachableNodes(model::CustomNode* root);
// The reachable nodes that satisfy the predicate.
std::vector<model::CustomNode*> FindNodes(
    model::CustomNode* root, const std::function<bool(const model::CustomNode*)>& pred);

// The text of a node's syntax node in its file.
std::string NodeText(const model::AnalyzerData& data, const model::CustomNode* node);

// The findings of an analysis in a fixed order, keyed by names (never by
// random ids): routers with the routes below them, data stores, external
// entities, entities, nodes with attributes, and routes entered in Routes.
nlohmann::ordered_json Findings(const model::AnalyzerData& data);

// The attribute names of a set, sorted.
std::vector<std::string> Sorted(const model::AttributeSet& set);

}  // namespace tarvex::testing
