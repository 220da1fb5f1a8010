// Content checks of the rule files compiled into the program: every file parses,
// holds the rule sets and alternatives it should, names only node kinds and
// fields of its grammars, the keyword lists have their entries, and each rule
// file has a golden fixture named after it.

#include <gtest/gtest.h>
#include <tree_sitter/api.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/model/parser.h"
#include "rules/embedded.h"
#include "support/golden.h"

namespace tarvex::rules {
namespace {

using Counts = std::map<std::string, size_t>;

// Both the javascript and the python folder hold a file of this name. Its entries are word lists,
// not syntax rules, so the vocabulary and fixture tests skip it and KeywordLists checks it
// instead.
constexpr std::string_view kKeywordFile = "search_keywords.yaml";

// Entries per list. ExpectedFiles and ExpectedLanguageSets both read these tables, so a list that
// grows or shrinks needs a new number here and nowhere else in the tests.
const std::map<std::string, size_t> kKeywordListSizesJs = {
    {"internal_package_keywords", 11},
    {"ds_package_keywords", 20},
    {"ext_package_keywords", 19},
    {"ext_package_names", 12},
};
const std::map<std::string, size_t> kKeywordListSizesPy = {
    {"internal_package_keywords", 2},
    {"ds_package_keywords", 1},
    {"ext_package_keywords", 1},
    {"ext_package_names", 11},
};

// One row of the table in ExpectedFiles. Rows are written as plain brace lists, so the order of
// the fields is part of every row: a field added in the middle shifts the values after it.
struct ExpectedFile {
  std::string Path;
  // When false, the test demands that the file has no "import" block at all, and the two texts
  // below are not compared.
  bool HasImport = false;
  std::string ImportName;  // empty: the block has no "name"
  std::string ImportFrom;
  // Compared as a whole map, so a rule set that is missing, extra or of another length fails. The
  // "import" block is not counted.
  Counts Sets;  // rule set -> top-level alternatives
};

// Every rule file, its import block and the alternatives of each of its rule
// sets, counting the alternatives that are kept although they cannot match.
const std::vector<ExpectedFile>& ExpectedFiles() {
  // Sums keep the alternatives that can match apart from those that cannot: 2 + 1 for the storage
  // set of datastore_sequelize means three in the file, two of which can match.
  static const std::vector<ExpectedFile> files = {
      {"javascript/axios.yaml", true, "axios", "axios", {{"external_entity", 2}}},
      {"javascript/datastore_redis.yaml", true, "createClient", "redis", {{"storage", 1}}},
      // One storage alternative (an import statement) cannot match.
      {"javascript/datastore_sequelize.yaml",
       true,
       "",
       "sequelize",
       {{"storage", 2 + 1}, {"storage_node", 2}}},
      {"javascript/datastore_typeorm.yaml", true, "", "typeorm", {{"storage", 2}}},
      {"javascript/hash.yaml", false, "", "", {{"hash", 2}}},
      {"javascript/main.yaml",
       false,
       "",
       "",
       {{"import_paths", 4}, {"export_paths", 2}, {"declarations", 7}, {"calls", 5}}},
      {"javascript/routing_express.yaml",
       true,
       "express",
       "express",
       {{"routing", 3}, {"route_node", 2}}},
      // Two alternatives (ServiceProvider, IdentityProvider) cannot match.
      {"javascript/saml2_js.yaml", true, "saml2-js", "saml2-js", {{"external_entity", 2 + 2}}},
      {"javascript/search_keywords.yaml", false, "", "", kKeywordListSizesJs},
      {"javascript/stripe.yaml", true, "Stripe", "stripe", {{"external_entity", 2}}},
      {"javascript/uuid.yaml", true, "", "uuid", {{"external_entity", 1}}},
      {"javascript/winston.yaml", true, "winston", "winston", {{"external_entity", 1}}},
      // One alternative (TCPTransport) cannot match.
      {"javascript/winston_transport.yaml",
       true,
       "winston-transport",
       "winston-transport",
       {{"external_entity", 1 + 1}}},
      {"python/boto3.yaml", false, "", "", {{"boto3", 2}, {"declarations", 1}}},
      {"python/cli.yaml", false, "", "", {{"cli", 1}}},
      {"python/django.yaml", false, "", "", {{"routing", 2}, {"route_node", 4}}},
      {"python/fastapi.yaml",
       false,
       "",
       "",
       {{"routing", 1}, {"route_node", 1}, {"declarations", 1}, {"storage_node", 2}}},
      {"python/file.yaml", false, "", "", {{"file", 1}}},
      {"python/flask.yaml", false, "", "", {{"calls_flask", 1}, {"routing", 1}, {"route_node", 3}}},
      {"python/main.yaml", false, "", "", {{"declarations", 7}, {"calls", 7}, {"import_paths", 4}}},
      {"python/search_keywords.yaml", false, "", "", kKeywordListSizesPy},
      {"typescript/class-validator.yaml", true, "", "class-validator", {{"external_entity", 1}}},
      {"typescript/datastore_sequalize.yaml", false, "", "", {{"storage", 1}, {"storage_node", 1}}},
      {"typescript/datastore_typeorm.yaml", false, "", "", {{"storage", 1}, {"storage_node", 1}}},
      {"typescript/main.yaml", false, "", "", {{"declarations", 3}}},
      {"typescript/nestjs_ext.yaml", false, "", "", {{"external_entity", 1}}},
      // One route_node alternative (a decorator whose text is "true") cannot match.
      {"typescript/routing_nestjs.yaml",
       true,
       "",
       "@nestjs",
       {{"routing", 1}, {"route_node", 1 + 1}}},
      {"typescript/serverless.yaml", false, "", "", {{"declarations", 1}}},
  };
  return files;
}

// The rule sets a language's analysis gathers: its own folder first, then the
// folders it also loads (TypeScript: typescript, then javascript).
const std::map<std::string, Counts>& ExpectedLanguageSets() {
  // Built once, on the first call. Each sum has one term per contributing file: storage in
  // javascript is 1 (redis) + 3 (sequelize) + 2 (typeorm) = 6, and external_entity adds six files
  // up to 12.
  static const std::map<std::string, Counts> sets = [] {
    Counts js = {{"declarations", 7}, {"import_paths", 4},
                 {"calls", 5},        {"export_paths", 2},
                 {"routing", 3},      {"route_node", 2},
                 {"hash", 2},         {"storage", 1 + 3 + 2},
                 {"storage_node", 2}, {"external_entity", 2 + 4 + 2 + 1 + 1 + 2}};
    js.insert(kKeywordListSizesJs.begin(), kKeywordListSizesJs.end());
    // TypeScript starts from the full JavaScript counts, keyword lists included, and adds only
    // what the typescript folder holds. Declarations become 7 + 3 (main) + 1 (serverless) = 11,
    // storage 6 + 1 + 1 = 8. A changed JavaScript count thus reaches both languages.
    Counts ts = js;
    ts["declarations"] += 3 + 1;
    ts["routing"] += 1;
    ts["route_node"] += 2;
    ts["storage"] += 1 + 1;
    ts["storage_node"] += 1 + 1;
    ts["external_entity"] += 1 + 1;
    // The terms follow the files by name: declarations are boto3 1, fastapi 1 and main 7, so 9,
    // and route_node is django 4, fastapi 1 and flask 3, so 8.
    Counts py = {{"declarations", 1 + 1 + 7},
                 {"import_paths", 4},
                 {"calls", 7},
                 {"calls_flask", 1},
                 {"routing", 2 + 1 + 1},
                 {"route_node", 4 + 1 + 3},
                 {"boto3", 2},
                 {"file", 1},
                 {"cli", 1},
                 {"storage_node", 2}};
    // A map insert leaves an existing key alone. That loses nothing here, because no rule set
    // shares its name with a keyword list.
    py.insert(kKeywordListSizesPy.begin(), kKeywordListSizesPy.end());
    return std::map<std::string, Counts>{{"javascript", js}, {"typescript", ts}, {"python", py}};
  }();
  return sets;
}

// The part before the first slash: "python/main.yaml" gives "python". Without a slash, find
// returns npos and the whole path comes back.
std::string Folder(std::string_view path) { return std::string(path.substr(0, path.find('/'))); }

// Compares what follows the first slash. Without a slash, npos + 1 wraps to 0, so the whole path
// is compared.
bool IsKeywordFile(std::string_view path) {
  return path.substr(path.find('/') + 1) == kKeywordFile;
}

// Parses each embedded file and keys it by its path. A file that does not parse is reported and
// left out, so the calling test goes on with the others and a later look-up of that path finds
// nothing.
std::map<std::string, YAML::Node> LoadAll() {
  std::map<std::string, YAML::Node> docs;
  for (const auto& f : EmbeddedFiles()) {
    try {
      docs[std::string(f.Path)] = YAML::Load(std::string(f.Content));
    } catch (const YAML::Exception& e) {
      ADD_FAILURE() << f.Path << ": " << e.what();
    }
  }
  return docs;
}

// The places of every mapping key that stands twice in its mapping (yaml-cpp
// keeps both pairs and answers look-ups with the first).
std::vector<std::string> DuplicateKeys(const YAML::Node& root) {
  std::vector<std::string> found;
  // An explicit stack replaces recursion. Each entry pairs a node with its place, written like
  // "/a[0]/b". Nodes come off the back, so several findings are not listed in document order.
  std::vector<std::pair<YAML::Node, std::string>> stack = {{root, ""}};
  while (!stack.empty()) {
    // Copies the entry, since pop_back destroys the one on the stack. A YAML::Node is a handle, so
    // this does not copy the tree.
    auto [node, where] = stack.back();
    stack.pop_back();
    if (node.IsMap()) {
      std::set<std::string> seen;
      for (auto it = node.begin(); it != node.end(); ++it) {
        auto key = it->first.Scalar();
        // The first occurrence only fills the set and each later one is reported. The values of
        // both are still pushed, so duplicates below either are found too.
        if (!seen.insert(key).second) found.push_back(where + "/" + key);
        stack.emplace_back(it->second, where + "/" + key);
      }
    } else if (node.IsSequence()) {
      for (size_t i = 0; i < node.size(); ++i) {
        stack.emplace_back(node[i], where + "[" + std::to_string(i) + "]");
      }
    }
  }
  return found;
}

TEST(RuleFilesTest, EveryFileParsesWithoutDuplicateKeys) {
  // Tries the helper on a known case first: "b" stands twice in the first entry of "a", which must
  // give "/a[0]/b". A helper that finds nothing would otherwise let each file pass.
  ASSERT_EQ(DuplicateKeys(YAML::Load("a:\n  - b: 1\n    c: 2\n    b: 3\n")),
            std::vector<std::string>{"/a[0]/b"});
  // With no embedded files the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(EmbeddedFiles().empty());
  for (const auto& f : EmbeddedFiles()) {
    YAML::Node doc;
    try {
      doc = YAML::Load(std::string(f.Content));
    } catch (const YAML::Exception& e) {
      ADD_FAILURE() << f.Path << ": " << e.what();
      // There is no document to examine after a parse error, but the remaining files still get
      // their turn.
      continue;
    }
    EXPECT_TRUE(doc.IsMap()) << f.Path;
    EXPECT_EQ(DuplicateKeys(doc), std::vector<std::string>{}) << f.Path;
  }
}

// Compares the table with the embedded files in both directions. A row without a file stops at the
// look-up, and a file without a row shows in the comparison of path sets at the end.
TEST(RuleFilesTest, FilesHoldTheirRuleSetsAndAlternatives) {
  auto docs = LoadAll();
  std::set<std::string> expectedPaths;
  for (const auto& want : ExpectedFiles()) {
    expectedPaths.insert(want.Path);
    SCOPED_TRACE(want.Path);
    auto it = docs.find(want.Path);
    // ASSERT leaves the whole test, not just this round of the loop, so rows after a missing file
    // are not looked at until it is fixed.
    ASSERT_NE(it, docs.end());
    const auto& doc = it->second;
    Counts got;
    for (auto kv = doc.begin(); kv != doc.end(); ++kv) {
      auto key = kv->first.Scalar();
      if (key == "import") continue;
      // Size would also be defined for a mapping, so the type is checked before the number is
      // taken as a count of alternatives.
      ASSERT_TRUE(kv->second.IsSequence()) << key;
      got[key] = kv->second.size();
    }
    EXPECT_EQ(got, want.Sets);
    // The document is const here, so looking up an absent key yields a node that tests as false
    // and adds nothing to the document.
    ASSERT_EQ(static_cast<bool>(doc["import"]), want.HasImport);
    if (want.HasImport) {
      const auto& block = doc["import"];
      ASSERT_TRUE(block.IsMap());
      EXPECT_EQ(block["from"].as<std::string>(""), want.ImportFrom);
      // Presence is tested apart from the value, because the fallback "" in the next line makes an
      // absent name and an empty one look alike.
      EXPECT_EQ(static_cast<bool>(block["name"]), !want.ImportName.empty());
      EXPECT_EQ(block["name"].as<std::string>(""), want.ImportName);
    }
  }
  std::set<std::string> embedded;
  for (const auto& f : EmbeddedFiles()) embedded.insert(std::string(f.Path));
  EXPECT_EQ(embedded, expectedPaths);
}

// Adds up the rule sets over the folders a language loads. A set may be spread over several files,
// such as routing in django, fastapi and flask, so only the totals are compared.
TEST(RuleFilesTest, LanguagesGatherTheirRuleSets) {
  auto docs = LoadAll();
  const std::map<std::string, std::vector<std::string>> folders = {
      {"javascript", {"javascript"}},
      {"typescript", {"typescript", "javascript"}},
      {"python", {"python"}},
  };
  for (const auto& [language, want] : ExpectedLanguageSets()) {
    Counts got;
    for (const auto& folder : folders.at(language)) {
      for (const auto& [path, doc] : docs) {
        if (Folder(path) != folder) continue;
        for (auto kv = doc.begin(); kv != doc.end(); ++kv) {
          // Adds instead of assigning, because files in one folder, and for TypeScript in both
          // folders, use the same set names.
          if (kv->first.Scalar() != "import") got[kv->first.Scalar()] += kv->second.size();
        }
      }
    }
    EXPECT_EQ(got, want) << language;
  }
}

// Checks the entries of both keyword files. The list ext_package_names describes packages by name
// and has its own keys. The other three lists describe search words.
TEST(RuleFilesTest, KeywordLists) {
  auto docs = LoadAll();
  const std::set<std::string> schemaTypes = {"processNode", "datastoreNode", "externalEntityNode"};
  const std::set<std::string> keywordKeys = {"search_by", "add_attributes", "entity_name"};
  const std::set<std::string> nameKeys = {"name", "type", "attributes", "entity_name"};
  // Gathered over both folders and judged after the loop, so the packages of both languages are
  // held to one value.
  std::set<std::string> cloudDomains;
  size_t cloudEntries = 0;
  for (std::string folder : {"javascript", "python"}) {
    SCOPED_TRACE(folder);
    const auto& doc = docs.at(folder + "/" + std::string(kKeywordFile));
    for (auto list = doc.begin(); list != doc.end(); ++list) {
      auto kind = list->first.Scalar();
      for (const auto& entry : list->second) {
        ASSERT_TRUE(entry.IsMap()) << kind;
        for (auto kv = entry.begin(); kv != entry.end(); ++kv) {
          EXPECT_TRUE(
              (kind == "ext_package_names" ? nameKeys : keywordKeys).count(kv->first.Scalar()))
              << kind << ": " << kv->first.Scalar();
        }
        if (kind != "ext_package_names") {
          // Rule-file loading decodes every entry as a rule node: lists only.
          EXPECT_TRUE(entry["search_by"].IsSequence()) << kind;
          EXPECT_TRUE(entry["add_attributes"].IsSequence()) << kind;
          for (const auto& word : entry["search_by"]) {
            EXPECT_FALSE(word.Scalar().empty()) << kind;
          }
          // The checks below read "name", "type" and "attributes", which only the entries of
          // ext_package_names may have.
          continue;
        }
        auto name = entry["name"].as<std::string>("");
        EXPECT_FALSE(name.empty());
        // A missing type falls back to "", which is not among the schema types, so it fails just
        // like a wrong one.
        EXPECT_TRUE(schemaTypes.count(entry["type"].as<std::string>(""))) << name;
        EXPECT_GT(entry["attributes"].size(), 0u) << name;
        // The counter guards the comparison: if one of these packages were renamed or dropped, the
        // set could still hold a single name, but the count would no longer be 5. An entry without
        // entity_name adds "" and makes the set larger.
        if (name == "cognito" || name == "s3" || name == "@aws" || name == "@aws-sdk/client-sqs" ||
            name == "boto3") {
          ++cloudEntries;
          cloudDomains.insert(entry["entity_name"].as<std::string>(""));
        }
      }
    }
  }
  // The packages that wrap the cloud provider's services share one entity name.
  EXPECT_EQ(cloudEntries, 5u);
  // Stops here unless there is exactly one name, because the next line dereferences begin(), which
  // an empty set does not allow.
  ASSERT_EQ(cloudDomains.size(), 1u);
  EXPECT_EQ(*cloudDomains.begin(), "amazonaws.com");

  // Spot checks of order: the first hit decides, so the order of entries matters.
  const auto& js = docs.at("javascript/search_keywords.yaml");
  // Indexes count from 0, so [7] is the eighth of the 11 entries. Inserting an entry before it
  // moves it and fails this line, so new entries call for a look at these numbers.
  EXPECT_EQ(js["internal_package_keywords"][7]["search_by"][0].as<std::string>(), "uuid");
  EXPECT_EQ(js["ext_package_keywords"][5]["entity_name"].as<std::string>(), "Authentication");
  EXPECT_EQ(js["ext_package_keywords"][10]["entity_name"].as<std::string>(),
            "OAuth/OAuth2 Handler");
  EXPECT_FALSE(js["ds_package_keywords"][0]["entity_name"]);
  const auto& py = docs.at("python/search_keywords.yaml");
  // The name "email" stands twice in the Python list, at indexes 3 and 9, and both places are
  // pinned.
  EXPECT_EQ(py["ext_package_names"][3]["name"].as<std::string>(), "email");
  EXPECT_EQ(py["ext_package_names"][9]["name"].as<std::string>(), "email");
  // The only entry of this list has no search words. An empty sequence still passes the IsSequence
  // check above.
  EXPECT_EQ(py["ds_package_keywords"][0]["search_by"].size(), 0u);
}

// The keys a rule may have. Check reports others, so a misspelt key fails the test. A new key has
// to be added here, and also to one of the two sets below if it is a flag or holds rules.
const std::set<std::string> kRuleKeys = {
    "rule_name", "type",  "name",           "value",        "return",        "array",
    "set",       "child", "optional_child", "next_sibling", "imported_from", "add_to_declarations",
    "apply_node"};
// Flags are either left out or written as "true". Any other text, "false" included, fails the
// test.
const std::set<std::string> kBooleanKeys = {"array", "add_to_declarations", "apply_node"};
// The values of these keys are themselves lists of rules, which Check pushes on its stack and
// examines in the same way.
const std::set<std::string> kChildKeys = {"child", "optional_child", "next_sibling"};

// A grammar with the name used in failure messages. The pointer is borrowed and is null when
// GrammarOf could not get the language.
struct Grammar {
  std::string Name;
  const TSLanguage* Language = nullptr;
};

// Kinds the Python rules name on purpose although the grammar has no such
// node: the alternatives that hold them never match.
const std::set<std::pair<std::string, std::string>> kAbsentKinds = {
    {"python", "function_declaration"},
    {"python", "expression_assignment"},
};

// Tree-sitter looks up named nodes and anonymous tokens separately and returns 0 for an unknown
// name, so a kind counts as present when either look-up finds it.
bool HasKind(const TSLanguage* language, const std::string& kind) {
  auto length = static_cast<uint32_t>(kind.size());
  return ts_language_symbol_for_name(language, kind.c_str(), length, true) != 0 ||
         ts_language_symbol_for_name(language, kind.c_str(), length, false) != 0;
}

// Field ids start at 1, so 0 means that the grammar has no field of that name.
bool HasField(const TSLanguage* language, const std::string& field) {
  return ts_language_field_id_for_name(language, field.c_str(),
                                       static_cast<uint32_t>(field.size())) != 0;
}

// Checks the words of one rule file against one or more grammars. A kind or field must exist in
// each grammar given, and each failure names the file and the place of the rule in it. Make one
// object per file: the absent kinds it collects belong to that file's folder.
class RuleVocabulary {
 public:
  // The parameter has been moved from by the time the folder is worked out, so Folder reads the
  // member path_. This relies on path_ being declared before folder_, since members are
  // initialised in order of declaration.
  RuleVocabulary(std::string path, std::vector<Grammar> grammars)
      : path_(std::move(path)), folder_(Folder(path_)), grammars_(std::move(grammars)) {}

