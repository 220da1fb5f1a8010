/*
 * Covers the way from embedded YAML rule files to rule sets and keyword lists. Files are picked by
 * language directory, decoded, and their rules bound to the grammar of the language being read.
 * Most reads run on the small FakeTree, so that order and counts can be stated exactly, and the
 * last test runs on the built-in tree. UnmarshalRulesets is also tested alone through Decode,
 * where results and error texts are compared in full.
 */
#include <gtest/gtest.h>

#include "internal/domain/model/parser.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "support/log_capture.h"

namespace tarvex::parts::rules::usecase {
namespace {

using ::tarvex::rules::EmbeddedFile;
using testing::LogCapture;

// Uses EXPECT because the ASSERT macros return without a value and can't be used in a function
// that returns one.
const model::Language& Lang(std::string_view name) {
  auto [language, err] = model::GetLanguage(name);
  EXPECT_FALSE(err);
  return *language;
}

// Wraps the text as a single file without a name and passes no grammar, so the decoded rules stay
// unresolved.
model::Result<model::RulesetMap> Decode(const std::string& yaml) {
  model::FileData file;
  file.File = yaml;
  return UnmarshalRulesets({file});
}

// Lists top-level rules only, in the order they were loaded. Nested rules don't appear.
std::vector<std::string> RuleNames(const model::Ruleset& set) {
  std::vector<std::string> names;
  for (const model::RulesetNode& rule : set.Data) names.push_back(rule.RuleName);
  return names;
}

// A small tree of rule files standing in for the compiled-in one.
const std::vector<EmbeddedFile>& FakeTree() {
  // Static, so the tree outlives each use case built on it. It holds entries that must be left out
  // (a non-YAML file and a YAML file one directory deeper), and typescript has no keyword file,
  // which the fallback to JavaScript's depends on.
  static const std::vector<EmbeddedFile> tree = {
      {"javascript/a.yaml", "declarations:\n  - rule_name: js-a\n    type: variable_declarator\n"},
      {"javascript/b.yaml",
       "routing:\n"
       "  - rule_name: js-b\n"
       "    child:\n"
       "      - rule_name: nested\n"
       "        type: identifier\n"
       "import:\n  name: express\n  from: express\n"
       "declarations:\n  - rule_name: js-b\n"},
      {"javascript/guide.md", "not a rule file"},
      {"javascript/search_keywords.yaml",
       "ext_package_keywords:\n"
       "  - search_by: [stripe, payments]\n    add_attributes: [payment]\n    entity_name: Stripe\n"
       "ext_package_names:\n"
       "  - name: aws-sdk\n    type: externalEntityNode\n    attributes: [aws]\n"},
      {"javascript/sub/deeper.yaml", "declarations:\n  - rule_name: deeper\n"},
      {"python/search_keywords.yaml", "internal_package_keywords:\n  - search_by: [internal]\n"},
      {"typescript/main.yaml", "declarations:\n  - rule_name: ts-main\n"},
  };
  return tree;
}

TEST(ExtractRuleFilesTest, OneDirectoryInNameOrder) {
  std::vector<model::FileData> files = ::tarvex::rules::ExtractRuleFiles("javascript", FakeTree());
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.Name);
  // guide.md is dropped for its extension and sub/deeper.yaml because only files directly in the
  // directory count.
  EXPECT_EQ(names, (std::vector<std::string>{"a.yaml", "b.yaml", "search_keywords.yaml"}));
  EXPECT_EQ(files[0].File, "declarations:\n  - rule_name: js-a\n    type: variable_declarator\n");
  // "java" is the beginning of "javascript", so a match on the bare prefix would wrongly return
  // JavaScript's files.
  EXPECT_TRUE(::tarvex::rules::ExtractRuleFiles("java", FakeTree()).empty());
  EXPECT_TRUE(::tarvex::rules::ExtractRuleFiles("ruby", FakeTree()).empty());

