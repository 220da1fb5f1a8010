// Routes of Flask, FastAPI and Django and their place under the router.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"
#include "tools/strings.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

namespace {

// The method of a route: the row's own, else the methods of the match's rows
// joined with ", ", else "get".
std::string routeMethod(const model::LookupResult& match, const model::LookupReturn& row) {
  std::string method = tools::ToLower(Value(row, names::kMethod));
  if (method.empty() && !match.ArrayData.empty()) {
    for (size_t i = 0; i < match.ArrayData.size(); ++i) {
      const model::LookupReturn& r = match.ArrayData[i];
      if (!HasValue(r, names::kMethod)) continue;
      method += tools::ToLower(Value(r, names::kMethod));
      if (i + 1 < match.ArrayData.size()) method += ", ";
    }
  }
  if (method.empty()) method = "get";
  return method;
}

}  // namespace

Binding NodeRoute::PerformBinding(model::AnalyzerData& data, const model::RulesetNode& rule,
                                  model::LookupResult& match, model::CustomNode* node,
                                  model::CustomNode* closestNamedParent) {
  std::vector<const model::LookupReturn*> rows;
  if (HasValue(match.Data, names::kRoute)) {
    rows.push_back(&match.Data);
  } else {
    for (const auto& row : match.ArrayData) rows.push_back(&row);
  }

  model::CustomNode* route = node;
  for (const model::LookupReturn* rowPtr : rows) {
    const model::LookupReturn& row = *rowPtr;
    const std::string source = Value(row, names::kSource);
    const std::string handler = Value(row, names::kHandler);
    const std::string scope = HandlerScope(source, closestNamedParent);

    // The handler function's declaration becomes the route.
    if (model::CustomNode* declared = DeclaredNode(data, handler, scope)) route = declared;
    // The module or object the handler is taken from.
    model::CustomNode* single = nullptr;
    if (auto decl = data.DeclarationNodes.find(scope);
        decl != data.DeclarationNodes.end() && decl->second.size() == 1) {
      single = DeclaredNode(data, scope, "");
    }
    if (single != nullptr) route->AddChild(single);

    const std::string prefix = source.empty() ? std::string() : source + ".";
    if (single != nullptr) {
      data.CallNodes.try_emplace(scope + "." + handler, std::vector<model::CustomNode*>{route});
    } else if (HasValue(row, names::kSource)) {
      data.CallNodes[source].push_back(route);
    } else {
      data.CallNodes.try_emplace(handler, std::vector<model::CustomNode*>{route});
    }

    // The router: this file's, else one an imported module declares (shared
    // with the modules that import it), else the enclosing declaration when
    // the rule allows any place.
    const std::string routerName = Value(row, names::kRouter);
    model::CustomNode* router = nullptr;
    if (auto known = data.Routers.find(routerName); known != data.Routers.end()) {
      router = known->second;
    } else {
      ImportedRouterResult imported = ImportedRouter(data, routerName);
      if (imported.Imported && !imported.Declared) return {};
      router = imported.Router;
    }
    if (router == nullptr) {
      if (ValueView(match.Data, names::kAnyLocation) != "true" || closestNamedParent == nullptr) {
        return {};
      }
      router = closestNamedParent;
    }

    route->SchemaType = model::CustomNodeSchemaType::kProcessNode;
    route->Type = model::CustomNodeType::kRoute;
    const std::string method = routeMethod(match, row);
    route->Name = fmt::format("{}: {} -> {}{}", method, Value(row, names::kRoute), prefix, handler);
    route->AddAttributes({"handler", method, "route"});
    if (CarriesPayload(method)) route->AddAttributes({"Request Payload"});
    data.Routes[route->Name] = route;

    MoveUnderRouter(data, route, router);
  }
  return {model::BindingResult{route, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
