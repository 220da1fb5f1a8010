// Analysis graphs shaped like those the file analysis leaves behind, built by
// hand, and the collector they publish into: file roots, unnamed syntax
// wrappers, declarations and calls, routers with their routes, calls linked to
// declarations of other files, package nodes with entity children. Also reads
// a built graph back as text for comparisons.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/common.h"

namespace tarvex::testing {

class ProjectGraph {
 public:
  using Node = model::CustomNode;
  using Type = model::CustomNodeType;
  using SchemaType = model::CustomNodeSchemaType;

  ProjectGraph();

  model::Common& Common() { return *common_; }

  // The root of a file's tree: no name, no type, schema type "unknown",
  // placed in the file.
  Node* File(std::string_view short_path);
  // A node placed in its parent's file (on the next line) and attached to the
  // parent as the base pass attaches it (Parent, KnownParents and Child).
  Node* Add(Node* parent, std::string_view name, Type type,
            SchemaType schema = SchemaType::kProcessNode,
            std::initializer_list<std::string_view> attributes = {});
  // An unnamed syntax node (a statement) under the parent.
  Node* Wrapper(Node* parent);
  Node* Function(Node* parent, std::string_view name);
  Node* Class(Node* parent, std::string_view name);
  Node* Router(Node* parent, std::string_view name);
  // A route under its router, published as a route.
  Node* Route(Node* router, std::string_view name);
  // A call; with attributes it is published as an attribute node under its
  // name, as the advanced pass does.
  Node* Call(Node* parent, std::string_view name,
             std::initializer_list<std::string_view> attributes = {});
  // An external entity that a rule found in the parent's file, published
  // under its id.
  Node* ExternalEntity(Node* parent, std::string_view name);
  // The data store of a file access: hangs from the calling node through
  // Parent and KnownParents only, without a place in a file, published under
  // the call's name.
  Node* FileStorage(Node* call);

  // Links a call to a declaration of an imported file: the declaration
  // becomes a child of the call, the call its Parent and its latest known
  // parent.
  void Link(Node* call, Node* declaration);
  // A package the registry classified, hung under every caller (the last one
  // becomes its Parent and lends it its location).
  Node* Package(const std::vector<Node*>& callers, std::string_view name,
                std::initializer_list<std::string_view> attributes);
  // An entity under a package, without a place in a file; data stores and
  // external entities are published under their id.
  Node* PackageEntity(Node* package, std::string_view name, SchemaType schema);

  void PublishExternalEntity(Node* node);
  void PublishStorage(const std::string& key, Node* node);
  void PublishRoute(Node* node);
  void PublishAttributeNode(Node* node);

  // Every node made by this graph.
  bool Owns(const Node* node) const { return owned_.contains(node); }
  const std::vector<Node*>& Nodes() const { return nodes_; }

 private:
  Node* Make(std::string_view name, Type type, SchemaType schema, const model::Location* location,
             std::initializer_list<std::string_view> attributes);

  std::unique_ptr<model::Common> common_;
  std::vector<Node*> nodes_;
  std::unordered_set<const Node*> owned_;
  uint32_t next_line_ = 1;
};

// The nodes reachable from the root through Child lists, each once, the root
// first.
std::vector<model::CustomNode*> Reachable(model::CustomNode* root);

// A node as the comparisons show it: its name, followed by "@" and its file
// when it has a place in a file and is neither a data store nor an external
// entity (those are merged by name, so their file is not telling).
std::string Label(const model::CustomNode& node);

// Every Child slot of the nodes reachable from the root as "parent -> child"
// (the root shown as "(root)"), sorted; a node listed twice under one parent
// gives two lines.
std::vector<std::string> Edges(model::CustomNode* root);

}  // namespace tarvex::testing
