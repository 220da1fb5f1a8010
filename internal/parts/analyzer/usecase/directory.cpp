// The analysis of a directory tree: every source file that the ignore
// entities leave in, one task per file on a pool of workers, behind a progress
// bar; the packages the files leave unresolved are then looked up, each in the
// registry of the language of the file that left it.
//
// Locking. The tasks share the results (and the last file begun per
// language) under the results mutex, and the merged unresolved calls under the
// unresolved mutex, taken for one merged entry at a time. A task never holds
// both, nor either while it analyses its file.
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/usecase/chain.h"
#include "internal/parts/analyzer/usecase/usecase.h"
#include "internal/parts/packages/usecase/usecase.h"
#include "tools/path.h"
#include "tools/progressbar.h"
#include "tools/worker_pool.h"

namespace tarvex::parts::analyzer::usecase {

using model::Error;
using model::Result;

namespace {

constexpr const char* kIgnoreFileNames[] = {".tarvexignore", ".gitignore"};

// What the run keeps of a scanned file once its content went to its task.
struct Scanned {
  std::string Name;
  std::string Path;
  const model::Language* Language = nullptr;
};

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

}  // namespace

// The state of one AnalyzeDir call shared by its tasks.
struct analyzerUC::DirRun {
  DirRun(const model::Params& p, model::Common& c) : params(p), common(c) {}

  const model::Params& params;
  model::Common& common;
  // Language name -> its rule sets; written before the tasks start.
  std::map<std::string, std::shared_ptr<const model::RulesetMap>, std::less<>> rules;
  std::vector<Scanned> scanned;

  std::mutex resultsMu;
  std::unordered_map<std::string, model::Analysis> results;  // by absolute path
  // Language name -> the scanned file of that language whose task began last.
  std::map<std::string, size_t> lastFile;

  std::mutex unresolvedMu;
  // Language name -> name -> calling nodes.
  std::map<std::string, std::unordered_map<std::string, MergedCalls>> unresolved;

  // The chain of each file's task while it runs or waits.
  std::vector<std::unique_ptr<Chain>> chains;
  std::atomic<size_t> unfinished{0};
  tools::ProgressBar* bar = nullptr;
  tools::WorkerPool* pool = nullptr;
};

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
  DirRun run(params, common);
  model::IgnoreEntities read;
  if (ignore == nullptr) {
    read =
        getIgnoreEntities(params.Path, {std::begin(kIgnoreFileNames), std::end(kIgnoreFileNames)});
    ignore = &read;
  }
  auto [files, scanErr] = parserUC_->ScanDirForIgnoreFiles(params.Path, ignore);
  if (scanErr) return {{}, scanErr};

  // The rule sets of every language, read one after another: the YAML
  // reader's conversions are not safe to run on several threads at once.
  for (const model::Language* language : model::GetLanguages()) {
    auto [rules, err] = rules_->Read(*language);
    if (err) {
      logs::InfoF("not supported language: {}. skipping...", language->Name);
      continue;
    }
    run.rules.emplace(language->Name, std::move(rules));
  }
  logs::Info("Scanning...");

  run.scanned.reserve(files.size());
  for (const model::FileData& file : files) {
    run.scanned.push_back({file.Name, file.Path, file.Language});
  }
  {
    tools::ProgressBar bar(static_cast<int64_t>(files.size()), err_);
    run.bar = &bar;
    run.chains.resize(files.size());
    tools::WorkerPool pool(workers_ > 0 ? workers_ : tools::WorkerCount(), err_);
    run.pool = &pool;
    for (size_t i = 0; i < files.size(); ++i) {
      run.unfinished.fetch_add(1);
      pool.Submit([this, &run, i, file = std::move(files[i])]() mutable {
        analyzeDirFile(run, i, std::move(file));
      });
    }
    for (size_t left = run.unfinished.load(); left > 0; left = run.unfinished.load()) {
      run.unfinished.wait(left);
    }
  }

