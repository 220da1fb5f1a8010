#include "internal/parts/analyzer/usecase/fold.h"

#include <sys/stat.h>

#include <exception>
#include <utility>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/language_detector.h"
#include "tools/path.h"

namespace tarvex::parts::analyzer::usecase {

namespace {

// Whether a file of that name is one the program analyses, as the detector
// tells from the name alone. Only such files are read out of the run's
// order: reading any other could change which extensions the parser
// remembers as unsupported.
bool SupportedByName(const std::string& path) {
  return model::GetLanguage(tools::DetectLanguageByName(tools::path::Base(path))).Value != nullptr;
}

// The size of the file at the path; none when nothing stands there.
std::optional<uint64_t> SizeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// Sets each entry of `from` into `into`, replacing an entry of the same name.
void SetEntries(model::NodeListMap& into, model::NodeListMap from) {
  for (auto& entry : from) into[entry.first] = std::move(entry.second);
}

}  // namespace

Fold::Fold(Options options, RulesByLanguage rules, parser::IParserUC& parser, Mapper& mapper,
           AnalysisCache& cache)
    : options_(std::move(options)),
      rules_(std::move(rules)),
      parser_(parser),
      mapper_(mapper),
      cache_(cache) {}

std::vector<MapRequest> Fold::Imports(const model::Params& params, const AnalysisCache& earlier,
                                      const MapRequest& request, const FileValue& value) {
  std::vector<MapRequest> out;
  if (value.data == nullptr || value.language == nullptr) return out;
  const std::string dir = tools::path::Dir(request.path);
  for (const auto& [candidate, identifier] : value.candidates) {
    if (!Follows(candidate, request.importerLanguage)) continue;
    std::string resolved = Resolve(dir, candidate);
    if (resolved == request.path || earlier.count(resolved) > 0 || !SupportedByName(resolved)) {
      continue;
    }
    std::optional<uint64_t> size = SizeOf(resolved);
    if (!size) continue;
    out.push_back({std::move(resolved), params.ProjectRoot, request.rules, nullptr, *size, false,
                   value.language->Name});
  }
  return out;
}

std::vector<Fold::Outcome> Fold::Run(const std::vector<model::FileData>& tops) {
  for (const model::FileData& file : tops) tops_.try_emplace(file.Path, &file);
  // Every top file is asked for at once, in order: the workers go ahead of
  // the fold as far as they can.
  for (const model::FileData& file : tops) {
    auto rules = rules_.find(file.Language != nullptr ? file.Language->Name : "");
    if (rules != rules_.end() && cached(file.Path) == nullptr) {
      mapper_.Ask(request(file.Path, rules->second, options_.readRoot));
    }
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(tops.size());
  for (const model::FileData& file : tops) {
    outcomes.push_back(top(file));
    report(file.Name, outcomes.back());
  }
  return outcomes;
}

Fold::Outcome Fold::top(const model::FileData& file) {
  Outcome outcome;
  const std::string& path = file.Path;
  std::shared_ptr<languages::FileBuilder> done = cached(path);
  const model::Language* language = file.Language;
  auto rules = rules_.find(language != nullptr ? language->Name : "");
  if (done == nullptr && rules != rules_.end()) {
    std::shared_ptr<FileValue> value = mapper_.Get(request(path, rules->second, options_.readRoot));
    if (value->readErr) {
      if (options_.directory) logs::DebugF("error reading file: {}: {}", path, value->readErr);
      return outcome;
    }
  }
  outcome.language = language;
  if (rules == rules_.end()) {
    if (options_.directory) {
      logs::DebugF("unsupported language, skipping: {}", language ? language->Name : "");
    }
    return outcome;
  }
  if (options_.directory) logs::DebugF("Analyzing file {}", file.Name);
  outcome.begun = true;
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
  outcome.data = committed_.at(path);
  return outcome;
}

bool Fold::runChain(Chain& chain, const std::string& path) {
  std::shared_ptr<model::AnalyzerData> linked;
  if (begin(chain, path, "", linked) != Begin::kStarted) return false;
  while (!chain.stack.empty()) {
    Frame& frame = chain.stack.back();
    // On a failure the files still being analysed are abandoned; what the
    // chain finished before stays.
    if (frame.next < frame.value->candidates.size()) {
      if (!follow(chain)) return false;
    } else if (!finish(chain)) {
      return false;
    }
  }
  return true;
}

Fold::Begin Fold::begin(Chain& chain, const std::string& path, const std::string& importerLanguage,
                        std::shared_ptr<model::AnalyzerData>& linked) {
  if (std::shared_ptr<languages::FileBuilder> data = cached(path)) {
    linked = std::move(data);
    return Begin::kLinked;
  }
  if (!chain.visited.insert(path).second) return Begin::kCycle;
  const bool top = tops_.count(path) > 0;
  std::shared_ptr<FileValue> value = mapper_.Get(request(
      path, chain.rules, top ? options_.readRoot : options_.params->ProjectRoot, importerLanguage));
  if (value->unexpected) {
    chain.unexpected = true;
    return Begin::kFailed;
  }
  if (value->readErr || value->err) {
    chain.err = value->readErr ? value->readErr : value->err;
    return Begin::kFailed;
  }
  value->data->Resolve(languages::Pass::kBase, chain.tables, {});
  Frame& frame = chain.stack.emplace_back();
  frame.path = path;
  frame.value = std::move(value);
  frame.importerLanguage = importerLanguage;
  return Begin::kStarted;
}

bool Fold::follow(Chain& chain) {
  const size_t at = chain.stack.size() - 1;
  Frame& frame = chain.stack[at];
  const auto& [candidate, identifier] = frame.value->candidates[frame.next];
  if (!ValidateFile(candidate, frame.importerLanguage)) {
    ++frame.next;
    return true;
  }
  const std::string resolved = Resolve(tools::path::Dir(frame.path), candidate);
  if (resolved == frame.path) {  // a file that imports itself
    ++frame.next;
    return true;
  }
  if (std::shared_ptr<languages::FileBuilder> data = cached(resolved)) {
    frame.links.emplace_back(identifier, std::move(data));
    ++frame.next;
    return true;
  }
  model::Error readErr;
  if (readImport(resolved, chain, frame.value->language->Name, readErr) == nullptr) {
    if (readErr.Is(model::ErrPathNotExist) || readErr.Is(model::ErrUnknownLanguage)) {
      ++frame.next;
      return true;
    }
    chain.err = readErr;
    return false;
  }
  logs::DebugF("Including: {}", candidate);
  frame.import = identifier;
  const std::string language = frame.value->language->Name;
  std::shared_ptr<model::AnalyzerData> linked;
  const Begin begun = begin(chain, resolved, language, linked);  // may grow the stack
  Frame& importer = chain.stack[at];
  ++importer.next;
  if (begun == Begin::kLinked) importer.links.emplace_back(importer.import, std::move(linked));
  // A cycle: the file is higher up this chain; the import keeps no analysis.
  return begun != Begin::kFailed;
}

bool Fold::finish(Chain& chain) {
  Frame frame = std::move(chain.stack.back());
  chain.stack.pop_back();
  FileValue& value = *frame.value;
  if (value.advancedErr || value.advancedUnexpected) {
    chain.err = value.advancedErr ? value.advancedErr : model::ErrInternal;
    chain.unexpected = value.advancedUnexpected;
    return false;
  }
  languages::FileBuilder& data = *value.data;
  languages::Links links;
  for (auto& [identifier, target] : frame.links) links[identifier] = std::move(target);
  data.Resolve(languages::Pass::kAdvanced, chain.tables, links);

  // The calls are linked to the imported files' declarations, and the
  // findings published.
  model::NodeListMap merged;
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

  // The passes are over: what only they and the fold read goes.
  data.ForgetPasses();
  committed_[frame.path] = value.data;
  if (!chain.stack.empty() || options_.directory) fresh_[frame.path] = value.data;
  if (!chain.stack.empty()) {
    Frame& importer = chain.stack.back();
    importer.links.emplace_back(importer.import, value.data);
    importer.fresh.push_back(value.data.get());
  }
  mapper_.Forget(frame.path, chain.rules.get());
  return true;
}

std::shared_ptr<languages::FileBuilder> Fold::cached(const std::string& path) const {
  if (auto it = fresh_.find(path); it != fresh_.end()) return it->second;
  auto it = cache_.find(path);
  return it != cache_.end() ? it->second : nullptr;
}

std::shared_ptr<FileValue> Fold::readImport(const std::string& path, const Chain& chain,
                                            const std::string& importerLanguage,
                                            model::Error& err) {
  MapRequest asked = request(path, chain.rules, options_.params->ProjectRoot, importerLanguage);
  if (asked.read == nullptr && !mapper_.Asked(path) && !SupportedByName(path)) {
    auto [file, readErr] = parser_.ReadFile("", path, options_.params->ProjectRoot);
    if (readErr) {
      err = readErr;
      return nullptr;
    }
    asked.read = std::make_shared<const model::FileData>(std::move(file));
  }
  std::shared_ptr<FileValue> value = mapper_.Get(asked);
  if (value->readErr) {
    err = value->readErr;
    return nullptr;
  }
  return value;
}

MapRequest Fold::request(const std::string& path,
                         const std::shared_ptr<const model::RulesetMap>& rules,
                         const std::string& readRoot, const std::string& importerLanguage) const {
  MapRequest made{path, readRoot, rules, nullptr, 0, false, importerLanguage};
  auto top = tops_.find(path);
  if (top == tops_.end()) {
    made.size = SizeOf(path).value_or(0);
    return made;
  }
  const model::FileData& file = *top->second;
  made.size = file.Size;
  made.keepTree = !options_.directory;
  // The walk read the files whose language only their content tells; a
  // one-file run's file comes read.
  if (!options_.directory || tools::NeedsContent(file.Name)) {
    made.read = std::make_shared<const model::FileData>(file);
  }
  return made;
}

void Fold::report(const std::string& name, const Outcome& outcome) {
  // A committed analysis's unresolved calls stay as they are for the run.
  if (options_.unresolved && outcome.data != nullptr && outcome.language != nullptr) {
    for (const auto& [called, calls] : outcome.data->UnresolvedCalls) {
      if (!calls.empty()) options_.unresolved(*outcome.language, called);
    }
  }
  if (options_.bar != nullptr) options_.bar->Step(name);
}

}  // namespace tarvex::parts::analyzer::usecase

namespace tarvex::parts::analyzer::usecase {

namespace {

// The first unexpected failure of a one-file run's workers, raised again on
// the caller's thread once the run is over.
class Failure {
 public:
  void Keep() EXCLUDES(mu_) {
    tools::MutexLock lock(mu_);
    if (failure_) return;
    failure_ = std::current_exception();
    stack_ = tools::LastThrowStack();
  }
  void Raise() EXCLUDES(mu_) {
    tools::MutexLock lock(mu_);
    if (!failure_) return;
    tools::AdoptThrowStack(stack_);
    std::rethrow_exception(failure_);
  }

