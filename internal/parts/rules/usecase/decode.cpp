// Decoding of rule files and keyword files from YAML.
#include <yaml-cpp/yaml.h>

#include <set>
#include <stdexcept>
#include <string>

#include "internal/parts/rules/usecase/usecase.h"

namespace tarvex::parts::rules::usecase {

namespace {

// Rules nested deeper than this are refused.
constexpr int kMaxRuleDepth = 256;

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const YAML::Node& node, std::string_view what) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) throw DecodeError(fmt::format("yaml: {}", what));
  throw DecodeError(
      fmt::format("yaml: line {}, column {}: {}", mark.line + 1, mark.column + 1, what));
}

// A scalar is taken as its text ("true" stays "true"); null is the empty text.
std::string Text(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return "";
  if (!node.IsScalar()) Fail(node, fmt::format("\"{}\" must be a text", key));
  return node.Scalar();
}

bool Bool(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return false;
  bool value = false;
  if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value)) {
    Fail(node, fmt::format("\"{}\" must be true or false", key));
  }
  return value;
}

std::vector<std::string> TextList(const YAML::Node& node, std::string_view key) {
  std::vector<std::string> out;
  if (node.IsNull()) return out;
  if (!node.IsSequence()) Fail(node, fmt::format("\"{}\" must be a list", key));
  for (const YAML::Node& item : node) out.push_back(Text(item, key));
  return out;
}

// Calls take(key, value) for every entry of a mapping (null: none), refusing
// duplicate and non-text keys.
template <typename Take>
void ForEachEntry(const YAML::Node& node, std::string_view what, Take take) {
  if (node.IsNull()) return;
  if (!node.IsMap()) Fail(node, fmt::format("{} must be a mapping", what));
  std::set<std::string, std::less<>> seen;
  for (const auto& entry : node) {
    if (!entry.first.IsScalar()) Fail(entry.first, "a key must be a text");
    const std::string& key = entry.first.Scalar();
    if (!seen.insert(key).second) Fail(entry.first, fmt::format("duplicate key \"{}\"", key));
    take(key, entry.second);
  }
}

// Calls item(node) for every element of a list (null: none).
template <typename Item>
void ForEachItem(const YAML::Node& node, std::string_view key, Item item) {
  if (node.IsNull()) return;
  if (!node.IsSequence()) Fail(node, fmt::format("\"{}\" must be a list", key));
  for (const YAML::Node& element : node) item(element);
}

model::Return DecodeReturn(const YAML::Node& node) {
  model::Return r;
  ForEachEntry(node, "a return item", [&](const std::string& key, const YAML::Node& value) {
    if (key == "by") r.By = Text(value, key);
    if (key == "key") r.Key = Text(value, key);
    if (key == "name") r.Name = Text(value, key);
    if (key == "type") r.Type = Bool(value, key);
  });
  return r;
}

model::SetReturn DecodeSet(const YAML::Node& node) {
  model::SetReturn s;
  ForEachEntry(node, "a set item", [&](const std::string& key, const YAML::Node& value) {
    if (key == "key") s.Key = Text(value, key);
    if (key == "value") s.Value = Text(value, key);
  });
  return s;
}

std::vector<model::RulesetNode> DecodeRules(const YAML::Node& node, std::string_view key,
                                            int depth);

model::RulesetNode DecodeRule(const YAML::Node& node, int depth) {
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
      ForEachItem(value, key, [&](const YAML::Node& n) { rule.Return.push_back(DecodeReturn(n)); });
    } else if (key == "array") {
      rule.ReturnArray = Bool(value, key);
    } else if (key == "set") {
      ForEachItem(value, key, [&](const YAML::Node& n) { rule.Set.push_back(DecodeSet(n)); });
    } else if (key == "child") {
      rule.Child = DecodeRules(value, key, depth + 1);
    } else if (key == "optional_child") {
      rule.OptionalChild = DecodeRules(value, key, depth + 1);
    } else if (key == "next_sibling") {
      rule.NextSibling = DecodeRules(value, key, depth + 1);
    } else if (key == "imported_from") {
      rule.ImportedFrom = Text(value, key);
    } else if (key == "add_to_declarations") {
      rule.AddToDeclarations = Bool(value, key);
    } else if (key == "apply_node") {
      rule.AppliedNode = Bool(value, key);
    }
  });
  return rule;
}

