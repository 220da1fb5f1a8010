// Declarations: names, scopes, types and the attributes of declared values.
#include <unordered_map>

#include "internal/domain/model/attributes.h"
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

namespace {

// The node type of a declaration by the rules' declaration_type;
// "Declaration" for any other text.
model::CustomNodeType declarationTypeNames(const std::string& declarationType) {
  static const auto* table = new std::unordered_map<std::string, model::CustomNodeType>{
      {"function", model::CustomNodeType::kFunctionDeclaration},
      {"variable", model::CustomNodeType::kVariableDeclaration},
      {"class", model::CustomNodeType::kClassDeclaration},
  };
  auto it = table->find(declarationType);
  return it == table->end() ? model::CustomNodeType::kDeclaration : it->second;
}

// A parameter that receives a repository of a data model: it takes the
// identity of the first data store known and is entered as a store itself.
void bindDatabaseModel(model::AnalyzerData& data, model::CustomNode* node,
                       const std::string& identifier, const model::LookupReturn& values) {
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
  const std::string& identifier = Value(match.Data, names::kDeclarationIdentifier);
  if (Value(match.Data, names::kDeclarationType) == "database_model") {
    bindDatabaseModel(data, node, identifier, match.Data);
    return {};
  }
  bool handled = false;
  auto each = [&](const model::LookupReturn& row) {
    handled |= processDeclaration(data, node, closestNamedParent, rule, row);
    processString(data, node, row);
  };
  if (!identifier.empty()) {
    each(match.Data);
  } else {
    for (const model::LookupReturn& row : match.ArrayData) each(row);
  }
  return {std::nullopt, handled};
}

bool NodeDeclaration::processDeclaration(model::AnalyzerData& data, model::CustomNode* node,
                                         model::CustomNode* closestNamedParent,
                                         const model::RulesetNode& rule,
                                         const model::LookupReturn& row) {
  const std::string& name = Value(row, names::kDeclarationIdentifier);
  if (name.empty()) return false;
  const std::string scope = ScopeOf(closestNamedParent);
  if (!scope.empty()) node->RecursiveRemoveChild(closestNamedParent);
  if (rule.AddToDeclarations && data.DeclarationNodes.count(name) > 0) return false;

  node->Name = name;
  node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  node->Type = declarationTypeNames(Value(row, names::kDeclarationType));

  if (HasValue(row, names::kDeclarationTypeIdentifier)) {
    const std::string& typeName = Value(row, names::kDeclarationTypeIdentifier);
    if (data.DeclarationNodes.count(typeName) > 0) {
      model::CustomNode* type = DeclaredNode(data, typeName, scope);
      if (type == nullptr) type = DeclaredNode(data, typeName, "");
      if (type != nullptr) node->AddParent(type);
    } else {
      // Linked to an imported declaration of the type, if any, later.
      data.CallNodes[typeName] = {node};
    }
  }

  if (rule.AddToDeclarations) {
    data.DeclarationNodes[name][scope] = model::DeclarationInfo{
        closestNamedParent != nullptr ? closestNamedParent->Type : model::CustomNodeType::kUnknown,
        node, nullptr};
  } else {
    // A rule without add_to_declarations cancels the declaration.
    auto decl = data.DeclarationNodes.find(name);
    if (decl != data.DeclarationNodes.end()) {
      decl->second.erase(scope);
      if (decl->second.empty()) data.DeclarationNodes.erase(decl);
    }
    node->Reset();
  }

  const auto& types = model::VariableTypeAttributes();
  auto attribute = types.find(Value(row, names::kVariableType));
  if (attribute != types.end() && !attribute->second.empty()) {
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

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
