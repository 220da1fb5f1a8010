// Declarations, imports, exports and calls on JavaScript and TypeScript code.
#include <gtest/gtest.h>

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "js_analysis.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {
namespace {

using model::CustomNode;
using model::CustomNodeType;

std::vector<std::string> Attributes(const CustomNode* n) { return n->SchemaAttributes().Items(); }

std::set<std::string> Scopes(const model::AnalyzerData& data, const std::string& name) {
  std::set<std::string> out;
  auto it = data.DeclarationNodes.find(name);
  if (it == data.DeclarationNodes.end()) return out;
  for (const auto& [scope, info] : it->second) out.insert(scope);
  return out;
}

TEST(DeclarationTest, ScopesAndTypes) {
  for (const std::string language : {"JavaScript", "TypeScript"}) {
    SCOPED_TRACE(language);
    JsFile f(R"(
const limit = 10;
class Cart {
  total() { let sum = 0; return sum; }
}
function checkout(cart) {
  var paid = true;
}
)",
             language);
    const auto& data = *f.data;
    EXPECT_EQ(Scopes(data, "limit"), std::set<std::string>{""});
    EXPECT_EQ(Scopes(data, "Cart"), std::set<std::string>{""});
    EXPECT_EQ(Scopes(data, "total"), std::set<std::string>{"Cart"});
    EXPECT_EQ(Scopes(data, "sum"), std::set<std::string>{"total"});
    EXPECT_EQ(Scopes(data, "checkout"), std::set<std::string>{""});
    EXPECT_EQ(Scopes(data, "paid"), std::set<std::string>{"checkout"});
    EXPECT_EQ(f.Declared("limit")->Type, CustomNodeType::kVariableDeclaration);
    EXPECT_EQ(f.Declared("Cart")->Type, CustomNodeType::kClassDeclaration);
    EXPECT_EQ(f.Declared("total", "Cart")->Type, CustomNodeType::kFunctionDeclaration);
    EXPECT_EQ(f.Declared("checkout")->Type, CustomNodeType::kFunctionDeclaration);
    EXPECT_EQ(f.Declared("checkout")->SchemaType, model::CustomNodeSchemaType::kProcessNode);
    const model::DeclarationInfo& total = data.DeclarationNodes.at("total").at("Cart");
    EXPECT_EQ(total.ScopeDeclarationType, CustomNodeType::kClassDeclaration);
    EXPECT_EQ(data.DeclarationNodes.at("limit").at("").ScopeDeclarationType,
              CustomNodeType::kUnknown);
    // `return sum` is declared under its first identifier: sum is taken.
    EXPECT_EQ(f.Node("return_statement", "return sum;")->Name, "");
  }
}

// JavaScript keeps the first declaration of a name in a file.
TEST(DeclarationTest, FirstDeclarationOfANameIsKept) {
  JsFile f("const a = 1;\nfunction f() {\n  const a = 2;\n}\n");
  EXPECT_EQ(Scopes(*f.data, "a"), std::set<std::string>{""});
  EXPECT_EQ(f.Node("variable_declarator", "a = 1")->Name, "a");
  CustomNode* inner = f.Node("variable_declarator", "a = 2");
  EXPECT_EQ(inner->Name, "");
  EXPECT_EQ(inner->Type, CustomNodeType::kEmpty);
}

TEST(DeclarationTest, DestructuringDeclaresEveryName) {
  JsFile f("function login(req) {\n  const { email, password } = req.body;\n}\n");
  CustomNode* email = f.Declared("email", "login");
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email, f.Declared("password", "login"));
  EXPECT_EQ(email->Name, "password");
}

// The kind of the declared value and the string literal inside it.
TEST(DeclarationTest, ValueAttributes) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"const algo = \"SHA-256 hash\";", {"String", "sha-256"}},
      {"const retries = 5;", {"Integer"}},
      {"const enabled = true;", {"Boolean"}},
      {"const hosts = [];", {"Array"}},
      {"const client = connect();", {}},
      {"const token = 'https://auth.example.com/token';", {"String", "Url"}},
      {"const hash = 'd41d8cd98f00b204e9800998ecf8427e';",
       {"AES", "Blowfish", "DES", "MD5", "String", "Twofish"}},
  };
  for (const auto& [source, want] : cases) {
    for (const std::string language : {"JavaScript", "TypeScript"}) {
      SCOPED_TRACE(source + " " + language);
      JsFile f(source, language);
      ASSERT_EQ(f.data->DeclarationNodes.size(), 1u);
      CustomNode* n = f.data->DeclarationNodes.begin()->second.at("").Node;
      EXPECT_EQ(Attributes(n), want);
    }
  }
}

// A declaration rule without add_to_declarations cancels the declaration.
TEST(DeclarationTest, RuleWithoutDeclareCancels) {
  model::FileData file;
  file.File = R"(
declarations:
  - type: function_declaration
    add_to_declarations: true
    return: [{by: field, key: name, name: declaration_identifier}]
  - type: variable_declarator
    return: [{by: field, key: name, name: declaration_identifier}]
)";
  auto [rules, err] = rules::usecase::UnmarshalRulesets({file}, tree_sitter_javascript());
  ASSERT_FALSE(err);
  testing::SourceCase c;
  c.Language = "JavaScript";
  c.ShortPath = "a.js";
  c.Source = "function a() {}\nfunction b() { const b = 1; }\nconst a = 2;\n";
  c.Rules = std::make_shared<const model::RulesetMap>(rules);
  auto data = testing::Analyze(NewJSAnalyzerUC, c);
  EXPECT_EQ(data->DeclarationNodes.count("a"), 0u);
  EXPECT_EQ(Scopes(*data, "b"), std::set<std::string>{""});  // the scope b had no entry
  for (CustomNode* n : testing::ReachableNodes(data->TrustBoundaryNode)) {
    if (std::string(ts_node_type(n->Node)) == "variable_declarator") {
      EXPECT_EQ(n->Type, CustomNodeType::kUnknown);
      EXPECT_EQ(n->SchemaType, model::CustomNodeSchemaType::kUnknown);
      EXPECT_EQ(n->Name, "");
    }
  }
}

// A constructor parameter typed with a class of the same file hangs under
// that class's declaration only; one typed with an imported class waits in
// CallNodes for linking.
TEST(DeclarationTest, TypedParameters) {
  JsFile f(R"(
import { Mailer } from './mailer';
class UsersService {}
class UsersController {
  constructor(private readonly users: UsersService, private mailer: Mailer) {}
}
)",
           "TypeScript", "src/users.controller.ts");
  CustomNode* service = f.Declared("UsersService");
  CustomNode* users = f.Declared("users", "constructor");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->Type, CustomNodeType::kVariableDeclaration);
  EXPECT_EQ(users->Parent, service);
  EXPECT_EQ(users->KnownParents, std::vector<CustomNode*>{service});
  for (CustomNode* n : testing::ReachableNodes(f.data->TrustBoundaryNode)) {
    EXPECT_FALSE(n->HasChild(users));
  }
  CustomNode* mailer = f.Declared("mailer", "constructor");
  ASSERT_NE(mailer, nullptr);
  EXPECT_EQ(f.data->CallNodes.at("Mailer"), std::vector<CustomNode*>{mailer});
  EXPECT_EQ(f.data->UnresolvedCalls.at("./mailer"), std::vector<CustomNode*>{mailer});
}

// An injected repository: the identity of the first data store its chain
// knows, or none yet; entered in the chain's storages under its name either
// way.
TEST(DeclarationTest, DatabaseModelParameter) {
  const std::string source =
      "class S {\n"
      "  constructor(@InjectRepository(User) private repo: Repository<User>) {}\n"
      "}\n";
  {
    JsFile f(source, "TypeScript");
    CustomNode* repo =
        f.Node("required_parameter", "@InjectRepository(User) private repo: Repository<User>");
    EXPECT_EQ(repo->Name, "");
    EXPECT_EQ(repo->Type, CustomNodeType::kEmpty);
    EXPECT_EQ(f.chain.Storages.at("repo"), repo);
    EXPECT_EQ(f.chain.Tables.EntityIdentifiers.at("repo"), "User");
    EXPECT_EQ(f.data->DeclarationNodes.count("repo"), 0u);
  }
  ChainTables chain;
  CustomNode* store = model::NewCustomNode();
  store->Name = "postgres";
  store->SchemaType = model::CustomNodeSchemaType::kDatastoreNode;
  chain.Storages["postgres"] = store;
  JsFile f(source, "TypeScript", "src/s.ts", chain);
  CustomNode* repo =
      f.Node("required_parameter", "@InjectRepository(User) private repo: Repository<User>");
  EXPECT_EQ(repo->Id(), store->Id());
  EXPECT_EQ(repo->Name, "postgres");
  EXPECT_EQ(repo->SchemaType, model::CustomNodeSchemaType::kDatastoreNode);
  repo->AddAttributes({"shared"});
  EXPECT_TRUE(store->SchemaAttributes().Contains("shared"));
}

TEST(ImportTest, Forms) {
  JsFile f(R"(
import X, { a, b as c } from './m';
const express = require('express');
const { Router, json } = require('express');
const Company = require('./models').Company;
const db = require('./db-v1');
const db = require('./db-v2');
)");
  const auto& paths = f.data->ImportPaths;
  const std::vector<std::tuple<std::string, std::string, std::string>> want = {
      {"X", "./m", "X"},
      {"a", "./m", "a"},
      {"c", "./m", "b"},
      {"express", "express", "express"},
      {"Router", "express", "Router"},
      {"json", "express", "json"},
      {"Company", "./models", "Company"},
      {"db", "./db-v2", "db"},
  };
  EXPECT_EQ(paths.size(), want.size());
  for (const auto& [local, path, original] : want) {
    ASSERT_EQ(paths.count(local), 1u) << local;
    EXPECT_EQ(paths.at(local).Path, path) << local;
    EXPECT_EQ(paths.at(local).OriginalName, original) << local;
  }
  EXPECT_EQ(f.data->Imports, (std::set<model::ImportIdentifier>{"./m", "express", "./models",
                                                                "./db-v1", "./db-v2"}));
}

