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
// In a directory run every file is a top file once, and chains claim the files
// they analyse: a chain that needs a file another chain is analysing waits
// for it without holding its worker, so each file is parsed and analysed
// once; a wait that would close a circle of waits is treated like an import
// cycle.
//
// Locking. `mu` guards the cache (each single look-up or store) and every
// write into the nodes of a cached analysis: the linking step of a file
// (ConnectImports) runs holding it, and the route binders take it (through
// AnalyzerData::Mu) for a route appended under an imported router. Nothing
// else is locked while it is held. Several tasks may run chains on one use
// case at once; two that import the same uncached file both analyse it, and
// the analysis stored last stays in the cache.
#pragma once

#include <functional>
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
  // The function prompt reads `in` and writes `out`; the progress bar and the
  // failures of a directory run's workers go to `err` (the console by
  // default).
  analyzerUC(std::shared_ptr<parser::IParserUC> parserUC, std::shared_ptr<rules::IRulesUC> rules,
             std::istream& in = std::cin, std::ostream& out = std::cout,
             std::ostream& err = std::cerr);
  ~analyzerUC() override;

  std::vector<model::Analysis> AnalyzeCommon(const model::Common& common) override;
  model::Result<std::vector<model::Analysis>> AnalyzeDir(
      const model::Params& params, model::Common& common,
      const model::IgnoreEntities* ignore) override;
  model::Result<std::optional<model::Analysis>> AnalyzeFile(model::Params& params,
                                                            model::Common& common) override;

  // The number of workers of a directory run; 0 (the default) gives one per
  // logical processor.
  void SetWorkers(size_t workers) { workers_ = workers; }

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
  struct Claim;
  struct DirRun;

  // The ignore entities of a directory: the path lines and extensions of
  // each ignore file of the root that can be read, in the order of `names`.
  model::IgnoreEntities getIgnoreEntities(const std::string& root,
                                          const std::vector<std::string>& names);
  // The task of one file of a directory run: starts the file's chain.
  void analyzeDirFile(DirRun& run, size_t index, model::FileData file);
  // Runs the chain of a directory task until it ends (then the task ends) or
  // has to wait for a file that another chain is analysing.
  void stepDirFile(DirRun& run, size_t index);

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

  // A chain for the top file. A claiming chain (directory runs) claims each
  // file it analyses, so that no other chain analyses it meanwhile: a chain
  // that needs a file claimed by another waits for it (parks, and `resume`
  // is called once it may go on), and its top file is cached as well, so
  // every file of a directory run is analysed once.
  std::unique_ptr<Chain> newChain(const model::Params& params, model::Common& common,
                                  std::shared_ptr<const model::RulesetMap> rules,
                                  model::FileData top, bool claiming,
                                  std::function<void()> resume = nullptr);

  // How running a chain stopped.
  enum class ChainState { kDone, kParked, kFailed };
  // Runs the chain until its top file's analysis is done (Chain::result),
  // it fails (Chain::err) or it has to wait.
  ChainState runChain(Chain& chain);

  // How beginning a file went: from the cache (data), as a file higher up
  // the chain or closing a cycle of waits (no data), analysed afresh
  // (started: a new frame on the stack, its base pass done), or to be waited
  // for (parked).
  struct Begun {
    std::shared_ptr<model::AnalyzerData> data;
    bool started = false;
    bool parked = false;
  };
  // Begins a file of the chain; takes the file's content when it starts.
  model::Result<Begun> beginFile(Chain& chain, model::FileData& file,
                                 const std::string& importerLanguage);
  // Follows the next candidate of the frame on top: skips it, links a cached
  // file, begins the imported file on the stack, or parks (true).
  model::Result<bool> followCandidate(Chain& chain);
  // The advanced pass, the linking of imports and the publication of the
  // frame's file.
  model::Error finishFile(Frame& frame, model::Common& common);
  // Caches a finished analysis and ends the chain's claim on it, letting the
  // chains that wait for it go on.
  void finishClaim(Chain& chain, const std::string& path,
                   std::shared_ptr<model::AnalyzerData> data);
  // Gives up every claim of the chain (and its place among waiters).
  void releaseClaims(Chain& chain);
  // Under mu_: ends the chain's claim on the path (when it holds it) and adds
  // the waiters that must be resumed.
  void endClaimLocked(Chain& chain, const std::string& path, std::vector<Chain*>& toResume);
  // Lets the chains go on (without holding mu_).
  static void wake(const std::vector<Chain*>& chains);
  // Whether a chain's waiting for the claim would close a circle of waits.
  bool waitWouldCycle(const Chain& chain, const Claim& claim) const;

  // The analyser of one file with the binder tables of its language;
  // ErrUnknownLanguage for a language without one.
  model::Result<std::shared_ptr<languages::LanguageAnalyzer>> NewLanguageAnalyzer(
      const model::Language& language, model::CustomTree tree,
      std::shared_ptr<model::NodeMap> storages, std::shared_ptr<const model::RulesetMap> rules,
      std::shared_ptr<model::Tables> tables);

  std::shared_ptr<model::AnalyzerData> getAnalyzerData(const std::string& path);

  std::shared_ptr<parser::IParserUC> parserUC_;
  std::shared_ptr<rules::IRulesUC> rules_;
  std::unordered_map<std::string, std::shared_ptr<model::AnalyzerData>> existingAnalyses_;
  // Files being analysed by claiming chains (guarded by mu_).
  std::unordered_map<std::string, std::unique_ptr<Claim>> claims_;
  std::mutex mu_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  size_t workers_ = 0;
};

// The analysis of a file as CreateAnalysis gives it: its root, declarations and
// unresolved calls.
model::Analysis AnalysisOf(const model::AnalyzerData& data);

// The analysis use case with an empty cache.
std::shared_ptr<IAnalyzerUC> NewAnalyzerUC(std::shared_ptr<parser::IParserUC> parserUC,
                                           std::shared_ptr<rules::IRulesUC> rules);

}  // namespace tarvex::parts::analyzer::usecase
