// Hand-made analysis graphs shaped like what the language analysers build, and
// a text form of diagrams for golden comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/schema.h"

namespace tarvex::testing {

// A file's analysis graph: the root (the file's trust boundary) and named
// nodes below it. Every node gets the next line of its file as location, the
// file's "filepath: " description line and the root as trust-boundary link,
// as the analysers give them.
class AnalysisGraph {
 public:
  explicit AnalysisGraph(std::string_view path = "app/app.js");

  model::CustomNode* root() const { return root_; }

  // A node appended to parent's children, with parent as its parent and known
  // parent; in the graph's file, or in path when given.
  model::CustomNode* Add(model::CustomNode* parent, std::string_view name,
                         model::CustomNodeType type, model::CustomNodeSchemaType schemaType,
                         std::string_view path = {});
  model::CustomNode* Function(model::CustomNode* parent, std::string_view name,
                              std::string_view path = {});
  model::CustomNode* Class(model::CustomNode* parent, std::string_view name);
  model::CustomNode* Variable(model::CustomNode* parent, std::string_view name);
  model::CustomNode* Call(model::CustomNode* parent, std::string_view name);
  model::CustomNode* Router(model::CustomNode* parent, std::string_view name);
  model::CustomNode* Route(model::CustomNode* parent, std::string_view name);
  // A data store; with a path, one from another file.
  model::CustomNode* Store(model::CustomNode* parent, std::string_view name,
                           std::string_view path = {});
  model::CustomNode* Entity(model::CustomNode* parent, std::string_view name,
                            std::string_view path = {});
  // A node no rule named (schema type "unknown"): the diagram skips it.
  model::CustomNode* Unknown(model::CustomNode* parent);
  // A call linked to its declaration: to becomes a child of from and from one
  // of its known parents (its Parent stays).
  static void Link(model::CustomNode* from, model::CustomNode* to);
  // An emptied child slot.
  static void EmptySlot(model::CustomNode* parent);
  // Records a declaration as the analysers do (identifier, then scope).
  void Declare(std::string_view scope, std::string_view identifier, model::CustomNode* node);

  model::Analysis Analysis(std::string_view title = "app.js") const;

 private:
  std::string path_;
  model::CustomNode* root_;
  uint32_t line_ = 1;
  model::DeclarationTable declarations_;
};

// One line per node ("box", "user", then the others sorted), edge (in
// order) and file entry of a diagram. Nodes are named by label, the first
// eight digits of their hash and their place in the file, never by id or
// colour:
//   box <ref> <width>x<height>
//   node <ref> <type> (<x>,<y>) attrs=[..] smart=[..]
//   edge <ref> -> <ref> <label or -> <type> attrs=[..]
//   file <path>
std::string DescribeDiagram(const model::SchemaData& data);
// The reference of a node in DescribeDiagram: label#hash8, then @line:column
// when it has a location.
std::string Ref(const model::SchemaNode* node);

}  // namespace tarvex::testing
