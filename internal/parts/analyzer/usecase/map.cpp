#include "internal/parts/analyzer/usecase/map.h"

#include "internal/domain/model/arena.h"

#include <algorithm>
#include <random>
#include <utility>

namespace tarvex::parts::analyzer::usecase {

namespace {

// Blanks the syntax-node handles that point into the tree, in the nodes
// reachable from the analysis's root and tables, before the tree goes.
void BlankHandles(languages::FileBuilder& data, const TSTree* tree) {
  std::vector<model::CustomNode*> stack;
  auto reach = [&](model::CustomNode* node) {
    if (node == nullptr || node->Node.tree != tree || !node->HasNode()) return;
    node->Node = TSNode{};  // also marks it reached
    stack.push_back(node);
  };
  reach(data.TrustBoundaryNode);
  for (auto& [name, declaration] : data.DeclarationNodes) {
    for (auto& [scope, info] : declaration) reach(info.Node);
  }
  for (auto& [name, calls] : data.CallNodes) {
    for (model::CustomNode* call : calls) reach(call);
  }
  for (const model::NodeMap* table : {&data.ExportNodeMapping, &data.Routers, &data.Routes,
                                      &data.ExternalEntities, &data.AttributesNodes}) {
    for (const auto& [key, node] : *table) reach(node);
  }
  while (!stack.empty()) {
    model::CustomNode* node = stack.back();
    stack.pop_back();
    for (model::CustomNode* child : node->Child) reach(child);
    for (model::CustomNode* parent : node->KnownParents) reach(parent);
    reach(node->Parent);
  }
}

// Frees the file's syntax tree and text; the analysis keeps the file's name
// and paths. With `blank`, the nodes' handles into the tree are blanked
// first.
void Release(languages::FileBuilder& data, bool blank) {
  model::CustomTree& tree = data.CustomTree;
  if (tree.Tree == nullptr) return;
  if (blank) BlankHandles(data, tree.Tree.get());
  const model::FileData& file = *tree.FileData;
  auto kept = std::make_shared<model::FileData>();
  kept->Name = file.Name;
  kept->Path = file.Path;
  kept->ShortPath = file.ShortPath;
  kept->Language = file.Language;
  tree = model::CustomTree{nullptr, std::move(kept)};
}

}  // namespace

namespace {

// Reads the file (unless it comes read), parses it and runs the base pass.
model::Error MapBase(const MapRequest& request, parser::IParserUC& parser,
                     const model::Params& params, FileValue& value,
                     std::shared_ptr<languages::LanguageAnalyzer>& analyzer) {
  model::FileData file;
  if (request.read != nullptr) {
    file = *request.read;
  } else {
    auto [read, err] = parser.ReadFile("", request.path, request.readRoot);
    if (err) {
      value.readErr = err;
      return {};
    }
    file = std::move(read);
  }
  value.language = file.Language;
  value.name = file.Name;
  if (value.language == nullptr) {
    value.readErr = model::ErrUnknownLanguage;
    return {};
  }
  const model::Language& language = *value.language;
  auto [tree, err] = parser.ParseFile(file.File, language.SitterLanguage, nullptr);
  if (err) return err;
  file.ShortPath = ShortPathOf(params, file);
  auto made = NewLanguageAnalyzer(
      language, {tree, std::make_shared<const model::FileData>(std::move(file))}, request.rules);
  if (made.Err) return made.Err;
  analyzer = std::move(made.Value);
  auto [data, baseErr] = analyzer->AnalyzeBase();
  value.data = std::move(data);
  return baseErr;
}

}  // namespace

FileValue MapFile(const MapRequest& request, parser::IParserUC& parser, const model::Params& params,
                  const std::function<void()>& failed) {
  FileValue value;
  std::shared_ptr<languages::LanguageAnalyzer> analyzer;
  // The passes allocate from an arena of the file's own when only some
  // nodes stay: it goes once they are copied out.
  std::optional<model::Arena> arena;
  std::optional<model::Arena::Use> use;
  if (request.compact) use.emplace(arena.emplace());
  try {
    value.err = MapBase(request, parser, params, value, analyzer);
    if (value.readErr || value.err) return value;
    value.candidates = GatherProbableFilepaths(
        value.data->Imports, *value.data->CustomTree.FileData, params.ProjectRoot);
  } catch (...) {
    value.unexpected = true;
    failed();
    return value;
  }
  try {
    value.advancedErr = analyzer->AnalyzeAdvanced().Err;
    if (value.advancedErr) return value;
    value.isDirectory = ImportIsDirectoryOf(*value.data);
    if (request.compact) {
      use.reset();
      value.data->Compact();  // the copies have no handles into the tree
    }
    if (!request.keepTree) Release(*value.data, !request.compact);
  } catch (...) {
    value.advancedUnexpected = true;
    failed();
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
    imports_queue_.clear();
    rest_.clear();
  }
  pool_.reset();  // the files under way end
}

Mapper::Slot& Mapper::slot(MapRequest request, std::deque<Slot*>& queue) {
  Key key{request.path, request.rules.get()};
  auto [it, made] = slots_.try_emplace(std::move(key));
  Slot& s = it->second;
  if (made) {
    ++paths_[request.path];
    s.request = std::move(request);
    queue.push_back(&s);
  } else if (&queue == &first_ && s.state == State::kWaiting) {
    // Ahead of everything; its other place in a queue is passed over later.
    first_.push_front(&s);
  }
  return s;
}

void Mapper::Ask(MapRequest request, bool first) {
  tools::MutexLock lock(mu_);
  slot(std::move(request), first ? first_ : rest_);
  start();
}

bool Mapper::Asked(const std::string& path) {
  tools::MutexLock lock(mu_);
  return paths_.count(path) > 0;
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
  auto it = slots_.find(Key{path, rules});
  if (it != slots_.end() && it->second.state == State::kDone) it->second.value.reset();
}

Mapper::Slot* Mapper::next() {
  for (std::deque<Slot*>* queue : {&first_, &imports_queue_, &rest_}) {
    // A slot may stand in more than one queue: once started, its other
    // entries are passed over.
    auto waiting = [](const Slot* s) { return s->state == State::kWaiting; };
    if (shuffle_) {  // tests: any waiting file, as the seed says
      queue->erase(std::stable_partition(queue->begin(), queue->end(), waiting), queue->end());
      if (!queue->empty()) {
        std::mt19937_64 random(*shuffle_);
        shuffle_ = random();
        std::swap(queue->front(), (*queue)[random() % queue->size()]);
      }
    }
    while (!queue->empty() && !waiting(queue->front())) queue->pop_front();
    if (queue->empty()) continue;
    Slot* s = queue->front();
    if (running_ > 0 && bytes_ + s->request.size > kBytesInFlight) return nullptr;
    queue->pop_front();
    return s;
  }
  return nullptr;
}

void Mapper::start() {
  while (running_ < workers_) {
    Slot* s = next();
    if (s == nullptr) return;
    s->state = State::kRunning;
    ++running_;
    bytes_ += s->request.size;
    pool_->Post([this, s] { run(*s); });
  }
}

void Mapper::run(Slot& s) {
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
  // Ahead of the files asked for in order, behind those needed first.
  for (MapRequest& request : imported) slot(std::move(request), imports_queue_);
  start();
  done_.NotifyAll();
}

}  // namespace tarvex::parts::analyzer::usecase