// Matches that lack the path or every name record nothing.
TEST(ImportTest, IncompleteMatches) {
  NodeImport binder;
  model::RulesetNode rule;
  for (const model::LookupReturn& values :
       {model::LookupReturn{{"import_from", "./m"}}, model::LookupReturn{{"import_name", "x"}},
        model::LookupReturn{{"import_name", "x"}, {"import_from", ""}}}) {
    FileBuilder data;
    model::LookupResult match;
    match.Data = values;
    Binding b = binder.PerformBinding(data, rule, match, model::NewCustomNode(), nullptr);
    EXPECT_FALSE(b.Handled);
    EXPECT_FALSE(b.Result);
    EXPECT_TRUE(data.ImportPaths.empty());
    EXPECT_TRUE(data.Imports.empty());
  }
}

TEST(ExportTest, Forms) {
  JsFile f(R"(
function sayHi() {}
function sayBye() {}
class Store {}
const a = 1;
const b = 2;
export { sayHi as hi, sayBye };
export default Store;
export const x = 1;
module.exports = { a, b: c };
module.exports.handler = function (event) {};
module.exports.helpers = { a, b };
)");
  const auto& map = f.data->ExportNodeMapping;
  EXPECT_EQ(map.at("hi"), f.Declared("sayHi"));
  EXPECT_EQ(map.at("sayBye"), f.Declared("sayBye"));
  EXPECT_EQ(map.at("Store"), f.Declared("Store"));
  EXPECT_EQ(map.at("a"), f.Declared("a"));
  EXPECT_EQ(map.at("c"), f.Declared("b"));
  EXPECT_EQ(map.at("handler"),
            f.Node("expression_statement", "module.exports.handler = function (event) {};"));
  EXPECT_EQ(map.at("helpers"), f.Declared("b"));  // the last row found is kept
  EXPECT_EQ(map.count("x"), 0u);
  EXPECT_EQ(map.size(), 7u);
}

TEST(ExportTest, UndeclaredNameIsNotExported) {
  JsFile f("export default abc;\n");
  EXPECT_TRUE(f.data->ExportNodeMapping.empty());
}

TEST(CallTest, ArgumentsAndLinks) {
  JsFile f(R"(
function notify(user) {}
class Mailer {}
function send(user, body) {
  notify(user, body);
  foo(user, body);
  const m = new Mailer(user);
  this.mailer.deliver(body);
}
)");
  CustomNode* notify = f.Declared("notify");
  CustomNode* call = f.Node("call_expression", "notify(user, body)");
  EXPECT_EQ(call->Type, CustomNodeType::kCall);
  EXPECT_EQ(call->Description.Text(), "filepath: src/app.js\narguments: user body \n");
  EXPECT_EQ(notify->Description.Text(), "filepath: src/app.js\narguments: user body \n");
  EXPECT_TRUE(call->HasChild(notify));
  EXPECT_EQ(notify->Parent, f.data->TrustBoundaryNode);  // keeps its own place

  CustomNode* foo = f.Node("call_expression", "foo(user, body)");
  EXPECT_EQ(foo->Type, CustomNodeType::kCall);
  EXPECT_EQ(f.data->CallNodes.at("foo"), std::vector<CustomNode*>{foo});
  EXPECT_EQ(foo->Description.Text(), "filepath: src/app.js\narguments: user body \n");

  CustomNode* created = f.Node("new_expression", "new Mailer(user)");
  EXPECT_TRUE(created->HasChild(f.Declared("Mailer")));
  EXPECT_EQ(f.data->CallNodes.count("mailer"), 1u);  // this.mailer.deliver(...)
}

// A name declared in two scopes, neither at module level nor a class:
// handled, but nothing to link.
TEST(CallTest, AmbiguousDeclarationIsNotLinked) {
  FileBuilder data;
  data.DeclarationNodes["run"]["a"].Node = model::NewCustomNode();
  data.DeclarationNodes["run"]["b"].Node = model::NewCustomNode();
  NodeCall binder;
  model::RulesetNode rule;
  model::LookupResult match;
  match.Data["declaration_identifier"] = "run";
  CustomNode* node = model::NewCustomNode();
  Binding got = binder.PerformBinding(data, rule, match, node, nullptr);
  EXPECT_TRUE(got.Handled);
  ASSERT_TRUE(got.Result);
  EXPECT_EQ(got.Result->Node, node);
  EXPECT_TRUE(node->Child.empty());
}

// serverless.yaml's rule comes first in TypeScript and is passed over.
TEST(DeclarationTest, TypeScriptVariablesAreDeclared) {
  JsFile f("const port = 8080;\n", "TypeScript", "src/main.ts");
  ASSERT_NE(f.Declared("port"), nullptr);
  EXPECT_EQ(Attributes(f.Declared("port")), std::vector<std::string>{"Integer"});
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
