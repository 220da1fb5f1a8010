// The analysis of a directory tree: every source file that the ignore
// entities leave in, each the top file of a chain in scan order, on a pool of
// workers (see map.h and fold.h), behind a progress bar; the packages the files
// leave unresolved are then looked up, each in the registry of the language
// of the file that left it.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/usecase/fold.h"
#include "internal/parts/analyzer/usecase/usecase.h"
#include "tools/path.h"
#include "tools/progressbar.h"

namespace tarvex::parts::analyzer::usecase {

using model::Error;
using model::Result;

namespace {

constexpr const char* kIgnoreFileNames[] = {".tarvexignore", ".gitignore"};

// The calling nodes merged under one name, each node once.
struct MergedCalls {
  std::vector<model::CustomNode*> Calls;
  std::unordered_set<model::CustomNode*> Seen;
};

// The title of a file's analysis: the name of its root's only child, else the
// last element of its path.
std::string TitleOf(const model::Analysis& analysis, const std::string& path) {
  const model::CustomNode* root = analysis.RootCustomNode;
  if (root != nullptr && root->Child.size() == 1 && root->Child.front() != nullptr) {
    return root->Child.front()->Name;
  }
  return tools::path::Base(path);
}

// The rule sets of every language, read one after another: the YAML reader's
// conversions are not safe to run on several threads at once.
RulesByLanguage ReadRuleSets(rules::IRulesUC& reader) {
  RulesByLanguage rules;
  for (const model::Language* language : model::GetLanguages()) {
    auto [read, err] = reader.Read(*language);
    if (err) {
      logs::InfoF("not supported language: {}. skipping...", language->Name);
      continue;
    }
    rules.emplace(language->Name, std::move(read));
  }
  return rules;
}

// Per language, each file's unresolved calls merged by name (each calling
// node once per name), in scan order.
using UnresolvedCalls = std::map<std::string, std::map<std::string, MergedCalls>>;

// Merges the files' unresolved calls under the language of each file, and
// notes the last file of each language begun (the look-up of the language
// uses its registry) in lastFile.
UnresolvedCalls MergeUnresolved(const std::vector<Fold::Outcome>& outcomes,
                                const std::vector<std::string>& paths,
                                std::map<std::string, size_t>& lastFile) {
  UnresolvedCalls unresolved;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const Fold::Outcome& outcome = outcomes[i];
    if (!outcome.begun) continue;
    const model::Language* language = outcome.language;
    lastFile[language->Name] = i;
    if (outcome.kind == Fold::Outcome::Kind::kFailed) {
      if (outcome.unexpected) {
        logs::DebugF("Skipping file {}: its analysis failed unexpectedly", paths[i]);
      } else {
        logs::DebugF("Skipping file {}: {}", paths[i], outcome.err);
      }
      continue;
    }
    if (outcome.kind != Fold::Outcome::Kind::kDone) continue;
    for (const auto& [name, calls] : outcome.data->UnresolvedCalls) {
      MergedCalls& merged = unresolved[language->Name][name];
      for (model::CustomNode* call : calls) {
        if (merged.Seen.insert(call).second) merged.Calls.push_back(call);
      }
    }
  }
  return unresolved;
}

// One look-up per language, with a file of that language, in the registry of
// that language.
Error ResolvePackages(UnresolvedCalls& unresolved, const std::map<std::string, size_t>& lastFile,
                      const std::vector<Fold::Outcome>& outcomes,
                      const std::vector<std::string>& paths, packages::IPackageLookups& lookups,
                      model::Common& common) {
  for (const auto& [language, index] : lastFile) {
    const model::Language& lang = *outcomes[index].language;
    model::NodeListMap calls;
    if (auto it = unresolved.find(language); it != unresolved.end()) {
      for (auto& [name, merged] : it->second) calls.emplace(name, std::move(merged.Calls));
    }
    const auto& [packages, err] = lookups.Of(lang);
    if (err) return err;
    model::FileData file;
    file.Name = tools::path::Base(paths[index]);
    file.Path = paths[index];
    file.Language = &lang;
    if (Error e = packages->ResolveCalls(calls, &file, common)) return e;
  }
  return {};
}

}  // namespace

