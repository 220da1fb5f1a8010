#include "internal/parts/analyzer/usecase/pipeline.h"

#include <algorithm>
#include <utility>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/language_detector.h"
#include "tools/path.h"

namespace tarvex::parts::analyzer::usecase {

namespace {

constexpr size_t kNone = SIZE_MAX;

// How far ahead of the top file at hand the base passes of top files start.
constexpr size_t kAheadPerWorker = 8;
constexpr size_t kAheadAtLeast = 16;
// Files of at least this many bytes start this many times further ahead.
constexpr uint64_t kLargeFile = 64 << 10;
constexpr size_t kLargeAhead = 16;

// Where a file's base pass stands (guarded by the pipeline's unit lock).
enum class Phase { kIdle, kQueued, kRunning, kReady };

// Sets each entry of `from` into `into`, replacing an entry of the same name.
void SetEntries(model::NodeListMap& into, model::NodeListMap from) {
  for (auto& entry : from) into[entry.first] = std::move(entry.second);
}

// Blanks the syntax-node handles that point into the tree, in the nodes of the
// analysis reachable from its root and own tables (their children and parents
// too), before the tree goes. Not the chain's storages table: the files of a
// chain share it, and a file whose nodes stand in it keeps its tree until
// the chain is done.
void BlankHandles(model::AnalyzerData& data, const TSTree* tree) {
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

// Whether a file of that name is one the program analyses, as the detector
// tells from the name alone.
bool SupportedByName(const std::string& path) {
  return model::GetLanguage(tools::DetectLanguageByName(tools::path::Base(path))).Value != nullptr;
}

}  // namespace

// A file of the run: a top file, or a file that only an import names.
struct Pipeline::Unit {
  std::string path;
  size_t top = kNone;    // its place among the top files
  std::string readRoot;  // what it is read within
  std::string name;
  uint64_t size = 0;                          // as listed (0: not known)
  const model::Language* language = nullptr;  // once known
  model::FileData file;                       // with its content once read, until parsed
  bool read = false;

  // Phase 1: asked for by the coordinator (under the unit lock), done by
  // whichever thread runs the request, read by the coordinator once ready.
  Phase phase = Phase::kIdle;
  std::shared_ptr<const model::RulesetMap> asked;  // null: only read the file
  std::shared_ptr<const model::RulesetMap> rules;  // those of the base pass done
  model::Error readErr;
  model::Error err;
  bool unexpected = false;
  model::CustomTree tree;
  std::shared_ptr<languages::LanguageAnalyzer> analyzer;
  std::shared_ptr<model::AnalyzerData> data;
  Candidates candidates;
  // Notes whether the base pass touched the shared part: then its result
  // depends on the chain, and the pass runs again in its place.
  struct Probe final : model::SharedAccess {
    bool touched = false;
    void Enter() override { touched = true; }
  } probe;

  // Phase 2 (the coordinator's): the language its frame will check its
  // imports against (see expand); begun by a chain (its base pass is then
  // left alone); analysed in the run's order, so that later chains link it.
  std::optional<std::string> expandAs;  // under the unit lock
  bool expanded = false;
  bool begun = false;
  bool cachedNow = false;
  Event* advanced = nullptr;

  // Phase 3 (under the sequence lock): its analysis, once linked.
  std::shared_ptr<model::AnalyzerData> committed;
  bool failed = false;
};

// The analysis a link points to: a unit of this run or an earlier run's.
struct Pipeline::Target {
  Unit* unit = nullptr;
  std::shared_ptr<model::AnalyzerData> earlier;
  std::shared_ptr<model::AnalyzerData> data() const { return unit ? unit->committed : earlier; }
};

// A file of a chain whose imports are being followed.
struct Pipeline::Frame {
  Unit* unit = nullptr;
  std::string importerLanguage;    // empty for the top file of the chain
  size_t next = 0;                 // the next candidate to follow
  model::ImportIdentifier import;  // the import whose file is begun above this frame
  // The imports linked, in the order they were linked, and the files
  // analysed afresh for it, in the order they were done.
  std::vector<std::pair<model::ImportIdentifier, Target>> links;
  std::vector<Unit*> fresh;
  Event* base = nullptr;  // the base pass run again in its place
};

// What the files of one chain share.
struct Pipeline::Chain {
  std::shared_ptr<const model::RulesetMap> rules;
  std::shared_ptr<model::NodeMap> storages = std::make_shared<model::NodeMap>();
  std::shared_ptr<model::Tables> tables = model::NewTables();
  std::unordered_set<std::string> visited;
  std::vector<Frame> stack;
  // Files whose trees the chain's shared part may still reach: released
  // with its last event (under the sequence lock).
  std::vector<Unit*> keep;
  model::Error err;
  bool unexpected = false;
  // An event of the chain failed (under the sequence lock): its later events
  // do nothing.
  bool failedInRun = false;
  model::Error runErr;
  bool runUnexpected = false;
};

// One step of the sequence: a file's base pass run again in its place, or a
// file's advanced pass with its linking.
struct Pipeline::Event final : model::SharedAccess {
  enum class Kind { kBase, kAdvanced };
  enum class State { kWaiting, kPosted, kRunning, kDone, kCommitted };

