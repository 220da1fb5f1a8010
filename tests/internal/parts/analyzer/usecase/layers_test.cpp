#include "internal/parts/analyzer/usecase/layers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/log_capture.h"
#include "support/project_graph.h"

namespace tarvex::parts::analyzer::usecase {
namespace {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;
using testing::Edges;
using testing::LogCapture;
using testing::ProjectGraph;
using testing::Reachable;

constexpr std::string_view kNoOperational = "Not enough information to create Operational Layer.";
constexpr std::string_view kNoTactical = "Not enough information to create Tactical Layer.";
constexpr std::string_view kNoStrategic = "Not enough information to create Strategic Layer.";

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> Titles(const std::vector<model::Analysis>& layers) {
  std::vector<std::string> titles;
  for (const model::Analysis& layer : layers) titles.push_back(layer.Title);
  return titles;
}

const model::Analysis* Find(const std::vector<model::Analysis>& layers, std::string_view title) {
  for (const model::Analysis& layer : layers) {
    if (layer.Title == title) return &layer;
  }
  return nullptr;
}

// The "Not enough information" lines logged.
std::vector<std::string> NotBuiltLines(const LogCapture& log) {
  std::vector<std::string> found;
  for (std::string_view line : {kNoOperational, kNoTactical, kNoStrategic}) {
    if (log.Has(line)) found.emplace_back(line);
  }
  return found;
}

// The reachable nodes of a layer named `name`.
std::vector<CustomNode*> Named(const model::Analysis& layer, std::string_view name) {
  std::vector<CustomNode*> found;
  for (CustomNode* node : Reachable(layer.RootCustomNode)) {
    if (node->Name == name) found.push_back(node);
  }
  return found;
}

// A small project as a directory run leaves it in the collector:
//   app.js      router "app" with "GET /users" and "POST /login", whose
//               handlers call getUsers (users.js) and login (auth.js);
//   users.js    getUsers queries PostgreSQL through the package "pg"; the
//               class UserCache reads a file and talks to Stripe;
//   auth.js     login fetches over HTTP through "axios" and compares hashes;
//   payments.js charge talks to Stripe too;
//   session.js and tokens.js import each other: issue calls refresh and
//               refresh calls issue, so their parent links close a cycle.
struct SampleProject {
  ProjectGraph g;
  CustomNode* axios;
  CustomNode* http;
  CustomNode* postgres;

