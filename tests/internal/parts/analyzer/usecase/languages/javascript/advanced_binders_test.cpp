// Routers, routes, data stores, entities and external entities on JavaScript
// and TypeScript code, within one file and across files.
#include <gtest/gtest.h>

#include <algorithm>

#include "js_analysis.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {
namespace {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;

TEST(RouterTest, FirstBindingOfANameStays) {
  JsFile f(R"(
const express = require('express');
const r = express.Router();
function setup() {
  const r = express.Router();
}
)");
  ASSERT_EQ(f.data->Routers.size(), 1u);
  CustomNode* router = f.data->Routers.at("r");
  EXPECT_EQ(router, f.Declared("r"));
  EXPECT_EQ(router->Type, CustomNodeType::kRouter);
  CustomNode* inner = f.Node("lexical_declaration", "const r = express.Router();");
  EXPECT_NE(inner, nullptr);
  for (CustomNode* n : testing::ReachableNodes(f.data->TrustBoundaryNode)) {
    if (n != router) {
      EXPECT_NE(n->Type, CustomNodeType::kRouter);
    }
  }
}

// A route whose router is not known when it is reached is left as it is;
// the calls it records stay.
TEST(RouteTest, UnknownRouter) {
  JsFile f(R"(
const express = require('express');
router.get('/early', early);
const router = express.Router();
other.get('/x', handler);
)");
  for (const std::string text : {"router.get('/early', early)", "other.get('/x', handler)"}) {
    CustomNode* call = f.Node("call_expression", text);
    EXPECT_EQ(call->Type, CustomNodeType::kCall);
    EXPECT_EQ(call->Name, "");
    EXPECT_TRUE(call->SchemaAttributes().Empty());
    EXPECT_STREQ(ts_node_type(call->Parent->Node), "expression_statement");
  }
  EXPECT_EQ(f.data->CallNodes.at("handler"),
            std::vector<CustomNode*>{f.Node("call_expression", "other.get('/x', handler)")});
  EXPECT_TRUE(f.data->Routers.at("router")->Child.size() == 2);  // its identifier and call
}

// A decorated method becomes the route of its controller class; the class
// linked below it while the route is built is removed again.
TEST(RouteTest, NestControllerMethod) {
  JsFile f(R"(
@Controller('orders')
export class OrdersController {
  @Post()
  create(@Body() dto: CreateOrderDto) {
    return dto;
  }
}
)",
           "TypeScript", "src/orders.controller.ts");
  CustomNode* controller = f.data->Routers.at("OrdersController");
  CustomNode* create = f.Declared("create", "OrdersController");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->Name, "post: / -> create");
  EXPECT_EQ(create->Type, CustomNodeType::kRoute);
  EXPECT_EQ(create->SchemaAttributes().Items(),
            (std::vector<std::string>{"Request Payload", "handler", "post", "route"}));
  EXPECT_EQ(create->Parent, controller);
  EXPECT_TRUE(controller->HasChild(create));
  EXPECT_FALSE(create->HasChild(controller));
  EXPECT_EQ(f.data->CallNodes.at("OrdersController"), std::vector<CustomNode*>{controller});
}

// The analysis of a router module, as the file analysis keeps it.
std::shared_ptr<model::AnalyzerData> RouterModule(const std::string& source) {
  return JsFile(source, "JavaScript", "src/router.js").data;
}

const char* kRouterModule = R"(
const express = require('express');
const router = express.Router();
module.exports = router;
)";

