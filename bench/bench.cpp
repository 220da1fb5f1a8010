// Times the directory analysis against the cost of parsing alone.
//
//   tarvex-bench [--runs N] [--threads 1,16] [--only parse|analysis] DIR...
//
// For each directory and thread count it measures, each run in a fresh child
// process (so that peak memory is that run's own):
//   parse     read every source file of the tree and parse it with its
//             language's grammar on the given number of threads, keeping the
//             trees (the baseline: what tree-sitter costs by itself);
//   analysis  the directory analysis with its project layers (AnalyzeDir and
//             AnalyzeCommon) on as many workers, package look-ups answered by
//             loopback registry stand-ins.
// It prints the medians of the runs: files, MB, seconds, MB/s, peak RSS,
// RSS/source size, parses per file, then the ratio analysis/parse, the
// speed-ups between the smallest and the largest thread count, and the
// targets.
//
// With TARVEX_BENCH_DIGEST=FILE set, each analysis run also writes to FILE
// (after the timed window) a sorted line per analysis node that carries
// findings, so that two builds can be checked for the same results.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <CLI/CLI.hpp>

#include "internal/domain/model/common.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/usecase/usecase.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "standin/standin.h"
#include "support/counting_parser.h"
#include "tools/worker_pool.h"

namespace {

using namespace tarvex;

// One measured run, as the child reports it to the parent.
struct Sample {
  double seconds = 0;
  long peakRssKb = 0;
  size_t files = 0;
  size_t bytes = 0;
  size_t parses = 0;
  size_t analyses = 0;
  size_t layers = 0;
};

using testing::CountingParser;

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads and parses every source file of the tree on `threads` threads.
Sample MeasureParse(const std::string& dir, size_t threads) {
  Sample s;
  CountingParser parser;
  const auto start = std::chrono::steady_clock::now();
  auto [files, err] = parser.ScanDirForIgnoreFiles(dir, nullptr);
  if (err) {
    std::fprintf(stderr, "cannot scan %s: %s\n", dir.c_str(), err.Message().c_str());
    std::_Exit(2);
  }
  std::vector<model::TreePtr> trees(files.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
      trees[i] = parser.ParseFile(files[i].File, files[i].Language->SitterLanguage, nullptr).Value;
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  s.seconds = Since(start);
  s.files = parser.scannedFiles;
  s.bytes = parser.scannedBytes;
  s.parses = parser.parses;
  s.peakRssKb = PeakRssKb();
  return s;
}

// A registry document for any package: one of a few kinds, by the name.
std::string NpmDocument(const std::string& name) {
  static const std::vector<std::vector<std::string>> kinds = {
      {"http", "client"}, {"database", "sql"}, {"logger"}, {"utility"}};
  const auto& keywords = kinds[std::hash<std::string>()(name) % kinds.size()];
  return nlohmann::json({{"name", name}, {"description", "a package"}, {"keywords", keywords}})
      .dump();
}

std::string PyPIDocument(const std::string& name) {
  return nlohmann::json({{"info", {{"name", name}, {"summary", "a package"}, {"keywords", ""}}}})
      .dump();
}

// Registry answers as the registries label them. The stand-in's server does
// not compress a JSON type with parameters, so the timed window holds no
// compression work of the stand-in, which runs in this process.
constexpr const char* kRegistryType = "application/json; charset=utf-8";

// One line per node that carries findings, of every analysis and layer.
void WriteDigest(const char* file, const std::vector<model::Analysis>& analyses,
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
        if (n->SchemaType == model::CustomNodeSchemaType::kUnknown && n->SchemaAttributes.Empty())
          continue;
        std::string where = n->Location ? fmt::format("{}:{}:{}", n->Location->Path,
                                                      n->Location->Line, n->Location->Symbol)
                                        : "-";
        lines.push_back(
            fmt::format("{} | {} | {} | {} | {} | {} | {} | {} | {} | {}", a.Title, where, n->Name,
                        model::ToString(n->Type), model::ToString(n->SchemaType),
                        join(n->SchemaAttributes.Items()), join(n->SmartSchemaAttributes.Items()),
                        n->SchemaEdgeName.Get(), join(n->SchemaEdgeAttributes), n->Child.size()));
      }
    }
  }
  std::sort(lines.begin(), lines.end());
  std::ofstream out(file);
  for (const std::string& line : lines) out << line << "\n";
}

