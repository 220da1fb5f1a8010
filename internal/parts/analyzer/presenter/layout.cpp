// Tree layout: one column per level below the box, the leaves of a parent in
// consecutive rows, each parent centred on its children, neighbouring
// subtrees at least one row apart (compared column by column along their
// contours), the siblings between two subtrees that had to be pushed apart
// spread evenly. Then rows are lifted so none is negative and turned into
// pixels, and the box is sized to hold the deepest column and lowest row.
//
// Cost: a node is compared only with the left siblings whose subtrees can
// reach within one row of its own (found through a max-tree over the
// siblings' lowest rows), and a contour is computed only down to the columns
// both subtrees have. The comparisons themselves use contours summed top-down
// exactly as the plain algorithm does, so rounding decides ties the same way.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "internal/parts/analyzer/presenter/analyzer_presenter.h"

namespace tarvex::parts::analyzer::presenter {

using model::CustomNodeSchemaType;
using model::SchemaNode;

namespace {

constexpr double kMinDistance = 1.0;
constexpr int64_t kColumnWidth = 400;
constexpr double kRowHeight = 150.0;
constexpr double kNone = -std::numeric_limits<double>::infinity();
// The sibling filter sums rows in another order than the comparison; it lets
// through anything within this much of a conflict.
constexpr double kFilterSlack = 1e-3;
// A node compared again after every push it gets stops after this many
// comparisons with its siblings (a safety net; real trees need a few).
constexpr size_t kMaxPasses = 100000;

// Two subtrees closer than one row by less than this count as one row apart.
// Contour rows are sums that round; without the margin a push smaller than
// the rounding is lost when added and asked for again without end.
double TieMargin(double a, double b) { return 1e-9 * (1.0 + std::abs(a) + std::abs(b)); }

// The rows a laid-out subtree spans below its top node, relative to the top
// node's frame without the top node's own Mod.
struct SubtreeExtent {
  int height = 0;  // levels below the top node; 0 for a leaf
  double innerMin = 0.0;
  double innerMax = 0.0;
};

// Max-tree over the siblings of one parent: the lowest row of each laid-out
// sibling's subtree below the sibling itself (kNone for leaves).
class SiblingBottoms {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  explicit SiblingBottoms(size_t n) {
    while (size_ < n) size_ <<= 1;
    tree_.assign(2 * size_, kNone);
  }

  void Set(size_t i, double value) {
    i += size_;
    tree_[i] = value;
    for (i >>= 1; i >= 1; i >>= 1) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
  }

  // The first index in [lo, hi) holding more than threshold, or npos.
  size_t FindFirst(size_t lo, size_t hi, double threshold) const {
    if (lo >= hi) return npos;
    size_t left[128];
    size_t right[64];
    int nl = 0;
    int nr = 0;
    for (size_t l = lo + size_, r = hi + size_; l < r; l >>= 1, r >>= 1) {
      if (l & 1) left[nl++] = l++;
      if (r & 1) right[nr++] = --r;
    }
    while (nr > 0) left[nl++] = right[--nr];
    for (int k = 0; k < nl; ++k) {
      size_t node = left[k];
      if (!(tree_[node] > threshold)) continue;
      while (node < size_) node = tree_[2 * node] > threshold ? 2 * node : 2 * node + 1;
      return node - size_;
    }
    return npos;
  }

 private:
  size_t size_ = 1;
  std::vector<double> tree_;
};

// One side of a subtree: per column from top's column down to lastColumn,
// the smallest (left) or largest (right) row, each node's row taken with
// the Mod values of its ancestors inside the subtree added top-down;
// topMod stands for top's own Mod. Index 0 is top's column.
std::vector<double> Contour(const SchemaNode* top, double topMod, int lastColumn, bool left) {
  std::vector<double> out;
  const int first = top->Shift.X;
  std::vector<std::pair<const SchemaNode*, double>> stack{{top, 0.0}};
  while (!stack.empty()) {
    auto [n, offset] = stack.back();
    stack.pop_back();
    double value = n->Shift.Y + offset;
    size_t at = static_cast<size_t>(n->Shift.X - first);
    if (at >= out.size()) out.resize(at + 1, std::numeric_limits<double>::quiet_NaN());
    double& entry = out[at];
    if (std::isnan(entry) || (left ? value < entry : value > entry)) entry = value;
    if (n->Shift.X >= lastColumn) continue;
    double below = offset + (n == top ? topMod : n->Mod);
    for (const SchemaNode* c : n->Child) stack.emplace_back(c, below);
  }
  return out;
}

}  // namespace

struct analyzerPresenter::LayoutFrame {
  SchemaNode* node;
  int depth;
  size_t index;  // in the parent's Child list
  size_t next = 0;
  std::vector<SubtreeExtent> children;    // per child, once laid out
  std::optional<SiblingBottoms> bottoms;  // with two children or more

