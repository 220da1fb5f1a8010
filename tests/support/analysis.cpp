/*
 * Takes a source text through parsing, the analyser's two passes and the fold into a chain, then
 * turns the resulting tree into JSON that compares the same from run to run. MapSource yields data
 * only if both passes succeed, and FoldSource takes its absence as the sign to stop. The chain
 * tables are the state that successive folds share, so files of one chain are folded one after
 * another with the same tables. Findings reads both the file's own data and those tables, and
 * sorts whatever comes from them without a fixed order.
 */
#include "support/analysis.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "internal/domain/model/parser.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "tools/mutex.h"

namespace tarvex::testing {

std::shared_ptr<const model::RulesetMap> LanguageRules(std::string_view language) {
  static tools::Mutex mu;
  static std::map<std::string, std::shared_ptr<const model::RulesetMap>, std::less<>> cache
      GUARDED_BY(mu);
  // Held through the read as well as the look-up, so threads that ask for the same language at
  // once wait for the first instead of reading the rules again.
  tools::MutexLock lock(mu);
  auto it = cache.find(language);
  if (it != cache.end()) return it->second;
  auto [lang, langErr] = model::GetLanguage(language);
  EXPECT_FALSE(langErr) << language;
  if (langErr) return nullptr;
  auto rulesUC = parts::rules::usecase::NewRulesUC(parts::parser::usecase::NewParserUC());
  auto [rules, err] = rulesUC->Read(*lang);
  EXPECT_FALSE(err) << err.Message();
  cache.emplace(std::string(language), rules);
  return rules;
}

model::CustomTree ParseSource(std::string_view language, const std::string& shortPath,
                              const std::string& source) {
  auto [lang, langErr] = model::GetLanguage(language);
  // The function returns a value, so gtest's ASSERT macros cannot be used here; the failure is
  // recorded and the code below has to cope with a null language.
  EXPECT_FALSE(langErr) << language;
  auto file = std::make_shared<model::FileData>();
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name: "src/app.js" gives "app.js", and "app.js" stays as it is.
  file->Name = shortPath.substr(shortPath.find_last_of('/') + 1);
  file->Path = "/project/" + shortPath;
  file->ShortPath = shortPath;
  file->File = source;
  file->Language = lang;
  model::CustomTree tree;
  tree.FileData = file;
  // The file data is already attached at this point, so the caller gets a tree with its text and
  // paths but no syntax tree.
  if (lang == nullptr) return tree;
  auto [t, err] =
      parts::parser::usecase::NewParserUC()->ParseFile(file->File, lang->SitterLanguage);
  EXPECT_FALSE(err) << err.Message();
  tree.Tree = t;
  return tree;
}

MappedSource MapSource(const AnalyzerFactory& factory, const SourceCase& c) {
  auto rules = c.Rules ? c.Rules : LanguageRules(c.Language);
  // Data starts as null and is set only after the advanced pass, so a failure in either pass
  // leaves the analyser without an analysis.
  MappedSource mapped{factory(ParseSource(c.Language, c.ShortPath, c.Source), rules), nullptr};
  auto [data, err] = mapped.Analyzer->AnalyzeBase();
  EXPECT_FALSE(err) << err.Message();
  if (err) return mapped;
  // Only the error of this pass is looked at: the analysis handed on is the one that the base pass
  // returned.
  model::Error advErr = mapped.Analyzer->AnalyzeAdvanced().Err;
  EXPECT_FALSE(advErr) << advErr.Message();
  if (!advErr) mapped.Data = std::move(data);
  return mapped;
}

std::shared_ptr<languages::FileBuilder> FoldSource(const MappedSource& file, const SourceCase& c,
                                                   languages::ChainTables& chain) {
  // A reference to the mapped file's own pointer: the fold changes that analysis in place and
  // returns the same object, although file is const.
  const std::shared_ptr<languages::FileBuilder>& data = file.Data;
  if (data == nullptr) return nullptr;
  for (const auto& [path, imported] : c.Imports) {
    // A link for a path the file never imports points to a mistake in the test case. It is
    // reported by name, and the fold goes on so that later expectations still run.
    if (data->Imports.count(path) == 0) {
      ADD_FAILURE() << c.ShortPath << " records no import of " << path;
    }
  }
  // The base facts are resolved with no links at all, and the case's imports come in only with the
  // advanced facts. Both steps write to the same chain, so the second can see what the first
  // entered there.
  data->Resolve(languages::Pass::kBase, chain, {});
  data->Resolve(languages::Pass::kAdvanced, chain, c.Imports);
  model::NodeListMap unresolved =
      file.Analyzer->ConnectImports(*data, c.Imports, c.ImportIsDirectory);
  // Assignment replaces the calls already held under a path and leaves the other paths alone.
  for (auto& [path, calls] : unresolved) data->UnresolvedCalls[path] = std::move(calls);
  data->ForgetPasses();
  return data;
}

std::shared_ptr<languages::FileBuilder> Analyze(const AnalyzerFactory& factory, const SourceCase& c,
                                                languages::ChainTables& chain) {
  return FoldSource(MapSource(factory, c), c, chain);
}

std::shared_ptr<languages::FileBuilder> Analyze(const AnalyzerFactory& factory,
                                                const SourceCase& c) {
  // These tables end with the call. A test that goes on to call Findings, or folds a second file
  // into the chain, needs the overload that takes them.
  languages::ChainTables chain;
  return Analyze(factory, c, chain);
}

// Walks with a stack of its own instead of recursion, so a deep tree cannot exhaust the call
// stack. The seen set makes the walk end on cycles, which linked calls can form.
std::vector<model::CustomNode*> ReachableNodes(model::CustomNode* root) {
  std::vector<model::CustomNode*> out;
  std::unordered_set<const model::CustomNode*> seen;
  std::vector<model::CustomNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    model::CustomNode* n = stack.back();
    stack.pop_back();
    // A node can be on the stack twice, since it is marked when popped and not when pushed. With
    // root -> A, B and A -> B, the stack after A is [B, B]: the first B is taken, the second
    // dropped.
    if (!seen.insert(n).second) continue;
    out.push_back(n);
    // Pushed last to first, so that the first child is on top and comes out next, which gives
    // pre-order.
    for (auto it = n->Child.rbegin(); it != n->Child.rend(); ++it) {
      if (*it != nullptr && seen.count(*it) == 0) stack.push_back(*it);
    }
  }
  return out;
}