model::IgnoreEntities analyzerUC::getIgnoreEntities(const std::string& root,
                                                    const std::vector<std::string>& names) {
  model::IgnoreEntities entities;
  entities.RootDir = root;
  for (const std::string& name : names) {
    auto [read, err] = parserUC_->ReadIgnoreFile(root, root + "/" + name);
    if (err) {
      logs::DebugF("Can't detect the {} file, skipping it...", name);
      continue;
    }
    logs::InfoF("Detected the {} file, using its content as ignore entities...", name);
    entities.MergeIgnoreEntity(&read);
  }
  return entities;
}

Result<std::vector<model::Analysis>> analyzerUC::AnalyzeDir(const model::Params& params,
                                                            model::Common& common,
                                                            const model::IgnoreEntities* ignore) {
  std::vector<model::Analysis> analyses;
  if (Error err = analyzeDir(params, common, ignore, &analyses)) return {{}, err};
  return {std::move(analyses), {}};
}

Error analyzerUC::AnalyzeDirForLayers(const model::Params& params, model::Common& common,
                                      const model::IgnoreEntities* ignore) {
  return analyzeDir(params, common, ignore, nullptr);
}

Error analyzerUC::analyzeDir(const model::Params& params, model::Common& common,
                             const model::IgnoreEntities* ignore,
                             std::vector<model::Analysis>* analyses) {
  tools::MutexLock run(runMu_);
  model::IgnoreEntities read;
  if (ignore == nullptr) {
    read =
        getIgnoreEntities(params.Path, {std::begin(kIgnoreFileNames), std::end(kIgnoreFileNames)});
    ignore = &read;
  }
  auto [files, scanErr] = parserUC_->ListDirForIgnoreFiles(params.Path, ignore);
  if (scanErr) return scanErr;

  RulesByLanguage rules = ReadRuleSets(*rules_);
  logs::Info("Scanning...");

  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const model::FileData& file : files) paths.push_back(file.Path);
  std::vector<Fold::Outcome> outcomes;
  {
    tools::ProgressBar bar(static_cast<int64_t>(files.size()), err_);
    Fold::Options options;
    options.params = &params;
    options.common = &common;
    options.directory = true;
    options.readRoot = params.Path;
    options.layersOnly = analyses == nullptr;
    options.bar = &bar;
    options.failures = &err_;
    options.unresolved = [&](const model::Language& language, const std::string& name) {
      if (const auto& lookup = packages_->Of(language).Value) lookup->Prefetch(name, language);
    };
    options.workers = workers();
    options.shuffle = shuffle_;
    outcomes = Fold(options, std::move(rules), *parserUC_, existingAnalyses_).Run(files);
  }

  std::map<std::string, size_t> lastFile;
  UnresolvedCalls unresolved = MergeUnresolved(outcomes, paths, lastFile);
  if (Error e = ResolvePackages(unresolved, lastFile, outcomes, paths, *packages_, common)) {
    return e;
  }

  if (analyses != nullptr) analyses->reserve(outcomes.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const Fold::Outcome& outcome = outcomes[i];
    if (outcome.kind != Fold::Outcome::Kind::kDone) continue;
    const std::vector<std::string> attributes = {outcome.language->Name};
    common.AddGeneralAttributes(attributes);
    if (analyses == nullptr) continue;
    model::Analysis analysis = AnalysisOf(*outcome.data);
    analysis.GeneralAttributes = attributes;
    analysis.Title = TitleOf(analysis, paths[i]);
    analyses->push_back(std::move(analysis));
  }
  return {};
}

}  // namespace tarvex::parts::analyzer::usecase