  // One look-up per language, with a file of that language, in the
  // registry of that language.
  for (const auto& [language, index] : run.lastFile) {
    const model::Language& lang = *run.scanned[index].Language;
    model::NodeListMap calls;
    if (auto it = run.unresolved.find(language); it != run.unresolved.end()) {
      for (auto& [name, merged] : it->second) calls.emplace(name, std::move(merged.Calls));
    }
    auto [packages, err] = packages::usecase::NewPackagesUC(rules_, lang);
    if (err) return {{}, err};
    model::FileData file;
    file.Name = run.scanned[index].Name;
    file.Path = run.scanned[index].Path;
    file.Language = &lang;
    if (Error e = packages->ResolveCalls(calls, &file, common)) return {{}, e};
  }

  std::vector<model::Analysis> analyses;
  analyses.reserve(run.results.size());
  for (const Scanned& file : run.scanned) {
    auto it = run.results.find(file.Path);
    if (it == run.results.end()) continue;
    model::Analysis& analysis = it->second;
    analysis.GeneralAttributes = {file.Language->Name};
    common.AddGeneralAttributes(analysis.GeneralAttributes);
    analysis.Title = TitleOf(analysis, file.Path);
    analyses.push_back(std::move(analysis));
    run.results.erase(it);  // a path scanned twice gives one analysis
  }
  return {std::move(analyses), {}};
}

namespace {

// The end of a directory task, on every way out (a failure included), unless
// disarmed because its chain waits: the chain is let go (giving up what it
// still claims), the task counted finished, then shown on the bar.
template <typename Run>
struct TaskEnd {
  Run& run;
  size_t index;
  bool armed = true;
  ~TaskEnd() {
    if (!armed) return;
    if (std::uncaught_exceptions() > 0) {
      logs::DebugF("Skipping file {}: its analysis failed unexpectedly", run.scanned[index].Path);
    }
    run.chains[index].reset();
    run.unfinished.fetch_sub(1);
    run.unfinished.notify_all();
    run.bar->Step(run.scanned[index].Name);
  }
};

}  // namespace

void analyzerUC::analyzeDirFile(DirRun& run, size_t index, model::FileData file) {
  TaskEnd<DirRun> end{run, index};
  const std::string& language = file.Language->Name;
  auto rules = run.rules.find(language);
  if (rules == run.rules.end()) {
    logs::DebugF("unsupported language, skipping: {}", language);
    return;
  }
  logs::DebugF("Analyzing file {}", file.Name);
  {
    std::lock_guard<std::mutex> lock(run.resultsMu);
    run.lastFile[language] = index;
    if (run.results.count(file.Path) > 0) return;  // a path is analysed once per call
  }
  run.chains[index] = newChain(
      run.params, run.common, rules->second, std::move(file), true,
      [this, &run, index] { run.pool->Post([this, &run, index] { stepDirFile(run, index); }); });
  end.armed = false;
  stepDirFile(run, index);
}

void analyzerUC::stepDirFile(DirRun& run, size_t index) {
  TaskEnd<DirRun> end{run, index};
  Chain& chain = *run.chains[index];
  ChainState state = runChain(chain);
  while (state == ChainState::kParked) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (chain.waitingFor != nullptr) {
        chain.running = false;  // resumed on a worker once the file it waits for is done
        end.armed = false;
        return;
      }
    }
    state = runChain(chain);  // the file was done before the chain stopped
  }
  const std::string& path = run.scanned[index].Path;
  if (state == ChainState::kFailed) {
    logs::DebugF("Skipping file {}: {}", path, chain.err);
    return;
  }
  const std::string& language = run.scanned[index].Language->Name;
  model::Analysis* stored = nullptr;
  {
    std::lock_guard<std::mutex> lock(run.resultsMu);
    stored = &run.results.insert_or_assign(path, AnalysisOf(*chain.result)).first->second;
  }
  // The stored analysis is only read from here on; map nodes stay in place.
  for (const auto& [name, calls] : stored->UnresolvedCalls) {
    std::lock_guard<std::mutex> lock(run.unresolvedMu);
    MergedCalls& merged = run.unresolved[language][name];
    for (model::CustomNode* call : calls) {
      if (merged.Seen.insert(call).second) merged.Calls.push_back(call);
    }
  }
}

}  // namespace tarvex::parts::analyzer::usecase
