// Directory analysis: ignore files, one analysis per file on a pool of
// workers, files that fail, the package look-up per language, the project
// layers built from what a directory run collected, and the same results
// whatever the number of workers and the order their tasks finish in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "internal/parts/analyzer/presenter/presenter.h"
#include "internal/parts/analyzer/usecase/layers.h"
#include "internal/parts/analyzer/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "standin/standin.h"
#include "support/analysis_graph.h"
#include "support/analyzer_uc.h"
#include "support/counting_parser.h"
#include "support/log_capture.h"
#include "support/outline.h"
#include "support/project_graph.h"
#include "support/run.h"
#include "support/scoped_env.h"

namespace tarvex::parts::analyzer::usecase {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAre;

// Throws while parsing a file that holds "EXPLODE", as an unexpected failure
// deep inside a task would.
class ExplodingParser : public testing::CountingParser {
 public:
  model::Result<model::TreePtr> ParseFile(std::string_view content, const TSLanguage* grammar,
                                          const TSTree* previous) override {
    if (content.find("EXPLODE") != std::string_view::npos) {
      throw std::runtime_error("parser blew up");
    }
    return CountingParser::ParseFile(content, grammar, previous);
  }
};

class AnalyzeDirTest : public ::testing::Test {
 protected:
  AnalyzeDirTest()
      : env_({{"TARVEX_NPM_REGISTRY_URL", npm_.Url()}, {"TARVEX_PYPI_URL", pypi_.Url()}}) {}

  // A directory run over a folder of the temporary directory.
  model::Result<std::vector<model::Analysis>> AnalyzeDir(
      const std::string& folder, const model::IgnoreEntities* ignore = nullptr) {
    model::Params params;
    params.Path = dir_.path() + "/" + folder;
    params.ProjectRoot = params.Path;
    params.WalkMode = true;
    return uc_->AnalyzeDir(params, *common_, ignore);
  }

  // The analyses by short path, each with its title and attributes.
  static std::map<std::string, std::string> Summary(const std::vector<model::Analysis>& analyses) {
    std::map<std::string, std::string> out;
    for (const model::Analysis& a : analyses) {
      std::string attributes;
      for (const std::string& attribute : a.GeneralAttributes) attributes += attribute + ";";
      out[a.RootCustomNode->Location->Path.data()] = a.Title + " | " + attributes;
    }
    return out;
  }

