// The analysis of one file with the local files it imports, and the one-file
// run (project root, package look-up, function listing and choice).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/usecase/chain.h"
#include "internal/parts/analyzer/usecase/cli/cli.h"
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/javascript/usecase.h"
#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/layers.h"
#include "internal/parts/analyzer/usecase/usecase.h"
#include "internal/parts/packages/usecase/usecase.h"
#include "tools/language_detector.h"
#include "tools/path.h"

namespace tarvex::parts::analyzer::usecase {

using model::Error;
using model::Result;

const Error ErrProjectRootNotFound = Error::New("project root not found");

namespace {

// Whether something (a file, a directory) stands at the path.
bool Exists(const std::string& path, bool* isDirectory = nullptr) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

// Whether the last element of a path has an extension: a "." found before
// the first "/" or "\" when reading the path from its end.
bool HasExtension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return true;
    if (c == '/' || c == '\\') return false;
  }
  return false;
}

// An import identifier resolved against the importing file's directory.
std::string Resolve(const std::string& fileDir, std::string_view identifier) {
  return tools::path::Clean(fileDir + "/" + std::string(identifier));
}

// The names of the entries of a directory that are not directories, in name
// order; a listing that fails is logged and gives the entries read so far.
std::vector<std::string> FilesOf(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  if (ec) logs::Error(Error::New(fmt::format("list directory {}: {}", dir, ec.message())));
  std::sort(names.begin(), names.end());
  return names;
}

// The path shown for a file: relative to the project root in a project walk,
// else its directory's name and its own ("src/server.js").
std::string ShortPathOf(const model::Params& params, const model::FileData& file) {
  if (params.WalkMode) {
    std::string rel;
    if (!tools::path::Rel(params.ProjectRoot, file.Path, rel)) return file.ShortPath;
    return rel;
  }
  return tools::path::Join(tools::path::Base(tools::path::Dir(file.Path)),
                           tools::path::Base(file.Path));
}

}  // namespace

model::Analysis AnalysisOf(const model::AnalyzerData& data) {
  model::Analysis analysis;
  analysis.RootCustomNode = data.TrustBoundaryNode;
  analysis.Declarations = data.DeclarationNodes;
  analysis.UnresolvedCalls = data.UnresolvedCalls;
  return analysis;
}

namespace {

// Sets each entry of `from` into `into`, replacing an entry of the same name.
void SetEntries(model::NodeListMap& into, model::NodeListMap from) {
  for (auto& [name, calls] : from) into[name] = std::move(calls);
}

}  // namespace

analyzerUC::analyzerUC(std::shared_ptr<parser::IParserUC> parserUC,
                       std::shared_ptr<rules::IRulesUC> rules, std::istream& in, std::ostream& out,
                       std::ostream& err)
    : parserUC_(std::move(parserUC)), rules_(std::move(rules)), in_(in), out_(out), err_(err) {}

analyzerUC::~analyzerUC() {
  // Cached analyses hold the analyses of their imports: unlinked first, a
  // long chain of imports is released one analysis at a time, not by a
  // cascade of releases as deep as the chain.
  for (auto& [path, data] : existingAnalyses_) data->ImportAnalysis.clear();
}

std::shared_ptr<IAnalyzerUC> NewAnalyzerUC(std::shared_ptr<parser::IParserUC> parserUC,
                                           std::shared_ptr<rules::IRulesUC> rules) {
  return std::make_shared<analyzerUC>(std::move(parserUC), std::move(rules));
}

std::vector<model::Analysis> analyzerUC::AnalyzeCommon(const model::Common& common) {
  return usecase::AnalyzeCommon(common);
}

namespace {

// An error about the file a run was given names it, relative to the run's
// directory (the project root of a directory run, else the path as given),
// unless its message names it already; it still counts as the error it wraps.
Error NameFile(const Error& err, const model::Params& params) {
  if (err.Message().find(params.Path) != std::string::npos) return err;
  std::string shown = params.Path;
  std::string absolute, relative;
  if (!params.ProjectRoot.empty() && tools::path::Abs(params.Path, absolute) &&
      tools::path::Rel(params.ProjectRoot, absolute, relative)) {
    shown = relative;
  }
  return Error::Wrapf(err, "{}: {}", err.Message(), shown);
}

}  // namespace

Result<std::optional<model::Analysis>> analyzerUC::AnalyzeFile(model::Params& params,
                                                               model::Common& common) {
  auto [file, readErr] = parserUC_->ReadFile("", params.Path, params.ProjectRoot);
  if (readErr) return {std::nullopt, NameFile(readErr, params)};
  const model::Language& language = *file.Language;
  logs::InfoF("Detected language: {}. Narrowing detection to it.", language.Name);

  if (params.ProjectRoot.empty()) {
    std::vector<std::string> markers = {".tarvexignore", ".gitignore", ".git"};
    markers.insert(markers.end(), language.Markers.begin(), language.Markers.end());
    for (const std::string& marker : markers) {
      auto [root, err] = findProjectRoot(params.Path, marker);
      params.ProjectRoot = err ? std::string() : root;
      if (!err) break;
    }
    // The root depends on the file's language; once it is known, what is
    // analysed is read again as a file of that project.
    if (!params.ProjectRoot.empty()) {
      auto [bounded, err] = parserUC_->ReadFile("", params.Path, params.ProjectRoot);
      if (err) return {std::nullopt, NameFile(err, params)};
      file = std::move(bounded);
    }
  }

  auto [rules, rulesErr] = rules_->Read(language);
  if (rulesErr) return {std::nullopt, rulesErr};
  auto [analysis, err] = CreateAnalysis(params, common, rules, file);
  if (err) return {std::nullopt, err};

  auto [packages, packagesErr] = packages::usecase::NewPackagesUC(rules_, language);
  if (packagesErr) return {std::nullopt, packagesErr};
  if (Error e = packages->ResolveCalls(analysis.UnresolvedCalls, &file, common)) {
    return {std::nullopt, e};
  }

  const TSTree* tree = analysis.RootCustomNode != nullptr && analysis.RootCustomNode->HasNode()
                           ? analysis.RootCustomNode->Node.tree
                           : nullptr;
  if (params.ListMode && !params.ScanFunctionMode) {
    cli::PrintFunctions(analysis.Declarations, tree);
    return {std::nullopt, {}};
  }
  if (params.ScanFunctionMode) {
    if (params.ListMode && !cli::PrintFunctions(analysis.Declarations, tree)) {
      return {std::nullopt, {}};
    }
    if (!cli::ScanFunctionFromCli(params.Function, analysis.Declarations, in_, out_)) {
      return {std::nullopt, {}};
    }
  }

  analysis.Title = !file.ShortPath.empty() ? file.ShortPath : tools::path::Base(params.Path);
  return {std::move(analysis), {}};
}

Result<std::string> analyzerUC::findProjectRoot(const std::string& path,
                                                const std::string& marker) {
  std::string current;
  if (!tools::path::Abs(path, current)) {
    return {{}, Error::New("cannot make the path absolute: the working directory is unreadable")};
  }
  for (;;) {
    if (Exists(tools::path::Join(current, marker))) return {current, {}};
    std::string parent = tools::path::Dir(current);
    if (parent == current) return {{}, ErrProjectRootNotFound};
    current = std::move(parent);
  }
}

Result<model::Analysis> analyzerUC::CreateAnalysis(const model::Params& params,
                                                   model::Common& common,
                                                   std::shared_ptr<const model::RulesetMap> rules,
                                                   model::FileData& file) {
  std::unique_ptr<Chain> chain = newChain(params, common, std::move(rules), file, false);
  if (runChain(*chain) == ChainState::kFailed) return {{}, chain->err};
  if (chain->result == nullptr) return {{}, model::ErrInternal};
  if (chain->fresh) file.ShortPath = chain->result->CustomTree.FileData->ShortPath;
  return {AnalysisOf(*chain->result), {}};
}

std::unique_ptr<analyzerUC::Chain> analyzerUC::newChain(
    const model::Params& params, model::Common& common,
    std::shared_ptr<const model::RulesetMap> rules, model::FileData top, bool claiming,
    std::function<void()> resume) {
  auto chain = std::make_unique<Chain>(*this, params, common);
  chain->rules = std::move(rules);
  chain->top = std::move(top);
  chain->claiming = claiming;
  chain->resume = std::move(resume);
  return chain;
}

analyzerUC::ChainState analyzerUC::runChain(Chain& chain) {
  if (!chain.begun) {
    auto [begun, err] = beginFile(chain, chain.top, "");
    if (err) {
      chain.err = err;
      return ChainState::kFailed;
    }
    if (begun.parked) return ChainState::kParked;
    chain.begun = true;
    chain.fresh = begun.started;
    if (!begun.started) {  // from the cache
      chain.result = std::move(begun.data);
      return ChainState::kDone;
    }
  }
  for (;;) {
    Frame& frame = chain.stack.back();
    if (frame.next < frame.candidates.size()) {
      auto [parked, err] = followCandidate(chain);
      if (err) {
        chain.err = err;
        return ChainState::kFailed;
      }
      if (parked) return ChainState::kParked;
      continue;
    }
    if (Error e = finishFile(frame, chain.common)) {
      chain.err = e;
      return ChainState::kFailed;
    }
    std::shared_ptr<model::AnalyzerData> data = frame.data;
    const std::string& path = data->CustomTree.FileData->Path;
    if (chain.stack.size() == 1) {
      // The top file is cached only in a directory run.
      if (chain.claiming) finishClaim(chain, path, data);
      chain.stack.pop_back();
      chain.result = std::move(data);
      return ChainState::kDone;
    }
    // A file imported afresh: cached, and entered in its importer with its
    // unresolved calls merged.
    finishClaim(chain, path, data);
    chain.stack.pop_back();
    Frame& importer = chain.stack.back();
    for (const auto& [name, calls] : data->UnresolvedCalls) {
      auto& merged = importer.merged[name];
      merged.insert(merged.end(), calls.begin(), calls.end());
    }
    importer.data->ImportAnalysis[importer.import] = std::move(data);
  }
}

Result<analyzerUC::Begun> analyzerUC::beginFile(Chain& chain, model::FileData& file,
                                                const std::string& importerLanguage) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = existingAnalyses_.find(file.Path); it != existingAnalyses_.end()) {
      return {{it->second}, {}};
    }
    if (chain.visited.count(file.Path) > 0) return {{}, {}};
    if (chain.claiming) {
      auto [it, fresh] = claims_.try_emplace(file.Path);
      if (!fresh) {
        Claim& claim = *it->second;
        // Waiting here would wait for itself: like an import cycle.
        if (waitWouldCycle(chain, claim)) return {{}, {}};
        claim.waiters.push_back(&chain);
        chain.waitingFor = &claim;
        return {{nullptr, false, true}, {}};
      }
      it->second = std::make_unique<Claim>();
      it->second->owner = &chain;
    }
  }
  chain.visited.insert(file.Path);
  // Until the frame stands on the stack, a failure gives the claim up here.
  struct Unclaim {
    analyzerUC& uc;
    Chain& chain;
    const std::string path;
    bool armed = true;
    ~Unclaim() {
      if (!armed || !chain.claiming) return;
      std::vector<Chain*> waiters;
      {
        std::lock_guard<std::mutex> lock(uc.mu_);
        uc.endClaimLocked(chain, path, waiters);
      }
      wake(waiters);
    }
  } unclaim{*this, chain, file.Path};

  const model::Language& language = *file.Language;
  auto [tree, parseErr] = parserUC_->ParseFile(file.File, language.SitterLanguage);
  if (parseErr) return {{}, parseErr};
  file.ShortPath = ShortPathOf(chain.params, file);
  model::CustomTree customTree{tree, std::make_shared<const model::FileData>(std::move(file))};

  auto [analyzer, analyzerErr] =
      NewLanguageAnalyzer(language, customTree, chain.storages, chain.rules, chain.tables);
  if (analyzerErr) return {{}, analyzerErr};
  auto [data, baseErr] = analyzer->AnalyzeBase();
  if (baseErr) return {{}, baseErr};

  Frame frame;
  frame.importerLanguage = importerLanguage;
  frame.analyzer = std::move(analyzer);
  frame.data = std::move(data);
  frame.candidates =
      gatherProbableFilepaths(frame.data->ImportAnalysis, frame.file(), chain.params.ProjectRoot);
  chain.stack.push_back(std::move(frame));
  unclaim.armed = false;
  return {{nullptr, true}, {}};
}

Result<bool> analyzerUC::followCandidate(Chain& chain) {
  const size_t at = chain.stack.size() - 1;
  Frame& importer = chain.stack[at];
  if (!importer.pending) {
    const auto& [candidate, identifier] = importer.candidates[importer.next];
    if (!validateFile(candidate, importer.importerLanguage)) {
      ++importer.next;
      return {false, {}};
    }
    const std::string& path = importer.file().Path;
    const std::string resolved = Resolve(tools::path::Dir(path), candidate);
    if (resolved == path) {  // a file that imports itself
      ++importer.next;
      return {false, {}};
    }
    // A file already analysed is linked without being read again (the
    // resolved path is absolute and clean, as the cache's keys are).
    if (auto cached = getAnalyzerData(resolved)) {
      importer.data->ImportAnalysis[identifier] = std::move(cached);
      ++importer.next;
      return {false, {}};
    }
    auto [imported, readErr] = parserUC_->ReadFile("", resolved, chain.params.ProjectRoot);
    if (readErr.Is(model::ErrPathNotExist) || readErr.Is(model::ErrUnknownLanguage)) {
      ++importer.next;
      return {false, {}};
    }
    if (readErr) return {false, readErr};
    if (auto cached = getAnalyzerData(imported.Path)) {
      importer.data->ImportAnalysis[identifier] = std::move(cached);
      ++importer.next;
      return {false, {}};
    }
    logs::DebugF("Including: {}", candidate);
    importer.import = identifier;
    importer.pending = std::move(imported);
  }

  const std::string language = importer.file().Language->Name;
  // `importer` no longer stands when the stack grows.
  auto [begun, err] = beginFile(chain, *chain.stack[at].pending, language);
  if (err) return {false, err};
  if (begun.parked) return {true, {}};
  Frame& frame = chain.stack[at];
  frame.pending.reset();
  ++frame.next;
  if (!begun.started && begun.data != nullptr) {
    // Cached by another chain meanwhile: linked like any cached file.
    frame.data->ImportAnalysis[frame.import] = std::move(begun.data);
  }
  // Without data the file is higher up this chain (an import cycle): the
  // import keeps no analysis and nothing is cached.
  return {false, {}};
}

void analyzerUC::finishClaim(Chain& chain, const std::string& path,
                             std::shared_ptr<model::AnalyzerData> data) {
  std::vector<Chain*> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    existingAnalyses_[path] = std::move(data);
    if (chain.claiming) endClaimLocked(chain, path, waiters);
  }
  wake(waiters);
}

void analyzerUC::releaseClaims(Chain& chain) {
  if (!chain.claiming) return;
  std::vector<Chain*> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (Claim* awaited = chain.waitingFor) {
      auto& list = awaited->waiters;
      list.erase(std::remove(list.begin(), list.end(), &chain), list.end());
      chain.waitingFor = nullptr;
    }
    for (const Frame& frame : chain.stack) endClaimLocked(chain, frame.file().Path, waiters);
  }
  wake(waiters);
}

void analyzerUC::endClaimLocked(Chain& chain, const std::string& path,
                                std::vector<Chain*>& toResume) {
  auto it = claims_.find(path);
  if (it == claims_.end() || it->second->owner != &chain) return;
  for (Chain* waiter : it->second->waiters) {
    waiter->waitingFor = nullptr;
    // A waiter still running notices by itself; the others are resumed.
    if (!std::exchange(waiter->running, true)) toResume.push_back(waiter);
  }
  claims_.erase(it);
}

void analyzerUC::wake(const std::vector<Chain*>& chains) {
  for (Chain* chain : chains) chain->resume();
}

bool analyzerUC::waitWouldCycle(const Chain& chain, const Claim& claim) const {
  for (const Chain* owner = claim.owner; owner != nullptr;) {
    if (owner == &chain) return true;
    if (owner->waitingFor == nullptr) return false;
    owner = owner->waitingFor->owner;
  }
  return false;
}