TEST(RouteTest, RouterOfAnImportedFile) {
  auto imported = RouterModule(kRouterModule);
  CustomNode* router = imported->Routers.at("router");
  JsFile f(R"(
const router = require('./router');
const { listItems } = require('./items');
router.get('/items', listItems);
router.post('/items', createItem);
)",
           "JavaScript", "src/routes.js", {{"./router", imported}});
  std::vector<std::string> names;
  for (CustomNode* c : router->Child) {
    if (c != nullptr && c->Type == CustomNodeType::kRoute) {
      names.push_back(c->Name);
      EXPECT_EQ(c->Parent, router);
      EXPECT_EQ(c->TrustBoundaryNode, f.data->TrustBoundaryNode);
    }
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"get: /items -> listItems", "post: /items -> createItem"}));
  EXPECT_TRUE(f.data->Routers.empty());
  // The call made the route (its handler is no declaration of the file) is
  // among the file's nodes with attributes, as on a router of its own.
  EXPECT_EQ(f.data->AttributesNodes.count("post: /items -> createItem"), 1u);
  EXPECT_EQ(f.data->AttributesNodes.count("get: /items -> listItems"), 0u);
  // The handler imported from a file that was not analysed stays unresolved.
  EXPECT_EQ(f.data->UnresolvedCalls.count("./items"), 1u);
}

TEST(RouteTest, ImportedFileWithoutTheRouter) {
  struct Case {
    std::string name;
    std::string module;
  };
  const std::vector<Case> cases = {
      {"not declared", "const express = require('express');\n"},
      // Declared only inside a function, and not a class: no router to use.
      {"declared in a function only",
       "const express = require('express');\n"
       "function make() { const router = express.Router(); return router; }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto imported = RouterModule(c.module);
    JsFile f("const router = require('./router');\nrouter.get('/items', listItems);\n",
             "JavaScript", "src/routes.js", {{"./router", imported}});
    CustomNode* call = f.Node("call_expression", "router.get('/items', listItems)");
    EXPECT_EQ(call->Type, CustomNodeType::kCall);
    EXPECT_EQ(call->Name, "");
  }
}

// A handler imported from an analysed file is linked below its route (the
// declarator of the imported name, which stands for the handler).
TEST(RouteTest, ImportedHandlerIsLinked) {
  auto controllers = JsFile(R"(
function listUsers(req, res) {
  res.json([]);
}
module.exports = { listUsers };
)",
                            "JavaScript", "src/controllers/users.js")
                         .data;
  JsFile f(R"(
const express = require('express');
const { listUsers } = require('./controllers/users');
const router = express.Router();
router.get('/users', listUsers);
)",
           "JavaScript", "src/routes.js", {{"./controllers/users", controllers}});
  CustomNode* route =
      f.Node("variable_declarator", "{ listUsers } = require('./controllers/users')");
  EXPECT_EQ(route->Name, "get: /users -> listUsers");
  EXPECT_EQ(route->Parent, f.data->Routers.at("router"));
  CustomNode* handler = DeclaredNode(*controllers, "listUsers", "");
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(route->HasChild(handler));
  EXPECT_EQ(f.Declared("listUsers"), handler);
}

// Handlers declared together, or one handler bound twice, keep a route each:
// a declaration that is already a route is not renamed by the next one.
TEST(RouteTest, EveryBindingKeepsItsRoute) {
  JsFile f(R"(
const express = require('express');
const { listUsers, createUser } = require('./controllers/users');
const router = express.Router();
function health(req, res) { res.end(); }
router.get('/users', listUsers);
router.post('/users', createUser);
router.get('/health', health);
router.head('/health', health);
)");
  std::vector<std::string> names;
  for (CustomNode* c : f.data->Routers.at("router")->Child) {
    if (c != nullptr && c->Type == CustomNodeType::kRoute) names.push_back(c->Name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"get: /health -> health", "get: /users -> listUsers",
                                      "head: /health -> health", "post: /users -> createUser"}));
}

// --- External entities ---------------------------------------------------------

struct UrlCase {
  std::string call;
  std::string name;
  std::string edge;
  std::vector<std::string> edgeAttributes;
  std::vector<std::string> attributes;
};

// A URL names its host and port: no user information, path, query or
// fragment, whatever the quotes.
TEST(ExternalEntityTest, UrlNames) {
  const std::vector<UrlCase> cases = {
      {"fetch('https://user:pass@api.example.com:8443/x?key=S')",
       "api.example.com:8443",
       "GET HTTPS request",
       {"HTTPS"},
       {"HTTPS", "URL"}},
      {"fetch(\"https://x.example.io/a\")",
       "x.example.io",
       "GET HTTPS request",
       {"HTTPS"},
       {"HTTPS", "URL"}},
      {"fetch(`http://x.example.io/a`)",
       "x.example.io",
       "GET HTTP request",
       {"HTTP"},
       {"HTTP", "URL"}},
      {"fetch('https://x.example.io?token=abc')",
       "x.example.io",
       "GET HTTPS request",
       {"HTTPS"},
       {"HTTPS", "URL"}},
      {"fetch('wss://x.example.io#part')",
       "x.example.io",
       "GET WSS request",
       {"WSS"},
       {"URL", "WSS"}},
      {"fetch('https://admin@x.example.io')",
       "x.example.io",
       "GET HTTPS request",
       {"HTTPS"},
       {"HTTPS", "URL"}},
      {"fetch(`${API_URL}/items`)", "API_URL", "GET request", {}, {}},
      {"fetch(`${ HOST }:${PORT}/v1`)", "HOST:PORT", "GET request", {}, {}},
      {"fetch('/relative?page=2')", "/relative?page=2", "GET request", {}, {}},
      {"axios.post('https://a.example.com/v1')",
       "a.example.com",
       "POST HTTPS axios request",
       {"HTTPS", "POST"},
       {"HTTPS", "URL"}},
      {"axios({ method: \"put\", url: \"https://a.example.com/v1\" })",
       "a.example.com",
       "PUT HTTPS axios request",
       {"HTTPS", "PUT"},
       {"HTTPS", "URL"}},
      {"axios({ url: `${API_URL}/items` })", "API_URL", "GET axios request", {}, {}},
  };
  for (const UrlCase& c : cases) {
    for (const std::string language : {"JavaScript", "TypeScript"}) {
      SCOPED_TRACE(c.call + " " + language);
      JsFile f("import axios from 'axios';\nasync function go() {\n  await " + c.call + ";\n}\n",
               language);
      ASSERT_EQ(f.data->ExternalEntities.size(), 1u);
      const auto& [key, node] = *f.data->ExternalEntities.begin();
      EXPECT_EQ(key, c.name);
      EXPECT_EQ(node->Name, c.name);
      EXPECT_EQ(node->SchemaEdgeName(), c.edge);
      EXPECT_EQ(node->SchemaEdgeAttributes(), c.edgeAttributes);
      EXPECT_EQ(node->SchemaAttributes().Items(), c.attributes);
      EXPECT_EQ(node->SchemaType, CustomNodeSchemaType::kExternalEntityNode);
      EXPECT_EQ(node->Type, CustomNodeType::kEntity);
      // No credential or query reaches any name, edge or attribute.
      for (CustomNode* n : testing::ReachableNodes(f.data->TrustBoundaryNode)) {
        for (const std::string secret : {"pass@", "key=S", "token=abc", "admin@"}) {
          EXPECT_EQ(n->Name.find(secret), std::string::npos) << n->Name;
          EXPECT_EQ(n->SchemaEdgeName().find(secret), std::string::npos);
          for (const std::string& a : n->SchemaAttributes()) {
            EXPECT_EQ(a.find(secret), std::string::npos);
          }
        }
      }
    }
  }
}

// A client declared with require keeps the URL of its call: its declaration
// has no table to take one from.
TEST(ExternalEntityTest, RequiredClientKeepsItsUrl) {
  JsFile f("const axios = require('axios');\naxios.get('https://api.example.com/v1/users');\n");
  ASSERT_EQ(f.data->ExternalEntities.size(), 1u);
  EXPECT_EQ(f.data->ExternalEntities.count("api.example.com"), 1u);
  EXPECT_EQ(f.data->ExternalEntities.at("api.example.com")->SchemaEdgeName(),
            "GET HTTPS axios request");
}

// An identifier as the only argument of an axios method is no URL the rules
// know.
TEST(ExternalEntityTest, AxiosWithAnIdentifier) {
  JsFile f("import axios from 'axios';\naxios.get(url);\n");
  EXPECT_TRUE(f.data->ExternalEntities.empty());
}

// The URL of an options object at module level replaces the call's, but
// only when the object has it.
TEST(ExternalEntityTest, OptionsObjectUrl) {
  const std::string call =
      "logger.add(new winston.transports.Http({ host: 'fallback.example.com' }, opts));\n";
  JsFile withHost("const opts = { host: 'logs.example.com' };\n" + call);
  EXPECT_EQ(withHost.data->ExternalEntities.count("logs.example.com"), 1u);
  CustomNode* node = withHost.data->ExternalEntities.at("logs.example.com");
  EXPECT_EQ(node->SchemaEdgeName(), "HTTP opts request");
  EXPECT_EQ(node->SchemaEdgeAttributes(), std::vector<std::string>{"HTTP"});
  JsFile withoutHost("const opts = { path: '/ingest' };\n" + call);
  EXPECT_EQ(withoutHost.data->ExternalEntities.count("fallback.example.com"), 1u);
}

// The nodes below an external entity leave the tree and are not visited.
TEST(ExternalEntityTest, ChildrenAreDropped) {
  JsFile f(R"(
import axios from 'axios';
import { v4 } from 'uuid';
axios.get('https://a.example.com', { headers: { id: v4() } });
const id = v4();
)");
  CustomNode* entity = f.data->ExternalEntities.at("a.example.com");
  EXPECT_TRUE(entity->Child.empty());
  CustomNode* inner = f.Node("call_expression", "v4()");  // the one outside
  EXPECT_EQ(inner->SchemaAttributes().Items(), std::vector<std::string>{"uuid"});
  EXPECT_FALSE(entity->SchemaAttributes().Contains("uuid"));
}

// Rule files for a library act only where the identifier is imported from it.
TEST(ImportCheckTest, OnlyTheRuleFilesLibrary) {
  JsFile wrapped(R"(
import axios from './http';
import { createClient } from './cache';
import { v4 } from './ids';
import Stripe from './payments';
axios.get('https://a.example.com');
const cache = createClient();
const id = v4();
const stripe = new Stripe(key);
)");
  EXPECT_TRUE(wrapped.data->ExternalEntities.empty());
  EXPECT_TRUE(wrapped.chain.Storages.empty());
  EXPECT_TRUE(wrapped.Node("call_expression", "v4()")->SchemaAttributes().Empty());

  JsFile real(R"(
import { createClient } from 'redis';
import Stripe from 'stripe';
const cache = createClient();
const stripe = new Stripe(key);
)");
  EXPECT_EQ(real.data->ExternalEntities.count("Stripe"), 1u);
  EXPECT_EQ(real.chain.Storages.count("redis"), 1u);
}

// --- Data stores and entities --------------------------------------------------

// The data store is the client's own node, not a declaration a call links
// below it.
TEST(StorageTest, DataStoreNodeLiesUnderTheMatch) {
  JsFile f(R"(
const { createClient } = require('redis');
const { Sequelize } = require('sequelize');
const cache = createClient();
const db = new Sequelize('mysql://app:secret@db.internal/app');
)");
  CustomNode* redis = f.chain.Storages.at("redis");
  EXPECT_STREQ(ts_node_type(redis->Node), "identifier");
  EXPECT_EQ(testing::NodeText(*f.data, redis), "createClient");
  EXPECT_EQ(redis->Location->Line, 4u);
  CustomNode* mysql = f.chain.Storages.at("mysql");
  EXPECT_EQ(f.chain.Storages.at("sequelize"), mysql);
  EXPECT_EQ(testing::NodeText(*f.data, mysql), "Sequelize");
  EXPECT_EQ(mysql->Location->Line, 5u);
  EXPECT_EQ(mysql->SchemaAttributes().Items(),
            (std::vector<std::string>{"Resource", "URI", "mysql", "storage"}));
  // The declarators that the calls link keep their own names.
  EXPECT_EQ(f.Declared("createClient")->SchemaType, CustomNodeSchemaType::kProcessNode);
}

