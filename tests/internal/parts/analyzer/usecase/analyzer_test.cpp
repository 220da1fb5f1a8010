// File analysis with import following: local imports analysed once per use
// case and linked, cycles, the project root, list and function modes, the
// package look-up against the registry stand-ins, chains on several threads
// sharing the cache, and golden analyses of small projects.
#include "internal/parts/analyzer/usecase/usecase.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "standin/standin.h"
#include "support/analysis.h"
#include "support/analyzer_uc.h"
#include "support/counting_parser.h"
#include "support/golden.h"
#include "support/log_capture.h"
#include "support/outline.h"
#include "support/run.h"
#include "support/scoped_env.h"

namespace tarvex::parts::analyzer::usecase {
namespace {

namespace fs = std::filesystem;
using model::CustomNode;
using model::CustomNodeType;

using testing::CountingParser;

// The project-root markers of every language.
const std::vector<std::string> kMarkers = {".tarvexignore", ".gitignore",    ".git",
                                           "package.json",  "node_modules",  "package-lock.json",
                                           "yarn.lock",     "tsconfig.json", "venv"};

// Whether a directory above `dir` holds a project-root marker (a test that
// expects none found cannot run there).
bool MarkerAbove(const std::string& dir) {
  for (fs::path p = fs::path(dir).parent_path();; p = p.parent_path()) {
    for (const std::string& marker : kMarkers) {
      if (fs::exists(p / marker)) return true;
    }
    if (p == p.parent_path()) return false;
  }
}

class AnalyzerUCTest : public ::testing::Test {
 protected:
  AnalyzerUCTest()
      : env_({{"TARVEX_NPM_REGISTRY_URL", npm_.Url()}, {"TARVEX_PYPI_URL", pypi_.Url()}}) {}

  model::Result<std::optional<model::Analysis>> AnalyzeFile(const std::string& relative,
                                                            model::Params* params = nullptr) {
    model::Params own;
    if (params == nullptr) params = &own;
    params->Path = dir_.path() + "/" + relative;
    return uc_->AnalyzeFile(*params, *common_);
  }

  // The analysis of a file, which must succeed.
  model::Analysis Analysis(const std::string& relative, model::Params* params = nullptr) {
    auto [analysis, err] = AnalyzeFile(relative, params);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_TRUE(analysis.has_value());
    return analysis ? std::move(*analysis) : model::Analysis{};
  }