  // Checks the rule nodes of one file and every node below them.
  void Check(const YAML::Node& doc) {
    std::vector<std::pair<YAML::Node, std::string>> stack;
    for (auto kv = doc.begin(); kv != doc.end(); ++kv) {
      if (kv->first.Scalar() == "import") continue;
      // Places start with the set's name, and each step down adds to them, as in
      // ":storage[0]/child[1]".
      PushList(stack, kv->second, ":" + kv->first.Scalar());
    }
    while (!stack.empty()) {
      // Copied before the pop, which destroys the entry. Being const, the node answers look-ups of
      // absent keys without creating them.
      const YAML::Node rule = stack.back().first;
      const std::string where = stack.back().second;
      stack.pop_back();
      if (!rule.IsMap()) {
        ADD_FAILURE() << path_ << where << ": a rule is a mapping";
        continue;
      }
      for (auto kv = rule.begin(); kv != rule.end(); ++kv) {
        auto key = kv->first.Scalar();
        EXPECT_TRUE(kRuleKeys.count(key)) << path_ << where << ": unknown key " << key;
        if (kBooleanKeys.count(key)) {
          EXPECT_TRUE(kv->second.IsScalar() && kv->second.Scalar() == "true")
              << path_ << where << ": " << key;
        }
        if (kChildKeys.count(key)) PushList(stack, kv->second, where + "/" + key);
      }
      // In a rule, "type" names a node kind and "name" names a field of the grammar, so each goes
      // to a different check.
      if (rule["type"]) Kind(rule["type"].Scalar(), where);
      if (rule["name"]) Field(rule["name"].Scalar(), where);
      // An absent key gives an undefined node, and both helpers return at once for it. An ASSERT
      // inside them ends only the helper, so the walk over the other rules goes on.
      CheckReturns(rule["return"], where);
      CheckSets(rule["set"], where);
    }
  }