std::vector<model::RulesetNode> DecodeRules(const YAML::Node& node, std::string_view key,
                                            int depth) {
  std::vector<model::RulesetNode> rules;
  ForEachItem(node, key, [&](const YAML::Node& n) { rules.push_back(DecodeRule(n, depth)); });
  return rules;
}

model::LookupImport DecodeImport(const YAML::Node& node) {
  model::LookupImport block;
  ForEachEntry(node, "\"import\"", [&](const std::string& key, const YAML::Node& value) {
    if (key == "name") block.Name = Text(value, key);
    if (key == "from") block.From = Text(value, key);
  });
  return block;
}

std::vector<model::PackageKeywords> DecodePackageKeywords(const YAML::Node& node,
                                                          std::string_view key) {
  std::vector<model::PackageKeywords> out;
  ForEachItem(node, key, [&](const YAML::Node& item) {
    model::PackageKeywords entry;
    ForEachEntry(item, "a keyword entry", [&](const std::string& k, const YAML::Node& value) {
      if (k == "search_by") entry.Keywords = TextList(value, k);
      if (k == "add_attributes") entry.AdditionalAttributes = TextList(value, k);
      if (k == "entity_name") entry.EntityName = Text(value, k);
    });
    out.push_back(std::move(entry));
  });
  return out;
}

std::vector<model::PackageName> DecodePackageNames(const YAML::Node& node, std::string_view key) {
  std::vector<model::PackageName> out;
  ForEachItem(node, key, [&](const YAML::Node& item) {
    model::PackageName entry;
    ForEachEntry(item, "a package-name entry", [&](const std::string& k, const YAML::Node& value) {
      if (k == "name") entry.Name = Text(value, k);
      if (k == "type") entry.Type = Text(value, k);
      if (k == "attributes") entry.Attributes = TextList(value, k);
      if (k == "entity_name") entry.EntityName = Text(value, k);
    });
    out.push_back(std::move(entry));
  });
  return out;
}

// Parses one YAML document; an empty one is an empty mapping.
YAML::Node LoadMapping(std::string_view content) {
  YAML::Node root = YAML::Load(std::string(content));
  if (!root.IsNull() && !root.IsMap()) Fail(root, "a rule file must be a mapping");
  return root;
}

}  // namespace

model::Result<model::RulesetMap> UnmarshalRulesets(const std::vector<model::FileData>& files,
                                                   const TSLanguage* grammar) {
  model::RulesetMap rules;
  for (const model::FileData& file : files) {
    try {
      const YAML::Node root = LoadMapping(file.File);
      const model::LookupImport block =
          root.IsMap() && root["import"] ? DecodeImport(root["import"]) : model::LookupImport{};
      std::vector<std::pair<std::string, std::vector<model::RulesetNode>>> sets;
      ForEachEntry(root, "a rule file", [&](const std::string& key, const YAML::Node& value) {
        if (key == "import") return;
        std::vector<model::RulesetNode> list = DecodeRules(value, key, 0);
        for (model::RulesetNode& rule : list) rule.Import = block;
        sets.emplace_back(key, std::move(list));
      });
      for (auto& [key, list] : sets) {
        model::Ruleset& set = rules[key];
        set.Type = key;
        std::move(list.begin(), list.end(), std::back_inserter(set.Data));
      }
    } catch (const std::exception& e) {  // YAML::Exception and DecodeError
      return {{}, model::Error::New(e.what())};
    }
  }
  if (grammar != nullptr) model::ResolveRules(rules, grammar);
  return {std::move(rules), {}};
}

model::Result<model::SearchKeywords> UnmarshalKeywords(std::string_view content) {
  model::SearchKeywords keywords;
  try {
    YAML::Node root = LoadMapping(content);
    ForEachEntry(root, "a keyword file", [&](const std::string& key, const YAML::Node& value) {
      if (key == "ext_package_keywords") keywords.ExtKeywords = DecodePackageKeywords(value, key);
      if (key == "ds_package_keywords") keywords.DataStores = DecodePackageKeywords(value, key);
      if (key == "internal_package_keywords") {
        keywords.InternalKeywords = DecodePackageKeywords(value, key);
      }
      if (key == "ext_package_names") keywords.PkgNames = DecodePackageNames(value, key);
    });
  } catch (const std::exception& e) {
    return {{}, model::Error::New(e.what())};
  }
  return {std::move(keywords), {}};
}

}  // namespace tarvex::parts::rules::usecase