  int Logged(const std::string& text) const {
    int n = 0;
    for (const std::string& line : logs_.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  // The reachable node of that name and type.
  static CustomNode* Find(const model::Analysis& analysis, const std::string& name,
                          CustomNodeType type) {
    auto found = testing::FindNodes(analysis.RootCustomNode, [&](const CustomNode* n) {
      return n->Name == name && n->Type == type;
    });
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? nullptr : found.front();
  }

  standin::NpmRegistry npm_;
  standin::PyPI pypi_;
  testing::ScopedEnv env_;
  testing::TempDir dir_;
  testing::LogCapture logs_;
  std::istringstream in_;
  std::ostringstream out_;
  std::shared_ptr<CountingParser> parser_ = std::make_shared<CountingParser>();
  std::shared_ptr<analyzerUC> uc_ = testing::NewAnalyzer(parser_, in_, out_);
  std::unique_ptr<model::Common> common_ = model::NewCommon();
};

// --- Import following ---------------------------------------------------------

TEST_F(AnalyzerUCTest, LinksAFunctionOfAnImportedFile) {
  dir_.Write("shop/package.json", "{}");
  dir_.Write("shop/src/app.js",
             "const express = require('express');\n"
             "const { formatUser } = require('./util');\n"
             "const app = express();\n"
             "app.get('/users', (req, res) => res.json(formatUser(req.user)));\n");
  dir_.Write("shop/src/util.js",
             "function formatUser(user) {\n"
             "  return { name: user.name };\n"
             "}\n"
             "module.exports = { formatUser };\n");
  model::Params params;
  model::Analysis analysis = Analysis("shop/src/app.js", &params);

  EXPECT_EQ(analysis.Title, "src/app.js");
  EXPECT_EQ(params.ProjectRoot, dir_.path() + "/shop");
  EXPECT_EQ(Logged("Including: ./util.js"), 1);
  CustomNode* function = Find(analysis, "formatUser", CustomNodeType::kFunctionDeclaration);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->Location->Path, "src/util.js");
  auto callers = testing::FindNodes(analysis.RootCustomNode, [&](const CustomNode* n) {
    return n->Type == CustomNodeType::kCall && n->HasChild(function);
  });
  EXPECT_EQ(callers.size(), 1u);
  EXPECT_EQ(analysis.Declarations.at("formatUser").at("").Node, function);
  // The package stays unresolved and is looked up; the local file is not.
  EXPECT_EQ(analysis.UnresolvedCalls.count("express"), 1u);
  EXPECT_EQ(analysis.UnresolvedCalls.count("./util"), 0u);
  ASSERT_EQ(npm_.Requests().size(), 1u);
  EXPECT_EQ(npm_.Requests().front().Path, "/express/latest");
  EXPECT_EQ(parser_->parses, 2);
}

// a.js imports b and c; b imports c and a (a cycle). Each file is parsed
// once; the cycle ends; c, imported twice, is analysed once.
TEST_F(AnalyzerUCTest, CyclesEndAndImportedFilesAreAnalysedOnce) {
  dir_.Write("p/package.json", "{}");
  dir_.Write("p/a.js",
             "const { b } = require('./b');\n"
             "const { c } = require('./c');\n"
             "b(); c();\n");
  dir_.Write("p/b.js",
             "const { c } = require('./c');\n"
             "const { a } = require('./a');\n"
             "function b() { return c(); }\n"
             "module.exports = { b };\n");
  dir_.Write("p/c.js",
             "const axios = require('axios');\n"
             "function c() { return axios.get('https://api.example.com/c'); }\n"
             "module.exports = { c };\n");
  model::Analysis a = Analysis("p/a.js");
  EXPECT_EQ(parser_->parses, 3);
  EXPECT_EQ(Logged("Including: ./b.js"), 1);
  EXPECT_EQ(Logged("Including: ./c.js"), 1);
  // b's import of a closes the cycle: a is included but not analysed again.
  EXPECT_EQ(Logged("Including: ./a.js"), 1);
  CustomNode* c = Find(a, "c", CustomNodeType::kFunctionDeclaration);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Location->Path, "p/c.js");
  // Linked from a.js and from b.js, besides its place in c.js.
  EXPECT_EQ(c->KnownParents.size(), 3u);
  EXPECT_EQ(common_->ExternalEntities.size(), 1u);
  // c's package call reached the chain: axios is looked up once.
  EXPECT_EQ(a.UnresolvedCalls.count("axios"), 1u);
  EXPECT_EQ(npm_.Requests().size(), 1u);

  // b was cached by the first chain: nothing is parsed or published again,
  // and the title is the file's name.
  auto fresh = model::NewCommon();
  model::Params params;
  params.Path = dir_.path() + "/p/b.js";
  auto [b, err] = uc_->AnalyzeFile(params, *fresh);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->Title, "b.js");
  EXPECT_EQ(parser_->parses, 3);
  EXPECT_TRUE(fresh->ExternalEntities.empty());

