/*
 * Turns the values that the mapper's workers make of files into finished analyses, on the thread
 * that calls Run. Run asks for the top files' values up front, then top starts a chain for a file
 * that still needs analysing, and runChain drives an explicit stack of frames: begin pushes a
 * file, follow handles one of its imports, finish pops it and hands its result to the importer
 * below. Finished analyses gather in fresh_, where cached finds them for later imports and tops.
 * cache_ is only read until the mapper is gone, because ahead looks into it while the workers run.
 */
#include "internal/parts/analyzer/usecase/fold.h"

#include <utility>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/language_detector.h"
#include "tools/path.h"

namespace tarvex::parts::analyzer::usecase {

namespace {

// Sets each entry of `from` into `into`, replacing an entry of the same name.
void SetEntries(model::NodeListMap& into, model::NodeListMap from) {
  for (auto& entry : from) into[entry.first] = std::move(entry.second);
}

}  // namespace

Fold::Fold(Options options, RulesByLanguage rules, parser::IParserUC& parser, AnalysisCache& cache)
    : options_(std::move(options)), rules_(std::move(rules)), parser_(parser), cache_(cache) {}

std::vector<Fold::Outcome> Fold::Run(std::span<const model::FileData> tops) {
  const model::Params& params = *options_.params;
  mapper_.emplace(
      options_.workers, [&](const MapRequest& asked) { return MapFile(asked, parser_, params); },
      [this](const MapRequest& asked, const FileValue& value) { return ahead(asked, value); },
      options_.shuffle);
  // Every top file is asked for at once, in order: the workers go ahead of
  // the fold as far as they can.
  for (const model::FileData& file : tops) tops_.try_emplace(file.Path, &file);
  // tops_ must be filled before the first Ask, since request looks the path up there. Files
  // without a rule set or already analysed are not asked for, as top does not fetch their value.
  for (const model::FileData& file : tops) {
    auto rules = rules_.find(file.Language != nullptr ? file.Language->Name : "");
    if (rules != rules_.end() && cached(file.Path) == nullptr) {
      mapper_->Ask(request(file.Path, rules->second, ""));
    }
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(tops.size());
  for (const model::FileData& file : tops) {
    // One outcome per top file, skipped ones included, in the same order: the directory run pairs
    // outcomes[i] with its own paths[i].
    outcomes.push_back(top(file));
    report(file.Name, outcomes.back());
  }
  mapper_.reset();  // the workers are done: the cache is the fold's to change
  // Merging before the rethrow below keeps the files finished ahead of a throw for the next run.
  cache_.merge(fresh_);
  if (failure_ != nullptr) {  // a one-file run fails like code on the caller's thread
    tools::AdoptThrowStack(failureStack_);
    std::rethrow_exception(failure_);
  }
  return outcomes;
}

std::vector<MapRequest> Fold::ahead(const MapRequest& request, const FileValue& value) const {
  // Those its imports name, checked as the chain checks them, that exist, that
  // the detector tells by name (see SupportedByName) and no earlier run took.
  std::vector<MapRequest> out;
  if (value.data == nullptr || value.language == nullptr) return out;
  // fresh_ cannot be consulted here, since the fold changes it while the workers run; a file this
  // run has already taken may therefore be named again.
  for (const FileValue::Import& import : value.imports) {
    if (!import.size || import.path == request.path || cache_.count(import.path) > 0 ||
        !Follows(import.candidate, request.importerLanguage) || !SupportedByName(import.path)) {
      continue;
    }
    out.push_back({import.path, options_.params->ProjectRoot, request.rules, value.language->Name,
                   nullptr, *import.size, false, request.compact});
  }
  return out;
}

Fold::Outcome Fold::top(const model::FileData& file) {
  Outcome outcome;
  const std::string& path = file.Path;
  std::shared_ptr<languages::FileBuilder> done = cached(path);
  auto rules = rules_.find(file.Language != nullptr ? file.Language->Name : "");
  if (done == nullptr && rules != rules_.end()) {
    // Fetched here just to learn of a read error before the language is set: an unreadable file
    // comes back as kSkipped with a null language. The chain fetches the value again in begin.
    std::shared_ptr<FileValue> value = mapper_->Get(request(path, rules->second, ""));
    if (value->readErr) {
      if (options_.directory) logs::DebugF("error reading file: {}: {}", path, value->readErr);
      return outcome;
    }
  }
  outcome.language = file.Language;
  if (rules == rules_.end()) {
    if (options_.directory) {
      logs::DebugF("unsupported language, skipping: {}", file.Language ? file.Language->Name : "");
    }
    return outcome;
  }
  if (options_.directory) logs::DebugF("Analyzing file {}", file.Name);
  outcome.begun = true;
  // A repeated path comes back as kSkipped with begun set, so its analysis is not listed twice. A
  // path taken merely as an import is not in begunPaths_ and still gets its own outcome as a top
  // file.
  if (!begunPaths_.insert(path).second) return outcome;  // a path is analysed once per run
  outcome.kind = Outcome::Kind::kDone;
  if (done != nullptr) {
    outcome.data = std::move(done);
    return outcome;
  }
  Chain chain;
  chain.rules = rules->second;
  if (!runChain(chain, path)) {
    outcome.kind = Outcome::Kind::kFailed;
    outcome.err = chain.err;
    outcome.unexpected = chain.unexpected;
    return outcome;
  }
  outcome.fresh = true;
  // Read from committed_ because fresh_ lacks the top file when keepsTop holds. The entry exists:
  // runChain returns true only after finish has committed the bottom frame.
  outcome.data = committed_.at(path);
  return outcome;
}

// Say A imports B and C, and B imports C. The stack grows to A, B, C; C finishes first and is
// linked to B, then B to A. A's own import of C then finds it through cached, and A finishes last.
bool Fold::runChain(Chain& chain, const std::string& path) {
  std::shared_ptr<model::AnalyzerData> linked;
  if (begin(chain, path, "", linked) != Begin::kStarted) return false;
  while (!chain.stack.empty()) {
    // On a failure the files still being analysed are abandoned; what the
    // chain finished before stays.
    const Frame& frame = chain.stack.back();
    const bool more = frame.next < frame.value->imports.size();
    if (!(more ? follow(chain) : finish(chain))) return false;
  }
  return true;
}

Fold::Begin Fold::begin(Chain& chain, const std::string& path, const std::string& importerLanguage,
                        std::shared_ptr<model::AnalyzerData>& linked) {
  // This test must precede the one on visited: a file finished earlier in this chain is in both
  // and has to be linked. What is visited but not cached is still on the stack, hence a cycle.
  if (std::shared_ptr<languages::FileBuilder> data = cached(path)) {
    linked = std::move(data);
    return Begin::kLinked;
  }
  if (!chain.visited.insert(path).second) return Begin::kCycle;
  std::shared_ptr<FileValue> value = mapper_->Get(request(path, chain.rules, importerLanguage));
  if (value->readErr) {
    chain.err = value->readErr;
    return Begin::kFailed;
  }
  // A failed advanced pass is left for finish to notice, so the file's imports are still analysed
  // and kept first.
  if (value->failed == FileValue::Failed::kBase) {
    fail(chain, *value);
    return Begin::kFailed;
  }
  // The base facts enter the chain's tables before any import is followed, so there are no links
  // to pass yet.
  value->data->Resolve(languages::Pass::kBase, chain.tables, {});
  Frame& frame = chain.stack.emplace_back();
  frame.path = path;
  frame.value = std::move(value);
  frame.importerLanguage = importerLanguage;
  return Begin::kStarted;
}

bool Fold::follow(Chain& chain) {
  // The frame's index is kept because begin may reallocate the stack and leave the reference below
  // dangling.
  const size_t at = chain.stack.size() - 1;
  Frame& frame = chain.stack[at];
  const FileValue::Import& import = frame.value->imports[frame.next];
  const std::string& path = import.path;
  // Not of the chain's language, or a file that imports itself.
  if (!ValidateFile(import.candidate, frame.importerLanguage) || path == frame.path) {
    ++frame.next;
    return true;
  }
  if (std::shared_ptr<languages::FileBuilder> data = cached(path)) {
    frame.links.emplace_back(import.identifier, std::move(data));
    ++frame.next;
    return true;
  }
  const std::string language = frame.value->language->Name;
  model::Error readErr;
  if (readImport(import, chain, language, readErr) == nullptr) {
    // An import that does not exist or has no known language is passed over; any other read error
    // ends the whole chain.
    if (!readErr.Is(model::ErrPathNotExist) && !readErr.Is(model::ErrUnknownLanguage)) {
      chain.err = readErr;
      return false;
    }
    ++frame.next;
    return true;
  }
  logs::DebugF("Including: {}", import.candidate);
  // Noted before begin, while the reference is valid: when the imported file finishes, finish
  // links it to this frame under this identifier.
  frame.import = import.identifier;
  std::shared_ptr<model::AnalyzerData> linked;
  const Begin begun = begin(chain, path, language, linked);  // may grow the stack
  Frame& importer = chain.stack[at];
  ++importer.next;
  if (begun == Begin::kLinked) importer.links.emplace_back(importer.import, std::move(linked));
  // A cycle: the file is higher up this chain; the import keeps no analysis.
  return begun != Begin::kFailed;
}

bool Fold::finish(Chain& chain) {
  // Popped first, so that below an empty stack means the chain's top file and back() is the
  // importer.
  Frame frame = std::move(chain.stack.back());
  chain.stack.pop_back();
  FileValue& value = *frame.value;
  if (value.failed == FileValue::Failed::kAdvanced) {
    fail(chain, value);
    return false;
  }
  languages::FileBuilder& data = *value.data;
  languages::Links links;
  for (auto& [identifier, target] : frame.links) links[identifier] = std::move(target);
  data.Resolve(languages::Pass::kAdvanced, chain.tables, links);

  // The calls are linked to the imported files' declarations, the findings
  // published.
  model::NodeListMap merged;
  // Only files analysed afresh for this importer pass their unresolved calls up; linked ones from
  // the cache do not. Lists under one name are joined: two calls from one import and one from
  // another make three.
  for (const model::AnalyzerData* imported : frame.fresh) {
    for (const auto& [name, calls] : imported->UnresolvedCalls) {
      auto& list = merged[name];
      list.insert(list.end(), calls.begin(), calls.end());
    }
  }
  SetEntries(data.UnresolvedCalls, std::move(merged));
  model::NodeListMap unresolved = value.analyzer->ConnectImports(data, links, value.isDirectory);
  model::Common& common = *options_.common;
  for (const auto& [key, node] : data.ExternalEntities) common.AddExternalEntity(key, node);
  for (const auto& [key, node] : chain.tables.Storages) common.AddStorage(key, node);
  for (const auto& [key, node] : data.Routes) common.AddRoute(key, node);
  for (const auto& [key, node] : data.AttributesNodes) common.AddAttributeNode(key, node);
  SetEntries(data.UnresolvedCalls, std::move(unresolved));

  // What only the passes and this fold read goes.
  data.ForgetPasses();
  if (options_.layersOnly) data.ForgetOwnTables();
  // Until this point the path is missing from fresh_, which is how begin recognises a file still
  // in progress.
  committed_[frame.path] = value.data;
  if (!chain.stack.empty() || !options_.keepsTop()) fresh_[frame.path] = value.data;
  if (!chain.stack.empty()) {
    Frame& importer = chain.stack.back();
    importer.links.emplace_back(importer.import, value.data);
    importer.fresh.push_back(value.data.get());
  }
  mapper_->Forget(frame.path, chain.rules.get());
  return true;
}

void Fold::fail(Chain& chain, FileValue& value) {
  // A throw may leave no error in the value, so ErrInternal stands in. Both fields are set before
  // the early return, so a later chain meeting the same value still fails fully.
  chain.err = value.err ? value.err : model::ErrInternal;
  chain.unexpected = value.thrown != nullptr;
  if (!chain.unexpected || value.told) return;
  // Told once, where the run takes the file, as the workers tell theirs.
  value.told = true;
  if (options_.directory) {
    tools::AdoptThrowStack(value.stack);
    tools::ReportFailure(options_.failures ? *options_.failures : std::cerr, value.thrown);
  } else if (failure_ == nullptr) {
    // Held until Run has stopped the workers and merged the cache, then raised there.
    failure_ = value.thrown;
    failureStack_ = value.stack;
  }
}

std::shared_ptr<languages::FileBuilder> Fold::cached(const std::string& path) const {
  if (auto it = fresh_.find(path); it != fresh_.end()) return it->second;
  auto it = cache_.find(path);
  return it != cache_.end() ? it->second : nullptr;
}

std::shared_ptr<FileValue> Fold::readImport(const FileValue::Import& import, const Chain& chain,
                                            const std::string& importerLanguage,
                                            model::Error& err) {
  const std::string& path = import.path;
  MapRequest asked = request(path, chain.rules, importerLanguage);
  // The fallback 0 is never sent: without a size and without content already read, the next line
  // sets ErrPathNotExist.
  if (asked.read == nullptr) asked.size = import.size.value_or(0);
  err = asked.read != nullptr || import.size ? model::Error() : model::ErrPathNotExist;
  if (!err && asked.read == nullptr && !SupportedByName(path)) {
    auto [file, readErr] = parser_.ReadFile("", path, options_.params->ProjectRoot);
    err = readErr;
    asked.read = std::make_shared<const model::FileData>(std::move(file));
  }
  if (err) return nullptr;
  std::shared_ptr<FileValue> value = mapper_->Get(asked);
  err = value->readErr;
  return err ? nullptr : value;
}

MapRequest Fold::request(const std::string& path,
                         const std::shared_ptr<const model::RulesetMap>& rules,
                         const std::string& importerLanguage) const {
  MapRequest made{path,  options_.params->ProjectRoot, rules, importerLanguage, nullptr, 0,
                  false, options_.layersOnly};
  auto top = tops_.find(path);
  if (top == tops_.end()) return made;
  const model::FileData& file = *top->second;
  // A top file gets the same root, size and tree setting whether it is reached as a top or as an
  // import.
  made.readRoot = options_.directory ? options_.readRoot : std::string();
  made.size = file.Size;
  made.keepTree = options_.keepsTop();
  // The walk read the files whose language only their content tells; a
  // one-file run's file comes read. The run's files outlive its map, so the
  // request points at them rather than copying their text.
  if (!options_.directory || tools::NeedsContent(file.Name)) {
    // This aliasing pointer has an empty owner: it is not null, so readImport sees the content as
    // present, but it frees nothing.
    made.read = std::shared_ptr<const model::FileData>(std::shared_ptr<const void>(), &file);
  }
  return made;
}

void Fold::report(const std::string& name, const Outcome& outcome) {
  if (options_.unresolved && outcome.data != nullptr && outcome.language != nullptr) {
    for (const auto& [called, calls] : outcome.data->UnresolvedCalls) {
      if (!calls.empty()) options_.unresolved(*outcome.language, called);
    }
  }
  // Skipped and failed files step the bar too, so it reaches the total it was created with.
  if (options_.bar != nullptr) options_.bar->Step(name);
}

}  // namespace tarvex::parts::analyzer::usecase
