/*
 * Renders an analysis graph and the collector's tables as JSON for comparison. Outline walks the
 * graph and calls a describe function for each named node it lists; DescribeWithPlace is the one
 * used for analysis results. AnalysisFindings joins that outline with summaries of the
 * declarations, the unresolved calls and the collector's tables, which it sorts by their text.
 */
#include "support/outline.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace tarvex::testing {

nlohmann::ordered_json Outline(const model::CustomNode* root, const DescribeNode& describe) {
  // Shared by the whole walk, and apart from the root it holds named nodes only, so an unnamed
  // node with two parents is looked through from both. The root must not be null and is not
  // described itself.
  std::unordered_set<const model::CustomNode*> seen{root};
  auto place = [](const model::CustomNode* x) {
    return x->Location ? std::make_tuple(x->Location->Path, x->Location->Line, x->Location->Symbol)
                       : std::make_tuple(std::string_view(), 0u, 0u);
  };
  auto byPlace = [&](const model::CustomNode* a, const model::CustomNode* b) {
    return std::make_pair(place(a), a->Name) < std::make_pair(place(b), b->Name);
  };
  // The named nodes a node reaches: new ones, and ones listed elsewhere.
  auto named = [&](const model::CustomNode* n, std::vector<const model::CustomNode*>& fresh,
                   std::vector<std::string>& links) {
    // Fresh for each call, so that a cycle of unnamed nodes ends.
    std::unordered_set<const model::CustomNode*> walked{n};
    // Reversed, so that the stack gives the children back in list order.
    std::vector<const model::CustomNode*> stack(n->Child.rbegin(), n->Child.rend());
    while (!stack.empty()) {
      const model::CustomNode* c = stack.back();
      stack.pop_back();
      if (c == nullptr || !walked.insert(c).second) continue;
      if (!c->Name.empty()) {
        // All nodes found here are claimed before the walk goes deeper: with the root reaching A
        // and B, and A reaching B, B is listed under the root and A only gets a link to it.
        if (seen.insert(c).second) {
          fresh.push_back(c);
        } else {
          links.push_back(c->Name);
        }
        // What lies below a named node is found on that node's own turn.
        continue;
      }
      stack.insert(stack.end(), c->Child.rbegin(), c->Child.rend());
    }
    // Stable, so nodes with equal place and name keep the order they were found in.
    std::stable_sort(fresh.begin(), fresh.end(), byPlace);
    std::sort(links.begin(), links.end());
  };

  struct Item {
    const model::CustomNode* node;
    nlohmann::ordered_json* into;
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  std::vector<Item> stack{{root, nullptr}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    nlohmann::ordered_json* below = &out;
    if (item.into != nullptr) {
      item.into->push_back(describe(item.node));
      below = &item.into->back()["below"];
    }
    std::vector<const model::CustomNode*> fresh;
    std::vector<std::string> links;
    named(item.node, fresh, links);
    if (item.into != nullptr) {
      nlohmann::ordered_json& added = item.into->back();
      if (fresh.empty()) added.erase("below");
      if (!links.empty()) added["links"] = links;
    }
    if (!fresh.empty()) *below = nlohmann::ordered_json::array();
    // Reversed again, so the first in order is popped first and its whole subtree is finished
    // before the next one is added.
    for (auto c = fresh.rbegin(); c != fresh.rend(); ++c) stack.push_back({*c, below});
  }
  return out;
}

nlohmann::ordered_json DescribeWithPlace(const model::CustomNode* n) {
  nlohmann::ordered_json j;
  j["name"] = n->Name;
  j["type"] = std::string(model::ToString(n->Type));
  j["schema_type"] = std::string(model::ToString(n->SchemaType));
  if (!n->SchemaAttributes().Empty()) j["attributes"] = n->SchemaAttributes().Items();
  if (!n->SmartSchemaAttributes().Empty())
    j["smart_attributes"] = n->SmartSchemaAttributes().Items();
  if (!n->SchemaEdgeName().empty()) j["edge"] = n->SchemaEdgeName();
  if (!n->SchemaEdgeAttributes().empty()) j["edge_attributes"] = n->SchemaEdgeAttributes();
  if (n->Location != nullptr && !n->Location->Path.empty()) {
    j["file"] = std::string(n->Location->Path);
    j["line"] = n->Location->Line;
  }
  return j;
}

namespace {

// The nodes of a collector table, described and sorted by their text.
nlohmann::ordered_json Entries(const model::NodeMap& table) {
  // A multimap, so that nodes with equal descriptions are all kept.
  std::multimap<std::string, nlohmann::ordered_json> sorted;
  for (const auto& [key, node] : table) {
    if (node == nullptr) continue;
    nlohmann::ordered_json j = DescribeWithPlace(node);
    // The dump is complete before emplace moves from j, since std::move by itself leaves j
    // untouched.
    sorted.emplace(j.dump(), std::move(j));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (auto& [text, j] : sorted) out.push_back(std::move(j));
  return out;
}

}  // namespace

nlohmann::ordered_json AnalysisFindings(const model::Analysis& analysis,
                                        const model::Common& common) {
  nlohmann::ordered_json out;
  out["title"] = analysis.Title;
  out["tree"] = Outline(analysis.RootCustomNode, DescribeWithPlace);
  std::map<std::string, std::string> declarations;
  for (const auto& [name, scopes] : analysis.Declarations) {
    for (const auto& [scope, info] : scopes) {
      const model::CustomNode* n = info.Node;
      // A declaration without a node or location keeps its entry, with an empty path; x in scope
      // main is listed as main.x.
      declarations[scope + "." + name] =
          n != nullptr && n->Location != nullptr ? std::string(n->Location->Path) : std::string();
    }
  }
  out["declarations"] = declarations;
  std::map<std::string, size_t> unresolved;
  for (const auto& [name, calls] : analysis.UnresolvedCalls) unresolved[name] = calls.size();
  out["unresolved_calls"] = unresolved;
  nlohmann::ordered_json collected;
  collected["routes"] = Entries(common.Routes);
  collected["storages"] = Entries(common.Storages);
  collected["external_entities"] = Entries(common.ExternalEntities);
  collected["attribute_nodes"] = Entries(common.AttributesMap);
  collected["general_attributes"] = common.GeneralAttributes;
  out["common"] = collected;
  return out;
}

}  // namespace tarvex::testing