  // a was the top file of a chain, so it was never cached: a later chain
  // that imports it analyses it afresh (b and c come from the cache).
  dir_.Write("p/d.js", "const { a } = require('./a');\na();\n");
  Analysis("p/d.js");
  EXPECT_EQ(Logged("Including: ./a.js"), 2);
  EXPECT_EQ(parser_->parses, 5);
}

TEST_F(AnalyzerUCTest, CandidatesOfAnImport) {
  dir_.Write("p/package.json", "{}");
  dir_.Write("p/src/app.js",
             "const lib = require('./lib');\n"
             "const { b } = require('./b.ts');\n"
             "const self = require('./app');\n"
             "const express = require('express');\n"
             "lib(); b(); self();\n");
  dir_.Write("p/src/lib/a.js", "module.exports = function a() {};\n");
  dir_.Write("p/src/lib/notes.md", "# notes\n");
  dir_.Write("p/src/lib/sub/deep.js", "module.exports = 1;\n");
  // A TypeScript file imported from JavaScript is followed; its own import
  // of another TypeScript file is not, being of another language than the
  // file that imported it.
  dir_.Write("p/src/b.ts", "import { c } from './c';\nexport function b() { return c(); }\n");
  dir_.Write("p/src/c.ts", "export function c() {}\n");
  Analysis("p/src/app.js");
  EXPECT_EQ(Logged("Including: ./lib/a.js"), 1);
  EXPECT_EQ(Logged("Including: ./lib/notes.md"), 0);
  EXPECT_EQ(Logged("deep.js"), 0);
  EXPECT_EQ(Logged("Including: ./b.ts"), 1);
  EXPECT_EQ(Logged("Skipping file: ./c.ts, different language"), 1);
  EXPECT_EQ(Logged("Including: ./app.js"), 0);
  EXPECT_EQ(Logged("Including: express"), 0);
  EXPECT_EQ(parser_->parses, 3);  // app.js, lib/a.js, b.ts
}

// Imports are followed only inside the project root; an absolute import, one
// leaving the root and a link inside the root to a file outside it are not
// read. Without a root, relative imports are followed wherever they lead.
TEST_F(AnalyzerUCTest, ImportsStayInsideTheProjectRoot) {
  const std::string outside = dir_.Write("outside.js", "module.exports = function o() {};\n");
  const std::string secret = dir_.Write("secret.js", "module.exports = function s() {};\n");
  const std::string absolute = dir_.Write("abs.js", "module.exports = function x() {};\n");
  const std::string source =
      "const o = require('../outside');\n"
      "const x = require('" +
      absolute.substr(0, absolute.size() - 3) +
      "');\n"
      "const s = require('./linked');\n"
      "o(); x(); s();\n";
  dir_.Write("p/package.json", "{}");
  dir_.Write("p/app.js", source);
  fs::create_symlink(secret, dir_.path() + "/p/linked.js");
  model::Params params;
  Analysis("p/app.js", &params);
  EXPECT_EQ(params.ProjectRoot, dir_.path() + "/p");
  EXPECT_EQ(Logged("Including:"), 0);
  EXPECT_EQ(parser_->parses, 1);

  if (MarkerAbove(dir_.path())) GTEST_SKIP() << "a project marker above " << dir_.path();
  dir_.Write("q/app.js", source);
  fs::create_symlink(secret, dir_.path() + "/q/linked.js");
  model::Params unconfined;
  Analysis("q/app.js", &unconfined);
  EXPECT_EQ(unconfined.ProjectRoot, "");
  EXPECT_EQ(Logged("Including: ../outside.js"), 1);
  EXPECT_EQ(Logged("Including: ./linked.js"), 1);
  EXPECT_EQ(Logged("Including: /"), 0);
  (void)outside;
}

// The file given is read as a file of the project found for it: a link out of
// the project, or what is no plain file, is an error that names it.
TEST_F(AnalyzerUCTest, TheFileGivenIsAFileOfItsProject) {
  const std::string secret = dir_.Write("secret.js", "module.exports = function s() {};\n");
  dir_.Write("p/package.json", "{}");
  dir_.Write("p/src/app.js", "x();\n");
  fs::create_symlink(secret, dir_.path() + "/p/src/linked.js");
  fs::create_symlink(dir_.path() + "/p/src/app.js", dir_.path() + "/p/alias.js");
  ASSERT_EQ(mkfifo((dir_.path() + "/p/fifo.js").c_str(), 0600), 0);
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {"p/src/linked.js", "leads outside the project"},
      {"p/fifo.js", "not a regular file"},
  };
  for (const auto& c : cases) {
    auto [analysis, err] = AnalyzeFile(c.file);
    EXPECT_TRUE(err.Is(model::ErrPathNotExist)) << err.Message();
    EXPECT_NE(err.Message().find(dir_.path() + "/" + c.file + ": " + c.reason), std::string::npos)
        << err.Message();
  }
  EXPECT_EQ(parser_->parses, 0);
  Analysis("p/alias.js");
  EXPECT_EQ(parser_->parses, 1);
}

