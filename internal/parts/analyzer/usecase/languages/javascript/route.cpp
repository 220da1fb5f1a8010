// Routes: the handler of a path and method, moved under its router.
#include <fmt/format.h>

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"
#include "tools/strings.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

Binding NodeRoute::PerformBinding(model::AnalyzerData& data, const model::RulesetNode& rule,
                                  model::LookupResult& match, model::CustomNode* node,
                                  model::CustomNode* closestNamedParent) {
  const std::string source = Value(match.Data, names::kSource);
  const std::string handler = Value(match.Data, names::kHandler);
  const std::string routerName = Value(match.Data, names::kRouter);

  const std::string scope = HandlerScope(source, closestNamedParent);

  // The handler's own declaration is the route, when the file declares it
  // and it is not already the route of another path or method (a handler
  // bound twice, or handlers declared together in one destructuring
  // declaration): that route stays, and this one is the matched node.
  model::CustomNode* route = DeclaredNode(data, handler, scope);
  if (route == nullptr || route->Type == model::CustomNodeType::kRoute) route = node;

  model::CustomNode* sourceDeclaration = nullptr;
  if (auto decl = data.DeclarationNodes.find(scope);
      decl != data.DeclarationNodes.end() && decl->second.size() == 1) {
    sourceDeclaration = DeclaredNode(data, scope, "");
    if (sourceDeclaration != nullptr) route->AddChild(sourceDeclaration);
  }

  // Calls for ConnectImports to link.
  if (sourceDeclaration != nullptr) {
    if (data.CallNodes.count(scope) == 0) data.CallNodes[scope] = {sourceDeclaration};
  } else if (HasValue(match.Data, names::kSource)) {
    data.CallNodes[source].push_back(route);
  } else if (data.CallNodes.count(handler) == 0) {
    data.CallNodes[handler] = {route};
  }

  // The router: this file's, one an imported file declares, or the
  // enclosing named node for rules that allow any location. The nodes of an
  // imported file's analysis are shared with the files that import it.
  model::CustomNode* router = nullptr;
  if (auto own = data.Routers.find(routerName); own != data.Routers.end()) {
    router = own->second;
  } else if (ImportedRouterResult imported = ImportedRouter(data, routerName); imported.Imported) {
    if (!imported.Declared) return {};
    router = imported.Router;
  } else if (ValueView(match.Data, names::kAnyLocation) == "true" &&
             closestNamedParent != nullptr) {
    router = closestNamedParent;
  }
  if (router == nullptr) return {};

  const std::string method = tools::ToLower(Value(match.Data, names::kMethod));
  route->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  route->Type = model::CustomNodeType::kRoute;
  route->Name = fmt::format("{}: {} -> {}{}", method, Value(match.Data, names::kRoute),
                            source.empty() ? std::string() : source + ".", handler);
  route->AddAttributes({"handler", method, "route"});
  if (CarriesPayload(method)) route->AddAttributes({"Request Payload"});

  MoveUnderRouter(data, route, router);
  return {model::BindingResult{route, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