// A data store gets a db_type attribute only when the match has one.
TEST(EntityTest, StoreAttributes) {
  JsFile plain(R"(
const { Sequelize } = require('sequelize');
const sequelize = new Sequelize('postgres://db.internal/shop');
const Order = sequelize.define('Order', { total: 1 });
)");
  CustomNode* store = plain.chain.Storages.at("postgres");
  EXPECT_EQ(store->SchemaAttributes().Items(),
            (std::vector<std::string>{"Resource", "URI", "postgres", "storage"}));
  CustomNode* entity = plain.Node("call_expression", "sequelize.define('Order', { total: 1 })");
  EXPECT_EQ(entity->Name, "Order (entity)");
  EXPECT_EQ(entity->Type, CustomNodeType::kEntity);
  EXPECT_EQ(store->Parent, entity);
  EXPECT_TRUE(entity->HasChild(store));

  // A store of another file of the chain, named after the entity's db_type.
  ChainTables chain;
  CustomNode* shared = model::NewCustomNode();
  shared->SchemaType = CustomNodeSchemaType::kDatastoreNode;
  chain.Storages["ordersRepository"] = shared;
  chain.Tables.EntityIdentifiers["ordersRepository"] = "Order";
  chain.Tables.Fields["Order"]["customerEmail"] = "string";
  chain.Tables.Fields["Order"]["total"] = "number";
  JsFile typed(R"(
class OrdersService {
  find(email) {
    return this.ordersRepository.find({ customerEmail: email, archived: false });
  }
}
)",
               "TypeScript", "src/orders.service.ts", chain);
  EXPECT_EQ(shared->Name, "typeorm");
  EXPECT_EQ(shared->SchemaAttributes().Items(), std::vector<std::string>{"typeorm"});
  CustomNode* find = typed.Node(
      "call_expression", "this.ordersRepository.find({ customerEmail: email, archived: false })");
  EXPECT_EQ(find->Name, "find (Order)");
  EXPECT_EQ(find->SmartSchemaAttributes().Items(), std::vector<std::string>{"customerEmail"});
}

// An entity rule whose store is unknown changes nothing.
TEST(EntityTest, UnknownStore) {
  JsFile f("import { Model } from 'sequelize';\nclass User extends Model {}\n");
  CustomNode* user = f.Declared("User");
  EXPECT_EQ(user->Name, "User");
  EXPECT_EQ(user->Type, CustomNodeType::kClassDeclaration);
}

// Declaration entries without a node (a table of a name declared only in a
// function) count as absent.
TEST(DeclarationEntryTest, EntriesWithoutNode) {
  JsFile f(R"(
const express = require('express');
const router = express.Router();
function setup() {
  const cfg = { a: 1 };
}
const cfg = { b: 2 };
cfg();
router.get('/x', cfg);
)");
  const model::Declaration& cfg = f.data->DeclarationNodes.at("cfg");
  ASSERT_EQ(cfg.size(), 2u);
  EXPECT_EQ(cfg.at("").Node, nullptr);
  ASSERT_TRUE(cfg.at("").Hash);
  EXPECT_EQ(cfg.at("").Hash->at("b"), "2");
  CustomNode* route = f.Node("call_expression", "router.get('/x', cfg)");
  EXPECT_EQ(route->Name, "get: /x -> cfg");
  // When the call was bound, the function's was the only declaration.
  EXPECT_EQ(f.Node("call_expression", "cfg()")->Child.at(0), cfg.at("setup").Node);
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