  std::vector<std::string> Paths(const std::vector<standin::RecordedRequest>& requests) {
    std::vector<std::string> paths;
    for (const auto& r : requests) paths.push_back(r.Path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  standin::NpmRegistry npm_;
  standin::PyPI pypi_;
  testing::ScopedEnv env_;
  testing::TempDir dir_;
  testing::LogCapture logs_;
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;  // the progress bar and the workers' failure lines
  std::shared_ptr<ExplodingParser> parser_ = std::make_shared<ExplodingParser>();
  std::shared_ptr<analyzerUC> uc_ = testing::NewAnalyzer(parser_, in_, out_, err_);
  std::unique_ptr<model::Common> common_ = model::NewCommon();
};

// The ignore files of the root leave files out by plain substrings of their
// paths ("dist" also ignores src/distance.js) and by extension; each file is
// analysed once even when others import it, titled after its only top-level
// node or its name, with its language as its general attribute.
TEST_F(AnalyzeDirTest, IgnoreFilesAndOneAnalysisPerFile) {
  npm_.SetPackage("axios", {"xhr", "http"}, "Promise based HTTP client");
  dir_.Write("p/.tarvexignore", "# build output\ndist\n");
  dir_.Write("p/.gitignore", "*.ts\nbuild\n");
  dir_.Write("p/src/app.js",
             "const { helper } = require('./util');\n"
             "const { route } = require('./routes');\n"
             "helper(); route();\n");
  dir_.Write("p/src/util.js",
             "const axios = require('axios');\n"
             "function helper() { return axios.get('/health'); }\n"
             "module.exports = { helper };\n");
  dir_.Write("p/src/routes.js",
             "const { helper } = require('./util');\n"
             "function route() { helper(); }\n"
             "module.exports = { route };\n");
  dir_.Write("p/src/distance.js", "function far() {}\n");
  dir_.Write("p/dist/bundle.js", "function bundled() {}\n");
  dir_.Write("p/build/out.js", "function built() {}\n");
  dir_.Write("p/src/types.ts", "export type T = number;\n");
  dir_.Write("p/tools/job.py", "def run():\n    pass\n");

  // One worker: the files run in scan order, so app.js analyses the files it
  // imports before their own tasks take them from the cache.
  uc_->SetWorkers(1);
  auto [analyses, err] = AnalyzeDir("p");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Summary(analyses),
            (std::map<std::string, std::string>{{"src/app.js", "app.js | JavaScript;"},
                                                {"src/routes.js", "routes.js | JavaScript;"},
                                                {"src/util.js", "util.js | JavaScript;"},
                                                {"tools/job.py", "run | Python;"}}));
  EXPECT_EQ(parser_->parses, 4);
  // util.js left axios unresolved in its own run and in those of the files
  // that imported it: one look-up, and each caller is linked to it once.
  EXPECT_EQ(Paths(npm_.Requests()), std::vector<std::string>{"/axios/latest"});
  int packages = 0;
  for (const auto& [key, entity] : common_->ExternalEntities) {
    const model::CustomNode* package = entity->Parent;
    if (package == nullptr || package->Name != "axios") continue;
    ++packages;
    const std::set<model::CustomNode*> callers(package->KnownParents.begin(),
                                               package->KnownParents.end());
    EXPECT_EQ(callers.size(), package->KnownParents.size());
  }
  EXPECT_EQ(packages, 1);
  EXPECT_THAT(common_->GeneralAttributes, UnorderedElementsAre("JavaScript", "Python"));
  EXPECT_TRUE(
      logs_.Has("Detected the .tarvexignore file, using its content as ignore entities..."));
  EXPECT_TRUE(logs_.Has("Detected the .gitignore file, using its content as ignore entities..."));
  EXPECT_TRUE(logs_.Has("Scanning..."));
  // The bar ends full, on a line of its own.
  const std::string bar = err_.str();
  EXPECT_NE(bar.find("(4/4"), std::string::npos) << bar;
  EXPECT_EQ(bar.back(), '\n');

  // Entities given by the caller replace the ignore files.
  model::IgnoreEntities given;
  given.RootDir = dir_.path() + "/p";
  given.Paths = {"build"};
  auto [again, againErr] = AnalyzeDir("p", &given);
  ASSERT_FALSE(againErr);
  EXPECT_EQ(again.size(), 7u);
  EXPECT_EQ(parser_->parses, 4 + 3);  // the others come from the cache
}

TEST_F(AnalyzeDirTest, DirectoryWithoutIgnoreFilesOrSources) {
  fs::create_directories(dir_.path() + "/empty/docs");
  dir_.Write("empty/docs/readme.md", "# nothing to analyse\n");
  auto [analyses, err] = AnalyzeDir("empty");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(analyses.empty());
  EXPECT_TRUE(logs_.Has("Can't detect the .tarvexignore file, skipping it..."));
  EXPECT_TRUE(logs_.Has("Can't detect the .gitignore file, skipping it..."));
  EXPECT_TRUE(npm_.Requests().empty());
  EXPECT_TRUE(pypi_.Requests().empty());
  EXPECT_FALSE(logs_.Has("Searching for unresolved calls"));
  EXPECT_NE(err_.str().find("(0/0"), std::string::npos);

  EXPECT_TRUE(AnalyzeDir("missing").Err.Is(model::ErrPathNotExist));
}

// A file whose analysis fails is dropped with a line naming it, whether the
// failure is an error or an unexpected one caught by the worker (two lines on
// standard error, with the date, time and stack); the others are analysed.
TEST_F(AnalyzeDirTest, FailingFilesAreDroppedAndTheRunGoesOn) {
  dir_.Write("p/good.js", "function fine() {}\n");
  dir_.Write("p/boom.js", "// EXPLODE\nfunction boom() {}\n");
  dir_.Write("p/broken.js", "const u = require('./util');\nu();\n");
  fs::create_directories(dir_.path() + "/p/util.js");  // a directory named like a source file
  for (int i = 0; i < 8; ++i) dir_.Write("p/more" + std::to_string(i) + ".js", "x = 1;\n");

  auto [analyses, err] = AnalyzeDir("p");
  ASSERT_FALSE(err) << err.Message();
  std::set<std::string> titles;
  for (const model::Analysis& a : analyses) titles.insert(a.Title);
  EXPECT_EQ(titles.count("boom.js") + titles.count("broken.js"), 0u);
  EXPECT_EQ(analyses.size(), 9u);
  EXPECT_TRUE(logs_.Has("Skipping file " + dir_.path() + "/p/broken.js: is a directory") ||
              logs_.Has("Skipping file " + dir_.path() + "/p/broken.js"));
  EXPECT_TRUE(
      logs_.Has("Skipping file " + dir_.path() + "/p/boom.js: its analysis failed unexpectedly"));

  const std::string console = err_.str();
  const std::regex panic(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} worker exits from a panic: parser blew up\n)"
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} worker exits from panic: \S)");
  EXPECT_TRUE(std::regex_search(console, panic)) << console;
  // The bar still counts the failed files.
  EXPECT_NE(console.find("(11/11"), std::string::npos) << console;
}

