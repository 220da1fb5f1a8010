// The rule records that the YAML rule files decode into. Rules are never
// changed after loading; one map is read by every worker of its language.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvex::model {

using ImportIdentifier = std::string;

// A rule file's import block.
struct LookupImport {
  std::string Name;       // "name"
  ImportIdentifier From;  // "from"
};

// One value a matched rule yields.
struct Return {
  std::string By;     // "by": "deep", "type", "field", "parent", or the node itself
  std::string Key;    // "key"
  std::string Name;   // "name"
  bool Type = false;  // "type": the found node's kind instead of its text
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
};

struct Ruleset {
  std::string Type;               // the rule-set name
  std::vector<RulesetNode> Data;  // the top-level rules, in file order
};

using RulesetMap = std::unordered_map<std::string, Ruleset>;

}  // namespace tarvex::model