  auto one = ::tarvex::rules::ExtractRuleFile("typescript/main.yaml", FakeTree());
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->File, "declarations:\n  - rule_name: ts-main\n");
  EXPECT_FALSE(::tarvex::rules::ExtractRuleFile("typescript/none.yaml", FakeTree()));
}

TEST(ReadTest, LanguageDirectoriesInOrder) {
  auto uc = NewRulesUC(parser::usecase::NewParserUC(), FakeTree());
  auto [ts, err] = uc->Read(Lang("TypeScript"));
  ASSERT_FALSE(err) << err.Message();
  // A TypeScript read takes its own directory first and then JavaScript's, with the rules of the
  // same key joined into one set. Hence index 0 is ts-main, 1 is js-a and 2 is js-b in the checks
  // below.
  EXPECT_EQ(RuleNames(ts->at("declarations")),
            (std::vector<std::string>{"ts-main", "js-a", "js-b"}));
  EXPECT_EQ(ts->at("declarations").Type, "declarations");

  // The import block goes to every top-level rule of its file, whichever key
  // comes first, and to no nested rule.
  const model::RulesetNode& routing = ts->at("routing").Data.at(0);
  EXPECT_EQ(routing.Import.From, "express");
  EXPECT_EQ(routing.Import.Name, "express");
  EXPECT_EQ(routing.Child.at(0).Import.From, "");
  EXPECT_EQ(ts->at("declarations").Data.at(2).Import.From, "express");
  // js-a comes from a file without an import block, so a block must not spill over into the other
  // files of the directory.
  EXPECT_EQ(ts->at("declarations").Data.at(1).Import.From, "");

  // Keyword lists load as rule sets too.
  EXPECT_EQ(ts->at("ext_package_names").Data.at(0).Name, "aws-sdk");
  EXPECT_EQ(ts->at("ext_package_names").Data.at(0).Type, "externalEntityNode");
  // The four are declarations, routing, ext_package_keywords and ext_package_names. The import key
  // is used up by the rules of its file and makes no set of its own.
  EXPECT_EQ(ts->size(), 4u);

  auto [js, js_err] = uc->Read(Lang("JavaScript"));
  ASSERT_FALSE(js_err);
  EXPECT_EQ(RuleNames(js->at("declarations")), (std::vector<std::string>{"js-a", "js-b"}));

  auto [py, py_err] = uc->Read(Lang("Python"));
  ASSERT_FALSE(py_err);
  EXPECT_EQ(py->size(), 1u);
  EXPECT_EQ(py->count("internal_package_keywords"), 1u);

  // A language without a rule directory reads as an empty map and no error. ReadKeywords treats
  // the same language as a failure.
  model::Language ruby{"Ruby", {".rb"}, nullptr, {}, {}, {}};
  auto [none, none_err] = uc->Read(ruby);
  EXPECT_FALSE(none_err);
  EXPECT_TRUE(none->empty());
}

// Every rule is resolved against the grammar of the language read, the
// JavaScript rules of a TypeScript read against TypeScript's.
TEST(ReadTest, ResolvedForTheLanguagesGrammar) {
  auto uc = NewRulesUC(parser::usecase::NewParserUC(), FakeTree());
  const TSLanguage* ts_grammar = tree_sitter_typescript();
  auto [ts, err] = uc->Read(Lang("TypeScript"));
  ASSERT_FALSE(err);
  // Index 1 is js-a, a rule from JavaScript's directory. Symbol ids belong to one grammar, so ids
  // looked up in JavaScript's could stand for other kinds in a TypeScript tree.
  const model::RulesetNode& js_rule = ts->at("declarations").Data.at(1);
  EXPECT_EQ(js_rule.Grammar, ts_grammar);
  EXPECT_EQ(js_rule.TypeSymbols, model::SymbolTable(ts_grammar).Find("variable_declarator"));
  // Without this check the comparison above would also pass if both sides had found nothing.
  EXPECT_FALSE(js_rule.TypeSymbols.empty());
  // Nested rules need the grammar too, not only the top-level ones.
  EXPECT_EQ(ts->at("routing").Data.at(0).Child.at(0).Grammar, ts_grammar);

  auto [js, js_err] = uc->Read(Lang("JavaScript"));
  ASSERT_FALSE(js_err);
  EXPECT_EQ(js->at("declarations").Data.at(0).Grammar, tree_sitter_javascript());

  // TypeScript names a keyword and a literal "string"; both are that kind.
  EXPECT_GE(model::SymbolTable(ts_grammar).Find("string").size(), 2u);
  EXPECT_TRUE(model::SymbolTable(ts_grammar).Find("no_such_kind").empty());
  // ERROR is built into tree-sitter rather than listed by the grammar. Its symbol is -1 in an
  // unsigned 16-bit type, which is 65535.
  EXPECT_EQ(model::SymbolTable(ts_grammar).Find("ERROR"), (model::SymbolIds{65535}));
  EXPECT_NE(model::SymbolTable(ts_grammar).Field("object"), 0);
  // Tree-sitter's field ids start at 1, so 0 is free to mean "no such field".
  EXPECT_EQ(model::SymbolTable(ts_grammar).Field("no_such_field"), 0);
}

TEST(ReadTest, YamlErrorFailsTheRead) {
  const std::vector<EmbeddedFile> tree = {
      {"javascript/a.yaml", "declarations:\n  - rule_name: fine\n"},
      {"javascript/b.yaml", "declarations: [\n"},
  };
  // a.yaml is valid and comes first, yet the read returns a null pointer and not the part that
  // loaded. Callers must look at the error before they use the rules.
  auto [rules, err] = NewRulesUC(parser::usecase::NewParserUC(), tree)->Read(Lang("JavaScript"));
  EXPECT_TRUE(err);
  EXPECT_NE(err.Message().find("yaml"), std::string::npos) << err.Message();
  EXPECT_EQ(rules, nullptr);
}

TEST(UnmarshalRulesetsTest, Decoding) {
  // Text fields keep the spelling of the file: true stays "true" and 1.50 keeps its zero. A blank
  // value and "~" are null and give an empty text, while the quoted "null" is ordinary text.
  // Unknown keys are passed over, even with nested values, both in a rule and in a return entry.
  auto [rules, err] = Decode(
      "r:\n"
      "  - value: true\n"
      "    name:\n"
      "    type: ~\n"
      "    rule_name: \"null\"\n"
      "    imported_from: 1.50\n"
      "    array: true\n"
      "    add_to_declarations: false\n"
      "    apply_node: true\n"
      "    unknown_key: {a: [1, 2]}\n"
      "    return:\n"
      "      - {by: deep, key: string, name: s, type: true, extra: 1}\n"
      "    set:\n"
      "      - {key: k, value: v}\n"
      "    child: [{type: identifier}]\n"
      "    optional_child: [{type: string}]\n"
      "    next_sibling: [{type: number}]\n"
      "empty:\n");
  ASSERT_FALSE(err) << err.Message();
  const model::RulesetNode& rule = rules.at("r").Data.at(0);
  EXPECT_EQ(rule.Value, "true");
  EXPECT_EQ(rule.Name, "");
  EXPECT_EQ(rule.Type, "");
  EXPECT_EQ(rule.RuleName, "null");
  EXPECT_EQ(rule.ImportedFrom, "1.50");
  EXPECT_TRUE(rule.ReturnArray);
  EXPECT_FALSE(rule.AddToDeclarations);
  EXPECT_TRUE(rule.AppliedNode);
  ASSERT_EQ(rule.Return.size(), 1u);
  EXPECT_EQ(rule.Return[0].By, "deep");
  EXPECT_EQ(rule.Return[0].Key, "string");
  EXPECT_EQ(rule.Return[0].Name, "s");
  // In a return entry "type" is a flag, while in a rule the same key is a text.
  EXPECT_TRUE(rule.Return[0].Type);
  ASSERT_EQ(rule.Set.size(), 1u);
  EXPECT_EQ(rule.Set[0].Key, "k");
  EXPECT_EQ(rule.Set[0].Value, "v");
  EXPECT_EQ(rule.Child.at(0).Type, "identifier");
  EXPECT_EQ(rule.OptionalChild.at(0).Type, "string");
  EXPECT_EQ(rule.NextSibling.at(0).Type, "number");
  EXPECT_EQ(rule.Grammar, nullptr);  // no grammar given
  // A key with a null value still makes a set. If it were dropped, at() would throw.
  EXPECT_TRUE(rules.at("empty").Data.empty());

  for (const char* empty : {"", "# only a comment\n", "---\n"}) {
    auto [none, none_err] = Decode(empty);
    EXPECT_FALSE(none_err) << empty;
    EXPECT_TRUE(none.empty());
  }
}

