#include "internal/parts/analyzer/usecase/layers.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/infrastructure/monitoring/logs/logs.h"

namespace tarvex::parts::analyzer::usecase {

namespace {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;

// The node types an ancestor needs to enter a layer (besides attributes); an
// empty filter lets every named ancestor in.
using Filter = std::span<const CustomNodeType>;

constexpr CustomNodeType kOperationalFilter[] = {CustomNodeType::kRouter,
                                                 CustomNodeType::kClassDeclaration};
constexpr CustomNodeType kLargeTacticalFilter[] = {
    CustomNodeType::kClassDeclaration, CustomNodeType::kRouter, CustomNodeType::kEntity};

// A project with more entries than this in its external entities, data
// stores or routes is large.
constexpr size_t kLargeTable = 30;
// Routes enter the Tactical layer only when there are fewer than this.
constexpr size_t kRouteLimit = 30;

// The length of a node's id as text.
constexpr size_t kIdTextSize = 36;

// Below this many general attributes and without any entity or data store
// there is nothing to show in the Strategic layer.
constexpr size_t kFewGeneralAttributes = 2;

bool hasType(const CustomNode& node, Filter types) {
  return std::find(types.begin(), types.end(), node.Type) != types.end();
}

// Whether the filter lets the node through; an external entity never passes.
bool passes(const CustomNode& node, Filter filter) {
  return (filter.empty() || hasType(node, filter) || !node.SchemaAttributes().Empty()) &&
         node.SchemaType != CustomNodeSchemaType::kExternalEntityNode;
}

// Nodes of one name share a copy under the name key.
const std::string& nameKey(const CustomNode& node) { return node.Name; }

// Nodes of one name in one file share a copy under the place key: the file's
// short path followed directly by the name.
std::string placeKey(const CustomNode& node) {
  std::string key;
  if (node.Location != nullptr) key.append(node.Location->Path);
  key.append(node.Name);
  return key;
}

// The nodes of a collector table in a defined order, so that one collector
// always gives the same layers: entries under a name in key order, then the
// entries under their node's own random id (package look-ups) in the order
// they were published. With `distinct`, a node published under several keys
// comes once, at its first place.
std::vector<CustomNode*> orderedNodes(const model::Common& common, const model::NodeMap& table,
                                      bool distinct = true) {
  struct Entry {
    uint64_t published;  // 0 for an entry under a name
    std::string_view key;
    CustomNode* node;
  };
  std::vector<Entry> entries;
  entries.reserve(table.size());
  for (const auto& [key, node] : table) {
    if (node == nullptr) continue;
    const bool byId = key.size() == kIdTextSize && key == node->IdString();
    entries.push_back({byId ? common.PublishedAs(node) : 0, key, node});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.published != b.published ? a.published < b.published : a.key < b.key;
  });
  std::vector<CustomNode*> nodes;
  nodes.reserve(entries.size());
  std::unordered_set<const CustomNode*> seen;
  for (const Entry& entry : entries) {
    if (!distinct || seen.insert(entry.node).second) nodes.push_back(entry.node);
  }
  return nodes;
}

// How many different nodes a collector table holds: a node published under
// several keys (a route that two route rules matched, a data store known by
// two names) counts once.
size_t distinctNodes(const model::NodeMap& table) {
  std::unordered_set<const CustomNode*> nodes;
  for (const auto& [key, node] : table) {
    if (node != nullptr) nodes.insert(node);
  }
  return nodes.size();
}

// A fresh process node "API" with an attribute set of its own.
CustomNode* initApiNode() {
  CustomNode* api = model::NewEmptyCustomNode("API");
  api->SchemaType = CustomNodeSchemaType::kProcessNode;
  return api;
}

// One layer while it is built: its root and boundary node, the copies made so
// far by key, and how many of them count towards building the layer.
class Layer {
 public:
  Layer() : root_(model::NewCustomNode()) { root_->TrustBoundaryNode = model::NewCustomNode(); }

  CustomNode* Root() const { return root_; }
  size_t Counted() const { return counted_; }

  // The copy entered under the key, or a new copy of the node entered under
  // it (and counted when asked).
  CustomNode* Take(CustomNode* node, const std::string& key, bool counted = false) {
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    CustomNode* copy = Copy(node);
    index_[key] = copy;
    if (counted) ++counted_;
    return copy;
  }

