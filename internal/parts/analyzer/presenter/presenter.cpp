/*
 * Turns an analysis tree into a positioned diagram of nodes, edges and files. AnalysisToSchema
 * drives the stages in a fixed order: make the box, walk the analysis, drop what is ignored, lay
 * out, then fill the output lists. The walk in processNode places a node on first contact and,
 * when it is reached again, adds an edge and may move it under a deeper parent. The bookkeeping of
 * the walk is reset at the start of each run, while the colour table is kept between runs.
 */
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "internal/domain/model/uuid.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/presenter/analyzer_presenter.h"
#include "internal/parts/analyzer/usecase/cli/cli.h"
#include "tools/terminal_text.h"

namespace tarvex::parts::analyzer::presenter {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::SchemaData;
using model::SchemaNode;

namespace {

constexpr char kWhite[] = "#FFFFFF";

// A (node, diagram parent) pair: where the walk went through a transparent
// node.
struct Passage {
  const CustomNode* node;
  const SchemaNode* parent;
  bool operator==(const Passage&) const = default;
};
struct PassageHash {
  size_t operator()(const Passage& p) const {
    size_t a = std::hash<const void*>()(p.node);
    size_t b = std::hash<const void*>()(p.parent);
    // The mix depends on the order of the two pointers; a plain a ^ b would give 0 whenever both
    // are equal.
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

bool IsTransparent(const CustomNode* node) {
  return node->SchemaType == CustomNodeSchemaType::kUnknown ||
         node->SchemaType == CustomNodeSchemaType::kEmpty;
}

}  // namespace

std::shared_ptr<IAnalyzerPresenter> NewAnalyzerPresenter() {
  return std::make_shared<analyzerPresenter>();
}

// The generator is seeded per presenter: a path keeps its colour within one presenter through
// Colors, but may get another colour in the next.
analyzerPresenter::analyzerPresenter() : random_(std::random_device{}()) { Colors[""] = kWhite; }

// Gives nullopt for a null analysis and a schema holding only the title when there is no root.
// params is kept by address in common_, which createSchemaNode reads, so it must outlive the walk.
std::optional<SchemaData> analyzerPresenter::AnalysisToSchema(
    const model::Analysis* analysis, const model::Params& params,
    const std::vector<model::GeneratedExternalEntityName>& names) {
  if (analysis == nullptr) return std::nullopt;
  common_ = &params;
  ExternalEntities.clear();
  box_ = nullptr;
  user_ = nullptr;
  entered_.clear();
  slot_.clear();
  expanding_.clear();
  mergedInto_.clear();
  groupOrder_.clear();
  fileOrder_.clear();

  SchemaData data;
  data.Title = analysis->Title;
  if (analysis->RootCustomNode == nullptr) return data;

  // The box must exist before the walk, which compares parents with box_ and stamps its id on the
  // nodes. It goes straight into Nodes and not through enterNode, so finalActions does not get it
  // from entered_ a second time.
  box_ = addTrustBoundaryNodes({analysis->RootCustomNode}, data, params.ColorMode).front();
  data.Nodes.push_back(box_);
  // Depth -1 belongs to the box itself: its children get column 0, their children column 1.
  processNode(analysis->RootCustomNode, nullptr, data, box_->Id, -1, params.ColorMode);

  defineVerboseLevel(box_, params);
  ignoreAllExcept(box_, params, *analysis);
  deleteIgnored(box_, data);
  // Edges are judged by NodesMap and the Ignore flags, so this has to follow the steps that settle
  // both.
  filterEdges(data);

  removeExternalEntitiesFromCalculation(data);
  // A root presented again keeps its id: its extents start afresh.
  TrustBoundaryNodesMaxXShift.erase(box_->Id);
  TrustBoundaryNodesMaxYShift.erase(box_->Id);
  // The order matters: the layout leaves rows relative to the ancestors' Mod, the next call lifts
  // them through the box, and calculateFinalPositions adds them up and records the extents that
  // the resize reads.
  processCoordinates(box_);
  checkAllChildrenOnScreen(box_);
  calculateFinalPositions(box_);
  // With deepest column 2 and lowest row 3 the box becomes 2 * 400 + 450 = 1250 wide and (3 + 1) *
  // 150 + 50 = 650 high. The width must be set before it is passed to moveExternalEntities.
  resizeTrustBoundaryNode(box_);

  addUser(data, box_, "User");
  moveExternalEntities(data, box_->Style.Width, names);
  finalActions(*analysis, data, params);
  box_->Data.Color = kWhite;
  return data;
}

std::vector<SchemaNode*> analyzerPresenter::addTrustBoundaryNodes(
    const std::vector<CustomNode*>& roots, SchemaData& data, bool colorMode) {
  std::vector<SchemaNode*> boxes;
  for (CustomNode* root : roots) {
    // Changes the analysis node itself, and before createSchemaNode copies the type; visit later
    // reads it to send the root down the boundary branch.
    root->SchemaType = CustomNodeSchemaType::kTrustBoundaryNode;
    boxes.push_back(createSchemaNode(root, data, "", colorMode));
  }
  return boxes;
}

void analyzerPresenter::enterNode(SchemaData& data, SchemaNode* node) {
  data.NodesMap[node->Id] = node;
  entered_.push_back(node);
}

std::vector<SchemaNode*> analyzerPresenter::nodesInOrder(const SchemaData& data) const {
  // Each id enters once; a kept external entity's copy stands under the id of
  // the node it copies.
  std::vector<SchemaNode*> out;
  out.reserve(data.NodesMap.size());
  // Looking up by id drops nodes erased from the map and picks up replacements. If A, B, C were
  // entered, B erased and D put in the map directly, this gives A, C; the sizes 2 and 3 differ, so
  // D is appended below.
  for (const SchemaNode* node : entered_) {
    auto it = data.NodesMap.find(node->Id);
    if (it != data.NodesMap.end()) out.push_back(it->second);
  }
  if (out.size() != data.NodesMap.size()) {
    // Nodes entered by other means: in id order, after the others.
    std::unordered_set<const SchemaNode*> listed(out.begin(), out.end());
    std::vector<SchemaNode*> rest;
    for (const auto& [id, node] : data.NodesMap) {
      if (!listed.contains(node)) rest.push_back(node);
    }
    std::sort(rest.begin(), rest.end(),
              [](const SchemaNode* a, const SchemaNode* b) { return a->Id < b->Id; });
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}

// Walks depth first on its own stack, so a deep analysis does not use up the call stack. A child's
// frame lies above its parent's, so its subtree is finished before the next sibling is visited.
void analyzerPresenter::processNode(CustomNode* node, SchemaNode* parent, SchemaData& data,
                                    const std::string& boundaryId, int depth, bool colorMode) {
  // One frame per analysis node whose children are being walked, with the
  // diagram parent and depth its children get.
  struct Frame {
    CustomNode* node;
    SchemaNode* parent;
    int depth;
    size_t next;
    SchemaNode* expanding;  // the node's own diagram node, while its children are walked
  };
  std::vector<Frame> stack;
  // Nodes that are passed through get no diagram node to mark them as visited. Remembering the
  // pair ends cycles among them, yet still lets the same node be walked under another diagram
  // parent.
  std::unordered_set<Passage, PassageHash> passages;

  // The box is not in NodesMap, hence its own test. The pointer is compared too, so a diagram node
  // from an earlier run with the same id does not count.
  auto ours = [&](const SchemaNode* s) {
    if (s == box_) return true;
    auto it = data.NodesMap.find(s->Id);
    return it != data.NodesMap.end() && it->second == s;
  };

  // The steps for one analysis node n reached under the diagram parent p at
  // depth d; pushes a frame when n's children are to be walked.
  auto visit = [&](CustomNode* n, SchemaNode* p, int d) {
    if (n == nullptr) return;  // an emptied slot
    SchemaNode* s = n->SchemaNode();
    bool mine = s != nullptr && ours(s);
    if (p != nullptr && mine && s->Parent == p) return;  // already placed under p

    if (n->SchemaType == CustomNodeSchemaType::kTrustBoundaryNode) {
      // A boundary with its own node in this diagram, such as the root, takes its children one
      // column deeper. Another boundary is passed through: its children go to p at the same depth.
      SchemaNode* cp = mine ? s : p;
      if (passages.insert({n, cp}).second) stack.push_back({n, cp, mine ? d + 1 : d, 0, nullptr});
      return;
    }
    if (IsTransparent(n)) {
      if (passages.insert({n, p}).second) stack.push_back({n, p, d, 0, nullptr});
      return;
    }
    if (s == nullptr) {
      s = placeNode(n, p, d, data, boundaryId, colorMode);
      stack.push_back({n, s, d + 1, 0, s});
      return;
    }
    // Reached again. A diagram node of an earlier diagram is left alone.
    if (!mine || p == nullptr || p == s || p->Parent == s || p == box_) return;
    reachAgain(n, s, p, d, data);
  };

  visit(node, parent, depth);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.node->Child.size()) {
      // next is advanced before the visit because a push may reallocate the vector and leave top
      // dangling; top must not be used after the call.
      CustomNode* child = top.node->Child[top.next++];
      visit(child, top.parent, top.depth);  // may grow the stack
      continue;
    }
    // From here on the node may be moved by reachAgain, since its children are no longer being
    // walked.
    if (top.expanding != nullptr) expanding_.erase(top.expanding);
    stack.pop_back();
  }

  // Nodes moved during the walk left empty entries behind.
  auto compact = [](SchemaNode* s) { std::erase(s->Child, nullptr); };
  if (box_ != nullptr) compact(box_);
  for (SchemaNode* s : entered_) compact(s);
  // Compacting shifts the positions that slot_ recorded, so they are useless now.
  slot_.clear();
}

SchemaNode* analyzerPresenter::placeNode(CustomNode* n, SchemaNode* p, int d, SchemaData& data,
                                         const std::string& boundaryId, bool colorMode) {
  SchemaNode* s = createSchemaNode(n, data, boundaryId, colorMode);
  // The column serves reachAgain during the walk. Moving a node does not update its descendants;
  // processCoordinates later sets each column afresh from the finished tree.
  s->Shift.X = d;
  enterNode(data, s);
  if (p != nullptr) {
    // Taken before the push, so it is the index s is about to get: 2 when p has two entries.
    slot_[s] = p->Child.size();
    p->Child.push_back(s);
    s->KnownParents[p->Id] = p;
    s->Parent = p;
  }
  edgeStep(p, s, n, data);
  if (n->Type == model::CustomNodeType::kRouter) {
    n->Name += " (router)";
    s->Data.Label += " (router)";
  }
  expanding_.insert(s);
  return s;
}

// The deepest parent wins. A node in column 1 reached again with d = 4 moves under p into column
// 4; reached with d = 1 it stays, and only the edge is added.
void analyzerPresenter::reachAgain(CustomNode* n, SchemaNode* s, SchemaNode* p, int d,
                                   SchemaData& data) {
  s->KnownParents[p->Id] = p;
  p->KnownChildren[s->Id] = s;
  // A node whose children are being walked is an ancestor of p: moving it
  // under p would cut the cycle off the tree.
  if (s->KnownParents.size() > 1 && s->Shift.X < d && !expanding_.contains(s)) {
    s->Shift.X = d;
    SchemaNode* old = s->Parent;
    auto slot = slot_.find(s);
    if (old != nullptr && slot != slot_.end() && slot->second < old->Child.size() &&
        old->Child[slot->second] == s) {
      // Erasing the entry instead would shift the later siblings and make their indices in slot_
      // wrong.
      old->Child[slot->second] = nullptr;  // compacted after the walk
      slot->second = p->Child.size();
      p->Child.push_back(s);
      s->Parent = p;
      p->KnownChildren.erase(s->Id);
    }
  }
  edgeStep(p, s, n, data);
}

void analyzerPresenter::edgeStep(SchemaNode* parent, SchemaNode* node, CustomNode* analysisNode,
                                 SchemaData& data) const {
  if (parent == nullptr || parent == box_) return;
  // The insert fails when this parent id was seen before, so repeated visits give at most one edge
  // per parent and node.
  if (!node->KnownDirections.insert(parent->Id).second) return;
  if (analysisNode->SchemaType == CustomNodeSchemaType::kExternalEntityNode) return;
  std::string_view label;
  if (parent->Node != nullptr) label = parent->Node->SchemaEdgeName();
  data.Edges.push_back(createSchemaEdge(label, parent->Id, node->Id, analysisNode));
}

SchemaNode* analyzerPresenter::createSchemaNode(CustomNode* node, SchemaData& data,
                                                const std::string& boundaryId, bool colorMode) {
  SchemaNode* s = model::NewSchemaNode();
  s->Id = node->IdString();
  s->Type = node->SchemaType;
  s->Data.Label = node->Name;
  s->Data.Description = node->Description.Text();
  if (node->Location != nullptr && !node->Location->Path.empty()) {
    s->SchemaLocation = fmt::format("{}:{}", node->Location->Line, node->Location->Symbol);
    std::string path(node->Location->Path);
    auto file = data.FileMap.find(path);
    if (file == data.FileMap.end() && common_ != nullptr && common_->GitRepo != nullptr) {
      model::SchemaFile entry;
      entry.Id = model::NewUUIDString();
      entry.Path = common_->GitRepo->SourceURL + path;
      // Entered once per path: later nodes of the same file find it and share its id, and
      // fileOrder_ lists the path a single time.
      file = data.FileMap.emplace(path, std::move(entry)).first;
      fileOrder_.push_back(path);
    }
    if (file != data.FileMap.end()) s->Data.FileId = file->second.Id;
  }
  s->Attributes = node->SchemaAttributes().Items();
  s->SmartAttributes = node->SmartSchemaAttributes().Items();
  s->Ignore = true;
  s->TrustBoundaryId = boundaryId;
  s->Node = node;
  // This link is how visit recognises a node as already placed. Node, set just above, must also
  // come before setColorByLabel, which reads the path through it.
  node->SetSchemaNode(s);
  setColorByLabel(s, colorMode);
  return s;
}

model::SchemaEdge analyzerPresenter::createSchemaEdge(std::string_view label,
                                                      const std::string& source,
                                                      const std::string& target,
                                                      const CustomNode* node) const {
  model::SchemaEdge e;
  e.Id = model::NewUUIDString();
  e.Source = source;
  e.SourceHandle = "sourceRight";
  e.Target = target;
  e.TargetHandle = "targetLeft";
  // user_ is null during the walk, so edges made there are "default".
  e.Type = user_ != nullptr && source == user_->Id ? "smoothstep" : "default";
  if (node != nullptr) e.Attributes = node->SchemaEdgeAttributes();
  if (label.empty()) {
    e.Data.HiddenLabel = true;
  } else {
    e.Data.Label = std::string(label);
  }
  e.Data.MarkerType = "end";
  e.MarkerEnd.Type = "arrowclosed";
  return e;
}

void analyzerPresenter::setColorByLabel(SchemaNode* node, bool colorMode) {
  if (!colorMode || node->Node == nullptr || node->Node->Location == nullptr) return;
  std::string path(node->Node->Location->Path);
  auto known = Colors.find(path);
  if (known != Colors.end()) {
    node->Data.Color = known->second;
    return;
  }
  std::uniform_int_distribution<int> channel(0, 55);
  int r = channel(random_);
  int g = channel(random_);
  int b = channel(random_);
  // Each channel lies between 200 and 255, which keeps colours pale and at two hex digits: offsets
  // 0, 10, 55 give #C8D2FF.
  std::string color = fmt::format("#{:02X}{:02X}{:02X}", 200 + r, 200 + g, 200 + b);
  Colors.emplace(std::move(path), color);
  node->Data.Color = std::move(color);
}

// An edge stays only if both its ends are in NodesMap and not ignored; one hidden end is enough to
// remove it.
void analyzerPresenter::filterEdges(SchemaData& data) const {
  auto shown = [&](const std::string& id) {
    auto it = data.NodesMap.find(id);
    return it != data.NodesMap.end() && !it->second->Ignore;
  };
  std::erase_if(data.Edges,
                [&](const model::SchemaEdge& e) { return !shown(e.Source) || !shown(e.Target); });
}

void analyzerPresenter::finalActions(const model::Analysis& analysis, SchemaData& data,
                                     const model::Params& params) {
  (void)analysis;
  for (SchemaNode* node : nodesInOrder(data)) {
    if (node != user_) data.Nodes.push_back(node);
  }
  for (const std::string& path : fileOrder_) {
    auto it = data.FileMap.find(path);
    if (it != data.FileMap.end()) data.Files.push_back(it->second);
  }
  // Runs over Nodes after the list is filled, so the box, added at the start, is hashed as well.
  for (SchemaNode* node : data.Nodes) {
    bool withPath = node->Node != nullptr &&
                    (node->Node->SchemaType == CustomNodeSchemaType::kExternalEntityNode ||
                     node->Node->SchemaType == CustomNodeSchemaType::kDatastoreNode);
    node->Hash = node->GetHash(withPath);
  }
  if (params.PrintTreeMode && box_ != nullptr) {
    std::string text = fmt::format("Generated {}:", tools::EscapeTerminal(data.Title));
    text += usecase::cli::PrintTree(box_, "\n", "");
    // Drops the last character; the prefix above guarantees that text is not empty.
    text.pop_back();
    logs::Info(text);
  }
}

}  // namespace tarvex::parts::analyzer::presenter