// A long chain of imports is followed without deep recursion: the analysis
// runs on a thread with a small stack.
TEST_F(AnalyzerUCTest, DeepImportChain) {
  constexpr int kFiles = 3000;
  dir_.Write("p/package.json", "{}");
  for (int i = 0; i < kFiles; ++i) {
    std::string source = "function f" + std::to_string(i) + "() {}\n";
    if (i + 1 < kFiles) {
      source += "const { g } = require('./f" + std::to_string(i + 1) + "');\n";
    }
    dir_.Write("p/f" + std::to_string(i) + ".js", source);
  }
  struct Job {
    std::shared_ptr<analyzerUC>* uc;
    model::Common* common;
    model::Params params{};
    bool ok = false;
  } job{&uc_, common_.get()};
  job.params.Path = dir_.path() + "/p/f0.js";
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{512} * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  auto [analysis, err] = (*j->uc)->AnalyzeFile(j->params, *j->common);
                  j->ok = !err && analysis.has_value();
                  j->uc->reset();  // releases the cached chain here too
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(job.ok);
  EXPECT_EQ(parser_->parses, kFiles);
}

// The path every node of a file carries: relative to the project root in a
// project walk, else the file's directory and name.
TEST_F(AnalyzerUCTest, ShortPaths) {
  dir_.Write("p/src/a.js", "const { b } = require('../lib/b');\nb();\n");
  dir_.Write("p/lib/b.js", "function b() {}\nmodule.exports = { b };\n");
  dir_.Write("p/c.js", "c();\n");
  auto rules = testing::LanguageRules("JavaScript");
  struct Case {
    bool walk;
    std::string file;
    std::string shortPath;
    std::string imported;  // where the imported function stands; empty: none
  };
  const std::vector<Case> cases = {{true, "p/src/a.js", "src/a.js", "lib/b.js"},
                                   {false, "p/src/a.js", "src/a.js", "lib/b.js"},
                                   {true, "p/c.js", "c.js", ""},
                                   {false, "p/c.js", "p/c.js", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.walk ? " in a walk" : ""));
    auto uc = testing::NewAnalyzer(parser_);
    model::Params params;
    params.WalkMode = c.walk;
    params.ProjectRoot = dir_.path() + "/p";
    auto [file, readErr] = parser_->ReadFile("", dir_.path() + "/" + c.file, "");
    ASSERT_FALSE(readErr);
    auto [analysis, err] = uc->CreateAnalysis(params, *common_, rules, file);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(file.ShortPath, c.shortPath);
    EXPECT_EQ(analysis.RootCustomNode->Location->Path, c.shortPath);
    if (!c.imported.empty()) {
      EXPECT_EQ(analysis.Declarations.at("b").at("").Node->Location->Path, c.imported);
    }
  }
}

TEST_F(AnalyzerUCTest, ErrorsOfTheFileAndOfItsImports) {
  // Errors about the file itself name it, relative to the run's directory
  // when there is one, else as given, and still count as the shared error.
  dir_.Write("docs/notes.md", "# notes\n");
  fs::create_directories(dir_.path() + "/dir.js");
  struct Case {
    std::string file;
    bool inProject;
    const model::Error& is;
    std::string message;
  };
  const Case cases[] = {
      {"nothing.js", false, model::ErrPathNotExist,
       model::ErrPathNotExist.Message() + ": " + dir_.path() + "/nothing.js"},
      {"docs/notes.md", false, model::ErrUnknownLanguage,
       "unknown language: " + dir_.path() + "/docs/notes.md"},
      {"docs/notes.md", true, model::ErrUnknownLanguage, "unknown language: docs/notes.md"},
      {"dir.js", true, model::ErrIsDirectory, "is a directory: dir.js"},
  };
  for (const Case& c : cases) {
    model::Params params;
    if (c.inProject) params.ProjectRoot = dir_.path();
    model::Error err = AnalyzeFile(c.file, &params).Err;
    EXPECT_TRUE(err.Is(c.is)) << c.file;
    EXPECT_EQ(err.Message(), c.message);
  }

  // A directory named like the source file an import stands for abandons the
  // chain; an import that names nothing is skipped.
  dir_.Write("p/package.json", "{}");
  dir_.Write("p/app.js", "const u = require('./util');\nconst n = require('./none');\nu(); n();\n");
  fs::create_directories(dir_.path() + "/p/util.js");
  auto [analysis, err] = AnalyzeFile("p/app.js");
  EXPECT_TRUE(err.Is(model::ErrIsDirectory)) << err.Message();
  EXPECT_FALSE(analysis.has_value());
}

