// Entities: operations on a data model kept in a known data store.
#include <fmt/format.h>

#include <utility>

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

namespace {

// An entity operation as its match named it, kept for the fold: the store it
// names lies in the chain's tables, which any file of the chain may fill.
struct Operation {
  FileBuilder::NodeRef node;
  std::string entityName;
  std::string storeName;
  std::string dbType;
  // The keys of the rows that hold a value.
  std::vector<std::string> keys;
};

// Binds the operation when its chain knows the store: the node becomes the
// entity of the store's data model, with the model's fields that its rows
// name. A node already bound as an entity stays as it is.
void Bind(const Operation& op, FoldContext& fold) {
  model::CustomNode* node = fold.File.At(op.node);
  ChainTables& chain = fold.Chain;
  if (node->Type == model::CustomNodeType::kEntity) return;
  auto found = chain.Storages.find(op.storeName);
  if (found == chain.Storages.end() || found->second == nullptr) return;
  model::CustomNode* store = found->second;
  if (store->Name.empty()) store->Name = op.dbType;
  if (!op.dbType.empty()) store->AddAttributes({op.dbType});

  std::string modelName;
  if (auto id = chain.Tables.EntityIdentifiers.find(op.storeName);
      id != chain.Tables.EntityIdentifiers.end()) {
    modelName = id->second;
  }
  const auto fields = chain.Tables.Fields.find(modelName);
  node->Name = fmt::format("{} (entity)", op.entityName);
  for (const std::string& key : op.keys) {
    if (fields != chain.Tables.Fields.end()) {
      for (const auto& [field, type] : fields->second) {
        if (key.find(field) != std::string::npos) node->AddSmartAttributes({field});
      }
    }
    node->Name = fmt::format("{} ({})", op.entityName, modelName);
  }
  node->AddChild(store);
  store->AddParent(node);
  store->SchemaType = model::CustomNodeSchemaType::kDatastoreNode;
  node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  node->Type = model::CustomNodeType::kEntity;
}

}  // namespace

Binding NodeEntity::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                   model::LookupResult& match, model::CustomNode* node,
                                   model::CustomNode*) {
  if (node->Type == model::CustomNodeType::kEntity) return {std::nullopt, true};
  Operation op{data.Pin(node),
               Value(match.Data, names::kStorageNodeIdentifier),
               Value(match.Data, names::kStorageIdentifier),
               Value(match.Data, names::kDbType),
               {}};
  for (const model::LookupReturn& row : match.ArrayData) {
    std::string key = Value(row, names::kKey);
    if (!key.empty() && !ValueView(row, names::kValue).empty()) op.keys.push_back(std::move(key));
  }
  data.Defer([op = std::move(op)](FoldContext& fold) { Bind(op, fold); });
  // The flag may be the text of the whole matched node.
  const std::string_view flag = ValueView(match.Data, names::kImportedFromFlag);
  if (!flag.empty() && ImportedFromRuleLibrary(data, rule, flag) == nullptr) return {};
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
