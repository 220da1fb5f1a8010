// Files analysed on several threads at once share the analysis of a file
// they all import: routes appended under its router and calls linked to its
// exports are written once the file has entered the shared part, here a lock
// (run under ThreadSanitizer by scripts/tsan.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "js_analysis.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {
namespace {

TEST(SharedAnalysisTest, ManyFilesUnderOneImportedRouter) {
  std::mutex mu;
  testing::SharedLock lock(mu);
  testing::Chain first;
  first.Shared = &lock;
  auto shared = JsFile(R"(
const express = require('express');
const router = express.Router();
function audit(req) {}
module.exports = { router, audit };
)",
                       "JavaScript", "src/router.js", first)
                    .data;
  model::CustomNode* router = shared->Routers.at("router");
  model::CustomNode* audit = DeclaredNode(*shared, "audit", "");
  ASSERT_NE(audit, nullptr);

  constexpr int kThreads = 8;
  constexpr int kFiles = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFiles; ++i) {
        testing::SharedLock own(mu);  // each task's own chain, the one lock
        testing::Chain chain;
        chain.Shared = &own;
        const std::string path = "/t" + std::to_string(t) + "/f" + std::to_string(i);
        JsFile(R"(
const { router, audit } = require('./router');
router.get(')" + path +
                   R"(', (req, res) => audit(req));
router.post(')" + path +
                   R"(', save);
)",
               "JavaScript", "src/routes" + std::to_string(t) + "_" + std::to_string(i) + ".js",
               chain, {{"./router", shared}});
      }
    });
  }
  for (std::thread& t : threads) t.join();

  size_t routes = 0;
  for (model::CustomNode* c : router->Child) {
    if (c != nullptr && c->Type == model::CustomNodeType::kRoute) ++routes;
  }
  EXPECT_EQ(routes, static_cast<size_t>(2 * kThreads * kFiles));
  // Its place in its own file, then one link per importing file.
  EXPECT_EQ(audit->KnownParents.size(), static_cast<size_t>(1 + kThreads * kFiles));
}

// In a run of many files the analyses a file imports come into its
// ImportAnalysis only in its turn. A route on a router imported from a file
// of the run is placed once the turn has come; one on a router whose import
// the run does not link is left where it is, without waiting for the turn.
TEST(SharedAnalysisTest, ImportedRouterArrivesInTheFilesTurn) {
  auto shared = JsFile(R"(
const express = require('express');
const router = express.Router();
module.exports = { router };
)",
                       "JavaScript", "src/router.js")
                    .data;
  model::CustomNode* router = shared->Routers.at("router");
  auto routesUnder = [&] {
    return std::count_if(router->Child.begin(), router->Child.end(), [](model::CustomNode* c) {
      return c != nullptr && c->Type == model::CustomNodeType::kRoute;
    });
  };

  // The turn as the pipeline gives it: the imported analysis is entered then.
  struct Turn final : model::SharedAccess {
    model::AnalyzerData* data = nullptr;
    std::shared_ptr<model::AnalyzerData> imported;  // null: the import is not linked
    bool entered = false;
    void Enter() override {
      if (entered) return;
      entered = true;
      if (imported != nullptr) data->ImportAnalysis["./router"] = imported;
    }
    bool Links(const model::ImportIdentifier& path) const override {
      return imported != nullptr && path == "./router";
    }
  };
  struct Case {
    const char* name;
    bool linked;
  };
  for (const Case& c : {Case{"linked", true}, Case{"not linked", false}}) {
    SCOPED_TRACE(c.name);
    const auto before = routesUnder();
    Turn turn;
    if (c.linked) turn.imported = shared;
    testing::Chain chain;
    auto analyzer =
        NewJSAnalyzerUC(testing::ParseSource("JavaScript", "src/users.js",
                                             "const { router } = require('./router');\n"
                                             "router.get('/users', (req, res) => res.send([]));\n"),
                        chain.Storages, testing::LanguageRules("JavaScript"), chain.Tables, &turn);
    auto [data, err] = analyzer->AnalyzeBase();
    ASSERT_FALSE(err) << err.Message();
    turn.data = data.get();
    auto [advanced, advancedErr] = analyzer->AnalyzeAdvanced();
    ASSERT_FALSE(advancedErr) << advancedErr.Message();
    EXPECT_EQ(turn.entered, c.linked);
    EXPECT_EQ(routesUnder() - before, c.linked ? 1 : 0);
  }
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