// What the files of a chain share is filled in the chain's order. Where a
// service enters its chain, its injected repository takes the identity of
// the data store that a file which left the chain before declared; a store
// whose file the service imports itself comes too late for the repository
// (a store of its own), not for the query on it, bound where the service
// leaves the chain.
TEST_F(AnalyzerUCTest, FactsAreResolvedWhereTheFileEntersAndLeavesItsChain) {
  const std::string db =
      "import { Sequelize } from 'sequelize';\n"
      "export const db = new Sequelize('postgres://db/shop');\n";
  const std::string service =
      "export class OrdersService {\n"
      "  constructor(@InjectRepository(Order) private orders: Repository<Order>) {}\n"
      "  find(email) {\n"
      "    return this.orders.find({ customerEmail: email });\n"
      "  }\n"
      "}\n";
  const std::string use = "new OrdersService().find(email);\n";
  struct Case {
    std::string name;
    std::string top;
    std::string source;
    std::string service;  // orders.service.ts, unless it is the top file
    bool identity;        // the repository takes the store's identity
  };
  const Case cases[] = {
      {"the store's file leaves the chain before the service enters it", "a/src/app.ts",
       "import { db } from './db';\nimport { OrdersService } from './orders.service';\n" + use,
       service, true},
      {"the service imports the store's file", "b/src/orders.service.ts",
       "import { db } from './db';\n" + service + use, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string project = c.top.substr(0, 1);
    dir_.Write(project + "/package.json", "{}");
    dir_.Write(project + "/src/db.ts", db);
    if (!c.service.empty()) dir_.Write(project + "/src/orders.service.ts", c.service);
    dir_.Write(c.top, c.source);
    common_ = model::NewCommon();
    model::Analysis analysis = Analysis(c.top);
    CustomNode* query = Find(analysis, "find (Order)", CustomNodeType::kEntity);
    ASSERT_NE(query, nullptr);
    CustomNode* repository = common_->Storages.at("orders");
    CustomNode* postgres = common_->Storages.at("postgres");
    EXPECT_TRUE(query->HasChild(repository));
    EXPECT_EQ(repository->Id() == postgres->Id(), c.identity);
    // Else it is named after the type of the query's store.
    EXPECT_EQ(repository->Name, c.identity ? "postgres" : "typeorm");
  }
}

// --- Project root ---------------------------------------------------------------

TEST_F(AnalyzerUCTest, ProjectRootMarkers) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // a trailing "/" makes a directory
    std::string analysed;
    std::string root;  // relative to the case's folder; "-" for none
  };
  const std::vector<Case> cases = {
      {"ignore file before a nearer package file",
       {".gitignore", "app/package.json"},
       "app/src/x.js",
       ""},
      {"tarvex ignore file before a nearer git ignore file",
       {".tarvexignore", "app/.gitignore"},
       "app/x.js",
       ""},
      {"git directory", {"app/.git/"}, "app/x.js", "app"},
      {"language marker", {"app/package.json"}, "app/src/x.js", "app"},
      {"python marker", {"venv/"}, "src/x.py", ""},
      {"markers of another language do not count", {"package.json"}, "x.py", "-"},
      {"no marker", {}, "x.js", "-"},
  };
  const bool markerAbove = MarkerAbove(dir_.path());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root == "-" && markerAbove) continue;
    const std::string base = "case" + std::to_string(n++);
    for (const std::string& f : c.files) {
      if (f.back() == '/') {
        fs::create_directories(dir_.path() + "/" + base + "/" + f);
      } else {
        dir_.Write(base + "/" + f, "");
      }
    }
    dir_.Write(base + "/" + c.analysed, "x = 1\n");
    model::Params params;
    Analysis(base + "/" + c.analysed, &params);
    std::string want = c.root == "-" ? "" : dir_.path() + "/" + base;
    if (!c.root.empty() && c.root != "-") want += "/" + c.root;
    EXPECT_EQ(params.ProjectRoot, want);
  }

  // A root set by the caller is kept.
  dir_.Write("set/package.json", "{}");
  dir_.Write("set/x.js", "x = 1\n");
  model::Params params;
  params.ProjectRoot = dir_.path();
  Analysis("set/x.js", &params);
  EXPECT_EQ(params.ProjectRoot, dir_.path());
}

// --- List and function modes -----------------------------------------------------

TEST_F(AnalyzerUCTest, ListAndFunctionModes) {
  dir_.Write("p/package.json", "{}");
  dir_.Write("p/app.js",
             "const { helper } = require('./helper');\n"
             "function handler(req) { return helper(req); }\n"
             "function main() { handler(); }\n");
  dir_.Write("p/helper.js", "function helper() {}\nmodule.exports = { helper };\n");
  dir_.Write("p/plain.js", "const x = 1;\n");

  struct Case {
    std::string name;
    bool list = false;
    bool function = false;
    std::string file = "p/app.js";
    std::string input;
    bool analysis = false;
    std::string chosen;
    int prompts = 0;
  };
  const std::vector<Case> cases = {
      {"list", true, false, "p/app.js", "", false, "", 0},
      {"function chosen after a wrong name", false, true, "p/app.js", "nope\n.handler\n", true,
       ".handler", 2},
      {"prompt left", false, true, "p/app.js", "q\n", false, "q", 1},
      {"end of input", false, true, "p/app.js", "", false, "", 1},
      {"list and function", true, true, "p/app.js", ".main\n", true, ".main", 1},
      {"nothing listed: no prompt", true, true, "p/plain.js", ".main\n", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_.clear();
    in_.str(c.input);
    out_.str("");
    const size_t before = logs_.Lines().size();
    model::Params params;
    params.ListMode = c.list;
    params.ScanFunctionMode = c.function;
    auto [analysis, err] = AnalyzeFile(c.file, &params);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(analysis.has_value(), c.analysis);
    EXPECT_EQ(params.Function, c.chosen);
    std::string prompts = out_.str();
    int count = 0;
    for (size_t at = prompts.find("Specify the function name: "); at != std::string::npos;
         at = prompts.find("Specify the function name: ", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.prompts);
    std::vector<std::string> lines = logs_.Lines();
    std::string listed;
    for (size_t i = before; i < lines.size(); ++i) listed += lines[i] + "\n";
    if (c.list && c.file == "p/app.js") {
      EXPECT_NE(listed.find("Listing detected functions..."), std::string::npos);
      EXPECT_NE(listed.find(".handler"), std::string::npos);
      EXPECT_NE(listed.find(".main"), std::string::npos);
      // The imported file's function is not the file's own.
      EXPECT_EQ(listed.find(".helper"), std::string::npos);
    }
    if (c.file == "p/plain.js") {
      EXPECT_NE(listed.find("No function declarations detected within the file."),
                std::string::npos);
    }
  }
}

// --- Package look-up -------------------------------------------------------------

// The registries' addresses are read at each look-up, so a changed setting
// counts at once.
TEST_F(AnalyzerUCTest, PackagesAreLookedUpInTheRegistryOfTheSettings) {
  dir_.Write("p/package.json", "{}");
  dir_.Write("p/app.js", "const stripe = require('stripe');\nstripe.charges.create({});\n");
  dir_.Write("p/app.py", "import redis\nredis.Redis()\n");
  npm_.SetPackage("stripe", {"stripe", "payment processing"}, "Stripe API");
  pypi_.SetPackage("redis", "Redis, key-value store", "Python client for Redis");
  Analysis("p/app.js");
  Analysis("p/app.py");
  ASSERT_EQ(npm_.Requests().size(), 1u);
  EXPECT_EQ(npm_.Requests().front().Path, "/stripe/latest");
  ASSERT_EQ(pypi_.Requests().size(), 1u);
  EXPECT_EQ(pypi_.Requests().front().Path, "/pypi/redis/json");
  std::vector<std::string> entities;
  for (const auto& [key, node] : common_->ExternalEntities) entities.push_back(node->Name);
  EXPECT_EQ(entities, std::vector<std::string>{"Stripe"});
  std::vector<std::string> stores;
  for (const auto& [key, node] : common_->Storages) {
    if (node->Location == nullptr || node->Location->Path.empty()) stores.push_back(node->Name);
  }
  EXPECT_EQ(stores, std::vector<std::string>{"Redis"});

  standin::NpmRegistry other;
  testing::ScopedEnv moved({{"TARVEX_NPM_REGISTRY_URL", other.Url()}});
  dir_.Write("p/other.js", "const uuid = require('uuid');\nuuid.v4();\n");
  Analysis("p/other.js");
  EXPECT_EQ(npm_.Requests().size(), 1u);
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests().front().Path, "/uuid/latest");
}

// --- Chains on several threads ----------------------------------------------------

// Files analysed on several threads at once, all importing the same router
// module (run under ThreadSanitizer by scripts/tsan.sh): every route lands
// under a router of that module, every call reaches its function.
TEST_F(AnalyzerUCTest, ChainsOnSeveralThreadsShareTheCache) {
  dir_.Write("p/package.json", "{}");
  dir_.Write("p/shared.js",
             "const express = require('express');\n"
             "const router = express.Router();\n"
             "function audit(req) {}\n"
             "module.exports = { router, audit };\n");
  constexpr int kThreads = 4;
  constexpr int kFiles = 6;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "r" + std::to_string(t) + "_" + std::to_string(i);
      dir_.Write("p/" + name + ".js",
                 "const { router, audit } = require('./shared');\n"
                 "router.get('/" +
                     name + "', (req, res) => audit(req));\n");
    }
  }
  auto rules = testing::LanguageRules("JavaScript");
  std::vector<std::vector<model::Analysis>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFiles; ++i) {
        model::Params params;
        params.ProjectRoot = dir_.path() + "/p";
        auto [file, readErr] = parser_->ReadFile(
            "", dir_.path() + "/p/r" + std::to_string(t) + "_" + std::to_string(i) + ".js", "");
        EXPECT_FALSE(readErr);
        auto [analysis, err] = uc_->CreateAnalysis(params, *common_, rules, file);
        EXPECT_FALSE(err) << err.Message();
        results[t].push_back(std::move(analysis));
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::set<CustomNode*> routers;
  for (const auto& list : results) {
    for (const model::Analysis& a : list) {
      CustomNode* audit = a.Declarations.at("audit").at("").Node;
      ASSERT_NE(audit, nullptr);
      EXPECT_EQ(audit->Location->Path, "p/shared.js");
      routers.insert(a.Declarations.count("router") ? a.Declarations.at("router").at("").Node
                                                    : nullptr);
    }
  }
  size_t routes = 0;
  for (CustomNode* router : routers) {
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->Type, CustomNodeType::kRouter);
    for (CustomNode* c : router->Child) routes += c != nullptr && c->Type == CustomNodeType::kRoute;
  }
  EXPECT_EQ(routes, static_cast<size_t>(kThreads * kFiles));
}