// Every fault names its place, counted from 1, in one form for the YAML
// reader's faults and the rules' shape.
TEST(UnmarshalRulesetsTest, Errors) {
  struct Case {
    const char* yaml;
    const char* detail;
  };
  // A wrong value is reported where the value starts: in "r: [{child: foo}]" the text foo begins
  // at column 13. A duplicate is reported at the second key: in "r: [{type: a, type: b}]" the
  // first "type" is at column 6 and the second at 15. Duplicates are refused at the top level as
  // well as inside a rule.
  const Case bad[] = {
      {"- a\n- b\n", "yaml: line 1, column 1: a rule file must be a mapping"},
      {"just text\n", "yaml: line 1, column 1: a rule file must be a mapping"},
      {"r: foo\n", "yaml: line 1, column 4: \"r\" must be a list"},
      {"r: {type: a}\n", "yaml: line 1, column 4: \"r\" must be a list"},
      {"r: [foo]\n", "yaml: line 1, column 5: a rule must be a mapping"},
      {"r: [{child: foo}]\n", "yaml: line 1, column 13: \"child\" must be a list"},
      {"r: [{type: [a]}]\n", "yaml: line 1, column 12: \"type\" must be a text"},
      {"r: [{array: maybe}]\n", "yaml: line 1, column 13: \"array\" must be true or false"},
      {"r: [{return: {name: a}}]\n", "yaml: line 1, column 14: \"return\" must be a list"},
      {"import: [a]\nr: []\n", "yaml: line 1, column 9: \"import\" must be a mapping"},
      {"r: []\nr: []\n", "yaml: line 2, column 1: duplicate key \"r\""},
      {"r: [{type: a, type: b}]\n", "yaml: line 1, column 15: duplicate key \"type\""},
      {"[a]: []\n", "yaml: line 1, column 1: a key must be a text"},
      {"r: [\n", "yaml: line 2, column 1: end of sequence flow not found"},
      {"r: [{type: a}]\n\tbad: indentation\n", "yaml: line 2, column 2: end of map not found"},
  };
  for (const Case& c : bad) {
    auto [rules, err] = Decode(c.yaml);
    // The whole message is compared, so nothing may be added before or after the place and the
    // reason.
    EXPECT_EQ(err.Message(), c.detail) << c.yaml;
    EXPECT_TRUE(rules.empty());
  }
}