  // The copy entered under the node's place key, or a new copy entered under
  // its name key and its place key (not counted).
  CustomNode* TakeByPlace(CustomNode* node) {
    std::string place = placeKey(*node);
    auto it = index_.find(place);
    if (it != index_.end()) return it->second;
    CustomNode* copy = Copy(node);
    index_[nameKey(*node)] = copy;
    index_[std::move(place)] = copy;
    return copy;
  }

  // Hangs `child` into the layer under the copies of `start` and of those of
  // its ancestors (through Parent and KnownParents) that pass the filter,
  // making the copies as needed; what has no such ancestor hangs under the
  // root. A parent link that closes a cycle counts as the top of the chain.
  // Each (node, child) pair is climbed once per layer, so ancestors shared by
  // many paths are not climbed once per path.
  void Climb(CustomNode* start, CustomNode* child, Filter filter) {
    std::vector<Frame> stack;
    enter(start, child, filter, stack);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.qualifies) {
        CustomNode* next = nextKnownParent(top, filter);
        if (next != nullptr) {
          enter(next, top.hung, filter, stack);
          continue;
        }
      }
      if (!top.parent_climbed) {
        top.parent_climbed = true;
        enter(top.node->Parent, top.hung, filter, stack);
        continue;
      }
      path_.erase(top.node);
      stack.pop_back();
    }
  }

  model::Analysis Finish(std::string_view title) const {
    model::Analysis layer;
    layer.Title = std::string(title);
    layer.RootCustomNode = root_;
    return layer;
  }

 private:
  // A node on the current path of a climb.
  struct Frame {
    CustomNode* node;
    // What hangs at this node and goes on up: the node's copy, or the child
    // handed on unchanged when the node does not enter the layer.
    CustomNode* hung;
    bool qualifies;
    size_t next_known_parent = 0;
    bool parent_climbed = false;
  };

  CustomNode* Copy(CustomNode* node) {
    CustomNode* copy = model::CopyCustomNode(node);
    copy->TrustBoundaryNode = root_->TrustBoundaryNode;
    return copy;
  }

  // Reaches `node` with `child` in hand: hangs the child at the root at the
  // top of the chain, else pushes the node's frame (once per pair).
  void enter(CustomNode* node, CustomNode* child, Filter filter, std::vector<Frame>& stack) {
    if (node == nullptr || path_.contains(node)) {
      root_->AddChild(child);
      return;
    }
    if (!climbed_.insert({node, child}).second) return;
    path_.insert(node);
    if (node->Name.empty() || !passes(*node, filter)) {
      stack.push_back(Frame{node, child, false});
      return;
    }
    const bool datastore = node->SchemaType == CustomNodeSchemaType::kDatastoreNode;
    std::string place = placeKey(*node);
    auto it = index_.find(datastore ? nameKey(*node) : place);
    CustomNode* copy;
    if (it != index_.end()) {
      copy = it->second;
    } else {
      copy = Copy(node);
      index_[std::move(place)] = copy;
      index_[nameKey(*node)] = copy;
      ++counted_;
    }
    if (child != copy) copy->AddChild(child);
    stack.push_back(Frame{node, copy, true});
  }

  // The next known parent of a qualifying node to climb from: not its Parent
  // (climbed last) and passing the filter.
  static CustomNode* nextKnownParent(Frame& frame, Filter filter) {
    const model::ParentList& parents = frame.node->KnownParents;
    while (frame.next_known_parent < parents.size()) {
      CustomNode* parent = parents[frame.next_known_parent++];
      if (parent != nullptr && parent != frame.node->Parent && passes(*parent, filter)) {
        return parent;
      }
    }
    return nullptr;
  }

  struct PairHash {
    size_t operator()(const std::pair<CustomNode*, CustomNode*>& p) const {
      size_t a = std::hash<CustomNode*>()(p.first);
      size_t b = std::hash<CustomNode*>()(p.second);
      return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
  };

  CustomNode* root_;
  size_t counted_ = 0;
  std::unordered_map<std::string, CustomNode*> index_;
  std::unordered_set<std::pair<CustomNode*, CustomNode*>, PairHash> climbed_;
  std::unordered_set<CustomNode*> path_;
};

std::optional<model::Analysis> getOperationalLayerSchema(const model::Common& common) {
  Layer layer;
  for (CustomNode* entity : orderedNodes(common, common.ExternalEntities)) {
    layer.Climb(entity, layer.Take(entity, placeKey(*entity)), kOperationalFilter);
  }
  for (CustomNode* store : orderedNodes(common, common.Storages)) {
    layer.Climb(store, layer.Take(store, nameKey(*store)), kOperationalFilter);
  }
  if (layer.Counted() == 0) {
    logs::Info("Not enough information to create Operational Layer.");
    return std::nullopt;
  }
  return layer.Finish(kOperationalLayerTitle);
}

// Attribute nodes that stand for themselves in the Tactical layer: not
// functions, variables or routes, and not drawn as data stores or entities.
bool isTacticalAttributeNode(const CustomNode& node) {
  return !node.SchemaAttributes().Contains("function") &&
         node.Type != CustomNodeType::kVariableDeclaration && node.Type != CustomNodeType::kRoute &&
         node.SchemaType != CustomNodeSchemaType::kDatastoreNode &&
         node.SchemaType != CustomNodeSchemaType::kExternalEntityNode;
}

std::optional<model::Analysis> getTacticalLayerSchema(const model::Common& common) {
  const size_t routes = distinctNodes(common.Routes);
  const bool large = distinctNodes(common.ExternalEntities) > kLargeTable ||
                     distinctNodes(common.Storages) > kLargeTable || routes > kLargeTable;
  const Filter filter = large ? Filter(kLargeTacticalFilter) : Filter();
  Layer layer;
  for (CustomNode* entity : orderedNodes(common, common.ExternalEntities)) {
    layer.Climb(entity, layer.Take(entity, nameKey(*entity), /*counted=*/true), filter);
  }
  for (CustomNode* store : orderedNodes(common, common.Storages)) {
    layer.Climb(store, layer.Take(store, nameKey(*store)), filter);
  }
  if (routes < kRouteLimit) {
    for (CustomNode* route : orderedNodes(common, common.Routes)) {
      layer.Climb(route, layer.TakeByPlace(route), filter);
    }
  }
  for (CustomNode* node : orderedNodes(common, common.AttributesMap)) {
    if (!isTacticalAttributeNode(*node)) continue;
    layer.Climb(node, layer.TakeByPlace(node), Filter());
  }
  if (layer.Counted() == 0) {
    logs::Info("Not enough information to create Tactical Layer.");
    return std::nullopt;
  }
  return layer.Finish(kTacticalLayerTitle);
}

std::optional<model::Analysis> getStrategicLayerSchema(const model::Common& common) {
  if (common.Storages.empty() && common.ExternalEntities.empty() &&
      common.GeneralAttributes.size() <= kFewGeneralAttributes) {
    logs::Info("Not enough information to create Strategic Layer.");
    return std::nullopt;
  }
  Layer layer;
  CustomNode* api = initApiNode();
  for (const std::string& name : common.GeneralAttributes) api->AddAttributes({name});
  layer.Root()->AddChild(api);
  // Every entity and data store stands under the API node, one copy per name;
  // a copy stands there once for each node of its name.
  auto hang = [&](CustomNode* node) {
    CustomNode* copy = layer.Take(node, nameKey(*node));
    api->AddChild(copy);
    copy->AddParent(api);
  };
  // Each entry counts here: a node under two keys stands there twice.
  for (CustomNode* entity : orderedNodes(common, common.ExternalEntities, false)) hang(entity);
  for (CustomNode* store : orderedNodes(common, common.Storages, false)) hang(store);
  return layer.Finish(kStrategicLayerTitle);
}

}  // namespace

std::vector<model::Analysis> AnalyzeCommon(const model::Common& common) {
  std::vector<model::Analysis> layers;
  for (auto build : {getOperationalLayerSchema, getTacticalLayerSchema, getStrategicLayerSchema}) {
    std::optional<model::Analysis> layer = build(common);
    if (layer) layers.push_back(std::move(*layer));
  }
  return layers;
}

}  // namespace tarvex::parts::analyzer::usecase