// --- Golden analyses ----------------------------------------------------------------
// One test per case, found in its folder (support/golden.h holds the update
// rule and how a case names its entry file).

// The entry files of the cross-file cases of every language
// (<language>/crossfile/<case>/...), relative to testdata/analyzer.
std::vector<fs::path> CrossFileEntries() {
  std::vector<fs::path> out;
  for (const auto& language : fs::directory_iterator(testing::AnalyzerTestdata())) {
    for (const fs::path& entry : testing::GoldenEntries(testing::AnalyzerTestdata(),
                                                        language.path().filename() / "crossfile")) {
      out.push_back(entry);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Cross-file cases of the analysers, run through real import following: the
// case folder is copied into a temporary folder and its entry file analysed
// with its imports.
class CrossFileGoldenTest : public AnalyzerUCTest,
                            public ::testing::WithParamInterface<fs::path> {};

TEST_P(CrossFileGoldenTest, Findings) {
  const std::vector<fs::path> parts(GetParam().begin(), GetParam().end());
  const fs::path caseFolder = parts[0] / parts[1] / parts[2];  // language/crossfile/case
  const fs::path copy = fs::path(dir_.path()) / caseFolder;
  fs::create_directories(copy.parent_path());
  fs::copy(testing::AnalyzerTestdata() / caseFolder, copy, fs::copy_options::recursive);
  auto [file, readErr] =
      parser_->ReadFile("", copy / GetParam().lexically_relative(caseFolder), "");
  ASSERT_FALSE(readErr) << readErr.Message();
  auto common = model::NewCommon();
  model::Params params;
  params.ProjectRoot = copy.string();
  auto [analysis, err] =
      uc_->CreateAnalysis(params, *common, testing::LanguageRules(file.Language->Name), file);
  ASSERT_FALSE(err) << err.Message();
  analysis.Title = file.ShortPath;
  testing::ExpectGolden(testing::AnalysisFindings(analysis, *common),
                        (testing::AnalyzerTestdata() / GetParam()).string() + ".json");
}

INSTANTIATE_TEST_SUITE_P(Cases, CrossFileGoldenTest, ::testing::ValuesIn(CrossFileEntries()),
                         [](const auto& info) { return testing::TestName(info.param.string()); });

// Small projects (testdata/analyzer/projects/<project>/...) analysed end to
// end from their entry file, packages looked up in the registry stand-ins; the
// golden also holds the registry documents asked for.
class ProjectGoldenTest : public AnalyzerUCTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(ProjectGoldenTest, Findings) {
  npm_.SetPackage("express", {"express", "framework", "web", "http", "rest", "router", "api"},
                  "Fast, unopinionated, minimalist web framework");
  npm_.SetPackage("sequelize",
                  {"mysql", "mariadb", "sqlite", "postgresql", "postgres", "orm", "database"},
                  "Sequelize is a promise-based Node.js ORM tool");
  npm_.SetPackage("axios", {"xhr", "http", "ajax", "promise", "node"},
                  "Promise based HTTP client for the browser and node.js");
  npm_.SetPackage("uuid", {"uuid", "guid", "rfc4122"}, "RFC9562 UUIDs");
  pypi_.SetPackage("flask", "", "A simple framework for building complex web applications.");
  pypi_.SetPackage("requests", "", "Python HTTP for Humans.");
  pypi_.SetPackage("boto3", "aws, s3, dynamodb", "The AWS SDK for Python");

  const fs::path project = *std::next(GetParam().begin());  // projects/<project>/...
  fs::copy(testing::AnalyzerTestdata() / "projects" / project, fs::path(dir_.path()) / project,
           fs::copy_options::recursive);
  auto common = model::NewCommon();
  model::Params params;
  params.Path = (fs::path(dir_.path()) / GetParam().lexically_relative("projects")).string();
  auto [analysis, err] = uc_->AnalyzeFile(params, *common);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(analysis.has_value());
  EXPECT_EQ(params.ProjectRoot, (fs::path(dir_.path()) / project).string());
  nlohmann::ordered_json findings = testing::AnalysisFindings(*analysis, *common);
  std::vector<std::string> paths;
  for (const auto& r : npm_.Requests()) paths.push_back(r.Path);
  for (const auto& r : pypi_.Requests()) paths.push_back(r.Path);
  std::sort(paths.begin(), paths.end());
  findings["registry_requests"] = paths;
  testing::ExpectGolden(findings, (testing::AnalyzerTestdata() / GetParam()).string() + ".json");
}

INSTANTIATE_TEST_SUITE_P(Projects, ProjectGoldenTest,
                         ::testing::ValuesIn(testing::GoldenEntries(testing::AnalyzerTestdata(),
                                                                    "projects")),
                         [](const auto& info) { return testing::TestName(info.param.string()); });

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase
