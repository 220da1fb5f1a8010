// Declarations of Python files: functions, classes, variables.
#include <string>

#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

namespace {

// Whether the declarations of the name `scope` (those of the scope's own
// name) include one whose node is named `name`.
bool namesItsScope(const FileBuilder& data, const std::string& scope, const std::string& name) {
  auto decl = data.DeclarationNodes.find(scope);
  if (decl == data.DeclarationNodes.end()) return false;
  for (const auto& [s, info] : decl->second) {
    if (info.Node != nullptr && info.Node->Name == name) return true;
  }
  return false;
}

}  // namespace

Binding NodeDeclaration::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                        model::LookupResult& match, model::CustomNode* node,
                                        model::CustomNode* closestNamedParent) {
  return BindDeclaration(data, rule, match, node, closestNamedParent, processDeclaration);
}

bool NodeDeclaration::processDeclaration(FileBuilder& data, model::CustomNode* node,
                                         model::CustomNode* closestNamedParent,
                                         const model::RulesetNode& rule,
                                         const model::LookupReturn& row) {
  const std::string name = Value(row, names::kDeclarationIdentifier);
  if (name.empty()) return false;
  // A module-level a.b(...) names its scope in the row.
  std::string scope = ScopeOf(closestNamedParent);
  if (scope.empty()) scope = Value(row, names::kScope);
  if (!scope.empty() && closestNamedParent != nullptr) {
    node->RecursiveRemoveChild(closestNamedParent);
  }
  // In Python the last declaration of a name in a scope is the one kept, but
  // a name equal to its scope's own name is refused.
  if (rule.AddToDeclarations && namesItsScope(data, scope, name)) return false;
  RecordDeclaration(data, node, closestNamedParent, rule, row, scope);
  return true;
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
