// The analysis use case: a source file with the local files it imports
// (import following), and the language analyser made for each file.
//
// A chain is one CreateAnalysis call: its top file and, through their
// imports, the local files it reaches. Files reached through an import are
// analysed at most once per use case: their analyses are kept in a cache
// (absolute path -> analysis) that every chain of the command shares, and a
// cached file is linked, never parsed, published or merged again. The top
// file of a chain is never cached. A chain's visited set ends import cycles.
//
// Locking. `mu` guards the cache (each single look-up or store) and every
// write into the nodes of a cached analysis: the linking step of a file
// (ConnectImports) runs holding it, and the route binders take it (through
// AnalyzerData::Mu) for a route appended under an imported router. Nothing
// else is locked while it is held. Several tasks may run chains on one use
// case at once; two that import the same uncached file both analyse it, and
// the analysis stored last stays in the cache.
#pragma once

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/common.h"
#include "internal/parts/analyzer/analyzer.h"
#include "internal/parts/analyzer/usecase/languages/languages.h"
#include "internal/parts/parser/parser.h"
#include "internal/parts/rules/rules.h"

namespace tarvex::parts::analyzer::usecase {

// Why findProjectRoot found nothing.
extern const model::Error ErrProjectRootNotFound;  // "project root not found"

// Candidate path (as the import wrote it, with a file name or extension
// added) -> the import identifier that produced it.
using Candidates = std::vector<std::pair<std::string, model::ImportIdentifier>>;

class analyzerUC : public IAnalyzerUC {
 public:
  // The function prompt reads `in` and writes `out` (the console by default).
  analyzerUC(std::shared_ptr<parser::IParserUC> parserUC, std::shared_ptr<rules::IRulesUC> rules,
             std::istream& in = std::cin, std::ostream& out = std::cout);
  ~analyzerUC() override;

  std::vector<model::Analysis> AnalyzeCommon(const model::Common& common) override;
  model::Result<std::vector<model::Analysis>> AnalyzeDir(
      const model::Params& params, model::Common& common,
      const model::IgnoreEntities* ignore) override;
  model::Result<std::optional<model::Analysis>> AnalyzeFile(model::Params& params,
                                                            model::Common& common) override;

  // Analyses `file` (the top file of a new chain) with every local file it
  // imports, with the rule sets of its language, and publishes the findings
  // of every file analysed afresh into `common`. A file analysed afresh gets
  // its ShortPath set. A file that an earlier chain imported comes from the
  // cache. Only reads params. Safe to call from several tasks at once.
  model::Result<model::Analysis> CreateAnalysis(const model::Params& params, model::Common& common,
                                                std::shared_ptr<const model::RulesetMap> rules,
                                                model::FileData& file);

 private:
  struct Chain;
  struct Frame;

  // The directory holding the marker (a file or directory), searched from the
  // path's own directory up to the file-system root; ErrProjectRootNotFound
  // when no directory on the way holds it.
  static model::Result<std::string> findProjectRoot(const std::string& path,
                                                    const std::string& marker);

  // The candidate files of a file's imports (the keys of ImportAnalysis), in
  // the order of the identifiers' names: an identifier naming a file with an
  // extension gives itself; one naming a directory gives each of the
  // directory's files (not subdirectories), in name order; any other gives
  // the identifier with each extension of the file's language appended. An
  // absolute identifier, or one that leaves `root` (when not empty), gives
  // nothing. One entry per candidate: of two identifiers giving the same
  // candidate, the later keeps it.
  static Candidates gatherProbableFilepaths(
      const std::unordered_map<model::ImportIdentifier, std::shared_ptr<model::AnalyzerData>>&
          imports,
      const model::FileData& file, const std::string& root);

  // Whether an import candidate may be followed from a file of
  // importerLanguage: always for the top file of a chain (empty language),
  // else only when its name gives the same language (a debug line says when
  // not).
  static bool validateFile(const std::string& candidate, const std::string& importerLanguage);

  // How a file of a chain began: from the cache (data), as a file higher up
  // the chain (no data), or analysed afresh (started: a new frame on the
  // stack, its base pass done).
  struct Begun {
    std::shared_ptr<model::AnalyzerData> data;
    bool started = false;
  };

  // The analysis of one file of a chain with its imports followed; none when
  // the file is being analysed higher up the chain (an import cycle).
  model::Result<std::shared_ptr<model::AnalyzerData>> createAnalysis(const model::Params& params,
                                                                     model::FileData& file,
                                                                     Chain& chain,
                                                                     model::Common& common);
  model::Result<Begun> beginFile(const model::Params& params, model::FileData file,
                                 const std::string& importerLanguage, Chain& chain,
                                 std::vector<Frame>& stack);
  // Follows the next candidate of the frame on top: skips it, links a cached
  // file, or begins the imported file on the stack.
  model::Error followCandidate(const model::Params& params, Chain& chain,
                               std::vector<Frame>& stack);
  // Takes the finished analysis of a file imported afresh into its importer:
  // its unresolved calls merged, the analysis cached and entered under the
  // import.
  void acceptImport(Frame& importer, std::shared_ptr<model::AnalyzerData> imported);
  // The advanced pass, the linking of imports and the publication of the
  // frame's file.
  model::Error finishFile(Frame& frame, model::Common& common);

  // The analyser of one file with the binder tables of its language;
  // ErrUnknownLanguage for a language without one.
  model::Result<std::shared_ptr<languages::LanguageAnalyzer>> NewLanguageAnalyzer(
      const model::Language& language, model::CustomTree tree,
      std::shared_ptr<model::NodeMap> storages, std::shared_ptr<const model::RulesetMap> rules,
      std::shared_ptr<model::Tables> tables);

  std::shared_ptr<model::AnalyzerData> getAnalyzerData(const std::string& path);
  void putAnalyzerData(const std::string& path, std::shared_ptr<model::AnalyzerData> data);

  std::shared_ptr<parser::IParserUC> parserUC_;
  std::shared_ptr<rules::IRulesUC> rules_;
  std::unordered_map<std::string, std::shared_ptr<model::AnalyzerData>> existingAnalyses_;
  std::mutex mu_;
  std::istream& in_;
  std::ostream& out_;
};

// The analysis use case with an empty cache.
std::shared_ptr<IAnalyzerUC> NewAnalyzerUC(std::shared_ptr<parser::IParserUC> parserUC,
                                           std::shared_ptr<rules::IRulesUC> rules);

}  // namespace tarvex::parts::analyzer::usecase
