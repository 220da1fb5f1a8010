// Entities: operations on a data model kept in a known data store.
#include <fmt/format.h>

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

Binding NodeEntity::PerformBinding(model::AnalyzerData& data, const model::RulesetNode& rule,
                                   model::LookupResult& match, model::CustomNode* node,
                                   model::CustomNode*) {
  if (node->Type == model::CustomNodeType::kEntity) return {std::nullopt, true};
  const std::string entityName = Value(match.Data, names::kStorageNodeIdentifier);
  const std::string storeName = Value(match.Data, names::kStorageIdentifier);
  // The flag may be the text of the whole matched node.
  const std::string_view flag = ValueView(match.Data, names::kImportedFromFlag);

  EnterShared(data);  // the chain's tables; the store may belong to another file
  auto found = data.Storages->find(storeName);
  if (found != data.Storages->end() && found->second != nullptr) {
    model::CustomNode* store = found->second;
    const std::string dbType = Value(match.Data, names::kDbType);
    if (store->Name.empty()) store->Name = dbType;
    if (!dbType.empty()) store->AddAttributes({dbType});

    std::string modelName;
    if (auto id = data.Tables->EntityIdentifiers.find(storeName);
        id != data.Tables->EntityIdentifiers.end()) {
      modelName = id->second;
    }
    const auto fields = data.Tables->Fields.find(modelName);
    node->Name = fmt::format("{} (entity)", entityName);
    for (const model::LookupReturn& row : match.ArrayData) {
      const std::string key = Value(row, names::kKey);
      if (key.empty() || ValueView(row, names::kValue).empty()) continue;
      if (fields != data.Tables->Fields.end()) {
        for (const auto& [field, type] : fields->second) {
          if (key.find(field) != std::string::npos) node->AddSmartAttributes({field});
        }
      }
      node->Name = fmt::format("{} ({})", entityName, modelName);
    }
    node->AddChild(store);
    store->AddParent(node);
    store->SchemaType = model::CustomNodeSchemaType::kDatastoreNode;
    node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
    node->Type = model::CustomNodeType::kEntity;
    return {model::BindingResult{node, &rule, std::move(match)}, true};
  }
  if (!flag.empty() && ImportedFromRuleLibrary(data, rule, flag) == nullptr) return {};
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
