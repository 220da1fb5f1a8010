// Each file's passes run on their own, touching nothing of another file; the
// fold then takes the analyses one after another, resolving what the passes
// left as facts against the chain's tables and the linked imports (run under
// ThreadSanitizer by scripts/tsan.sh).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internal/parts/analyzer/usecase/usecase.h"
#include "support/analysis.h"

namespace tarvex::parts::analyzer::usecase::languages {
namespace {

using model::CustomNode;
using model::CustomNodeType;

// The analyser of the case's language, with the binders a run installs.
std::shared_ptr<LanguageAnalyzer> Analyzer(model::CustomTree tree,
                                           std::shared_ptr<const model::RulesetMap> rules) {
  const model::Language& language = *tree.FileData->Language;
  return NewLanguageAnalyzer(language, std::move(tree), std::move(rules)).Value;
}

testing::SourceCase Source(const std::string& language, const std::string& shortPath,
                           const std::string& source) {
  testing::SourceCase c;
  c.Language = language;
  c.ShortPath = shortPath;
  c.Source = source;
  return c;
}

// The routes under the router, counted by the file they belong to (its root).
std::map<const CustomNode*, int> RoutesByFile(const CustomNode* router) {
  std::map<const CustomNode*, int> files;
  for (const CustomNode* c : router->Child) {
    if (c != nullptr && c->Type == CustomNodeType::kRoute) ++files[c->TrustBoundaryNode];
  }
  return files;
}

// Many files route on a router that a file they import declares, and call a
// function of it. Their passes, run at once on several threads, leave the
// imported file as it was; folded one after another, each with its chain's
// own tables, they place every route under the router once and link every
// call. A file whose import is not linked places nothing there.
TEST(FoldTest, ManyFilesOnOneImportedRouter) {
  struct Case {
    std::string language;
    std::string module;  // declares the router `app` and the function `audit`
    std::string import;
    std::string routes;  // a file that routes /{0} twice
    std::string extension;
  };
  const Case cases[] = {
      {"JavaScript",
       "const express = require('express');\nconst app = express.Router();\n"
       "function audit(req) {}\nmodule.exports = { app, audit };\n",
       "./router",
       "const {{ app, audit }} = require('./router');\n"
       "app.get('/{0}', (req, res) => audit(req));\n"
       "app.post('/{0}', save);\n",
       ".js"},
      {"Python",
       "from flask import Flask\napp = Flask(__name__)\ndef audit(event):\n    return event\n",
       "router",
       "from router import app, audit\n"
       "@app.route('/{0}')\ndef {0}():\n    return audit(1)\n"
       "@app.route('/{0}', methods=['POST'])\ndef {0}_post():\n    return 2\n",
       ".py"},
  };
  constexpr int kThreads = 4;
  constexpr int kFiles = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    auto module =
        testing::Analyze(Analyzer, Source(c.language, "src/router" + c.extension, c.module));
    ASSERT_NE(module, nullptr);
    CustomNode* router = module->Routers.at("app");
    CustomNode* audit = DeclaredNode(*module, "audit", "");
    ASSERT_NE(audit, nullptr);
    const size_t auditParents = audit->KnownParents.size();

    std::vector<testing::SourceCase> files;
    std::map<const CustomNode*, int> want;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i);
      files.push_back(Source(c.language, "src/" + name + c.extension,
                             fmt::format(fmt::runtime(c.routes), name)));
      files.back().Imports[c.import] = module;
    }
    std::vector<testing::MappedSource> mapped(kFiles);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < kFiles; i += kThreads)
          mapped[i] = testing::MapSource(Analyzer, files[i]);
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(RoutesByFile(router).empty());
    EXPECT_EQ(audit->KnownParents.size(), auditParents);

    for (int i = 0; i < kFiles; ++i) {
      ChainTables chain;
      auto data = testing::FoldSource(mapped[i], files[i], chain);
      ASSERT_NE(data, nullptr);
      want[data->TrustBoundaryNode] = 2;
    }
    EXPECT_EQ(RoutesByFile(router), want);
    EXPECT_EQ(audit->KnownParents.size(), auditParents + kFiles);

    testing::SourceCase unlinked =
        Source(c.language, "src/other" + c.extension, fmt::format(fmt::runtime(c.routes), "other"));
    ASSERT_NE(testing::Analyze(Analyzer, unlinked), nullptr);
    EXPECT_EQ(RoutesByFile(router), want);
  }
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages
