// Helpers shared by the binders of every language.
#include "internal/parts/analyzer/usecase/languages/languages.h"

#include "tools/strings.h"

namespace tarvex::parts::analyzer::usecase::languages {

bool IsNamedNode(const model::CustomNode* node) {
  return node != nullptr && node->Type != model::CustomNodeType::kEmpty &&
         node->Type != model::CustomNodeType::kUnknown && !node->Name.empty();
}

const std::string& Value(const model::LookupReturn& values, const std::string& name) {
  static const std::string empty;
  auto it = values.find(name);
  return it == values.end() ? empty : it->second;
}

bool HasValue(const model::LookupReturn& values, const std::string& name) {
  return values.find(name) != values.end();
}

std::string ScopeOf(const model::CustomNode* closestNamedParent) {
  if (closestNamedParent == nullptr) return {};
  if (model::ToString(closestNamedParent->Type).find("Declaration") == std::string_view::npos) {
    return {};
  }
  return closestNamedParent->Name;
}

model::CustomNode* DeclaredNode(const model::AnalyzerData& data, const std::string& name,
                                const std::string& scope) {
  auto decl = data.DeclarationNodes.find(name);
  if (decl == data.DeclarationNodes.end()) return nullptr;
  auto info = decl->second.find(scope);
  return info == decl->second.end() ? nullptr : info->second.Node;
}

model::CustomNode* ClassDeclarationNode(const model::Declaration& declaration) {
  for (const auto& [scope, info] : declaration) {
    if (info.Node != nullptr && info.Node->Type == model::CustomNodeType::kClassDeclaration) {
      return info.Node;
    }
  }
  return nullptr;
}

const model::ImportCustomPath* ImportedFromRuleLibrary(const model::AnalyzerData& data,
                                                       const model::RulesetNode& rule,
                                                       const std::string& flag) {
  auto it = data.ImportPaths.find(flag);
  if (it == data.ImportPaths.end() || it->second.Path != rule.Import.From) return nullptr;
  return &it->second;
}

std::optional<std::pair<std::string, std::string>> SplitInTwo(std::string_view text,
                                                              std::string_view separator) {
  const size_t at = text.find(separator);
  if (separator.empty() || at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + separator.size());
  if (rest.find(separator) != std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(tools::TrimSpace(text.substr(0, at))),
                        std::string(tools::TrimSpace(rest)));
}

std::unique_lock<std::mutex> LockShared(const model::AnalyzerData& data) {
  if (data.Mu == nullptr) return {};
  return std::unique_lock<std::mutex>(*data.Mu);
}

std::unique_lock<std::mutex> LockForeign(const model::AnalyzerData& data,
                                         const model::CustomNode* node) {
  if (node == nullptr || node->TrustBoundaryNode == nullptr ||
      node->TrustBoundaryNode == data.TrustBoundaryNode) {
    return {};
  }
  return LockShared(data);
}

}  // namespace tarvex::parts::analyzer::usecase::languages
