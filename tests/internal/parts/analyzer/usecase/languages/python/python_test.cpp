#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/analysis.h"
#include "support/golden.h"
#include "support/log_capture.h"
#include "support/outline.h"
#include "support/run.h"

namespace tarvex::parts::analyzer::usecase::languages::python {
namespace {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;

std::shared_ptr<LanguageAnalyzer> Python(model::CustomTree tree,
                                         std::shared_ptr<const model::RulesetMap> rules) {
  auto analyzer = NewPythonAnalyzerUC(std::move(tree), std::move(rules));
  analyzer->SetBinders(BaseBinders(),
                       AdvancedBinders(std::make_shared<javascript::NodeRouter>(),
                                       std::make_shared<javascript::NodeEntity>(),
                                       std::make_shared<javascript::NodeExternalEntity>()));
  return analyzer;
}

// Analyses a Python source in the chain; `imports` are the analyses of the
// local modules it imports, by import path.
std::shared_ptr<FileBuilder> Analyze(const std::string& shortPath, const std::string& source,
                                     ChainTables& chain, Links imports = {}) {
  testing::SourceCase c;
  c.Language = "Python";
  c.ShortPath = shortPath;
  c.Source = source;
  c.Imports = std::move(imports);
  return testing::Analyze(Python, c, chain);
}

// The same in a chain of its own.
std::shared_ptr<FileBuilder> Analyze(const std::string& shortPath, const std::string& source) {
  ChainTables chain;
  return Analyze(shortPath, source, chain);
}

// --- Findings, keyed by names ---------------------------------------------------

nlohmann::ordered_json Describe(const CustomNode* n) {
  nlohmann::ordered_json j;
  j["name"] = n->Name;
  j["type"] = std::string(model::ToString(n->Type));
  j["schema_type"] = std::string(model::ToString(n->SchemaType));
  if (!n->SchemaAttributes().Empty()) j["attributes"] = n->SchemaAttributes().Items();
  if (n->Location != nullptr && !n->Location->Path.empty()) j["line"] = n->Location->Line;
  return j;
}

nlohmann::ordered_json Table(const model::NodeMap& table) {
  std::map<std::string, const CustomNode*> sorted(table.begin(), table.end());
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [key, node] : sorted) j[key] = node ? Describe(node) : nlohmann::ordered_json();
  return j;
}

// What a golden file holds for one analysis in its chain.
nlohmann::ordered_json Findings(const model::AnalyzerData& data, const ChainTables& chain) {
  nlohmann::ordered_json out;
  out["tree"] = testing::Outline(data.TrustBoundaryNode, Describe);
  out["routers"] = Table(data.Routers);
  out["routes"] = Table(data.Routes);
  out["datastores"] = Table(chain.Storages);
  out["external_entities"] = Table(data.ExternalEntities);
  std::map<std::string, std::vector<std::string>> attributes;
  for (const auto& [key, node] : data.AttributesNodes)
    attributes[key] = node->SchemaAttributes().Items();
  out["attribute_nodes"] = attributes;
  std::map<std::string, size_t> unresolved;
  for (const auto& [path, calls] : data.UnresolvedCalls) unresolved[path] = calls.size();
  out["unresolved_calls"] = unresolved;
  return out;
}

// Small real-looking programs, each named after the rule file whose findings
// it shows, and what their analysis finds, kept beside them (<name>.json;
// support/golden.h holds the update rule): one test per source file of
// testdata/analyzer/python.
class PythonGoldenTest : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(PythonGoldenTest, Findings) {
  const std::filesystem::path path = testing::AnalyzerTestdata() / GetParam();
  const std::string source = testing::ReadFileOrEmpty(path.string());
  ASSERT_FALSE(source.empty()) << path;
  ChainTables chain;
  auto data = Analyze("app/" + path.filename().string(), source, chain);
  ASSERT_NE(data, nullptr);
  testing::ExpectGolden(Findings(*data, chain), path.string() + ".json");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PythonGoldenTest,
    ::testing::ValuesIn(testing::FixtureFiles(testing::AnalyzerTestdata(), "python", {".py"})),
    [](const auto& info) { return testing::TestName(info.param.filename().string()); });

// --- Focused cases --------------------------------------------------------------

// The reachable node whose syntax node has that kind and text.
CustomNode* NodeAt(const model::AnalyzerData& data, const std::string& kind,
                   const std::string& text) {
  CustomNode* found = nullptr;
  for (CustomNode* n : testing::ReachableNodes(data.TrustBoundaryNode)) {
    if (n->HasNode() && kind == ts_node_type(n->Node) && testing::NodeText(data, n) == text) {
      EXPECT_EQ(found, nullptr) << "two nodes " << kind << " " << text;
      found = n;
    }
  }
  EXPECT_NE(found, nullptr) << "no node " << kind << " " << text;
  return found;
}

CustomNode* Declared(const model::AnalyzerData& data, const std::string& name,
                     const std::string& scope = "") {
  CustomNode* n = DeclaredNode(data, name, scope);
  EXPECT_NE(n, nullptr) << name << " in scope '" << scope << "'";
  return n;
}

std::vector<std::string> Scopes(const model::AnalyzerData& data, const std::string& name) {
  std::vector<std::string> out;
  auto it = data.DeclarationNodes.find(name);
  if (it != data.DeclarationNodes.end()) {
    for (const auto& [scope, info] : it->second) out.push_back(scope);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Has(const std::vector<CustomNode*>& list, const CustomNode* node) {
  return std::find(list.begin(), list.end(), node) != list.end();
}

TEST(PythonDeclarationTest, LastDeclarationOfANameInAScopeWins) {
  auto data = Analyze("app/a.py", "x = 1\nx = 2\n");
  CustomNode* second = NodeAt(*data, "assignment", "x = 2");
  EXPECT_EQ(Declared(*data, "x"), second);
  EXPECT_EQ(NodeAt(*data, "assignment", "x = 1")->Name, "x");
  EXPECT_EQ(second->Type, CustomNodeType::kVariableDeclaration);
  EXPECT_EQ(second->SchemaType, CustomNodeSchemaType::kProcessNode);
}

TEST(PythonDeclarationTest, Scopes) {
  auto data = Analyze("app/a.py",
                      "class Foo:\n"
                      "    def Foo(self):\n"
                      "        pass\n"
                      "class A:\n"
                      "    def run(self):\n"
                      "        total = 0\n"
                      "class B:\n"
                      "    def run(self):\n"
                      "        pass\n"
                      "client.send(msg)\n");
  // A method named like its class is refused.
  EXPECT_EQ(Scopes(*data, "Foo"), std::vector<std::string>{""});
  EXPECT_EQ(Declared(*data, "Foo")->Type, CustomNodeType::kClassDeclaration);
  EXPECT_EQ(NodeAt(*data, "function_definition", "def Foo(self):\n        pass")->Name, "");
  EXPECT_EQ(Scopes(*data, "run"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Scopes(*data, "total"), std::vector<std::string>{"run"});
  EXPECT_EQ(data->DeclarationNodes.at("run").at("A").ScopeDeclarationType,
            CustomNodeType::kClassDeclaration);
  // A module-level a.b() declares b in the scope a and calls a.
  CustomNode* send = Declared(*data, "send", "client");
  EXPECT_EQ(testing::NodeText(*data, send), "client.send(msg)");
  EXPECT_TRUE(Has(data->CallNodes.at("client"), send));
}

// A function with a return annotation is both a declaration and a call of
// the annotation's type; it stays a function, and scopes its locals.
TEST(PythonDeclarationTest, AnnotatedFunctionStaysAFunction) {
  auto data = Analyze("app/a.py",
                      "x = 1\n"
                      "def f(a) -> Message:\n"
                      "    x = 2\n");
  CustomNode* f = Declared(*data, "f");
  EXPECT_EQ(f->Type, CustomNodeType::kFunctionDeclaration);
  EXPECT_EQ(data->CallNodes.at("Message"), std::vector<CustomNode*>{f});
  EXPECT_EQ(testing::NodeText(*data, Declared(*data, "x")), "x = 1");
  EXPECT_EQ(testing::NodeText(*data, Declared(*data, "x", "f")), "x = 2");
}

TEST(PythonImportTest, RecordsNamesPathsAndDeclarations) {
  testing::LogCapture logs;
  auto data = Analyze("app/a.py",
                      "import os.path\n"
                      "from flask import Flask, request\n"
                      "from . import views\n"
                      "from .models import User\n"
                      "from x import *\n"
                      "import numpy as np\n");
  struct Want {
    std::string local, path, original;
  };
  const std::vector<Want> wants = {{"os.path", "os.path", "os.path"},
                                   {"Flask", "flask", "Flask"},
                                   {"request", "flask", "request"},
                                   {"views", "views", "views"},
                                   {"User", "models", "User"}};
  std::set<std::string> locals;
  for (const auto& [local, record] : data->ImportPaths) locals.insert(local);
  EXPECT_EQ(locals, (std::set<std::string>{"os.path", "Flask", "request", "views", "User"}));
  for (const Want& w : wants) {
    SCOPED_TRACE(w.local);
    ASSERT_EQ(data->ImportPaths.count(w.local), 1u);
    EXPECT_EQ(data->ImportPaths.at(w.local).Path, w.path);
    EXPECT_EQ(data->ImportPaths.at(w.local).OriginalName, w.original);
    EXPECT_EQ(data->Imports.count(w.path), 1u);
    CustomNode* node = Declared(*data, w.local);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Type, CustomNodeType::kDeclaration);
    EXPECT_EQ(
        ts_node_type(node->Node),
        std::string_view(w.local == "os.path" ? "import_statement" : "import_from_statement"));
    EXPECT_TRUE(logs.Has("Imported: " + w.local + " from " + w.path)) << w.local;
  }
  // One statement, one node, named after its last name.
  EXPECT_EQ(Declared(*data, "Flask"), Declared(*data, "request"));
  EXPECT_EQ(Declared(*data, "Flask")->Name, "request");
  EXPECT_EQ(data->Imports.count("x"), 0u);
  EXPECT_EQ(data->Imports.count("numpy"), 0u);
}

TEST(PythonCallTest, ImportedArgumentsRegisterTheCall) {
  auto data = Analyze("app/a.py",
                      "from jobs import task\n"
                      "task()\n"
                      "executor.submit(task)\n");
  CustomNode* submit = NodeAt(*data, "call", "executor.submit(task)");
  EXPECT_TRUE(Has(data->CallNodes.at("executor"), submit));
  ASSERT_EQ(data->CallNodes.at("task").size(), 2u);
  EXPECT_EQ(testing::NodeText(*data, data->CallNodes.at("task")[0]), "task()");
  EXPECT_EQ(data->CallNodes.at("task")[1], submit);
  EXPECT_NE(submit->Description.Text().find("arguments: task \n"), std::string::npos);
}

// Only a decorator stands for its decorated function's call: a method call
// whose attribute names a module-level function is filed where it is made.
TEST(PythonCallTest, CallerSubstitutionOnlyForDecorators) {
  auto data = Analyze("app/a.py",
                      "import requests\n"
                      "from auth import login_required\n"
                      "def get():\n"
                      "    return 1\n"
                      "@login_required\n"
                      "def profile():\n"
                      "    return requests.get(url)\n");
  CustomNode* get = Declared(*data, "get");
  EXPECT_EQ(get->Type, CustomNodeType::kFunctionDeclaration);
  EXPECT_EQ(get->Description.Text().find("arguments"), std::string::npos);
  CustomNode* call = NodeAt(*data, "call", "requests.get(url)");
  EXPECT_EQ(data->CallNodes.at("requests"), std::vector<CustomNode*>{call});
  EXPECT_FALSE(Has(data->UnresolvedCalls.at("requests"), get));

  CustomNode* profile = Declared(*data, "profile");
  EXPECT_EQ(profile->Type, CustomNodeType::kCall);
  EXPECT_EQ(data->CallNodes.at("login_required"), std::vector<CustomNode*>{profile});
  EXPECT_TRUE(profile->HasChild(Declared(*data, "login_required")));
  EXPECT_EQ(data->UnresolvedCalls.at("auth"), std::vector<CustomNode*>{profile});
}

// A name declared in several scopes and none at module level: its calls reach
// a class of that name once one is declared, also after calls that found none.
TEST(PythonCallTest, NameOfManyScopesReachesAClassDeclaredLater) {
  auto data = Analyze("app/a.py",
                      "def f1():\n    a = 1\n    a(1)\n"
                      "def f2():\n    a = 2\n    a(2)\n"
                      "def f3():\n    class a:\n        pass\n    a(3)\n"
                      "def f4():\n    a(4)\n");
  CustomNode* cls = Declared(*data, "a", "f3");
  ASSERT_EQ(cls->Type, CustomNodeType::kClassDeclaration);
  const std::pair<const char*, bool> calls[] = {
      {"a(1)", false}, {"a(2)", false}, {"a(3)", true}, {"a(4)", true}};
  for (const auto& [call, reaches] : calls) {
    EXPECT_EQ(NodeAt(*data, "call", call)->HasChild(cls), reaches) << call;
  }
}

TEST(PythonBinderTest, ServicesFilesAndInput) {
  ChainTables chain;
  auto data = Analyze("app/a.py",
                      "queue = boto3.client('sqs')\n"
                      "a = open('a.txt')\n"
                      "b = open('b.txt', 'w')\n"
                      "data = input()\n",
                      chain);
  // Without an import of boto3 the service is named and tagged all the same.
  CustomNode* service = NodeAt(*data, "call", "boto3.client('sqs')");
  EXPECT_EQ(service->Name, "sqs Service");
  EXPECT_EQ(service->Type, CustomNodeType::kClassDeclaration);
  EXPECT_EQ(testing::Sorted(service->SchemaAttributes()),
            (std::vector<std::string>{"boto3", "sqs"}));

  CustomNode* first = NodeAt(*data, "call", "open('a.txt')");
  CustomNode* second = NodeAt(*data, "call", "open('b.txt', 'w')");
  for (CustomNode* n : {first, second}) {
    EXPECT_EQ(n->Name, "open");
    EXPECT_EQ(testing::Sorted(n->SchemaAttributes()), std::vector<std::string>{"Storage"});
  }
  ASSERT_EQ(chain.Storages.size(), 1u);
  CustomNode* store = chain.Storages.at("open");
  EXPECT_EQ(store->Name, "Local File storage");
  EXPECT_EQ(store->SchemaType, CustomNodeSchemaType::kDatastoreNode);
  EXPECT_EQ(store->Parent, second);
  EXPECT_EQ(store->KnownParents, std::vector<CustomNode*>{second});
  EXPECT_FALSE(second->HasChild(store));

  CustomNode* input = NodeAt(*data, "call", "input()");
  EXPECT_EQ(input->Name, "Input");
  EXPECT_EQ(testing::Sorted(input->SchemaAttributes()),
            std::vector<std::string>{"Command Line Interface"});
  EXPECT_EQ(data->AttributesNodes.at("Input"), input);
}

TEST(PythonRouteTest, UnknownRouterLeavesTheHandler) {
  auto data = Analyze("app/a.py",
                      "@bp.route('/x')\n"
                      "def x():\n"
                      "    return open('x.txt').read()\n");
  CustomNode* x = Declared(*data, "x");
  EXPECT_EQ(x->Name, "x");
  EXPECT_EQ(x->Type, CustomNodeType::kFunctionDeclaration);
  EXPECT_EQ(data->CallNodes.at("x"), std::vector<CustomNode*>{x});
  EXPECT_TRUE(data->Routes.empty());
  EXPECT_EQ(NodeAt(*data, "call", "open('x.txt')")->Name, "open");
}

// --- Linking calls to local modules -------------------------------------------

TEST(PythonConnectImportsTest, CallsReachTheDeclarationsOfLocalModules) {
  ChainTables chain;
  auto billing = Analyze("app/billing.py",
                         "def charge(amount):\n"
                         "    return amount\n"
                         "class Invoice:\n"
                         "    def total(self):\n"
                         "        return 0\n",
                         chain);
  auto data = Analyze("app/app.py",
                      "from billing import charge\n"
                      "import billing\n"
                      "import requests\n"
                      "class Shop:\n"
                      "    def buy(self):\n"
                      "        charge(1)\n"
                      "        billing.refund(2)\n"
                      "        billing.total(3)\n"
                      "        self.save()\n"
                      "        requests.post(url)\n",
                      chain, {{"billing", billing}});
  // from billing import charge: the call reaches the function.
  CustomNode* charge = Declared(*billing, "charge");
  CustomNode* chargeCall = NodeAt(*data, "call", "charge(1)");
  EXPECT_TRUE(chargeCall->HasChild(charge));
  EXPECT_EQ(charge->Parent, chargeCall);
  EXPECT_EQ(Declared(*data, "charge"), charge);

  // import billing: billing declares no "billing", so the module itself
  // stands for it, named after the import; both calls reach it.
  CustomNode* root = billing->TrustBoundaryNode;
  CustomNode* refund = NodeAt(*data, "call", "billing.refund(2)");
  CustomNode* total = NodeAt(*data, "call", "billing.total(3)");
  EXPECT_TRUE(refund->HasChild(root));
  EXPECT_TRUE(total->HasChild(root));
  EXPECT_EQ(root->Name, "billing");
  EXPECT_EQ(root->Type, CustomNodeType::kClassDeclaration);
  EXPECT_EQ(root->SchemaType, CustomNodeSchemaType::kProcessNode);
  EXPECT_EQ(root->Parent, data->CallNodes.at("billing").back());
  EXPECT_EQ(root->KnownParents.size(), 2u);
  EXPECT_EQ(Declared(*data, "billing"), root);

  // A package call stays unresolved; self.save is no import at all.
  EXPECT_EQ(data->UnresolvedCalls.at("requests"),
            std::vector<CustomNode*>{NodeAt(*data, "call", "requests.post(url)")});
  EXPECT_EQ(data->UnresolvedCalls.size(), 1u);
  EXPECT_EQ(data->CallNodes.count("self.save"), 1u);
}

// A class of the module is the target when the name has no module-level
// declaration; a call that already links the other way is not linked back.
TEST(PythonConnectImportsTest, ClassTargetsAndNoBackLinks) {
  ChainTables chain;
  auto models = Analyze("app/models.py",
                        "class User:\n"
                        "    def save(self):\n"
                        "        pass\n",
                        chain);
  auto data =
      Analyze("app/app.py", "from models import User\nUser()\n", chain, {{"models", models}});
  CustomNode* user = Declared(*models, "User");
  CustomNode* call = NodeAt(*data, "call", "User()");
  EXPECT_TRUE(call->HasChild(user));

  // Linking again with the call already below its target adds nothing.
  FileBuilder again;
  again.ImportPaths["User"] = {"models", "User"};
  CustomNode* back = model::NewCustomNode();
  user->AddChild(back);
  again.CallNodes["User"] = {back};
  PythonAnalyzerUC(nullptr).ConnectImports(again, {{"models", models}}, {});
  EXPECT_FALSE(back->HasChild(user));
}

// Chains whose call keys are far longer than any name link as short keys
// do: the last dotted segment names the declaration, and a last segment that
// no declaration of the module could match reaches the module. The long keys
// stay views of the file's text, which the analysis keeps for them.
TEST(PythonConnectImportsTest, LongChainsLinkLikeShortOnes) {
  ChainTables chain;
  auto billing = Analyze("app/billing.py", "def get():\n    pass\n", chain);
  std::string x = "billing";
  for (int i = 0; i < 600; ++i) x += ".get(" + std::to_string(i) + ")";
  std::string y = "billing.get(1)";
  for (int i = 0; i < 1500; ++i) y += "(1)";
  auto data = Analyze("app/app.py", "import billing\nx = " + x + "\ny = " + y + "\n", chain,
                      {{"billing", billing}});
  ASSERT_GT(x.size(), model::kLongName);
  ASSERT_GT(y.size(), model::kLongName);

  CustomNode* get = Declared(*billing, "get");
  CustomNode* root = billing->TrustBoundaryNode;
  EXPECT_TRUE(NodeAt(*data, "call", x)->HasChild(get));
  EXPECT_TRUE(NodeAt(*data, "call", y)->HasChild(root));
  EXPECT_EQ(root->Name, "billing");
  // As with short chains (6 and 15 links link 6 calls to get, 17 to the
  // module): no call of a long key is left out.
  EXPECT_EQ(get->KnownParents.size(), 600u);
  EXPECT_EQ(root->KnownParents.size(), 1502u);

  const std::string longKey = x.substr(0, x.rfind('('));
  auto entry = data->CallNodes.find(longKey);
  ASSERT_NE(entry, data->CallNodes.end());
  ASSERT_NE(data->NamesText, nullptr);
  EXPECT_TRUE(model::LiesWithin(entry->first.view(), data->NamesText->File));
}

// Django routes name their handlers as module.function; the key links the
// route to the function in the views module.
TEST(PythonConnectImportsTest, DjangoRouteReachesTheView) {
  ChainTables chain;
  auto views = Analyze("app/views.py",
                       "def index(request):\n"
                       "    return render(request, 'index.html')\n",
                       chain);
  auto data = Analyze("app/urls.py",
                      "from django.urls import path\n"
                      "from . import views\n"
                      "urlpatterns = [\n"
                      "    path('home/', views.index),\n"
                      "]\n",
                      chain, {{"views", views}});
  CustomNode* route = NodeAt(*data, "call", "path('home/', views.index)");
  EXPECT_EQ(route->Name, "get: home/ -> views.index");
  EXPECT_EQ(route->Type, CustomNodeType::kRoute);
  EXPECT_EQ(route->Parent, data->Routers.at("urlpatterns"));
  EXPECT_EQ(data->CallNodes.at("views.index"), std::vector<CustomNode*>{route});
  EXPECT_TRUE(route->HasChild(Declared(*views, "index")));
  EXPECT_TRUE(route->HasChild(NodeAt(*data, "import_from_statement", "from . import views")));
}

// Views in another module: the routes go under the application's router,
// which the imported module declares; the handler's call of a local module
// reaches that module.
TEST(PythonConnectImportsTest, ViewsInAnotherModule) {
  ChainTables chain;
  auto app = Analyze("app/app.py", "from flask import Flask\napp = Flask(__name__)\n", chain);
  auto mailer = Analyze("app/mailer.py", "def send(to):\n    return to\n", chain);
  auto views = Analyze("app/views.py",
                       "from app import app\n"
                       "from mailer import send\n"
                       "@app.route('/signup', methods=['POST'])\n"
                       "def signup():\n"
                       "    send(request.form['email'])\n"
                       "    return 'ok'\n"
                       "app.add_url_rule('/health', view_func=health)\n",
                       chain, {{"app", app}, {"mailer", mailer}});
  CustomNode* router = app->Routers.at("app");
  CustomNode* signup = Declared(*views, "signup");
  EXPECT_EQ(signup->Name, "get: '/signup' -> signup");
  EXPECT_EQ(views->Routes.at("post: '/signup' -> signup"), signup);
  EXPECT_EQ(signup->Parent, router);
  EXPECT_TRUE(router->HasChild(signup));
  EXPECT_TRUE(
      NodeAt(*views, "call", "send(request.form['email'])")->HasChild(Declared(*mailer, "send")));
  // A call made the route (its handler is no declaration of the module) is
  // among the module's nodes with attributes, as on a router of its own.
  CustomNode* health = views->Routes.at("get: '/health' -> health");
  EXPECT_EQ(health->Parent, router);
  auto entered = views->AttributesNodes.find(health->Name);
  ASSERT_NE(entered, views->AttributesNodes.end());
  EXPECT_EQ(entered->second, health);
  // The handler declared below its route's decorator is examined like any
  // other node of the module, and so is among them too, under its route's
  // name.
  EXPECT_EQ(views->AttributesNodes.count(signup->Name), 1u);
}

// Deeply nested calls are walked without deep recursion.
TEST(PythonBinderTest, DeepNesting) {
  const int depth = 100000;
  std::string source;
  for (int i = 0; i < depth; ++i) source += "a.b(";
  source += "input()";
  source += std::string(depth, ')');
  source += "\n";
  auto data = Analyze("app/deep.py", source);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->AttributesNodes.count("Input"), 1u);
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages::python