Error analyzerUC::finishFile(Frame& frame, model::Common& common) {
  auto [advanced, err] = frame.analyzer->AnalyzeAdvanced();
  if (err) return err;
  model::AnalyzerData& data = *frame.data;
  SetEntries(data.UnresolvedCalls, std::move(frame.merged));

  // Which imports name a directory, for the linking of single exports.
  const model::FileData& file = frame.file();
  const std::string dir = tools::path::Dir(file.Path);
  languages::ImportIsDirectory importIsDirectory;
  for (const auto& [identifier, imported] : data.ImportAnalysis) {
    const std::string resolved = Resolve(dir, identifier);
    bool isDirectory = false;
    if (Exists(resolved, &isDirectory)) {
      importIsDirectory[identifier] = isDirectory;
      continue;
    }
    for (const std::string& extension : file.Language->Extensions) {
      if (Exists(resolved + extension, &isDirectory)) importIsDirectory[identifier] = isDirectory;
    }
  }

  model::NodeListMap unresolved;
  {
    std::lock_guard<std::mutex> lock(mu_);
    unresolved = frame.analyzer->ConnectImports(data, importIsDirectory);
  }

  for (const auto& [key, node] : data.ExternalEntities) common.AddExternalEntity(key, node);
  for (const auto& [key, node] : *data.Storages) common.AddStorage(key, node);
  for (const auto& [key, node] : data.Routes) common.AddRoute(key, node);
  for (const auto& [key, node] : data.AttributesNodes) common.AddAttributeNode(key, node);

  SetEntries(data.UnresolvedCalls, std::move(unresolved));
  return {};
}

Candidates analyzerUC::gatherProbableFilepaths(
    const std::unordered_map<model::ImportIdentifier, std::shared_ptr<model::AnalyzerData>>&
        imports,
    const model::FileData& file, const std::string& root) {
  std::vector<const model::ImportIdentifier*> identifiers;
  for (const auto& [identifier, analysis] : imports) identifiers.push_back(&identifier);
  std::sort(identifiers.begin(), identifiers.end(),
            [](const auto* a, const auto* b) { return *a < *b; });

  const std::string dir = tools::path::Dir(file.Path);
  const std::string confined = root.empty() ? std::string() : tools::path::AbsOrClean(root);
  std::map<std::string, model::ImportIdentifier> candidates;
  auto withExtensions = [&](const model::ImportIdentifier& identifier) {
    for (const std::string& extension : file.Language->Extensions) {
      candidates[identifier + extension] = identifier;
    }
  };
  for (const model::ImportIdentifier* id : identifiers) {
    const model::ImportIdentifier& identifier = *id;
    // An absolute import, or one leaving the project, is never followed.
    if (identifier.empty() || tools::path::IsAbs(identifier)) continue;
    const std::string resolved = Resolve(dir, identifier);
    if (!confined.empty() && !tools::path::IsWithin(confined, resolved)) continue;
    bool isDirectory = false;
    if (!Exists(resolved, &isDirectory)) {
      withExtensions(identifier);
    } else if (isDirectory) {
      for (const std::string& name : FilesOf(resolved))
        candidates[identifier + "/" + name] = identifier;
    } else if (HasExtension(resolved)) {
      candidates[identifier] = identifier;
    } else {
      withExtensions(identifier);
    }
  }
  return Candidates(candidates.begin(), candidates.end());
}

bool analyzerUC::validateFile(const std::string& candidate, const std::string& importerLanguage) {
  if (importerLanguage.empty() || tools::DetectLanguageByName(candidate) == importerLanguage) {
    return true;
  }
  logs::DebugF("Skipping file: {}, different language", candidate);
  return false;
}

Result<std::shared_ptr<languages::LanguageAnalyzer>> analyzerUC::NewLanguageAnalyzer(
    const model::Language& language, model::CustomTree tree,
    std::shared_ptr<model::NodeMap> storages, std::shared_ptr<const model::RulesetMap> rules,
    std::shared_ptr<model::Tables> tables) {
  namespace javascript = languages::javascript;
  namespace python = languages::python;
  if (language.Name == model::kPython) {
    auto analyzer = python::NewPythonAnalyzerUC(std::move(tree), std::move(storages),
                                                std::move(rules), std::move(tables), &mu_);
    analyzer->SetBinders(
        python::BaseBinders(),
        python::AdvancedBinders(std::make_shared<javascript::NodeRouter>(),
                                std::make_shared<javascript::NodeEntity>(),
                                std::make_shared<javascript::NodeExternalEntity>()));
    return {std::move(analyzer), {}};
  }
  if (language.Name == model::kJavaScript || language.Name == model::kTypeScript) {
    return {javascript::NewJSAnalyzerUC(std::move(tree), std::move(storages), std::move(rules),
                                        std::move(tables), &mu_),
            {}};
  }
  return {nullptr, model::ErrUnknownLanguage};
}

std::shared_ptr<model::AnalyzerData> analyzerUC::getAnalyzerData(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = existingAnalyses_.find(path);
  return it == existingAnalyses_.end() ? nullptr : it->second;
}

}  // namespace tarvex::parts::analyzer::usecase
