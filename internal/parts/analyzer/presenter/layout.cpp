// Tree layout: one column per level below the box, the leaves of a parent in
// consecutive rows, each parent centred on its children, neighbouring
// subtrees at least one row apart, the siblings between two subtrees that had
// to be pushed apart spread along with the push. Then rows are lifted so none
// is negative and turned into pixels, and the box is sized to hold the deepest
// column and lowest row.
//
// A node with children that is not its parent's first child starts one row
// below its previous sibling. It is then compared with the siblings before it
// column by column, from its children's column down: in each column with the
// nearest of them that reaches that column (the last one whose subtree is that
// deep). Where the two are less than one row apart, the node's subtree moves
// down until they are one row apart, and the m siblings between the two, all
// of them shallower than that column, move down by even shares of the push:
// the k-th by k/(m+1) of it. Siblings that stood evenly spaced are thus spread
// evenly between the two. A push never brings two subtrees closer together,
// and every subtree ends up one row below a subtree before it, so the drawing
// takes at most one row per node and no two nodes meet.
//
// Cost: the children laid out so far keep, per column, their topmost and
// lowest rows as two lists with one offset each; a new child is compared and
// merged in the time of the shallower of the two, and the shares of the
// pushes are handed out in one sweep per parent. The layout takes time linear
// in the number of nodes, on a stack of its own.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/parts/analyzer/presenter/analyzer_presenter.h"

namespace tarvex::parts::analyzer::presenter {

using model::CustomNodeSchemaType;
using model::SchemaNode;

namespace {

constexpr double kMinDistance = 1.0;
constexpr int64_t kColumnWidth = 400;
constexpr double kRowHeight = 150.0;

// Two subtrees closer than one row by less than this count as one row apart.
// Rows are sums that round; without the margin a push smaller than the
// rounding could be asked for where the subtrees already touch.
double TieMargin(double a, double b) { return 1e-9 * (1.0 + std::abs(a) + std::abs(b)); }

bool IsBoundary(const SchemaNode* node) {
  return node->Node != nullptr &&
         node->Node->SchemaType == CustomNodeSchemaType::kTrustBoundaryNode;
}

}  // namespace

// One side of laid-out subtrees: per level below their top (level 0 is the
// top nodes' own column), the topmost (left side) or lowest (right side) row.
// Stored deepest level first, so a parent adds its own level at the end; a row
// is its entry plus the offset, in the frame of the top nodes' parent.
struct analyzerPresenter::LayoutSide {
  std::vector<double> rows;
  double offset = 0.0;

  size_t Height() const { return rows.size() - 1; }
  double At(size_t level) const { return rows[rows.size() - 1 - level] + offset; }
  void Set(size_t level, double row) { rows[rows.size() - 1 - level] = row - offset; }
  // The levels of `top`, which is not deeper, replace this side's.
  void CopyTop(const LayoutSide& top) {
    for (size_t level = 0; level <= top.Height(); ++level) Set(level, top.At(level));
  }
};

struct analyzerPresenter::LayoutFrame {
  SchemaNode* node;
  int depth;
  size_t index;  // in the parent's Child list
  size_t next = 0;
  // The children laid out so far (empty until the first).
  LayoutSide left;
  LayoutSide right;
  // (height, index) of the last child whose subtree is that many levels deep,
  // for falling heights (leaves left out): the nearest child reaching a level
  // is the topmost entry at least that deep.
  std::vector<std::pair<size_t, size_t>> reach;
  // The shares of pushes owed to the children between two pushed apart, as
  // differences along the Child list: a child at index t moves by
  // t * slope + base, summed over the entries up to t. `open` counts the
  // shares running, so that a child outside every share moves by exactly 0.
  struct Shares {
    std::vector<double> slope;
    std::vector<double> base;
    std::vector<int> open;
  };
  std::unique_ptr<Shares> shares;  // made at the first share

  LayoutFrame(SchemaNode* n, int d, size_t i) : node(n), depth(d), index(i) {}

