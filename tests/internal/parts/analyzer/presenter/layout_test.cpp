#include "internal/parts/analyzer/presenter/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "internal/parts/analyzer/presenter/analyzer_presenter.h"
#include "internal/parts/analyzer/presenter/presenter_test_support.h"
#include "internal/parts/analyzer/presenter/tree.h"
#include "support/random_tree.h"

namespace tarvex::parts::analyzer::presenter {
namespace {

using namespace fixtures;

TEST(LayoutTest, Examples) {
  struct Case {
    const char* tree;
    const char* layout;
  };
  const std::vector<Case> cases = {
      {"", "box 450x200"},
      {"A(B(C))", "A(0,0) B(400,0) C(800,0) box 1250x200"},
      {"a,b,c", "a(0,0) b(0,150) c(0,300) box 450x500"},
      {"P(c1,c2)", "P(0,75) c1(400,0) c2(400,150) box 850x350"},
      // B first in row 1.5, pushed by 1.0 to row 2.5.
      {"A(a1,a2),B(b1,b2)",
       "A(0,75) B(0,375) a1(400,0) a2(400,150) b1(400,300) b2(400,450) "
       "box 850x650"},
      // B pushed by 0.5 to row 4.5; m1 and m2 spread to rows 1 + 3.5/3 and
      // 1 + 2 x 3.5/3, truncated to pixels.
      {"A(a1,a2,a3),m1,m2,B(b1,b2,b3,b4)",
       "A(0,150) B(0,675) a1(400,0) a2(400,150) a3(400,300) b1(400,450) b2(400,600) "
       "b3(400,750) b4(400,900) m1(0,325) m2(0,500) box 850x1100"},
      // b1's children would reach row -2: everything moves down by 2 rows.
      {"A,B(b1(c1,c2,c3,c4,c5,c6,c7))",
       "A(0,300) B(0,450) b1(400,450) c1(800,0) c2(800,150) c3(800,300) c4(800,450) "
       "c5(800,600) c6(800,750) c7(800,900) box 1250x1100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    AnalysisGraph g;
    Build(g, c.tree);
    EXPECT_EQ(Layout(Present(g, Level(2))), c.layout);
  }
}

TEST(LayoutTest, NodesOutsideTheBoundaryDoNotWidenTheBox) {
  AnalysisGraph g;
  Build(g, "A(B)");
  for (CustomNode* n : {g.root()->Child[0], g.root()->Child[0]->Child[0]}) {
    n->TrustBoundaryNode = nullptr;
  }
  EXPECT_EQ(Layout(Present(g, Level(2))), "A(0,0) B(400,0) box 450x200");
}

// The layout written out plainly and recursively, every contour computed
// afresh for each comparison, every share of a push handed out at once: the
// reference the presenter's layout must match. A node with children that is
// not the first is compared, column by column from its children's down, with
// the nearest sibling before it that reaches the column; rows within a
// rounding margin of one apart count as one apart.
class PlainLayout {
 public:
  void Run(SchemaNode* box) {
    Coordinates(box, -1);
    std::map<int, double> left;
    Contour(box, left, 0.0, true);
    double lift = 0.0;
    for (const auto& [column, row] : left) {
      if (row < 0.0) lift = std::max(lift, -row);
    }
    if (lift > 0.0) {
      box->Shift.Y += lift;
      box->Mod += lift;
    }
    Final(box, box, 0.0);
  }

 private:
  void Coordinates(SchemaNode* n, int depth) {
    for (SchemaNode* c : n->Child) Coordinates(c, depth + 1);
    n->Shift.X = depth;
    if (n->Node->SchemaType == CustomNodeSchemaType::kTrustBoundaryNode) {
      n->Shift.Y = 0.0;
      return;
    }
    SchemaNode* prev = n->GetPrevSibling();
    if (n->Child.empty()) {
      n->Shift.Y = n->IsLeftMost() ? 0.0 : prev->Shift.Y + 1.0;
    } else if (n->Child.size() == 1) {
      if (n->IsLeftMost()) {
        n->Shift.Y = n->Child[0]->Shift.Y;
      } else {
        n->Shift.Y = prev->Shift.Y + 1.0;
        n->Mod = n->Shift.Y - n->Child[0]->Shift.Y;
      }
    } else {
      double mid = (n->GetLeftMostChild()->Shift.Y + n->Child.back()->Shift.Y) * 0.5;
      if (n->IsLeftMost()) {
        n->Shift.Y = mid;
      } else {
        n->Shift.Y = prev->Shift.Y + 1.0;
        n->Mod = n->Shift.Y - mid;
      }
    }
    if (!n->Child.empty() && !n->IsLeftMost()) Conflicts(n);
  }

  void Contour(const SchemaNode* n, std::map<int, double>& c, double offset, bool left) {
    double v = n->Shift.Y + offset;
    auto it = c.find(n->Shift.X);
    if (it == c.end()) {
      c[n->Shift.X] = v;
    } else {
      it->second = left ? std::min(it->second, v) : std::max(it->second, v);
    }
    for (const SchemaNode* ch : n->Child) Contour(ch, c, offset + n->Mod, left);
  }

  static int Height(const SchemaNode* n) {
    int h = 0;
    for (const SchemaNode* c : n->Child) h = std::max(h, Height(c) + 1);
    return h;
  }

  void Conflicts(SchemaNode* n) {
    const std::vector<SchemaNode*>& siblings = n->Parent->Child;
    const int j = n->Parent->GetChildIndex(n);
    for (int level = 1; level <= Height(n); ++level) {
      int i = j - 1;
      while (i >= 0 && Height(siblings[static_cast<size_t>(i)]) < level) --i;
      if (i < 0) return;  // no sibling before reaches this deep
      SchemaNode* s = siblings[static_cast<size_t>(i)];
      std::map<int, double> l;
      std::map<int, double> r;
      Contour(n, l, 0.0, true);
      Contour(s, r, 0.0, false);
      const int k = n->Shift.X + level;
      double distance = l[k] - r[k];
      double margin = 1e-9 * (1.0 + std::abs(l[k]) + std::abs(r[k]));
      if (distance >= 1.0 - margin) continue;
      double push = 1.0 - distance;
      n->Shift.Y += push;
      n->Mod += push;
      for (int c = 1; c < j - i; ++c) {
        SchemaNode* m = siblings[static_cast<size_t>(i) + static_cast<size_t>(c)];
        double share = push * c / (j - i);
        m->Shift.Y += share;
        m->Mod += share;
      }
    }
  }

  void Final(SchemaNode* n, SchemaNode* box, double offset) {
    n->Shift.Y += offset;
    for (SchemaNode* c : n->Child) Final(c, box, offset + n->Mod);
    if (n == box) {
      n->Position = {.Y = -50, .X = -50};
    } else {
      n->Position = {.Y = static_cast<int64_t>(n->Shift.Y * 150.0), .X = int64_t{n->Shift.X} * 400};
    }
  }
};

// Two identical trees of a random shape.
std::pair<SchemaNode*, SchemaNode*> RandomTwins(std::mt19937& rng) {
  CustomNode* root = model::NewCustomNode();
  root->SchemaType = CustomNodeSchemaType::kTrustBoundaryNode;
  CustomNode* process = model::NewCustomNode();
  process->SchemaType = CustomNodeSchemaType::kProcessNode;
  process->TrustBoundaryNode = root;
  auto make = [&](CustomNode* node) {
    SchemaNode* s = model::NewSchemaNode();
    s->Node = node;
    return s;
  };
  SchemaNode* a = make(root);
  SchemaNode* b = make(root);
  a->Id = b->Id = "box";
  std::vector<std::tuple<SchemaNode*, SchemaNode*, int>> open{{a, b, 0}};
  std::discrete_distribution<int> fanout({30, 20, 20, 12, 8, 5, 3, 2});
  size_t count = 0;
  while (!open.empty() && count < 80) {
    auto [pa, pb, depth] = open.back();
    open.pop_back();
    int n = depth == 0 ? 2 + static_cast<int>(rng() % 7) : depth >= 6 ? 0 : fanout(rng);
    for (int i = 0; i < n; ++i, ++count) {
      SchemaNode* ca = make(process);
      SchemaNode* cb = make(process);
      ca->Parent = pa;
      cb->Parent = pb;
      ca->TrustBoundaryId = cb->TrustBoundaryId = "box";
      pa->Child.push_back(ca);
      pb->Child.push_back(cb);
      open.emplace_back(ca, cb, depth + 1);
    }
  }
  return {a, b};
}

TEST(LayoutTest, MatchesThePlainAlgorithmOnRandomTrees) {
  std::mt19937 rng(20240611);
  int spread = 0;
  for (int round = 0; round < 3000; ++round) {
    auto [mine, plain] = RandomTwins(rng);
    PlainLayout().Run(plain);
    analyzerPresenter presenter;
    presenter.processCoordinates(mine);
    presenter.checkAllChildrenOnScreen(mine);
    presenter.calculateFinalPositions(mine);
    std::vector<std::pair<SchemaNode*, SchemaNode*>> stack{{mine, plain}};
    while (!stack.empty()) {
      auto [m, p] = stack.back();
      stack.pop_back();
      ASSERT_EQ(m->Shift.X, p->Shift.X) << "round " << round;
      // The two sum rows in another order: they agree to the rounding, and
      // a row a rounding short of a whole pixel may lose that pixel.
      ASSERT_NEAR(m->Shift.Y, p->Shift.Y, 1e-9) << "round " << round;
      ASSERT_NEAR(m->Mod, p->Mod, 1e-9) << "round " << round;
      ASSERT_EQ(m->Position.X, p->Position.X) << "round " << round;
      ASSERT_NEAR(m->Position.Y, p->Position.Y, 1) << "round " << round;
      if (m->Shift.Y != std::floor(m->Shift.Y)) ++spread;
      for (size_t i = 0; i < m->Child.size(); ++i) stack.emplace_back(m->Child[i], p->Child[i]);
    }
  }
  EXPECT_GT(spread, 100);  // the trees did exercise the spreading
}

// Sums along its contours that round to just under one row apart, so the
// exact comparison pushed a node by less than its rounding again and again.
TEST(LayoutTest, NearTiesEnd) {
  AnalysisGraph g;
  Build(g,
        "n(n(n,n(n(n(n,n,n),n(n),n(n,n,n),n(n,n,n,n),n(n,n,n,n,n))),n(n(n(n)))),n(n(n(n(n),n(n,"
        "n),n(n,n)),n(n(n,n,n,n)))),n(n(n,n(n(n,n),n(n,n),n,n(n),n(n,n,n,n,n,n),n),n(n(n,n,n,n),"
        "n,n(n,n))))),n(n)");
  SchemaData d = Present(g, Level(2));
  EXPECT_EQ(d.Nodes[0]->Style.Height, 6575);
}

TEST(LayoutTest, ManySiblingsWithChildren) {
  AnalysisGraph g;
  constexpr int kSiblings = 20000;
  for (int i = 0; i < kSiblings; ++i) g.Call(g.Function(g.root(), "f"), "c");
  SchemaData d = Present(g, Level(2));
  const SchemaNode* last = g.root()->Child.back()->SchemaNode();
  EXPECT_EQ(last->Position.Y, (kSiblings - 1) * 150);
  EXPECT_EQ(last->Child[0]->Position.Y, (kSiblings - 1) * 150);
  EXPECT_EQ(d.Nodes[0]->Style.Height, kSiblings * 150 + 50);
}

// What holds for every diagram, at any size: the box at most one row per
// node high and one column per node wide; coordinates that fit in 32 bits;
// in every column the nodes, taken in tree order, at least one row apart (so
// no two share a place and neighbouring subtrees never meet); entity grids
// that do not overlap.
void ExpectSaneLayout(const SchemaData& d) {
  SchemaNode* box = d.Nodes[0];
  std::vector<const SchemaNode*> placed;
  ForEachInTree(box, [&](SchemaNode* n) {
    if (n != box && n->Type != CustomNodeSchemaType::kExternalEntityNode) placed.push_back(n);
  });
  const auto n = static_cast<int64_t>(placed.size());
  ASSERT_GE(n, 1);
  EXPECT_LE(box->Style.Height, 150 * n + 50);
  EXPECT_LE(box->Style.Width, 400 * n + 50);

  auto fits = [](int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  };
  size_t outside = 0;
  for (const SchemaNode* node : d.Nodes) {
    for (int64_t v : {node->Position.X, node->Position.Y, node->PositionAbsolute.X,
                      node->PositionAbsolute.Y, node->Style.Width, node->Style.Height}) {
      if (!fits(v)) ++outside;
    }
  }
  EXPECT_EQ(outside, 0u) << "coordinates beyond 32 bits";

  std::map<int, double> lastRow;  // column -> row of the last node met there
  std::set<std::pair<int64_t, int64_t>> places;
  size_t tooClose = 0;
  size_t shared = 0;
  for (const SchemaNode* node : placed) {
    auto [it, first] = lastRow.try_emplace(node->Shift.X, node->Shift.Y);
    if (!first) {
      if (node->Shift.Y - it->second < 1.0 - 1e-6) ++tooClose;
      it->second = node->Shift.Y;
    }
    if (!places.emplace(node->Position.X, node->Position.Y).second) ++shared;
  }
  EXPECT_EQ(tooClose, 0u) << "nodes less than a row apart in their column";
  EXPECT_EQ(shared, 0u) << "nodes sharing a place";

  std::vector<std::pair<int64_t, int64_t>> grids;  // [top, end) of each
  for (const auto& [key, group] : d.ExtGroupMap) {
    int64_t top = group.Nodes.front()->Position.Y;
    grids.emplace_back(top, top + group.Height * kEntityCellHeight);
  }
  std::sort(grids.begin(), grids.end());
  size_t overlapping = 0;
  for (size_t i = 1; i < grids.size(); ++i) {
    if (grids[i].first < grids[i - 1].second) ++overlapping;
  }
  EXPECT_EQ(overlapping, 0u) << "entity grids overlapping";
}

// Shapes on which the layout once pushed subtrees apart again and again, to
// boxes billions of pixels high with nodes on one spot.
TEST(LayoutTest, LargeRandomTreesStayInBounds) {
  using tarvex::testing::TreeShape;
  struct Case {
    TreeShape shape;
    uint64_t seed;
    size_t nodes;
  };
  const std::vector<Case> cases = {
      {{"any node a parent", 0.0, 0.0, 0, 1 << 30, 0.05}, 1, 20000},
      {{"chains and hubs", 0.3, 0.3, 20, 1 << 30, 0.05}, 2, 20000},
      {{"deep chains", 0.6, 0.2, 10, 1 << 30, 0.05}, 3, 20000},
      {{"many leaves under few parents", 0.1, 0.8, 5, 1 << 30, 0.05}, 4, 20000},
      {{"shallow, with hubs", 0.2, 0.5, 50, 12, 0.1}, 5, 20000},
      {{"flat, wide", 0.0, 0.9, 30, 6, 0.2}, 6, 20000},
      {{"many leaves under few parents", 0.1, 0.8, 5, 1 << 30, 0.05}, 8, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}, seed {}, {} nodes", c.shape.name, c.seed, c.nodes));
    AnalysisGraph g;
    tarvex::testing::GrowRandomTree(g, c.seed, c.nodes, c.shape);
    ExpectSaneLayout(Present(g, Level(2)));
  }
}

}  // namespace
}  // namespace tarvex::parts::analyzer::presenter