// Files imported by many files are analysed once, by the first chain that
// reaches them in scan order, and linked by the others; a ring of imports ends
// where it closes, as an import cycle, whatever the number of workers.
TEST_F(AnalyzeDirTest, SharedImportsAndRingsOfImportsOnManyWorkers) {
  uc_->SetWorkers(8);
  dir_.Write("p/shared/a.js",
             "const { b } = require('./b');\n"
             "function a() { return b(); }\n"
             "module.exports = { a };\n");
  dir_.Write("p/shared/b.js",
             "const { c } = require('./c');\n"
             "const { a } = require('./a');\n"
             "function b() { return c(); }\n"
             "module.exports = { b };\n");
  dir_.Write("p/shared/c.js", "function c() {}\nmodule.exports = { c };\n");
  constexpr int kUsers = 40;
  for (int i = 0; i < kUsers; ++i) {
    dir_.Write("p/users/u" + std::to_string(i) + ".js",
               "const { a } = require('../shared/a');\na();\n");
  }
  constexpr int kRing = 12;
  for (int i = 0; i < kRing; ++i) {
    dir_.Write("p/ring/r" + std::to_string(i) + ".js",
               "const { f" + std::to_string((i + 1) % kRing) + " } = require('./r" +
                   std::to_string((i + 1) % kRing) + "');\nfunction f" + std::to_string(i) +
                   "() { return f" + std::to_string((i + 1) % kRing) +
                   "(); }\nmodule.exports = { f" + std::to_string(i) + " };\n");
  }
  auto [analyses, err] = AnalyzeDir("p");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(analyses.size(), static_cast<size_t>(3 + kUsers + kRing));
  EXPECT_EQ(parser_->parses, 3 + kUsers + kRing);
  // Every user reaches the one declaration of a.
  std::set<const model::CustomNode*> declarations;
  for (const model::Analysis& analysis : analyses) {
    if (analysis.RootCustomNode->Location->Path.substr(0, 6) != "users/") continue;
    auto found = analysis.Declarations.find("a");
    ASSERT_NE(found, analysis.Declarations.end());
    declarations.insert(found->second.at("").Node);
  }
  EXPECT_EQ(declarations.size(), 1u);
}

// Each unresolved package is asked of the registry of the language of the
// file that left it, whatever order the files finish in.
TEST_F(AnalyzeDirTest, PackagesOfEachLanguageGoToTheirOwnRegistry) {
  npm_.SetPackage("stripe", {"stripe", "payments"}, "Stripe API");
  pypi_.SetPackage("redis", "Redis, key-value store", "Python client for Redis");
  dir_.Write("p/web/pay.js", "const stripe = require('stripe');\nstripe.charges.create({});\n");
  dir_.Write("p/web/other.js", "const stripe = require('stripe');\nstripe.refunds.create({});\n");
  dir_.Write("p/jobs/cache.py", "import redis\nredis.Redis()\n");
  dir_.Write("p/jobs/more.py", "import redis\nredis.StrictRedis()\n");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    npm_.ClearRequests();
    pypi_.ClearRequests();
    uc_ = testing::NewAnalyzer(parser_, in_, out_, err_);
    common_ = model::NewCommon();
    auto [analyses, err] = AnalyzeDir("p");
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Paths(npm_.Requests()), std::vector<std::string>{"/stripe/latest"});
    EXPECT_EQ(Paths(pypi_.Requests()), std::vector<std::string>{"/pypi/redis/json"});
    std::multiset<std::string> entities;
    for (const auto& [key, node] : common_->ExternalEntities) entities.insert(node->Name);
    EXPECT_EQ(entities.count("Stripe"), 1u);
    // One package node, held once by each node that calls it.
    std::set<const model::CustomNode*> packages;
    for (const model::Analysis& a : analyses) {
      for (model::CustomNode* node : testing::Reachable(a.RootCustomNode)) {
        int held = 0;
        for (const model::CustomNode* c : node->Child) {
          // Packages stand in no file's tree.
          if (c == nullptr || c->Name != "stripe" || c->TrustBoundaryNode != nullptr) continue;
          packages.insert(c);
          ++held;
        }
        EXPECT_LE(held, 1) << node->Name;
      }
    }
    EXPECT_EQ(packages.size(), 1u);
  }
}

