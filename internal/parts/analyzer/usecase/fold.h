// The fold of an analysis run: one thread takes the files' values (map.h) in
// the order of the chains and makes of them what analysing the top files one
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
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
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
    size_t workers = 1;
    std::optional<uint64_t> shuffle;  // tests: the map starts files as the seed says
    // A directory run: files are read within readRoot, each top file's step
    // is logged and shown on the bar, a throw of a file's analysis is
    // reported on `failures` (a one-file run raises it again, once over).
    bool directory = false;
    std::string readRoot;
    tools::ProgressBar* bar = nullptr;
    std::ostream* failures = nullptr;
    // Only the layers are made: files keep what the layers read (Compact).
    bool layersOnly = false;
    // The top file of a one-file run whose diagram is made keeps its syntax
    // tree and is not cached.
    bool keepsTop() const { return !directory && !layersOnly; }
    // Told, in the top files' order as each one's analysis is done, every
    // name it leaves unresolved with calls, with the top file's language.
    std::function<void(const model::Language& language, const std::string& name)> unresolved;
  };

  // What became of a top file.
  struct Outcome {
    enum class Kind { kSkipped, kFailed, kDone };
    Kind kind = Kind::kSkipped;
    const model::Language* language = nullptr;  // once read
    bool begun = false;                         // it got as far as its analysis
    model::Error err;
    bool unexpected = false;  // failed by a throw (reported)
    std::shared_ptr<languages::FileBuilder> data;
    bool fresh = false;  // analysed in this run, not taken from the cache
  };

  // `cache` holds the analyses of earlier runs; it gains this run's once the
  // workers are done.
  Fold(Options options, RulesByLanguage rules, parser::IParserUC& parser, AnalysisCache& cache);

  // The top files stay where they are until Run returns.
  std::vector<Outcome> Run(std::span<const model::FileData> tops);

 private:
  // A file of a chain whose imports are being followed.
  struct Frame {
    std::string path;
    std::shared_ptr<FileValue> value;
    std::string importerLanguage;    // empty for the top file of the chain
    size_t next = 0;                 // the next candidate to follow
    model::ImportIdentifier import;  // the import whose file is begun above
    // The imports linked, and the files analysed afresh for it, in order.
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
  // The file leaves the chain; false when its advanced pass failed.
  bool finish(Chain& chain);
  // The chain fails where the value's pass failed.
  void fail(Chain& chain, FileValue& value);
  // The analysis of this run or an earlier one at the path.
  std::shared_ptr<languages::FileBuilder> cached(const std::string& path) const;
  // An imported file's value (read here, in the run's order, when only its
  // content tells its language); null with the read's error.
  std::shared_ptr<FileValue> readImport(const FileValue::Import& import, const Chain& chain,
                                        const std::string& importerLanguage, model::Error& err);
  MapRequest request(const std::string& path, const std::shared_ptr<const model::RulesetMap>& rules,
                     const std::string& importerLanguage) const;
  // The files that a finished file imports and a chain would take next: for
  // the workers, reading only what no run changes while they work.
  std::vector<MapRequest> ahead(const MapRequest& request, const FileValue& value) const;
  void report(const std::string& name, const Outcome& outcome);

  Options options_;
  RulesByLanguage rules_;
  parser::IParserUC& parser_;
  AnalysisCache& cache_;
  std::optional<Mapper> mapper_;
  // This run's analyses: every one, those later chains link to, the tops.
  AnalysisCache committed_;
  AnalysisCache fresh_;
  std::unordered_map<std::string, const model::FileData*> tops_;
  std::unordered_set<std::string> begunPaths_;
  std::exception_ptr failure_;  // the first throw of a one-file run
  tools::ThrowStack failureStack_;
};

}  // namespace tarvex::parts::analyzer::usecase