  // Kinds of the allow-list that this file used.
  const std::set<std::string>& AbsentKindsUsed() const { return absentUsed_; }

 private:
  void PushList(std::vector<std::pair<YAML::Node, std::string>>& stack, const YAML::Node& list,
                const std::string& where) {
    if (!list.IsSequence() || list.size() == 0) {
      ADD_FAILURE() << path_ << where << ": a non-empty list of rules";
      return;
    }
    // Pushes from last to first, so the first rule comes off the stack first: for three entries i
    // is 2, 1, 0. Testing before the decrement keeps the unsigned index from wrapping below 0.
    for (size_t i = list.size(); i-- > 0;) {
      stack.emplace_back(list[i], where + "[" + std::to_string(i) + "]");
    }
  }

  void CheckReturns(const YAML::Node& items, const std::string& where) {
    if (!items) return;
    ASSERT_TRUE(items.IsSequence() && items.size() > 0) << path_ << where << ": return";
    for (const auto& item : items) {
      ASSERT_TRUE(item.IsMap()) << path_ << where;
      for (auto kv = item.begin(); kv != item.end(); ++kv) {
        EXPECT_TRUE(std::set<std::string>({"by", "key", "name", "type"}).count(kv->first.Scalar()))
            << path_ << where << ": return item key " << kv->first.Scalar();
      }
      EXPECT_FALSE(item["name"].as<std::string>("").empty()) << path_ << where;
      if (item["type"]) {
        EXPECT_EQ(item["type"].Scalar(), "true") << path_ << where;
      }
      auto by = item["by"].as<std::string>("");
      auto key = item["key"].as<std::string>("");
      // The value of "by" decides what "key" means: a node kind for "deep" and "type", a field for
      // "field" and "parent". An item without "by" must not have a key either, and any other value
      // fails.
      if (by == "deep" || by == "type") {
        Kind(key, where + " (return)");
      } else if (by == "field" || by == "parent") {
        Field(key, where + " (return)");
      } else {
        EXPECT_TRUE(by.empty() && key.empty()) << path_ << where << ": by " << by;
      }
    }
  }

