#include "internal/parts/analyzer/presenter/presenter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/parts/analyzer/presenter/analyzer_presenter.h"
#include "internal/parts/analyzer/presenter/presenter_test_support.h"

namespace tarvex::parts::analyzer::presenter {
namespace {

using namespace fixtures;

TEST(EntitiesTest, UserNodeHasAnEdgeToEveryTopNodeFromTheLast) {
  AnalysisGraph g;
  Build(g, "a,b,c");
  g.Entity(g.root(), "sentry");  // straight under the box: no User edge
  SchemaData d = Present(g, Level(2));
  const SchemaNode* user = d.Nodes[1];
  EXPECT_EQ(user->Data.Label, "User");
  EXPECT_EQ(user->Position.X, -400);
  EXPECT_EQ(user->Position.Y, 250);  // half the box's 500
  EXPECT_EQ(user->PositionAbsolute.X, 0);
  EXPECT_EQ(user->Node, nullptr);
  EXPECT_EQ(EdgePairs(d),
            (std::vector<std::string>{"User -> c", "User -> b", "User -> a", "app.js -> sentry"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.Edges[i].Type, "smoothstep");
    EXPECT_TRUE(d.Edges[i].Data.HiddenLabel);
  }
  EXPECT_EQ(d.Edges[3].Type, "default");
}

TEST(EntitiesTest, UserEdgeStyleFollowsTheUserNodeNotALabel) {
  AnalysisGraph g;
  CustomNode* named = g.Function(g.root(), "User");
  g.Call(named, "login");
  SchemaData d = Present(g, Level(2));
  ASSERT_EQ(EdgePairs(d), (std::vector<std::string>{"User -> login", "User -> User"}));
  EXPECT_EQ(d.Edges[0].Type, "default");  // from the function named "User"
  EXPECT_EQ(d.Edges[1].Type, "smoothstep");
}

TEST(EntitiesTest, GridsBesideTheBox) {
  struct Case {
    const char* name;
    int entities;
    std::vector<std::pair<int64_t, int64_t>> cells;  // (x, y)
    size_t edged;                                    // the node the parent's edge goes to
  };
  const std::vector<Case> cases = {
      {"one entity", 1, {{900, 300}}, 0},
      {"five: three columns, two rows",
       5,
       {{900, 300}, {1048, 300}, {1196, 300}, {900, 348}, {1048, 348}},
       0},
      {"sixteen: the edge goes to the first of the second row", 16, {}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // a and b above P; P in row 2 (y 300) with a child, so the box is 850 wide.
    AnalysisGraph g;
    Build(g, "a,b,P(x)");
    CustomNode* p = g.root()->Child[2];
    std::vector<CustomNode*> entities;
    for (int i = 0; i < c.entities; ++i) entities.push_back(g.Entity(p, fmt::format("e{}", i)));
    SchemaData d = Present(g, Level(2));
    ASSERT_EQ(d.Nodes[0]->Style.Width, 850);
    ASSERT_EQ(p->SchemaNode()->Position.Y, 300);
    for (size_t i = 0; i < c.cells.size(); ++i) {
      const SchemaNode* e = entities[i]->SchemaNode();
      EXPECT_EQ(std::make_pair(e->Position.X, e->Position.Y), c.cells[i]) << i;
    }
    std::vector<std::string> gridEdges;
    for (const auto& e : EdgePairs(d)) {
      if (e.starts_with("P ->")) gridEdges.push_back(e);
    }
    EXPECT_EQ(gridEdges, (std::vector<std::string>{"P -> x", fmt::format("P -> e{}", c.edged)}));
    ASSERT_EQ(d.ExtGroupMap.size(), 1u);
    const model::Group& group = d.ExtGroupMap.begin()->second;
    EXPECT_EQ(d.ExtGroupMap.begin()->first, model::Md5Hex(p->SchemaNode()->Id));
    EXPECT_EQ(group.Nodes.size(), static_cast<size_t>(c.entities));
  }
  // 16 entities: 4 x 4 below y 300.
  AnalysisGraph g;
  Build(g, "a,b,P(x)");
  std::vector<CustomNode*> entities;
  for (int i = 0; i < 16; ++i) entities.push_back(g.Entity(g.root()->Child[2], "e"));
  Present(g, Level(2));
  EXPECT_EQ(entities[15]->SchemaNode()->Position.X, 900 + 3 * 148);
  EXPECT_EQ(entities[15]->SchemaNode()->Position.Y, 300 + 3 * 48);
}

// Places one grid of n entities per parent, the parents at the given ys, in
// this order, and gives the top y of each grid.
std::vector<int64_t> PlaceGrids(const std::vector<std::pair<int64_t, int>>& parents) {
  analyzerPresenter presenter;
  SchemaData data;
  std::vector<SchemaNode*> firsts;
  for (const auto& [y, n] : parents) {
    SchemaNode* parent = model::NewSchemaNode();
    parent->Id = model::NewUUIDString();
    parent->Position.Y = y;
    data.NodesMap[parent->Id] = parent;
    for (int i = 0; i < n; ++i) {
      SchemaNode* e = model::NewSchemaNode();
      e->Id = model::NewUUIDString();
      e->Type = CustomNodeSchemaType::kExternalEntityNode;
      e->Data.Label = "e";
      e->Parent = parent;
      presenter.ExternalEntities.push_back(e);
      if (i == 0) firsts.push_back(e);
    }
  }
  presenter.moveExternalEntities(data, 850, {});
  std::vector<int64_t> ys;
  for (const SchemaNode* e : firsts) ys.push_back(e->Position.Y);
  return ys;
}

TEST(EntitiesTest, GridsNeverOverlap) {
  // The second grid meets the first (0 to 48) and moves one row below it.
  EXPECT_EQ(PlaceGrids({{0, 1}, {40, 1}}), (std::vector<int64_t>{0, 96}));
  // Moved past the second, the third meets the first and moves past it too.
  EXPECT_EQ(PlaceGrids({{100, 1}, {0, 1}, {0, 1}}), (std::vector<int64_t>{100, 0, 196}));
  // A grid that would contain a placed one (0 to 144 around 48 to 96).
  EXPECT_EQ(PlaceGrids({{48, 1}, {0, 7}}), (std::vector<int64_t>{48, 144}));
  // A gap large enough takes the grid.
  EXPECT_EQ(PlaceGrids({{0, 1}, {300, 1}, {0, 1}}), (std::vector<int64_t>{0, 300, 96}));
  // A grid whose lower edge reaches a placed one meets it.
  EXPECT_EQ(PlaceGrids({{48, 1}, {0, 1}}), (std::vector<int64_t>{48, 144}));
  // Grids that all start in one row stack up, one row apart; a tall one
  // moved below them meets the next grid further down and moves past it too.
  EXPECT_EQ(PlaceGrids({{0, 1}, {0, 1}, {0, 1}, {400, 1}, {0, 9}}),
            (std::vector<int64_t>{0, 96, 192, 400, 496}));
}

// Payments under pay(), and a further caller of one of them.
struct PaymentsFile {
  AnalysisGraph g;
  CustomNode* pay = g.Call(g.root(), "pay");
  CustomNode* stripe = g.Entity(pay, "api.stripe.com");
  CustomNode* stripeNode = g.Entity(pay, "stripe-node");
  CustomNode* sendgrid = g.Entity(pay, "sendgrid");
  CustomNode* refund = g.Call(g.root(), "refund");
  PaymentsFile() {
    stripe->AddAttributes({"payments", "https"});
    stripeNode->AddAttributes({"payments", "npm"});
    stripeNode->AddSmartAttributes({"card"});
    refund->SetSchemaEdgeAttributes({"POST"});
    AnalysisGraph::Link(refund, stripe);
  }
};

TEST(EntitiesTest, ShortNamesMergeEntitiesIntoGroups) {
  PaymentsFile f;
  std::vector<model::GeneratedExternalEntityName> names = {
      {.Name = "Stripe", .Subnames = {"api.stripe.com", "stripe-node"}},
      {.Name = "Twilio", .Subnames = {"twilio"}},
  };
  SchemaData d = Present(f.g, Level(2), names);
  EXPECT_EQ(DescribeDiagram(d),
            "box app.js#0364f57f@1:1 450x350\n"
            "node User#d41d8cd9 externalEntityNode (-400,175)\n"
            "node Stripe#d5511b08 externalEntityNode (500,0) attrs=[https,npm,payments,"
            "payments] smart=[card]\n"
            "node pay#b02a45a5@2:5 processNode (0,0)\n"
            "node refund#df6f8568@6:5 processNode (0,150)\n"
            "node sendgrid#bf1513a4@5:5 externalEntityNode (648,0)\n"
            "edge User#d41d8cd9 -> refund#df6f8568@6:5 - smoothstep\n"
            "edge User#d41d8cd9 -> pay#b02a45a5@2:5 - smoothstep\n"
            "edge pay#b02a45a5@2:5 -> Stripe#d5511b08 - default\n"
            "edge refund#df6f8568@6:5 -> Stripe#d5511b08 - default attrs=[POST]\n");
  const SchemaNode* group = Find(d, "Stripe");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Data.Description, "api.stripe.com\nstripe-node\n");
  EXPECT_EQ(group->Hash, model::Md5Hex("cardhttpsnpmpaymentspaymentsapp/app.jsStripe"));
  EXPECT_EQ(group->Id, group->Node->IdString());
  EXPECT_EQ(Find(d, "api.stripe.com"), nullptr);
  EXPECT_EQ(Find(d, "stripe-node"), nullptr);
  // The text tree shows the group under its parent, not the entity kept as
  // itself.
  EXPECT_EQ(f.pay->SchemaNode()->Child, (std::vector<SchemaNode*>{const_cast<SchemaNode*>(group)}));
}

TEST(EntitiesTest, EntitiesWithoutShortNamesStayThemselves) {
  PaymentsFile f;
  SchemaData d = Present(f.g, Level(2));
  EXPECT_EQ(EdgePairs(d),
            (std::vector<std::string>{"User -> refund", "User -> pay", "pay -> api.stripe.com",
                                      "refund -> api.stripe.com"}));
  std::vector<std::pair<int64_t, int64_t>> cells;
  for (CustomNode* e : {f.stripe, f.stripeNode, f.sendgrid}) {
    cells.emplace_back(e->SchemaNode()->Position.X, e->SchemaNode()->Position.Y);
  }
  EXPECT_EQ(cells, (std::vector<std::pair<int64_t, int64_t>>{{500, 0}, {648, 0}, {500, 48}}));
  EXPECT_TRUE(f.pay->SchemaNode()->Child.empty());
}

TEST(EntitiesTest, EdgesToEntitiesThatWereDroppedGo) {
  // Only refund's subtree is chosen: the entity under pay is pruned, and the
  // edge refund -> api.stripe.com has nowhere to go.
  PaymentsFile f;
  f.g.Declare("", "refund", f.refund);
  model::Params params = Level(2);
  params.Function = ".refund";
  SchemaData d = Present(f.g, params);
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"refund"}));
  EXPECT_EQ(EdgePairs(d), (std::vector<std::string>{"User -> refund"}));
}

TEST(EntitiesTest, WhatHangsBelowAnEntityStaysInTheTree) {
  AnalysisGraph g;
  CustomNode* client = g.Entity(g.Call(g.root(), "connect"), "mqtt broker");
  CustomNode* onMessage = g.Call(client, "on message");
  g.Store(onMessage, "inbox");
  g.Entity(client, "metrics");  // an entity below an entity
  SchemaData d = Present(g, Level(2));
  EXPECT_EQ(Layout(d),
            "connect(0,0) inbox(800,0) metrics(1448,0) mqtt broker(1300,0) on message(400,0) "
            "box 1250x200");
  EXPECT_EQ(EdgePairs(d),
            (std::vector<std::string>{"mqtt broker -> on message", "on message -> inbox",
                                      "User -> connect", "connect -> mqtt broker"}));
}

}  // namespace
}  // namespace tarvex::parts::analyzer::presenter
