// The fold of an analysis run: one thread takes the files' values in the
// order of the chains and makes of them what analysing the top files one
// after another would: each top file a chain of itself and, depth first, the
// local files it imports that no earlier chain took (an import cycle ends at
// the file that closes it). Where a file enters its chain, the facts of its
// base pass are resolved; where it leaves it, those of its advanced pass,
// then its calls are linked to the files it imports and its findings
// published into the collector. The fold is the only writer of what files
// share (a chain's tables, the nodes of other files, the collector), so
// nothing that reaches the output depends on which worker finishes first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/parts/analyzer/usecase/map.h"
#include "tools/progressbar.h"

namespace tarvex::parts::analyzer::usecase {

// Rule sets by language name.
using RulesByLanguage =
    std::map<std::string, std::shared_ptr<const model::RulesetMap>, std::less<>>;
// Analyses by absolute path.
using AnalysisCache = std::unordered_map<std::string, std::shared_ptr<languages::FileBuilder>>;

class Fold {
 public:
  struct Options {
    const model::Params* params = nullptr;
    model::Common* common = nullptr;
    // A directory run: every top file is cached like an imported one, files
    // are read within readRoot, each top file's step is logged and shown on
    // the bar. Else the top file keeps its syntax tree.
    bool directory = false;
    std::string readRoot;
    tools::ProgressBar* bar = nullptr;
    // Told, in the top files' order as each one's analysis is done, every
    // name that the analysis leaves unresolved with calls, and the language
    // of the top file.
    std::function<void(const model::Language& language, const std::string& name)> unresolved;
  };

  // What became of a top file.
  struct Outcome {
    enum class Kind { kSkipped, kFailed, kDone };
    Kind kind = Kind::kSkipped;
    const model::Language* language = nullptr;  // once read
    bool begun = false;                         // it got as far as its analysis
    model::Error err;
    bool unexpected = false;  // failed unexpectedly (the failure is reported)
    std::shared_ptr<languages::FileBuilder> data;
    bool fresh = false;  // analysed in this run, not taken from the cache
  };

  // `cache` holds the analyses of earlier runs; this run's imported files
  // (and, in a directory run, its top files) are added to it once the run
  // is over.
  Fold(Options options, RulesByLanguage rules, parser::IParserUC& parser, Mapper& mapper,
       AnalysisCache& cache);

  std::vector<Outcome> Run(const std::vector<model::FileData>& tops);
  // The analyses of this run that later runs link to instead of analysing
  // the files again, for the cache once the run is over.
  AnalysisCache TakeFresh() { return std::move(fresh_); }

  // The files a finished file imports that a chain would take next, with the
  // file's rules: those its imports name, checked against the language of
  // the file that imported it (the request's) as the chain checks them, that
  // exist, that the detector tells by name and that no earlier run analysed.
  // For the map's workers: reads `earlier` (the cache as the run found it)
  // only.
  static std::vector<MapRequest> Imports(const model::Params& params, const AnalysisCache& earlier,
                                         const MapRequest& request, const FileValue& value);

 private:
  // A file of a chain whose imports are being followed.
  struct Frame {
    std::string path;
    std::shared_ptr<FileValue> value;
    std::string importerLanguage;    // empty for the top file of the chain
    size_t next = 0;                 // the next candidate to follow
    model::ImportIdentifier import;  // the import whose file is begun above
    // The imports linked, in the order they were linked, and the files
    // analysed afresh for it, in the order they were done.
    std::vector<std::pair<model::ImportIdentifier, std::shared_ptr<model::AnalyzerData>>> links;
    std::vector<const model::AnalyzerData*> fresh;
  };
  struct Chain {
    std::shared_ptr<const model::RulesetMap> rules;
    languages::ChainTables tables;
    std::unordered_set<std::string> visited;
    std::vector<Frame> stack;
    model::Error err;
    bool unexpected = false;
  };
  enum class Begin { kLinked, kCycle, kStarted, kFailed };

  Outcome top(const model::FileData& file);
  bool runChain(Chain& chain, const std::string& path);
  Begin begin(Chain& chain, const std::string& path, const std::string& importerLanguage,
              std::shared_ptr<model::AnalyzerData>& linked);
  // Follows the next candidate of the frame on top; false when the chain fails.
  bool follow(Chain& chain);
  // The file leaves the chain: its facts, its linking and its publication;
  // false when its advanced pass failed.
  bool finish(Chain& chain);
  // The analysis of this run or an earlier one at the path.
  std::shared_ptr<languages::FileBuilder> cached(const std::string& path) const;
  // The value of an imported file with the chain's rules (read here, in the
  // run's order, when only its content tells its language); null with the
  // read's error when it cannot be read.
  std::shared_ptr<FileValue> readImport(const std::string& path, const Chain& chain,
                                        const std::string& importerLanguage, model::Error& err);
  MapRequest request(const std::string& path, const std::shared_ptr<const model::RulesetMap>& rules,
                     const std::string& readRoot, const std::string& importerLanguage = "") const;
  void report(const std::string& name, const Outcome& outcome);

  Options options_;
  RulesByLanguage rules_;
  parser::IParserUC& parser_;
  Mapper& mapper_;
  AnalysisCache& cache_;
  // This run's files: those analysed (committed), those of them that later
  // chains link to instead of analysing them again, and the tops by path.
  AnalysisCache committed_;
  AnalysisCache fresh_;
  std::unordered_map<std::string, const model::FileData*> tops_;
  std::unordered_set<std::string> begunPaths_;
};

// How the files of a run are mapped.
struct RunSettings {
  size_t workers = 1;
  std::ostream* failures = nullptr;  // unexpected failures of a directory run's files
  // Tests: the workers take the waiting files in an order drawn from the seed.
  std::optional<uint64_t> shuffle;
};

// Analyses the top files: each file on its own on the workers, folded here in
// the order of the chains. An unexpected failure (a throw) of a file's
// analysis is reported on settings.failures in a directory run (the file's
// chain fails); in a one-file run it is raised again here once the run is
// over.
std::vector<Fold::Outcome> AnalyzeTops(const Fold::Options& options, RulesByLanguage rules,
                                       parser::IParserUC& parser, AnalysisCache& cache,
                                       const RunSettings& settings,
                                       const std::vector<model::FileData>& tops);

}  // namespace tarvex::parts::analyzer::usecase
