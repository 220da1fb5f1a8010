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

// A route whose router the fold tells (or a route after such a one, whose
// place waits for it): made in the pass, placed or taken back in the fold.
struct Pending {
  FileBuilder::NodeRef route;
  FileBuilder::NodeRef router;  // this file's router, when the row names one
  std::string imported;         // the name of an imported router
  RouteMark mark;
};

// Places the pending routes in order; from the first whose router proves
// missing (an imported name the file does not declare, or no router where
// the rule allows no other place), the routes are taken back instead.
void Place(FoldContext& fold, const std::vector<Pending>& pending, FileBuilder::NodeRef fallback) {
  FileBuilder& data = fold.File;
  size_t placed = 0;
  for (; placed < pending.size(); ++placed) {
    const Pending& p = pending[placed];
    model::CustomNode* router = data.At(p.router);
    if (!p.imported.empty()) {
      ImportedRouterResult imported = ImportedRouter(fold, p.imported);
      if (imported.Imported && !imported.Declared) break;
      router = imported.Router;
    }
    if (router == nullptr) router = data.At(fallback);
    if (router == nullptr) break;
    MoveUnderRouter(data, data.At(p.route), router);
  }
  for (size_t i = pending.size(); i > placed; --i) {
    UnmarkRoute(data, data.At(pending[i - 1].route), pending[i - 1].mark);
  }
}

// The route of a row (the handler function's declaration, else the route so
// far) and the calls for ConnectImports to link.
void Prepare(FileBuilder& data, const Row& row, model::CustomNode*& route) {
  if (model::CustomNode* declared = DeclaredNode(data, row.handler, row.scope)) route = declared;
  // The module or object the handler is taken from.
  if (model::CustomNode* single = SoleModuleDeclaration(data, row.scope)) {
    route->AddChild(single);
    data.CallNodes.try_emplace(row.scope + "." + row.handler,
                               std::vector<model::CustomNode*>{route});
  } else if (row.hasSource) {
    data.CallNodes[row.source].push_back(route);
  } else {
    data.CallNodes.try_emplace(row.handler, std::vector<model::CustomNode*>{route});
  }
}

// Binds the rows of a match one after another; false when a row ends the
// match unbound. Once a row's router is an imported name, which router that
// is the fold tells: that route and the later ones are made now, as the rest
// of the pass must see them, and placed (or taken back) in the fold.
bool BindRows(FileBuilder& data, const std::vector<Row>& rows, model::CustomNode* route,
              model::CustomNode* closestNamedParent, bool anyLocation) {
  model::CustomNode* fallback = anyLocation ? closestNamedParent : nullptr;
  std::vector<Pending> pending;
  for (const Row& row : rows) {
    Prepare(data, row, route);
    // The router: this file's, else one an imported module declares (shared
    // with the modules that import it), else the enclosing declaration when
    // the rule allows any place.
    model::CustomNode* router = nullptr;
    std::string imported;
    if (auto known = data.Routers.find(row.routerName); known != data.Routers.end()) {
      router = known->second;
    } else if (IsImportedName(data, row.routerName)) {
      imported = row.routerName;
    }
    // After a route whose place the fold tells, or on a node such a route
    // made, the place waits for the fold too, to come in order.
    const bool waits = !pending.empty() || !imported.empty() || data.PendingRoutes.count(route) > 0;
    if (!waits && router == nullptr) {
      if (fallback == nullptr) return false;
      router = fallback;
    }
    const std::string prefix = row.source.empty() ? std::string() : row.source + ".";
    RouteMark mark =
        MarkRoute(route, row.method,
                  fmt::format("{}: {} -> {}{}", row.method, row.path, prefix, row.handler));
    data.Routes[route->Name] = route;
    if (!waits) {
      MoveUnderRouter(data, route, router);
    } else {
      data.PendingRoutes.insert(route);
      pending.push_back({data.Pin(route), data.Pin(router), imported, std::move(mark)});
    }
  }
  if (!pending.empty()) {
    data.Defer([pending = std::move(pending), fallback = data.Pin(fallback)](FoldContext& fold) {
      Place(fold, pending, fallback);
    });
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
  std::vector<Row> routes;
  for (const model::LookupReturn* row : rows) {
    const std::string source = Value(*row, names::kSource);
    routes.push_back({source, HasValue(*row, names::kSource), Value(*row, names::kHandler),
                      HandlerScope(source, closestNamedParent), Value(*row, names::kRouter),
                      routeMethod(match, *row), Value(*row, names::kRoute)});
  }
  const bool anyLocation = ValueView(match.Data, names::kAnyLocation) == "true";
  if (!BindRows(data, routes, node, closestNamedParent, anyLocation)) return {};
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
