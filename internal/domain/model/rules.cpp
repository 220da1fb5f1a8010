/*
 * Turns the kind and field names in rules into the numeric ids of one grammar. SymbolTable indexes
 * the grammar's symbols by name, and ResolveRules looks up each rule's names there and stores the
 * ids in the rule itself.
 */
#include "internal/domain/model/rules.h"

#include <algorithm>

namespace tarvex::model {

namespace {
// tree-sitter's symbol of error nodes.
constexpr TSSymbol kErrorSymbol = 65535;
}  // namespace

SymbolTable::SymbolTable(const TSLanguage* grammar) : grammar_(grammar) {
  const uint32_t count = ts_language_symbol_count(grammar);
  for (uint32_t i = 0; i < count; ++i) {
    const TSSymbol id = static_cast<TSSymbol>(i);
    if (ts_language_symbol_type(grammar, id) == TSSymbolTypeAuxiliary) continue;
    const char* name = ts_language_symbol_name(grammar, id);
    if (name == nullptr) continue;
    // The keys are views of the grammar's own name strings, not copies. One name may gather
    // several ids.
    SymbolIds& ids = ids_[name];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  // The error symbol lies outside the range counted above, so it is added by hand.
  ids_["ERROR"].push_back(kErrorSymbol);
}

const SymbolIds& SymbolTable::Find(std::string_view kind) const {
  static const SymbolIds none;
  auto it = ids_.find(kind);
  return it == ids_.end() ? none : it->second;
}

TSFieldId SymbolTable::Field(std::string_view field) const {
  if (field.empty()) return 0;
  return ts_language_field_id_for_name(grammar_, field.data(), static_cast<uint32_t>(field.size()));
}

void ResolveRules(RulesetMap& rules, const TSLanguage* grammar) {
  const SymbolTable table(grammar);
  // The stack holds pointers into the rule vectors, so no vector may grow or shrink during the
  // walk.
  std::vector<RulesetNode*> stack;
  for (auto& [name, set] : rules) {
    for (RulesetNode& rule : set.Data) stack.push_back(&rule);
  }
  while (!stack.empty()) {
    RulesetNode* rule = stack.back();
    stack.pop_back();
    rule->Grammar = grammar;
    // An empty Type and a kind the grammar lacks both end as an empty list.
    rule->TypeSymbols = rule->Type.empty() ? SymbolIds{} : table.Find(rule->Type);
    rule->NameField = table.Field(rule->Name);
    for (Return& item : rule->Return) {
      item.KeySymbols = item.Key.empty() ? SymbolIds{} : table.Find(item.Key);
      item.KeyField = table.Field(item.Key);
    }
    for (auto* list : {&rule->Child, &rule->OptionalChild, &rule->NextSibling}) {
      for (RulesetNode& child : *list) stack.push_back(&child);
    }
  }
}

}  // namespace tarvex::model