std::vector<model::CustomNode*> FindNodes(
    model::CustomNode* root, const std::function<bool(const model::CustomNode*)>& pred) {
  std::vector<model::CustomNode*> out;
  for (model::CustomNode* n : ReachableNodes(root)) {
    if (pred(n)) out.push_back(n);
  }
  return out;
}

// Cuts the text by tree-sitter's byte offsets, whose end is exclusive: 4 to 9 gives five bytes. A
// node without syntax, or with offsets that do not fit the file's text, gives an empty string.
std::string NodeText(const model::AnalyzerData& data, const model::CustomNode* node) {
  if (node == nullptr || !node->HasNode() || !data.CustomTree.FileData) return {};
  const std::string& file = data.CustomTree.FileData->File;
  const uint32_t start = ts_node_start_byte(node->Node);
  const uint32_t end = ts_node_end_byte(node->Node);
  if (end > file.size() || start > end) return {};
  return file.substr(start, end - start);
}

namespace {

nlohmann::ordered_json Attributes(const model::AttributeSet& set) {
  return nlohmann::ordered_json(set.Items());
}

// Name and both types are always written, the other keys only when they have something to show, so
// an absent key in a golden text means an empty value. The line needs a syntax node as well as a
// location.
nlohmann::ordered_json Describe(const model::CustomNode* n) {
  nlohmann::ordered_json j;
  j["name"] = n->Name;
  j["type"] = std::string(model::ToString(n->Type));
  j["schema_type"] = std::string(model::ToString(n->SchemaType));
  if (!n->SchemaAttributes().Empty()) j["attributes"] = Attributes(n->SchemaAttributes());
  if (!n->SmartSchemaAttributes().Empty())
    j["smart_attributes"] = Attributes(n->SmartSchemaAttributes());
  if (!n->SchemaEdgeName().empty()) j["edge"] = n->SchemaEdgeName();
  if (!n->SchemaEdgeAttributes().empty()) j["edge_attributes"] = n->SchemaEdgeAttributes();
  if (n->Location != nullptr && n->HasNode()) j["line"] = n->Location->Line;
  return j;
}

// The nodes of a name-keyed table, in key order.
nlohmann::ordered_json Table(const model::NodeMap& table) {
  std::map<std::string, const model::CustomNode*> sorted;
  for (const auto& [key, node] : table) sorted[key] = node;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // A null node keeps its key with a JSON null, so the entry still shows in the comparison.
  for (const auto& [key, node] : sorted) j[key] = node ? Describe(node) : nlohmann::ordered_json();
  return j;
}

// Sorted by their text, so that the order of unordered tables does not show.
nlohmann::ordered_json SortedArray(const std::vector<nlohmann::ordered_json>& items) {
  // Keyed by the dumped text, which sorts the items and also merges those with equal text: b, a, a
  // comes out as a, b.
  std::map<std::string, nlohmann::ordered_json> byText;
  for (const nlohmann::ordered_json& j : items) byText.emplace(j.dump(), j);
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (auto& [text, j] : byText) out.push_back(j);
  return out;
}

}  // namespace

