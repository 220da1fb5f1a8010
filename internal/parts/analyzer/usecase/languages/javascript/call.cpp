// Calls: the called name, its arguments, and the declaration it names.
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

// Works in three steps: notes the arguments, lists the call under its name, then looks for a
// declaration of that name. Only a name declared in the file gives a result that carries the
// match.
Binding NodeCall::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                 model::LookupResult& match, model::CustomNode* node,
                                 model::CustomNode*) {
  // The right side of an assignment is a whole expression.
  const std::string_view name = ValueView(match.Data, names::kDeclarationIdentifier);
  // Runs before the name check, so a match without a called name still leaves its arguments in the
  // node's description.
  const std::string arguments = ArgumentsFromLookup(match.ArrayData);
  if (!arguments.empty()) node->Description.Add(arguments);
  if (name.empty()) return {};

  node->Type = model::CustomNodeType::kCall;
  const model::HashedText hashed = Hashed(data, name);
  // Listed before the declaration lookup, so a call to a name the file doesn't declare is recorded
  // too.
  CallsOf(data, hashed).push_back(node);
  auto decl = data.DeclarationNodes.find(hashed);
  if (decl == data.DeclarationNodes.end()) return {};

  // A declaration may yield no target; the binding is still returned, but no child is linked.
  model::CustomNode* target = CallTarget(data, decl->second);
  if (target != nullptr) {
    if (!arguments.empty()) target->Description.Add(arguments);
    node->AddChild(target);
  }
  // The match is moved out here, so whatever is read from it must be read above.
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
