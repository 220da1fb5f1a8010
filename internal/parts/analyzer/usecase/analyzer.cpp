// The analysis of one file with the local files it imports, and the one-file
// run (project root, package look-up, function listing and choice).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/usecase/cli/cli.h"
#include "internal/parts/analyzer/usecase/fold.h"
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/javascript/usecase.h"
#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/layers.h"
#include "internal/parts/analyzer/usecase/usecase.h"
#include "tools/language_detector.h"
#include "tools/path.h"

namespace tarvex::parts::analyzer::usecase {

using model::Error;
using model::Result;

// Takes one file from its path to a finished analysis: read it, settle the project root, load the
// rules of its language, fold it together with its imports, then resolve the calls left over
// against packages. AnalyzeFile, AnalyzeFileForLayers and CreateAnalysis take runMu_ and hand over
// to analyzeTop or createAnalysis, which expect it held, since runs share the cache
// existingAnalyses_. Errors travel back as values in Result. The free functions towards the end
// turn import identifiers into candidate paths, decide which of them match the importer's
// language, and pick the analyzer for a language.
const Error ErrProjectRootNotFound = Error::New("project root not found");

namespace {

// Whether something (a file, a directory) stands at the path.
bool Exists(const std::string& path, bool* isDirectory = nullptr) {
  struct stat st {};
  // stat follows symbolic links, so a dangling link counts as absent. On this path isDirectory
  // keeps its old value, so callers set it to false first or test the result.
  if (stat(path.c_str(), &st) != 0) return false;
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

// Whether the last element of a path has an extension: a "." found before
// the first "/" or "\" when reading the path from its end.
bool HasExtension(std::string_view path) {
  // The index runs one above the character read, so the unsigned counter stops at 0 instead of
  // wrapping. For "a.b/c" the "/" is met before the ".", which gives false; an empty path gives
  // false too.
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return true;
    if (c == '/' || c == '\\') return false;
  }
  return false;
}

// The names of the entries of a directory that are not directories, in name
// order; a listing that fails is logged and gives the entries read so far.
std::vector<std::string> FilesOf(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms report failure without throwing. A directory that cannot be opened leaves
  // ec set, so the loop is skipped and the list comes back empty.
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A separate error code keeps one unreadable entry from ending the listing: is_directory then
    // answers false and the entry is kept as a file.
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  if (ec) logs::Error(Error::New(fmt::format("list directory {}: {}", dir, ec.message())));
  // The file system gives entries in no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Title stays unset here; AnalyzeFile fills it in once the listing and prompt steps have passed.
model::Analysis AnalysisOf(const model::AnalyzerData& data) {
  model::Analysis analysis;
  analysis.RootCustomNode = data.TrustBoundaryNode;
  analysis.Declarations = data.DeclarationNodes;
  analysis.UnresolvedCalls = data.UnresolvedCalls;
  return analysis;
}

// Streams cannot be copied, so the object works on the caller's own, which must outlive it.
analyzerUC::analyzerUC(std::shared_ptr<parser::IParserUC> parserUC,
                       std::shared_ptr<rules::IRulesUC> rules,
                       std::shared_ptr<packages::IPackageLookups> packages, std::istream& in,
                       std::ostream& out, std::ostream& err)
    : parserUC_(std::move(parserUC)),
      rules_(std::move(rules)),
      packages_(std::move(packages)),
      in_(in),
      out_(out),
      err_(err) {}

analyzerUC::~analyzerUC() = default;

std::shared_ptr<IAnalyzerUC> NewAnalyzerUC(std::shared_ptr<parser::IParserUC> parserUC,
                                           std::shared_ptr<rules::IRulesUC> rules,
                                           std::shared_ptr<packages::IPackageLookups> packages) {
  return std::make_shared<analyzerUC>(std::move(parserUC), std::move(rules), std::move(packages));
}

std::vector<model::Analysis> analyzerUC::AnalyzeCommon(const model::Common& common) {
  // The namespace qualifier matters: an unqualified call would find this member again and recurse
  // without end.
  return usecase::AnalyzeCommon(common);
}

namespace {

// An error about the file a run was given names it, relative to the run's
// directory (the project root of a directory run, else the path as given),
// unless its message names it already; it still counts as the error it wraps.
Error NameFile(const Error& err, const model::Params& params) {
  // An empty path is found in every message, so such an error comes back unchanged.
  if (err.Message().find(params.Path) != std::string::npos) return err;
  std::string shown = params.Path;
  std::string absolute, relative;
  // Once analyzeTop has found a root, its second read gets the relative form as well: root /p and
  // path /p/src/a.js show src/a.js. If either conversion fails, the path is shown as given.
  if (!params.ProjectRoot.empty() && tools::path::Abs(params.Path, absolute) &&
      tools::path::Rel(params.ProjectRoot, absolute, relative)) {
    shown = relative;
  }
  return Error::Wrapf(err, "{}: {}", err.Message(), shown);
}

}  // namespace

// Expects runMu_ to be held. Besides its result it fills in two arguments: params.ProjectRoot,
// when that was empty and a marker is found, and file, which AnalyzeFile later uses for the title.
Result<model::Analysis> analyzerUC::analyzeTop(model::Params& params, model::Common& common,
                                               bool layersOnly, model::FileData& file) {
  auto [read, readErr] = parserUC_->ReadFile("", params.Path, params.ProjectRoot);
  if (readErr) return {{}, NameFile(readErr, params)};
  file = std::move(read);
  const model::Language& language = *file.Language;
  logs::InfoF("Detected language: {}. Narrowing detection to it.", language.Name);

  if (params.ProjectRoot.empty()) {
    std::vector<std::string> markers = {".tarvexignore", ".gitignore", ".git"};
    markers.insert(markers.end(), language.Markers.begin(), language.Markers.end());
    // Each marker is searched all the way up before the next is tried, so order beats nearness:
    // for /w/app/a.js, /w/.tarvexignore wins over /w/app/.git. The language's own markers come
    // last. If none is found the root stays empty and the first read stands.
    for (const std::string& marker : markers) {
      auto [root, err] = findProjectRoot(params.Path, marker);
      params.ProjectRoot = err ? std::string() : root;
      if (!err) break;
    }
    // The root depends on the file's language; once it is known, what is
    // analysed is read again as a file of that project.
    if (!params.ProjectRoot.empty()) {
      auto [bounded, err] = parserUC_->ReadFile("", params.Path, params.ProjectRoot);
      if (err) return {{}, NameFile(err, params)};
      file = std::move(bounded);
    }
  }

  auto [rules, rulesErr] = rules_->Read(language);
  if (rulesErr) return {{}, rulesErr};
  auto [analysis, err] = createAnalysis(params, common, rules, file, layersOnly);
  if (err) return {{}, err};

  const auto& [packages, packagesErr] = packages_->Of(language);
  if (packagesErr) return {{}, packagesErr};
  // This has to follow createAnalysis, which yields the unresolved calls it works on. A failure
  // here discards the whole analysis.
  if (Error e = packages->ResolveCalls(analysis.UnresolvedCalls, &file, common)) return {{}, e};
  return {std::move(analysis), {}};
}

Error analyzerUC::AnalyzeFileForLayers(model::Params& params, model::Common& common) {
  tools::MutexLock run(runMu_);
  // A file analysed already (named again, or reached by an earlier run)
  // gave the collector its findings then.
  std::string path;
  // The cache is keyed by absolute path. If the path cannot be made absolute, the file is simply
  // analysed.
  if (tools::path::Abs(params.Path, path) && existingAnalyses_.count(path) > 0) return {};
  model::FileData file;
  return analyzeTop(params, common, /*layersOnly=*/true, file).Err;
}

// There are three outcomes: an error, an analysis, or neither. The last means the run ended
// normally without a diagram, after a listing or when the prompt was left, so callers must test
// both parts.
Result<std::optional<model::Analysis>> analyzerUC::AnalyzeFile(model::Params& params,
                                                               model::Common& common) {
  tools::MutexLock run(runMu_);
  model::FileData file;
  auto [analysis, err] = analyzeTop(params, common, /*layersOnly=*/false, file);
  if (err) return {std::nullopt, err};

  // The declarations can include those of imported files. Comparing syntax trees lets the listing
  // keep to functions of this file; with a null tree it finds none.
  const TSTree* tree = analysis.RootCustomNode != nullptr && analysis.RootCustomNode->HasNode()
                           ? analysis.RootCustomNode->Node.tree
                           : nullptr;
  if (params.ListMode && !params.ScanFunctionMode) {
    cli::PrintFunctions(analysis.Declarations, tree);
    return {std::nullopt, {}};
  }
  if (params.ScanFunctionMode) {
    // With both modes on, a file without functions ends the run before the prompt, which could
    // accept nothing useful.
    if (params.ListMode && !cli::PrintFunctions(analysis.Declarations, tree)) {
      return {std::nullopt, {}};
    }
    // The typed line is written into params.Function, where the presenter later reads it to choose
    // what stays visible. Typing "q", end of input or an overlong line gives false.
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
  // The climb starts at the file itself, where the first probe just misses. For /p/src/a.js and
  // .git it tries /p/src/a.js/.git, /p/src/.git, then /p/.git and returns /p. The topmost
  // directory is its own parent, so it is probed once before the search gives up.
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
  // The lock is taken here and not in createAnalysis, because analyzeTop calls that one with the
  // lock already held.
  tools::MutexLock run(runMu_);
  return createAnalysis(params, common, std::move(rules), file, /*layersOnly=*/false);
}

Result<model::Analysis> analyzerUC::createAnalysis(const model::Params& params,
                                                   model::Common& common,
                                                   std::shared_ptr<const model::RulesetMap> rules,
                                                   model::FileData& file, bool layersOnly) {
  if (file.Language == nullptr) return {{}, model::ErrUnknownLanguage};
  Fold::Options options;
  options.params = &params;
  options.common = &common;
  options.layersOnly = layersOnly;
  options.workers = workers();
  options.shuffle = shuffle_;
  // The ruleset map has a single entry, for the top file's language. The options point at params
  // and common, which outlive this local fold.
  Fold fold(options, {{file.Language->Name, std::move(rules)}}, *parserUC_, existingAnalyses_);
  // One file goes in as a span of length 1, so front() is its outcome.
  Fold::Outcome outcome = std::move(fold.Run({&file, 1}).front());
  if (outcome.kind == Fold::Outcome::Kind::kFailed) {
    // An unexpected failure is reported as the general internal error, and its own error is not
    // passed on.
    return {{}, outcome.unexpected ? model::ErrInternal : outcome.err};
  }
  if (outcome.data == nullptr) return {{}, model::ErrInternal};
  // For a cached result file.ShortPath stays as it was read; if that is empty, AnalyzeFile falls
  // back to the base name for the title.
  if (outcome.fresh) file.ShortPath = outcome.data->CustomTree.FileData->ShortPath;
  return {AnalysisOf(*outcome.data), {}};
}

// The identifier is appended as text: /p/src with ../lib/x becomes /p/lib/x. An absolute
// identifier would land below fileDir, so GatherProbableFilepaths drops those first.
std::string Resolve(const std::string& fileDir, std::string_view identifier) {
  return tools::path::Clean(fileDir + "/" + std::string(identifier));
}

// In walk mode the path is relative to the project root. Otherwise it is the parent directory and
// the name, so /p/src/a.js becomes src/a.js.
std::string ShortPathOf(const model::Params& params, const model::FileData& file) {
  if (params.WalkMode) {
    std::string rel;
    if (!tools::path::Rel(params.ProjectRoot, file.Path, rel)) return file.ShortPath;
    return rel;
  }
  return tools::path::Join(tools::path::Base(tools::path::Dir(file.Path)),
                           tools::path::Base(file.Path));
}

// The result has three states per identifier: true for a directory, false for another kind of
// entry, and no entry when nothing was found, even with the language's extensions added.
languages::ImportIsDirectory ImportIsDirectoryOf(const languages::FileBuilder& data) {
  const model::FileData& file = *data.CustomTree.FileData;
  const std::string dir = tools::path::Dir(file.Path);
  languages::ImportIsDirectory out;
  for (const model::ImportIdentifier& identifier : data.Imports) {
    if (data.Unlinkable.count(identifier) > 0) continue;  // never asked about
    const std::string resolved = Resolve(dir, identifier);
    bool isDirectory = false;
    if (Exists(resolved, &isDirectory)) {
      out[identifier] = isDirectory;
      continue;
    }
    for (const std::string& extension : file.Language->Extensions) {
      if (Exists(resolved + extension, &isDirectory)) out[identifier] = isDirectory;
    }
  }
  return out;
}

Candidates GatherProbableFilepaths(const std::set<model::ImportIdentifier>& imports,
                                   const model::FileData& file, const std::string& root) {
  const std::string dir = tools::path::Dir(file.Path);
  const std::string confined = root.empty() ? std::string() : tools::path::AbsOrClean(root);
  // Maps a candidate, still spelled relative to the importing file, to the import it came from:
  // directory ./lib holding a.js gives ./lib/a.js for ./lib. The map drops duplicate candidates
  // and returns them in path order.
  std::map<std::string, model::ImportIdentifier> candidates;
  auto withExtensions = [&](const model::ImportIdentifier& identifier) {
    for (const std::string& extension : file.Language->Extensions) {
      candidates[identifier + extension] = identifier;
    }
  };
  for (const model::ImportIdentifier& identifier : imports) {
    // An absolute import, or one leaving the project, is never followed.
    if (identifier.empty() || tools::path::IsAbs(identifier)) continue;
    const std::string resolved = Resolve(dir, identifier);
    // The test uses the resolved path, since the leading ".." parts of an identifier do not show
    // by themselves whether it leaves the root. An empty root sets no limit.
    if (!confined.empty() && !tools::path::IsWithin(confined, resolved)) continue;
    bool isDirectory = false;
    const bool exists = Exists(resolved, &isDirectory);
    if (exists && isDirectory) {
      // Just the directory's direct files are taken, whatever their extension; subdirectories are
      // not entered.
      for (const std::string& name : FilesOf(resolved))
        candidates[identifier + "/" + name] = identifier;
    } else if (exists && HasExtension(resolved)) {
      candidates[identifier] = identifier;
    } else {  // missing, or a file named without its extension
      // Adds one candidate per extension of the importer's language without checking that it
      // exists.
      withExtensions(identifier);
    }
  }
  return Candidates(candidates.begin(), candidates.end());
}

bool SupportedByName(const std::string& path) {
  return model::GetLanguage(tools::DetectLanguageByName(tools::path::Base(path))).Value != nullptr;
}

// No value means stat failed, which differs from 0 for an empty file.
std::optional<uint64_t> SizeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// An empty importer language marks the top file of a chain, which is accepted whatever its name.
// Otherwise the names must be equal; a related language is not enough.
bool Follows(const std::string& candidate, const std::string& importerLanguage) {
  return importerLanguage.empty() || tools::DetectLanguageByName(candidate) == importerLanguage;
}

bool ValidateFile(const std::string& candidate, const std::string& importerLanguage) {
  if (Follows(candidate, importerLanguage)) return true;
  logs::DebugF("Skipping file: {}, different language", candidate);
  return false;
}

Result<std::shared_ptr<languages::LanguageAnalyzer>> NewLanguageAnalyzer(
    const model::Language& language, model::CustomTree tree,
    std::shared_ptr<const model::RulesetMap> rules) {
  namespace javascript = languages::javascript;
  namespace python = languages::python;
  if (language.Name == model::kPython) {
    auto analyzer = python::NewPythonAnalyzerUC(std::move(tree), std::move(rules));
    // The Python analyzer borrows the router, entity and external entity binders of the JavaScript
    // side, so a change to those affects both languages.
    analyzer->SetBinders(
        python::BaseBinders(),
        python::AdvancedBinders(std::make_shared<javascript::NodeRouter>(),
                                std::make_shared<javascript::NodeEntity>(),
                                std::make_shared<javascript::NodeExternalEntity>()));
    return {std::move(analyzer), {}};
  }
  if (language.Name == model::kJavaScript || language.Name == model::kTypeScript) {
    return {javascript::NewJSAnalyzerUC(std::move(tree), std::move(rules)), {}};
  }
  return {nullptr, model::ErrUnknownLanguage};
}

// A workers_ of 0 means no explicit setting, and the count comes from tools::WorkerCount.
size_t analyzerUC::workers() const { return workers_ > 0 ? workers_ : tools::WorkerCount(); }

}  // namespace tarvex::parts::analyzer::usecase
