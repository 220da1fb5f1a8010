/*
 * Grows a random tree one node at a time from a seeded generator, choosing each parent by the
 * shares in the shape, then shuffles the child lists.
 */
#include "support/random_tree.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tarvex::testing {

void GrowRandomTree(AnalysisGraph& g, uint64_t seed, size_t nodes, const TreeShape& shape) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  // Nodes that may take children, with their depth below the root.
  std::vector<model::CustomNode*> parents{g.root()};
  std::vector<int> depth{0};
  std::vector<size_t> hubs;
  std::vector<model::CustomNode*> all{g.root()};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (size_t i = 0; i < nodes; ++i) {
    size_t p;
    double r = coin(rng);
    if (r < shape.chain) {
      // One to eight places from the end of the nodes that may take children.
      size_t back = 1 + pick(std::min<size_t>(8, parents.size()));
      p = parents.size() - back;
    } else if (r < shape.chain + shape.hub) {
      // Until all hubs exist, a new one is added about one time in four. shape.hubs must be at
      // least 1 when shape.hub is above 0, or the pick below divides by zero.
      if (hubs.size() < static_cast<size_t>(shape.hubs) && (hubs.empty() || pick(4) == 0)) {
        hubs.push_back(pick(parents.size()));
      }
      p = hubs[pick(hubs.size())];
    } else {
      p = pick(parents.size());
    }
    if (depth[p] >= shape.maxDepth) p = 0;
    std::string name = "n" + std::to_string(i);
    if (coin(rng) < shape.entities) {
      all.push_back(g.Entity(parents[p], name));
      continue;
    }
    all.push_back(g.Function(parents[p], name));
    // parents and depth share their indices; an entity enters neither, so it is never picked as a
    // parent.
    parents.push_back(all.back());
    depth.push_back(depth[p] + 1);
  }
  for (model::CustomNode* n : all) std::shuffle(n->Child.begin(), n->Child.end(), rng);
}

}  // namespace tarvex::testing
