#include "internal/parts/analyzer/presenter/presenter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/parts/analyzer/presenter/presenter_test_support.h"

namespace tarvex::parts::analyzer::presenter {
namespace {

using namespace fixtures;

// root
// ├─ handler (function) ─┬─ x (variable)
// │                      └─ db.query (call) ── orders (store)
// ├─ (unknown) ── y (variable)
// ├─ Cache (class) ── redis (store) ── conn (variable)
// ├─ f1 (function) ── shared (variable)
// └─ f2 (function), which also links to shared
struct LevelsFile {
  AnalysisGraph g;
  CustomNode* handler = g.Function(g.root(), "handler");
  CustomNode* x = g.Variable(handler, "x");
  CustomNode* query = g.Call(handler, "db.query");
  CustomNode* orders = g.Store(query, "orders");
  CustomNode* y = g.Variable(g.Unknown(g.root()), "y");
  CustomNode* redis = g.Store(g.Class(g.root(), "Cache"), "redis");
  CustomNode* conn = g.Variable(redis, "conn");
  CustomNode* f1 = g.Function(g.root(), "f1");
  CustomNode* shared = g.Variable(f1, "shared");
  CustomNode* f2 = g.Function(g.root(), "f2");
  LevelsFile() { AnalysisGraph::Link(f2, shared); }
};

TEST(VisibilityTest, VerbosityLevels) {
  struct Case {
    int level;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      // Paths to stores and entities at the ends of branches; redis has a
      // child, so it is no end.
      {0, {"db.query", "handler", "orders"}},
      // Significant ends, and the nearest significant node above the others;
      // shared has two known parents and is not considered, f2 is an end.
      {1, {"Cache", "db.query", "f2", "handler", "orders", "redis"}},
      {2,
       {"Cache", "conn", "db.query", "f1", "f2", "handler", "orders", "redis", "shared", "x", "y"}},
      {3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    LevelsFile f;
    SchemaData d = Present(f.g, Level(c.level));
    EXPECT_EQ(Labels(d), c.labels);
    // No edge is left with an end outside the diagram.
    std::set<std::string> ids;
    for (const SchemaNode* n : d.Nodes) ids.insert(n->Id);
    for (const auto& e : d.Edges) {
      EXPECT_TRUE(ids.contains(e.Source) && ids.contains(e.Target)) << e.Source << " " << e.Target;
    }
    EXPECT_EQ(d.NodesMap.size(), d.Nodes.size() - 1);
  }
  // Walking a project, level 1 keeps the branches of attributed nodes.
  LevelsFile f;
  f.x->AddAttributes({"function"});
  f.y->AddSmartAttributes({"email"});
  model::Params walk = Level(1);
  walk.WalkMode = true;
  EXPECT_EQ(Labels(Present(f.g, walk)),
            (std::vector<std::string>{"Cache", "db.query", "handler", "orders", "redis", "y"}));
}

// root ── main (function) ── helper() (call) ┄┄ helper (module function)
//                                                  └─ log (call)
// root ── Svc (class) ── helper (method) ── cache (store)
struct ChoiceFile {
  AnalysisGraph g;
  CustomNode* main = g.Function(g.root(), "main");
  CustomNode* call = g.Call(main, "helper()");
  CustomNode* helper = g.Function(g.root(), "helper");
  CustomNode* log = g.Call(helper, "log");
  CustomNode* svc = g.Class(g.root(), "Svc");
  CustomNode* method = g.Function(svc, "helper");
  CustomNode* cache = g.Store(method, "cache");
  ChoiceFile() {
    AnalysisGraph::Link(call, helper);
    g.Declare("", "main", main);
    g.Declare("", "helper", helper);
    g.Declare("Svc", "helper", method);
  }
};

TEST(VisibilityTest, ChosenFunctionKeepsItsSubtree) {
  struct Case {
    const char* function;
    int level;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      // The method, not the module function of the same name.
      {"Svc.helper", 2, {"Svc", "cache", "helper"}},
      // The whole subtree, whatever the level would hide.
      {".main", 0, {"helper", "helper()", "log", "main"}},
      {".main.extra", 2, {"helper", "helper()", "log", "main"}},
      // Not declared: nodes named exactly so, here none.
      {"nothing.here", 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    ChoiceFile f;
    model::Params params = Level(c.level);
    params.Function = c.function;
    SchemaData d = Present(f.g, params);
    EXPECT_EQ(Labels(d), c.labels);
  }
  ChoiceFile f;
  model::Params params = Level(2);
  params.Function = "Svc.helper";
  SchemaData d = Present(f.g, params);
  EXPECT_NE(std::find(d.Nodes.begin(), d.Nodes.end(), f.method->SchemaNode()), d.Nodes.end());
  EXPECT_EQ(EdgePairs(d),
            (std::vector<std::string>{"Svc -> helper", "helper -> cache", "User -> Svc"}));
}

}  // namespace
}  // namespace tarvex::parts::analyzer::presenter
