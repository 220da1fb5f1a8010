// What the benchmark reads from a repository run: the result file without
// what may change from run to run, each diagram's figures, and the phases of
// the run from its log lines.
#include "bench/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tarvex::bench {
namespace {

// A repository result as the tool writes it: one run holding one diagram with
// the box, two nodes and an edge between them; every id ends in `suffix`.
Json Result(const std::string& suffix = "0") {
  auto id = [&](const char* head) {
    return std::string(head) + "-0000-4000-8000-00000000000" + suffix;
  };
  return Json::parse(R"([{"title": "Common", "id": ")" + id("eeeeeeee") + R"(",
    "canvasData": [{"title": "Operational Layer",
    "nodes": [
      {"id": ")" + id("aaaaaaaa") +
                     R"(", "type": "trustBoundaryNode", "data": {"color": "#FFFFFF"},
       "position": {"x": -50, "y": -50}, "style": {"width": 850, "height": 350}, "hash": "h0"},
      {"id": ")" + id("bbbbbbbb") +
                     R"(", "type": "processNode",
       "data": {"label": "app", "color": "#DDCCDD"}, "position": {"x": 0, "y": 0}, "hash": "h1"},
      {"id": ")" + id("cccccccc") +
                     R"(", "type": "datastoreNode",
       "data": {"label": "db", "color": "#CCDDEE"}, "position": {"x": 400, "y": 0}, "hash": "h2"}],
    "edges": [{"id": ")" +
                     id("dddddddd") + R"(", "source": ")" + id("bbbbbbbb") + R"(",
       "target": ")" +
                     id("cccccccc") + R"(", "type": "default"}],
    "files": []}]}])");
}

Json& Diagram(Json& result) { return result[0]["canvasData"][0]; }

TEST(BenchReportTest, TheDigestIgnoresIdsAndColoursOnly) {
  const struct {
    const char* change;
    std::function<void(Json&)> apply;
    bool same;
    std::string difference;  // as Difference tells it
  } cases[] = {
      {"new ids everywhere", [](Json& r) { r = Result("7"); }, true, ""},
      {"new colours",
       [](Json& r) {
         Diagram(r)["nodes"][1]["data"]["color"] = "#000000";
         Diagram(r)["nodes"][0]["data"].erase("color");
       },
       true, ""},
      {"the run's title", [](Json& r) { r[0]["title"] = "Other"; }, false, "outside the diagrams"},
      {"a label", [](Json& r) { Diagram(r)["nodes"][2]["data"]["label"] = "cache"; }, false,
       "Operational Layer: 3 nodes, 1 differ; 1 edges, 0 differ"},
      {"a position", [](Json& r) { Diagram(r)["nodes"][2]["position"]["y"] = 150; }, false,
       "Operational Layer: 3 nodes, 1 differ; 1 edges, 1 differ"},
      {"an edge turned round",
       [](Json& r) {
         std::swap(Diagram(r)["edges"][0]["source"], Diagram(r)["edges"][0]["target"]);
       },
       false, "Operational Layer: 3 nodes, 0 differ; 1 edges, 1 differ"},
      {"the order of the nodes",
       [](Json& r) { std::swap(Diagram(r)["nodes"][1], Diagram(r)["nodes"][2]); }, false,
       "Operational Layer: the same nodes and edges in another order"},
      {"a node more",
       [](Json& r) {
         Json node = Diagram(r)["nodes"][2];
         node["hash"] = "h3";
         node["id"] = Result("5")[0]["id"];
         Diagram(r)["nodes"].push_back(node);
       },
       false, "Operational Layer: 3 nodes against 4, 1 differ; 1 edges, 0 differ"},
      {"a diagram more", [](Json& r) { r[0]["canvasData"].push_back(Diagram(r)); }, false,
       "1 diagrams against 2"},
  };
  const Json reference = NormalisedResult(Result());
  for (const auto& c : cases) {
    Json changed = Result();
    c.apply(changed);
    const Json normalised = NormalisedResult(changed);
    EXPECT_EQ(Digest(normalised) == Digest(reference), c.same) << c.change;
    EXPECT_EQ(Difference(reference, normalised), c.difference) << c.change;
  }
}

TEST(BenchReportTest, TheFiguresOfEachDiagramAndItsBounds) {
  Json result = Result();
  const auto figures = Diagrams(result);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(figures[0].Title, "Operational Layer");
  EXPECT_EQ(figures[0].Nodes, 3u);
  EXPECT_EQ(figures[0].Edges, 1u);
  EXPECT_EQ(figures[0].BoxWidth, 850);
  EXPECT_EQ(figures[0].BoxHeight, 350);
  EXPECT_EQ(figures[0].MaxCoordinate, 400);

  // Two nodes besides the box: at most 850 wide and 350 high; the box alone
  // is 450 x 200.
  const struct {
    size_t nodes;
    int64_t width, height, coordinate;
    bool within;
  } cases[] = {
      {3, 850, 350, 400, true},  {3, 851, 350, 400, false},
      {3, 850, 351, 400, false}, {3, 850, 350, int64_t{1} << 31, false},
      {1, 450, 200, 50, true},   {1, 450, 350, 50, false},
  };
  for (const auto& c : cases) {
    DiagramFigures f;
    f.Nodes = c.nodes;
    f.BoxWidth = c.width;
    f.BoxHeight = c.height;
    f.MaxCoordinate = c.coordinate;
    EXPECT_EQ(f.WithinBounds(), c.within) << c.nodes << " " << c.width << "x" << c.height;
  }
}

TEST(BenchReportTest, PhasesFromTheLogLines) {
  const std::vector<LogLine> lines = {
      {0.05, "4:21AM INF internal/parts/platform/usecase/usecase.cpp:274 > Authorized!"},
      {0.10,
       "  0% |   | (0/859, 0 it/s)  4:21AM INF internal/parts/analyzer/usecase/directory.cpp:122 > "
       "Scanning..."},
      {0.90, "4:21AM DBG internal/parts/analyzer/usecase/directory.cpp:209 > Analyzing file a.py"},
      {1.30,
       "4:21AM DBG internal/parts/packages/default/default.cpp:141 > Searching for unresolved "
       "calls in package registries: [x]"},
      {1.45, "4:21AM DBG internal/parts/packages/default/default.cpp:165 > not found"},
      {1.50,
       "4:21AM INF internal/parts/platform/usecase/usecase.cpp:301 > Skipping sending running"},
  };
  const Phases p = PhasesOf(lines, 1.70);
  EXPECT_DOUBLE_EQ(p.Setup, 0.10);
  EXPECT_DOUBLE_EQ(p.Files, 1.20);
  EXPECT_NEAR(p.Lookup, 0.15, 1e-9);
  EXPECT_NEAR(p.Rest, 0.25, 1e-9);

  // Without a look-up only the start is known.
  const Phases q = PhasesOf({lines[0], lines[1], lines[5]}, 1.70);
  EXPECT_DOUBLE_EQ(q.Setup, 0.10);
  EXPECT_LT(q.Files, 0);
  EXPECT_LT(q.Lookup, 0);
  EXPECT_LT(q.Rest, 0);
}

}  // namespace
}  // namespace tarvex::bench
