#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/domain/model/names.h"
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/javascript/usecase.h"
#include "internal/parts/analyzer/usecase/languages/languages.h"
#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "support/allocations.h"
#include "support/analysis.h"

namespace tarvex::parts::analyzer::usecase::languages {
namespace {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;
using testing::NodeText;
using testing::ReachableNodes;

using BindFn = std::function<Binding(FileBuilder&, const model::RulesetNode&, model::LookupResult&,
                                     CustomNode*, CustomNode*)>;

// A binder that runs a function of the test.
class FnBinder : public BindingPerformer {
 public:
  explicit FnBinder(BindFn fn) : fn_(std::move(fn)) {}
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, CustomNode* node,
                         CustomNode* parent) override {
    return fn_(data, rule, match, node, parent);
  }

 private:
  BindFn fn_;
};

std::shared_ptr<BindingPerformer> Fn(BindFn fn) {
  return std::make_shared<FnBinder>(std::move(fn));
}

// One binder call as a test sees it.
struct Seen {
  const CustomNode* node;
  std::string set;
  std::string rule;    // the rule's rule_name
  std::string text;    // the matched node's text
  std::string parent;  // the closest named parent's name, "-" for none
};

// A binder that records its calls and answers with `answer`.
std::shared_ptr<BindingPerformer> Recorder(std::string set, std::vector<Seen>* seen,
                                           Binding answer = {}) {
  return Fn([set = std::move(set), seen, answer = std::move(answer)](
                FileBuilder& data, const model::RulesetNode& rule, model::LookupResult&,
                CustomNode* node, CustomNode* parent) {
    seen->push_back(
        {node, set, rule.RuleName, NodeText(data, node), parent ? parent->Name.Get() : "-"});
    return answer;
  });
}

// Names the node after the match's "name" value, as a function declaration.
std::shared_ptr<BindingPerformer> Namer() {
  return Fn([](FileBuilder&, const model::RulesetNode&, model::LookupResult& match,
               CustomNode* node, CustomNode*) {
    node->Name = Value(match.Data, "name");
    node->Type = CustomNodeType::kFunctionDeclaration;
    return Binding{std::nullopt, true};
  });
}

std::shared_ptr<const model::RulesetMap> Rules(const std::string& yaml, const TSLanguage* grammar) {
  model::FileData file;
  file.File = yaml;
  auto [rules, err] = rules::usecase::UnmarshalRulesets({file}, grammar);
  EXPECT_FALSE(err) << err.Message();
  return std::make_shared<const model::RulesetMap>(std::move(rules));
}

const TSLanguage* Js() { return tree_sitter_javascript(); }

// Runs the default analyser with the binder tables and rules given.
struct Analysed {
  std::shared_ptr<model::AnalyzerData> data;

  Analysed(const std::string& source, const std::string& rules, Binders base, Binders advanced,
           const std::string& shortPath = "src/app.js", const TSLanguage* grammar = Js()) {
    testing::SourceCase c;
    c.Language = "JavaScript";
    c.ShortPath = shortPath;
    c.Source = source;
    c.Rules = Rules(rules, grammar);
    data = testing::Analyze(
        [&](model::CustomTree tree, auto r) {
          auto a = NewDefaultAnalyzerUC(std::move(tree), r);
          a->SetBinders(base, advanced);
          return a;
        },
        c);
  }
  CustomNode* Root() const { return data->TrustBoundaryNode; }
  // The analysis nodes whose syntax node has that text (and kind, when given).
  std::vector<CustomNode*> Nodes(const std::string& text, const std::string& kind = "") const {
    std::vector<CustomNode*> out;
    for (CustomNode* n : ReachableNodes(Root())) {
      if (NodeText(*data, n) == text && (kind.empty() || kind == ts_node_type(n->Node))) {
        out.push_back(n);
      }
    }
    return out;
  }
  CustomNode* Node(const std::string& text, const std::string& kind = "") const {
    auto all = Nodes(text, kind);
    EXPECT_EQ(all.size(), 1u) << text;
    return all.empty() ? nullptr : all[0];
  }
};

// The named syntax nodes of a tree in pre-order, by kind.
std::vector<std::string> NamedKinds(TSNode root) {
  std::vector<std::string> out;
  std::vector<TSNode> stack{root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    out.emplace_back(ts_node_type(n));
    for (uint32_t i = ts_node_named_child_count(n); i > 0; --i) {
      stack.push_back(ts_node_named_child(n, i - 1));
    }
  }
  return out;
}

TEST(DefaultAnalyzerTest, WithoutBindersNeitherPassRuns) {
  auto tree = testing::ParseSource("JavaScript", "a.js", "f();");
  auto analyzer = NewDefaultAnalyzerUC(tree, testing::LanguageRules("JavaScript"));
  auto [base, err] = analyzer->AnalyzeBase();
  EXPECT_TRUE(err.Is(model::ErrNotSupported));
  EXPECT_EQ(base, nullptr);
  auto [advanced, advErr] = analyzer->AnalyzeAdvanced();
  EXPECT_TRUE(advErr.Is(model::ErrNotSupported));
  EXPECT_EQ(advanced, nullptr);
}

// A file's analysis holds the file and its rules; the hashes of its text
// serve the passes only.
TEST(DefaultAnalyzerTest, FreshDataHoldsTheFile) {
  auto tree = testing::ParseSource("JavaScript", "a.js", "f();");
  auto analyzer = NewDefaultAnalyzerUC(tree, testing::LanguageRules("JavaScript"));
  analyzer->SetBinders({}, {});
  auto [data, err] = analyzer->AnalyzeBase();
  ASSERT_FALSE(err);
  EXPECT_EQ(data->CustomTree.Tree, tree.Tree);
  EXPECT_EQ(data->Rules, testing::LanguageRules("JavaScript"));
  ASSERT_NE(data->TrustBoundaryNode, nullptr);
  EXPECT_TRUE(ts_node_eq(data->TrustBoundaryNode->Node, ts_tree_root_node(tree.Tree.get())));
  EXPECT_NE(data->Hashes, nullptr);
  auto [advanced, advErr] = analyzer->AnalyzeAdvanced();
  ASSERT_FALSE(advErr);
  EXPECT_EQ(advanced, data);
  EXPECT_EQ(data->Hashes, nullptr);
}

TEST(DefaultAnalyzerTest, EmptyFileIsTheRootAlone) {
  Analysed run("", "r: [{type: identifier}]", {}, {});
  CustomNode* root = run.Root();
  EXPECT_TRUE(root->Child.empty());
  EXPECT_EQ(root->Parent, nullptr);
  ASSERT_NE(root->Location, nullptr);
  EXPECT_EQ(root->Location->Line, 1u);
  EXPECT_EQ(root->Location->Symbol, 1u);
  EXPECT_EQ(root->Location->Path, "src/app.js");
  EXPECT_EQ(root->Description.Text(), "");
  EXPECT_EQ(root->TrustBoundaryNode, root);
}

// One analysis node per named syntax node (comments included), none for
// punctuation and keywords, each placed (1-based line, byte column) and
// described with the file's short path; the tree mirrors the syntax tree.
TEST(DefaultAnalyzerTest, BasePassMirrorsTheNamedSyntaxNodes) {
  const std::string source =
      "// about\n"
      "function outer(a) {\n"
      "  let s = \"\xC3\xA9\xC3\xA9\"; foo(s);\n"
      "}\n";
  Analysed run(source, "r: [{type: nosuch}]", {}, {});
  CustomNode* root = run.Root();

  std::vector<std::string> kinds;
  for (CustomNode* n : ReachableNodes(root)) kinds.emplace_back(ts_node_type(n->Node));
  EXPECT_EQ(kinds, NamedKinds(ts_tree_root_node(run.data->CustomTree.Tree.get())));
  EXPECT_EQ(kinds[1], "comment");

  for (CustomNode* n : ReachableNodes(root)) {
    EXPECT_EQ(n->TrustBoundaryNode, root);
    if (n == root) continue;
    EXPECT_EQ(n->Description.Text(), "filepath: src/app.js\n");
    ASSERT_NE(n->Parent, nullptr);
    EXPECT_EQ(n->KnownParents, std::vector<CustomNode*>{n->Parent});
    EXPECT_TRUE(n->Parent->HasChild(n));
    EXPECT_EQ(n->Location->Path, "src/app.js");
    EXPECT_EQ(n->Type, CustomNodeType::kEmpty);
    EXPECT_EQ(n->SchemaType, CustomNodeSchemaType::kUnknown);
  }
  CustomNode* call = run.Node("foo(s)");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->Location->Line, 3u);
  EXPECT_EQ(call->Location->Symbol, 19u);  // bytes: the two é take four
  CustomNode* param = run.Node("a", "identifier");
  EXPECT_EQ(param->Location->Line, 2u);
  EXPECT_EQ(param->Location->Symbol, 16u);
}

TEST(DefaultAnalyzerTest, EmptyShortPathLeavesDescriptionsEmpty) {
  Analysed run("f(a);", "r: [{type: nosuch}]", {}, {}, "");
  for (CustomNode* n : ReachableNodes(run.Root())) {
    EXPECT_EQ(n->Description.Text(), "");
    EXPECT_EQ(n->Location->Path, "");
  }
}

// Base binders run in pre-order with the closest named parent as it stood;
// the advanced ones see the names the base pass gave.
TEST(DefaultAnalyzerTest, ClosestNamedParent) {
  const std::string source =
      "function outer(a) {\n"
      "  function inner() { b; }\n"
      "  c;\n"
      "}\n"
      "d;\n";
  const std::string rules =
      "names: [{type: function_declaration, return: [{by: field, key: name, name: name}]}]\n"
      "ids: [{type: identifier}]\n";
  std::vector<Seen> base, advanced;
  Analysed run(source, rules, {{"names", Namer()}, {"ids", Recorder("ids", &base)}},
               {{"ids", Recorder("ids", &advanced)}});
  // A function's own name lies below the function: its parent is the function.
  const std::vector<std::pair<std::string, std::string>> want = {{"outer", "outer"}, {"a", "outer"},
                                                                 {"inner", "inner"}, {"b", "inner"},
                                                                 {"c", "outer"},     {"d", "-"}};
  for (const auto* seen : {&base, &advanced}) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const Seen& s : *seen) got.emplace_back(s.text, s.parent);
    EXPECT_EQ(got, want);
  }
}

