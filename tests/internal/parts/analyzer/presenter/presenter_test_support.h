// Helpers of the diagram builder's tests: presenting hand-made analysis
// graphs and reading the diagrams back.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/parts/analyzer/presenter/presenter.h"
#include "support/analysis_graph.h"

namespace tarvex::parts::analyzer::presenter::fixtures {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;
using model::SchemaData;
using model::SchemaNode;
using tarvex::testing::AnalysisGraph;
using tarvex::testing::DescribeDiagram;

inline model::Params Level(int verbose) {
  model::Params p;
  p.Verbose = verbose;
  p.LayersMode = true;
  return p;
}

inline SchemaData Present(const AnalysisGraph& g, const model::Params& params,
                          const std::vector<model::GeneratedExternalEntityName>& names = {}) {
  auto presenter = NewAnalyzerPresenter();
  model::Analysis analysis = g.Analysis();
  auto data = presenter->AnalysisToSchema(&analysis, params, names);
  EXPECT_TRUE(data.has_value());
  return data.value_or(SchemaData{});
}

inline const SchemaNode* Find(const SchemaData& d, std::string_view label) {
  for (const SchemaNode* n : d.Nodes) {
    if (n->Data.Label == label) return n;
  }
  return nullptr;
}

// "source label -> target label" of every edge, in order.
inline std::vector<std::string> EdgePairs(const SchemaData& d) {
  std::map<std::string, std::string> labels;
  for (const SchemaNode* n : d.Nodes) labels[n->Id] = n->Data.Label;
  std::vector<std::string> out;
  for (const auto& e : d.Edges) {
    auto s = labels.find(e.Source);
    auto t = labels.find(e.Target);
    out.push_back((s == labels.end() ? "?" : s->second) + " -> " +
                  (t == labels.end() ? "?" : t->second));
  }
  return out;
}

// The labels of a diagram's nodes below the box, the User node left out.
inline std::vector<std::string> Labels(const SchemaData& d) {
  std::vector<std::string> out;
  for (size_t i = 2; i < d.Nodes.size(); ++i) out.push_back(d.Nodes[i]->Data.Label);
  std::sort(out.begin(), out.end());
  return out;
}

// Builds function nodes from a shape such as "A(a1,a2),B": names with
// optional lists of children.
inline void Build(AnalysisGraph& g, std::string_view shape) {
  std::vector<CustomNode*> parents{g.root()};
  CustomNode* last = nullptr;
  std::string name;
  auto flush = [&] {
    if (!name.empty()) last = g.Function(parents.back(), name);
    name.clear();
  };
  for (char ch : shape) {
    if (ch == '(') {
      flush();
      parents.push_back(last);
    } else if (ch == ')') {
      flush();
      parents.pop_back();
    } else if (ch == ',') {
      flush();
    } else {
      name.push_back(ch);
    }
  }
  flush();
}

// "label(x,y)" of every node below the box by label, then the box's size.
inline std::string Layout(const SchemaData& d) {
  std::vector<std::string> out;
  for (size_t i = 2; i < d.Nodes.size(); ++i) {
    const SchemaNode* n = d.Nodes[i];
    out.push_back(fmt::format("{}({},{})", n->Data.Label, n->Position.X, n->Position.Y));
  }
  std::sort(out.begin(), out.end());
  out.push_back(fmt::format("box {}x{}", d.Nodes[0]->Style.Width, d.Nodes[0]->Style.Height));
  return fmt::format("{}", fmt::join(out, " "));
}

}  // namespace tarvex::parts::analyzer::presenter::fixtures
