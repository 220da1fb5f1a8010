// The analysis of one file with the local files it imports, and the one-file
// run (project root, package look-up, function listing and choice).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "internal/infrastructure/monitoring/logs/logs.h"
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

// Sets each entry of `from` into `into`, replacing an entry of the same name.
void SetEntries(model::NodeListMap& into, model::NodeListMap from) {
  for (auto& [name, calls] : from) into[name] = std::move(calls);
}

}  // namespace

// What the files of one chain share.
struct analyzerUC::Chain {
  std::unordered_set<std::string> visited;  // absolute paths begun by this chain
  std::shared_ptr<model::NodeMap> storages = std::make_shared<model::NodeMap>();
  std::shared_ptr<model::Tables> tables = model::NewTables();
  std::shared_ptr<const model::RulesetMap> rules;
};

// One file of a chain whose imports are being followed. Frames stand on an
// explicit stack, so a long chain of imports needs no deep recursion.
struct analyzerUC::Frame {
  std::string importerLanguage;  // empty for the top file of the chain
  std::shared_ptr<languages::LanguageAnalyzer> analyzer;
  std::shared_ptr<model::AnalyzerData> data;
  Candidates candidates;
  size_t next = 0;                 // the next candidate to follow
  model::NodeListMap merged;       // unresolved calls of the files imported afresh
  model::ImportIdentifier import;  // the import whose file is analysed above this frame

  const model::FileData& file() const { return *data->CustomTree.FileData; }
};

analyzerUC::analyzerUC(std::shared_ptr<parser::IParserUC> parserUC,
                       std::shared_ptr<rules::IRulesUC> rules, std::istream& in, std::ostream& out)
    : parserUC_(std::move(parserUC)), rules_(std::move(rules)), in_(in), out_(out) {}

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

Result<std::vector<model::Analysis>> analyzerUC::AnalyzeDir(const model::Params&, model::Common&,
                                                            const model::IgnoreEntities*) {
  return {{}, model::ErrNotSupported};
}

Result<std::optional<model::Analysis>> analyzerUC::AnalyzeFile(model::Params& params,
                                                               model::Common& common) {
  auto [file, readErr] = parserUC_->ReadFile("", params.Path);
  if (readErr) return {std::nullopt, readErr};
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
  Chain chain;
  chain.rules = std::move(rules);
  auto [data, err] = createAnalysis(params, file, chain, common);
  if (err) return {{}, err};
  if (data == nullptr) return {{}, model::ErrInternal};
  model::Analysis analysis;
  analysis.RootCustomNode = data->TrustBoundaryNode;
  analysis.Declarations = data->DeclarationNodes;
  analysis.UnresolvedCalls = data->UnresolvedCalls;
  return {std::move(analysis), {}};
}

Result<std::shared_ptr<model::AnalyzerData>> analyzerUC::createAnalysis(const model::Params& params,
                                                                        model::FileData& file,
                                                                        Chain& chain,
                                                                        model::Common& common) {
  std::vector<Frame> stack;
  auto [begun, err] = beginFile(params, file, "", chain, stack);
  if (err) return {nullptr, err};
  if (!begun.started) return {begun.data, {}};

  for (;;) {
    Frame& frame = stack.back();
    if (frame.next < frame.candidates.size()) {
      if (Error e = followCandidate(params, chain, stack)) return {nullptr, e};
      continue;
    }
    if (Error e = finishFile(frame, common)) return {nullptr, e};
    std::shared_ptr<model::AnalyzerData> data = std::move(frame.data);
    stack.pop_back();
    if (stack.empty()) {
      file.ShortPath = data->CustomTree.FileData->ShortPath;
      return {std::move(data), {}};
    }
    acceptImport(stack.back(), std::move(data));
  }
}

Result<analyzerUC::Begun> analyzerUC::beginFile(const model::Params& params, model::FileData file,
                                                const std::string& importerLanguage, Chain& chain,
                                                std::vector<Frame>& stack) {
  if (auto cached = getAnalyzerData(file.Path)) return {{std::move(cached), false}, {}};
  if (!chain.visited.insert(file.Path).second) return {{nullptr, false}, {}};

  const model::Language& language = *file.Language;
  auto [tree, parseErr] = parserUC_->ParseFile(file.File, language.SitterLanguage);
  if (parseErr) return {{}, parseErr};
  file.ShortPath = ShortPathOf(params, file);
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
      gatherProbableFilepaths(frame.data->ImportAnalysis, frame.file(), params.ProjectRoot);
  stack.push_back(std::move(frame));
  return {{nullptr, true}, {}};
}

Error analyzerUC::followCandidate(const model::Params& params, Chain& chain,
                                  std::vector<Frame>& stack) {
  Frame& importer = stack.back();
  auto [candidate, identifier] = importer.candidates[importer.next++];
  if (!validateFile(candidate, importer.importerLanguage)) return {};
  const std::string& path = importer.file().Path;
  const std::string resolved = Resolve(tools::path::Dir(path), candidate);
  if (resolved == path) return {};  // a file that imports itself

  auto [imported, readErr] = parserUC_->ReadFile("", resolved, params.ProjectRoot);
  if (readErr.Is(model::ErrPathNotExist) || readErr.Is(model::ErrUnknownLanguage)) return {};
  if (readErr) return readErr;
  if (auto cached = getAnalyzerData(imported.Path)) {
    importer.data->ImportAnalysis[identifier] = std::move(cached);
    return {};
  }

  logs::DebugF("Including: {}", candidate);
  importer.import = std::move(identifier);
  const std::string language = importer.file().Language->Name;
  // `importer` no longer stands when the stack grows.
  auto [begun, err] = beginFile(params, std::move(imported), language, chain, stack);
  if (err) return err;
  if (begun.started) return {};
  if (begun.data != nullptr) {
    // Cached by another task meanwhile: linked like any cached file.
    stack.back().data->ImportAnalysis[stack.back().import] = std::move(begun.data);
  }
  // Otherwise higher up this chain (an import cycle): the import keeps no
  // analysis and nothing is cached.
  return {};
}

void analyzerUC::acceptImport(Frame& importer, std::shared_ptr<model::AnalyzerData> imported) {
  for (const auto& [name, calls] : imported->UnresolvedCalls) {
    auto& merged = importer.merged[name];
    merged.insert(merged.end(), calls.begin(), calls.end());
  }
  putAnalyzerData(imported->CustomTree.FileData->Path, imported);
  importer.data->ImportAnalysis[importer.import] = std::move(imported);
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

void analyzerUC::putAnalyzerData(const std::string& path,
                                 std::shared_ptr<model::AnalyzerData> data) {
  std::lock_guard<std::mutex> lock(mu_);
  existingAnalyses_[path] = std::move(data);
}

}  // namespace tarvex::parts::analyzer::usecase
