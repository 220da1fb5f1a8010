// Decoding of rule files and keyword files from YAML.
#include <yaml-cpp/yaml.h>

#include <string>
#include <utility>

#include "internal/parts/rules/usecase/usecase.h"
#include "tools/yaml.h"

namespace tarvex::parts::rules::usecase {

namespace {

// Rules nested deeper than this are refused.
constexpr int kMaxRuleDepth = 256;

using tools::yaml::Fail;
using tools::yaml::Flag;
using tools::yaml::ForEachEntry;
using tools::yaml::ForEachItem;
using tools::yaml::Text;
using tools::yaml::Texts;

// Unknown keys are passed over silently, so a misspelt key leaves its field at the default instead
// of failing. The key goes along to Text and Flag as the label of the value being read.
model::Return DecodeReturn(const YAML::Node& node) {
  model::Return r;
  ForEachEntry(node, "a return item", [&](const std::string& key, const YAML::Node& value) {
    if (key == "by") r.By = Text(value, key);
    if (key == "key") r.Key = Text(value, key);
    if (key == "name") r.Name = Text(value, key);
    if (key == "type") r.Type = Flag(value, key);
  });
  return r;
}

// Neither key is required: an item with only "key" is accepted and keeps the default Value.
model::SetReturn DecodeSet(const YAML::Node& node) {
  model::SetReturn s;
  ForEachEntry(node, "a set item", [&](const std::string& key, const YAML::Node& value) {
    if (key == "key") s.Key = Text(value, key);
    if (key == "value") s.Value = Text(value, key);
  });
  return s;
}

// Declared ahead because DecodeRule and DecodeRules call each other, one round per level of
// nesting.
std::vector<model::RulesetNode> DecodeRules(const YAML::Node& node, std::string_view key,
                                            int depth);

model::RulesetNode DecodeRule(const YAML::Node& node, int depth) {
  // Top-level rules have depth 0 and their children depth 1, so depth 256 is the last one accepted
  // and 257 fails. The limit bounds the recursion, which would otherwise use stack in proportion
  // to the nesting of the file.
  if (depth > kMaxRuleDepth) Fail(node, "rules nested too deeply");
  model::RulesetNode rule;
  ForEachEntry(node, "a rule", [&](const std::string& key, const YAML::Node& value) {
    if (key == "rule_name") {
      rule.RuleName = Text(value, key);
    } else if (key == "type") {
      rule.Type = Text(value, key);
    } else if (key == "name") {
      rule.Name = Text(value, key);
    } else if (key == "value") {
      rule.Value = Text(value, key);
    } else if (key == "return") {
      // Items are appended in file order, here and for "set" below.
      ForEachItem(value, key, [&](const YAML::Node& n) { rule.Return.push_back(DecodeReturn(n)); });
    } else if (key == "array") {
      rule.ReturnArray = Flag(value, key);
    } else if (key == "set") {
      ForEachItem(value, key, [&](const YAML::Node& n) { rule.Set.push_back(DecodeSet(n)); });
    } else if (key == "child") {
      // The three nested lists share one counter: a "child" inside a "next_sibling" of a top-level
      // rule has depth 2. Rules side by side in one list have the same depth, so the limit does
      // not restrict how long a list may be.
      rule.Child = DecodeRules(value, key, depth + 1);
    } else if (key == "optional_child") {
      rule.OptionalChild = DecodeRules(value, key, depth + 1);
    } else if (key == "next_sibling") {
      rule.NextSibling = DecodeRules(value, key, depth + 1);
    } else if (key == "imported_from") {
      rule.ImportedFrom = Text(value, key);
    } else if (key == "add_to_declarations") {
      rule.AddToDeclarations = Flag(value, key);
    } else if (key == "apply_node") {
      rule.AppliedNode = Flag(value, key);
    }
  });
  // Import is still unset at this point; DecodeRuleFile fills it in for top-level rules.
  return rule;
}

// The depth passed in is that of the items themselves, so a caller going one level down adds the
// one before the call.
std::vector<model::RulesetNode> DecodeRules(const YAML::Node& node, std::string_view key,
                                            int depth) {
  std::vector<model::RulesetNode> rules;
  ForEachItem(node, key, [&](const YAML::Node& n) { rules.push_back(DecodeRule(n, depth)); });
  return rules;
}

// A block with only one of the two keys is accepted, and the other field keeps its default.
model::LookupImport DecodeImport(const YAML::Node& node) {
  model::LookupImport block;
  ForEachEntry(node, "\"import\"", [&](const std::string& key, const YAML::Node& value) {
    if (key == "name") block.Name = Text(value, key);
    if (key == "from") block.From = Text(value, key);
  });
  return block;
}

// Serves the external, data-store and internal lists alike, since their items have the same shape.
// Each item starts from a fresh entry, so no field carries over from the item before it.
std::vector<model::PackageKeywords> DecodePackageKeywords(const YAML::Node& node,
                                                          std::string_view key) {
  std::vector<model::PackageKeywords> out;
  ForEachItem(node, key, [&](const YAML::Node& item) {
    model::PackageKeywords entry;
    ForEachEntry(item, "a keyword entry", [&](const std::string& k, const YAML::Node& value) {
      if (k == "search_by") entry.Keywords = Texts(value, k);
      if (k == "add_attributes") entry.AdditionalAttributes = Texts(value, k);
      if (k == "entity_name") entry.EntityName = Text(value, k);
    });
    out.push_back(std::move(entry));
  });
  return out;
}

// Differs from the keyword entries in that an item has a single name and a type in place of a list
// of search words.
std::vector<model::PackageName> DecodePackageNames(const YAML::Node& node, std::string_view key) {
  std::vector<model::PackageName> out;
  ForEachItem(node, key, [&](const YAML::Node& item) {
    model::PackageName entry;
    ForEachEntry(item, "a package-name entry", [&](const std::string& k, const YAML::Node& value) {
      if (k == "name") entry.Name = Text(value, k);
      if (k == "type") entry.Type = Text(value, k);
      if (k == "attributes") entry.Attributes = Texts(value, k);
      if (k == "entity_name") entry.EntityName = Text(value, k);
    });
    out.push_back(std::move(entry));
  });
  return out;
}

// The rule sets of one rule file in file order, each top-level rule carrying
// the file's import block. An empty file has none.
using FileRules = std::vector<std::pair<std::string, std::vector<model::RulesetNode>>>;

// A vector of pairs keeps the sets in file order, which a sorted map would lose. A file with the
// keys "import", "b" and "a" gives two pairs, "b" and then "a".
FileRules DecodeRuleFile(const YAML::Node& root) {
  FileRules sets;
  if (root.IsNull()) return sets;
  // Checked before a key is looked up: a scalar cannot be asked for one.
  tools::yaml::ExpectMapping(root, "a rule file");
  // Read ahead of the loop, so the block reaches every rule set wherever "import" stands in the
  // file.
  const model::LookupImport block =
      root["import"] ? DecodeImport(root["import"]) : model::LookupImport{};
  ForEachEntry(root, "a rule file", [&](const std::string& key, const YAML::Node& value) {
    // Any other top-level key is taken as the name of a rule set, so "import" has to be left out
    // here.
    if (key == "import") return;
    std::vector<model::RulesetNode> list = DecodeRules(value, key, 0);
    // Only the top level gets the block; rules nested under "child", "optional_child" or
    // "next_sibling" keep an empty one.
    for (model::RulesetNode& rule : list) rule.Import = block;
    sets.emplace_back(key, std::move(list));
  });
  return sets;
}

// The four lists may come in any order, and one whose key is absent stays empty.
model::SearchKeywords DecodeKeywordFile(const YAML::Node& root) {
  model::SearchKeywords keywords;
  ForEachEntry(root, "a keyword file", [&](const std::string& key, const YAML::Node& value) {
    if (key == "ext_package_keywords") keywords.ExtKeywords = DecodePackageKeywords(value, key);
    if (key == "ds_package_keywords") keywords.DataStores = DecodePackageKeywords(value, key);
    if (key == "internal_package_keywords") {
      keywords.InternalKeywords = DecodePackageKeywords(value, key);
    }
    if (key == "ext_package_names") keywords.PkgNames = DecodePackageNames(value, key);
  });
  return keywords;
}

}  // namespace

// Files are merged in the order given, so the caller decides which rules come first within a set.
// A failure returns an empty map, dropping what earlier files had contributed.
model::Result<model::RulesetMap> UnmarshalRulesets(const std::vector<model::FileData>& files,
                                                   const TSLanguage* grammar) {
  model::RulesetMap rules;
  for (const model::FileData& file : files) {
    auto [sets, err] = tools::yaml::Decode<FileRules>(file.File, DecodeRuleFile);
    if (err) return {{}, err};
    for (auto& [key, list] : sets) {
      // The look-up creates the set the first time its name is seen and finds it again for later
      // files. If two files hold 3 and 2 rules under one name, Data ends up with 5, the first
      // file's 3 in front.
      model::Ruleset& set = rules[key];
      set.Type = key;
      std::move(list.begin(), list.end(), std::back_inserter(set.Data));
    }
  }
  // Done once after the merge, when the rule lists no longer grow. Without a grammar the rules are
  // returned unresolved.
  if (grammar != nullptr) model::ResolveRules(rules, grammar);
  return {std::move(rules), {}};
}

// Logs nothing itself; ReadKeywords logs the error and replaces it with ErrInternal.
model::Result<model::SearchKeywords> UnmarshalKeywords(std::string_view content) {
  return tools::yaml::Decode<model::SearchKeywords>(content, DecodeKeywordFile);
}

}  // namespace tarvex::parts::rules::usecase
