/*
 * Analyses source files independently of each other on a worker pool. MapFile takes a request
 * through reading, parsing, the base pass, the look-up of import candidates and the advanced pass,
 * and keeps a failure in the returned value. Mapper holds one slot per path and ruleset, going
 * from waiting to running to done, and queues waiting slots by urgency. Workers compute without
 * the lock, then take it to store the value, queue the file's imports, start more files and wake
 * callers blocked in Get.
 */
#include "internal/parts/analyzer/usecase/map.h"

#include <algorithm>
#include <random>
#include <utility>

#include "internal/domain/model/arena.h"
#include "tools/path.h"

namespace tarvex::parts::analyzer::usecase {

namespace {

// Reads the file (unless it comes read), parses it and runs the base pass.
model::Error MapBase(const MapRequest& request, parser::IParserUC& parser,
                     const model::Params& params, FileValue& value,
                     std::shared_ptr<languages::LanguageAnalyzer>& analyzer) {
  auto [file, err] = request.read != nullptr ? model::Result<model::FileData>{*request.read, {}}
                                             : parser.ReadFile("", request.path, request.readRoot);
  value.readErr = err ? err : file.Language == nullptr ? model::ErrUnknownLanguage : model::Error();
  // A read failure returns no error, so the caller has to test value.readErr too before it uses
  // the analyzer or the data, both still null here.
  if (value.readErr) return {};
  value.language = file.Language;
  auto [tree, parseErr] = parser.ParseFile(file.File, file.Language->SitterLanguage, nullptr);
  if (parseErr) return parseErr;
  file.ShortPath = ShortPathOf(params, file);
  auto made = NewLanguageAnalyzer(*value.language,
                                  {tree, std::make_shared<const model::FileData>(std::move(file))},
                                  request.rules);
  if (made.Err) return made.Err;
  analyzer = std::move(made.Value);
  auto [data, baseErr] = analyzer->AnalyzeBase();
  value.data = std::move(data);
  return baseErr;
}

// The candidate files of the file's imports, and the import paths none of
// whose candidates is a file.
void ReadImports(const MapRequest& request, const model::Params& params, FileValue& value) {
  languages::FileBuilder& data = *value.data;
  const std::string dir = tools::path::Dir(request.path);
  // Starts with every import; one existing candidate is enough to clear its import. Of two
  // candidates with only the second on disk, that second one erases the identifier.
  data.Unlinkable = data.Imports;
  for (auto& [candidate, identifier] :
       GatherProbableFilepaths(data.Imports, *data.CustomTree.FileData, params.ProjectRoot)) {
    std::string path = Resolve(dir, candidate);
    std::optional<uint64_t> size = SizeOf(path);
    if (size) data.Unlinkable.erase(identifier);
    value.imports.push_back({std::move(candidate), std::move(identifier), std::move(path), size});
  }
}

// Keeps how a pass failed: its error, or what it threw.
void Fail(FileValue& value, FileValue::Failed pass, model::Error err) {
  value.failed = pass;
  value.err = std::move(err);
  if (!value.err) {
    value.thrown = std::current_exception();
    value.stack = tools::LastThrowStack();
  }
}

}  // namespace

FileValue MapFile(const MapRequest& request, parser::IParserUC& parser,
                  const model::Params& params) {
  FileValue value;
  std::shared_ptr<languages::LanguageAnalyzer> analyzer;
  // When only some nodes stay, the passes allocate from an arena of the
  // file's own, which goes once they are copied out.
  std::optional<model::Arena> arena;
  std::optional<model::Arena::Use> use;
  if (request.compact) use.emplace(arena.emplace());
  // Tells the handler below which pass was under way; a throw from ReadImports still counts as the
  // base pass.
  auto pass = FileValue::Failed::kBase;
  try {
    model::Error err = MapBase(request, parser, params, value, analyzer);
    if (!err && !value.readErr) {
      ReadImports(request, params, value);
      pass = FileValue::Failed::kAdvanced;
      err = analyzer->AnalyzeAdvanced().Err;
    }
    if (err || value.readErr) {
      if (err) Fail(value, pass, err);
      return value;
    }
    value.isDirectory = ImportIsDirectoryOf(*value.data);
    if (request.compact) {
      // Ends the arena's use first, so that the copies Compact makes do not land in the arena,
      // which dies on return.
      use.reset();
      value.data->Compact();  // the copies have no handles into the tree
    }
    if (!request.keepTree) value.data->ReleaseTree(/*blank=*/!request.compact);
  } catch (...) {
    Fail(value, pass, {});
    return value;
  }
  value.analyzer = std::move(analyzer);
  return value;
}

Mapper::Mapper(size_t workers, MapFn map, ImportsFn imports, std::optional<uint64_t> shuffle)
    : map_(std::move(map)),
      imports_(std::move(imports)),
      workers_(std::max<size_t>(workers, 1)),
      shuffle_(shuffle),
      pool_(std::make_unique<tools::WorkerPool>(workers_)) {}

Mapper::~Mapper() {
  {
    tools::MutexLock lock(mu_);
    first_.clear();
    imported_.clear();
    rest_.clear();
  }
  // The lock is released by now: a worker needs it at the end of run(), and would block forever if
  // this thread waited for it while holding the lock.
  pool_.reset();  // the files under way end
}

Mapper::Slot& Mapper::slot(MapRequest request, std::deque<Slot*>& queue) {
  // Queues and workers keep pointers to slots, which std::map leaves valid as others are added.
  // When the slot exists already, the new request's other fields, such as compact or keepTree, are
  // ignored.
  auto [it, made] = slots_.try_emplace({request.path, request.rules.get()});
  Slot& s = it->second;
  if (made) {
    s.request = std::move(request);
    queue.push_back(&s);
  } else if (&queue == &first_ && s.state == State::kWaiting) {
    first_.push_front(&s);
  }
  return s;
}

void Mapper::Ask(MapRequest request) {
  tools::MutexLock lock(mu_);
  slot(std::move(request), rest_);
  start();
}

std::shared_ptr<FileValue> Mapper::Get(const MapRequest& request) {
  tools::MutexLock lock(mu_);
  Slot& s = slot(request, first_);
  start();
  while (s.state != State::kDone) done_.Wait(mu_);
  return s.value;
}

void Mapper::Forget(const std::string& path, const model::RulesetMap* rules) {
  tools::MutexLock lock(mu_);
  auto it = slots_.find({path, rules});
  // The slot stays done, so a later Get returns null instead of running the file again.
  if (it != slots_.end() && it->second.state == State::kDone) it->second.value.reset();
}

void Mapper::start() {
  auto waiting = [](const Slot* s) { return s->state == State::kWaiting; };
  for (std::deque<Slot*>* queue : {&first_, &imported_, &rest_}) {
    while (running_ < workers_) {
      if (shuffle_ && !queue->empty()) {  // tests: any waiting file, as the seed says
        queue->erase(std::stable_partition(queue->begin(), queue->end(), waiting), queue->end());
        std::mt19937_64 random(*shuffle_);
        shuffle_ = random();
        if (!queue->empty()) std::swap(queue->front(), (*queue)[random() % queue->size()]);
      }
      while (!queue->empty() && !waiting(queue->front())) queue->pop_front();
      if (queue->empty()) break;
      Slot* s = queue->front();
      // A file over the limit starts only when nothing runs. With 5 MiB under way, a 2 MiB file
      // makes 7, above the 6 allowed; returning, not breaking, keeps smaller files of later queues
      // from overtaking it.
      if (running_ > 0 && bytes_ + s->request.size > kBytesInFlight) return;
      queue->pop_front();
      s->state = State::kRunning;
      ++running_;
      bytes_ += s->request.size;
      pool_->Post([this, s] { run(*s); });
    }
  }
}

void Mapper::run(Slot& s) {
  // Runs without the lock. map_ must not throw: the slot would stay running and Get would wait
  // forever.
  auto value = std::make_shared<FileValue>(map_(s.request));
  std::vector<MapRequest> imported;
  try {
    imported = imports_(s.request, *value);
  } catch (...) {
    imported.clear();  // asking ahead only saves time: the fold asks anyway
  }
  tools::MutexLock lock(mu_);
  s.value = std::move(value);
  s.state = State::kDone;
  --running_;
  bytes_ -= s.request.size;
  // Comes after the finished file's share is given back, so start() sees both the freed room and
  // the new imports.
  for (MapRequest& request : imported) slot(std::move(request), imported_);
  start();
  done_.NotifyAll();
}

}  // namespace tarvex::parts::analyzer::usecase
