// The analysis of a list of top files with the local files they import, in
// phases, on a pool of workers; private to the analysis use case.
//
// The result is that of analysing the top files one after another in list
// order, each as a chain: the top file and, depth first, the local files it
// imports that no earlier chain analysed (a cycle of imports ends at the file
// that closes it). The phases get there on every core:
//
// 1. Parsing and the base pass of every file, side by side, each with the
//    rule sets of its own language and tables of its own. Files are read
//    here, by the workers.
// 2. The order: one thread (the caller's) walks the chains as the base
//    passes come in, decides which chain analyses which file, with which rule
//    sets, which imports each file links and where cycles end, and lays the
//    analyses out in a sequence: each file's advanced pass and linking in the
//    place the one-after-another run gives them. It reads the files that
//    only an import names and asks for the base passes it waits on first.
// 3. The advanced passes, side by side as soon as they are laid out (after
//    the base pass run again in a file's place, if any); each file's linking
//    and publication into the collector, one after another in the sequence
//    (the frontier). A pass that meets the part it shares with other files
//    (its chain's tables, another file's nodes, the analyses of the files it
//    imports) waits there until the frontier reaches it, and so does a base
//    pass that met it in phase 1, run again in its place. Nothing that
//    reaches the output depends on which worker finishes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/parts/analyzer/usecase/usecase.h"
#include "tools/mutex.h"
#include "tools/progressbar.h"
#include "tools/stacktrace.h"
#include "tools/worker_pool.h"

namespace tarvex::parts::analyzer::usecase {

class Pipeline {
 public:
  // Rule sets by language name.
  using RulesByLanguage =
      std::map<std::string, std::shared_ptr<const model::RulesetMap>, std::less<>>;

  struct Options {
    const model::Params* params = nullptr;
    model::Common* common = nullptr;
    // A directory run: every top file is cached like an imported one, files
    // are read within readRoot, each top file's step is logged and shown on
    // the bar, and trees go once nothing reads them.
    bool directory = false;
    std::string readRoot;
    tools::ProgressBar* bar = nullptr;
    size_t workers = 1;
    std::ostream* failures = nullptr;  // unexpected failures of the tasks
    // Told, in the top files' order as each one's analysis is done, every
    // name that the analysis leaves unresolved with calls, and the language
    // of the top file (directory runs; while the run goes on).
    std::function<void(const model::Language& language, const std::string& name)> unresolved;
    // Tests: the workers take their tasks in an order drawn from the seed,
    // and the advanced passes wait until the order is laid out, so that the
    // order in which they run and finish is the seed's, not the timing's.
    std::optional<uint64_t> shuffle;
  };

  // What became of a top file.
  struct Outcome {
    enum class Kind { kSkipped, kFailed, kDone };
    Kind kind = Kind::kSkipped;
    const model::Language* language = nullptr;  // once read
    bool begun = false;                         // it got as far as its analysis (directory runs)
    model::Error err;
    bool unexpected = false;  // failed unexpectedly (the failure is reported)
    std::shared_ptr<model::AnalyzerData> data;
    bool fresh = false;  // analysed in this run, not taken from the cache
  };

  // Made, and run, under the use case's run lock.
  Pipeline(analyzerUC& uc, Options options, RulesByLanguage rules) REQUIRES(uc.runMu_);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Analyses the top files (their content read when File holds it, else read
  // by the workers) and caches what it analysed in the use case.
  std::vector<Outcome> Run(std::vector<model::FileData> tops);

 private:
  struct Unit;
  struct Chain;
  struct Event;
  struct Frame;
  struct Target;
  struct Top;
  enum class Begin { kLinked, kCycle, kStarted, kFailed };

  // --- phase 1 -----------------------------------------------------------
  Unit& unitFor(const std::string& path);
  // Asks for the unit's base pass with the rule sets (null: only read it),
  // as soon as the priority says: kFirst when the coordinator needs it (or
  // will soon), kLater for top files ahead of it, which come after the
  // advanced passes that can run (kSoon).
  // With expandAs, the unit's own imports are asked for once its base pass
  // is in (see expand).
  void request(Unit& unit, std::shared_ptr<const model::RulesetMap> rules,
               tools::WorkerPool::Priority priority, const std::string* expandAs = nullptr)
      EXCLUDES(unitMu_);
  // Asks for the base passes of the files the unit's imports name, which
  // its chain will begin next (those that the language check lets through,
  // as its frame will check them), and so on as theirs come in.
  void expand(Unit& unit) REQUIRES(uc_.runMu_) EXCLUDES(unitMu_);
  // Expands the units whose base passes came in.
  void expandDone() REQUIRES(uc_.runMu_) EXCLUDES(unitMu_);
  // Whether the unit was asked for ahead of its chain already.
  bool askedAhead(Unit& unit) EXCLUDES(unitMu_);
  // Runs what was asked for the unit, unless another thread does.
  void runRequest(Unit& unit) EXCLUDES(unitMu_);
  // Reads, parses and runs the base pass, as far as asked and not yet done.
  void prepare(Unit& unit) EXCLUDES(unitMu_);
  // An analyser of the unit's file with its base pass done.
  struct Analysed {
    std::shared_ptr<languages::LanguageAnalyzer> analyzer;
    std::shared_ptr<model::AnalyzerData> data;
  };
  model::Result<Analysed> basePass(const Unit& unit, std::shared_ptr<model::NodeMap> storages,
                                   std::shared_ptr<const model::RulesetMap> rules,
                                   std::shared_ptr<model::Tables> tables,
                                   model::SharedAccess* shared);
  // Has the unit read and, with rule sets, its base pass done with them,
  // running the work here when no worker has started it.
  void acquire(Unit& unit, const std::shared_ptr<const model::RulesetMap>& rules)
      REQUIRES(uc_.runMu_) EXCLUDES(unitMu_);
  // Submits the base passes of the next top files, a window ahead.
  void feed() REQUIRES(uc_.runMu_);

  // --- phase 2 -----------------------------------------------------------
  // The coordinator's steps, under the use case's run lock (they read its
  // cache).
  void simulateTop(size_t index) REQUIRES(uc_.runMu_);
  Outcome::Kind runChain(Chain& chain, Unit& top) REQUIRES(uc_.runMu_);
  Begin begin(Chain& chain, Unit& unit, const std::string& importerLanguage, Target& linked)
      REQUIRES(uc_.runMu_);
  // Follows the next candidate of the frame on top; false when the chain fails.
  bool follow(Chain& chain) REQUIRES(uc_.runMu_);
  void finish(Chain& chain);

  // The cached analysis at the path (this run's or an earlier one's).
  std::optional<Target> cached(const std::string& path) const REQUIRES(uc_.runMu_);
  // The unit of an imported file, read (a file that no top file names is read
  // here when the detector needs its content, else by a worker, its base pass
  // with the chain's rule sets along); null with the read's error when it
  // cannot be read.
  Unit* readImport(const std::string& path, const Chain& chain, model::Error& err)
      REQUIRES(uc_.runMu_);
  Event& emit(Event event) EXCLUDES(seqMu_);

  // --- phase 3 -----------------------------------------------------------
  void post(Event& event) REQUIRES(seqMu_);
  void runPosted(Event& event) EXCLUDES(seqMu_);
  void execute(Event& event) EXCLUDES(seqMu_);
  void runBase(Event& event) EXCLUDES(seqMu_);
  void runAdvanced(Event& event) EXCLUDES(seqMu_);
  void commit(Event& event) EXCLUDES(seqMu_);
  // Frees the file's syntax tree and text (the analysis keeps its name and
  // paths) and blanks the handles into the tree.
  void release(Unit& unit, model::AnalyzerData& data);
  // Marks the event done and commits what the frontier allows.
  void finished(Event& event) EXCLUDES(seqMu_);
  // Commits done events at the frontier, running the frontier's event here
  // when nobody has started it (unless the order is shuffled and `help` is
  // false: then a worker takes it); the sequence lock is held, and let go
  // while an event runs or commits.
  void pump(bool help = true) REQUIRES(seqMu_);
  // Waits until the frontier reaches the event, helping it along.
  void waitTurn(const Event& event) EXCLUDES(seqMu_);
  // Waits until every event is committed, helping the frontier along.
  void drain() EXCLUDES(seqMu_);
  // Queues the tops decided so far, in their order, for report.
  void decideTops() REQUIRES(seqMu_) EXCLUDES(reportMu_);
  // Tells the unresolved names of the tops queued and steps the bar for
  // them, in their order, outside the sequence lock: a worker once it has
  // finished an event, the caller at the end (not the coordinator while it
  // lays out the order, nor a pass at the frontier).
  void report() EXCLUDES(seqMu_, reportMu_);

  // Runs the work; an unexpected failure (a throw) gives false and is
  // reported as the pool reports a failed task (directory runs) or kept to
  // be raised again on the caller's thread once the run has ended.
  bool guard(const std::function<void()>& work) EXCLUDES(failureMu_);

  analyzerUC& uc_;
  Options options_;
  RulesByLanguage rules_;
  std::unique_ptr<tools::WorkerPool> pool_;

  // Units by absolute path (written by the coordinator only; units stay put).
  std::deque<Unit> units_;
  std::unordered_map<std::string, Unit*> byPath_;
  std::deque<Chain> chains_;
  std::vector<Unit*> tops_;
  std::vector<Outcome> outcomes_;
  std::vector<Unit*> outcomeUnits_;  // the unit whose analysis a top's outcome takes
  std::unordered_set<std::string> begunPaths_;
  size_t fed_ = 0;
  size_t bigFed_ = 0;
  size_t current_ = 0;  // the top file the coordinator is at

  // Phase-1 requests: their progress, waited on by the coordinator, and the
  // units done since it last expanded them.
  // The units' phase-1 state (phase, asked, expandAs) is under unitMu_ too.
  tools::Mutex unitMu_;
  tools::CondVar unitCv_;
  std::vector<Unit*> done_ GUARDED_BY(unitMu_);

  // The sequence: events in order, the first not yet committed (the
  // frontier), whether a thread commits, events waiting for the frontier to
  // pass the events they need, and the top files' decisions. The events'
  // states and the chains' failures in the run are under seqMu_ too.
  tools::Mutex seqMu_;
  tools::CondVar seqCv_;
  std::deque<Event> events_ GUARDED_BY(seqMu_);
  size_t frontier_ GUARDED_BY(seqMu_) = 0;
  bool committing_ GUARDED_BY(seqMu_) = false;
  std::multimap<size_t, Event*> waiting_ GUARDED_BY(seqMu_);
  // Ready events held back while the order is laid out (tests).
  std::vector<Event*> held_ GUARDED_BY(seqMu_);
  bool holding_ GUARDED_BY(seqMu_) = false;
  std::vector<Top> decisions_ GUARDED_BY(seqMu_);
  size_t decided_ GUARDED_BY(seqMu_) = 0;

  // The tops decided, queued in their order to be told (report), and whether
  // a thread tells them now (only one does, so that they are told in order).
  struct Report {
    std::string name;
    const model::Language* language = nullptr;
    const model::AnalyzerData* data = nullptr;  // committed (null: none)
  };
  tools::Mutex reportMu_;
  std::vector<Report> reports_ GUARDED_BY(reportMu_);
  bool telling_ GUARDED_BY(reportMu_) = false;

  tools::Mutex failureMu_;
  std::exception_ptr failure_ GUARDED_BY(failureMu_);
  tools::ThrowStack failureStack_ GUARDED_BY(failureMu_);
};

}  // namespace tarvex::parts::analyzer::usecase
