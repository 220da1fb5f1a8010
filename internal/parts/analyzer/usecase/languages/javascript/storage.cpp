// Data stores (clients and connections) and the fields of data models.
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

namespace {

// Whether the syntax node lies under (inside, not at) the other one.
bool LiesUnder(TSNode node, TSNode other) {
  return node.tree == other.tree && !ts_node_eq(node, other) &&
         ts_node_start_byte(node) >= ts_node_start_byte(other) &&
         ts_node_end_byte(node) <= ts_node_end_byte(other);
}

// The node that stands for the data store: the first child whose syntax node
// lies under the matched one (not a declaration that a call links below it),
// else the matched node.
model::CustomNode* DataStoreNode(model::CustomNode* node) {
  for (model::CustomNode* child : node->Child) {
    if (child != nullptr && child->HasNode() && LiesUnder(child->Node, node->Node)) return child;
  }
  return node;
}

// A data model: its fields by name, also shown on the model's declaration.
void bindModel(FileBuilder& data, const std::string& modelName,
               const std::vector<model::LookupReturn>& rows) {
  model::Fields fields;
  for (const model::LookupReturn& row : rows)
    fields[Value(row, names::kVar)] = Value(row, names::kType);
  const std::string text = fields.GetString();
  data.Defer([modelName, fields = std::move(fields)](FoldContext& fold) mutable {
    fold.Chain.Tables.Fields[modelName] = std::move(fields);  // a fact runs once
  });
  if (model::CustomNode* decl = DeclaredNode(data, modelName, "")) decl->Description.Add(text);
}

}  // namespace

Binding NodeStorage::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                    model::LookupResult& match, model::CustomNode* node,
                                    model::CustomNode*) {
  const std::string modelName = Value(match.Data, names::kDatabaseModel);
  if (!modelName.empty()) {
    bindModel(data, modelName, match.ArrayData);
    return {};
  }
  // The flag may be the text of the whole matched node.
  const std::string_view flag = ValueView(match.Data, names::kImportedFromFlag);
  if (flag.empty() && ValueView(match.Data, names::kStorageIdentifier).empty()) return {};
  const model::ImportCustomPath* import = ImportedFromRuleLibrary(data, rule, flag);
  if (import == nullptr) return {};

  model::CustomNode* store = DataStoreNode(node);
  std::string name;
  if (HasValue(match.Data, names::kStorageDbDialect)) {
    // The dialect as written, or the options object's entry under hash_key.
    name = Value(match.Data, names::kStorageDbDialect);
    auto decl = data.DeclarationNodes.find(name);
    if (decl != data.DeclarationNodes.end()) {
      auto info = decl->second.find("");
      if (info != decl->second.end() && info->second.Hash) {
        auto value = info->second.Hash->find(Value(match.Data, names::kHashKey));
        if (value != info->second.Hash->end() && !value->second.empty()) name = value->second;
      }
    }
    store->AddAttributes({name});
  } else if (const std::string uri = Value(match.Data, names::kStorageDbUri);
             uri.find("://") != std::string::npos) {
    name = uri.substr(0, uri.find("://"));  // the scheme only, never the credentials
    store->AddAttributes({name, "URI", "Resource"});
  } else {
    name = import->Path;
  }
  store->SchemaType = model::CustomNodeSchemaType::kDatastoreNode;
  store->Name = name;
  store->AddAttributes({"storage"});
  data.Defer([name, from = rule.Import.From, ref = data.Pin(store)](FoldContext& fold) {
    fold.Chain.Storages[name] = fold.File.At(ref);
    fold.Chain.Storages[from] = fold.File.At(ref);
  });
  return {model::BindingResult{store, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