// In the base pass a rule set stops at the first rule whose binder returns a
// result or reports handled; in the advanced pass every matching rule of
// every rule set is bound.
TEST(DefaultAnalyzerTest, WhichMatchesReachTheBinders) {
  const std::string rules =
      "s: [{rule_name: one, type: call_expression}, {rule_name: two, type: call_expression},\n"
      "    {rule_name: three, type: identifier}]\n"
      "t: [{rule_name: four}]\n";
  const std::string source = "f();";
  struct Case {
    std::string name;
    Binding answer;
    std::vector<std::string> wantBase;
  };
  model::BindingResult result;
  const std::vector<Case> cases = {
      {"neither", {}, {"one", "two", "three"}},
      {"handled", {std::nullopt, true}, {"one", "three"}},
      {"result", {result, false}, {"one", "three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Seen> base, advanced, other;
    Analysed run(source, rules, {{"s", Recorder("s", &base, c.answer)}},
                 {{"s", Recorder("s", &advanced, c.answer)}, {"t", Recorder("t", &other)}});
    std::vector<std::string> got;
    for (const Seen& s : base) got.push_back(s.rule);
    EXPECT_EQ(got, c.wantBase);
    got.clear();
    for (const Seen& s : advanced) got.push_back(s.rule);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
    // A rule without a kind fits every node: program, statement, call, identifier, arguments.
    EXPECT_EQ(other.size(), 5u);
  }
}

// Rule sets without a binder are never tried; a binder without a rule set
// does nothing; a rule set bound twice is bound by its first entry.
TEST(DefaultAnalyzerTest, BinderTables) {
  std::vector<Seen> first, second, none;
  Analysed run("f();", "s: [{type: identifier}]\nunbound: [{type: identifier}]\n",
               {{"s", Recorder("s", &first)},
                {"s", Recorder("s", &second)},
                {"missing", Recorder("missing", &none)}},
               {});
  EXPECT_EQ(first.size(), 1u);
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(none.empty());
}

// Rules decoded without a grammar compare kinds by name; they find the same
// matches as rules resolved for the grammar.
TEST(DefaultAnalyzerTest, UnresolvedRulesMatchByKindName) {
  const std::string rules = "s: [{type: identifier}, {type: ERROR}, {type: string}]\n";
  const std::string source = "f('x'); g(a b);";
  std::vector<Seen> resolved, byName;
  Analysed a(source, rules, {}, {{"s", Recorder("s", &resolved)}}, "a.js", Js());
  Analysed b(source, rules, {}, {{"s", Recorder("s", &byName)}}, "a.js", nullptr);
  std::vector<std::string> x, y;
  for (const Seen& s : resolved) x.push_back(s.text);
  for (const Seen& s : byName) y.push_back(s.text);
  EXPECT_EQ(x, y);
  EXPECT_EQ(x, (std::vector<std::string>{"f", "'x'", "g", "a", "b", "b"}));  // ERROR, identifier
}

// An error node is named after its text and typed "error"; no base binder
// runs on it, its named children are analysed, the advanced binders see it.
TEST(DefaultAnalyzerTest, ErrorNodes) {
  std::vector<Seen> base, advanced;
  Analysed run("f(a b);", "s: [{}]", {{"s", Recorder("s", &base)}},
               {{"s", Recorder("s", &advanced)}});
  auto errors = testing::FindNodes(run.Root(), [](const CustomNode* n) {
    return n->SchemaType == CustomNodeSchemaType::kError;
  });
  ASSERT_EQ(errors.size(), 1u);
  CustomNode* error = errors[0];
  EXPECT_EQ(error->Name, NodeText(*run.data, error));
  EXPECT_FALSE(error->Name.empty());
  EXPECT_EQ(error->Type, CustomNodeType::kEmpty);
  for (const Seen& s : base) EXPECT_NE(s.node, error);
  bool advancedSawIt = false;
  for (const Seen& s : advanced) advancedSawIt |= s.node == error;
  EXPECT_TRUE(advancedSawIt);
  size_t named = 0;
  for (CustomNode* c : error->Child) named += c != nullptr;
  EXPECT_EQ(named, ts_node_named_child_count(error->Node));
}

// A node that a base binder gives a parent while its subtree is analysed is
// not attached to its syntax parent.
TEST(DefaultAnalyzerTest, ReparentedNodeStaysWithItsNewParent) {
  CustomNode* adopter = nullptr;
  auto adopt = Fn([&adopter](FileBuilder&, const model::RulesetNode&, model::LookupResult&,
                             CustomNode* node, CustomNode*) {
    if (adopter == nullptr) {
      adopter = node;  // the first call: f(x)
    } else {
      node->AddParent(adopter);  // the argument list
    }
    return Binding{};
  });
  Analysed run("f(x);", "s: [{type: call_expression}, {type: arguments}]", {{"s", adopt}}, {});
  CustomNode* args = nullptr;
  for (CustomNode* n : ReachableNodes(run.Root())) {
    if (std::string(ts_node_type(n->Node)) == "arguments") args = n;
  }
  EXPECT_EQ(args, nullptr);  // reachable through no Child slot
  ASSERT_NE(adopter, nullptr);
  for (CustomNode* c : adopter->Child) {
    ASSERT_NE(c, nullptr);
    EXPECT_STRNE(ts_node_type(c->Node), "arguments");
  }
}

// The advanced pass visits a node reached from two parents once, follows
// children appended while it walks, skips empty slots and nodes without a
// syntax node, and keeps the last node of a name in AttributesNodes.
TEST(DefaultAnalyzerTest, AdvancedPassWalksTheAnalysisTree) {
  const std::string source = "a; b; c;";
  std::map<std::string, int> visits;
  CustomNode* synthetic = model::NewCustomNode();
  synthetic->Name = "synthetic";
  auto binder = Fn([&](FileBuilder& data, const model::RulesetNode&, model::LookupResult&,
                       CustomNode* node, CustomNode*) {
    const std::string text = NodeText(data, node);
    ++visits[text];
    CustomNode* program = data.TrustBoundaryNode;
    if (text == "a;") {
      program->Child[1]->AddChild(program->Child[0]);  // a; is also below b;
      program->Child[2]->AddChild(program->Child[0]);
      program->AddChild(synthetic);
      program->AddChild(nullptr);
      program->AddChild(program->Child[2]);
    }
    if (text == "b" || text == "c") {
      node->Name = "same";
      node->AddAttributes({text});
    }
    return Binding{};
  });
  Analysed run(source, "s: [{type: expression_statement}, {type: identifier}]", {},
               {{"s", binder}});
  EXPECT_EQ(visits, (std::map<std::string, int>{
                        {"a;", 1}, {"a", 1}, {"b;", 1}, {"b", 1}, {"c;", 1}, {"c", 1}}));
  EXPECT_FALSE(synthetic->Checked);
  ASSERT_EQ(run.data->AttributesNodes.count("same"), 1u);
  EXPECT_EQ(NodeText(*run.data, run.data->AttributesNodes["same"]), "c");
  for (CustomNode* n : ReachableNodes(run.Root())) {
    if (n->HasNode()) {
      EXPECT_TRUE(n->Checked);
    }
  }
}

// Deeply nested sources: every pass keeps its own stack.
TEST(DefaultAnalyzerTest, DeepNesting) {
  const int depth = 100000;
  size_t base = 0, advanced = 0;
  auto count = [](size_t* n) {
    return Fn([n](FileBuilder&, const model::RulesetNode&, model::LookupResult&, CustomNode*,
                  CustomNode*) {
      ++*n;
      return Binding{};
    });
  };
  const std::string rules = "s: [{type: array}]";
  {
    Analysed run(std::string(depth, '[') + std::string(depth, ']'), rules, {{"s", count(&base)}},
                 {{"s", count(&advanced)}});
    EXPECT_EQ(base, static_cast<size_t>(depth));
    EXPECT_EQ(advanced, static_cast<size_t>(depth));
  }
  // Unbalanced: error recovery.
  Analysed broken(std::string(depth / 4, '(') + "x", rules, {}, {});
  EXPECT_FALSE(ReachableNodes(broken.Root()).empty());
}

// --- Cost of a file's analysis ---------------------------------------------------

// The analysers of the languages, their binders installed.
std::shared_ptr<LanguageAnalyzer> PythonAnalyzer(model::CustomTree tree,
                                                 std::shared_ptr<const model::RulesetMap> rules) {
  auto analyzer = python::NewPythonAnalyzerUC(std::move(tree), std::move(rules));
  analyzer->SetBinders(python::BaseBinders(),
                       python::AdvancedBinders(std::make_shared<javascript::NodeRouter>(),
                                               std::make_shared<javascript::NodeEntity>(),
                                               std::make_shared<javascript::NodeExternalEntity>()));
  return analyzer;
}

// The text of `n` links, each made by `link` from its number.
std::string Repeated(int n, std::string (*link)(int)) {
  std::string text;
  for (int i = 0; i < n; ++i) text += link(i);
  return text;
}

// Analysing a file takes memory and work in proportion to the file, whatever
// its shape: four times the links or levels allocate at most about four
// times the bytes, and the long names are hashed reading no more than a few
// times the file's bytes. A name copied or hashed whole at every link of a
// chain (a called chain, the right side of a chained assignment) would cost
// sixteen times the bytes, and thousands of times the file's bytes read.
// Each file also imports a package and a local module, so that the searches
// of imported names and the linking run too; each is compacted as a run that
// only makes the layers compacts it.
TEST(DefaultAnalyzerTest, MemoryAndWorkGrowWithTheSizeOfTheFile) {
  if (!testing::AllocationCount::Available()) GTEST_SKIP() << "allocations are not counted";
  struct Shape {
    const char* name;
    const char* language;
    std::string (*source)(int n);
  };
  const Shape shapes[] = {
      {"chained calls", "JavaScript",
       [](int n) {
         return "const app = require('express')();\n" + std::string("app") +
                Repeated(n, [](int i) { return ".get(\"/r" + std::to_string(i) + "\", h)"; }) +
                ";\n";
       }},
      {"chained assignment", "JavaScript",
       [](int n) {
         return Repeated(n, [](int i) { return "a" + std::to_string(i) + " = "; }) + "1;\n";
       }},
      {"assigned functions, nested", "JavaScript",
       [](int n) {
         return Repeated(n, [](int i) { return "a" + std::to_string(i) + " = function () { "; }) +
                "g();" + Repeated(n, [](int) { return std::string(" };"); }) + "\n";
       }},
      {"nested calls as arguments", "JavaScript",
       [](int n) {
         return "const axios = require('axios');\nx = " +
                Repeated(n, [](int) { return std::string("axios.get(a, "); }) + "1" +
                std::string(n, ')') + ";\n";
       }},
      {"member chain", "JavaScript",
       [](int n) {
         return "x = a" + Repeated(n, [](int i) { return ".p" + std::to_string(i % 10); }) + ";\n";
       }},
      {"chained calls", "Python",
       [](int n) {
         return "from flask import Flask\nimport billing\napp = Flask(__name__)\nx = app" +
                Repeated(n, [](int i) { return ".get(\"/r" + std::to_string(i) + "\")"; }) +
                "\ny = billing" +
                Repeated(n, [](int i) { return ".get(\"/r" + std::to_string(i) + "\")"; }) + "\n";
       }},
      {"calls of calls", "Python",
       [](int n) {
         return "import requests\nimport billing\nx = requests.get(1)" +
                Repeated(n, [](int) { return std::string("(1)"); }) + "\ny = billing.get(1)" +
                Repeated(n, [](int) { return std::string("(1)"); }) + "\n";
       }},
      {"chained assignment", "Python",
       [](int n) {
         return Repeated(n, [](int i) { return "a" + std::to_string(i) + " = "; }) + "1\n";
       }},
      {"nested calls as arguments", "Python",
       [](int n) {
         return "import requests\nx = " +
                Repeated(n, [](int) { return std::string("requests.get(a, "); }) + "1" +
                std::string(n, ')') + "\n";
       }},
      {"binary operators", "Python",
       [](int n) {
         return "x = a" + Repeated(n, [](int i) { return " + a" + std::to_string(i); }) + "\n";
       }},
  };
  // As a run that only makes the layers: compacted between its passes and
  // its fold.
  auto analyze = [](const std::string& language, const std::string& source, Links imports) {
    testing::SourceCase c;
    c.Language = language;
    c.ShortPath = language == "Python" ? "app.py" : "app.js";
    c.Source = source;
    c.Imports = std::move(imports);
    testing::MappedSource mapped =
        testing::MapSource(language == "Python" ? PythonAnalyzer : javascript::NewJSAnalyzerUC, c);
    if (mapped.Data == nullptr) return std::shared_ptr<FileBuilder>();
    mapped.Data->Compact();
    ChainTables chain;
    return testing::FoldSource(mapped, c, chain);
  };
  const auto billing = analyze("Python", "def get():\n    pass\n", {});
  struct Cost {
    double bytes;
    double hashed;  // per byte of the file
  };
  auto cost = [&](const Shape& shape, int n) {
    const std::string source = shape.source(n);
    Links imports;
    if (source.find("import billing") != std::string::npos) imports["billing"] = billing;
    const size_t hashed = model::LongNameBytesHashed();
    testing::AllocationCount allocations;
    auto data = analyze(shape.language, source, imports);
    EXPECT_NE(data, nullptr);
    return Cost{static_cast<double>(allocations.Bytes()),
                static_cast<double>(model::LongNameBytesHashed() - hashed) / source.size()};
  };
  for (const Shape& shape : shapes) {
    const Cost small = cost(shape, 2000);
    const Cost large = cost(shape, 8000);
    EXPECT_LE(large.bytes, 6 * small.bytes) << shape.language << ", " << shape.name;
    EXPECT_LE(large.hashed, 16) << shape.language << ", " << shape.name;
  }
}

// --- ConnectImports ------------------------------------------------------------

// An imported file's data as its analysis would have left it.
struct Imported {
  std::shared_ptr<model::AnalyzerData> data = std::make_shared<model::AnalyzerData>();
  CustomNode* Declare(const std::string& name, const std::string& scope = "",
                      CustomNodeType type = CustomNodeType::kFunctionDeclaration) {
    CustomNode* n = model::NewCustomNode();
    n->Name = name;
    n->Type = type;
    data->DeclarationNodes[name][scope] = {CustomNodeType::kUnknown, n, nullptr};
    return n;
  }
  CustomNode* Export(const std::string& name) {
    CustomNode* n = model::NewCustomNode();
    n->Name = name;
    data->ExportNodeMapping[name] = n;
    return n;
  }
};

// A file that calls imported names, with ImportPaths and CallNodes filled,
// and the analyses its imports are linked to.
struct Importer {
  FileBuilder data;
  Links links;
  std::shared_ptr<LanguageAnalyzer> analyzer;
  Importer() {
    analyzer = NewDefaultAnalyzerUC(testing::ParseSource("JavaScript", "a.js", ""),
                                    testing::LanguageRules("JavaScript"));
  }
  CustomNode* Call(const std::string& local, const std::string& path,
                   const std::string& original = "") {
    CustomNode* n = model::NewCustomNode();
    n->Name = local;
    data.ImportPaths[local] = {path, original.empty() ? local : original};
    data.CallNodes[local].push_back(n);
    return n;
  }
  model::NodeListMap Connect(const ImportIsDirectory& dirs = {}) {
    return analyzer->ConnectImports(data, links, dirs);
  }
};

TEST(ConnectImportsTest, LocalAndUnanalysedCalls) {
  Importer file;
  CustomNode* local = model::NewCustomNode();
  file.data.CallNodes["helper"].push_back(local);
  CustomNode* get = file.Call("get", "axios");
  CustomNode* post = file.Call("post", "axios");
  file.links["axios"] = nullptr;
  CustomNode* missing = file.Call("x", "./not-seen");  // not linked at all
  auto unresolved = file.Connect();
  ASSERT_EQ(unresolved.size(), 2u);
  std::set<CustomNode*> axios(unresolved["axios"].begin(), unresolved["axios"].end());
  EXPECT_EQ(axios, (std::set<CustomNode*>{get, post}));
  EXPECT_EQ(unresolved["./not-seen"], std::vector<CustomNode*>{missing});
  EXPECT_TRUE(local->Child.empty());
  EXPECT_TRUE(file.data.DeclarationNodes.empty());
}

TEST(ConnectImportsTest, TargetChoice) {
  struct Case {
    std::string name;
    std::function<CustomNode*(Imported&)> setUp;  // gives the wanted target, or null
    std::string original{};                       // the name inside the module
    bool directory = false;
  };
  const std::vector<Case> cases = {
      {"export first",
       [](Imported& m) {
         m.Declare("f");
         return m.Export("f");
       }},
      {"module-level declaration", [](Imported& m) { return m.Declare("f"); }},
      {"export without node falls through",
       [](Imported& m) {
         m.data->ExportNodeMapping["f"] = nullptr;
         return m.Declare("f");
       }},
      {"class in any scope",
       [](Imported& m) {
         m.Declare("f", "inner");
         return m.Declare("f", "outer", CustomNodeType::kClassDeclaration);
       }},
      {"function in another scope only",
       [](Imported& m) {
         m.Declare("f", "inner");
         return nullptr;
       }},
      {"declaration without node",
       [](Imported& m) {
         m.data->DeclarationNodes["f"][""] = {};
         return nullptr;
       }},
      {"the only export, by another name", [](Imported& m) { return m.Export("other"); }, "f"},
      {"the only export, not for a directory",
       [](Imported& m) {
         m.Export("other");
         return nullptr;
       },
       "f", true},
      {"two exports, neither named",
       [](Imported& m) {
         m.Export("a");
         m.Export("b");
         return nullptr;
       },
       "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Imported module;
    CustomNode* want = c.setUp(module);
    Importer file;
    CustomNode* call = file.Call("local", "./m", c.original.empty() ? "f" : c.original);
    file.links["./m"] = module.data;
    auto unresolved = file.Connect({{"./m", c.directory}});
    EXPECT_TRUE(unresolved.empty());
    if (want == nullptr) {
      EXPECT_TRUE(call->Child.empty());
      EXPECT_TRUE(file.data.DeclarationNodes.empty());
      continue;
    }
    EXPECT_EQ(call->Child, std::vector<CustomNode*>{want});
    EXPECT_EQ(want->Parent, call);
    EXPECT_EQ(want->KnownParents, std::vector<CustomNode*>{call});
    ASSERT_EQ(file.data.DeclarationNodes.count("f"), 1u);
    const model::DeclarationInfo& info = file.data.DeclarationNodes["f"][""];
    EXPECT_EQ(info.Node, want);
    EXPECT_EQ(info.ScopeDeclarationType, CustomNodeType::kEmpty);
    EXPECT_EQ(info.Hash, nullptr);
  }
}

// Two calls of one imported function both get it as a child, the function's
// Parent is the one linked last; a call already below its target is not
// linked again; the importer's entry replaces one of the same name.
TEST(ConnectImportsTest, Links) {
  Imported module;
  CustomNode* f = module.Declare("f");
  Importer file;
  CustomNode* first = file.Call("f", "./m");
  CustomNode* second = model::NewCustomNode();
  file.data.CallNodes["f"].push_back(second);
  CustomNode* inside = model::NewCustomNode();
  f->AddChild(inside);
  file.data.CallNodes["f"].push_back(inside);
  CustomNode* localDecl = model::NewCustomNode();
  file.data.DeclarationNodes["f"][""] = {CustomNodeType::kUnknown, localDecl, nullptr};
  file.data.DeclarationNodes["f"]["g"] = {CustomNodeType::kUnknown, localDecl, nullptr};
  file.links["./m"] = module.data;
  file.Connect();
  EXPECT_EQ(first->Child, std::vector<CustomNode*>{f});
  EXPECT_EQ(second->Child, std::vector<CustomNode*>{f});
  EXPECT_TRUE(inside->Child.empty());
  EXPECT_EQ(f->Parent, second);
  EXPECT_EQ(f->KnownParents, (std::vector<CustomNode*>{first, second}));
  EXPECT_EQ(file.data.DeclarationNodes["f"][""].Node, f);
  EXPECT_EQ(file.data.DeclarationNodes["f"]["g"].Node, localDecl);
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages
