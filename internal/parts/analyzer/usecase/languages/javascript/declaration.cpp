// Declarations: names, scopes, types and the attributes of declared values.
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

// The row logic is in processDeclaration, passed to BindDeclaration as a callback.
Binding NodeDeclaration::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                        model::LookupResult& match, model::CustomNode* node,
                                        model::CustomNode* closestNamedParent) {
  return BindDeclaration(data, rule, match, node, closestNamedParent, processDeclaration);
}

// Refuses a row before anything is recorded for it; only a row that passes both checks reaches
// RecordDeclaration.
bool NodeDeclaration::processDeclaration(FileBuilder& data, model::CustomNode* node,
                                         model::CustomNode* closestNamedParent,
                                         const model::RulesetNode& rule,
                                         const model::LookupReturn& row) {
  const std::string name = Value(row, names::kDeclarationIdentifier);
  if (name.empty()) return false;
  const std::string scope = ScopeOf(closestNamedParent);
  // An empty scope leaves the nodes as they are. This step precedes the duplicate check, so a
  // scoped row refused there has already changed the node.
  if (!scope.empty()) node->RecursiveRemoveChild(closestNamedParent);
  // In JavaScript the first declaration of a name is the one kept.
  if (rule.AddToDeclarations && data.DeclarationNodes.count(name) > 0) return false;
  // The check above compares the name alone, not its scope: with AddToDeclarations set, an x
  // inside a function is refused once a module-level x is recorded. Without that flag, a repeated
  // name gets here.
  RecordDeclaration(data, node, closestNamedParent, rule, row, scope);
  return true;
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
