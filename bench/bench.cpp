// Times the whole tool, as users run it, against the cost of parsing alone.
//
//   tarvex-bench [--runs N] [--threads 1,16] [--tarvex PATH] [--parse-only PATH]
//                [--documents FILE] [--keep DIR] [--six-copies DIR SIX]
//                [--no-generated] [--no-scaling] DIR...
//   tarvex-bench --findings FILE [--threads N] DIR
//
// For each directory and thread count it measures, each run a process of its
// own timed from its start to its exit (wall time; user and system CPU time
// and peak RSS from the kernel's accounting of the finished child):
//   parse-only  tarvex-parse-only (bench/parse_only.c, a small C program on
//               the project's tree-sitter runtime and grammars) reading and
//               parsing exactly the files that the run analyses, on that many
//               threads. The list of files (the walk of the tool's parser with
//               the ignore files of the directory and its language detection)
//               is made beforehand and not timed, so the baseline holds no
//               serial pass over the files, only the reading and parsing that
//               the tool must do as well.
//   repo -s     `tarvex repo -s DIR` with TARVEX_WORKERS set to that many
//               workers: a development build (so that it writes result.json;
//               its debug log lines cost about 3%), signing in against a
//               loopback platform stand-in, its package look-ups answered from
//               memory by loopback registry stand-ins with the package
//               documents of --documents (other packages are not found).
// The runs of one figure alternate between the two modes, so that a change of
// the machine's load falls on both. It prints the medians of wall time, CPU
// time and peak RSS, the ratios repo/parse of wall and CPU time, the speed-up
// from the smallest to the largest thread count, peak RSS against the source
// bytes, the phases of a run from the arrival times of its log lines (the
// package look-up on its own), each diagram of result.json (nodes, edges, the
// trust-boundary box), whether every run gave the same result (result.json
// with random ids and colours taken out; --keep writes each). With
// --six-copies, SIX holds six copies of the corpus DIR: both are measured and
// SIX's wall time is compared with DIR's. Then, on the largest thread count,
// one generated file of a 4 MiB array literal against a directory of four
// such files, and how the time and peak RSS of one file of chained calls,
// chained assignments, Python chained calls and nested brackets grow from
// 10,000 to 100,000 links; last, the targets met or missed.
//
// --findings writes, instead, one sorted line per analysis node that carries
// findings, of every file's analysis and every layer of an in-process
// directory analysis of DIR on the first thread count given (one worker by
// default), so that two builds can be checked for the same findings.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <CLI/CLI.hpp>

#include "bench/report.h"
#include "internal/domain/model/common.h"
#include "internal/domain/model/ignore.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/usecase/usecase.h"
#include "internal/parts/packages/usecase/usecase.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "standin/standin.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvex;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "tarvex-bench: %s\n", why.c_str());
  std::exit(2);
}

// ---- The files a run analyses ------------------------------------------------

struct Source {
  std::string Language;
  std::string Path;
  uintmax_t Bytes = 0;
};

// The source files that a directory run of the tool analyses: the walk of
// its parser with the ignore files of the directory, in walk order.
std::vector<Source> SourcesOf(const std::string& dir) {
  auto parser = parts::parser::usecase::NewParserUC();
  model::IgnoreEntities ignore;
  ignore.RootDir = dir;
  for (const char* name : {".tarvexignore", ".gitignore"}) {
    auto [read, err] = parser->ReadIgnoreFile(dir, dir + "/" + name);
    if (!err) ignore.MergeIgnoreEntity(&read);
  }
  auto [files, err] = parser->ScanDirForIgnoreFiles(dir, &ignore);
  if (err) Fail("cannot scan " + dir + ": " + err.Message());
  std::vector<Source> out;
  for (const model::FileData& f : files) {
    std::error_code ec;
    out.push_back({f.Language->Name, f.Path, fs::file_size(f.Path, ec)});
  }
  return out;
}

// ---- Running a process -------------------------------------------------------

struct Run {
  double Seconds = 0;     // wall time
  double CpuSeconds = 0;  // user and system time
  long PeakRssKb = 0;
  bool Stopped = false;  // killed at the time limit
  int Status = 0;        // the wait status
  std::vector<bench::LogLine> Lines;
};

std::string Tail(const Run& run, size_t lines) {
  std::string out;
  const size_t from = run.Lines.size() > lines ? run.Lines.size() - lines : 0;
  for (size_t i = from; i < run.Lines.size(); ++i) out += "  " + run.Lines[i].Text + "\n";
  return out;
}

// A program to time, as an absolute path (it runs in a directory of its own,
// where a path relative to here would not find it): the one given, else
// `fallback` from this program's folder.
std::string ProgramPath(const std::string& given, const fs::path& fallback) {
  fs::path program = given;
  if (program.empty()) program = fs::read_symlink("/proc/self/exe").parent_path() / fallback;
  if (access(program.c_str(), X_OK) != 0) Fail("cannot run " + program.string());
  return fs::absolute(program).lexically_normal().string();
}

// The program that runs each measured one: tarvex-run-timed (bench/run_timed.c).
const std::string& TimerPath() {
  static const std::string path = ProgramPath("", "tarvex-run-timed");
  return path;
}

// Reads the timer's figures of a run from fd (its status timerStatus) into
// run, and times the run's log lines from the program's start.
void ReadFigures(int fd, int timerStatus, Clock::time_point start, const std::string& program,
                 Run& run) {
  std::string line;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    line.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  double started = 0, user = 0, system = 0;
  if (!WIFEXITED(timerStatus) || WEXITSTATUS(timerStatus) != 0 ||
      std::sscanf(line.c_str(), "%lf %lf %lf %lf %ld %d", &started, &run.Seconds, &user, &system,
                  &run.PeakRssKb, &run.Status) != 6) {
    Fail("the timer of " + program + " failed; the end of its log:\n" + Tail(run, 5));
  }
  run.CpuSeconds = user + system;
  // The lines' arrival from the program's start, as its wall time is counted
  // (steady_clock is the monotonic clock the timer reads).
  const double late = started - std::chrono::duration<double>(start.time_since_epoch()).count();
  for (bench::LogLine& l : run.Lines) l.At -= late;
}

// Runs argv in cwd with exactly the environment env, standard output
// discarded and standard error read line by line with the arrival time of
// each line; kills it after `limit` seconds (0: no limit) and gives it at most
// `addressSpace` bytes of address space (0: no limit). The program is started
// by the timer, whose figures the run keeps: wall time from the program's
// start to its exit, CPU time and peak RSS of the program alone.
Run Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& cwd, double limit = 0, uint64_t addressSpace = 0) {
  int err[2], figures[2];
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(figures, O_CLOEXEC) != 0) {
    Fail("pipe: " + std::string(std::strerror(errno)));
  }
  std::vector<std::string> timed = {TimerPath(), std::to_string(figures[1])};
  timed.insert(timed.end(), argv.begin(), argv.end());
  std::vector<char*> args, vars;
  for (const std::string& a : timed) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::fflush(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {  // only async-signal-safe calls until exec
    if (chdir(cwd.c_str()) != 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err[1], 2) < 0 ||
        fcntl(figures[1], F_SETFD, 0) != 0)
      _exit(126);
    const rlimit space{addressSpace, addressSpace};
    if (addressSpace != 0 && setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  close(err[1]);
  close(figures[1]);
  close(null);

  Run run;
  std::thread reader([&] {
    std::string pending;
    char buffer[65536];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
      const double at = Since(start);
      pending.append(buffer, static_cast<size_t>(n));
      size_t from = 0;
      for (size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
        run.Lines.push_back({at, pending.substr(from, nl - from)});
      }
      pending.erase(0, from);
    }
    if (!pending.empty()) run.Lines.push_back({Since(start), pending});
    close(err[0]);
  });

  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) Fail("pidfd_open: " + std::string(std::strerror(errno)));
  pollfd exited{pidfd, POLLIN, 0};
  const int waitMs = limit > 0 ? static_cast<int>(limit * 1000) : -1;
  int ready;
  while ((ready = poll(&exited, 1, waitMs)) < 0 && errno == EINTR) {
  }
  if (ready == 0) {
    kill(pid, SIGTERM);  // the timer kills the program and still tells its figures
    run.Stopped = true;
  }
  int timerStatus = 0;
  while (waitpid(pid, &timerStatus, 0) < 0 && errno == EINTR) {
  }
  close(pidfd);
  reader.join();
  ReadFigures(figures[0], timerStatus, start, argv.front(), run);
  return run;
}

bool Succeeded(const Run& run) {
  return !run.Stopped && WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0;
}

// ---- The loopback services and the tool's environment ------------------------

struct Services {
  standin::Platform platform;
  standin::NpmRegistry npm;
  standin::PyPI pypi;
  standin::GitHub github;
  std::string clientId = "bench";
  std::string clientSecret;

  explicit Services(const std::string& documents) {
    std::random_device random;
    for (int i = 0; i < 4; ++i) clientSecret += std::to_string(random());
    platform.AddClient(clientId, clientSecret, "bench-access-" + clientSecret);
    std::string why;
    if (!standin::LoadPackageDocuments(documents, npm, pypi, why)) Fail("--documents: " + why);
  }

