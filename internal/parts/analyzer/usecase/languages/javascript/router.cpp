// Routers: the object or class that routes hang under.
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

Binding NodeRouter::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                   model::LookupResult& match, model::CustomNode* node,
                                   model::CustomNode* closestNamedParent) {
  const std::string name = Value(match.Data, names::kRouter);
  if (data.Routers.count(name) > 0) return {std::nullopt, true};
  // The declaration of the router's name (a variable, a class) is the router.
  model::CustomNode* router = DeclaredNode(data, name, ScopeOf(closestNamedParent));
  if (router == nullptr) router = node;
  router->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  router->Type = model::CustomNodeType::kRouter;
  router->Name = name;
  data.Routers[name] = router;
  return {model::BindingResult{router, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
