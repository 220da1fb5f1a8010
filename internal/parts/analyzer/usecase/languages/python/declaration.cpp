// Declarations of Python files: functions, classes, variables.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/domain/model/attributes.h"
#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/python/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

namespace {

using model::CustomNodeType;

// declaration_type -> node Type; anything else gives "Declaration".
const std::unordered_map<std::string_view, CustomNodeType>& declarationTypeNames() {
  static const std::unordered_map<std::string_view, CustomNodeType> names = {
      {"function", CustomNodeType::kFunctionDeclaration},
      {"variable", CustomNodeType::kVariableDeclaration},
      {"class", CustomNodeType::kClassDeclaration},
  };
  return names;
}

CustomNodeType declarationType(const std::string& text) {
  auto it = declarationTypeNames().find(text);
  return it == declarationTypeNames().end() ? CustomNodeType::kDeclaration : it->second;
}

// Whether the declarations of the name `scope` (those of the scope's own
// name) include one whose node is named `name`.
bool namesItsScope(const model::AnalyzerData& data, const std::string& scope,
                   const std::string& name) {
  auto decl = data.DeclarationNodes.find(scope);
  if (decl == data.DeclarationNodes.end()) return false;
  for (const auto& [s, info] : decl->second) {
    if (info.Node != nullptr && info.Node->Name == name) return true;
  }
  return false;
}

// A name that receives a data model's repository: it takes the identity of
// the first data store known and is entered as a store itself.
void recordDatabaseModel(model::AnalyzerData& data, const model::LookupReturn& values,
                         model::CustomNode* node) {
  const std::string& identifier = Value(values, names::kDeclarationIdentifier);
  data.Tables->EntityIdentifiers[identifier] = Value(values, names::kDeclarationTypeIdentifier);
  for (const auto& [name, store] : *data.Storages) {
    if (store == nullptr || store->SchemaType != model::CustomNodeSchemaType::kDatastoreNode) {
      continue;
    }
    auto lock = LockForeign(data, store);  // sharing may allocate the store's sets
    node->Id = store->Id;
    node->SchemaType = store->SchemaType;
    node->Name = store->Name;
    node->SchemaAttributes = store->SchemaAttributes.Share();
    node->SmartSchemaAttributes = store->SmartSchemaAttributes.Share();
    break;
  }
  (*data.Storages)[identifier] = node;
}

}  // namespace

Binding NodeDeclaration::PerformBinding(model::AnalyzerData& data, const model::RulesetNode& rule,
                                        model::LookupResult& match, model::CustomNode* node,
                                        model::CustomNode* closestNamedParent) {
  if (Value(match.Data, names::kDeclarationType) == "database_model") {
    recordDatabaseModel(data, match.Data, node);
    return {};
  }
  std::vector<const model::LookupReturn*> rows;
  if (!Value(match.Data, names::kDeclarationIdentifier).empty()) {
    rows.push_back(&match.Data);
  } else {
    for (const auto& row : match.ArrayData) rows.push_back(&row);
  }
  bool handled = false;
  for (const model::LookupReturn* row : rows) {
    if (processDeclaration(data, node, closestNamedParent, rule, *row)) handled = true;
    processString(data, node, *row);
  }
  return {std::nullopt, handled};
}

bool NodeDeclaration::processDeclaration(model::AnalyzerData& data, model::CustomNode* node,
                                         model::CustomNode* closestNamedParent,
                                         const model::RulesetNode& rule,
                                         const model::LookupReturn& row) {
  const std::string& name = Value(row, names::kDeclarationIdentifier);
  if (name.empty()) return false;
  std::string scope = ScopeOf(closestNamedParent);
  if (scope.empty()) scope = Value(row, names::kScope);
  if (!scope.empty() && closestNamedParent != nullptr) {
    node->RecursiveRemoveChild(closestNamedParent);
  }
  if (rule.AddToDeclarations && namesItsScope(data, scope, name)) return false;

  node->Name = name;
  node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  node->Type = declarationType(Value(row, names::kDeclarationType));

  if (HasValue(row, names::kDeclarationTypeIdentifier)) {
    const std::string& typeName = Value(row, names::kDeclarationTypeIdentifier);
    if (data.DeclarationNodes.count(typeName) != 0) {
      model::CustomNode* type = DeclaredNode(data, typeName, scope);
      if (type == nullptr) type = DeclaredNode(data, typeName, "");
      if (type != nullptr) node->AddParent(type);
    } else {
      data.CallNodes[typeName] = {node};
    }
  }

  if (rule.AddToDeclarations) {
    model::DeclarationInfo info;
    info.ScopeDeclarationType =
        closestNamedParent != nullptr ? closestNamedParent->Type : CustomNodeType::kUnknown;
    info.Node = node;
    data.DeclarationNodes[name][scope] = std::move(info);
  } else {
    auto decl = data.DeclarationNodes.find(name);
    if (decl != data.DeclarationNodes.end()) {
      decl->second.erase(scope);
      if (decl->second.empty()) data.DeclarationNodes.erase(decl);
    }
    node->Reset();
  }

  const auto& typeAttributes = model::VariableTypeAttributes();
  auto attribute = typeAttributes.find(Value(row, names::kVariableType));
  if (attribute != typeAttributes.end() && !attribute->second.empty()) {
    node->AddAttributes({attribute->second});
  }
  return true;
}

void NodeDeclaration::processString(model::AnalyzerData&, model::CustomNode* node,
                                    const model::LookupReturn& row) {
  const std::string& literal = Value(row, names::kString);
  if (literal.empty()) return;
  node->AddAttributes(model::StringLiteralAttributes(literal));
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
