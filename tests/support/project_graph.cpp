/*
 * Builds analysis graphs node by node and reads them back as text. Every node comes from Make,
 * which records it; Add then gives it a line, a trust boundary and links to its parent, and the
 * builders on top of Add choose the type and publish to the collector where needed. A file's tree
 * starts with File, whose root the file's other nodes hang from. Reachable and Edges follow Child
 * lists only, so nodes tied by parent links alone do not show up there.
 */
#include "support/project_graph.h"

#include <algorithm>

namespace tarvex::testing {

using model::CustomNode;

ProjectGraph::ProjectGraph() : common_(model::NewCommon()) {}

CustomNode* ProjectGraph::Make(std::string_view name, Type type, SchemaType schema,
                               const model::Location* location,
                               std::initializer_list<std::string_view> attributes) {
  CustomNode* node = model::NewCustomNode();
  node->Name = std::string(name);
  node->Type = type;
  node->SchemaType = schema;
  node->Location = location;
  node->AddAttributes(attributes);
  // Only a location passed in here adds the line; File and Package set theirs afterwards and so
  // get none.
  if (location != nullptr && !location->Path.empty()) {
    node->Description.Add("filepath: " + std::string(location->Path));
  }
  nodes_.push_back(node);
  owned_.insert(node);
  return node;
}

CustomNode* ProjectGraph::File(std::string_view short_path) {
  // The root carries no "filepath: " line.
  CustomNode* root = Make("", Type::kEmpty, SchemaType::kUnknown, nullptr, {});
  root->Location = model::NewLocation(1, 1, model::Intern(short_path));
  // The root is its own trust boundary, and Add copies the boundary from parent to child.
  root->TrustBoundaryNode = root;
  return root;
}

CustomNode* ProjectGraph::Add(CustomNode* parent, std::string_view name, Type type,
                              SchemaType schema,
                              std::initializer_list<std::string_view> attributes) {
  std::string_view path = parent->Location != nullptr ? parent->Location->Path.view() : "";
  CustomNode* node = Make(name, type, schema,
                          model::NewLocation(next_line_++, 1, model::Intern(path)), attributes);
  node->TrustBoundaryNode = parent->TrustBoundaryNode;
  node->AddParent(parent);
  parent->AddChild(node);
  return node;
}

CustomNode* ProjectGraph::Wrapper(CustomNode* parent) {
  return Add(parent, "", Type::kEmpty, SchemaType::kUnknown);
}

CustomNode* ProjectGraph::Function(CustomNode* parent, std::string_view name) {
  return Add(parent, name, Type::kFunctionDeclaration);
}

CustomNode* ProjectGraph::Class(CustomNode* parent, std::string_view name) {
  return Add(parent, name, Type::kClassDeclaration);
}

CustomNode* ProjectGraph::Router(CustomNode* parent, std::string_view name) {
  return Add(parent, name, Type::kRouter);
}

CustomNode* ProjectGraph::Route(CustomNode* router, std::string_view name) {
  CustomNode* route = Add(router, name, Type::kRoute);
  PublishRoute(route);
  return route;
}

CustomNode* ProjectGraph::Call(CustomNode* parent, std::string_view name,
                               std::initializer_list<std::string_view> attributes) {
  CustomNode* call = Add(parent, name, Type::kCall, SchemaType::kProcessNode, attributes);
  // A call without attributes stays out of the collector. The key is the name, not the id as for
  // routes and external entities.
  if (attributes.size() > 0) PublishAttributeNode(call);
  return call;
}

CustomNode* ProjectGraph::ExternalEntity(CustomNode* parent, std::string_view name) {
  CustomNode* entity = Add(parent, name, Type::kEntity, SchemaType::kExternalEntityNode);
  PublishExternalEntity(entity);
  return entity;
}

CustomNode* ProjectGraph::FileStorage(CustomNode* call) {
  // Made on the call's syntax node: the start point, but no file.
  CustomNode* store = Make("Local File storage", Type::kEmpty, SchemaType::kDatastoreNode,
                           model::NewLocation(call->Location->Line - 1, 0), {});
  store->TrustBoundaryNode = call->TrustBoundaryNode;
  // There is no AddChild to match, so Reachable and Edges do not get from the call to its store.
  store->AddParent(call);
  PublishStorage(call->Name, store);
  return store;
}

void ProjectGraph::Link(CustomNode* call, CustomNode* declaration) {
  // Linking twice adds no second child, but still passes the call to AddParent again.
  if (!call->HasChild(declaration)) call->AddChild(declaration);
  declaration->AddParent(call);
}

// The trust boundary, like the location, ends up as the last caller's. With no callers the package
// keeps its null location and is nobody's child.
CustomNode* ProjectGraph::Package(const std::vector<CustomNode*>& callers, std::string_view name,
                                  std::initializer_list<std::string_view> attributes) {
  CustomNode* package = Make(name, Type::kEmpty, SchemaType::kProcessNode, nullptr, attributes);
  for (CustomNode* caller : callers) {
    package->AddParent(caller);
    package->Location = caller->Location;
    package->TrustBoundaryNode = caller->TrustBoundaryNode;
    caller->AddChild(package);
  }
  return package;
}

CustomNode* ProjectGraph::PackageEntity(CustomNode* package, std::string_view name,
                                        SchemaType schema) {
  CustomNode* entity = Make(name, Type::kEntity, schema, model::NewLocation(0, 0), {});
  entity->AddParent(package);
  package->AddChild(entity);
  // Other schema types are published nowhere. A store is keyed by its id here, but by the call's
  // name in FileStorage.
  if (schema == SchemaType::kExternalEntityNode) PublishExternalEntity(entity);
  if (schema == SchemaType::kDatastoreNode) PublishStorage(entity->IdString(), entity);
  return entity;
}

void ProjectGraph::PublishExternalEntity(CustomNode* node) {
  common_->AddExternalEntity(node->IdString(), node);
}

void ProjectGraph::PublishStorage(const std::string& key, CustomNode* node) {
  common_->AddStorage(key, node);
}

void ProjectGraph::PublishRoute(CustomNode* node) { common_->AddRoute(node->IdString(), node); }

void ProjectGraph::PublishAttributeNode(CustomNode* node) {
  common_->AddAttributeNode(node->Name, node);
}

// Nodes are marked when pushed, not when popped, so the order is not strictly depth-first: with
// the root reaching A, B and C, and A reaching C, the result is root, A, B, C. A null root gives
// an empty list.
std::vector<CustomNode*> Reachable(CustomNode* root) {
  std::vector<CustomNode*> order;
  std::unordered_set<CustomNode*> seen;
  std::vector<CustomNode*> stack;
  if (root == nullptr) return order;
  stack.push_back(root);
  seen.insert(root);
  while (!stack.empty()) {
    CustomNode* node = stack.back();
    stack.pop_back();
    order.push_back(node);
    for (auto it = node->Child.rbegin(); it != node->Child.rend(); ++it) {
      if (*it != nullptr && seen.insert(*it).second) stack.push_back(*it);
    }
  }
  return order;
}

std::string Label(const CustomNode& node) {
  const bool merged_by_name = node.SchemaType == model::CustomNodeSchemaType::kDatastoreNode ||
                              node.SchemaType == model::CustomNodeSchemaType::kExternalEntityNode;
  if (merged_by_name || node.Location == nullptr || node.Location->Path.empty()) {
    return node.Name;
  }
  return node.Name + "@" + std::string(node.Location->Path);
}

std::vector<std::string> Edges(CustomNode* root) {
  std::vector<std::string> edges;
  for (CustomNode* node : Reachable(root)) {
    // Only the parent side says (root): an edge back to a file's root shows its Label, an empty
    // name with the file, such as @src/a.js.
    std::string parent = node == root ? "(root)" : Label(*node);
    for (CustomNode* child : node->Child) {
      if (child != nullptr) edges.push_back(parent + " -> " + Label(*child));
    }
  }
  std::sort(edges.begin(), edges.end());
  return edges;
}

}  // namespace tarvex::testing
