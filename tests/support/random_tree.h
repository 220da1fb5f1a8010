// Large random analysis trees for the diagram layout's tests and benchmark:
// deep or wide, children in random order, many leaves under few parents.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/analysis_graph.h"

namespace tarvex::testing {

// How a random tree grows: each new node goes under one of the last few nodes
// made (a share `chain`, which makes it deep), under one of `hubs` nodes
// picked at random (a share `hub`: many leaves under few parents), or under
// any node made so far. A parent `maxDepth` levels below the root is replaced
// by the root. A share `entities` of the nodes are external entities, which
// get no children.
struct TreeShape {
  const char* name;
  double chain;
  double hub;
  int hubs;
  int maxDepth;
  double entities;
};

// Adds `nodes` function and entity nodes below g's root, then shuffles every
// child list. The same seed gives the same tree.
void GrowRandomTree(AnalysisGraph& g, uint64_t seed, size_t nodes, const TreeShape& shape);

}  // namespace tarvex::testing
