// The map of an analysis run: each file read, parsed and given both passes
// on a worker, on its own, ending as a value that holds what the fold, the
// collector and later importers read. Nothing of another file is touched:
// what a pass cannot decide alone is a fact in the value (see
// languages::FileBuilder), resolved by the fold in the run's order.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/parts/analyzer/usecase/usecase.h"
#include "tools/mutex.h"
#include "tools/stacktrace.h"
#include "tools/worker_pool.h"

namespace tarvex::parts::analyzer::usecase {

// A file to analyse on its own.
struct MapRequest {
  std::string path;      // absolute
  std::string readRoot;  // the file is read within it (empty: anywhere)
  std::shared_ptr<const model::RulesetMap> rules;
  // The language of the file whose import it is (empty for a top file): a
  // chain follows the file's imports of that language only (see Follows).
  std::string importerLanguage;
  // The file as the walk or the fold read it (its content too), when it did.
  std::shared_ptr<const model::FileData> read;
  uint64_t size = 0;      // bytes, when known (0: small)
  bool keepTree = false;  // the syntax tree and text stay (a one-file run's file)
  bool compact = false;   // only what the fold and the layers read stays (Compact)
};

// What the analysis of one file on its own yields.
struct FileValue {
  model::Error readErr;  // the file could not be read (nothing else is set)
  const model::Language* language = nullptr;
  // The pass that failed, if one did (the chain that takes the file fails
  // where the file enters it, or leaves it), with its error or its throw.
  enum class Failed { kNone, kBase, kAdvanced } failed = Failed::kNone;
  model::Error err;
  std::exception_ptr thrown;
  tools::ThrowStack stack;  // where it was thrown
  bool told = false;        // the throw was reported (by the fold)
  // With both passes done; the analyser stays for ConnectImports.
  std::shared_ptr<languages::LanguageAnalyzer> analyzer;
  std::shared_ptr<languages::FileBuilder> data;
  // The candidate files of its imports (GatherProbableFilepaths), each
  // resolved against the file's directory, with its size when a file stands
  // there.
  struct Import {
    std::string candidate;
    model::ImportIdentifier identifier;
    std::string path;
    std::optional<uint64_t> size;
  };
  std::vector<Import> imports;
  languages::ImportIsDirectory isDirectory;
};

// The analysis of one file on its own, for the workers; never throws.
FileValue MapFile(const MapRequest& request, parser::IParserUC& parser,
                  const model::Params& params);

// Runs the map of files on a pool of workers, at most `workers` files at once
// and, together, at most kBytesInFlight bytes of source (a larger file runs
// alone), so that the syntax trees alive at once stay bounded whatever the
// files. Files asked for first run first, then the files that finished files
// import, then the rest in the order asked. Values stay until forgotten.
class Mapper {
 public:
  static constexpr uint64_t kBytesInFlight = 6u << 20;
  using MapFn = std::function<FileValue(const MapRequest&)>;
  // The files a finished file imports, which the fold will likely ask for.
  using ImportsFn = std::function<std::vector<MapRequest>(const MapRequest&, const FileValue&)>;

  Mapper(size_t workers, MapFn map, ImportsFn imports, std::optional<uint64_t> shuffle);
  ~Mapper();  // lets the files under way end; those not started are dropped
  Mapper(const Mapper&) = delete;
  Mapper& operator=(const Mapper&) = delete;

  // Asks for the file's value with the request's rules (once per path and
  // rules).
  void Ask(MapRequest request) EXCLUDES(mu_);
  // The value, once done; asked for ahead of every other file first.
  std::shared_ptr<FileValue> Get(const MapRequest& request) EXCLUDES(mu_);
  void Forget(const std::string& path, const model::RulesetMap* rules) EXCLUDES(mu_);

 private:
  enum class State { kWaiting, kRunning, kDone };
  struct Slot {
    MapRequest request;  // set before the slot is queued, then only read
    State state = State::kWaiting;
    std::shared_ptr<FileValue> value;
  };

  // The request's slot, made and queued in `queue` when new; one that waits
  // and is asked for first also goes ahead of everything.
  Slot& slot(MapRequest request, std::deque<Slot*>& queue) REQUIRES(mu_);
  // Starts waiting files while the bounds allow.
  void start() REQUIRES(mu_);
  void run(Slot& slot) EXCLUDES(mu_);

  MapFn map_;
  ImportsFn imports_;
  size_t workers_;
  tools::Mutex mu_;
  tools::CondVar done_;
  std::map<std::pair<std::string, const model::RulesetMap*>, Slot> slots_ GUARDED_BY(mu_);
  // Waiting slots: asked for first, imported by finished files, the rest. A
  // slot may stand in two of them; the second entry is passed over.
  std::deque<Slot*> first_ GUARDED_BY(mu_), imported_ GUARDED_BY(mu_), rest_ GUARDED_BY(mu_);
  size_t running_ GUARDED_BY(mu_) = 0;
  uint64_t bytes_ GUARDED_BY(mu_) = 0;
  std::optional<uint64_t> shuffle_ GUARDED_BY(mu_);
  std::unique_ptr<tools::WorkerPool> pool_;
};

}  // namespace tarvex::parts::analyzer::usecase