  // The children from index `from` + 1 to `to` - 1 share a push of the child
  // at `to` away from the one at `from`.
  void Share(size_t from, size_t to, double push) {
    if (to - from < 2) return;
    if (shares == nullptr) {
      const size_t n = node->Child.size() + 1;
      shares = std::make_unique<Shares>(
          Shares{std::vector<double>(n), std::vector<double>(n), std::vector<int>(n)});
    }
    double step = push / static_cast<double>(to - from);
    shares->slope[from + 1] += step;
    shares->slope[to] -= step;
    shares->base[from + 1] -= step * static_cast<double>(from);
    shares->base[to] += step * static_cast<double>(from);
    ++shares->open[from + 1];
    --shares->open[to];
  }

  // Moves the children between by their shares, each with its subtree.
  void HandOutShares() {
    if (shares == nullptr) return;
    double s = 0.0;
    double b = 0.0;
    int running = 0;
    for (size_t t = 0; t < node->Child.size(); ++t) {
      s += shares->slope[t];
      b += shares->base[t];
      running += shares->open[t];
      if (running == 0) {
        s = b = 0.0;  // every share begun has ended: drop what rounding left
        continue;
      }
      double delta = s * static_cast<double>(t) + b;
      node->Child[t]->Shift.Y += delta;
      node->Child[t]->Mod += delta;
    }
  }
};

void analyzerPresenter::processCoordinates(SchemaNode* box) {
  // Post-order: a node is placed after its subtree and its left siblings.
  // Frames stay where they are made, however deep the tree.
  std::deque<LayoutFrame> stack;
  stack.emplace_back(box, -1, 0);
  while (!stack.empty()) {
    LayoutFrame& f = stack.back();
    if (f.next < f.node->Child.size()) {
      size_t i = f.next++;
      SchemaNode* child = f.node->Child[i];
      int depth = f.depth + 1;
      stack.emplace_back(child, depth, i);
      continue;
    }
    f.HandOutShares();
    LayoutFrame* parent = stack.size() >= 2 ? &stack[stack.size() - 2] : nullptr;
    calculateCoordinates(f, parent);
    stack.pop_back();
  }
}

void analyzerPresenter::calculateCoordinates(LayoutFrame& frame, LayoutFrame* parentFrame) {
  SchemaNode* node = frame.node;
  node->Shift.X = frame.depth;
  // The box on top; below it the diagram node's own copy of its type.
  const bool boundary = parentFrame == nullptr
                            ? IsBoundary(node)
                            : node->Type == CustomNodeSchemaType::kTrustBoundaryNode;
  const bool leftmost = parentFrame == nullptr || frame.index == 0;
  const SchemaNode* prev = leftmost ? nullptr : parentFrame->node->Child[frame.index - 1];
  const auto& children = node->Child;
  if (boundary) {
    node->Shift.Y = 0.0;
  } else if (children.empty()) {
    node->Shift.Y = leftmost ? 0.0 : prev->Shift.Y + 1.0;
  } else {
    double mid = children.size() == 1
                     ? children.front()->Shift.Y
                     : (children.front()->Shift.Y + children.back()->Shift.Y) * 0.5;
    if (leftmost) {
      node->Shift.Y = mid;
    } else {
      node->Shift.Y = prev->Shift.Y + 1.0;
      node->Mod = node->Shift.Y - mid;
    }
  }
  if (parentFrame == nullptr) return;
  LayoutFrame& parent = *parentFrame;

  if (children.empty()) {
    // A leaf changes only its own column of its parent's children.
    if (frame.index == 0) {
      parent.left.rows.assign(1, node->Shift.Y);
      parent.right.rows.assign(1, node->Shift.Y);
    } else {
      parent.right.Set(0, node->Shift.Y);
    }
    return;
  }

  // The node's subtree: its children's sides seen from the node's parent,
  // topped by the node itself.
  LayoutSide left = std::move(frame.left);
  LayoutSide right = std::move(frame.right);
  for (LayoutSide* side : {&left, &right}) {
    side->offset += node->Mod;
    side->rows.push_back(node->Shift.Y - side->offset);
  }
  if (!boundary && !leftmost) checkForConflicts(node, frame.index, left, right, parent);

  const size_t height = left.Height();
  if (frame.index == 0) {
    parent.left = std::move(left);
    parent.right = std::move(right);
  } else {
    // A later child lies below the earlier ones wherever it reaches; the
    // earlier ones stay topmost wherever they reach.
    if (height >= parent.right.Height()) {
      parent.right = std::move(right);
    } else {
      parent.right.CopyTop(right);
    }
    if (height > parent.left.Height()) {
      left.CopyTop(parent.left);
      parent.left = std::move(left);
    }
  }
  while (!parent.reach.empty() && parent.reach.back().first <= height) parent.reach.pop_back();
  parent.reach.emplace_back(height, frame.index);
}

void analyzerPresenter::checkForConflicts(SchemaNode* node, size_t index, LayoutSide& left,
                                          LayoutSide& right, LayoutFrame& parent) {
  const size_t levels = std::min(left.Height(), parent.right.Height());
  size_t at = parent.reach.size();
  for (size_t level = 1; level <= levels; ++level) {
    while (parent.reach[at - 1].first < level) --at;
    const size_t nearest = parent.reach[at - 1].second;
    double mine = left.At(level);
    double theirs = parent.right.At(level);
    double distance = mine - theirs;
    if (distance >= kMinDistance - TieMargin(mine, theirs)) continue;
    double push = kMinDistance - distance;
    node->Shift.Y += push;
    node->Mod += push;
    left.offset += push;
    right.offset += push;
    parent.Share(nearest, index, push);
  }
}

void analyzerPresenter::checkAllChildrenOnScreen(SchemaNode* box) const {
  // The topmost row of the tree, the box's own 0.0 included.
  double top = 0.0;
  std::vector<std::pair<const SchemaNode*, double>> stack{{box, 0.0}};
  while (!stack.empty()) {
    auto [n, offset] = stack.back();
    stack.pop_back();
    top = std::min(top, n->Shift.Y + offset);
    double below = offset + n->Mod;
    for (const SchemaNode* c : n->Child) stack.emplace_back(c, below);
  }
  if (top < 0.0) {
    box->Shift.Y -= top;
    box->Mod -= top;
  }
}

void analyzerPresenter::calculateFinalPositions(SchemaNode* box) {
  // The extents per boundary id, gathered here and entered in the tables at
  // the end: nodes of one box share its id, so a node costs no table look-up.
  struct Extent {
    int maxX;
    double maxY;
  };
  std::unordered_map<std::string_view, Extent> extents;
  std::string_view lastId;
  Extent* last = nullptr;
  auto extent = [&](const std::string& id) -> Extent& {
    if (last == nullptr || id != lastId) {
      auto [it, added] = extents.try_emplace(id, Extent{0, 0.0});
      if (added) {
        auto x = TrustBoundaryNodesMaxXShift.find(id);
        auto y = TrustBoundaryNodesMaxYShift.find(id);
        if (x != TrustBoundaryNodesMaxXShift.end()) it->second.maxX = x->second;
        if (y != TrustBoundaryNodesMaxYShift.end()) it->second.maxY = y->second;
      }
      lastId = id;
      last = &it->second;
    }
    return *last;
  };

  std::vector<std::pair<SchemaNode*, double>> stack{{box, 0.0}};
  while (!stack.empty()) {
    auto [n, offset] = stack.back();
    stack.pop_back();
    const model::CustomNode* analysis = n->Node;
    if (analysis != nullptr && analysis->SchemaType == CustomNodeSchemaType::kExternalEntityNode) {
      ExternalEntities.push_back(n);  // placed beside the box instead
      continue;
    }
    n->Shift.Y += offset;
    if (analysis != nullptr && analysis->TrustBoundaryNode != nullptr) {
      Extent& e = extent(n->TrustBoundaryId);
      e.maxX = std::max(e.maxX, n->Shift.X);
      e.maxY = std::max(e.maxY, n->Shift.Y);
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
  for (const auto& [id, e] : extents) {
    TrustBoundaryNodesMaxXShift[std::string(id)] = e.maxX;
    TrustBoundaryNodesMaxYShift[std::string(id)] = e.maxY;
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