// --- Project layers from a directory run -------------------------------------

class LayersFromDirTest : public AnalyzeDirTest {
 protected:
  // Copies a sample project and runs the directory analysis and the layers.
  std::vector<model::Analysis> Layers(const std::string& project) {
    const fs::path from = fs::path(TARVEX_TESTDATA_DIR) / "analyzer" / "projects" / project;
    fs::copy(from, fs::path(dir_.path()) / project, fs::copy_options::recursive);
    auto [analyses, err] = AnalyzeDir(project);
    EXPECT_FALSE(err) << err.Message();
    analyses_ = std::move(analyses);
    return uc_->AnalyzeCommon(*common_);
  }

  static const model::Analysis* Layer(const std::vector<model::Analysis>& layers,
                                      std::string_view title) {
    for (const model::Analysis& layer : layers) {
      if (layer.Title == title) return &layer;
    }
    return nullptr;
  }

  std::vector<model::Analysis> analyses_;
};

TEST_F(LayersFromDirTest, ThreeLayersOfAProjectWithRoutesAStoreAndAnEntity) {
  npm_.SetPackage("express", {"express", "framework", "web", "http", "rest", "router", "api"},
                  "Fast, unopinionated, minimalist web framework");
  npm_.SetPackage("sequelize", {"mysql", "postgresql", "orm", "database"},
                  "Sequelize is a promise-based Node.js ORM tool");
  npm_.SetPackage("axios", {"xhr", "http", "ajax", "promise", "node"},
                  "Promise based HTTP client for the browser and node.js");
  std::vector<model::Analysis> layers = Layers("express_shop");
  std::vector<std::string> titles;
  for (const model::Analysis& layer : layers) titles.push_back(layer.Title);
  EXPECT_THAT(titles, ElementsAre("Operational Layer", "Tactical Layer", "Strategic Layer"));
  EXPECT_EQ(analyses_.size(), 6u);

  for (const model::Analysis& layer : layers) {
    SCOPED_TRACE(layer.Title);
    // Layers are made of copies: no node of a file's analysis stands in them.
    std::set<const model::CustomNode*> fileNodes;
    for (const model::Analysis& a : analyses_) {
      for (model::CustomNode* n : testing::Reachable(a.RootCustomNode)) fileNodes.insert(n);
    }
    for (model::CustomNode* n : testing::Reachable(layer.RootCustomNode)) {
      EXPECT_EQ(fileNodes.count(n), 0u) << n->Name;
    }
  }
  const auto edges = [&](std::string_view title) {
    const model::Analysis* layer = Layer(layers, title);
    return layer == nullptr ? std::vector<std::string>{} : testing::Edges(layer->RootCustomNode);
  };
  // The external service and the data store hang under the route handler
  // and the router that reach them, and under "API" in the strategic view.
  EXPECT_THAT(
      edges("Operational Layer"),
      IsSupersetOf({"(root) -> app@src/server.js",
                    "use: /orders -> ordersRouter@src/server.js -> router@src/routes/orders.js",
                    "post: / -> (req, res)@src/routes/orders.js -> postgres",
                    "charge@src/services/payments.js -> api.payments.example.com"}))
      << ::testing::PrintToString(edges("Operational Layer"));
  EXPECT_THAT(edges("Tactical Layer"), IsSupersetOf({"(root) -> app@src/server.js"}))
      << ::testing::PrintToString(edges("Tactical Layer"));
  EXPECT_THAT(edges("Strategic Layer"),
              IsSupersetOf({"(root) -> API", "API -> api.payments.example.com", "API -> postgres"}))
      << ::testing::PrintToString(edges("Strategic Layer"));
}

