/*
 * Checks how rule trees written in YAML are matched against tree-sitter syntax trees, and how the
 * searches beneath that matching behave. Source parses a text and picks the node to start from,
 * Rule or FlowRule loads the rule, and a Lookup built on the same text joins the two; a match
 * yields single values in Data and repeated rows in ArrayData. The tests run from whole worked
 * examples through single matching rules to the find functions and the pre-order SyntaxIndex. The
 * last group uses very deep or long sources to hold the depth limit and the growth of the work in
 * place.
 */
#include "internal/parts/analyzer/usecase/languages/lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "internal/domain/model/parser.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "support/analysis.h"

namespace tarvex::parts::analyzer::usecase::languages {
namespace {

using model::LookupReturn;

// One parsed source file.
struct Source {
  // Node positions are byte offsets into this string, so a Lookup has to be given the text of the
  // same Source its nodes come from.
  std::string text;
  // A TSNode holds a bare pointer into this tree, so nodes from Root and Find must not be used
  // after the Source is gone.
  model::TreePtr tree;

  // The text is moved into the member first and parsed from there, so the offsets in the tree fit
  // the stored string. A parse error is recorded as a test failure, but construction goes on.
  Source(std::string source, const TSLanguage* grammar) : text(std::move(source)) {
    auto [t, err] = parser::usecase::NewParserUC()->ParseFile(text, grammar);
    EXPECT_FALSE(err);
    tree = t;
  }
  TSNode Root() const { return ts_tree_root_node(tree.get()); }

  // The first node in pre-order of that kind (and text, when given).
  TSNode Find(std::string_view kind, std::string_view node_text = {}) const {
    // The walk uses a cursor and a loop instead of recursion, so a source nested 100,000 levels
    // deep does not use up the stack.
    TSTreeCursor c = ts_tree_cursor_new(Root());
    TSNode found{};
    while (true) {
      TSNode n = ts_tree_cursor_current_node(&c);
      std::string_view t(text.data() + ts_node_start_byte(n),
                         ts_node_end_byte(n) - ts_node_start_byte(n));
      // Pre-order means the outermost node wins: in "f(g(1));" a search for call_expression
      // without a text gives "f(g(1))", and the inner call has to be asked for by its text "g(1)".
      if (kind == ts_node_type(n) && (node_text.empty() || t == node_text)) {
        found = n;
        break;
      }
      // Children come before siblings. At a leaf the inner loop climbs until some ancestor has a
      // next sibling; a parent reached this way was tested on the way down and is not tested
      // again. When the climb ends at the root, more is still false and the search is over.
      if (ts_tree_cursor_goto_first_child(&c)) continue;
      bool more = false;
      do {
        if (ts_tree_cursor_goto_next_sibling(&c)) {
          more = true;
          break;
        }
      } while (ts_tree_cursor_goto_parent(&c));
      if (!more) break;
    }
    // The cursor owns memory of its own, which is why a hit breaks out of the loop to this line
    // instead of returning at once.
    ts_tree_cursor_delete(&c);
    // A zeroed TSNode counts as null, so found still shows whether anything was hit. The check
    // does not stop the test; the caller then receives the null node.
    EXPECT_FALSE(ts_node_is_null(found)) << "no " << kind << " " << node_text;
    return found;
  }
};

// The first rule of a rule file that holds one rule set, written in YAML.
model::RulesetNode Rule(const std::string& yaml, const TSLanguage* grammar) {
  // Only the content is filled in, since the rules are read from memory and not from a path.
  model::FileData file;
  file.File = yaml;
  auto [rules, err] = rules::usecase::UnmarshalRulesets({file}, grammar);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(rules.size(), 1u);
  // The result is a copy, so the rule stays valid after the loaded rule sets are destroyed here.
  // The name of the set does not matter, because the first entry is taken whatever its key.
  return rules.begin()->second.Data.at(0);
}

// A rule written in flow style, e.g. "{type: identifier}".
model::RulesetNode FlowRule(const std::string& flow, const TSLanguage* grammar) {
  // Wraps the rule as the single item of a set named r: "{type: identifier}" becomes "r: [{type:
  // identifier}]".
  return Rule("r: [" + flow + "]", grammar);
}

// On router.get('/getAll', getUsers) the member expression gives router and method through its
// fields object and property. The route is read from the string_fragment inside the string, so it
// comes out as /getAll without quotes. The handler stands in an optional_child list, which still
// needs one fitting child, so a call without an identifier argument does not match.
const char* kExpressRoute = R"(
route_node:
  - type: call_expression
    child:
      - type: member_expression
        child:
          - name: object
            type: identifier
            return:
              - name: router
          - name: property
            return:
              - name: method
      - type: arguments
        child:
          - type: string
            child:
              - type: string_fragment
                return:
                  - name: route
        optional_child:
          - type: identifier
            return:
              - name: handler
)";

// The pair rule is in array mode, so each pair of the object adds a row of its own, while
// declaration_identifier lies outside it and goes to the single values. The value rule states no
// type and therefore takes a number as well as an identifier.
const char* kHashTable = R"(
hash:
  - type: variable_declarator
    child:
      - type: identifier
        return:
          - name: declaration_identifier
      - type: object
        child:
          - type: pair
            array: true
            child:
              - name: key
                return:
                  - name: key
              - name: value
                return:
                  - name: value
)";

// The grammar a tree is parsed with and the one its rules were resolved for
// (null: kinds compared by name).
struct Grammars {
  // Becomes the last part of the test name, where GoogleTest allows letters and digits and wants
  // each name to be unique.
  const char* name;
  const TSLanguage* tree;
  const TSLanguage* rules;
};

// Each test of this suite runs once per Grammars entry and must give the same result for all of
// them, however the kinds in the rule were resolved.
class WorkedExamples : public ::testing::TestWithParam<Grammars> {};

// Follows one route call to its four values, then shows two calls the same rule must reject.
TEST_P(WorkedExamples, ExpressRoute) {
  Source src("const router = express.Router();\nrouter.get('/getAll', getUsers);\n",
             GetParam().tree);
  model::RulesetNode rule = Rule(kExpressRoute, GetParam().rules);
  Lookup lookup(src.text);
  // The text is needed here: the first call_expression in pre-order is express.Router() in the
  // line above.
  TSNode call = src.Find("call_expression", "router.get('/getAll', getUsers)");
  auto result = lookup.NodeLookup(call, rule);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(
      result->Data,
      (LookupReturn{
          {"router", "router"}, {"method", "get"}, {"route", "/getAll"}, {"handler", "getUsers"}}));
  // No part of this rule is in array mode, so there must be no rows.
  EXPECT_TRUE(result->ArrayData.empty());
  EXPECT_TRUE(ts_node_eq(result->Node, call));

  // The router's own call has no arguments with a string.
  EXPECT_FALSE(lookup.NodeLookup(src.Find("call_expression", "express.Router()"), rule));
  // A route without a handler identifier fails the optional list.
  Source no_handler("router.get('/x', function (req, res) {});\n", GetParam().tree);
  // A second Lookup is needed because the offsets of these nodes belong to another text. The
  // arguments hold a string and a function; req and res are identifiers but lie deeper than the
  // direct children, so the optional list finds nothing.
  Lookup lookup2(no_handler.text);
  EXPECT_FALSE(lookup2.NodeLookup(no_handler.Find("call_expression"), rule));
}

// One pair rule meets two pairs and gives two rows in source order, a = 1 and then b = x, beside
// the single value table.
TEST_P(WorkedExamples, HashRows) {
  Source src("const table = { a: 1, b: x };\n", GetParam().tree);
  model::RulesetNode rule = Rule(kHashTable, GetParam().rules);
  Lookup lookup(src.text);
  auto result = lookup.NodeLookup(src.Find("variable_declarator"), rule);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Data, (LookupReturn{{"declaration_identifier", "table"}}));
  EXPECT_EQ(result->ArrayData, (std::vector<LookupReturn>{{{"key", "a"}, {"value", "1"}},
                                                          {{"key", "b"}, {"value", "x"}}}));
}

// One loaded rule is matched by many threads at once, each with its own Lookup.
TEST(LookupTest, RulesSharedByThreads) {
  const TSLanguage* js = tree_sitter_javascript();
  // The rule is const and shared by reference, while each thread builds its own tree and Lookup.
  // The threads are joined before the locals they refer to go out of scope.
  const model::RulesetNode rule = Rule(kHashTable, js);
  std::vector<std::thread> threads;
  std::atomic<int> rows{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      Source src("const t = { a: 1, b: 2, c: 3 };\n", js);
      Lookup lookup(src.text);
      for (int i = 0; i < 50; ++i) {
        auto result = lookup.NodeLookup(src.Find("variable_declarator"), rule);
        // A failed match adds nothing, so it shows up as a total that is too low.
        if (result) rows += static_cast<int>(result->ArrayData.size());
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with 50 matches each and three pairs per match make 600 rows.
  EXPECT_EQ(rows, 4 * 50 * 3);
}

// Symbol numbers belong to one grammar. The entry OtherGrammar matches a TypeScript tree with
// rules resolved for JavaScript, so it fails if numbers of one grammar are taken for those of the
// other.
INSTANTIATE_TEST_SUITE_P(
    Grammars, WorkedExamples,
    ::testing::Values(Grammars{"JavaScript", tree_sitter_javascript(), tree_sitter_javascript()},
                      Grammars{"TypeScript", tree_sitter_typescript(), tree_sitter_typescript()},
                      Grammars{"ByName", tree_sitter_typescript(), nullptr},
                      Grammars{"OtherGrammar", tree_sitter_typescript(), tree_sitter_javascript()}),
    [](const auto& info) { return std::string(info.param.name); });

// The same examples with the rules as shipped, loaded for each language: the
// first top-level rule of the set that matches gives the result.
TEST(ShippedRulesTest, WorkedExamples) {
  auto rules_uc = rules::usecase::NewRulesUC(parser::usecase::NewParserUC());
  for (std::string_view name : {model::kJavaScript, model::kTypeScript}) {
    SCOPED_TRACE(name);
    auto [language, err] = model::GetLanguage(name);
    ASSERT_FALSE(err);
    auto [rules, read_err] = rules_uc->Read(*language);
    ASSERT_FALSE(read_err) << read_err.Message();
    // Tries the rules in file order and stops at the first match, so the order of rules in a
    // shipped set decides which result is seen here. A set name that does not exist throws from
    // at().
    auto first_match = [&](const Source& src, TSNode node, const std::string& set) {
      Lookup lookup(src.text);
      for (const model::RulesetNode& rule : rules->at(set).Data) {
        if (auto result = lookup.NodeLookup(node, rule)) return result;
      }
      // No rule matched; the empty optional makes the ASSERT after each call fail before the
      // result is read.
      return std::optional<model::LookupResult>();
    };

    Source route("router.get('/getAll', getUsers);\n", language->SitterLanguage);
    auto matched = first_match(route, route.Find("call_expression"), "route_node");
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(matched->Data, (LookupReturn{{"router", "router"},
                                           {"method", "get"},
                                           {"route", "/getAll"},
                                           {"handler", "getUsers"}}));

    // The hash set is tried on the declarator and not on the object, since the name of the table
    // is part of the expected result.
    Source table("const table = { a: 1, b: x };\n", language->SitterLanguage);
    auto rows = first_match(table, table.Find("variable_declarator"), "hash");
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->Data, (LookupReturn{{"declaration_identifier", "table"}}));
    EXPECT_EQ(rows->ArrayData, (std::vector<LookupReturn>{{{"key", "a"}, {"value", "1"}},
                                                          {{"key", "b"}, {"value", "x"}}}));
  }
}

// The matching semantics, one case per row: a rule in flow style, a node
// picked by kind and text, and the expected outcome.
TEST(LookupTest, Semantics) {
  // A row names its node by kind and text as Source::Find takes them, where an empty text accepts
  // the first node of the kind. When matched is false, data and rows are not compared and stay
  // empty.
  struct Case {
    const char* what;
    const char* source;
    const char* kind;
    const char* text;
    const char* rule;
    bool matched;
    // Compared as a whole, so a value the rule should not have stored fails the case just as a
    // missing one does.
    LookupReturn data;
    // A row can outlast the rule that made it: on f(a) the arguments rule asks for a string child
    // that is not there, yet its row n = (a) stays in the result.
    std::vector<LookupReturn> rows;
  };
  // Child lists count fitting children. With f(a, b) and the rules identifier and string, a and b
  // both fit the first rule, which makes two hits for two rules and a match without any string.
  // With f(a, 's') and two identifier rules there is one hit, and the match fails. In the optional
  // list, a child is bound to the first alternative of its type: a fits identifier, fails for want
  // of a string below it, and the plain identifier rule after it is not tried.
  const Case cases[] = {
      {"a rule stating nothing fits any node",
       "f(a);",
       "arguments",
       "",
       "{return: [{name: n}]}",
       true,
       {{"n", "(a)"}},
       {}},
      {"name fails on the root", "f(a);", "program", "", "{name: body}", false, {}, {}},
      {"name by identity: the property is no object",
       "a.b;",
       "property_identifier",
       "b",
       "{name: object}",
       false,
       {},
       {}},
      {"name by identity",
       "a.b;",
       "identifier",
       "a",
       "{name: object, type: identifier}",
       true,
       {},
       {}},
      {"an aliased kind",
       "a.b;",
       "property_identifier",
       "b",
       "{type: property_identifier, return: [{name: p}]}",
       true,
       {{"p", "b"}},
       {}},
      {"two identifier rules need two identifier children",
       "f(a, 's');",
       "arguments",
       "",
       "{type: arguments, child: [{type: identifier}, {type: identifier}]}",
       false,
       {},
       {}},
      {"two identifier children fulfil two rules",
       "f(a, b);",
       "arguments",
       "",
       "{type: arguments, child: [{type: identifier}, {type: identifier}]}",
       true,
       {},
       {}},
      {"children are counted, not distinct rules",
       "f(a, b);",
       "arguments",
       "",
       "{type: arguments, child: [{type: identifier}, {type: string}]}",
       true,
       {},
       {}},
      {"no backtracking to a later alternative",
       "f(a);",
       "arguments",
       "",
       "{type: arguments, optional_child: [{type: identifier, child: [{type: string}]}, "
       "{type: identifier}]}",
       false,
       {},
       {}},
      {"an optional list needs one fitting child",
       "f('s');",
       "arguments",
       "",
       "{type: arguments, optional_child: [{type: identifier}]}",
       false,
       {},
       {}},
      {"next_sibling on the last named child fails",
       "f(g(1));",
       "call_expression",
       "g(1)",
       "{type: call_expression, optional_child: [{type: arguments}], next_sibling: [{}]}",
       false,
       {},
       {}},
      {"next_sibling without child lists is not consulted",
       "f(g(1));",
       "call_expression",
       "g(1)",
       "{type: call_expression, next_sibling: [{type: string}]}",
       true,
       {},
       {}},
      {"next_sibling reads the next named sibling",
       "f(g(1), b);",
       "call_expression",
       "g(1)",
       "{type: call_expression, optional_child: [{type: arguments}], "
       "next_sibling: [{type: identifier, return: [{name: next}]}]}",
       true,
       {{"next", "b"}},
       {}},
      {"a comment is the next named sibling",
       "f(g(1), /* c */ b);",
       "call_expression",
       "g(1)",
       "{type: call_expression, optional_child: [{type: arguments}], "
       "next_sibling: [{type: identifier}]}",
       false,
       {},
       {}},
      {"own text; deep finds the node itself",
       "f(a);",
       "call_expression",
       "",
       "{return: [{name: self}, {by: deep, key: call_expression, name: deep}]}",
       true,
       {{"self", "f(a)"}, {"deep", "f(a)"}},
       {}},
      {"the first return item that finds a target wins",
       "f(a);",
       "call_expression",
       "",
       "{return: [{by: field, key: nosuch, name: v}, {by: field, key: function, name: v}, "
       "{by: field, key: arguments, name: v}]}",
       true,
       {{"v", "f"}},
       {}},
      {"a return item never replaces a set item",
       "f(a);",
       "call_expression",
       "",
       "{set: [{key: v, value: fixed}, {key: '', value: x}, {key: y}], return: [{name: v}]}",
       true,
       {{"v", "fixed"}},
       {}},
      {"a set item replaces a returned value",
       "f(a);",
       "call_expression",
       "",
       "{return: [{name: v}], child: [{type: arguments, set: [{key: v, value: replaced}]}]}",
       true,
       {{"v", "replaced"}},
       {}},
      {"deep falls back to the previous target",
       "f(a);",
       "call_expression",
       "",
       "{return: [{by: field, key: function, name: a}, {by: deep, key: nosuch, name: b}]}",
       true,
       {{"a", "f"}, {"b", "f"}},
       {}},
      {"deep after a field item that found nothing",
       "f(a);",
       "call_expression",
       "",
       "{return: [{by: field, key: nosuch, name: a}, {by: deep, key: nosuch, name: b}]}",
       true,
       {},
       {}},
      {"deep searches anonymous nodes too",
       "f(a);",
       "call_expression",
       "",
       "{return: [{by: deep, key: ')', name: p}]}",
       true,
       {{"p", ")"}},
       {}},
      {"type looks at direct children only",
       "f(g(a));",
       "arguments",
       "(g(a))",
       "{return: [{by: type, key: '(', name: p}, {by: type, key: identifier, name: i}]}",
       true,
       {{"p", "("}},
       {}},
      {"parent finds a sibling by field",
       "router.get;",
       "property_identifier",
       "get",
       "{return: [{by: parent, key: object, name: obj}]}",
       true,
       {{"obj", "router"}},
       {}},
      {"parent on the root falls back",
       "x;",
       "program",
       "",
       "{return: [{name: a}, {by: parent, key: object, name: b}]}",
       true,
       {{"a", "x;\n"}, {"b", "x;\n"}},
       {}},
      {"type true stores the kind",
       "f(a);",
       "call_expression",
       "",
       "{return: [{name: k, type: true}]}",
       true,
       {{"k", "call_expression"}},
       {}},
      {"type true in array mode stores the text",
       "f(a);",
       "call_expression",
       "",
       "{array: true, return: [{name: k, type: true}], set: [{key: s, value: v}]}",
       true,
       {},
       {{{"k", "f(a)"}, {"s", "v"}}}},
      {"a failed array rule leaves its row",
       "f(a);",
       "call_expression",
       "",
       "{type: call_expression, child: [{type: arguments, array: true, return: [{name: n}], "
       "optional_child: [{type: string}]}]}",
       true,
       {},
       {{{"n", "(a)"}}}},
      {"values of a failed alternative stay",
       "f(a);",
       "call_expression",
       "",
       "{type: call_expression, optional_child: [{type: arguments, return: [{name: args}], "
       "child: [{type: string}]}, {type: identifier}]}",
       true,
       {{"args", "(a)"}},
       {}},
      {"array mode is inherited through child only",
       "f(a, b);",
       "call_expression",
       "",
       "{array: true, child: [{type: arguments, child: [{type: identifier, return: [{name: "
       "i}]}]}], "
       "optional_child: [{type: identifier, return: [{name: o}]}]}",
       true,
       {{"o", "f"}},
       {{{"i", "b"}}}},
      {"a failing top-level rule leaves nothing",
       "f(a);",
       "call_expression",
       "",
       "{return: [{name: v}], child: [{type: string}]}",
       false,
       {},
       {}},
      {"quotes count as one character",
       "require(\"express\").Router();",
       "call_expression",
       "require(\"express\").Router()",
       "{value: \"require('express').Router()\"}",
       true,
       {},
       {}},
      {"backquotes do not",
       "require(`express`).Router();",
       "call_expression",
       "require(`express`).Router()",
       "{value: \"require('express').Router()\"}",
       false,
       {},
       {}},
      {"a value is compared whole", "f(ab);", "identifier", "ab", "{value: a}", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must hold under both grammars, with the rule resolved for the same grammar as the
    // tree.
    for (const TSLanguage* grammar : {tree_sitter_javascript(), tree_sitter_typescript()}) {
      // The added newline belongs to the program node, which is why cases that store the text of
      // the root expect "x;\n".
      Source src(std::string(c.source) + "\n", grammar);
      Lookup lookup(src.text);
      const model::RulesetNode rule = FlowRule(c.rule, grammar);  // the result's set values view it
      auto result = lookup.NodeLookup(src.Find(c.kind, c.text), rule);
      // The first wrong outcome ends the whole test; the trace above names the case.
      ASSERT_EQ(result.has_value(), c.matched);
      if (!result) continue;
      EXPECT_EQ(result->Data, c.data);
      EXPECT_EQ(result->ArrayData, c.rows);
    }
  }
}

// A known parent spares the look-up and gives the same answer.
TEST(LookupTest, GivenParent) {
  // The rule asks for the field object, which can only be judged through the parent. The parent
  // passed in is taken at its word: a null one makes the same node fail although the tree has a
  // parent for it.
  Source src("a.b;\n", tree_sitter_javascript());
  TSNode member = src.Find("member_expression");
  TSNode object = src.Find("identifier", "a");
  Lookup lookup(src.text);
  model::RulesetNode rule = FlowRule("{name: object}", tree_sitter_javascript());
  EXPECT_TRUE(lookup.NodeLookup(object, rule, member));
  EXPECT_FALSE(lookup.NodeLookup(object, rule, TSNode{}));  // told it is a root
  // A null node is no match, even without a parent given.
  EXPECT_FALSE(lookup.NodeLookup(TSNode{}, rule));
}

// Depth counts from the start node, which is level 0. Below the arguments, a, g(b) and [c] are on
// level 1, g and c on level 2, and b on level 3.
TEST(FindTest, ChildByTypeAndChildrenByType) {
  Source src("f(a, g(b), [c]);\n", tree_sitter_javascript());
  TSNode args = src.Find("arguments");
  Kinds ids(tree_sitter_javascript(), {"identifier"});
  Kinds calls(tree_sitter_javascript(), {"call_expression", "array"});
  // Without a grammar the kinds are compared by name and must find the same nodes as resolved
  // ones.
  Kinds by_name(nullptr, std::vector<std::string>{"identifier"});
  auto texts = [&](const std::vector<TSNode>& nodes) {
    std::vector<std::string> out;
    for (TSNode n : nodes) {
      out.emplace_back(
          src.text.substr(ts_node_start_byte(n), ts_node_end_byte(n) - ts_node_start_byte(n)));
    }
    return out;
  };

  // A negative depth finds nothing, not even the start node; depth 0 looks at the start node
  // alone, as the search for arguments below shows.
  EXPECT_TRUE(ts_node_is_null(FindChildByType(args, ids, -1)));
  EXPECT_TRUE(ts_node_is_null(FindChildByType(args, ids, 0)));
  EXPECT_EQ(texts({FindChildByType(args, ids, 1)}), std::vector<std::string>{"a"});
  EXPECT_EQ(texts({FindChildByType(args, by_name, 1)}), std::vector<std::string>{"a"});
  EXPECT_TRUE(ts_node_eq(FindChildByType(args, Kinds(nullptr, {"arguments"}), 0), args));

  EXPECT_EQ(texts(FindChildrenByType(args, ids, 1)), (std::vector<std::string>{"a"}));
  // Depth 3 just reaches b, and the hits come in pre-order: b, on level 3, stands before c, on
  // level 2.
  EXPECT_EQ(texts(FindChildrenByType(args, ids, 3)),
            (std::vector<std::string>{"a", "g", "b", "c"}));
  // No descent below a hit.
  EXPECT_EQ(texts(FindChildrenByType(args, calls, 9)), (std::vector<std::string>{"g(b)", "[c]"}));
  EXPECT_TRUE(FindChildrenByType(args, ids, -1).empty());
  // The identifier b is a leaf of another kind, so there is nothing to find in it at any depth.
  EXPECT_TRUE(FindChildrenByType(src.Find("identifier", "b"), calls, 5).empty());
}

// Deeply nested sources are parsed, searched and matched without exhausting
// the stack; the deep search stops 9,999 levels down.
TEST(FindTest, DeepNesting) {
  // Counted from the root, the number lies 100,002 levels down: one for the statement, 100,000 for
  // the arrays and one for itself. That is far beyond the deep search, but within INT_MAX.
  const int depth = 100000;
  Source src(std::string(depth, '[') + "1" + std::string(depth, ']') + ";\n",
             tree_sitter_javascript());
  ASSERT_NE(src.tree, nullptr);
  const TSLanguage* js = tree_sitter_javascript();
  Kinds numbers(js, {"number"});
  EXPECT_TRUE(ts_node_is_null(FindChildByType(src.Root(), numbers, kDeepSearchDepth)));
  EXPECT_FALSE(ts_node_is_null(FindChildByType(src.Root(), numbers, INT_MAX)));
  EXPECT_EQ(FindChildrenByType(src.Root(), numbers, INT_MAX).size(), 1u);

  Lookup lookup(src.text);
  // The child rules descend three levels from the root, while the deep returns search the whole
  // tree from there. The number is out of reach and leaves no value, and the outermost array is
  // found near the top.
  auto result = lookup.NodeLookup(
      src.Root(),
      FlowRule("{return: [{by: deep, key: number, name: n}, {by: deep, key: array, name: a}], "
               "child: [{type: expression_statement, child: [{type: array, "
               "child: [{type: array}]}]}]}",
               js));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Data.count("n"), 0u);
  // The outermost array spans everything but the semicolon and the newline: 100,000 opening
  // brackets, the digit and 100,000 closing ones, 200,001 characters.
  EXPECT_EQ(result->Data.at("a").size(), 2u * depth + 1);

  // With 5,000 arrays the number lies 5,002 levels below the root, inside the limit, so the same
  // kind of search now finds it.
  Source shallow(std::string(5000, '[') + "7" + std::string(5000, ']') + ";\n", js);
  Lookup lookup2(shallow.text);
  auto found = lookup2.NodeLookup(shallow.Root(),
                                  FlowRule("{return: [{by: deep, key: number, name: n}]}", js));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Data.at("n"), "7");
}

// The first node of a kind within a depth, against a plain scan of the index,
// from every node and for every depth bound that makes a difference.
TEST(SyntaxIndexTest, FirstOfKindWithinADepth) {
  const TSLanguage* js = tree_sitter_javascript();
  Source src("a([b, [c, [d]], e], f(g(h)), [[[i]]], j);\nk(l.m.n, [[o]]);\n", js);
  SyntaxIndex index(src.tree.get());
  const std::vector<SyntaxIndex::Entry>& entries = index.Entries();
  // The symbol number is taken from a known identifier, so the scan and the index compare the very
  // same value.
  const TSSymbol identifier = entries[index.Find(src.Find("identifier", "a"))].symbol;
  size_t hits = 0;
  for (uint32_t at = 0; at < entries.size(); ++at) {
    // The deepest node, h, lies on level 8, so from the root the bounds run from the root alone to
    // one level past the whole tree.
    for (uint32_t extra = 0; extra <= 9; ++extra) {
      // Depths in the index count from the root of the tree and not from the start node, so the
      // bound is made absolute here.
      const uint32_t maxDepth = entries[at].depth + extra;
      uint32_t expected = SyntaxIndex::kNone;
      // Entries are in pre-order and end is one past the last node below the start, so this range
      // is exactly its subtree. The first hit in it is the answer the index must give; kNone
      // stands for no hit.
      for (uint32_t i = at; i < entries[at].end; ++i) {
        if (entries[i].symbol == identifier && entries[i].depth <= maxDepth) {
          expected = i;
          break;
        }
      }
      hits += expected != SyntaxIndex::kNone ? 1 : 0;
      ASSERT_EQ(index.FirstOfKind(identifier, at, entries[at].end, maxDepth), expected)
          << "from " << at << " depth " << maxDepth;
    }
  }
  // Guards against a comparison that passes because both sides found nothing everywhere.
  EXPECT_GT(hits, 0u);
}

// A deep search passes over the nodes that lie deeper than it goes, also when
// they come first: in a chain of calls the first identifier in pre-order is
// the deepest one.
TEST(LookupTest, DeepSearchSkipsWhatLiesTooDeep) {
  const TSLanguage* js = tree_sitter_javascript();
  std::string chain = "app";
  // Each link adds a call and a member expression around the chain so far, so 6,000 links put app
  // 12,000 levels below the outermost call. The identifier last is a direct child of the array.
  for (int i = 0; i < 6000; ++i) chain += ".get(1)";
  Source src("x = [" + chain + ", last];\n", js);
  Lookup lookup(src.text);
  const TSNode array = src.Find("array");
  auto result =
      lookup.NodeLookup(array, FlowRule("{return: [{by: deep, key: identifier, name: id}, "
                                        "{by: deep, key: property_identifier, name: p}]}",
                                        js));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Data.at("id"), "last");  // "app" lies 12,000 levels down
  EXPECT_EQ(result->Data.at("p"), "get");    // the outermost call's
}

// Matching every rule of the language on every node of a file costs work in
// proportion to the file, whatever its shape: four times the links or levels
// cost at most about four times the work.
TEST(LookupTest, WorkGrowsWithTheSizeOfTheFile) {
  auto rules = testing::LanguageRules("JavaScript");
  // The sources come from plain function pointers, which the lambdas below convert to because they
  // capture nothing.
  struct Shape {
    const char* name;
    std::string (*source)(int n);
  };
  const Shape shapes[] = {
      {"chained calls",
       [](int n) {
         std::string s = "app";
         for (int i = 0; i < n; ++i) s += ".get(\"/r" + std::to_string(i) + "\", h)";
         return "const express = require('express');\nconst app = express();\n" + s + ";\n";
       }},
      {"nested calls",
       [](int n) {
         // Each call adds two levels, the call and its arguments, so the depth grows with n as
         // fast as the length does.
         std::string s = "x = ";
         for (int i = 0; i < n; ++i) s += "f(";
         return s + "1" + std::string(n, ')') + ";\n";
       }},
      {"nested brackets", [](int n) { return std::string(n, '[') + std::string(n, ']') + ";\n"; }},
      {"member chain",
       [](int n) {
         // The index is taken modulo 10 to keep each link at three characters, so the text grows
         // in step with n.
         std::string s = "x = a";
         for (int i = 0; i < n; ++i) s += ".p" + std::to_string(i % 10);
         return s + ";\n";
       }},
  };
  // Counts steps instead of measuring time, so the result does not depend on the speed or load of
  // the machine.
  auto work = [&](const std::string& text) {
    Source src(text, tree_sitter_javascript());
    SyntaxIndex index(src.tree.get());
    Lookup lookup(src.text);
    // The positions passed to NodeLookupAt are positions in this index, so the Lookup must work
    // with the same one. The index is declared first and therefore outlives the Lookup.
    lookup.UseIndex(&index);
    const size_t before = lookup.Work();
    for (uint32_t at = 0; at < index.Entries().size(); ++at) {
      // Anonymous nodes such as brackets and commas are passed over as starting points.
      if (!index.Entries()[at].named) continue;
      for (const auto& [name, set] : *rules) {
        for (const model::RulesetNode& rule : set.Data) {
          lookup.NodeLookupAt(index.Entries()[at].node, at, rule);
        }
      }
    }
    return lookup.Work() - before;
  };
  for (const Shape& shape : shapes) {
    // From 3,000 to 12,000 the size grows fourfold. Linear work grows about fourfold too and stays
    // under the bound of 6, while quadratic work would grow about sixteenfold and fail.
    const double small = static_cast<double>(work(shape.source(3000)));
    const double large = static_cast<double>(work(shape.source(12000)));
    EXPECT_LE(large, 6 * small) << shape.name;
  }
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages
