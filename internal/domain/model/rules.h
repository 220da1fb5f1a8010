// The rule records that the YAML rule files decode into. Rules are never
// changed after loading; one map is read by every worker of its language.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvex::model {

using ImportIdentifier = std::string;

// A rule file's import block.
struct LookupImport {
  std::string Name;       // "name"
  ImportIdentifier From;  // "from"
};

// The symbol ids that carry one kind name in one grammar: named and anonymous
// symbols and aliases alike, since kinds are compared by name (TypeScript has
// both a named and an anonymous "string").
using SymbolIds = std::vector<TSSymbol>;

// One value a matched rule yields.
struct Return {
  std::string By;     // "by": "deep", "type", "field", "parent", or the node itself
  std::string Key;    // "key"
  std::string Name;   // "name"
  bool Type = false;  // "type": the found node's kind instead of its text

  // Resolved by the loader against the grammar of the owning rule: the kind
  // `Key` (for "deep" and "type") and the field `Key` (for "field" and
  // "parent"; 0 when the grammar has no such field).
  SymbolIds KeySymbols;
  TSFieldId KeyField = 0;
};

// One fixed value a matched rule yields.
struct SetReturn {
  std::string Key;    // "key"
  std::string Value;  // "value"
};

struct RulesetNode {
  std::string RuleName;                    // "rule_name"
  LookupImport Import;                     // the file's import block (top-level rules only)
  std::string Type;                        // "type"
  std::string Name;                        // "name"
  std::string Value;                       // "value"
  std::vector<model::Return> Return;       // "return"
  bool ReturnArray = false;                // "array"
  std::vector<model::SetReturn> Set;       // "set"
  std::vector<RulesetNode> Child;          // "child"
  std::vector<RulesetNode> OptionalChild;  // "optional_child"
  std::vector<RulesetNode> NextSibling;    // "next_sibling"
  std::string ImportedFrom;                // "imported_from"
  bool AddToDeclarations = false;          // "add_to_declarations"
  bool AppliedNode = false;                // "apply_node"

  // Resolved once by the loader for the one grammar these rules serve (the
  // JavaScript rules loaded for TypeScript are resolved against TypeScript's):
  // the symbols of kind `Type`, the field `Name` (0 when the grammar has no
  // such field). Grammar is null while unresolved; kinds and fields are then
  // compared by name, as they are for nodes of any other grammar.
  const TSLanguage* Grammar = nullptr;
  SymbolIds TypeSymbols;
  TSFieldId NameField = 0;
};

struct Ruleset {
  std::string Type;               // the rule-set name
  std::vector<RulesetNode> Data;  // the top-level rules, in file order
};

using RulesetMap = std::unordered_map<std::string, Ruleset>;

// The visible symbols (named and anonymous, aliases included, and "ERROR") of
// one grammar by kind name.
class SymbolTable {
 public:
  explicit SymbolTable(const TSLanguage* grammar);
  const TSLanguage* Grammar() const { return grammar_; }
  // Every symbol id of that kind name; empty when the grammar has none.
  const SymbolIds& Find(std::string_view kind) const;
  // The field id of that name; 0 when the grammar has none.
  TSFieldId Field(std::string_view field) const;

 private:
  const TSLanguage* grammar_;
  std::unordered_map<std::string_view, SymbolIds> ids_;
};

// Resolves the kinds and fields of every rule of the map, nested rules
// included, against the grammar.
void ResolveRules(RulesetMap& rules, const TSLanguage* grammar);

}  // namespace tarvex::model