// Every "@app.route" of a Flask app matches two route rules, so each route is
// published under two names; the Tactical layer counts routes, not names, and
// shows all 15.
TEST_F(LayersFromDirTest, AFlaskAppOfFifteenRoutesShowsThemInTheTacticalLayer) {
  std::string app = "from flask import Flask\napp = Flask(__name__)\n";
  for (int i = 0; i < 15; ++i) {
    const std::string n = std::to_string(i);
    app += "\n@app.route(\"/r" + n + "\")\ndef r" + n + "():\n    return \"" + n + "\"\n";
  }
  dir_.Write("flask/app.py", app);
  auto [analyses, err] = AnalyzeDir("flask");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(common_->Routes.size(), 30u);

  std::vector<model::Analysis> layers = uc_->AnalyzeCommon(*common_);
  const model::Analysis* tactical = Layer(layers, kTacticalLayerTitle);
  ASSERT_NE(tactical, nullptr);
  std::set<std::string> routes;
  for (const model::CustomNode* node : testing::Reachable(tactical->RootCustomNode)) {
    if (node->Type == model::CustomNodeType::kRoute) routes.insert(node->Name);
  }
  EXPECT_EQ(routes.size(), 15u) << ::testing::PrintToString(routes);
  EXPECT_EQ(routes.count("get: \"/r7\" -> r7"), 1u) << ::testing::PrintToString(routes);
}

// A project with imports that several files share, an import cycle, files
// that publish under one key (a route, a host), a data store that the files
// of one chain share, and packages of two registries: the same analyses,
// collector and diagrams on one worker and on many, whatever order the
// workers take their tasks in.
TEST_F(LayersFromDirTest, SameResultsWhateverOrderTheTasksFinishIn) {
  npm_.SetPackage("express", {"express", "framework", "web", "http", "router"}, "Web framework");
  npm_.SetPackage("sequelize", {"postgresql", "orm", "database"}, "ORM");
  npm_.SetPackage("axios", {"xhr", "http"}, "HTTP client");
  npm_.SetPackage("jsonwebtoken", {"jwt", "token"}, "JSON Web Token");
  pypi_.SetPackage("flask", "", "A web framework");
  pypi_.SetPackage("requests", "http", "HTTP for Humans");
  const fs::path from = fs::path(TARVEX_TESTDATA_DIR) / "analyzer" / "determinism" / "shop";
  fs::copy(from, fs::path(dir_.path()) / "shop", fs::copy_options::recursive);

  auto run = [&](size_t workers, std::optional<uint64_t> seed) {
    uc_ = testing::NewAnalyzer(parser_, in_, out_, err_);
    uc_->SetWorkers(workers);
    if (seed) uc_->ShuffleTasks(*seed);
    common_ = model::NewCommon();
    auto [analyses, err] = AnalyzeDir("shop");
    EXPECT_FALSE(err) << err.Message();
    std::string text;
    for (const model::Analysis& analysis : analyses) {
      text += analysis.Title + " " + testing::AnalysisFindings(analysis, *common_).dump() + "\n";
    }
    model::Params params;
    params.Verbose = 2;
    params.LayersMode = true;
    auto presenter = presenter::NewAnalyzerPresenter();
    for (const model::Analysis& layer : uc_->AnalyzeCommon(*common_)) {
      std::optional<model::SchemaData> diagram = presenter->AnalysisToSchema(&layer, params, {});
      text += layer.Title + "\n" + (diagram ? testing::DescribeDiagram(*diagram) : "-") + "\n";
    }
    return text;
  };
  const std::string reference = run(1, std::nullopt);
  EXPECT_NE(reference.find("Tactical Layer"), std::string::npos) << reference;
  for (size_t workers : {1, 4, 8}) {
    for (uint64_t seed : {1, 2, 3}) {
      EXPECT_EQ(run(workers, seed), reference) << workers << " workers, seed " << seed;
    }
  }
}

// A project without data stores, external entities or routes builds no layer,
// and says so for each.
TEST_F(LayersFromDirTest, LayersWithoutEnoughInformationAreNotBuilt) {
  dir_.Write("plain/math.js", "function add(a, b) { return a + b; }\nmodule.exports = { add };\n");
  dir_.Write("plain/main.js", "const { add } = require('./math');\nadd(1, 2);\n");
  auto [analyses, err] = AnalyzeDir("plain");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(analyses.size(), 2u);
  EXPECT_TRUE(uc_->AnalyzeCommon(*common_).empty());
  EXPECT_TRUE(logs_.Has("Not enough information to create Operational Layer."));
  EXPECT_TRUE(logs_.Has("Not enough information to create Tactical Layer."));
  EXPECT_TRUE(logs_.Has("Not enough information to create Strategic Layer."));
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase
