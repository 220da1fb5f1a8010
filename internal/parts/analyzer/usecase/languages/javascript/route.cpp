// Routes: the handler of a path and method, moved under its router.
#include <fmt/format.h>

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"
#include "tools/strings.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

namespace {

// What a route match names, kept for the fold when it binds the route there.
struct RouteMatch {
  std::string source;
  bool hasSource = false;
  std::string handler;
  std::string scope;  // of the handler
  std::string routerName;
  std::string method;
  std::string name;  // of the route
  model::CustomNode* node = nullptr;
  model::CustomNode* anywhere = nullptr;  // the router when the rule allows any location
  // The two nodes as a fact holds them (Pinned).
  FileBuilder::NodeRef nodeRef = 0;
  FileBuilder::NodeRef anywhereRef = 0;
};

// The match as a fact keeps it, and as the fold finds it again.
RouteMatch Pinned(FileBuilder& data, RouteMatch m) {
  m.nodeRef = data.Pin(m.node);
  m.anywhereRef = data.Pin(m.anywhere);
  return m;
}
RouteMatch Unpinned(const FileBuilder& data, RouteMatch m) {
  m.node = data.At(m.nodeRef);
  m.anywhere = data.At(m.anywhereRef);
  return m;
}

// Binds the route, in the pass (fold null) or in the fold. Which router an
// import names only the fold can tell: in the pass such a route is made at
// once, as the rest of the pass must see it, and placed (or taken back, when
// the import gives none and the rule allows no other place) in the fold.
void Bind(FileBuilder& data, const RouteMatch& m, FoldContext* fold) {
  model::CustomNode* node = m.node;
  // The handler's own declaration is the route, when the file declares it
  // and it is not already the route of another path or method (a handler
  // bound twice, or handlers declared together in one destructuring
  // declaration): that route stays, and this one is the matched node.
  model::CustomNode* route = DeclaredNode(data, m.handler, m.scope);
  if (fold == nullptr && route != nullptr && data.PendingRoutes.count(route) > 0) {
    // Whether it is a route yet, the fold tells: bound there, after it.
    data.PendingRoutes.insert(node);
    data.Defer(
        [m = Pinned(data, m)](FoldContext& in) { Bind(in.File, Unpinned(in.File, m), &in); });
    return;
  }
  if (route == nullptr || route->Type == model::CustomNodeType::kRoute) route = node;

  // The calls for ConnectImports to link.
  if (model::CustomNode* sourceDeclaration = SoleModuleDeclaration(data, m.scope)) {
    route->AddChild(sourceDeclaration);
    if (data.CallNodes.count(m.scope) == 0) data.CallNodes[m.scope] = {sourceDeclaration};
  } else if (m.hasSource) {
    data.CallNodes[m.source].push_back(route);
  } else if (data.CallNodes.count(m.handler) == 0) {
    data.CallNodes[m.handler] = {route};
  }

  // The router: this file's, one an imported file declares, or the enclosing
  // named node.
  model::CustomNode* router = m.anywhere;
  if (auto own = data.Routers.find(m.routerName); own != data.Routers.end()) {
    router = own->second;
  } else if (fold != nullptr) {
    if (ImportedRouterResult imported = ImportedRouter(*fold, m.routerName); imported.Imported) {
      router = imported.Router;
    }
  } else if (IsImportedName(data, m.routerName)) {
    RouteMark mark = MarkRoute(route, m.method, m.name);
    data.PendingRoutes.insert(route);
    data.Defer(
        [m = Pinned(data, m), mark = std::move(mark), ref = data.Pin(route)](FoldContext& in) {
          model::CustomNode* router = in.File.At(m.anywhereRef);
          if (ImportedRouterResult imported = ImportedRouter(in, m.routerName); imported.Imported) {
            router = imported.Router;
          }
          model::CustomNode* route = in.File.At(ref);
          if (router != nullptr) {
            MoveUnderRouter(in.File, route, router);
          } else {
            UnmarkRoute(in.File, route, mark);
          }
        });
    return;
  }
  if (router == nullptr) return;
  (void)MarkRoute(route, m.method, m.name);  // placed at once: nothing to take back
  MoveUnderRouter(data, route, router);
  // Bound in the fold, the matched node enters the file's nodes with
  // attributes as the pass enters the node it visits once its binders ran.
  if (fold != nullptr && route == node) data.AttributesNodes[route->Name] = route;
}

}  // namespace

Binding NodeRoute::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                  model::LookupResult& match, model::CustomNode* node,
                                  model::CustomNode* closestNamedParent) {
  RouteMatch m;
  m.source = Value(match.Data, names::kSource);
  m.hasSource = HasValue(match.Data, names::kSource);
  m.handler = Value(match.Data, names::kHandler);
  m.scope = HandlerScope(m.source, closestNamedParent);
  m.routerName = Value(match.Data, names::kRouter);
  m.method = tools::ToLower(Value(match.Data, names::kMethod));
  m.name = fmt::format("{}: {} -> {}{}", m.method, Value(match.Data, names::kRoute),
                       m.source.empty() ? std::string() : m.source + ".", m.handler);
  m.node = node;
  m.anywhere = ValueView(match.Data, names::kAnyLocation) == "true" ? closestNamedParent : nullptr;
  Bind(data, m, nullptr);
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
