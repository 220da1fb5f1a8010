/*
 * Checks how an analysis graph becomes a diagram, including its nodes, edges, positions, colours,
 * hashes, file entries and printed tree. A test builds a graph by hand, passes it to
 * AnalysisToSchema, directly or through Present, and reads back the SchemaData. Presenting also
 * writes into the graph: it links nodes to their diagram nodes, renames routers and empties slots
 * of external entities, so a graph gives its full diagram only once and table cases build a new
 * one each. The assertions rely on Nodes[0] being the box and Nodes[1] the User node. Tests about
 * state kept between runs hold on to one presenter, since Present makes a new one per call.
 */
#include "internal/parts/analyzer/presenter/presenter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/presenter/analyzer_presenter.h"
#include "internal/parts/analyzer/presenter/presenter_test_support.h"

namespace tarvex::parts::analyzer::presenter {
namespace {

using namespace fixtures;

// A null analysis yields an empty optional, so callers must check the result before dereferencing
// it.
TEST(PresenterTest, AbsentAnalysisGivesNoDiagram) {
  auto presenter = NewAnalyzerPresenter();
  EXPECT_FALSE(presenter->AnalysisToSchema(nullptr, Level(2), {}).has_value());
}

TEST(PresenterTest, RootWithoutChildrenGivesTheBoxAndTheUser) {
  AnalysisGraph g;
  SchemaData d = Present(g, Level(2));
  // The User node stands at half the box's height: 200 / 2 = 100 here, and 425 / 2 cut to 212 in
  // ShopFileGolden.
  EXPECT_EQ(DescribeDiagram(d),
            "box app.js#0364f57f@1:1 450x200\n"
            "node User#d41d8cd9 externalEntityNode (-400,100)\n");
  EXPECT_EQ(d.Title, "app.js");
  // The box's line in the description holds only its size, so its position is checked here.
  // Children start at (0,0), which leaves a margin of 50 to the left and above.
  EXPECT_EQ(d.Nodes[0]->Position.X, -50);
  EXPECT_EQ(d.Nodes[0]->Position.Y, -50);
  EXPECT_EQ(d.Nodes[0]->Data.Color, "#FFFFFF");
  EXPECT_EQ(g.root()->SchemaType, CustomNodeSchemaType::kTrustBoundaryNode);
  // The link is written into the caller's graph, on the root node itself, and is what a second run
  // finds.
  EXPECT_EQ(g.root()->SchemaNode(), d.Nodes[0]);
}

// A small Express-like file: a router with a route whose handler is declared
// below; the handler queries a store of another file and calls out.
struct ShopFile {
  // Members are initialised in declaration order, and each new node takes the next source line:
  // the root is 1:1, app 2:5, the route 3:5, down to port at 10:5. Inserting or reordering a
  // member shifts the positions in the golden text.
  AnalysisGraph g{"app/app.js"};
  CustomNode* router = g.Router(g.root(), "app");
  CustomNode* route = g.Route(router, "get: /users -> listUsers");
  CustomNode* handlerCall = g.Call(route, "listUsers");
  CustomNode* handler = g.Function(g.root(), "listUsers");
  CustomNode* find = g.Call(handler, "db.find");
  // The store belongs to a second file, which is why the golden ends with two file lines.
  CustomNode* users = g.Store(find, "users", "app/db.js");
  CustomNode* get = g.Call(handler, "axios.get");
  CustomNode* stripe = g.Entity(get, "api.stripe.com");
  CustomNode* port = g.Variable(g.root(), "port");

  ShopFile() {
    // Makes the handler reachable twice, as a child of the root and of the route's call.
    AnalysisGraph::Link(handlerCall, handler);
    g.Declare("", "listUsers", handler);
    // An edge takes its name from its source node: "query" appears on db.find -> users, while the
    // edge leading into db.find stays unnamed.
    find->SetSchemaEdgeName("query");
    // Edge attributes come from the target instead, so [read] lands on the same db.find -> users
    // edge.
    users->SetSchemaEdgeAttributes({"read"});
    users->AddSmartAttributes({"email", "name"});
    // The golden's edge to api.stripe.com shows none of these attributes.
    stripe->SetSchemaEdgeAttributes({"GET", "https"});
  }
};

// A column is 400 wide and siblings at the ends of branches are 150 apart. The handler's children
// stand at y 0 and 150, so it is centred at 75, as is the chain of single children before it. The
// box is 2000 + 450 = 2450 wide and 225 + 200 = 425 high; starting at x -50 it ends at 2400, left
// of the external entity at 2500.
TEST(PresenterTest, ShopFileGolden) {
  ShopFile f;
  model::Params params = Level(2);
  // File entries depend on these facts; without them Files is empty and each FileId is blank, as
  // NoFileEntriesWithoutGitFacts expects.
  params.GitRepo = std::make_shared<model::GitRepoData>();
  // The node's path is appended directly, so the URL must end with a slash.
  params.GitRepo->SourceURL = "https://github.com/acme/shop/tree/abc123/";
  SchemaData d = Present(f.g, params);
  // The handler is placed where the walk meets it first: under the route's
  // call. The external entity stands in a grid right of the box, with an
  // edge from its parent only.
  EXPECT_EQ(DescribeDiagram(d),
            "box app.js#0364f57f@1:1 2450x425\n"
            "node User#d41d8cd9 externalEntityNode (-400,212)\n"
            "node api.stripe.com#1ed4a211@9:5 externalEntityNode (2500,150)\n"
            "node app (router)#d000af05@2:5 processNode (0,75)\n"
            "node axios.get#39bf14d3@8:5 processNode (1600,150)\n"
            "node db.find#61f293f9@6:5 processNode (1600,0)\n"
            "node get: /users -> listUsers#f5ad5bee@3:5 processNode (400,75)\n"
            "node listUsers#2960b1d0@4:5 processNode (800,75)\n"
            "node listUsers#2960b1d0@5:5 processNode (1200,75)\n"
            "node port#901555fb@10:5 processNode (0,225)\n"
            "node users#79f88ccb@7:5 datastoreNode (2000,0) attrs=[storage] smart=[email,name]\n"
            "edge app (router)#d000af05@2:5 -> get: /users -> listUsers#f5ad5bee@3:5 - default\n"
            "edge get: /users -> listUsers#f5ad5bee@3:5 -> listUsers#2960b1d0@4:5 - default\n"
            "edge listUsers#2960b1d0@4:5 -> listUsers#2960b1d0@5:5 - default\n"
            "edge listUsers#2960b1d0@5:5 -> db.find#61f293f9@6:5 - default\n"
            "edge db.find#61f293f9@6:5 -> users#79f88ccb@7:5 \"query\" default attrs=[read]\n"
            "edge listUsers#2960b1d0@5:5 -> axios.get#39bf14d3@8:5 - default\n"
            "edge User#d41d8cd9 -> port#901555fb@10:5 - smoothstep\n"
            "edge User#d41d8cd9 -> app (router)#d000af05@2:5 - smoothstep\n"
            "edge axios.get#39bf14d3@8:5 -> api.stripe.com#1ed4a211@9:5 - default\n"
            "file https://github.com/acme/shop/tree/abc123/app/app.js\n"
            "file https://github.com/acme/shop/tree/abc123/app/db.js\n");

  // Each node points at its file's entry, carries the analysis node's id and
  // description; the analysis graph links back to the diagram.
  std::map<std::string, std::string> fileIds;
  for (const auto& file : d.Files) fileIds[file.Id] = file.Path;
  for (const SchemaNode* n : d.Nodes) {
    if (n->Node == nullptr) continue;  // the User node
    EXPECT_EQ(fileIds[n->Data.FileId],
              "https://github.com/acme/shop/tree/abc123/" + std::string(n->Node->Location->Path));
    EXPECT_EQ(n->Id, n->Node->IdString());
    EXPECT_EQ(n->Data.Description, n->Node->Description.Text());
    EXPECT_EQ(n->Node->SchemaNode(), n);
    EXPECT_EQ(n->TrustBoundaryId, n == d.Nodes[0] ? "" : d.Nodes[0]->Id);
  }
  EXPECT_EQ(f.router->Name, "app (router)");
  // The presented entity's slot under its analysis parent is emptied.
  ASSERT_EQ(f.get->Child.size(), 1u);
  // The slot stays in the list as null, so code that walks Child after presenting must expect null
  // entries.
  EXPECT_EQ(f.get->Child[0], nullptr);
  EXPECT_EQ(d.NodesMap.size(), d.Nodes.size() - 1);  // all but the box
}

TEST(PresenterTest, NoFileEntriesWithoutGitFacts) {
  ShopFile f;
  SchemaData d = Present(f.g, Level(2));
  EXPECT_TRUE(d.Files.empty());
  for (const SchemaNode* n : d.Nodes) EXPECT_EQ(n->Data.FileId, "");
}

TEST(PresenterTest, WalkPlacesNodesReachedAgain) {
  struct Case {
    const char* name;
    std::function<void(AnalysisGraph&)> build;
    std::vector<std::string> edges;
    std::string positions;  // label(x,y), by label
  };
  // Starts at index 2 to pass over the box and the User node, and sorts so that the result doesn't
  // depend on the order of Nodes.
  auto positions = [](const SchemaData& d) {
    std::vector<std::string> out;
    for (size_t i = 2; i < d.Nodes.size(); ++i) {
      const SchemaNode* n = d.Nodes[i];
      out.push_back(fmt::format("{}({},{})", n->Data.Label, n->Position.X, n->Position.Y));
    }
    std::sort(out.begin(), out.end());
    return fmt::format("{}", fmt::join(out, " "));
  };
  const std::vector<Case> cases = {
      {"a child listed twice is presented once",
       [](AnalysisGraph& g) {
         CustomNode* a = g.Function(g.root(), "A");
         CustomNode* b = g.Function(a, "B");
         AnalysisGraph::Link(a, b);
       },
       {"A -> B"},
       "A(0,0) B(400,0)"},
      {"reached from a deeper node: moves under it",
       [](AnalysisGraph& g) {
         // B is first placed under A at x 400. C is also at 400, one column deeper than A, so B
         // moves to 800 in C's row; the edge from A remains.
         CustomNode* b = g.Function(g.Function(g.root(), "A"), "B");
         CustomNode* c = g.Call(g.Function(g.root(), "X"), "C");
         AnalysisGraph::Link(c, b);
       },
       {"A -> B", "X -> C", "C -> B"},
       "A(0,0) B(800,150) C(400,150) X(0,150)"},
      {"reached from the same depth: stays",
       [](AnalysisGraph& g) {
         // C stands at x 0 like A, so B would gain no depth and keeps its place at 400; only the
         // edge is added.
         CustomNode* b = g.Function(g.Function(g.root(), "A"), "B");
         AnalysisGraph::Link(g.Call(g.root(), "C"), b);
       },
       {"A -> B", "C -> B"},
       "A(0,0) B(400,0) C(0,150)"},
      {"reached again directly under the box: nothing",
       [](AnalysisGraph& g) {
         CustomNode* b = g.Function(g.Function(g.root(), "A"), "B");
         AnalysisGraph::Link(g.root(), b);
       },
       {"A -> B"},
       "A(0,0) B(400,0)"},
      {"its own child, and reached back from its child: no edge",
       [](AnalysisGraph& g) {
         CustomNode* a = g.Function(g.root(), "A");
         // Neither the self link nor the link back from the direct child B draws an edge, unlike
         // the longer cycle below, where C -> A is drawn.
         AnalysisGraph::Link(a, a);
         AnalysisGraph::Link(g.Call(a, "B"), a);
       },
       {"A -> B"},
       "A(0,0) B(400,0)"},
      {"unknown nodes are skipped, their children hang one column right",
       [](AnalysisGraph& g) { g.Function(g.Unknown(g.Unknown(g.Function(g.root(), "A"))), "B"); },
       {"A -> B"},
       "A(0,0) B(400,0)"},
      {"empty child slots are skipped",
       [](AnalysisGraph& g) {
         CustomNode* a = g.Function(g.root(), "A");
         AnalysisGraph::EmptySlot(a);
         g.Function(a, "B");
         AnalysisGraph::EmptySlot(g.root());
       },
       {"A -> B"},
       "A(0,0) B(400,0)"},
      {"a cycle of three stays in the tree",
       [](AnalysisGraph& g) {
         g.Function(g.root(), "S");
         // A is an ancestor of C, so although C is deeper, A must not move under it: that would
         // cut the cycle's nodes off from the root.
         CustomNode* a = g.Function(g.root(), "A");
         AnalysisGraph::Link(g.Call(g.Call(a, "B"), "C"), a);
       },
       {"A -> B", "B -> C", "C -> A"},
       "A(0,150) B(400,150) C(800,150) S(0,0)"},
      {"an unknown node under two parents gives an edge from each",
       [](AnalysisGraph& g) {
         // The unknown node has to be passed through from both parents; skipping it on the second
         // visit would lose P2 -> X.
         CustomNode* t = g.Unknown(g.Function(g.root(), "P1"));
         g.Call(t, "X");
         AnalysisGraph::Link(g.Function(g.root(), "P2"), t);
       },
       {"P1 -> X", "P2 -> X"},
       "P1(0,0) P2(0,150) X(400,0)"},
      {"a cycle through unknown nodes ends",
       [](AnalysisGraph& g) {
         CustomNode* t1 = g.Unknown(g.Function(g.root(), "A"));
         CustomNode* t2 = g.Unknown(t1);
         // Closes a loop made of unknown nodes alone, which have no place in the diagram; the walk
         // must still end and reach B.
         AnalysisGraph::Link(t2, t1);
         g.Call(t2, "B");
       },
       {"A -> B"},
       "A(0,0) B(400,0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisGraph g;
    c.build(g);
    SchemaData d = Present(g, Level(2));
    std::vector<std::string> walkEdges;
    for (const auto& e : EdgePairs(d)) {
      // Edges from the User node depend on which nodes start a branch, not on the walk tested
      // here, so they are left out.
      if (!e.starts_with("User ->")) walkEdges.push_back(e);
    }
    EXPECT_EQ(walkEdges, c.edges);
    EXPECT_EQ(positions(d), c.positions);
  }
}

TEST(PresenterTest, FurtherParentsAreRecordedUnlessTheNodeMovedUnderThem) {
  // root -> A -> B and root -> C with C -> B: B stays under A, C records it.
  {
    AnalysisGraph g;
    CustomNode* b = g.Function(g.Function(g.root(), "A"), "B");
    CustomNode* c = g.Call(g.root(), "C");
    AnalysisGraph::Link(c, b);
    SchemaData d = Present(g, Level(2));
    EXPECT_EQ(c->SchemaNode()->KnownChildren.count(b->SchemaNode()->Id), 1u);
    // Both A and C count as parents, even though B is placed under A alone.
    EXPECT_EQ(b->SchemaNode()->KnownParents.size(), 2u);
  }
  // root -> A -> B and root -> X -> C with C -> B: B moves, nobody records it.
  {
    AnalysisGraph g;
    CustomNode* a = g.Function(g.root(), "A");
    CustomNode* b = g.Function(a, "B");
    CustomNode* c = g.Call(g.Function(g.root(), "X"), "C");
    AnalysisGraph::Link(c, b);
    SchemaData d = Present(g, Level(2));
    EXPECT_TRUE(a->SchemaNode()->KnownChildren.empty());
    EXPECT_TRUE(c->SchemaNode()->KnownChildren.empty());
    EXPECT_EQ(b->SchemaNode()->Parent, c->SchemaNode());
    // Moving takes B out of A's children as well, so it has a single place in the tree.
    EXPECT_TRUE(a->SchemaNode()->Child.empty());
  }
}

TEST(PresenterTest, RouterGetsItsSuffixOnceAndAGraphIsPresentedOnce) {
  AnalysisGraph g;
  CustomNode* router = g.Router(g.root(), "api");
  // Gives the router a second path within one run; a suffix added per visit would make "api
  // (router) (router)".
  AnalysisGraph::Link(g.Call(g.root(), "use"), router);
  auto presenter = NewAnalyzerPresenter();
  model::Analysis analysis = g.Analysis();
  SchemaData first = *presenter->AnalysisToSchema(&analysis, Level(2), {});
  EXPECT_EQ(router->Name, "api (router)");
  EXPECT_NE(Find(first, "api (router)"), nullptr);
  // The box, the User node, "use" and the router, which counts once despite its two paths.
  EXPECT_EQ(first.Nodes.size(), 4u);

  // Every node already carries its diagram link: only the box and the User.
  SchemaData second = *presenter->AnalysisToSchema(&analysis, Level(2), {});
  EXPECT_EQ(DescribeDiagram(second),
            "box app.js#0364f57f@1:1 450x200\n"
            "node User#d41d8cd9 externalEntityNode (-400,100)\n");
  EXPECT_EQ(router->Name, "api (router)");
}

TEST(PresenterTest, ColoursStayPerFileForTheRun) {
  AnalysisGraph one("app/app.js");
  CustomNode* a = one.Function(one.root(), "a");
  CustomNode* nowhere = one.Function(one.root(), "nowhere");
  // A location without a path belongs to no file: the node turns white and its SchemaLocation is
  // empty.
  nowhere->Location = model::NewLocation(0, 0);
  AnalysisGraph two("app/app.js");
  CustomNode* b = two.Function(two.root(), "b");
  CustomNode* c = two.Function(two.root(), "c", "lib/c.js");
  (void)c;

  // The colour of a file is remembered by the presenter, so all three graphs must go through this
  // one.
  auto presenter = NewAnalyzerPresenter();
  model::Analysis first = one.Analysis();
  model::Analysis second = two.Analysis();
  SchemaData d1 = *presenter->AnalysisToSchema(&first, Level(2), {});
  SchemaData d2 = *presenter->AnalysisToSchema(&second, Level(2), {});
  const std::string color = a->SchemaNode()->Data.Color;
  // The first hex digit of each channel is C to F, so each lies between 192 and 255 and the colour
  // is light: "#C0D8FF" would match, "#80D8FF" would not.
  EXPECT_TRUE(RE2::FullMatch(color, "#[C-F][0-9A-F][C-F][0-9A-F][C-F][0-9A-F]")) << color;
  EXPECT_EQ(b->SchemaNode()->Data.Color, color);
  EXPECT_EQ(nowhere->SchemaNode()->Data.Color, "#FFFFFF");
  EXPECT_EQ(nowhere->SchemaNode()->SchemaLocation, "");
  EXPECT_EQ(d1.Nodes[0]->Data.Color, "#FFFFFF");
  EXPECT_EQ(d2.Nodes[0]->Data.Color, "#FFFFFF");

  AnalysisGraph three("app/app.js");
  CustomNode* e = three.Function(three.root(), "e");
  model::Params off = Level(2);
  // Switching colours off empties the colour of ordinary nodes and of the User node, but the box
  // stays white.
  off.ColorMode = false;
  model::Analysis third = three.Analysis();
  SchemaData d3 = *presenter->AnalysisToSchema(&third, off, {});
  EXPECT_EQ(e->SchemaNode()->Data.Color, "");
  EXPECT_EQ(d3.Nodes[1]->Data.Color, "");  // the User node
  EXPECT_EQ(d3.Nodes[0]->Data.Color, "#FFFFFF");
}

TEST(PresenterTest, HashesCoverTheSourcePathOfStoresAndEntitiesOnly) {
  AnalysisGraph g("app/app.js");
  CustomNode* s1 = g.Store(g.root(), "cache", "app/a.js");
  CustomNode* s2 = g.Store(g.root(), "cache", "app/b.js");
  CustomNode* f1 = g.Function(g.root(), "handle", "app/a.js");
  CustomNode* f2 = g.Function(g.root(), "handle", "app/b.js");
  // The same attributes in a different order must give the same hash, so they are sorted before
  // hashing.
  f1->AddAttributes({"zeta", "alpha"});
  f2->AddAttributes({"alpha", "zeta"});
  SchemaData d = Present(g, Level(2));
  EXPECT_NE(s1->SchemaNode()->Hash, s2->SchemaNode()->Hash);
  // The hashed text is attributes, path and name joined without separators: "storage" + "app/a.js"
  // + "cache".
  EXPECT_EQ(s1->SchemaNode()->Hash, model::Md5Hex("storageapp/a.jscache"));
  EXPECT_EQ(f1->SchemaNode()->Hash, f2->SchemaNode()->Hash);
  // For a function the path is left out: "alpha" + "zeta" + "handle", whichever file it stands in.
  EXPECT_EQ(f1->SchemaNode()->Hash, model::Md5Hex("alphazetahandle"));
  EXPECT_EQ(f1->SchemaNode()->Attributes, (std::vector<std::string>{"alpha", "zeta"}));
}

TEST(PresenterTest, PrintTreeModeLogsTheTreeOnce) {
  AnalysisGraph g;
  g.Function(g.Function(g.root(), "main"), "inner");
  std::vector<std::string> lines;
  auto previous =
      logs::Configure({.min_level = logs::Level::Info, .with_caller = false, .color = false},
                      [&](std::string_view line) { lines.emplace_back(line); });
  model::Params params = Level(2);
  params.PrintTreeMode = true;
  auto presenter = NewAnalyzerPresenter();
  // The title holds a percent sign and braces, which must reach the log unchanged and not be read
  // as formatting.
  model::Analysis analysis = g.Analysis("50% {done}");
  presenter->AnalysisToSchema(&analysis, params, {});
  // Restored before the assertions, because a failing ASSERT leaves the test at once and the sink
  // refers to the local `lines`.
  logs::Configure(previous);
  // The whole tree is one log entry with line breaks inside, indented by two spaces per level.
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  EXPECT_NE(line.find("Generated 50% {done}:\n- app.js [trustBoundaryNode, ] ([]) 1:1 id: "),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\n  - main [processNode, FunctionDeclaration] ([]) 2:5 id: "),
            std::string::npos);
  EXPECT_NE(line.find("\n    - inner [processNode, FunctionDeclaration] ([]) 3:5 id: "),
            std::string::npos);
}

TEST(PresenterTest, DeepGraphsDoNotExhaustTheStack) {
  constexpr int kDepth = 100000;
  // Of the 100000 chain nodes 33333 are unknown, leaving 66667 functions; the store adds one more
  // column, 66668 in all.
  constexpr int64_t kColumns = kDepth - kDepth / 3 + 1;  // the unknown nodes take none
  // Level 1 keeps the whole chain down to the store; level 3 prunes it all.
  for (int level : {1, 3}) {
    SCOPED_TRACE(level);
    AnalysisGraph g;
    CustomNode* top = g.Function(g.root(), "f");
    CustomNode* n = top;
    // The last step, i = 99999, is a multiple of 3, so the chain ends in an unknown node. The
    // store and the link back to the top therefore both hang from an unknown node.
    for (int i = 1; i < kDepth; ++i) n = (i % 3 == 0) ? g.Unknown(n) : g.Function(n, "f");
    g.Store(n, "bottom");
    AnalysisGraph::Link(n, top);  // a cycle over the whole depth
    model::Params params = Level(level);
    params.PrintTreeMode = true;
    std::vector<std::string> lines;
    auto previous = logs::Configure({.min_level = logs::Level::Info}, [&](std::string_view line) {
      // Copies only the start of the entry, since the test needs just the number of entries and
      // the full tree is large.
      lines.emplace_back(line.substr(0, 100));
    });
    SchemaData d = Present(g, params);
    logs::Configure(previous);
    EXPECT_EQ(lines.size(), 1u);
    if (level == 3) {
      // Just the box and the User node are left, and with no nodes inside the box the User has no
      // edge either.
      EXPECT_EQ(d.Nodes.size(), 2u);
      EXPECT_TRUE(d.Edges.empty());
      continue;
    }
    const SchemaNode* bottom = Find(d, "bottom");
    ASSERT_NE(bottom, nullptr);
    // The first column is at x 0, so the store in column 66668 stands at 66667 * 400 = 26666800.
    EXPECT_EQ(bottom->Position.X, (kColumns - 1) * 400);
    EXPECT_EQ(d.Nodes[0]->Style.Width, (kColumns - 1) * 400 + 450);
    EXPECT_EQ(d.Nodes.size(), static_cast<size_t>(kColumns) + 2);
    // 66668 nodes in a chain have 66667 edges; the two further ones make 66669.
    EXPECT_EQ(d.Edges.size(), static_cast<size_t>(kColumns) + 1);  // the cycle's and the User's
  }
}

}  // namespace
}  // namespace tarvex::parts::analyzer::presenter