// The directory analysis and its layers on `threads` workers.
Sample MeasureAnalysis(const std::string& dir, size_t threads) {
  standin::NpmRegistry npm;
  standin::PyPI pypi;
  npm.Route("GET", "/*", [](const standin::RecordedRequest& r) {
    std::string name = r.Path.substr(1, r.Path.rfind("/latest") - 1);
    return standin::Answer{200, NpmDocument(name), kRegistryType};
  });
  pypi.Route("GET", "/pypi/*", [](const standin::RecordedRequest& r) {
    std::string name = r.Path.substr(6, r.Path.rfind("/json") - 6);
    return standin::Answer{200, PyPIDocument(name), kRegistryType};
  });
  setenv("TARVEX_NPM_REGISTRY_URL", npm.Url().c_str(), 1);
  setenv("TARVEX_PYPI_URL", pypi.Url().c_str(), 1);

  Sample s;
  auto parser = std::make_shared<CountingParser>();
  std::ostringstream console;  // the progress bar
  auto uc = std::make_shared<parts::analyzer::usecase::analyzerUC>(
      parser, parts::rules::usecase::NewRulesUC(parser), std::cin, std::cout, console);
  uc->SetWorkers(threads);
  auto common = model::NewCommon();
  model::Params params;
  params.Path = dir;
  params.ProjectRoot = dir;
  params.WalkMode = true;
  params.LayersMode = true;
  params.SilentMode = true;

  const auto start = std::chrono::steady_clock::now();
  auto [analyses, err] = uc->AnalyzeDir(params, *common, nullptr);
  if (err) {
    std::fprintf(stderr, "cannot analyse %s: %s\n", dir.c_str(), err.Message().c_str());
    std::_Exit(2);
  }
  std::vector<model::Analysis> layers = uc->AnalyzeCommon(*common);
  s.seconds = Since(start);
  s.files = parser->scannedFiles;
  s.bytes = parser->scannedBytes;
  s.parses = parser->parses;
  s.analyses = analyses.size();
  s.layers = layers.size();
  s.peakRssKb = PeakRssKb();
  if (const char* digest = std::getenv("TARVEX_BENCH_DIGEST")) {
    WriteDigest(digest, analyses, layers);
  }
  return s;
}

// Runs the measurement in a child process and reads its sample back.
Sample InChild(const std::function<Sample()>& measure) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    close(fds[0]);
    Sample s = measure();
    ssize_t written = write(fds[1], &s, sizeof s);
    std::_Exit(written == static_cast<ssize_t>(sizeof s) ? 0 : 3);
  }
  close(fds[1]);
  Sample s;
  ssize_t got = read(fds[0], &s, sizeof s);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof s) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a measured run failed\n");
    std::exit(2);
  }
  return s;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Sample MedianOf(const std::vector<Sample>& runs) {
  Sample m = runs.front();
  std::vector<double> seconds;
  std::vector<long> rss;
  for (const Sample& s : runs) {
    seconds.push_back(s.seconds);
    rss.push_back(s.peakRssKb);
  }
  m.seconds = Median(seconds);
  m.peakRssKb = Median(rss);
  return m;
}

void PrintRow(const char* mode, size_t threads, const Sample& s) {
  const double mb = s.bytes / 1e6;
  const double rssMb = s.peakRssKb / 1024.0;
  std::printf("%-9s %7zu %6zu %7.1f %8.3f %8.1f %9.0f %8.1f %8.2f\n", mode, threads, s.files, mb,
              s.seconds, mb / s.seconds, rssMb, s.peakRssKb * 1024.0 / s.bytes,
              s.files ? static_cast<double>(s.parses) / s.files : 0.0);
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<size_t> threads = {1, tarvex::tools::LogicalProcessors()};
  std::string only;
  std::vector<std::string> dirs;
  CLI::App app("Times parsing alone against the directory analysis with its layers.");
  app.add_option("--runs", runs, "measured runs per figure (medians)")->check(CLI::PositiveNumber);
  app.add_option("--threads", threads, "thread counts, comma-separated")
      ->delimiter(',')
      ->check(CLI::PositiveNumber);
  app.add_option("--only", only, "one mode")->check(CLI::IsMember({"parse", "analysis"}));
  app.add_option("dirs", dirs, "source trees to measure")->required();
  CLI11_PARSE(app, argc, argv);
  setenv("env", "test", 0);
  setenv("version", "v0.0.0-bench", 0);
  tarvex::logs::Options quiet;
  quiet.min_level = tarvex::logs::Level::Error;
  quiet.color = false;
  quiet.with_caller = false;
  tarvex::logs::Configure(quiet, [](std::string_view) {});

  const bool doParse = only.empty() || only == "parse";
  const bool doAnalysis = only.empty() || only == "analysis";
  std::printf("medians of %d runs; %zu logical processors\n\n", runs,
              tarvex::tools::LogicalProcessors());
  for (const std::string& dir : dirs) {
    std::printf("== %s\n", dir.c_str());
    std::printf("%-9s %7s %6s %7s %8s %8s %9s %8s %8s\n", "mode", "threads", "files", "MB",
                "seconds", "MB/s", "peakRSS", "RSS/src", "parses");
    std::map<size_t, Sample> parse;
    std::map<size_t, Sample> analysis;
    for (size_t t : threads) {
      if (doParse) {
        std::vector<Sample> samples;
        for (int r = 0; r < runs; ++r)
          samples.push_back(InChild([&] { return MeasureParse(dir, t); }));
        parse[t] = MedianOf(samples);
        PrintRow("parse", t, parse[t]);
      }
      if (doAnalysis) {
        std::vector<Sample> samples;
        for (int r = 0; r < runs; ++r) {
          samples.push_back(InChild([&] { return MeasureAnalysis(dir, t); }));
        }
        analysis[t] = MedianOf(samples);
        PrintRow("analysis", t, analysis[t]);
      }
    }
    if (!doParse || !doAnalysis) {
      std::printf("\n");
      continue;
    }
    std::printf("\n");
    for (size_t t : threads) {
      const double ratio = analysis[t].seconds / parse[t].seconds;
      std::printf("analysis/parse at %2zu threads: %5.2f   (target <= 2.0: %s)\n", t, ratio,
                  Verdict(ratio <= 2.0));
    }
    const size_t lo = *std::min_element(threads.begin(), threads.end());
    const size_t hi = *std::max_element(threads.begin(), threads.end());
    if (lo != hi) {
      const double parseSpeedup = parse[lo].seconds / parse[hi].seconds;
      const double analysisSpeedup = analysis[lo].seconds / analysis[hi].seconds;
      std::printf(
          "speed-up %zu -> %zu threads: parse %.2fx, analysis %.2fx = %.0f%% of parse's"
          "   (target >= 80%%: %s)\n",
          lo, hi, parseSpeedup, analysisSpeedup, 100 * analysisSpeedup / parseSpeedup,
          Verdict(analysisSpeedup >= 0.8 * parseSpeedup));
    }
    const Sample& top = analysis[hi];
    const double rssRatio = top.peakRssKb * 1024.0 / top.bytes;
    std::printf("analysis peak RSS / source size at %zu threads: %.1fx   (target <= 60x: %s)\n", hi,
                rssRatio, Verdict(rssRatio <= 60));
    std::printf("analyses: %zu, layers: %zu\n\n", top.analyses, top.layers);
  }
  return 0;
}