  void CheckSets(const YAML::Node& items, const std::string& where) {
    if (!items) return;
    ASSERT_TRUE(items.IsSequence() && items.size() > 0) << path_ << where << ": set";
    for (const auto& item : items) {
      ASSERT_TRUE(item.IsMap()) << path_ << where;
      // Exactly two members, of which "key" and "value" must both be there and not empty, leaves
      // no room for a third name.
      EXPECT_EQ(item.size(), 2u) << path_ << where;
      EXPECT_FALSE(item["key"].as<std::string>("").empty()) << path_ << where;
      EXPECT_FALSE(item["value"].as<std::string>("").empty()) << path_ << where;
    }
  }

  void Kind(const std::string& kind, const std::string& where) {
    for (const auto& g : grammars_) {
      if (HasKind(g.Language, kind)) continue;
      // The exception is looked up together with the folder, so a kind excused for Python still
      // fails in a JavaScript file. Its use is noted for the comparison at the end of the test.
      if (kAbsentKinds.count({folder_, kind})) {
        absentUsed_.insert(kind);
        continue;
      }
      ADD_FAILURE() << path_ << where << ": no node kind " << kind << " in " << g.Name;
    }
  }

  // Unlike kinds, fields have no list of exceptions.
  void Field(const std::string& field, const std::string& where) {
    for (const auto& g : grammars_) {
      EXPECT_TRUE(HasField(g.Language, field))
          << path_ << where << ": no field " << field << " in " << g.Name;
    }
  }

