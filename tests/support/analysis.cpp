#include "support/analysis.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "internal/domain/model/parser.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"

namespace tarvex::testing {

std::shared_ptr<const model::RulesetMap> LanguageRules(std::string_view language) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<const model::RulesetMap>, std::less<>> cache;
  std::lock_guard<std::mutex> lock(mu);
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
  EXPECT_FALSE(langErr) << language;
  auto file = std::make_shared<model::FileData>();
  file->Name = shortPath.substr(shortPath.find_last_of('/') + 1);
  file->Path = "/project/" + shortPath;
  file->ShortPath = shortPath;
  file->File = source;
  file->Language = lang;
  model::CustomTree tree;
  tree.FileData = file;
  if (lang == nullptr) return tree;
  auto [t, err] =
      parts::parser::usecase::NewParserUC()->ParseFile(file->File, lang->SitterLanguage);
  EXPECT_FALSE(err) << err.Message();
  tree.Tree = t;
  return tree;
}

std::shared_ptr<model::AnalyzerData> Analyze(const AnalyzerFactory& factory, const SourceCase& c,
                                             const Chain& chain) {
  auto rules = c.Rules ? c.Rules : LanguageRules(c.Language);
  auto analyzer = factory(ParseSource(c.Language, c.ShortPath, c.Source), chain, rules);
  auto [data, err] = analyzer->AnalyzeBase();
  EXPECT_FALSE(err) << err.Message();
  if (err) return nullptr;
  for (const auto& [path, imported] : c.Imports) {
    auto it = data->ImportAnalysis.find(path);
    if (it == data->ImportAnalysis.end()) {
      ADD_FAILURE() << c.ShortPath << " records no import of " << path;
      continue;
    }
    it->second = imported;
  }
  auto [advanced, advErr] = analyzer->AnalyzeAdvanced();
  EXPECT_FALSE(advErr) << advErr.Message();
  model::NodeListMap unresolved;
  {
    std::unique_lock<std::mutex> lock;
    if (chain.Mu != nullptr) lock = std::unique_lock<std::mutex>(*chain.Mu);
    unresolved = analyzer->ConnectImports(*data, c.ImportIsDirectory);
  }
  for (auto& [path, calls] : unresolved) data->UnresolvedCalls[path] = std::move(calls);
  return data;
}

std::vector<model::CustomNode*> ReachableNodes(model::CustomNode* root) {
  std::vector<model::CustomNode*> out;
  std::unordered_set<const model::CustomNode*> seen;
  std::vector<model::CustomNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    model::CustomNode* n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) continue;
    out.push_back(n);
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

std::string NodeText(const model::AnalyzerData& data, const model::CustomNode* node) {
  if (node == nullptr || !node->HasNode() || !data.CustomTree.FileData) return {};
  const std::string& file = data.CustomTree.FileData->File;
  const uint32_t start = ts_node_start_byte(node->Node);
  const uint32_t end = ts_node_end_byte(node->Node);
  if (end > file.size() || start > end) return {};
  return file.substr(start, end - start);
}

std::vector<std::string> Sorted(const model::AttributeSet& set) { return set.Items(); }

}  // namespace tarvex::testing
