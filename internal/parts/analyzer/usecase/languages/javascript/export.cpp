// Exports: the node that each exported name stands for.
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

// Fills ExportNodeMapping in one of two ways: a name without rows maps straight to the matched
// node, while rows are resolved through the file's declarations, which must therefore be recorded
// first.
Binding NodeExport::PerformBinding(FileBuilder& data, const model::RulesetNode&,
                                   model::LookupResult& match, model::CustomNode* node,
                                   model::CustomNode*) {
  const std::string exportName = Value(match.Data, names::kExportName);
  // module.exports = ..., exports = ..., export { ... }, export default x
  const bool notRenamed = !ValueView(match.Data, names::kNotRenamedExportFlag).empty();
  if (exportName.empty() && !notRenamed) return {};
  // No declaration is needed in this case, since the matched node itself is what the name exports.
  if (!exportName.empty() && match.ArrayData.empty()) {
    data.ExportNodeMapping[exportName] = node;  // module.exports.name = ...
    return {};
  }

  for (const model::LookupReturn& row : match.ArrayData) {
    const std::string original = Value(row, names::kOriginalExportName);
    if (original.empty()) continue;
    // For "a as b", declared becomes "a" and alias "b"; a plain "a" leaves alias empty.
    std::string declared = original;
    std::string alias;
    if (auto parts = SplitInTwo(declared, " as ")) {  // export { a as b }
      declared = std::move(parts->first);
      alias = std::move(parts->second);
    }
    if (auto parts = SplitInTwo(declared, ":")) {  // module.exports = { a: b }
      declared = std::move(parts->first);
      alias = std::move(parts->second);
    }
    // A name the file doesn't declare is skipped, and the other rows still count.
    auto decl = data.DeclarationNodes.find(declared);
    if (decl == data.DeclarationNodes.end()) continue;
    // An alias wins, so "a as b" is stored under "b". A plain "a" is stored under "a" when the
    // flag is set, and otherwise under exportName, where a later row replaces an earlier one.
    const std::string& key = !alias.empty() ? alias : notRenamed ? declared : exportName;
    // The empty scope asks for the module-level declaration; the class lookup is used only when
    // that gives no node.
    model::CustomNode* target = DeclaredNode(data, declared, "");
    if (target == nullptr) target = ClassDeclarationNode(decl->second);
    data.ExportNodeMapping[key] = target;
  }
  return {std::nullopt, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
