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
#include <ostream>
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
  // The file as the walk or the fold read it (its content too), when it did.
  std::shared_ptr<const model::FileData> read;
  uint64_t size = 0;      // bytes, when known (0: small)
  bool keepTree = false;  // the syntax tree and text stay (a one-file run's file)
  // The language of the file whose import it is (empty for a top file): its
  // imports that a chain follows are those of that language (see Follows).
  std::string importerLanguage;
};

// What the analysis of one file on its own yields.
struct FileValue {
  model::Error readErr;  // the file could not be read (nothing else is set)
  const model::Language* language = nullptr;
  std::string name;
  // The base pass failed, or the advanced pass: the chain that takes the file
  // fails where the file enters it, or where it leaves it.
  model::Error err;
  bool unexpected = false;
  model::Error advancedErr;
  bool advancedUnexpected = false;
  // With both passes done; the analyser stays for ConnectImports.
  std::shared_ptr<languages::LanguageAnalyzer> analyzer;
  std::shared_ptr<languages::FileBuilder> data;
  Candidates candidates;  // of its imports
  languages::ImportIsDirectory isDirectory;
};

// Runs the map of files on a pool of workers, at most `workers` files at once
// and, together, at most kBytesInFlight bytes of source (a larger file runs
// alone), so that the syntax trees alive at once stay bounded whatever the
// files. Files asked for first run first, then the files that finished files
// import, then the rest in the order asked. Values stay until taken.
class Mapper {
 public:
  static constexpr uint64_t kBytesInFlight = 6u << 20;

  // Analyses one file; never throws (a failure is in the value).
  using MapFn = std::function<FileValue(const MapRequest&)>;
  // The files a finished file imports that the fold will likely ask for next.
  using ImportsFn = std::function<std::vector<MapRequest>(const MapRequest&, const FileValue&)>;

  Mapper(size_t workers, MapFn map, ImportsFn imports, std::optional<uint64_t> shuffle);
  // Lets the files under way end; those not started are dropped.
  ~Mapper();
  Mapper(const Mapper&) = delete;
  Mapper& operator=(const Mapper&) = delete;

  // Asks for the file's value with the request's rules (once per path and
  // rules); `first` puts it ahead of all other waiting files.
  void Ask(MapRequest request, bool first = false) EXCLUDES(mu_);
  // Whether the path was asked for, with any rules.
  bool Asked(const std::string& path) EXCLUDES(mu_);
  // The file's value with the request's rules, once done (asked for first
  // when it was not asked for yet); it stays until Forget.
  std::shared_ptr<FileValue> Get(const MapRequest& request) EXCLUDES(mu_);
  // Drops the value of the path with those rules.
  void Forget(const std::string& path, const model::RulesetMap* rules) EXCLUDES(mu_);

 private:
  enum class State { kWaiting, kRunning, kDone };
  struct Slot {
    MapRequest request;
    State state = State::kWaiting;
    std::shared_ptr<FileValue> value;
  };
  using Key = std::pair<std::string, const model::RulesetMap*>;

  // The slot of the request, made and queued in `queue` when new; one asked
  // for first and waiting moves ahead of everything.
  Slot& slot(MapRequest request, std::deque<Slot*>& queue) REQUIRES(mu_);
  // Starts waiting files while the bounds allow.
  void start() REQUIRES(mu_);
  // Takes the next waiting file that may start; null when none may.
  Slot* next() REQUIRES(mu_);
  void run(Slot& slot) EXCLUDES(mu_);

  MapFn map_;
  ImportsFn imports_;
  size_t workers_;
  tools::Mutex mu_;
  tools::CondVar done_;
  // Slots stay where they are made (node-based map).
  std::map<Key, Slot> slots_ GUARDED_BY(mu_);
  std::map<std::string, size_t> paths_ GUARDED_BY(mu_);  // slots per path
  std::deque<Slot*> first_ GUARDED_BY(mu_);
  std::deque<Slot*> imports_queue_ GUARDED_BY(mu_);
  std::deque<Slot*> rest_ GUARDED_BY(mu_);
  size_t running_ GUARDED_BY(mu_) = 0;
  uint64_t bytes_ GUARDED_BY(mu_) = 0;
  std::optional<uint64_t> shuffle_ GUARDED_BY(mu_);
  std::unique_ptr<tools::WorkerPool> pool_;
};

// The analysis of one file on its own (the map of a run), for the workers.
// An unexpected failure (a throw) of a pass is in the value; `failed` is then
// called on the worker's thread, while the failure is handled.
FileValue MapFile(const MapRequest& request, parser::IParserUC& parser, const model::Params& params,
                  const std::function<void()>& failed);

}  // namespace tarvex::parts::analyzer::usecase
