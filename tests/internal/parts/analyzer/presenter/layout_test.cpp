#include "internal/parts/analyzer/presenter/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "internal/parts/analyzer/presenter/analyzer_presenter.h"
#include "internal/parts/analyzer/presenter/presenter_test_support.h"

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

// The layout written out plainly, one contour per comparison, recursively:
// the reference the presenter's layout must match to the last bit. Rows
// within a rounding margin of one apart count as one apart; without the
// margin, some trees ask for the same push below the rounding for ever.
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

  static int MaxKey(const std::map<int, double>& c) {
    return c.empty() ? 0 : std::max(c.rbegin()->first, 0);
  }

  void Conflicts(SchemaNode* n) {
    if (++calls_ > 5000) throw std::runtime_error("plain layout does not end");
    std::map<int, double> l;
    Contour(n, l, 0.0, true);
    double shift = 0.0;
    SchemaNode* s = n->Parent->GetLeftMostChild();
    while (s != nullptr && s != n) {
      std::map<int, double> r;
      Contour(s, r, 0.0, false);
      for (int k = n->Shift.X + 1; k <= std::min(MaxKey(r), MaxKey(l)); ++k) {
        double distance = l[k] - r[k];
        double margin = 1e-9 * (1.0 + std::abs(l[k]) + std::abs(r[k]));
        if (shift + distance < 1.0 - margin) shift = 1.0 - distance;
      }
      if (shift > 0) {
        n->Shift.Y += shift;
        n->Mod += shift;
        Center(n, s);
        shift = 0.0;
      }
      s = s->GetNextSibling();
    }
  }

  void Center(SchemaNode* n, SchemaNode* s) {
    int i = n->Parent->GetChildIndex(s);
    int j = n->Parent->GetChildIndex(n);
    if (j - i - 1 <= 0) return;
    double step = (n->Shift.Y - s->Shift.Y) / static_cast<double>(j - i);
    int c = 1;
    for (int k = i + 1; k < j; ++k, ++c) {
      SchemaNode* m = n->Parent->Child[static_cast<size_t>(k)];
      double delta = step * static_cast<double>(c) + s->Shift.Y - m->Shift.Y;
      m->Shift.Y += delta;
      m->Mod += delta;
    }
    Conflicts(n);
  }

  void Final(SchemaNode* n, SchemaNode* box, double offset) {
    n->Shift.Y += offset;
    for (SchemaNode* c : n->Child) Final(c, box, offset + n->Mod);
    if (n == box) {
      n->Position = {.Y = -50, .X = -50};
    } else {
      n->Position = {.Y = static_cast<int64_t>(n->Shift.Y * 150.0), .X = n->Shift.X * 400};
    }
  }

  long calls_ = 0;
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
    try {
      PlainLayout().Run(plain);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": " << e.what();
      continue;
    }
    analyzerPresenter presenter;
    presenter.processCoordinates(mine);
    presenter.checkAllChildrenOnScreen(mine);
    presenter.calculateFinalPositions(mine);
    std::vector<std::pair<SchemaNode*, SchemaNode*>> stack{{mine, plain}};
    while (!stack.empty()) {
      auto [m, p] = stack.back();
      stack.pop_back();
      ASSERT_EQ(m->Shift.X, p->Shift.X) << "round " << round;
      ASSERT_EQ(m->Shift.Y, p->Shift.Y) << "round " << round;
      ASSERT_EQ(m->Mod, p->Mod) << "round " << round;
      ASSERT_EQ(m->Position.X, p->Position.X) << "round " << round;
      ASSERT_EQ(m->Position.Y, p->Position.Y) << "round " << round;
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
  EXPECT_EQ(d.Nodes[0]->Style.Height, 9193);
}

TEST(LayoutTest, ManySiblingsWithChildren) {
  AnalysisGraph g;
  constexpr int kSiblings = 20000;
  for (int i = 0; i < kSiblings; ++i) g.Call(g.Function(g.root(), "f"), "c");
  SchemaData d = Present(g, Level(2));
  const SchemaNode* last = g.root()->Child.back()->SchemaNode;
  EXPECT_EQ(last->Position.Y, (kSiblings - 1) * 150);
  EXPECT_EQ(last->Child[0]->Position.Y, (kSiblings - 1) * 150);
  EXPECT_EQ(d.Nodes[0]->Style.Height, kSiblings * 150 + 50);
}

}  // namespace
}  // namespace tarvex::parts::analyzer::presenter