  SampleProject() {
    CustomNode* app_js = g.File("app.js");
    CustomNode* app = g.Router(g.Wrapper(app_js), "app");
    CustomNode* call_get_users = g.Call(g.Route(app, "GET /users"), "getUsers");
    CustomNode* call_login = g.Call(g.Route(app, "POST /login"), "login");

    CustomNode* users_js = g.File("users.js");
    CustomNode* get_users = g.Function(users_js, "getUsers");
    CustomNode* pg = g.Package({g.Call(get_users, "query")}, "pg", {"Database"});
    postgres = g.PackageEntity(pg, "PostgreSQL", CustomNodeSchemaType::kDatastoreNode);
    CustomNode* user_cache = g.Class(users_js, "UserCache");
    g.FileStorage(g.Call(user_cache, "readFile", {"Storage"}));
    g.ExternalEntity(user_cache, "Stripe");

    CustomNode* auth_js = g.File("auth.js");
    CustomNode* login = g.Function(auth_js, "login");
    axios = g.Package({g.Call(login, "fetch")}, "axios", {"http", "Request header"});
    http = g.PackageEntity(axios, "HTTP Endpoint", CustomNodeSchemaType::kExternalEntityNode);
    g.Call(login, "compare", {"Hash"});

    g.ExternalEntity(g.Function(g.File("payments.js"), "charge"), "Stripe");

    CustomNode* issue = g.Function(g.File("session.js"), "issue");
    g.Call(issue, "sign", {"JWT"});
    CustomNode* call_refresh = g.Call(issue, "refresh");
    CustomNode* refresh = g.Function(g.File("tokens.js"), "refresh");
    CustomNode* call_issue = g.Call(refresh, "issue");

    g.Link(call_get_users, get_users);
    g.Link(call_login, login);
    g.Link(call_refresh, refresh);
    g.Link(call_issue, issue);
    g.Common().AddGeneralAttributes({"JavaScript", "TypeScript"});
  }
};

// How the links of a tree node look, to show that building layers leaves the
// per-file graphs as they were.
struct Links {
  CustomNode* parent;
  std::vector<CustomNode*> children;
  std::vector<CustomNode*> known_parents;
  bool operator==(const Links&) const = default;
};
std::vector<Links> Snapshot(const ProjectGraph& g) {
  std::vector<Links> links;
  for (CustomNode* node : g.Nodes()) {
    links.push_back({node->Parent,
                     {node->Child.begin(), node->Child.end()},
                     {node->KnownParents.begin(), node->KnownParents.end()}});
  }
  return links;
}

// Every node of the layer below the root is a fresh copy of a tree node: not
// a tree node itself, sharing the location and the attribute sets of a tree
// node of its name, inside the layer's boundary.
void ExpectFreshCopies(const ProjectGraph& g, const model::Analysis& layer) {
  CustomNode* root = layer.RootCustomNode;
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->TrustBoundaryNode, nullptr);
  EXPECT_NE(root->TrustBoundaryNode, root);
  for (CustomNode* node : Reachable(root)) {
    EXPECT_FALSE(g.Owns(node)) << node->Name;
    if (node == root || (layer.Title == kStrategicLayerTitle && node->Name == "API")) continue;
    EXPECT_EQ(node->TrustBoundaryNode, root->TrustBoundaryNode) << node->Name;
    EXPECT_EQ(node->SchemaNode(), nullptr);
    auto original = std::find_if(g.Nodes().begin(), g.Nodes().end(), [&](CustomNode* t) {
      return t->Location == node->Location && t->Name == node->Name;
    });
    ASSERT_NE(original, g.Nodes().end()) << node->Name;
    EXPECT_TRUE((*original)->SchemaAttributes().SharesWith(node->SchemaAttributes())) << node->Name;
    EXPECT_TRUE((*original)->SmartSchemaAttributes().SharesWith(node->SmartSchemaAttributes()));
    EXPECT_EQ(node->Type, (*original)->Type);
    EXPECT_EQ(node->SchemaType, (*original)->SchemaType);
    EXPECT_EQ(node->Description.Text(), (*original)->Description.Text());
  }
}

TEST(ProjectLayersTest, ThreeLayersOfAMultiFileProject) {
  SampleProject p;
  const std::vector<Links> before = Snapshot(p.g);
  LogCapture log;

  std::vector<model::Analysis> layers = AnalyzeCommon(p.g.Common());

  EXPECT_THAT(Titles(layers),
              ::testing::ElementsAre("Operational Layer", "Tactical Layer", "Strategic Layer"));
  EXPECT_THAT(NotBuiltLines(log), ::testing::IsEmpty());
  EXPECT_EQ(Snapshot(p.g), before);
  ASSERT_EQ(layers.size(), 3u);
  for (const model::Analysis& layer : layers) {
    SCOPED_TRACE(layer.Title);
    ExpectFreshCopies(p.g, layer);
    EXPECT_TRUE(layer.GeneralAttributes.empty());
    EXPECT_TRUE(layer.Declarations.empty());
    EXPECT_TRUE(layer.UnresolvedCalls.empty());
  }
  // The layers are made apart from one another.
  std::unordered_set<CustomNode*> seen;
  for (const model::Analysis& layer : layers) {
    for (CustomNode* node : Reachable(layer.RootCustomNode)) EXPECT_TRUE(seen.insert(node).second);
  }

  // Entities and data stores under the routers, classes and attributed nodes
  // above them; the Stripe entities of two files stay apart.
  const model::Analysis& operational = layers[0];
  const std::vector<std::string> operational_edges = {
      "(root) -> app@app.js",
      "(root) -> UserCache@users.js",
      "(root) -> Stripe",
      "app@app.js -> axios@auth.js",
      "app@app.js -> pg@users.js",
      "axios@auth.js -> HTTP Endpoint",
      "pg@users.js -> PostgreSQL",
      "UserCache@users.js -> Stripe",
      "UserCache@users.js -> readFile@users.js",
      "readFile@users.js -> Local File storage",
  };
  EXPECT_EQ(Edges(operational.RootCustomNode), Sorted(operational_edges));
  EXPECT_EQ(Named(operational, "Stripe").size(), 2u);

  // Every named ancestor through parents and known parents; a call and the
  // declaration it reaches in another file are two nodes; the cycle of
  // session.js and tokens.js ends at the root.
  const model::Analysis& tactical = layers[1];
  const std::vector<std::string> tactical_edges = {
      "(root) -> app@app.js",
      "(root) -> charge@payments.js",
      "(root) -> getUsers@users.js",
      "(root) -> issue@session.js",
      "(root) -> login@auth.js",
      "(root) -> refresh@session.js",
      "(root) -> refresh@tokens.js",
      "(root) -> UserCache@users.js",
      "app@app.js -> GET /users@app.js",
      "app@app.js -> POST /login@app.js",
      "GET /users@app.js -> getUsers@app.js",
      "getUsers@app.js -> getUsers@users.js",
      "POST /login@app.js -> login@app.js",
      "login@app.js -> login@auth.js",
      "getUsers@users.js -> query@users.js",
      "query@users.js -> pg@users.js",
      "pg@users.js -> PostgreSQL",
      "UserCache@users.js -> readFile@users.js",
      "UserCache@users.js -> Stripe",
      "readFile@users.js -> Local File storage",
      "login@auth.js -> compare@auth.js",
      "login@auth.js -> fetch@auth.js",
      "fetch@auth.js -> axios@auth.js",
      "axios@auth.js -> HTTP Endpoint",
      "charge@payments.js -> Stripe",
      "issue@session.js -> sign@session.js",
      "refresh@tokens.js -> issue@tokens.js",
      "issue@tokens.js -> issue@session.js",
      "refresh@session.js -> refresh@tokens.js",
  };
  EXPECT_EQ(Edges(tactical.RootCustomNode), Sorted(tactical_edges));
  EXPECT_EQ(Named(tactical, "Stripe").size(), 1u);
  // Copies of these two layers are joined through Child lists only.
  for (const model::Analysis* layer : {&operational, &tactical}) {
    for (CustomNode* node : Reachable(layer->RootCustomNode)) {
      EXPECT_EQ(node->Parent, nullptr);
      EXPECT_TRUE(node->KnownParents.empty());
    }
  }

  // One API node with the general attributes; one copy per entity name, which
  // stands under it once per tree node of that name.
  const model::Analysis& strategic = layers[2];
  const std::vector<std::string> strategic_edges = {
      "(root) -> API",     "API -> HTTP Endpoint", "API -> Local File storage",
      "API -> PostgreSQL", "API -> Stripe",        "API -> Stripe",
  };
  EXPECT_EQ(Edges(strategic.RootCustomNode), Sorted(strategic_edges));
  CustomNode* api = strategic.RootCustomNode->Child.at(0);
  EXPECT_EQ(api->SchemaType, CustomNodeSchemaType::kProcessNode);
  EXPECT_THAT(api->SchemaAttributes().Items(), ::testing::ElementsAre("JavaScript", "TypeScript"));
  EXPECT_EQ(api->Parent, nullptr);
  EXPECT_EQ(api->TrustBoundaryNode, nullptr);
  ASSERT_EQ(Named(strategic, "Stripe").size(), 1u);
  CustomNode* stripe = Named(strategic, "Stripe")[0];
  EXPECT_EQ(stripe->Parent, api);
  EXPECT_THAT(stripe->KnownParents, ::testing::ElementsAre(api, api));
  // Attributes added to a tree node later show on its copies.
  p.axios->AddAttributes({"TLS"});
  EXPECT_TRUE(Named(tactical, "axios").at(0)->SchemaAttributes().Contains("TLS"));
}

// Builds a collector for one case of the table below.
using CommonBuilder = std::function<void(ProjectGraph&)>;

struct NotBuiltCase {
  std::string name;
  CommonBuilder build;
  std::vector<std::string> titles;
  std::vector<std::string> lines;
};

TEST(ProjectLayersTest, LayersWithoutEnoughContentAreLeftOut) {
  const std::vector<NotBuiltCase> cases = {
      {"nothing found",
       [](ProjectGraph&) {},
       {},
       {std::string(kNoOperational), std::string(kNoTactical), std::string(kNoStrategic)}},
      {"an entity with no router, class or attributed node above it",
       [](ProjectGraph& g) {
         g.ExternalEntity(g.Function(g.Wrapper(g.File("mail.js")), "send"), "SMTP");
       },
       {"Tactical Layer", "Strategic Layer"},
       {std::string(kNoOperational)}},
      {"a data store straight under its file",
       [](ProjectGraph& g) {
         g.PublishStorage("db", g.Add(g.File("db.js"), "db", CustomNodeType::kEntity,
                                      CustomNodeSchemaType::kDatastoreNode));
       },
       {"Strategic Layer"},
       {std::string(kNoOperational), std::string(kNoTactical)}},
      {"routes and two general attributes",
       [](ProjectGraph& g) {
         g.Route(g.Router(g.File("app.js"), "app"), "GET /");
         g.Common().AddGeneralAttributes({"JavaScript", "TypeScript"});
       },
       {"Tactical Layer"},
       {std::string(kNoOperational), std::string(kNoStrategic)}},
      {"routes and three general attributes",
       [](ProjectGraph& g) {
         g.Route(g.Router(g.File("app.js"), "app"), "GET /");
         g.Common().AddGeneralAttributes({"JavaScript", "TypeScript", "Python"});
       },
       {"Tactical Layer", "Strategic Layer"},
       {std::string(kNoOperational)}},
  };
  for (const NotBuiltCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectGraph g;
    c.build(g);
    LogCapture log;
    std::vector<model::Analysis> layers = AnalyzeCommon(g.Common());
    EXPECT_EQ(Titles(layers), c.titles);
    EXPECT_EQ(NotBuiltLines(log), c.lines);
  }
}

TEST(ProjectLayersTest, StrategicLayerOfGeneralAttributesAlone) {
  ProjectGraph g;
  g.Common().AddGeneralAttributes({"JavaScript", "Python", "TypeScript"});
  std::vector<model::Analysis> layers = AnalyzeCommon(g.Common());
  const model::Analysis* strategic = Find(layers, kStrategicLayerTitle);
  ASSERT_NE(strategic, nullptr);
  EXPECT_EQ(Edges(strategic->RootCustomNode), std::vector<std::string>{"(root) -> API"});
  EXPECT_EQ(strategic->RootCustomNode->Child[0]->SchemaAttributes().Size(), 3u);
}

// Entries published under their node's random id (what the package look-up
// publishes) are read in the order they were published, after the entries
// under a name, so the layers do not follow the ids.
TEST(ProjectLayersTest, EntriesUnderIdsKeepTheirPublicationOrder) {
  ProjectGraph g;
  CustomNode* app = g.Function(g.File("app.js"), "main");
  g.ExternalEntity(app, "named");
  g.Common().AddExternalEntity("zz-named", g.Common().ExternalEntities.begin()->second);
  CustomNode* package = g.Package({g.Call(app, "connect")}, "pkg", {});
  std::vector<std::string> published;
  for (int i = 0; i < 8; ++i) {
    published.push_back("entity " + std::to_string(i));
    g.PackageEntity(package, published.back(), CustomNodeSchemaType::kExternalEntityNode);
  }

  std::vector<model::Analysis> layers = AnalyzeCommon(g.Common());
  const model::Analysis* strategic = Find(layers, kStrategicLayerTitle);
  ASSERT_NE(strategic, nullptr);
  std::vector<std::string> order;
  for (const CustomNode* copy : strategic->RootCustomNode->Child[0]->Child) {
    order.push_back(copy->Name);
  }
  // The entity under two names stands there once per key.
  published.insert(published.begin(), {"named", "named"});
  EXPECT_EQ(order, published);
}

// The Tactical layer of a project whose router "api" holds the function
// "load" that reads the data store "db", plus the routes, external entities
// and further data stores the case asks for.
struct LargeCase {
  int routes;
  int entities;
  int stores;
  bool routes_copied;
  bool narrowed;  // "load" is passed by: only classes, routers and entities count
  // Each route and data store published under this many keys (two rule sets
  // that match one route); the bounds count distinct nodes.
  int keys = 1;
};

TEST(ProjectLayersTest, LargeProjectsNarrowTheTacticalLayer) {
  const std::vector<LargeCase> cases = {
      {29, 0, 1, true, false},    {30, 0, 1, false, false},   {31, 0, 1, false, true},
      {0, 30, 1, false, false},   {0, 31, 1, false, true},    {0, 0, 30, false, false},
      {0, 0, 31, false, true},    {15, 0, 1, true, false, 2}, {0, 0, 16, false, false, 2},
      {31, 0, 1, false, true, 2},
  };
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.routes << " routes, " << c.entities << " entities, "
                                      << c.stores << " data stores, " << c.keys << " keys");
    ProjectGraph g;
    CustomNode* api_js = g.File("api.js");
    CustomNode* api = g.Router(api_js, "api");
    CustomNode* load = g.Function(api, "load");
    g.PublishStorage(
        "db", g.Add(load, "db", CustomNodeType::kEntity, CustomNodeSchemaType::kDatastoreNode));
    for (int i = 0; i < c.routes; ++i) {
      CustomNode* route = g.Route(api, "GET /r" + std::to_string(i));
      for (int k = 1; k < c.keys; ++k) g.Common().AddRoute("alias" + route->Name, route);
    }
    for (int i = 0; i < c.entities; ++i) g.ExternalEntity(api_js, "service " + std::to_string(i));
    for (int i = 1; i < c.stores; ++i) {
      CustomNode* store = g.Add(api_js, "db" + std::to_string(i), CustomNodeType::kEntity,
                                CustomNodeSchemaType::kDatastoreNode);
      for (int k = 0; k < c.keys; ++k) g.PublishStorage(std::to_string(k) + store->Name, store);
    }

