// Calls in Python files: the called name, its arguments and the declaration
// it reaches.
#include <string>
#include <string_view>

#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

Binding NodeCall::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                 model::LookupResult& match, model::CustomNode* node,
                                 model::CustomNode*) {
  // The called part of a call in a chain holds the whole chain before it.
  const std::string_view called = ValueView(match.Data, names::kDeclarationIdentifier);
  model::CustomNode* caller = node;
  if (callerFromObject_) {
    const std::string_view object = ValueView(match.Data, names::kObjectName);
    if (!object.empty()) {
      if (model::CustomNode* declared = DeclaredNode(data, object, "")) caller = declared;
    }
  }

  std::string arguments = ArgumentsFromLookup(match.ArrayData);
  if (!arguments.empty()) caller->Description.Add(arguments);
  if (called.empty()) return {};

  caller->Type = model::CustomNodeType::kCall;
  const model::HashedText hashed = Hashed(data, called);
  CallsOf(data, hashed).push_back(caller);
  // An imported name passed as an argument: link its declaration here too.
  for (const model::LookupReturn& row : match.ArrayData) {
    for (const auto& [name, value] : row) {
      const model::HashedText argument = Hashed(data, value);
      if (data.ImportPaths.count(argument) != 0) CallsOf(data, argument).push_back(caller);
    }
  }

  auto declaration = data.DeclarationNodes.find(hashed);
  if (declaration == data.DeclarationNodes.end()) return {};
  if (model::CustomNode* target = CallTarget(data, declaration->second)) {
    if (!arguments.empty()) target->Description.Add(arguments);
    caller->AddChild(target);
  }
  return {model::BindingResult{caller, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
