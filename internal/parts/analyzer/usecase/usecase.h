// The analysis use case: a source file with the local files it imports
// (import following), a directory of them, and the language analyser made
// for each file.
//
// A chain is the analysis of one top file: the file and, depth first, the
// local files it reaches through its imports. Files reached through an
// import are analysed at most once per use case: their analyses are kept in
// a cache (absolute path -> analysis) that every later chain links to
// instead of analysing the file again. In a directory run every file is a
// top file once, in scan order, and is cached too; in a one-file run the top
// file is not. A chain's visited set ends import cycles. Each file of a run
// is analysed on its own by a pool of workers (the map, map.h); one thread
// then takes the analyses in the order of the chains (the fold, fold.h), with
// the results of running the chains one after another.
//
// Calls come one at a time: a use case runs one analysis at once (callers on
// several threads are served in turn).
#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/common.h"
#include "internal/parts/analyzer/analyzer.h"
#include "internal/parts/analyzer/usecase/languages/languages.h"
#include "internal/parts/packages/packages.h"
#include "internal/parts/parser/parser.h"
#include "internal/parts/rules/rules.h"
#include "tools/mutex.h"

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
  // `packages` looks up what the files import from no local file.
  analyzerUC(std::shared_ptr<parser::IParserUC> parserUC, std::shared_ptr<rules::IRulesUC> rules,
             std::shared_ptr<packages::IPackageLookups> packages, std::istream& in = std::cin,
             std::ostream& out = std::cout, std::ostream& err = std::cerr);
  ~analyzerUC() override;

  std::vector<model::Analysis> AnalyzeCommon(const model::Common& common) override;
  model::Result<std::vector<model::Analysis>> AnalyzeDir(
      const model::Params& params, model::Common& common,
      const model::IgnoreEntities* ignore) override EXCLUDES(runMu_);
  model::Error AnalyzeDirForLayers(const model::Params& params, model::Common& common,
                                   const model::IgnoreEntities* ignore) override EXCLUDES(runMu_);
  model::Result<std::optional<model::Analysis>> AnalyzeFile(model::Params& params,
                                                            model::Common& common) override
      EXCLUDES(runMu_);
  model::Error AnalyzeFileForLayers(model::Params& params, model::Common& common) override
      EXCLUDES(runMu_);

  // The number of workers of a run; 0 (the default) gives one per logical
  // processor.
  void SetWorkers(size_t workers) { workers_ = workers; }
  // For tests: the workers of later runs take their waiting tasks in an order
  // drawn from the seed, so that tasks finish in another order.
  void ShuffleTasks(uint64_t seed) { shuffle_ = seed; }

  // Analyses `file` (the top file of a new chain) with every local file it
  // imports, with the rule sets of its language, and publishes the findings
  // of every file analysed afresh into `common`. A file analysed afresh gets
  // its ShortPath set. A file that an earlier chain imported comes from the
  // cache. Only reads params.
  model::Result<model::Analysis> CreateAnalysis(const model::Params& params, model::Common& common,
                                                std::shared_ptr<const model::RulesetMap> rules,
                                                model::FileData& file) EXCLUDES(runMu_);

 private:
  // The analysis of a run's file (read into `file`, the project root found
  // when params has none), its packages looked up.
  model::Result<model::Analysis> analyzeTop(model::Params& params, model::Common& common,
                                            bool layersOnly, model::FileData& file)
      REQUIRES(runMu_);
  model::Result<model::Analysis> createAnalysis(const model::Params& params, model::Common& common,
                                                std::shared_ptr<const model::RulesetMap> rules,
                                                model::FileData& file, bool layersOnly)
      REQUIRES(runMu_);
  // A directory run; with `analyses`, the analysis of each file (in scan
  // order) goes there.
  model::Error analyzeDir(const model::Params& params, model::Common& common,
                          const model::IgnoreEntities* ignore,
                          std::vector<model::Analysis>* analyses) EXCLUDES(runMu_);

  // The ignore entities of a directory: the path lines and extensions of
  // each ignore file of the root that can be read, in the order of `names`.
  model::IgnoreEntities getIgnoreEntities(const std::string& root,
                                          const std::vector<std::string>& names);

  // The directory holding the marker (a file or directory), searched from the
  // path's own directory up to the file-system root; ErrProjectRootNotFound
  // when no directory on the way holds it.
  static model::Result<std::string> findProjectRoot(const std::string& path,
                                                    const std::string& marker);

  size_t workers() const;

  std::shared_ptr<parser::IParserUC> parserUC_;
  std::shared_ptr<rules::IRulesUC> rules_;
  std::shared_ptr<packages::IPackageLookups> packages_;
  tools::Mutex runMu_;  // one run at a time
  // Analyses by absolute path, written by the runs only, one at a time.
  std::unordered_map<std::string, std::shared_ptr<languages::FileBuilder>> existingAnalyses_
      GUARDED_BY(runMu_);
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  size_t workers_ = 0;
  std::optional<uint64_t> shuffle_;
};

// The candidate files of a file's imports, in the order of the import paths'
// names: a path naming a file with an extension gives itself; one naming a
// directory gives each of the directory's files (not subdirectories), in
// name order; any other gives the path with each extension of the file's
// language appended. An absolute path, or one that leaves `root` (when not
// empty), gives nothing. One entry per candidate: of two paths giving the
// same candidate, the later keeps it.
Candidates GatherProbableFilepaths(const std::set<model::ImportIdentifier>& imports,
                                   const model::FileData& file, const std::string& root);

// Whether an import candidate may be followed from a file of
// importerLanguage: always for the top file of a chain (empty language),
// else only when its name gives the same language; ValidateFile also says
// when not (a debug line).
bool Follows(const std::string& candidate, const std::string& importerLanguage);
bool ValidateFile(const std::string& candidate, const std::string& importerLanguage);

// Whether the detector tells the file's language from its name alone. Only
// such files are read out of a run's order: reading any other could change
// which extensions the parser remembers as unsupported.
bool SupportedByName(const std::string& path);
// The size of the file at the path; none when nothing stands there.
std::optional<uint64_t> SizeOf(const std::string& path);

// An import path (or candidate) resolved against the importing file's
// directory.
std::string Resolve(const std::string& fileDir, std::string_view identifier);
// The path shown for a file: relative to the project root in a project walk,
// else its directory's name and its own ("src/server.js").
std::string ShortPathOf(const model::Params& params, const model::FileData& file);
// Which imports of a file's analysis name a directory (for the linking of
// single exports); those that no file stands behind (Unlinkable) are never
// linked, so never asked about, and left out.
languages::ImportIsDirectory ImportIsDirectoryOf(const languages::FileBuilder& data);

// The analyser of one file with the binder tables of its language;
// ErrUnknownLanguage for a language without one.
model::Result<std::shared_ptr<languages::LanguageAnalyzer>> NewLanguageAnalyzer(
    const model::Language& language, model::CustomTree tree,
    std::shared_ptr<const model::RulesetMap> rules);

// The analysis of a file as CreateAnalysis gives it: its root, declarations and
// unresolved calls.
model::Analysis AnalysisOf(const model::AnalyzerData& data);

// The analysis use case with an empty cache.
std::shared_ptr<IAnalyzerUC> NewAnalyzerUC(std::shared_ptr<parser::IParserUC> parserUC,
                                           std::shared_ptr<rules::IRulesUC> rules,
                                           std::shared_ptr<packages::IPackageLookups> packages);

}  // namespace tarvex::parts::analyzer::usecase
