// Routes: the handler of a path and method, moved under its router.
#include <fmt/format.h>

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"
#include "tools/strings.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

namespace {

// What makes the route once its router is known.
struct Route {
  model::CustomNode* node;
  std::string method;
  std::string name;
};

void Place(FileBuilder& data, const Route& route, model::CustomNode* router) {
  model::CustomNode* node = route.node;
  node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  node->Type = model::CustomNodeType::kRoute;
  node->Name = route.name;
  node->AddAttributes({"handler", route.method, "route"});
  if (CarriesPayload(route.method)) node->AddAttributes({"Request Payload"});
  MoveUnderRouter(data, node, router);
}

}  // namespace

Binding NodeRoute::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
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

  const std::string method = tools::ToLower(Value(match.Data, names::kMethod));
  Route made{route, method,
             fmt::format("{}: {} -> {}{}", method, Value(match.Data, names::kRoute),
                         source.empty() ? std::string() : source + ".", handler)};
  // The router for rules that allow any location: the enclosing named node.
  model::CustomNode* anywhere =
      ValueView(match.Data, names::kAnyLocation) == "true" ? closestNamedParent : nullptr;

  // The router: this file's, one an imported file declares (known in the
  // fold, once the imports are linked), or the enclosing named node.
  model::CustomNode* router = nullptr;
  if (auto own = data.Routers.find(routerName); own != data.Routers.end()) {
    router = own->second;
  } else if (IsImportedName(data, routerName)) {
    // The pass enters the node it visits in AttributesNodes once its binders
    // are done: the matched node, made the route here, is entered as then.
    data.Defer([made, routerName, anywhere, visited = route == node](FoldContext& fold) {
      model::CustomNode* router = anywhere;
      if (ImportedRouterResult imported = ImportedRouter(fold, routerName); imported.Imported) {
        router = imported.Router;
      }
      if (router == nullptr) return;
      Place(fold.File, made, router);
      if (visited) fold.File.AttributesNodes[made.name] = made.node;
    });
    return {model::BindingResult{route, &rule, std::move(match)}, true};
  } else {
    router = anywhere;
  }
  if (router == nullptr) return {};
  Place(data, made, router);
  return {model::BindingResult{route, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
