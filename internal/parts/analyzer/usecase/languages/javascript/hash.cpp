// Object literals: the key/value table of a module-level variable.
#include <map>
#include <memory>

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

// Attaches a fresh table to the name's module-level declaration, where NodeExternalEntity later
// looks up a URL by key.
Binding NodeHash::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                 model::LookupResult& match, model::CustomNode* node,
                                 model::CustomNode*) {
  const std::string name = Value(match.Data, names::kDeclarationIdentifier);
  auto table = std::make_shared<std::map<std::string, std::string>>();
  // Creates the entry when the name has none yet, so the table is kept even for an unrecorded
  // variable.
  model::Declaration& declaration = data.DeclarationNodes[name];
  if (auto it = declaration.find(""); it != declaration.end()) {
    // Replaces any earlier table but leaves the rest of the declaration alone. The pointer is
    // shared, so the rows added below show up here too.
    it->second.Hash = table;
  } else {
    declaration[""] = model::DeclarationInfo{model::CustomNodeType::kEmpty, nullptr, table};
  }
  // When a key repeats, the last row's value stays.
  for (const model::LookupReturn& row : match.ArrayData) {
    (*table)[Value(row, names::kKey)] = Value(row, names::kValue);
  }
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