  std::string path_;
  std::string folder_;
  std::vector<Grammar> grammars_;
  std::set<std::string> absentUsed_;
};

// Uses EXPECT because ASSERT works only in functions that return nothing. On an error the language
// is not dereferenced and a null pointer is returned, which the caller has to check.
Grammar GrammarOf(std::string_view name) {
  auto [language, err] = model::GetLanguage(name);
  EXPECT_FALSE(err) << name;
  return {std::string(name), err ? nullptr : language->SitterLanguage};
}

TEST(RuleFilesTest, NodeKindsAndFieldsExistInTheirGrammars) {
  auto js = GrammarOf(model::kJavaScript);
  auto ts = GrammarOf(model::kTypeScript);
  auto py = GrammarOf(model::kPython);
  ASSERT_TRUE(js.Language && ts.Language && py.Language);
  // JavaScript rules are also loaded for TypeScript, so their kinds and fields must exist in both
  // grammars. The typescript folder is used for TypeScript alone.
  const std::map<std::string, std::vector<Grammar>> grammars = {
      {"javascript", {js, ts}},
      {"typescript", {ts}},
      {"python", {py}},
  };
  // The kinds of the allow-list are really absent, so the list stays honest.
  for (const auto& [folder, kind] : kAbsentKinds) {
    for (const auto& g : grammars.at(folder)) EXPECT_FALSE(HasKind(g.Language, kind)) << kind;
  }
  std::set<std::pair<std::string, std::string>> absentUsed;
  for (const auto& [path, doc] : LoadAll()) {
    // Keyword entries have keys such as "search_by", which the vocabulary check would report as
    // unknown.
    if (IsKeywordFile(path)) continue;
    RuleVocabulary vocabulary(path, grammars.at(Folder(path)));
    vocabulary.Check(doc);
    for (const auto& kind : vocabulary.AbsentKindsUsed()) absentUsed.insert({Folder(path), kind});
  }
  // Equality works both ways: an entry of the allow-list that no rule file uses any more fails
  // here and should be removed.
  EXPECT_EQ(absentUsed, kAbsentKinds);
}

// Each rule file's findings are shown by a golden fixture named after it:
// testdata/analyzer/<folder>/<name>.<ext> for one file, or the case folder
// testdata/analyzer/<folder>/crossfile/<name> for rules that link files.
TEST(RuleFilesTest, EveryRuleFileHasAGoldenFixtureNamedAfterIt) {
  // Rule files that find nothing a fixture could show.
  const std::set<std::string> withoutFixture = {
      "typescript/serverless.yaml",  // matches every declarator and yields no result
  };
  const std::filesystem::path root = testing::AnalyzerTestdata();
  for (const auto& f : EmbeddedFiles()) {
    const std::string path(f.Path);
    if (IsKeywordFile(path) || withoutFixture.count(path) != 0) continue;
    const std::string folder = Folder(path);
    // The file name without folder and extension: "python/boto3.yaml" gives "boto3", which a
    // fixture "boto3.py" matches.
    const std::string name = std::filesystem::path(path).stem().string();
    // A case folder with at least one entry is enough. If there is none, a single fixture with the
    // same stem and one of the three extensions will do.
    bool found =
        !testing::GoldenEntries(root, std::filesystem::path(folder) / "crossfile" / name).empty();
    for (const auto& fixture : testing::FixtureFiles(root, folder, {".js", ".ts", ".py"})) {
      found = found || fixture.stem() == name;
    }
    EXPECT_TRUE(found) << path << ": no fixture " << folder << "/" << name << ".* nor case "
                       << folder << "/crossfile/" << name;
  }
}

}  // namespace
}  // namespace tarvex::rules
