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

// One route of a match, as its row names it.
struct Row {
  std::string source;
  bool hasSource = false;
  std::string handler;
  std::string scope;
  std::string routerName;
  std::string method;
  std::string path;
};

// The routes of one match, bound one after another; what the rows from
// `next` on need of the fold is bound there.
struct Routes {
  std::vector<Row> rows;
  size_t next = 0;
  // The row at `next` has its route and calls; its router is what remains.
  bool atRouter = false;
  model::CustomNode* route = nullptr;
  model::CustomNode* matched = nullptr;  // the node the rule matched
  model::CustomNode* closestNamedParent = nullptr;
  bool anyLocation = false;
};

// The route of a row (the handler function's declaration, else the route so
// far) and the calls for ConnectImports to link.
void Prepare(FileBuilder& data, const Row& row, model::CustomNode*& route) {
  if (model::CustomNode* declared = DeclaredNode(data, row.handler, row.scope)) route = declared;
  // The module or object the handler is taken from.
  model::CustomNode* single = nullptr;
  if (auto decl = data.DeclarationNodes.find(row.scope);
      decl != data.DeclarationNodes.end() && decl->second.size() == 1) {
    single = DeclaredNode(data, row.scope, "");
  }
  if (single != nullptr) route->AddChild(single);

  if (single != nullptr) {
    data.CallNodes.try_emplace(row.scope + "." + row.handler,
                               std::vector<model::CustomNode*>{route});
  } else if (row.hasSource) {
    data.CallNodes[row.source].push_back(route);
  } else {
    data.CallNodes.try_emplace(row.handler, std::vector<model::CustomNode*>{route});
  }
}

// Binds the rows from routes.next on; without `fold` (in the pass) it stops
// at the first row whose router is an imported name and leaves the rest as
// a fact. False when a row ends the match unbound.
bool BindRows(FileBuilder& data, Routes& routes, const FoldContext* fold) {
  for (; routes.next < routes.rows.size(); ++routes.next, routes.atRouter = false) {
    const Row& row = routes.rows[routes.next];
    model::CustomNode*& route = routes.route;
    if (!routes.atRouter) Prepare(data, row, route);

    // The router: this file's, else one an imported module declares (shared
    // with the modules that import it: known in the fold), else the
    // enclosing declaration when the rule allows any place.
    model::CustomNode* router = nullptr;
    if (auto known = data.Routers.find(row.routerName); known != data.Routers.end()) {
      router = known->second;
    } else if (fold != nullptr) {
      ImportedRouterResult imported = ImportedRouter(*fold, row.routerName);
      if (imported.Imported && !imported.Declared) return false;
      router = imported.Router;
    } else if (IsImportedName(data, row.routerName)) {
      routes.atRouter = true;
      // The pass enters the node it visits in AttributesNodes once its
      // binders are done: the matched node, made the route here, is entered
      // as then.
      data.Defer([routes](FoldContext& fold) mutable {
        if (BindRows(fold.File, routes, &fold) && routes.route == routes.matched) {
          fold.File.AttributesNodes[routes.matched->Name] = routes.matched;
        }
      });
      return true;
    }
    if (router == nullptr) {
      if (!routes.anyLocation || routes.closestNamedParent == nullptr) return false;
      router = routes.closestNamedParent;
    }

    route->SchemaType = model::CustomNodeSchemaType::kProcessNode;
    route->Type = model::CustomNodeType::kRoute;
    const std::string prefix = row.source.empty() ? std::string() : row.source + ".";
    route->Name = fmt::format("{}: {} -> {}{}", row.method, row.path, prefix, row.handler);
    route->AddAttributes({"handler", row.method, "route"});
    if (CarriesPayload(row.method)) route->AddAttributes({"Request Payload"});
    data.Routes[route->Name] = route;

    MoveUnderRouter(data, route, router);
  }
  return true;
}

}  // namespace

Binding NodeRoute::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                  model::LookupResult& match, model::CustomNode* node,
                                  model::CustomNode* closestNamedParent) {
  std::vector<const model::LookupReturn*> rows;
  if (HasValue(match.Data, names::kRoute)) {
    rows.push_back(&match.Data);
  } else {
    for (const auto& row : match.ArrayData) rows.push_back(&row);
  }
  Routes routes;
  routes.route = node;
  routes.matched = node;
  routes.closestNamedParent = closestNamedParent;
  routes.anyLocation = ValueView(match.Data, names::kAnyLocation) == "true";
  for (const model::LookupReturn* row : rows) {
    const std::string source = Value(*row, names::kSource);
    routes.rows.push_back({source, HasValue(*row, names::kSource), Value(*row, names::kHandler),
                           HandlerScope(source, closestNamedParent), Value(*row, names::kRouter),
                           routeMethod(match, *row), Value(*row, names::kRoute)});
  }
  if (!BindRows(data, routes, nullptr)) return {};
  return {model::BindingResult{routes.route, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