  LayoutFrame(SchemaNode* n, int d, size_t i) : node(n), depth(d), index(i) {
    children.resize(n->Child.size());
    if (n->Child.size() >= 2) bottoms.emplace(n->Child.size());
  }
};

void analyzerPresenter::processCoordinates(SchemaNode* box) {
  // Post-order: a node is placed after its subtree and its left siblings.
  std::vector<LayoutFrame> stack;
  stack.emplace_back(box, -1, 0);
  while (!stack.empty()) {
    LayoutFrame& f = stack.back();
    if (f.next < f.node->Child.size()) {
      size_t i = f.next++;
      SchemaNode* child = f.node->Child[i];
      int depth = f.depth + 1;
      stack.emplace_back(child, depth, i);  // invalidates f
      continue;
    }
    SubtreeExtent extent;
    if (!f.node->Child.empty()) {
      extent.innerMin = std::numeric_limits<double>::infinity();
      extent.innerMax = kNone;
      for (size_t i = 0; i < f.node->Child.size(); ++i) {
        const SchemaNode* c = f.node->Child[i];
        const SubtreeExtent& ce = f.children[i];
        double lo = c->Shift.Y;
        double hi = c->Shift.Y;
        if (ce.height > 0) {
          lo = std::min(lo, c->Mod + ce.innerMin);
          hi = std::max(hi, c->Mod + ce.innerMax);
        }
        extent.innerMin = std::min(extent.innerMin, lo);
        extent.innerMax = std::max(extent.innerMax, hi);
        extent.height = std::max(extent.height, ce.height + 1);
      }
    }
    LayoutFrame* parent = stack.size() >= 2 ? &stack[stack.size() - 2] : nullptr;
    if (parent != nullptr) parent->children[f.index] = extent;
    calculateCoordinates(f.node, f.depth, f.index, parent);
    if (parent != nullptr && parent->bottoms && extent.height > 0) {
      parent->bottoms->Set(f.index, f.node->Mod + extent.innerMax);
    }
    stack.pop_back();
  }
}

void analyzerPresenter::calculateCoordinates(SchemaNode* node, int depth, size_t index,
                                             LayoutFrame* parentFrame) {
  node->Shift.X = depth;
  if (node->Node != nullptr && node->Node->SchemaType == CustomNodeSchemaType::kTrustBoundaryNode) {
    node->Shift.Y = 0.0;
    return;
  }
  const bool leftmost = parentFrame == nullptr || index == 0;
  const SchemaNode* prev = leftmost ? nullptr : parentFrame->node->Child[index - 1];
  const auto& children = node->Child;
  if (children.empty()) {
    node->Shift.Y = leftmost ? 0.0 : prev->Shift.Y + 1.0;
    return;
  }
  double mid = children.size() == 1 ? children.front()->Shift.Y
                                    : (children.front()->Shift.Y + children.back()->Shift.Y) * 0.5;
  if (leftmost) {
    node->Shift.Y = mid;
    return;
  }
  node->Shift.Y = prev->Shift.Y + 1.0;
  node->Mod = node->Shift.Y - mid;
  checkForConflicts(node, index, *parentFrame);
}

void analyzerPresenter::checkForConflicts(SchemaNode* node, size_t index,
                                          LayoutFrame& parentFrame) {
  const SubtreeExtent& own = parentFrame.children[index];
  const int column = node->Shift.X;
  const int ownLast = column + own.height;
  // A pass compares the node with its left siblings in order, against the
  // node's left contour as it was when the pass began. Spreading the
  // siblings between two pushed-apart subtrees starts a new pass; the
  // interrupted one then goes on with its old contour.
  struct Pass {
    double mod;  // the node's Mod when the pass began
    size_t next;
    std::vector<double> left;  // computed on demand
    int leftLast;
  };
  std::vector<Pass> passes;
  passes.push_back({node->Mod, 0, {}, column});
  size_t spent = 0;
  while (!passes.empty()) {
    Pass& pass = passes.back();
    double threshold = pass.mod + own.innerMin - kMinDistance - kFilterSlack;
    size_t i = parentFrame.bottoms->FindFirst(pass.next, index, threshold);
    if (i == SiblingBottoms::npos) {
      passes.pop_back();
      continue;
    }
    pass.next = i + 1;
    SchemaNode* sibling = parentFrame.node->Child[i];
    int last = std::min(column + parentFrame.children[i].height, ownLast);
    if (last <= column) continue;
    if (pass.leftLast < last) {
      pass.left = Contour(node, pass.mod, last, true);
      pass.leftLast = last;
    }
    std::vector<double> right = Contour(sibling, sibling->Mod, last, false);
    double shift = 0.0;
    for (int k = column + 1; k <= last; ++k) {
      double l = pass.left[k - column];
      double r = right[k - column];
      double distance = l - r;
      if (shift + distance < kMinDistance - TieMargin(l, r)) shift = kMinDistance - distance;
    }
    if (shift <= 0.0) continue;
    node->Shift.Y += shift;
    node->Mod += shift;
    // Spread the siblings between the two evenly; each takes its subtree.
    if (index - i - 1 == 0) continue;
    double step = (node->Shift.Y - sibling->Shift.Y) / static_cast<double>(index - i);
    size_t c = 1;
    for (size_t k = i + 1; k < index; ++k, ++c) {
      SchemaNode* between = parentFrame.node->Child[k];
      double delta = step * static_cast<double>(c) + sibling->Shift.Y - between->Shift.Y;
      between->Shift.Y += delta;
      between->Mod += delta;
      const SubtreeExtent& be = parentFrame.children[k];
      if (be.height > 0) parentFrame.bottoms->Set(k, between->Mod + be.innerMax);
    }
    if (++spent > kMaxPasses) return;
    passes.push_back({node->Mod, 0, {}, column});  // invalidates pass
  }
}

void analyzerPresenter::checkAllChildrenOnScreen(SchemaNode* box) const {
  std::vector<double> left = Contour(box, box->Mod, std::numeric_limits<int>::max(), true);
  double lift = 0.0;
  for (double v : left) {
    if (v < 0.0) lift = std::max(lift, -v);
  }
  if (lift > 0.0) {
    box->Shift.Y += lift;
    box->Mod += lift;
  }
}

void analyzerPresenter::calculateFinalPositions(SchemaNode* box) {
  std::vector<std::pair<SchemaNode*, double>> stack{{box, 0.0}};
  while (!stack.empty()) {
    auto [n, offset] = stack.back();
    stack.pop_back();
    if (n->Node != nullptr && n->Node->SchemaType == CustomNodeSchemaType::kExternalEntityNode) {
      ExternalEntities.push_back(n);  // placed beside the box instead
      continue;
    }
    n->Shift.Y += offset;
    if (n->Node != nullptr && n->Node->TrustBoundaryNode != nullptr) {
      int& maxX = TrustBoundaryNodesMaxXShift.try_emplace(n->TrustBoundaryId, 0).first->second;
      maxX = std::max(maxX, n->Shift.X);
      double& maxY = TrustBoundaryNodesMaxYShift.try_emplace(n->TrustBoundaryId, 0.0).first->second;
      maxY = std::max(maxY, n->Shift.Y);
    }
    double below = offset + n->Mod;
    for (auto it = n->Child.rbegin(); it != n->Child.rend(); ++it) stack.emplace_back(*it, below);
    if (n == box) {
      n->Position = {.Y = -50, .X = -50};
    } else {
      n->Position = {.Y = static_cast<int64_t>(n->Shift.Y * kRowHeight),
                     .X = n->Shift.X * kColumnWidth};
    }
    n->PositionAbsolute = n->Position;
  }
}

void analyzerPresenter::resizeTrustBoundaryNode(SchemaNode* box) {
  auto x = TrustBoundaryNodesMaxXShift.find(box->Id);
  auto y = TrustBoundaryNodesMaxYShift.find(box->Id);
  int64_t maxX = x == TrustBoundaryNodesMaxXShift.end() ? 0 : x->second;
  double maxY = y == TrustBoundaryNodesMaxYShift.end() ? 0.0 : y->second;
  box->Style.Width = maxX * kColumnWidth + 450;
  box->Style.Height = static_cast<int64_t>((maxY + 1.0) * kRowHeight) + 50;
}

}  // namespace tarvex::parts::analyzer::presenter
