// AWS services reached through boto3 clients and resources.
#include <string>

#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

Binding NodeBoto::PerformBinding(FileBuilder& data, const model::RulesetNode&,
                                 model::LookupResult& match, model::CustomNode* node,
                                 model::CustomNode*) {
  const std::string service = Value(match.Data, names::kServiceName);
  // The import of boto3, where the package look-up later hangs the package.
  if (model::CustomNode* boto3 = DeclaredNode(data, "boto3", "")) node->AddChild(boto3);
  node->Name = service + " Service";
  node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  node->Type = model::CustomNodeType::kClassDeclaration;
  NoteClassEntry(data);
  node->AddAttributes({"boto3"});
  if (!service.empty()) node->AddAttributes({service});
  return {std::nullopt, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