  // The environment of a tarvex run: a development build signing in with
  // client credentials, every outside address on the stand-ins, no colours,
  // no pull request, `workers` workers.
  std::vector<std::string> Environment(const std::string& home, size_t workers) const {
    std::vector<std::string> env = {
        "HOME=" + home,
        "env=dev",
        "version=v0.0.0-bench",
        "NO_COLOR=1",
        "no_proxy=127.0.0.1,localhost",
        "NO_PROXY=127.0.0.1,localhost",
        "TARVEX_API_URL=" + platform.Url(),
        "TARVEX_UPLOAD_URL=" + platform.Url(),
        "TARVEX_APP_URL=" + platform.Url(),
        "TARVEX_DOMAIN=quelvo.localhost",
        "TARVEX_NPM_REGISTRY_URL=" + npm.Url(),
        "TARVEX_PYPI_URL=" + pypi.Url(),
        "TARVEX_GITHUB_API_URL=" + github.Url(),
        "TARVEX_GITHUB_URL=" + github.Url(),
        "TX_CLIENT_ID=" + clientId,
        "TX_CLIENT_SECRET=" + clientSecret,
        "TARVEX_WORKERS=" + std::to_string(workers),
    };
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    return env;
  }
};

std::string Phase(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 0 ? "-" : "%.2f s", seconds);
  return text;
}

// One `tarvex repo -s` run and what it left.
// (Its implicit moves are noexcept, as nlohmann::json's are; the check follows
// the library's moves into code that can throw only for other calls.)
struct RepoRun {  // NOLINT(bugprone-exception-escape)
  Run Process;
  bench::Phases Phases;
  bench::Json Result;  // normalised result.json
  std::string Digest;
};

// A run of a corpus that takes longer than this has gone wrong.
constexpr double kCorpusLimitSeconds = 900;

// Runs `tarvex repo -s dir` in work; reads its result.json when needResult. A
// run stopped at the time limit returns without it (a corpus run fails).
RepoRun RunRepo(const std::string& tarvex, const Services& services, const std::string& work,
                const std::string& dir, size_t workers, bool needResult = true,
                double limit = kCorpusLimitSeconds, uint64_t addressSpace = 0) {
  const std::string result = work + "/result.json";
  std::remove(result.c_str());
  RepoRun r;
  r.Process = Spawn({tarvex, "repo", "-s", dir}, services.Environment(work + "/home", workers),
                    work, limit, addressSpace);
  if (r.Process.Stopped && needResult) {
    Fail("tarvex repo -s " + dir + " stopped after " + Phase(limit) + "; the end of its log:\n" +
         Tail(r.Process, 20));
  }
  if (r.Process.Stopped) return r;
  if (!Succeeded(r.Process)) {
    Fail("tarvex repo -s " + dir + " failed; the end of its log:\n" + Tail(r.Process, 20));
  }
  r.Phases = bench::PhasesOf(r.Process.Lines, r.Process.Seconds);
  if (!needResult) return r;
  std::ifstream in(result);
  bench::Json parsed = bench::Json::parse(in, nullptr, false);
  if (parsed.is_discarded()) Fail("tarvex repo -s " + dir + " left no readable result.json");
  r.Result = bench::NormalisedResult(std::move(parsed));
  r.Digest = bench::Digest(r.Result);
  return r;
}

// ---- Figures -----------------------------------------------------------------

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians of a figure's runs, each taken on its own.
struct Figure {
  double Seconds = 0;
  double CpuSeconds = 0;
  long PeakRssKb = 0;
};

Figure MedianOf(const std::vector<Run>& runs) {
  std::vector<double> seconds, cpu;
  std::vector<long> rss;
  for (const Run& r : runs) {
    seconds.push_back(r.Seconds);
    cpu.push_back(r.CpuSeconds);
    rss.push_back(r.PeakRssKb);
  }
  return {Median(seconds), Median(cpu), Median(rss)};
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::string Threads(size_t n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

struct Target {
  std::string What;
  std::string Value;
  bool Met;
};

struct Options {
  int runs = 3;
  std::vector<size_t> threads;
  std::string tarvex;
  std::string parseOnly;
  std::string documents = TARVEX_BENCH_DOCUMENTS;
  bool generated = true;
  bool scaling = true;
  std::string keep;  // where each run's normalised result goes, when set
  std::pair<std::string, std::string> sixCopies;  // a corpus and six copies of it, when set
};

// The runs of one directory, by thread count.
struct DirRuns {
  size_t Files = 0;
  uintmax_t Bytes = 0;
  std::map<size_t, Figure> Parse, Repo;
  std::map<size_t, std::vector<RepoRun>> RepoRuns;
};

// Times parse-only and `repo -s` on the directory, alternating, on each of
// the thread counts, and prints a row of medians for each mode and count.
// With `results`, each run's result.json is read (and kept with --keep).
DirRuns TimeDir(const Options& o, const Services& services, const std::string& work,
                const std::string& dir, const std::vector<size_t>& threads, bool results = true) {
  DirRuns d;
  const std::vector<Source> sources = SourcesOf(dir);
  d.Files = sources.size();
  const std::string list = work + "/files.txt";
  {
    std::ofstream out(list);
    for (const Source& s : sources) {
      out << s.Language << '\t' << s.Path << '\n';
      d.Bytes += s.Bytes;
    }
  }
  std::printf("== %s: %zu files, %.1f MB analysed\n", dir.c_str(), d.Files, d.Bytes / 1e6);
  std::printf("%-12s %7s %9s %9s %10s %9s\n", "", "threads", "wall s", "CPU s", "peak RSS",
              "RSS/src");
  auto row = [&](const char* mode, size_t t, const Figure& f) {
    std::printf("%-12s %7zu %9.3f %9.3f %7.0f MB %8.1fx\n", mode, t, f.Seconds, f.CpuSeconds,
                f.PeakRssKb / 1024.0, f.PeakRssKb * 1024.0 / std::max<uintmax_t>(d.Bytes, 1));
    std::fflush(stdout);
  };
  for (size_t t : threads) {
    std::vector<Run> parseRuns, repoRuns;
    for (int r = 0; r < o.runs; ++r) {
      parseRuns.push_back(
          Spawn({o.parseOnly, std::to_string(t), list}, {"PATH=/usr/bin:/bin"}, work));
      if (!Succeeded(parseRuns.back())) Fail("parse-only failed:\n" + Tail(parseRuns.back(), 5));
      d.RepoRuns[t].push_back(RunRepo(o.tarvex, services, work, dir, t, results));
      if (results && !o.keep.empty()) {
        std::ofstream(
            fmt::format("{}/{}-{}t-{}.json", o.keep, fs::path(dir).filename().string(), t, r + 1))
            << d.RepoRuns[t].back().Result.dump(1) << "\n";
      }
      repoRuns.push_back(d.RepoRuns[t].back().Process);
    }
    d.Parse[t] = MedianOf(parseRuns);
    d.Repo[t] = MedianOf(repoRuns);
    row("parse-only", t, d.Parse[t]);
    row("repo -s", t, d.Repo[t]);
  }
  return d;
}

// The phases of the runs (medians) and the diagrams of the first run.
void PrintRun(const std::vector<RepoRun>& runs, size_t threads) {
  std::vector<double> setup, files, lookup, rest;
  for (const RepoRun& r : runs) {
    setup.push_back(r.Phases.Setup);
    files.push_back(r.Phases.Files);
    lookup.push_back(r.Phases.Lookup);
    rest.push_back(r.Phases.Rest);
  }
  std::printf(
      "\nrepo -s at %s, from its log: start to \"Scanning...\" %s, files %s, package look-up "
      "%s, layers and output to exit %s\n",
      Threads(threads).c_str(), Phase(Median(setup)).c_str(), Phase(Median(files)).c_str(),
      Phase(Median(lookup)).c_str(), Phase(Median(rest)).c_str());
  for (const bench::DiagramFigures& d : bench::Diagrams(runs.front().Result)) {
    std::printf("  %-18s %7zu nodes %7zu edges   box %lld x %lld, largest coordinate %lld: %s\n",
                d.Title.c_str(), d.Nodes, d.Edges, static_cast<long long>(d.BoxWidth),
                static_cast<long long>(d.BoxHeight), static_cast<long long>(d.MaxCoordinate),
                d.WithinBounds() ? "within bounds" : "OUT OF BOUNDS");
  }
}

// Compares every run's result with the first run at the smallest thread
// count (one worker is the reference); appends the target.
void CompareResults(const DirRuns& d, const std::string& name, std::vector<Target>& targets) {
  const RepoRun& reference = d.RepoRuns.begin()->second.front();
  size_t total = 0, same = 0;
  std::string difference;
  for (const auto& [t, runs] : d.RepoRuns) {
    for (const RepoRun& r : runs) {
      ++total;
      if (r.Digest == reference.Digest) {
        ++same;
      } else if (difference.empty()) {
        difference = "at " + Threads(t) + ": " + bench::Difference(reference.Result, r.Result);
      }
    }
  }
  if (same == total) {
    std::printf("findings digest %s, the same in all %zu runs\n", reference.Digest.c_str(), total);
  } else {
    std::printf("findings digest %s: %zu of %zu runs DIFFER from the first at %s (%s)\n",
                reference.Digest.c_str(), total - same, total,
                Threads(d.RepoRuns.begin()->first).c_str(), difference.c_str());
  }
  targets.push_back({name + ": the same findings in every run",
                     fmt::format("{} of {}", same, total), same == total});
}

// Ratios and speed-ups; appends the targets.
void CompareTimes(const DirRuns& d, const std::string& name, std::vector<Target>& targets) {
  const size_t lo = d.Repo.begin()->first;
  const size_t hi = d.Repo.rbegin()->first;
  std::printf("repo/parse:");
  for (const auto& [t, repo] : d.Repo) {
    std::printf(" at %s wall %.2fx, CPU %.2fx;", Threads(t).c_str(),
                repo.Seconds / d.Parse.at(t).Seconds, repo.CpuSeconds / d.Parse.at(t).CpuSeconds);
  }
  std::printf("\n");
  const double ratio = d.Repo.at(hi).Seconds / d.Parse.at(hi).Seconds;
  targets.push_back({name + ": repo -s within 2x of parse-only at " + Threads(hi),
                     fmt::format("{:.2f}x", ratio), ratio <= 2.0});
  const double cpu = d.Repo.at(hi).CpuSeconds / d.Parse.at(hi).CpuSeconds;
  targets.push_back({name + ": CPU at most 1.6x parse-only's at " + Threads(hi),
                     fmt::format("{:.2f}x", cpu), cpu <= 1.6});
  if (lo != hi) {
    const double parseUp = d.Parse.at(lo).Seconds / d.Parse.at(hi).Seconds;
    const double repoUp = d.Repo.at(lo).Seconds / d.Repo.at(hi).Seconds;
    std::printf(
        "speed-up %zu -> %zu threads: parse-only %.2fx, repo -s %.2fx = %.0f%% of parse's\n", lo,
        hi, parseUp, repoUp, 100 * repoUp / parseUp);
    targets.push_back({name + ": speed-up at least 80% of parse-only's",
                       fmt::format("{:.0f}%", 100 * repoUp / parseUp), repoUp >= 0.8 * parseUp});
  }
  const double rss = d.Repo.at(hi).PeakRssKb * 1024.0 / std::max<uintmax_t>(d.Bytes, 1);
  targets.push_back({name + ": peak RSS at most 15x the source bytes at " + Threads(hi),
                     fmt::format("{:.1f}x", rss), rss <= 15});
}

DirRuns MeasureDir(const Options& o, const Services& services, const std::string& work,
                   const std::string& dir, std::vector<Target>& targets) {
  DirRuns d = TimeDir(o, services, work, dir, o.threads);
  const std::string name = fs::path(dir).filename().string();
  PrintRun(d.RepoRuns.rbegin()->second, d.RepoRuns.rbegin()->first);
  CompareResults(d, name, targets);
  CompareTimes(d, name, targets);
  std::printf("\n");
  return d;
}

// Six copies of a corpus in one tree against one copy, on the largest thread
// count; appends the target.
void CompareCopies(const DirRuns& one, const DirRuns& six, const std::string& name,
                   std::vector<Target>& targets) {
  const size_t hi = six.Repo.rbegin()->first;
  auto times = [&](double a, double b) { return a / std::max(b, 1e-9); };
  const double wall = times(six.Repo.at(hi).Seconds, one.Repo.at(hi).Seconds);
  std::printf(
      "== six copies against one (%s; %.2fx the files, %.2fx the bytes), at %s: repo -s wall "
      "%.2fx, CPU %.2fx, peak RSS %.2fx; parse-only wall %.2fx\n\n",
      name.c_str(), times(six.Files, one.Files), times(six.Bytes, one.Bytes), Threads(hi).c_str(),
      wall, times(six.Repo.at(hi).CpuSeconds, one.Repo.at(hi).CpuSeconds),
      times(six.Repo.at(hi).PeakRssKb, one.Repo.at(hi).PeakRssKb),
      times(six.Parse.at(hi).Seconds, one.Parse.at(hi).Seconds));
  targets.push_back({name + ": six copies within 6.5x the wall time of one",
                     fmt::format("{:.2f}x", wall), wall <= 6.5});
}

// ---- Generated files ---------------------------------------------------------

// A JavaScript file of 4 MiB: one array literal of two million numbers of
// one or two digits; `seed` varies the digits.
std::string NumberArray(size_t seed) {
  constexpr size_t kBytes = size_t{4} << 20, kNumbers = 2000000;
  const std::string head = "module.exports = [", tail = "];\n";
  // Every number one digit and a comma but the last; the rest of the bytes
  // go to numbers of two digits.
  const size_t twoDigits = kBytes - head.size() - tail.size() - (2 * kNumbers - 1);
  std::string text = head;
  text.reserve(kBytes);
  for (size_t i = 0; i < kNumbers; ++i) {
    const size_t v = i * 7919 + seed;
    text += std::to_string(i < twoDigits ? 10 + v % 90 : v % 10);
    if (i + 1 < kNumbers) text += ',';
  }
  return text + tail;
}

// One generated file against a directory of four, on the largest thread
// count; appends the target.
void MeasureGenerated(const Options& o, const Services& services, const std::string& work,
                      std::vector<Target>& targets) {
  const std::vector<size_t> hi{o.threads.back()};
  std::map<size_t, DirRuns> runs;
  for (size_t files : {size_t{1}, size_t{4}}) {
    const std::string dir = work + "/generated-" + std::to_string(files);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (size_t i = 0; i < files; ++i) {
      std::ofstream(dir + "/numbers" + std::to_string(i + 1) + ".js") << NumberArray(i);
    }
    runs[files] = TimeDir(o, services, work, dir, hi, false);
    std::printf("\n");
  }
  const Figure& one = runs[1].Repo.at(hi.front());
  const Figure& four = runs[4].Repo.at(hi.front());
  auto memoryRatio = [](const Figure& a, const Figure& b) {
    return static_cast<double>(a.PeakRssKb) / std::max(b.PeakRssKb, 1L);
  };
  const double memory = memoryRatio(four, one);
  std::printf(
      "== four generated files against one, at %s: repo -s peak RSS %.2fx, wall %.2fx; "
      "parse-only peak RSS %.2fx\n\n",
      Threads(hi.front()).c_str(), memory, four.Seconds / std::max(one.Seconds, 1e-9),
      memoryRatio(runs[4].Parse.at(hi.front()), runs[1].Parse.at(hi.front())));
  targets.push_back({"generated: four files within 2x the peak RSS of one",
                     fmt::format("{:.2f}x", memory), memory <= 2});
}

// ---- Scaling -----------------------------------------------------------------

std::string Chain(size_t links) {
  std::string text = "app";
  for (size_t i = 0; i < links; ++i) text += ".get(\"/r" + std::to_string(i) + "\", h)";
  return text + ";\n";
}

std::string Assignments(size_t links) {
  std::string text;
  for (size_t i = 0; i < links; ++i) text += "a" + std::to_string(i) + " = ";
  return text + "1;\n";
}

std::string PythonChain(size_t links) {
  std::string text = "from flask import Flask\napp = Flask(__name__)\nx = app";
  for (size_t i = 0; i < links; ++i) text += ".get(\"/r" + std::to_string(i) + "\")";
  return text + "\n";
}

std::string Brackets(size_t depth) {
  return "const a = " + std::string(depth, '[') + std::string(depth, ']') + ";\n";
}

// The analysis time of one file: from the line "Scanning..." to the exit, or
// the whole run when that line is missing; negative when stopped.
double AnalysisSeconds(const RepoRun& r) {
  if (r.Process.Stopped) return -1;
  return r.Phases.Setup >= 0 ? r.Process.Seconds - r.Phases.Setup : r.Process.Seconds;
}

// Whether the run left the file out: its analysis failed (out of memory
// under the address-space limit, say), which the tool logs and outlives.
bool Dropped(const RepoRun& r) {
  return std::any_of(r.Process.Lines.begin(), r.Process.Lines.end(), [](const bench::LogLine& l) {
    return l.Text.find("worker exits from") != std::string::npos;
  });
}

// A scaling run may use this much address space: a run whose memory grows
// faster than its input fails early instead of filling the machine.
constexpr uint64_t kScalingAddressSpace = uint64_t{4} << 30;

void MeasureScaling(const Options& o, const Services& services, const std::string& work,
                    std::vector<Target>& targets) {
  std::printf(
      "== one file, small and ten times larger (repo -s, from \"Scanning...\" to exit; peak "
      "RSS)\n");
  struct Shape {
    const char* name;
    const char* file;
    std::string (*make)(size_t);
    bool target;
  };
  for (const Shape& shape : {Shape{"chained calls", "app.js", Chain, true},
                             Shape{"chained assignment", "app.js", Assignments, true},
                             Shape{"Python chained calls", "app.py", PythonChain, true},
                             Shape{"nested brackets", "app.js", Brackets, false}}) {
    Figure small, large;
    bool stopped = false, dropped = false;
    for (size_t n : {size_t{10000}, size_t{100000}}) {
      const std::string dir = work + "/scaling-" + std::to_string(n);
      fs::remove_all(dir);
      fs::create_directories(dir);
      std::ofstream(dir + "/" + shape.file) << shape.make(n);
      // The larger file gets 13 times the smaller's analysis time (linear is
      // about 10) and 2 s for the rest of the run, so that a super-linear cost
      // shows without waiting for it; it runs once when it takes long.
      const bool isLarge = n != 10000;
      const double limit = isLarge ? 13 * small.Seconds + 2 : kCorpusLimitSeconds;
      std::vector<double> times;
      std::vector<long> rss;
      for (int r = 0; r < o.runs && !stopped && !dropped; ++r) {
        const RepoRun run = RunRepo(o.tarvex, services, work, dir, o.threads.back(), false, limit,
                                    kScalingAddressSpace);
        const double t = AnalysisSeconds(run);
        stopped = t < 0;
        dropped = Dropped(run);
        times.push_back(stopped ? limit - 2 : t);
        rss.push_back(run.Process.PeakRssKb);
        if (isLarge && t > 10) break;
      }
      const Figure figure{.Seconds = Median(times), .PeakRssKb = Median(rss)};
      (isLarge ? large : small) = figure;
    }
    const double ratio = large.Seconds / small.Seconds;
    const double memory = static_cast<double>(large.PeakRssKb) / std::max(small.PeakRssKb, 1L);
    const char* over = stopped ? ">" : "";
    std::printf(
        "%-21s 10,000: %7.3f s %5.0f MB   100,000: %s%7.3f s %5.0f MB   ratio %s%.1fx, "
        "%.1fx memory%s\n",
        shape.name, small.Seconds, small.PeakRssKb / 1024.0, over, large.Seconds,
        large.PeakRssKb / 1024.0, over, ratio, memory,
        dropped ? "   FAILED: the file was left out" : "");
    if (shape.target) {
      targets.push_back({std::string(shape.name) + ": 100,000 take at most 12x 10,000's time",
                         fmt::format("{}{:.1f}x", over, ratio),
                         !stopped && !dropped && ratio <= 12});
      targets.push_back({std::string(shape.name) + ": and at most 12x its peak RSS",
                         fmt::format("{:.1f}x", memory), !stopped && !dropped && memory <= 12});
    }
  }
  std::printf("\n");
}

// ---- Findings of the in-process analysis -------------------------------------

// One line per node that carries findings, of every analysis and layer.
void WriteFindings(const char* file, const std::vector<model::Analysis>& analyses,
                   const std::vector<model::Analysis>& layers) {
  std::vector<std::string> lines;
  auto join = [](const auto& items) {
    std::string out;
    for (const auto& item : items) out += std::string(item) + ",";
    return out;
  };
  for (const auto* list : {&analyses, &layers}) {
    for (const model::Analysis& a : *list) {
      lines.push_back("analysis " + a.Title + " " + join(a.GeneralAttributes));
      std::unordered_set<const model::CustomNode*> seen;
      std::vector<const model::CustomNode*> stack{a.RootCustomNode};
      while (!stack.empty()) {
        const model::CustomNode* n = stack.back();
        stack.pop_back();
        if (n == nullptr || !seen.insert(n).second) continue;
        for (const model::CustomNode* c : n->Child) stack.push_back(c);
        if (n->SchemaType == model::CustomNodeSchemaType::kUnknown && n->SchemaAttributes().Empty())
          continue;
        std::string where = n->Location ? fmt::format("{}:{}:{}", n->Location->Path,
                                                      n->Location->Line, n->Location->Symbol)
                                        : "-";
        lines.push_back(fmt::format(
            "{} | {} | {} | {} | {} | {} | {} | {} | {} | {}", a.Title, where, n->Name,
            model::ToString(n->Type), model::ToString(n->SchemaType),
            join(n->SchemaAttributes().Items()), join(n->SmartSchemaAttributes().Items()),
            n->SchemaEdgeName(), join(n->SchemaEdgeAttributes()), n->Child.size()));
      }
    }
  }
  std::sort(lines.begin(), lines.end());
  std::ofstream out(file);
  for (const std::string& line : lines) out << line << "\n";
}

// The directory analysis and its layers in this process, package look-ups
// answered by the registry stand-ins.
int Findings(const std::string& file, const std::string& dir, size_t workers,
             const Services& services) {
  setenv("TARVEX_NPM_REGISTRY_URL", services.npm.Url().c_str(), 1);
  setenv("TARVEX_PYPI_URL", services.pypi.Url().c_str(), 1);
  auto parser = parts::parser::usecase::NewParserUC();
  std::ostringstream console;  // the progress bar
  auto rules = parts::rules::usecase::NewRulesUC(parser);
  auto uc = std::make_shared<parts::analyzer::usecase::analyzerUC>(
      parser, rules, parts::packages::usecase::NewPackageLookups(rules), std::cin, std::cout,
      console);
  uc->SetWorkers(workers);
  auto common = model::NewCommon();
  model::Params params;
  params.Path = dir;
  params.ProjectRoot = dir;
  params.WalkMode = true;
  params.LayersMode = true;
  params.SilentMode = true;
  auto [analyses, err] = uc->AnalyzeDir(params, *common, nullptr);
  if (err) Fail("cannot analyse " + dir + ": " + err.Message());
  WriteFindings(file.c_str(), analyses, uc->AnalyzeCommon(*common));
  return 0;
}

std::string Directory(const std::string& dir) {
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(real)) Fail("not a directory: " + dir);
  return real.string();
}

// The options and the directories to measure; the directories as real paths.
std::vector<std::string> ParseOptions(int argc, char** argv, Options& o, std::string& findings) {
  std::vector<std::string> dirs;
  CLI::App app(
      "Times `tarvex repo -s` against reading and parsing the same files, on large corpora, "
      "generated files, and how one file of chained calls, chained assignments or nested "
      "brackets scales.");
  app.add_option("--runs", o.runs, "measured runs per figure (medians)")
      ->check(CLI::PositiveNumber);
  app.add_option("--threads", o.threads,
                 "thread counts, comma-separated (default 1 and every "
                 "logical processor)")
      ->delimiter(',')
      ->allow_extra_args(false)  // one list per flag: the directories are no thread counts
      ->check(CLI::Range(size_t{1}, size_t{4096}));
  app.add_option("--tarvex", o.tarvex, "the tool (default: tarvex beside this program's folder)");
  app.add_option("--parse-only", o.parseOnly,
                 "the parse-only program (default: tarvex-parse-only beside this program)");
  app.add_option("--documents", o.documents, "package documents the registry stand-ins serve");
  app.add_option("--six-copies", o.sixCopies,
                 "a corpus and a tree of six copies of it: both measured and compared");
  app.add_flag("!--no-generated", o.generated,
               "skip the generated files of one large array literal");
  app.add_flag("!--no-scaling", o.scaling,
               "skip the files of chained calls, chained assignments and nested brackets");
  app.add_option("--keep", o.keep,
                 "a directory for the normalised result.json of each run "
                 "(<corpus>-<threads>t-<run>.json)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--findings", findings, "write the findings of an in-process analysis instead");
  app.add_option("dirs", dirs, "source trees to measure");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::exit(app.exit(e));
  }
  if (o.threads.empty()) o.threads = {1, std::max(1u, std::thread::hardware_concurrency())};
  std::sort(o.threads.begin(), o.threads.end());
  o.threads.erase(std::unique(o.threads.begin(), o.threads.end()), o.threads.end());
  for (std::string& dir : dirs) dir = Directory(dir);
  if (!o.sixCopies.first.empty()) {
    o.sixCopies = {Directory(o.sixCopies.first), Directory(o.sixCopies.second)};
    for (const std::string& dir : {o.sixCopies.first, o.sixCopies.second}) {
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
  }
  if (findings.empty() ? dirs.empty() && !o.generated && !o.scaling : dirs.size() != 1) {
    Fail(findings.empty() ? "nothing to measure" : "--findings takes one directory");
  }
  return dirs;
}

int Main(int argc, char** argv) {
  Options o;
  std::string findings;
  const std::vector<std::string> dirs = ParseOptions(argc, argv, o, findings);
  // The project's code in this process (the walk, the in-process analysis)
  // logs nothing.
  setenv("env", "test", 0);
  setenv("version", "v0.0.0-bench", 0);
  logs::Options quiet;
  quiet.min_level = logs::Level::Error;
  quiet.color = false;
  quiet.with_caller = false;
  logs::Configure(quiet, [](std::string_view) {});
  std::signal(SIGPIPE, SIG_IGN);
  const Services services(o.documents);
  if (!findings.empty()) return Findings(findings, dirs.front(), o.threads.front(), services);
  o.tarvex = ProgramPath(o.tarvex, "../tarvex");
  o.parseOnly = ProgramPath(o.parseOnly, "tarvex-parse-only");

  char workTemplate[] = "/tmp/tarvex-bench-XXXXXX";
  if (mkdtemp(workTemplate) == nullptr) Fail("cannot make a work directory");
  const std::string work = workTemplate;
  fs::create_directories(work + "/home");

  std::printf("medians of %d runs; %u logical processors; load average %s\n", o.runs,
              std::thread::hardware_concurrency(), LoadAverage().c_str());
  std::printf("tool %s; parse-only %s; package documents %s\n\n", o.tarvex.c_str(),
              o.parseOnly.c_str(), o.documents.c_str());
  std::fflush(stdout);
  std::vector<Target> targets;
  std::map<std::string, DirRuns> measured;
  for (const std::string& dir : dirs) measured[dir] = MeasureDir(o, services, work, dir, targets);
  if (!o.sixCopies.first.empty()) {
    CompareCopies(measured[o.sixCopies.first], measured[o.sixCopies.second],
                  fs::path(o.sixCopies.first).filename().string(), targets);
  }
  if (o.generated) MeasureGenerated(o, services, work, targets);
  if (o.scaling) MeasureScaling(o, services, work, targets);

  std::printf("== targets\n");
  for (const Target& t : targets) {
    std::printf("%-62s %9s  %s\n", t.What.c_str(), t.Value.c_str(), Verdict(t.Met));
  }
  for (const std::string& v : services.platform.Violations()) {
    std::printf("platform stand-in: protocol violation: %s\n", v.c_str());
  }
  std::printf("load average after the runs: %s\n", LoadAverage().c_str());
  fs::remove_all(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // What a library throws (a file that cannot be read, a document that is no
  // JSON) fails the run as every other error does.
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