    std::vector<model::Analysis> layers = AnalyzeCommon(g.Common());
    const model::Analysis* tactical = Find(layers, kTacticalLayerTitle);
    ASSERT_NE(tactical, nullptr);
    std::vector<std::string> edges = Edges(tactical->RootCustomNode);
    auto has = [&](const std::string& edge) {
      return std::find(edges.begin(), edges.end(), edge) != edges.end();
    };
    size_t routes = 0;
    for (CustomNode* node : Reachable(tactical->RootCustomNode)) {
      if (node->Type == CustomNodeType::kRoute) ++routes;
    }
    EXPECT_EQ(routes, c.routes_copied ? static_cast<size_t>(c.routes) : 0u);
    EXPECT_EQ(has("api@api.js -> db"), c.narrowed);
    EXPECT_EQ(has("load@api.js -> db"), !c.narrowed);
    EXPECT_EQ(has("api@api.js -> load@api.js"), !c.narrowed);
  }
}

// Functions in levels, each called from every function of the level above:
// the paths from the bottom to the top grow as width^levels, the (node, copy)
// pairs only as levels * width^2.
TEST(ProjectLayersTest, AncestorsReachedOnManyPathsAreClimbedOncePerCopy) {
  constexpr int kLevels = 40;
  constexpr int kWidth = 3;
  ProjectGraph g;
  std::vector<std::vector<CustomNode*>> functions(kLevels);
  for (int level = 0; level < kLevels; ++level) {
    for (int i = 0; i < kWidth; ++i) {
      std::string name = "f" + std::to_string(level) + "_" + std::to_string(i);
      CustomNode* fn = g.Function(g.File(name + ".js"), name);
      if (level > 0) {
        for (CustomNode* callee : functions[level - 1]) g.Link(g.Call(fn, callee->Name), callee);
      }
      functions[level].push_back(fn);
    }
  }
  g.PublishStorage("db", g.Add(functions[0][0], "db", CustomNodeType::kEntity,
                               CustomNodeSchemaType::kDatastoreNode));

  std::vector<model::Analysis> layers = AnalyzeCommon(g.Common());
  const model::Analysis* tactical = Find(layers, kTacticalLayerTitle);
  ASSERT_NE(tactical, nullptr);
  ExpectFreshCopies(g, *tactical);

  // Each copy lists each child once: the db under f0_0, each call under its
  // function, each function under the call that reaches it, and every
  // function under the root (through its file).
  std::vector<CustomNode*> nodes = Reachable(tactical->RootCustomNode);
  size_t edges = 0;
  for (CustomNode* node : nodes) {
    std::unordered_set<CustomNode*> distinct(node->Child.begin(), node->Child.end());
    EXPECT_EQ(distinct.size(), node->Child.size()) << node->Name;
    edges += node->Child.size();
  }
  // Level 0: db and f0_0; level 1: the three calls of f0_0 and their
  // functions; each further level: 9 calls and 3 functions.
  const size_t level_copies = kWidth * kWidth + kWidth;
  EXPECT_EQ(nodes.size(), 1 + 2 + 2 * kWidth + (kLevels - 2) * level_copies);
  const size_t level_edges = 2 * kWidth * kWidth + kWidth;
  EXPECT_EQ(edges, 2 + 3 * kWidth + (kLevels - 2) * level_edges);
  EXPECT_EQ(tactical->RootCustomNode->Child.size(), 1 + (kLevels - 1) * kWidth);
}