 private:
  tools::Mutex mu_;
  std::exception_ptr failure_ GUARDED_BY(mu_);
  tools::ThrowStack stack_ GUARDED_BY(mu_);
};

}  // namespace

std::vector<Fold::Outcome> AnalyzeTops(const Fold::Options& options, RulesByLanguage rules,
                                       parser::IParserUC& parser, AnalysisCache& cache,
                                       const RunSettings& settings,
                                       const std::vector<model::FileData>& tops) {
  const model::Params& params = *options.params;
  Failure failure;
  auto failed = [&] {
    if (options.directory) {
      tools::ReportFailure(*settings.failures, std::current_exception());
    } else {
      failure.Keep();
    }
  };
  std::vector<Fold::Outcome> outcomes;
  AnalysisCache fresh;
  {
    Mapper mapper(
        settings.workers,
        [&](const MapRequest& request) { return MapFile(request, parser, params, failed); },
        [&](const MapRequest& request, const FileValue& value) {
          return Fold::Imports(params, cache, request, value);
        },
        settings.shuffle);
    Fold fold(options, std::move(rules), parser, mapper, cache);
    outcomes = fold.Run(tops);
    fresh = fold.TakeFresh();
  }  // the workers are done: the cache is the run's to change
  cache.merge(fresh);
  failure.Raise();
  return outcomes;
}

}  // namespace tarvex::parts::analyzer::usecase
