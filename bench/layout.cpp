// Times the diagram layout on large random trees.
//
//   tarvex-layout-bench [--runs N] [--sizes 10000,100000]
//
// For each tree shape and size it grows a random analysis tree (the same one
// for the same shape and size), makes its diagram once (the whole builder:
// walk, layout, User node and entity grids, hashes), then times the tree
// layout alone on the diagram's tree (columns and rows, lifting, positions,
// the box's size), the best of N runs (the least disturbed by other work on
// the machine): once right after a bare walk over
// the tree's nodes (hot), and once after the caches were flooded (cold). It
// prints the nodes laid out, the box's size, its rows per node (at most 1
// where the layout is sound), the times, and per shape and for all trees
// together the ratios of the largest size's times to the smallest's. A layout that grows as n log n
// stays near the ratio of the sizes (target: 10^5 nodes at most about 15
// times 10^4, cold); a tree of 10^4 nodes stays in the caches and one of 10^5
// does not, so the hot ratio follows the bare walk's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "internal/domain/model/arena.h"
#include "internal/parts/analyzer/presenter/analyzer_presenter.h"
#include "internal/parts/analyzer/presenter/tree.h"
#include "support/analysis_graph.h"
#include "support/random_tree.h"

namespace {

using namespace tarvex;
using parts::analyzer::presenter::analyzerPresenter;
using parts::analyzer::presenter::ForEachInTree;
using testing::TreeShape;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct Measure {
  size_t nodes = 0;  // laid out by the tree layout
  int64_t width = 0;
  int64_t height = 0;
  double walk = 0;     // seconds, best: a bare walk over the tree
  double hot = 0;      // seconds, best: the layout after that walk
  double cold = 0;     // seconds, best: the layout after flooding the caches
  double diagram = 0;  // seconds, once
};

// Writes a buffer larger than the caches, so that the next measure finds none
// of the tree in them.
void FloodCaches() {
  static std::vector<char> flood(256 << 20);
  for (size_t i = 0; i < flood.size(); i += 64) ++flood[i];
}

// A call chain with an entity at every call: every grid starts at the same
// row, so each is moved below the ones placed before it.
void GrowEntityChain(testing::AnalysisGraph& g, size_t nodes) {
  model::CustomNode* at = g.root();
  for (size_t i = 0; i + 1 < nodes; i += 2) {
    at = g.Call(at, "c" + std::to_string(i));
    g.Entity(at, "e" + std::to_string(i));
  }
}

Measure Run(const TreeShape* shape, size_t size, int runs) {
  Measure m;
  testing::AnalysisGraph g;
  if (shape != nullptr) {
    testing::GrowRandomTree(g, 20240611 + size, size, *shape);
  } else {
    GrowEntityChain(g, size);
  }
  model::Analysis analysis = g.Analysis();
  model::Params params;
  params.Verbose = 2;
  params.LayersMode = true;

  analyzerPresenter presenter;
  auto start = std::chrono::steady_clock::now();
  auto data = presenter.AnalysisToSchema(&analysis, params, {});
  m.diagram = Since(start);
  if (!data || data->Nodes.empty()) throw std::runtime_error("the tree made no diagram");
  model::SchemaNode* box = data->Nodes[0];
  m.width = box->Style.Width;
  m.height = box->Style.Height;
  ForEachInTree(box, [&](model::SchemaNode*) { ++m.nodes; });
  --m.nodes;  // the box

  std::vector<double> walks;
  std::vector<double> hot;
  std::vector<double> cold;
  for (int r = 0; r < 2 * runs; ++r) {
    const bool flooded = r % 2 == 1;
    ForEachInTree(box, [](model::SchemaNode* n) {
      n->Shift = {};
      n->Mod = 0;
    });
    if (flooded) FloodCaches();
    start = std::chrono::steady_clock::now();
    double rows = 0;
    ForEachInTree(box, [&](model::SchemaNode* n) { rows += n->Shift.Y; });
    if (!flooded) walks.push_back(Since(start));
    if (flooded) FloodCaches();
    analyzerPresenter fresh;
    start = std::chrono::steady_clock::now();
    fresh.processCoordinates(box);
    fresh.checkAllChildrenOnScreen(box);
    fresh.calculateFinalPositions(box);
    fresh.resizeTrustBoundaryNode(box);
    (flooded ? cold : hot).push_back(Since(start));
    if (box->Style.Height != m.height || rows != 0) {
      std::fprintf(stderr, "the layout gave another box the second time\n");
      std::exit(2);
    }
  }
  m.walk = Best(walks);
  m.hot = Best(hot);
  m.cold = Best(cold);
  return m;
}

int Main(int argc, char** argv) {
  CLI::App app{"Times the diagram layout on large random trees."};
  int runs = 5;
  std::vector<size_t> sizes = {10000, 100000};
  app.add_option("--runs", runs, "timed layouts per tree (the best counts)")
      ->check(CLI::Range(1, 1000));
  app.add_option("--sizes", sizes, "tree sizes in nodes")->delimiter(',');
  CLI11_PARSE(app, argc, argv);
  std::sort(sizes.begin(), sizes.end());

  const std::vector<TreeShape> shapes = {
      {"any node a parent", 0.0, 0.0, 0, 1 << 30, 0.05},
      {"chains and hubs", 0.3, 0.3, 20, 1 << 30, 0.05},
      {"deep chains", 0.6, 0.2, 10, 1 << 30, 0.05},
      {"few parents, many leaves", 0.1, 0.8, 5, 1 << 30, 0.05},
      {"shallow, with hubs", 0.2, 0.5, 50, 12, 0.1},
      {"flat, wide", 0.0, 0.9, 30, 6, 0.2},
  };
  std::printf("%-26s %7s %7s %15s %9s %8s %9s %9s %9s\n", "tree", "size", "nodes", "box px",
              "rows/node", "walk ms", "layout ms", "cold ms", "diagram s");
  double coldSmall = 0;  // all trees of the smallest and of the largest size
  double coldLarge = 0;
  for (size_t s = 0; s <= shapes.size(); ++s) {
    const TreeShape* shape = s < shapes.size() ? &shapes[s] : nullptr;
    const char* name = shape != nullptr ? shape->name : "entity at every call";
    std::vector<Measure> measures;
    for (size_t size : sizes) {
      Measure m = Run(shape, size, runs);
      measures.push_back(m);
      std::printf("%-26s %7zu %7zu %7ldx%-7ld %9.3f %8.3f %9.3f %9.3f %9.3f\n", name, size, m.nodes,
                  static_cast<long>(m.width), static_cast<long>(m.height),
                  (static_cast<double>(m.height) - 50) / 150 / static_cast<double>(m.nodes),
                  m.walk * 1e3, m.hot * 1e3, m.cold * 1e3, m.diagram);
      model::Arena::Run().Release();
    }
    if (measures.size() < 2) continue;
    const Measure& small = measures.front();
    const Measure& large = measures.back();
    double cold = large.cold / small.cold;
    coldSmall += small.cold;
    coldLarge += large.cold;
    std::printf(
        "%-26s %zu/%zu nodes: layout %.1fx cold, %.1fx hot (bare walk %.1fx), "
        "diagram %.1fx\n",
        name, sizes.back(), sizes.front(), cold, large.hot / small.hot, large.walk / small.walk,
        large.diagram / small.diagram);
  }
  if (sizes.size() < 2) return 0;
  double growth = static_cast<double>(sizes.back()) / static_cast<double>(sizes.front());
  double all = coldLarge / coldSmall;
  std::printf(
      "all trees, %zu/%zu nodes: layout %.1fx cold; target: at most about 1.5 times the "
      "growth in size (15x from 10^4 to 10^5 nodes): %s\n",
      sizes.back(), sizes.front(), all, all <= growth * 1.5 ? "met" : "missed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvex-layout-bench: %s\n", e.what());
    return 2;
  }
}