nlohmann::ordered_json Findings(const model::AnalyzerData& data,
                                const languages::ChainTables& chain) {
  nlohmann::ordered_json out;
  std::map<std::string, const model::CustomNode*> routers(data.Routers.begin(), data.Routers.end());
  nlohmann::ordered_json jr = nlohmann::ordered_json::object();
  for (const auto& [key, router] : routers) {
    nlohmann::ordered_json j = Describe(router);
    std::vector<nlohmann::ordered_json> routes;
    for (const model::CustomNode* c : router->Child) {
      // Only direct children count as a router's routes; a route further down is not listed under
      // it.
      if (c != nullptr && c->Type == model::CustomNodeType::kRoute) routes.push_back(Describe(c));
    }
    j["routes"] = SortedArray(routes);
    jr[key] = j;
  }
  out["routers"] = jr;
  out["routes"] = Table(data.Routes);
  out["datastores"] = Table(chain.Storages);
  out["external_entities"] = Table(data.ExternalEntities);

  // Entities, reachable from the root or from a router, with their stores.
  std::vector<nlohmann::ordered_json> entities;
  std::unordered_set<const model::CustomNode*> seen;
  // Routers are starting points too, because one need not hang below the root. A null root adds
  // nothing, as ReachableNodes then returns an empty list.
  std::vector<model::CustomNode*> roots{data.TrustBoundaryNode};
  for (const auto& [key, router] : data.Routers) roots.push_back(router);
  for (model::CustomNode* root : roots) {
    for (model::CustomNode* n : ReachableNodes(root)) {
      // The insert stands last so that a node is marked only once it has passed the type tests. An
      // entity reached from both the root and a router is therefore described once.
      if (n->Type != model::CustomNodeType::kEntity ||
          n->SchemaType != model::CustomNodeSchemaType::kProcessNode || !seen.insert(n).second) {
        continue;
      }
      nlohmann::ordered_json j = Describe(n);
      std::vector<std::string> stores;
      for (const model::CustomNode* c : n->Child) {
        if (c != nullptr && c->SchemaType == model::CustomNodeSchemaType::kDatastoreNode) {
          stores.push_back(c->Name);
        }
      }
      // Sorted by name, so the order in which stores were attached does not matter; a name that
      // occurs twice stays twice.
      std::sort(stores.begin(), stores.end());
      j["stores"] = stores;
      entities.push_back(j);
    }
  }
  out["entities"] = SortedArray(entities);

  std::map<std::string, std::vector<std::string>> attributes;
  for (const auto& [key, node] : data.AttributesNodes) {
    attributes[key] = node->SchemaAttributes().Items();
  }
  out["attribute_nodes"] = attributes;

  // Every node of the tree that carries attributes, by kind and place.
  std::vector<nlohmann::ordered_json> attributed;
  // The entity walk above used the same set. Without clearing it, entities that carry attributes
  // would be missing from this list.
  seen.clear();
  for (model::CustomNode* root : roots) {
    for (model::CustomNode* n : ReachableNodes(root)) {
      // Position and kind come from the syntax node, so nodes without one are left out even if
      // they have attributes.
      if (!n->HasNode() || (n->SchemaAttributes().Empty() && n->SmartSchemaAttributes().Empty()) ||
          !seen.insert(n).second) {
        continue;
      }
      nlohmann::ordered_json j;
      const TSPoint p = ts_node_start_point(n->Node);
      // Tree-sitter counts rows and columns from 0, and its columns in bytes: row 0, column 4 is
      // written as 1:5.
      j["node"] = fmt::format("{} {}:{}", ts_node_type(n->Node), p.row + 1, p.column + 1);
      j["name"] = n->Name;
      if (!n->SchemaAttributes().Empty()) j["attributes"] = Attributes(n->SchemaAttributes());
      if (!n->SmartSchemaAttributes().Empty()) {
        j["smart_attributes"] = Attributes(n->SmartSchemaAttributes());
      }
      attributed.push_back(j);
    }
  }
  out["attributed_nodes"] = SortedArray(attributed);

  // Copied into ordered maps at both levels, so models and their columns come out by name.
  std::map<std::string, std::map<std::string, std::string>> fields;
  for (const auto& [model, columns] : chain.Tables.Fields) {
    fields[model] = std::map<std::string, std::string>(columns.begin(), columns.end());
  }
  out["fields"] = fields;
  out["entity_identifiers"] = std::map<std::string, std::string>(
      chain.Tables.EntityIdentifiers.begin(), chain.Tables.EntityIdentifiers.end());
  return out;
}

// Does no sorting itself: the order is the one Items() gives.
std::vector<std::string> Sorted(const model::AttributeSet& set) { return set.Items(); }

}  // namespace tarvex::testing
