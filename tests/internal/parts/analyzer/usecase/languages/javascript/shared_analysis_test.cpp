// Files analysed on several threads at once share the analysis of a file
// they all import: routes appended under its router and calls linked to its
// exports are written once the file has entered the shared part, here a lock
// (run under ThreadSanitizer by scripts/tsan.sh).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
