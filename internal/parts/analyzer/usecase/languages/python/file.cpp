// Local files opened with open().
#include <string>

#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

// Turns a matched file call into a process node with a data store below it, and leaves the store's
// entry in the chain's table to the fold. A match without a file name still binds, with its node
// passed on unchanged.
Binding NodeFile::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                 model::LookupResult& match, model::CustomNode* node,
                                 model::CustomNode*) {
  const std::string called = Value(match.Data, names::kFile);
  if (!called.empty()) {
    node->Name = called;
    node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
    node->AddAttributes({"Storage"});
    model::CustomNode* store = model::NewCustomNode(node->Node);
    store->Name = "Local File storage";
    store->SchemaType = model::CustomNodeSchemaType::kDatastoreNode;
    store->AddParent(node);
    // The lambda runs later, in the fold, so it holds its own copy of the name and a pinned
    // reference; a second entry under the same name replaces the first.
    data.Defer([name = std::string(node->Name), ref = data.Pin(store)](FoldContext& fold) {
      fold.Chain.Storages[name] = fold.File.At(ref);
    });
  }
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python