TEST(KeywordsTest, ReadKeywords) {
  auto uc = NewRulesUC(parser::usecase::NewParserUC(), FakeTree());
  auto [ts, err] = uc->ReadKeywords(Lang("TypeScript"));  // falls back to JavaScript's
  ASSERT_FALSE(err);
  ASSERT_EQ(ts.ExtKeywords.size(), 1u);
  EXPECT_EQ(ts.ExtKeywords[0].Keywords, (std::vector<std::string>{"stripe", "payments"}));
  EXPECT_EQ(ts.ExtKeywords[0].AdditionalAttributes, (std::vector<std::string>{"payment"}));
  EXPECT_EQ(ts.ExtKeywords[0].EntityName, "Stripe");
  ASSERT_EQ(ts.PkgNames.size(), 1u);
  EXPECT_EQ(ts.PkgNames[0].Name, "aws-sdk");
  EXPECT_EQ(ts.PkgNames[0].Type, "externalEntityNode");
  EXPECT_EQ(ts.PkgNames[0].Attributes, (std::vector<std::string>{"aws"}));
  EXPECT_TRUE(ts.DataStores.empty());

  LogCapture logs;
  model::Language ruby{"Ruby", {".rb"}, nullptr, {}, {}, {}};
  // Neither ruby nor a fallback for it has a keyword file. The lower-case language name forms the
  // path given in the log.
  EXPECT_TRUE(uc->ReadKeywords(ruby).Err.Is(model::ErrInternal));
  EXPECT_TRUE(logs.Has("File: ruby/search_keywords.yaml not found"));

  // The column expected below is counted in this text: "ext_package_keywords: " takes 22
  // characters, "[{" ends at 24 and "search_by: " at 35, so the value x stands at 36.
  const std::vector<EmbeddedFile> broken = {
      {"python/search_keywords.yaml", "ext_package_keywords: [{search_by: x}]\n"}};
  auto broken_uc = NewRulesUC(parser::usecase::NewParserUC(), broken);
  EXPECT_TRUE(broken_uc->ReadKeywords(Lang("Python")).Err.Is(model::ErrInternal));
  EXPECT_TRUE(
      logs.Has("File: search_keywords.yaml. Error unmarshalling YAML: yaml: line 1, column 36: "
               "\"search_by\" must be a list"));
  // The first failing language fails the whole look-up.
  EXPECT_TRUE(broken_uc->ReadAllKeywords().Err.Is(model::ErrInternal));
}

TEST(KeywordsTest, ReadAllKeywordsJoinsEveryLanguage) {
  auto [all, err] = NewRulesUC(parser::usecase::NewParserUC(), FakeTree())->ReadAllKeywords();
  ASSERT_FALSE(err);
  // JavaScript's entries count twice: for JavaScript and for TypeScript.
  EXPECT_EQ(all.ExtKeywords.size(), 2u);
  EXPECT_EQ(all.PkgNames.size(), 2u);
  // Only Python's file has internal keywords and no other language falls back to it, so its entry
  // is counted once.
  ASSERT_EQ(all.InternalKeywords.size(), 1u);
  EXPECT_EQ(all.InternalKeywords[0].Keywords, (std::vector<std::string>{"internal"}));
}

// The shipped rule files load for every language (their content is checked
// with the files themselves).
TEST(ShippedRulesTest, EveryLanguageLoads) {
  // Without a tree argument the use case reads the built-in rule files.
  auto uc = NewRulesUC(parser::usecase::NewParserUC());
  for (const model::Language* language : model::GetLanguages()) {
    auto [rules, err] = uc->Read(*language);
    // Stops the test at the first failing language, because a failed read returns a null pointer
    // and the lines below dereference it.
    ASSERT_FALSE(err) << language->Name << ": " << err.Message();
    EXPECT_FALSE(rules->empty()) << language->Name;
    // Checks the grammar of top-level rules, including those a language takes over from another
    // one's directory.
    for (const auto& [name, set] : *rules) {
      for (const model::RulesetNode& rule : set.Data)
        EXPECT_EQ(rule.Grammar, language->SitterLanguage);
    }
    auto [keywords, kw_err] = uc->ReadKeywords(*language);
    EXPECT_FALSE(kw_err) << language->Name;
    EXPECT_FALSE(keywords.PkgNames.empty()) << language->Name;
  }
  EXPECT_FALSE(uc->ReadAllKeywords().Err);
}

}  // namespace
}  // namespace tarvex::parts::rules::usecase
