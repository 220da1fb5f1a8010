/*
 * Builds small analysis graphs by hand and writes diagrams as text that can be compared line by
 * line. The constructor makes the root, and the named helpers go through Add, which places each
 * node, ties it to its parent in both directions and points it at the root. Link, EmptySlot and
 * Declare then add what a plain tree lacks: shared children, null slots and declarations. The text
 * side is separate and works on any diagram, replacing node ids with references built from label,
 * hash and place.
 */
#include "support/analysis_graph.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarvex::testing {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;

AnalysisGraph::AnalysisGraph(std::string_view path) : path_(path) {
  root_ = model::NewCustomNode();
  // A path without a slash is used whole, since rfind then gives npos and npos + 1 is 0.
  root_->Name = std::string(path.substr(path.rfind('/') + 1));
  root_->Location = model::NewLocation(1, 1, model::Intern(path));
  root_->Description.Add("filepath: " + path_);
}

CustomNode* AnalysisGraph::Add(CustomNode* parent, std::string_view name, CustomNodeType type,
                               CustomNodeSchemaType schemaType, std::string_view path) {
  std::string file = path.empty() ? path_ : std::string(path);
  CustomNode* n = model::NewCustomNode();
  n->Name = std::string(name);
  n->Type = type;
  n->SchemaType = schemaType;
  n->Location = model::NewLocation(++line_, 5, model::Intern(file));
  n->Description.Add("filepath: " + file);
  n->TrustBoundaryNode = root_;
  // Both calls are needed, one for the way down and one for the way up.
  parent->AddChild(n);
  n->AddParent(parent);
  return n;
}

CustomNode* AnalysisGraph::Function(CustomNode* parent, std::string_view name,
                                    std::string_view path) {
  return Add(parent, name, CustomNodeType::kFunctionDeclaration, CustomNodeSchemaType::kProcessNode,
             path);
}
CustomNode* AnalysisGraph::Class(CustomNode* parent, std::string_view name) {
  return Add(parent, name, CustomNodeType::kClassDeclaration, CustomNodeSchemaType::kProcessNode);
}
CustomNode* AnalysisGraph::Variable(CustomNode* parent, std::string_view name) {
  return Add(parent, name, CustomNodeType::kVariableDeclaration,
             CustomNodeSchemaType::kProcessNode);
}
CustomNode* AnalysisGraph::Call(CustomNode* parent, std::string_view name) {
  return Add(parent, name, CustomNodeType::kCall, CustomNodeSchemaType::kProcessNode);
}
CustomNode* AnalysisGraph::Router(CustomNode* parent, std::string_view name) {
  return Add(parent, name, CustomNodeType::kRouter, CustomNodeSchemaType::kProcessNode);
}
CustomNode* AnalysisGraph::Route(CustomNode* parent, std::string_view name) {
  return Add(parent, name, CustomNodeType::kRoute, CustomNodeSchemaType::kProcessNode);
}
CustomNode* AnalysisGraph::Store(CustomNode* parent, std::string_view name, std::string_view path) {
  CustomNode* n =
      Add(parent, name, CustomNodeType::kEmpty, CustomNodeSchemaType::kDatastoreNode, path);
  n->AddAttributes({"storage"});
  return n;
}
CustomNode* AnalysisGraph::Entity(CustomNode* parent, std::string_view name,
                                  std::string_view path) {
  return Add(parent, name, CustomNodeType::kEntity, CustomNodeSchemaType::kExternalEntityNode,
             path);
}
CustomNode* AnalysisGraph::Unknown(CustomNode* parent) {
  return Add(parent, "", CustomNodeType::kEmpty, CustomNodeSchemaType::kUnknown);
}

void AnalysisGraph::Link(CustomNode* from, CustomNode* to) {
  from->AddChild(to);
  // Pushed directly, without the AddParent call that Add makes, so the node's place in the tree is
  // unchanged while it gains a second way in.
  to->KnownParents.push_back(from);
}

void AnalysisGraph::EmptySlot(CustomNode* parent) { parent->Child.push_back(nullptr); }

void AnalysisGraph::Declare(std::string_view scope, std::string_view identifier, CustomNode* node) {
  // A second declaration of the same identifier in the same scope takes the place of the first.
  auto& info = declarations_[std::string(identifier)][std::string(scope)];
  info.Node = node;
  info.ScopeDeclarationType = CustomNodeType::kUnknown;
}

model::Analysis AnalysisGraph::Analysis(std::string_view title) const {
  model::Analysis a;
  a.Title = std::string(title);
  // The root is handed over as a pointer, so nodes added to the graph later can still be reached
  // through this analysis.
  a.RootCustomNode = root_;
  a.Declarations = declarations_;
  return a;
}

namespace {

std::string List(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, ","));
}

}  // namespace

// Label "app.js", a hash starting 0123456789 and location 3:5 give "app.js#01234567@3:5". A hash
// shorter than eight characters is used whole.
std::string Ref(const model::SchemaNode* node) {
  std::string ref = fmt::format("{}#{}", node->Data.Label, node->Hash.substr(0, 8));
  if (!node->SchemaLocation.empty()) ref += "@" + node->SchemaLocation;
  return ref;
}

std::string DescribeDiagram(const model::SchemaData& data) {
  std::string out;
  std::unordered_map<std::string, const model::SchemaNode*> byId;
  std::vector<std::string> lines;
  // The place in the list decides how a node is written: index 0 is the box with its size, index 1
  // goes out directly after it, and the rest are collected for sorting. All of them enter byId
  // here, before the edges below look them up.
  for (size_t i = 0; i < data.Nodes.size(); ++i) {
    const model::SchemaNode* n = data.Nodes[i];
    byId[n->Id] = n;
    if (i == 0) {
      out += fmt::format("box {} {}x{}\n", Ref(n), n->Style.Width, n->Style.Height);
      continue;
    }
    std::string line = fmt::format("node {} {} ({},{})", Ref(n), model::ToString(n->Type),
                                   n->Position.X, n->Position.Y);
    if (!n->Attributes.empty()) line += " attrs=" + List(n->Attributes);
    if (!n->SmartAttributes.empty()) line += " smart=" + List(n->SmartAttributes);
    if (i == 1) {
      out += line + "\n";
    } else {
      lines.push_back(std::move(line));
    }
  }
  // Makes the text independent of the order in which the remaining nodes were produced.
  std::sort(lines.begin(), lines.end());
  for (const auto& line : lines) out += line + "\n";
  // An edge end that matches no node is written as "?" and its raw id, so a dangling edge shows in
  // the comparison instead of stopping it.
  auto ref = [&](const std::string& id) {
    auto it = byId.find(id);
    return it == byId.end() ? "?" + id : Ref(it->second);
  };
  for (const auto& e : data.Edges) {
    // The quotes tell a visible but empty label, written "", from a hidden one, written as a bare
    // dash.
    out += fmt::format("edge {} -> {} {} {}", ref(e.Source), ref(e.Target),
                       e.Data.HiddenLabel ? std::string("-") : "\"" + e.Data.Label + "\"", e.Type);
    if (!e.Attributes.empty()) out += " attrs=" + List(e.Attributes);
    out += "\n";
  }
  for (const auto& f : data.Files) out += "file " + f.Path + "\n";
  return out;
}

}  // namespace tarvex::testing