  Pipeline* pipeline = nullptr;
  Kind kind = Kind::kAdvanced;
  Unit* unit = nullptr;
  Chain* chain = nullptr;
  size_t seq = 0;
  size_t readyAt = kNone;  // it may start once the frontier has passed this event
  std::vector<std::pair<model::ImportIdentifier, Target>> links;
  std::vector<Unit*> fresh;
  Event* base = nullptr;
  bool last = false;              // the last event of its chain
  State state = State::kWaiting;  // under the sequence lock

  // Written by the thread that runs the event, read by the one that commits it.
  bool entered = false;
  bool linked = false;
  model::Error err;
  bool unexpected = false;
  std::shared_ptr<languages::LanguageAnalyzer> analyzer;
  std::shared_ptr<model::AnalyzerData> data;
  languages::ImportIsDirectory importIsDirectory;

  // Writes into the shared part kept for the file's turn.
  std::vector<std::function<void()>> writes;
  bool wrote = false;

  void Enter() override {
    if (entered) return;
    pipeline->waitTurn(*this);
    entered = true;
    link();
    flush();
  }
  bool Links(const model::ImportIdentifier& path) const override {
    return std::any_of(links.begin(), links.end(), [&](const auto& link) {
      return link.first == path && link.second.unit != nullptr;
    });
  }
  // Enters the analyses it links in ImportAnalysis, which are done now that
  // the frontier has reached the event: the pass ran beside theirs.
  void link() {
    if (linked || data == nullptr) return;
    linked = true;
    for (const auto& [identifier, target] : links) data->ImportAnalysis[identifier] = target.data();
  }
  void Write(std::function<void()> write) override {
    wrote = true;
    if (entered) {
      write();
    } else {
      writes.push_back(std::move(write));
    }
  }
  // Makes the writes kept for the turn, which is now.
  void flush() {
    for (auto& write : writes) write();
    writes.clear();
  }
};

// A top file's step as the bar shows it: decided once its file is linked.
struct Pipeline::Top {
  std::string name;
  Unit* waitFor = nullptr;
  const model::Language* language = nullptr;
  std::shared_ptr<model::AnalyzerData> data;  // the analysis it takes, when known already
};

Pipeline::Pipeline(analyzerUC& uc, Options options, RulesByLanguage rules)
    : uc_(uc), options_(std::move(options)), rules_(std::move(rules)) {}

Pipeline::~Pipeline() {
  pool_.reset();  // the workers are done before the units go
  // Analyses hold those of the files they import: unlinked first, a long
  // chain of imports is released one analysis at a time.
  for (Unit& unit : units_) {
    for (auto* data : {unit.data.get(), unit.committed.get()}) {
      if (data != nullptr && !unit.cachedNow) data->ImportAnalysis.clear();
    }
  }
}

std::vector<Pipeline::Outcome> Pipeline::Run(std::vector<model::FileData> tops) {
  // The caller holds it still, as it did when it made the pipeline.
  uc_.runMu_.AssertHeld();
  const size_t workers = std::max<size_t>(options_.workers, 1);
  auto newPool = [&] {
    pool_ = std::make_unique<tools::WorkerPool>(
        workers, options_.failures != nullptr ? *options_.failures : std::cerr);
    if (options_.shuffle) pool_->Shuffle(*options_.shuffle);
  };
  newPool();
  {
    tools::MutexLock lock(seqMu_);
    holding_ = options_.shuffle.has_value();
  }

  outcomes_.resize(tops.size());
  outcomeUnits_.resize(tops.size());
  for (size_t i = 0; i < tops.size(); ++i) {
    model::FileData& file = tops[i];
    auto known = byPath_.find(file.Path);
    Unit* unit = known != byPath_.end() ? known->second : nullptr;
    if (unit == nullptr) {
      unit = &unitFor(file.Path);
      unit->top = i;
      unit->readRoot = options_.directory ? options_.readRoot : std::string();
      unit->name = file.Name;
      unit->size = file.Size;
      unit->language = file.Language;
      // The walk read the files whose language only their content tells.
      unit->read = !options_.directory || tools::NeedsContent(file.Name);
      unit->file = std::move(file);
    }
    tops_.push_back(unit);
  }
  for (size_t i = 0; i < tops_.size(); ++i) simulateTop(i);
  if (options_.shuffle) {  // the events are held
    // The advanced passes start on fresh workers, from nothing but the seed.
    pool_.reset();
    newPool();
    tools::MutexLock lock(seqMu_);
    holding_ = false;
    for (Event* event : held_) post(*event);
    held_.clear();
  }
  drain();
  pool_.reset();
  {
    tools::MutexLock lock(failureMu_);
    if (failure_) {
      // A run of one file fails like code on the caller's thread.
      tools::AdoptThrowStack(failureStack_);
      std::rethrow_exception(failure_);
    }
  }

  for (Unit& unit : units_) {
    if (unit.cachedNow && unit.committed != nullptr)
      uc_.existingAnalyses_[unit.path] = unit.committed;
  }
  for (size_t i = 0; i < outcomes_.size(); ++i) {
    Outcome& outcome = outcomes_[i];
    const Unit* unit = outcomeUnits_[i];
    if (outcome.kind != Outcome::Kind::kDone || unit == nullptr) continue;
    if (unit->committed != nullptr) {
      outcome.data = unit->committed;
      continue;
    }
    // Its chain failed after the order was laid out.
    const Chain* chain = unit->advanced != nullptr ? unit->advanced->chain : nullptr;
    outcome.kind = Outcome::Kind::kFailed;
    outcome.err = chain != nullptr && chain->runErr ? chain->runErr : model::ErrInternal;
    outcome.unexpected = chain != nullptr && chain->runUnexpected;
  }
  return std::move(outcomes_);
}

// --- phase 1 ------------------------------------------------------------------

Pipeline::Unit& Pipeline::unitFor(const std::string& path) {
  Unit& unit = units_.emplace_back();
  unit.path = path;
  byPath_.emplace(path, &unit);
  return unit;
}

void Pipeline::request(Unit& unit, std::shared_ptr<const model::RulesetMap> rules,
                       tools::WorkerPool::Priority priority, const std::string* expandAs) {
  {
    tools::MutexLock lock(unitMu_);
    if (rules != nullptr) unit.asked = std::move(rules);
    if (expandAs != nullptr) unit.expandAs = *expandAs;
    if (unit.phase == Phase::kQueued || unit.phase == Phase::kRunning) return;
    // Nobody works on the unit now.
    const bool settled = unit.readErr || unit.err || unit.unexpected ||
                         (unit.read && (unit.asked == nullptr || unit.rules == unit.asked));
    if (settled) return;
    unit.phase = Phase::kQueued;
  }
  Unit* u = &unit;
  pool_->Post([this, u] { runRequest(*u); }, priority);
}

void Pipeline::runRequest(Unit& unit) {
  {
    tools::MutexLock lock(unitMu_);
    if (unit.phase != Phase::kQueued) return;
    unit.phase = Phase::kRunning;
  }
  if (!guard([&] { prepare(unit); })) unit.unexpected = true;
  {
    tools::MutexLock lock(unitMu_);
    unit.phase = Phase::kReady;
    if (unit.expandAs && unit.data != nullptr) done_.push_back(&unit);
  }
  unitCv_.NotifyAll();
}

void Pipeline::prepare(Unit& unit) {
  std::shared_ptr<const model::RulesetMap> asked;
  {
    tools::MutexLock lock(unitMu_);
    asked = unit.asked;
  }
  if (!unit.read) {
    auto [file, err] = uc_.parserUC_->ReadFile("", unit.path, unit.readRoot);
    unit.read = true;
    if (err) {
      unit.readErr = err;
      return;
    }
    // A top file's name and language are known from the walk (and read).
    if (unit.language == nullptr) {
      unit.language = file.Language;
      unit.name = file.Name;
    }
    unit.file = std::move(file);
  }
  if (unit.readErr || unit.err || asked == nullptr || unit.rules == asked) return;
  if (unit.tree.Tree == nullptr) {
    auto [tree, err] =
        uc_.parserUC_->ParseFile(unit.file.File, unit.language->SitterLanguage, nullptr);
    if (err) {
      unit.err = err;
      return;
    }
    unit.file.ShortPath = analyzerUC::shortPathOf(*options_.params, unit.file);
    unit.tree =
        model::CustomTree{tree, std::make_shared<const model::FileData>(std::move(unit.file))};
  }
  unit.probe.touched = false;
  auto [base, err] =
      basePass(unit, std::make_shared<model::NodeMap>(), asked, model::NewTables(), &unit.probe);
  if (err) {
    unit.err = err;
    return;
  }
  unit.candidates = analyzerUC::gatherProbableFilepaths(
      base.data->ImportAnalysis, *unit.tree.FileData, options_.params->ProjectRoot);
  unit.analyzer = std::move(base.analyzer);
  unit.data = std::move(base.data);
  unit.rules = std::move(asked);
}

model::Result<Pipeline::Analysed> Pipeline::basePass(const Unit& unit,
                                                     std::shared_ptr<model::NodeMap> storages,
                                                     std::shared_ptr<const model::RulesetMap> rules,
                                                     std::shared_ptr<model::Tables> tables,
                                                     model::SharedAccess* shared) {
  auto [analyzer, err] = uc_.NewLanguageAnalyzer(*unit.language, unit.tree, std::move(storages),
                                                 std::move(rules), std::move(tables), shared);
  if (err) return {{}, err};
  auto [data, baseErr] = analyzer->AnalyzeBase();
  if (baseErr) return {{}, baseErr};
  return {{std::move(analyzer), std::move(data)}, {}};
}

void Pipeline::acquire(Unit& unit, const std::shared_ptr<const model::RulesetMap>& rules) {
  tools::MutexLock lock(unitMu_);
  for (;;) {
    if (unit.phase == Phase::kQueued) {
      // No worker has taken it yet: run it here.
      tools::MutexUnlock unlocked(unitMu_);
      runRequest(unit);
      continue;
    }
    if (unit.phase == Phase::kRunning) {
      if (!done_.empty()) {
        // Meanwhile: the next files of the chains, ahead.
        tools::MutexUnlock unlocked(unitMu_);
        expandDone();
        continue;
      }
      unitCv_.Wait(unitMu_);
      continue;
    }
    const bool settled = unit.readErr || unit.err || unit.unexpected ||
                         (unit.read && (rules == nullptr || unit.rules == rules));
    if (settled) return;
    tools::MutexUnlock unlocked(unitMu_);
    request(unit, rules, tools::WorkerPool::Priority::kFirst);
  }
}

void Pipeline::feed() {
  const size_t ahead = std::max(kAheadAtLeast, kAheadPerWorker * pool_->Size());
  auto ask = [&](Unit& unit) {
    auto rules = rules_.find(unit.language != nullptr ? unit.language->Name : "");
    // A top file is checked as a file of its own language imported it: so
    // only imports of its language are asked for ahead of its chain.
    request(unit, rules != rules_.end() ? rules->second : nullptr,
            tools::WorkerPool::Priority::kLater,
            rules != rules_.end() ? &unit.language->Name : nullptr);
  };
  while (fed_ < tops_.size() && fed_ < current_ + ahead) {
    Unit& unit = *tops_[fed_++];
    if (unit.top != fed_ - 1 || unit.begun || cached(unit.path)) continue;
    ask(unit);
  }
  // Large files take long: they start much further ahead, so that they are
  // done when the run gets to them.
  bigFed_ = std::max(bigFed_, fed_);
  while (bigFed_ < tops_.size() && bigFed_ < current_ + kLargeAhead * ahead) {
    Unit& unit = *tops_[bigFed_++];
    if (unit.top != bigFed_ - 1 || unit.begun || unit.size < kLargeFile || cached(unit.path)) {
      continue;
    }
    ask(unit);
  }
}

// --- phase 2 ------------------------------------------------------------------

std::optional<Pipeline::Target> Pipeline::cached(const std::string& path) const {
  if (auto unit = byPath_.find(path); unit != byPath_.end() && unit->second->cachedNow) {
    return Target{unit->second, nullptr};
  }
  if (auto data = uc_.existingAnalyses_.find(path); data != uc_.existingAnalyses_.end()) {
    return Target{nullptr, data->second};
  }
  return std::nullopt;
}

void Pipeline::simulateTop(size_t index) {
  current_ = index;
  feed();
  Unit& unit = *tops_[index];
  Outcome& outcome = outcomes_[index];
  // Told by the workers as they finish their events (see report), or at the end.
  auto decide = [&](Unit* waitFor) {
    tools::MutexLock lock(seqMu_);
    decisions_.push_back({unit.name, waitFor, outcome.language, outcome.data});
    if (!committing_) decideTops();
  };

  // A file analysed already needs no reading.
  std::optional<Target> done = cached(unit.path);
  if (!done) {
    auto rules = rules_.find(unit.language != nullptr ? unit.language->Name : "");
    acquire(unit, rules != rules_.end() ? rules->second : nullptr);
    if (unit.readErr) {
      if (options_.directory) logs::DebugF("error reading file: {}: {}", unit.path, unit.readErr);
      decide(nullptr);
      return;
    }
  }
  outcome.language = unit.language;
  const std::string& language = unit.language->Name;
  auto rules = rules_.find(language);
  if (rules == rules_.end()) {
    if (options_.directory) logs::DebugF("unsupported language, skipping: {}", language);
    decide(nullptr);
    return;
  }
  if (options_.directory) logs::DebugF("Analyzing file {}", unit.name);
  outcome.begun = true;
  if (!begunPaths_.insert(unit.path).second) {  // a path is analysed once per run
    decide(nullptr);
    return;
  }
  outcome.kind = Outcome::Kind::kDone;
  if (done) {
    outcome.data = done->earlier;
    outcomeUnits_[index] = done->unit;
    decide(done->unit);
    return;
  }
  Chain& chain = chains_.emplace_back();
  chain.rules = rules->second;
  outcome.kind = runChain(chain, unit);
  if (outcome.kind == Outcome::Kind::kFailed) {
    outcome.err = chain.err;
    outcome.unexpected = chain.unexpected;
    decide(nullptr);
    return;
  }
  outcome.fresh = true;
  outcomeUnits_[index] = &unit;
  decide(&unit);
}

Pipeline::Outcome::Kind Pipeline::runChain(Chain& chain, Unit& top) {
  Target linked;
  if (begin(chain, top, "", linked) != Begin::kStarted) return Outcome::Kind::kFailed;
  while (!chain.stack.empty()) {
    Frame& frame = chain.stack.back();
    if (frame.next < frame.unit->candidates.size()) {
      // On a failure the files still being analysed are abandoned; what the
      // chain finished before stays.
      if (!follow(chain)) return Outcome::Kind::kFailed;
      continue;
    }
    finish(chain);
  }
  return Outcome::Kind::kDone;
}

Pipeline::Begin Pipeline::begin(Chain& chain, Unit& unit, const std::string& importerLanguage,
                                Target& linked) {
  if (std::optional<Target> target = cached(unit.path)) {
    linked = *target;
    return Begin::kLinked;
  }
  if (!chain.visited.insert(unit.path).second) return Begin::kCycle;
  unit.begun = true;
  acquire(unit, chain.rules);
  if (unit.unexpected) {
    chain.unexpected = true;
    return Begin::kFailed;
  }
  if (unit.err) {
    chain.err = unit.err;
    return Begin::kFailed;
  }
  Frame frame;
  frame.unit = &unit;
  frame.importerLanguage = importerLanguage;
  if (unit.probe.touched) {
    Event base;
    base.kind = Event::Kind::kBase;
    base.unit = &unit;
    base.chain = &chain;
    frame.base = &emit(std::move(base));
  }
  // Its imports are checked against the language of the file that imported
  // it (none for a top file): those let through are asked for ahead.
  {
    tools::MutexLock lock(unitMu_);
    unit.expandAs = importerLanguage;
  }
  unit.expanded = false;
  expand(unit);
  chain.stack.push_back(std::move(frame));
  return Begin::kStarted;
}

void Pipeline::expand(Unit& first) {
  std::vector<Unit*> work{&first};
  while (!work.empty()) {
    Unit& unit = *work.back();
    work.pop_back();
    std::string importerLanguage;
    {
      // A unit whose base pass is not in yet comes back once it is.
      tools::MutexLock lock(unitMu_);
      if (unit.phase != Phase::kReady || !unit.expandAs) continue;
      importerLanguage = *unit.expandAs;
    }
    if (unit.expanded || unit.data == nullptr) continue;
    unit.expanded = true;
    const std::string dir = tools::path::Dir(unit.path);
    std::vector<Unit*> next;
    for (const auto& [candidate, identifier] : unit.candidates) {
      if (!analyzerUC::follows(candidate, importerLanguage)) continue;
      const std::string resolved = analyzerUC::resolve(dir, candidate);
      if (resolved == unit.path || cached(resolved)) continue;
      auto known = byPath_.find(resolved);
      Unit* imported = known != byPath_.end() ? known->second : nullptr;
      if (imported == nullptr) {
        // Only files the detector names from their name: reading any other
        // could change which extensions the parser remembers as unsupported,
        // which must happen in the run's order.
        if (!SupportedByName(resolved)) continue;
        imported = &unitFor(resolved);
        imported->readRoot = options_.params->ProjectRoot;
      } else if (imported->begun || askedAhead(*imported)) {
        continue;  // its chain has it, or it is asked for already
      }
      next.push_back(imported);
    }
    // Each one goes ahead of the waiting work: the last first, so that the
    // chain's depth-first walk finds the files in the order it needs them.
    for (auto it = next.rbegin(); it != next.rend(); ++it) {
      request(**it, unit.rules, tools::WorkerPool::Priority::kFirst, &unit.language->Name);
      work.push_back(*it);  // expanded now when its base pass is in already
    }
  }
}

bool Pipeline::askedAhead(Unit& unit) {
  tools::MutexLock lock(unitMu_);
  return unit.expandAs.has_value();
}

void Pipeline::expandDone() {
  std::vector<Unit*> done;
  {
    tools::MutexLock lock(unitMu_);
    done.swap(done_);
  }
  for (Unit* unit : done) expand(*unit);
}

Pipeline::Unit* Pipeline::readImport(const std::string& path, const Chain& chain,
                                     model::Error& err) {
  auto known = byPath_.find(path);
  Unit* unit = known != byPath_.end() ? known->second : nullptr;
  if (unit == nullptr && !SupportedByName(path)) {
    // Read here, in the run's order: what the parser remembers of unsupported
    // extensions may change.
    auto [file, readErr] = uc_.parserUC_->ReadFile("", path, options_.params->ProjectRoot);
    if (readErr) {
      err = readErr;
      return nullptr;
    }
    unit = &unitFor(path);
    unit->name = file.Name;
    unit->language = file.Language;
    unit->file = std::move(file);
    unit->read = true;
    return unit;
  }
  if (unit == nullptr) {
    unit = &unitFor(path);
    unit->readRoot = options_.params->ProjectRoot;
  }
  // Read with its base pass: the chain begins it next unless it is cached.
  acquire(*unit, unit->begun ? nullptr : chain.rules);
  if (unit->readErr) {
    err = unit->readErr;
    return nullptr;
  }
  return unit;
}

bool Pipeline::follow(Chain& chain) {
  const size_t at = chain.stack.size() - 1;
  Frame& frame = chain.stack[at];
  const auto& [candidate, identifier] = frame.unit->candidates[frame.next];
  if (!analyzerUC::validateFile(candidate, frame.importerLanguage)) {
    ++frame.next;
    return true;
  }
  const std::string& path = frame.unit->path;
  const std::string resolved = analyzerUC::resolve(tools::path::Dir(path), candidate);
  if (resolved == path) {  // a file that imports itself
    ++frame.next;
    return true;
  }
  if (std::optional<Target> target = cached(resolved)) {
    frame.links.emplace_back(identifier, *target);
    ++frame.next;
    return true;
  }
  model::Error readErr;
  Unit* imported = readImport(resolved, chain, readErr);
  if (imported == nullptr) {
    if (readErr.Is(model::ErrPathNotExist) || readErr.Is(model::ErrUnknownLanguage)) {
      ++frame.next;
      return true;
    }
    chain.err = readErr;
    return false;
  }
  if (std::optional<Target> target = cached(imported->path)) {
    frame.links.emplace_back(identifier, *target);
    ++frame.next;
    return true;
  }
  logs::DebugF("Including: {}", candidate);
  frame.import = identifier;
  const std::string language = frame.unit->language->Name;
  Target linked;
  const Begin begun = begin(chain, *imported, language, linked);  // may grow the stack
  Frame& importer = chain.stack[at];
  ++importer.next;
  if (begun == Begin::kLinked) importer.links.emplace_back(importer.import, linked);
  // A cycle: the file is higher up this chain; the import keeps no analysis.
  return begun != Begin::kFailed;
}

void Pipeline::finish(Chain& chain) {
  Frame frame = std::move(chain.stack.back());
  chain.stack.pop_back();
  Unit& unit = *frame.unit;

  Event event;
  event.kind = Event::Kind::kAdvanced;
  event.unit = &unit;
  event.chain = &chain;
  event.base = frame.base;
  event.fresh = std::move(frame.fresh);
  event.links = std::move(frame.links);
  event.last = chain.stack.empty();
  unit.advanced = &emit(std::move(event));
  unit.cachedNow = !chain.stack.empty() || options_.directory;

  if (!chain.stack.empty()) {
    Frame& importer = chain.stack.back();
    importer.links.emplace_back(importer.import, Target{&unit, nullptr});
    importer.fresh.push_back(&unit);
  }
}

Pipeline::Event& Pipeline::emit(Event event) {
  event.pipeline = this;
  // It waits for the base pass run again in its place, which comes before it
  // in the sequence. Not for the files it links: their analyses are entered
  // in its turn (Event::link).
  if (event.base != nullptr) event.readyAt = event.base->seq;
  tools::MutexLock lock(seqMu_);
  event.seq = events_.size();
  Event& stored = events_.emplace_back(std::move(event));
  if (stored.readyAt == kNone || stored.readyAt < frontier_) {
    post(stored);
  } else {
    waiting_.emplace(stored.readyAt, &stored);
  }
  return stored;
}

// --- phase 3 ------------------------------------------------------------------

void Pipeline::post(Event& event) {
  if (holding_) {
    held_.push_back(&event);
    return;
  }
  event.state = Event::State::kPosted;
  Event* e = &event;
  pool_->Post([this, e] { runPosted(*e); }, tools::WorkerPool::Priority::kSoon);
}

void Pipeline::runPosted(Event& event) {
  {
    tools::MutexLock lock(seqMu_);
    if (event.state != Event::State::kPosted) return;  // run where the frontier needed it
    event.state = Event::State::kRunning;
  }
  execute(event);
  finished(event);
}

void Pipeline::execute(Event& event) {
  const bool ran = guard([&] {
    if (event.kind == Event::Kind::kBase) {
      runBase(event);
    } else {
      runAdvanced(event);
    }
  });
  if (!ran) event.unexpected = true;
}

void Pipeline::runBase(Event& event) {
  event.Enter();  // in its place: it reads and writes the chain's tables
  {
    tools::MutexLock lock(seqMu_);
    if (event.chain->failedInRun) return;
  }
  const Chain& chain = *event.chain;
  auto [base, err] = basePass(*event.unit, chain.storages, chain.rules, chain.tables, &event);
  event.err = err;
  event.analyzer = std::move(base.analyzer);
  event.data = std::move(base.data);
}

void Pipeline::runAdvanced(Event& event) {
  Unit& unit = *event.unit;
  Chain& chain = *event.chain;
  {
    tools::MutexLock lock(seqMu_);
    if (chain.failedInRun) return;
  }
  if (event.base != nullptr && (event.base->err || event.base->unexpected)) {
    event.err = event.base->err ? event.base->err : model::ErrInternal;
    event.unexpected = event.base->unexpected;
    return;
  }
  event.analyzer = event.base != nullptr ? event.base->analyzer : unit.analyzer;
  event.data = event.base != nullptr ? event.base->data : unit.data;
  model::AnalyzerData& data = *event.data;
  data.Storages = chain.storages;
  data.Tables = chain.tables;
  data.Shared = &event;
  // The analyses of earlier runs are there already; this run's come in the
  // file's turn (Event::link), in the places kept for them now.
  for (const auto& [identifier, target] : event.links) {
    if (target.unit == nullptr) {
      data.ImportAnalysis[identifier] = target.earlier;
    } else {
      data.ImportAnalysis.try_emplace(identifier);
    }
  }
  auto [advanced, err] = event.analyzer->AnalyzeAdvanced();
  if (err) {
    event.err = err;
    return;
  }
  event.importIsDirectory = analyzerUC::importIsDirectory(data);
  // Nothing reads the tree any more: not the linking, not the passes of
  // other files (they reach this file's nodes only through its chain's
  // tables, which it did not touch). The tree of a one-file run's file stays
  // for the function listing.
  const bool keepTop = !options_.directory && unit.top != kNone;
  if (!event.entered && !event.wrote && event.base == nullptr && !keepTop) release(unit, data);
}

void Pipeline::commit(Event& event) {
  Chain& chain = *event.chain;
  Unit& unit = *event.unit;
  {
    // The chain's later events read this as they start.
    tools::MutexLock lock(seqMu_);
    if (chain.failedInRun || event.err || event.unexpected) {
      if (!chain.failedInRun) {
        chain.runErr = event.err ? event.err : model::ErrInternal;
        chain.runUnexpected = event.unexpected;
      }
      chain.failedInRun = true;
      if (event.kind == Event::Kind::kAdvanced) unit.failed = true;
      return;
    }
  }
  if (event.kind == Event::Kind::kBase) return;

  // At the frontier: the writes kept for the turn are made, the calls are
  // linked to the imported files' declarations and the findings published.
  event.link();
  event.flush();
  model::AnalyzerData& data = *event.data;
  model::NodeListMap merged;
  for (const Unit* imported : event.fresh) {
    for (const auto& [name, calls] : imported->committed->UnresolvedCalls) {
      auto& list = merged[name];
      list.insert(list.end(), calls.begin(), calls.end());
    }
  }
  SetEntries(data.UnresolvedCalls, std::move(merged));
  model::NodeListMap unresolved = event.analyzer->ConnectImports(data, event.importIsDirectory);
  model::Common& common = *options_.common;
  for (const auto& [key, node] : data.ExternalEntities) common.AddExternalEntity(key, node);
  for (const auto& [key, node] : *data.Storages) common.AddStorage(key, node);
  for (const auto& [key, node] : data.Routes) common.AddRoute(key, node);
  for (const auto& [key, node] : data.AttributesNodes) common.AddAttributeNode(key, node);
  SetEntries(data.UnresolvedCalls, std::move(unresolved));
  unit.committed = event.data;

  // The passes are over: the analysers go, and with the chain's last file
  // the trees its shared part could reach.
  event.analyzer.reset();
  if (event.base != nullptr) event.base->analyzer.reset();
  const bool keepTop = !options_.directory && unit.top != kNone;
  if (unit.tree.Tree != nullptr && !keepTop) chain.keep.push_back(&unit);
  if (event.last) {
    for (Unit* kept : chain.keep) release(*kept, *kept->committed);
    chain.keep.clear();
  }
}

// A file's syntax tree and text, needed by its passes only.
void Pipeline::release(Unit& unit, model::AnalyzerData& data) {
  if (unit.tree.Tree == nullptr) return;
  BlankHandles(data, unit.tree.Tree.get());
  const model::FileData& file = *unit.tree.FileData;
  auto kept = std::make_shared<model::FileData>();
  kept->Name = file.Name;
  kept->Path = file.Path;
  kept->ShortPath = file.ShortPath;
  kept->Language = file.Language;
  const model::CustomTree without{nullptr, kept};
  for (model::AnalyzerData* holder : {&data, unit.data.get()}) {
    if (holder != nullptr) holder->CustomTree = without;
  }
  unit.tree = without;
}

void Pipeline::finished(Event& event) {
  {
    tools::MutexLock lock(seqMu_);
    event.state = Event::State::kDone;
    if (!committing_) pump(false);
  }
  report();
}

void Pipeline::pump(bool help) {
  committing_ = true;
  while (frontier_ < events_.size()) {
    Event& event = events_[frontier_];
    const bool waits =
        event.state == Event::State::kPosted || event.state == Event::State::kWaiting;
    if (waits && (help || !options_.shuffle)) {
      // Nobody has started the event the frontier waits for: run it here.
      event.state = Event::State::kRunning;
      {
        tools::MutexUnlock unlocked(seqMu_);
        execute(event);
      }
      event.state = Event::State::kDone;
    }
    if (event.state != Event::State::kDone) break;  // another thread runs it
    {
      tools::MutexUnlock unlocked(seqMu_);
      commit(event);
    }
    event.state = Event::State::kCommitted;
    ++frontier_;
    while (!waiting_.empty() && waiting_.begin()->first < frontier_) {
      post(*waiting_.begin()->second);
      waiting_.erase(waiting_.begin());
    }
    decideTops();
    seqCv_.NotifyAll();
  }
  committing_ = false;
  seqCv_.NotifyAll();
}

void Pipeline::waitTurn(const Event& event) {
  // What it decides is told by the next thread that finishes an event: this
  // one is at the frontier now.
  tools::MutexLock lock(seqMu_);
  while (frontier_ != event.seq) {
    const Event& first = events_[frontier_];
    if (!committing_ && first.state != Event::State::kRunning) {
      pump();
      continue;
    }
    seqCv_.Wait(seqMu_);
  }
}

void Pipeline::drain() {
  {
    tools::MutexLock lock(seqMu_);
    while (frontier_ < events_.size()) {
      // With a shuffled order only the workers run events: this thread's
      // timing stays out of it.
      if (!committing_ && !options_.shuffle && events_[frontier_].state != Event::State::kRunning) {
        pump();
        continue;
      }
      seqCv_.Wait(seqMu_);
    }
    decideTops();
  }
  report();
}

bool Pipeline::guard(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (...) {
    if (options_.directory) {
      tools::ReportFailure(options_.failures != nullptr ? *options_.failures : std::cerr,
                           std::current_exception());
    } else {
      tools::MutexLock lock(failureMu_);
      if (!failure_) {
        failure_ = std::current_exception();
        failureStack_ = tools::LastThrowStack();
      }
    }
    return false;
  }
}

void Pipeline::decideTops() {
  while (decided_ < decisions_.size()) {
    Top& top = decisions_[decided_];
    if (top.waitFor != nullptr && top.waitFor->committed == nullptr && !top.waitFor->failed) {
      return;
    }
    const model::AnalyzerData* data =
        top.waitFor != nullptr ? top.waitFor->committed.get() : top.data.get();
    {
      tools::MutexLock lock(reportMu_);
      reports_.push_back({std::move(top.name), top.language, data});
    }
    ++decided_;
  }
}

void Pipeline::report() {
  std::vector<Report> reports;
  tools::MutexLock lock(reportMu_);
  // One thread tells at a time, until nothing is queued, so that the tops are
  // told in their order; the others go back to work at once.
  if (telling_) return;
  telling_ = true;
  while (!reports_.empty()) {
    reports.clear();
    reports.swap(reports_);
    tools::MutexUnlock unlocked(reportMu_);
    for (const Report& top : reports) {
      // A committed analysis's unresolved calls stay as they are for the run.
      if (options_.unresolved && top.data != nullptr && top.language != nullptr) {
        for (const auto& [name, calls] : top.data->UnresolvedCalls) {
          if (!calls.empty()) options_.unresolved(*top.language, name);
        }
      }
      if (options_.bar != nullptr) options_.bar->Step(top.name);
    }
  }
  telling_ = false;
}

}  // namespace tarvex::parts::analyzer::usecase
