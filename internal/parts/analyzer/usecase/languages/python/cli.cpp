// Input read from the command line with input().
#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

// Relabels the matched node as an input process when the match holds a command-line value, and
// hands node, rule and match back as a binding either way.
Binding NodeCLI::PerformBinding(FileBuilder&, const model::RulesetNode& rule,
                                model::LookupResult& match, model::CustomNode* node,
                                model::CustomNode*) {
  // An empty value leaves the node's name, schema type and attributes as they were.
  if (!ValueView(match.Data, names::kCli).empty()) {
    node->Name = "Input";
    node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
    node->AddAttributes({"Command Line Interface"});
  }
  // Moving empties the caller's match, so read its values before this.
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