// 100,000 levels of nesting, every other one a class, whose top class has the
// bottom one as its parent.
TEST(ProjectLayersTest, DeepAndCyclicParentChains) {
  constexpr int kDepth = 100000;
  ProjectGraph g;
  CustomNode* top = g.Class(g.File("deep.js"), "C0");
  CustomNode* node = top;
  for (int i = 1; i < kDepth; ++i) {
    node = i % 2 == 0 ? g.Class(node, "C" + std::to_string(i)) : g.Wrapper(node);
  }
  g.PublishStorage(
      "db", g.Add(node, "db", CustomNodeType::kEntity, CustomNodeSchemaType::kDatastoreNode));
  top->Parent = node;
  top->KnownParents.push_back(node);

  std::vector<model::Analysis> layers = AnalyzeCommon(g.Common());
  for (std::string_view title : {kOperationalLayerTitle, kTacticalLayerTitle}) {
    SCOPED_TRACE(title);
    const model::Analysis* layer = Find(layers, title);
    ASSERT_NE(layer, nullptr);
    // The root, the classes in one chain, the data store at its end (the
    // root may list the top class twice: once through its file, once where
    // the cycle closes).
    CustomNode* at = layer->RootCustomNode;
    size_t depth = 0;
    while (!at->Child.empty()) {
      std::unordered_set<CustomNode*> distinct(at->Child.begin(), at->Child.end());
      ASSERT_EQ(distinct.size(), 1u) << at->Name;
      at = at->Child[0];
      ++depth;
    }
    EXPECT_EQ(depth, kDepth / 2 + 1);
    EXPECT_EQ(at->Name, "db");
    EXPECT_EQ(layer->RootCustomNode->Child[0]->Name, "C0");
  }
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase
