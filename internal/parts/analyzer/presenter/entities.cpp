// The User node and the external entities: entities leave the tree before the
// layout and come back afterwards in compact grids right of the box, merged
// under the platform's short names when there are any; the User node stands
// left of the box with an edge to every top-level node.

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "internal/domain/model/uuid.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/presenter/analyzer_presenter.h"
#include "internal/parts/analyzer/presenter/tree.h"

namespace tarvex::parts::analyzer::presenter {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::SchemaData;
using model::SchemaNode;

namespace {

bool IsEntity(const SchemaNode* node) {
  return node->Type == CustomNodeSchemaType::kExternalEntityNode;
}

bool PresentsEntity(const SchemaNode* node) {
  return node->Node != nullptr &&
         node->Node->SchemaType == CustomNodeSchemaType::kExternalEntityNode;
}

// Columns and rows of a grid of n cells: as square as possible, wider than
// high.
std::pair<int, int> GetDimensions(size_t n) {
  auto root = static_cast<size_t>(std::sqrt(static_cast<double>(n)));
  while (root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
  size_t columns = root * root == n ? root : root + 1;
  size_t rows = root + (columns * root < n ? 1 : 0);
  return {static_cast<int>(columns), static_cast<int>(rows)};
}

// The rows taken by the grids placed so far, in pixels. A grid meets a placed
// one when its rows, its lower edge included, reach into the placed grid's;
// it then moves to one row below that grid, and on past every grid it meets
// there. Grids less than two rows apart form a run: a grid moved below one of
// them meets the next whatever its height, so it moves below the whole run at
// once, and a grid is placed in time logarithmic in the grids placed, unless
// it is taller than the gaps between the runs below it.
class GridPlaces {
 public:
  // Where a grid of `height` that would start at y starts; its rows are taken.
  int64_t Take(int64_t y, int64_t height) {
    // The first placed grid that ends below y: the only one y can be in, and
    // the topmost one that the grid can reach.
    auto first = grids_.upper_bound(y);
    if (first != grids_.begin() && std::prev(first)->second > y) first = std::prev(first);
    if (first != grids_.end() && first->first <= y + height) {
      auto run = std::prev(runs_.upper_bound(first->first));
      for (;;) {
        y = run->second + kEntityCellHeight;
        auto next = std::next(run);
        if (next == runs_.end() || next->first > y + height) break;
        run = next;
      }
    }
    grids_.emplace(y, y + height);
    Join(y, y + height);
    return y;
  }

 private:
  void Join(int64_t top, int64_t end) {
    constexpr int64_t kGap = 2 * kEntityCellHeight;
    auto next = runs_.upper_bound(top);
    if (next != runs_.begin()) {
      auto prev = std::prev(next);
      if (top - prev->second <= kGap) {
        top = prev->first;
        end = std::max(end, prev->second);
        runs_.erase(prev);
      }
    }
    if (next != runs_.end() && next->first - end <= kGap) {
      end = std::max(end, next->second);
      runs_.erase(next);
    }
    runs_.emplace(top, end);
  }

  std::map<int64_t, int64_t> grids_;  // top -> end (exclusive); disjoint
  std::map<int64_t, int64_t> runs_;   // top -> end of each run of grids
};

}  // namespace

void analyzerPresenter::removeExternalEntitiesFromCalculation(SchemaData& data) {
  // Per analysis parent, the analysis nodes of the entities taken from under
  // it: their slots are emptied in one pass per parent.
  std::unordered_map<CustomNode*, std::unordered_set<const CustomNode*>> slots;
  std::vector<CustomNode*> slotOrder;

  // Each entity leaves its parent's Child list; what hangs below it takes its
  // place there, so the tree keeps every non-entity node and the entities
  // nested in entities join the grid of the same parent.
  ForEachInTree(box_, [&](SchemaNode* holder) {
    if (std::none_of(holder->Child.begin(), holder->Child.end(), IsEntity)) return;
    std::vector<SchemaNode*> children;
    struct Open {
      SchemaNode* parent;  // the node whose Child list is read
      size_t next;
    };
    std::vector<Open> open{{holder, 0}};
    while (!open.empty()) {
      Open& top = open.back();
      if (top.next >= top.parent->Child.size()) {
        open.pop_back();
        continue;
      }
      SchemaNode* parent = top.parent;
      SchemaNode* c = parent->Child[top.next++];
      if (!IsEntity(c)) {
        children.push_back(c);
        c->Parent = holder;
        continue;
      }
      SchemaNode* copy = model::CopySchemaNode(c);
      copy->Parent = holder;
      copy->Child.clear();
      ExternalEntities.push_back(copy);
      if (parent->Node != nullptr && c->Node != nullptr) {
        auto [it, added] = slots.try_emplace(parent->Node);
        if (added) slotOrder.push_back(parent->Node);
        it->second.insert(c->Node);
      }
      c->Parent = nullptr;
      data.NodesMap.erase(c->Id);
      open.push_back({c, 0});  // invalidates top
    }
    holder->Child = std::move(children);
  });

  for (CustomNode* parent : slotOrder) {
    const auto& gone = slots[parent];
    for (CustomNode*& slot : parent->Child) {
      if (slot != nullptr && gone.contains(slot)) slot = nullptr;
    }
  }
}

void analyzerPresenter::addUser(SchemaData& data, SchemaNode* box, std::string_view label) {
  std::vector<std::string> ids;
  for (auto it = box->Child.rbegin(); it != box->Child.rend(); ++it) ids.push_back((*it)->Id);

  SchemaNode* user = model::NewSchemaNode();
  user->Id = model::NewUUIDString();
  user->Type = CustomNodeSchemaType::kExternalEntityNode;
  user->Data.Label = std::string(label);
  user->Position = {.Y = box->Style.Height / 2, .X = -400};
  data.Nodes.push_back(user);
  enterNode(data, user);
  user_ = user;

  for (const std::string& id : ids) {
    auto it = data.NodesMap.find(id);
    if (it == data.NodesMap.end() || PresentsEntity(it->second)) continue;
    data.Edges.push_back(createSchemaEdge("", user->Id, id, nullptr));
  }
}

void analyzerPresenter::moveExternalEntities(
    SchemaData& data, int64_t width, const std::vector<model::GeneratedExternalEntityName>& names) {
  const EntityLinks links = mergeExternalEntities(data, names);
  groupExternalEntities(data, links);
  placeEntityGroups(data, width);
  detectExternalEntityParents(data);
  repairEdges(data);
}

analyzerPresenter::EntityLinks analyzerPresenter::mergeExternalEntities(
    SchemaData& data, const std::vector<model::GeneratedExternalEntityName>& names) {
  std::unordered_map<std::string, SchemaNode*> entitiesByName;
  EntityLinks links;
  std::unordered_set<std::string> linkKeys;
  std::unordered_set<std::string> listed;  // parent id + node id: node in parent's Child
  auto link = [&](SchemaNode* parent, SchemaNode* node) {
    if (linkKeys.insert(parent->Id + node->Id).second) links.emplace_back(parent, node);
  };

  for (SchemaNode* entity : ExternalEntities) {
    SchemaNode* parent = entity->Parent;
    if (parent == nullptr) continue;
    bool merged = false;
    for (const auto& group : names) {
      for (const std::string& subname : group.Subnames) {
        if (subname != entity->Data.Label) continue;
        merged = true;
        SchemaNode*& node = entitiesByName[group.Name];
        if (node == nullptr) node = newEntityGroup(data, group.Name, *entity);
        link(parent, node);
        mergeEntity(*entity, node);
        if (listed.insert(parent->Id + node->Id).second) {
          parent->Child.push_back(node);
          node->Parent = parent;
        }
        logs::DebugF("External entity {}: {} == {}", group.Name, entity->Data.Label, subname);
      }
    }
    if (merged) continue;
    entitiesByName[entity->Data.Label] = entity;
    data.NodesMap[entity->Id] = entity;
    if (entity->Node != nullptr) entity->Node->SetSchemaNode(entity);
    link(parent, entity);
  }
  return links;
}

SchemaNode* analyzerPresenter::newEntityGroup(SchemaData& data, const std::string& name,
                                              const SchemaNode& first) {
  CustomNode* stand = model::NewCustomNode();
  stand->Name = name;
  stand->SchemaType = CustomNodeSchemaType::kExternalEntityNode;
  if (first.Node != nullptr) stand->Location = first.Node->Location;
  SchemaNode* node = model::NewSchemaNode();
  node->Id = stand->IdString();
  node->Type = CustomNodeSchemaType::kExternalEntityNode;
  node->Data.Label = name;
  node->Node = stand;
  node->Parent = first.Parent;
  node->TrustBoundaryId = first.TrustBoundaryId;
  stand->SetSchemaNode(node);
  enterNode(data, node);
  return node;
}

void analyzerPresenter::mergeEntity(const SchemaNode& entity, SchemaNode* group) {
  group->Attributes.insert(group->Attributes.end(), entity.Attributes.begin(),
                           entity.Attributes.end());
  group->SmartAttributes.insert(group->SmartAttributes.end(), entity.SmartAttributes.begin(),
                                entity.SmartAttributes.end());
  group->Data.Description += entity.Data.Label + "\n";
  auto& into = mergedInto_[entity.Id];
  if (std::find(into.begin(), into.end(), group) == into.end()) into.push_back(group);
}

void analyzerPresenter::groupExternalEntities(SchemaData& data, const EntityLinks& links) {
  std::vector<SchemaNode*> nodeOrder;
  std::unordered_map<SchemaNode*, std::vector<SchemaNode*>> parentsOf;
  for (const auto& [parent, node] : links) {
    auto [it, added] = parentsOf.try_emplace(node);
    if (added) nodeOrder.push_back(node);
    it->second.push_back(parent);
  }
  for (SchemaNode* node : nodeOrder) {
    const auto& parents = parentsOf[node];
    std::vector<std::string> ids;
    for (const SchemaNode* p : parents) ids.push_back(p->Id);
    std::sort(ids.begin(), ids.end());
    std::string joined;
    for (const auto& id : ids) joined += id;
    std::string key = model::Md5Hex(joined);
    auto [it, added] = data.ExtGroupMap.try_emplace(key);
    if (added) {
      it->second.Parents = parents;
      groupOrder_.push_back(key);
    }
    it->second.Nodes.push_back(node);
  }
}

void analyzerPresenter::placeEntityGroups(SchemaData& data, int64_t width) {
  GridPlaces places;
  for (const std::string& key : groupOrder_) {
    model::Group& group = data.ExtGroupMap[key];
    auto [columns, rows] = GetDimensions(group.Nodes.size());
    group.Width = columns;
    group.Height = rows;
    int64_t y = group.Parents.front()->Position.Y;
    if (group.Parents.size() > 1) y += (group.Parents.back()->Position.Y - y) / 2;
    y = places.Take(y, rows * kEntityCellHeight);
    for (size_t l = 0; l < group.Nodes.size(); ++l) {
      SchemaNode* node = group.Nodes[l];
      node->Position.X = width + static_cast<int64_t>(l % columns) * kEntityCellWidth + 50;
      node->Position.Y = y + static_cast<int64_t>(l / columns) * kEntityCellHeight;
    }
    size_t edged = static_cast<size_t>(std::max(0, rows / 2 - 1) * columns);
    for (SchemaNode* parent : group.Parents) {
      data.Edges.push_back(createSchemaEdge("", parent->Id, group.Nodes[edged]->Id, nullptr));
    }
  }
}

void analyzerPresenter::detectExternalEntityParents(SchemaData& data) {
  // The walk's order of the entities, so the edges come in a stable order.
  std::unordered_map<const SchemaNode*, size_t> rank;
  auto byRank = [&](const SchemaNode* a, const SchemaNode* b) {
    if (rank.empty()) {
      for (size_t i = 0; i < entered_.size(); ++i) rank.emplace(entered_[i], i);
    }
    auto ra = rank.find(a);
    auto rb = rank.find(b);
    size_t x = ra == rank.end() ? SIZE_MAX : ra->second;
    size_t y = rb == rank.end() ? SIZE_MAX : rb->second;
    return x != y ? x < y : a->Id < b->Id;
  };
  std::vector<SchemaNode*> further;
  for (SchemaNode* node : nodesInOrder(data)) {
    if (node->KnownChildren.empty()) continue;
    further.clear();
    for (const auto& [id, known] : node->KnownChildren) {
      if (known != nullptr && PresentsEntity(known)) further.push_back(known);
    }
    std::sort(further.begin(), further.end(), byRank);
    for (const SchemaNode* known : further) {
      data.Edges.push_back(createSchemaEdge("", node->Id, known->Id, node->Node));
    }
  }
}

void analyzerPresenter::repairEdges(SchemaData& data) const {
  auto present = [&](const std::string& id) {
    return (box_ != nullptr && id == box_->Id) || data.NodesMap.contains(id);
  };
  if (std::all_of(data.Edges.begin(), data.Edges.end(), [&](const model::SchemaEdge& e) {
        return present(e.Source) && present(e.Target);
      })) {
    return;  // nothing merged away or gone: no edge can repeat another
  }
  auto resolve = [&](const std::string& id) -> std::vector<std::string> {
    if (present(id)) return {id};
    std::vector<std::string> ids;
    auto merged = mergedInto_.find(id);
    if (merged != mergedInto_.end()) {
      for (const SchemaNode* n : merged->second) ids.push_back(n->Id);
    }
    return ids;
  };
  std::vector<model::SchemaEdge> edges;
  edges.reserve(data.Edges.size());
  std::unordered_set<std::string> pairs;
  for (model::SchemaEdge& edge : data.Edges) {
    bool first = true;
    for (const std::string& source : resolve(edge.Source)) {
      for (const std::string& target : resolve(edge.Target)) {
        if (!pairs.insert(source + "\n" + target).second) continue;
        model::SchemaEdge e = edge;
        if (!first) e.Id = model::NewUUIDString();
        first = false;
        e.Source = source;
        e.Target = target;
        edges.push_back(std::move(e));
      }
    }
  }
  data.Edges = std::move(edges);
}

}  // namespace tarvex::parts::analyzer::presenter
