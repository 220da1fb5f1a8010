/*
 * Runs the platform use case against six fakes and checks which calls it makes, in which order and
 * with what arguments. The fakes share one World: they append a line to its events for the calls
 * they record and take their answers and errors from its fields. A test fills the World, runs
 * Repo, Walk or Analyze, then compares the events, the recorded arguments, the log and
 * result.json. Assigning a new World resets all of this in place, so the references held by the
 * fakes stay valid.
 */
#include "internal/parts/platform/usecase/usecase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/domain/model/custom_node.h"
#include "support/log_capture.h"
#include "support/run.h"
#include "support/scoped_env.h"

namespace tarvex::parts::platform::usecase {
namespace {

using model::Error;
using model::Result;

// Everything the fakes are told, in call order, and what they answer.
struct World {
  // One list serves all the fakes, so the order of calls across different collaborators can be
  // compared as a whole.
  std::vector<std::string> events;
  // The recorded arguments are copies made at the time of the call, so they show what was passed
  // even if the use case changes its own values later.
  std::vector<model::Params> dirParams;
  std::vector<model::IgnoreEntities> dirIgnores;
  std::vector<model::Params> fileParams;
  std::vector<model::Params> layerParams;
  std::vector<model::Schema> uploads;
  std::vector<model::ThreatModel> threatModels;
  std::vector<model::Running> runnings;

  auth::AuthCheck check;
  // A default Error means success, so a test sets only the one that should fail.
  Error tokenErr, statusErr, dirErr, fileErr, runningErr, collectionErr, threatModelErr, namesErr;
  bool gitRepo = false;
  bool noFileAnalysis = false;
  // By default there is no repository file, which makes a run analyse the whole project directory.
  // Other errors from reading it end the run.
  Result<model::RepoConfig> repoConfig{{}, model::ErrPathNotExist};
  // One layer is made for each title, and clearing the list gives a run that finds nothing to
  // draw.
  std::vector<std::string> layerTitles = {"Operational Layer", "Tactical Layer", "Strategic Layer"};
  std::vector<std::string> entityNames = {"api.stripe.com"};
};

// Stands in for the sign-in found by a check. The answer in World decides whether a run uploads
// through this class or turns to FakeAuthV1.
class FakeAuth : public auth::IAuthUC {
 public:
  explicit FakeAuth(World& w) : w_(w) {}
  auth::AuthCheck CheckIsAuth() override {
    w_.events.push_back("check");
    return w_.check;
  }
  Error SignInViaBrowser() override { return model::ErrNotSupported; }
  Error SendToServer(const model::Schema& schema) override {
    w_.events.push_back("upload");
    w_.uploads.push_back(schema);
    return {};
  }

 private:
  World& w_;
};

class FakeAuthV1 : public auth_v1::IAuthV1UC {
 public:
  explicit FakeAuthV1(World& w) : w_(w) {}
  Result<std::string> GetAuthToken(const std::string& profile) override {
    w_.events.push_back("token " + profile);
    // The value is returned together with the error, here and in the other calls that have both. A
    // caller that ignored the error would go on with a plausible token.
    return {"access", w_.tokenErr};
  }
  Result<model::Collection> CreateCollection(const std::string& title) override {
    w_.events.push_back("collection " + title);
    return {{title, "col-1"}, w_.collectionErr};
  }
  Error CreateThreatModel(const model::ThreatModel& tm) override {
    w_.events.push_back("threat-model");
    w_.threatModels.push_back(tm);
    return w_.threatModelErr;
  }
  Result<std::string> CreateRunning(const model::Running& running) override {
    w_.events.push_back("running");
    w_.runnings.push_back(running);
    return {"col-9", w_.runningErr};
  }
  Result<std::vector<model::GeneratedExternalEntityName>> GenerateExternalEntityNames(
      const std::vector<std::string>& names) override {
    w_.events.push_back("names " + std::to_string(names.size()));
    // One generated name covers all the names it was given, so a layer that receives them shows
    // "names:1" however many entities were found.
    return {{{"Stripe", names}}, w_.namesErr};
  }

 private:
  World& w_;
};

// Records each analysis and answers with just enough for the next step: entities in the shared
// Common, and titles for the layers.
class FakeAnalyzer : public analyzer::IAnalyzerUC {
 public:
  explicit FakeAnalyzer(World& w) : w_(w) {}
  std::vector<model::Analysis> AnalyzeCommon(const model::Common&) override {
    w_.events.push_back("layers");
    std::vector<model::Analysis> layers;
    for (const auto& title : w_.layerTitles) layers.push_back({title});
    return layers;
  }
  Result<std::vector<model::Analysis>> AnalyzeDir(const model::Params& params,
                                                  model::Common& common,
                                                  const model::IgnoreEntities* ignore) override {
    // The suffix tells whether exclusions came along: "dir proj" is a walk without them, "dir
    // proj/src ignore" one with them.
    w_.events.push_back("dir " + params.Path + (ignore != nullptr ? " ignore" : ""));
    w_.dirParams.push_back(params);
    if (ignore != nullptr) w_.dirIgnores.push_back(*ignore);
    // Entities are published even when the call is about to return an error, so a failed walk
    // still leaves something in common.
    publish(common);
    return {{}, w_.dirErr};
  }
  Result<std::optional<model::Analysis>> AnalyzeFile(model::Params& params,
                                                     model::Common& common) override {
    w_.events.push_back("file " + params.Path);
    w_.fileParams.push_back(params);
    publish(common);
    // No analysis and no error together stand for a run that has nothing to present. This comes
    // before fileErr, which is then not returned.
    if (w_.noFileAnalysis) return {std::nullopt, {}};
    return {model::Analysis{"file"}, w_.fileErr};
  }

 private:
  // Adds one external entity for each name in World. The use case later asks for short names for
  // these, and the default single entity is what makes the event read "names 1".
  void publish(model::Common& common) {
    for (const auto& name : w_.entityNames) {
      model::CustomNode* node = model::NewCustomNode();
      node->Name = name;
      common.AddExternalEntity(name, node);
    }
  }
  World& w_;
};

class FakePresenter : public analyzer::presenter::IAnalyzerPresenter {
 public:
  explicit FakePresenter(World& w) : w_(w) {}
  std::optional<model::SchemaData> AnalysisToSchema(
      const model::Analysis* analysis, const model::Params& params,
      const std::vector<model::GeneratedExternalEntityName>& names) override {
    // The number of names is part of the event because short names are not passed to every layer.
    w_.events.push_back("present " + analysis->Title + " names:" + std::to_string(names.size()));
    w_.layerParams.push_back(params);
    model::SchemaData diagram;
    diagram.Title = analysis->Title;
    // Two nodes and one edge are the source of the counts expected in the log, such as "Tactical
    // Layer: 2n1e".
    diagram.Nodes = {model::NewSchemaNode(), model::NewSchemaNode()};
    diagram.Edges.resize(1);
    return diagram;
  }

 private:
  World& w_;
};

class FakeRepoConfig : public repoconfig::IRepoConfigUC {
 public:
  explicit FakeRepoConfig(World& w) : w_(w) {}
  Result<model::RepoConfig> ReadFile(const std::string& dir) override {
    w_.events.push_back("read " + dir);
    return w_.repoConfig;
  }
  Error WriteTemplateFile(const std::string&) override { return model::ErrNotSupported; }

 private:
  World& w_;
};

class FakeGithub : public github::IGithubAPIUC {
 public:
  explicit FakeGithub(World& w) : w_(w) {}
  Result<model::CommitStatus> SetStatus(const std::string& state, const std::string& description,
                                        const std::string& target) override {
    // The three parts are joined with bars, so an empty one stays visible: "status pending||" has
    // neither description nor target.
    w_.events.push_back("status " + state + "|" + description + "|" + target);
    return {{}, w_.statusErr};
  }
  Error SendMessageToPR(const std::string& text) override {
    w_.events.push_back("comment " + text);
    return {};
  }
  Result<model::GitRepoData> GetGitInfo(const std::string& dir) override {
    w_.events.push_back("git " + dir);
    // Without git facts the call fails, and a run is expected to carry on under the path as typed.
    if (!w_.gitRepo) return {{}, model::Error::New("repository not found")};
    return {{"acme/shop", "main", "abc123", "abc", "Add orders", "https://x/"}, {}};
  }

 private:
  World& w_;
};

class PlatformUCTest : public ::testing::Test {
 protected:
  // The process moves into the temporary directory because the tests use the relative path "proj"
  // and the use case writes result.json to the working directory. TearDown moves back before work_
  // is destroyed.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(work_.path());
    std::filesystem::create_directories(work_.path() + "/proj/src");
    work_.Write("proj/app.js", "x();\n");
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  // Builds a new use case on each call, with new fakes that all refer to the same w_. State inside
  // the use case, such as the login type, therefore does not pass from one run to the next, while
  // World does until it is reset.
  std::shared_ptr<platformUC> UC() {
    return std::make_shared<platformUC>(
        std::make_shared<FakeAuth>(w_), std::make_shared<FakeAuthV1>(w_),
        std::make_shared<FakeAnalyzer>(w_), std::make_shared<FakePresenter>(w_),
        std::make_shared<FakeRepoConfig>(w_), std::make_shared<FakeGithub>(w_));
  }
  // Colour is off and tree printing on, the opposite of what the layers and the directory walk
  // should get, so the tests can see that the use case sets both itself.
  model::Params Project(bool silent = false) {
    model::Params p;
    p.Path = "proj";
    p.WalkMode = true;
    p.ColorMode = false;
    p.PrintTreeMode = true;
    p.GenerateExtnames = true;
    p.SilentMode = silent;
    return p;
  }
  // The tests count on an empty string when the file is absent, so one check covers "nothing was
  // written".
  std::string ResultFile() const { return work_.Read("result.json"); }

  // Members are built in this order, so the address is in the environment before a test makes its
  // use case, and it is restored after the other members are gone.
  testing::ScopedEnv env_{{{"TARVEX_APP_URL", "http://127.0.0.1:9"}}};
  testing::LogCapture logs_;
  testing::TempDir work_;
  std::filesystem::path previous_;
  World w_;
};

TEST_F(PlatformUCTest, RepoInAPullRequestReportsAroundTheRunInOrder) {
  model::Params params = Project();
  ASSERT_FALSE(UC()->Repo(params));
  const std::string address = "http://127.0.0.1:9/collections/col-9";
  // The first status goes out before the sign-in, and its answer tells whether there is a pull
  // request at all. Short names are fetched once, before the layers, and reach the first and third
  // layer but not the tactical one. The final status and the comment carry the address built from
  // "col-9", the id that the run returned.
  EXPECT_EQ(w_.events, (std::vector<std::string>{
                           "status pending||",
                           "token default",
                           "git proj",
                           "status pending|Analyzing...|",
                           "read proj",
                           "dir proj",
                           "names 1",
                           "layers",
                           "present Operational Layer names:1",
                           "present Tactical Layer names:0",
                           "present Strategic Layer names:1",
                           "running",
                           "status success|Analysis finished|" + address,
                           "comment Successfully generated the threat model for proj repository "
                           "_via Quelvo Tarvex_.\nContinue creating: " +
                               address,
                       }));
  // The whole directory without printing its files' trees; the layers at
  // full verbosity and in colour, with nothing else of the run but its root.
  ASSERT_EQ(w_.dirParams.size(), 1u);
  EXPECT_FALSE(w_.dirParams[0].PrintTreeMode);
  EXPECT_FALSE(w_.dirParams[0].ColorMode);
  // Repo writes the absolute root back into the caller's params, so "proj" becomes the full path
  // while Path itself is left relative.
  EXPECT_EQ(params.ProjectRoot, work_.path() + "/proj");
  EXPECT_EQ(w_.dirParams[0].ProjectRoot, params.ProjectRoot);
  for (const model::Params& p : w_.layerParams) {
    EXPECT_EQ(p.Verbose, 2);
    EXPECT_TRUE(p.ColorMode);
    EXPECT_TRUE(p.LayersMode);
    EXPECT_TRUE(p.PrintTreeMode);
    EXPECT_TRUE(p.GenerateExtnames);
    EXPECT_EQ(p.ProjectRoot, params.ProjectRoot);
    EXPECT_EQ(p.Path, "");
    EXPECT_FALSE(p.WalkMode);
  }
  // Without git facts the run names the path as typed.
  ASSERT_EQ(w_.runnings.size(), 1u);
  const model::Running& run = w_.runnings[0];
  EXPECT_EQ(run.Branch, "proj");
  EXPECT_EQ(run.CommitHash, "proj");
  EXPECT_EQ(run.CommitName, "proj");
  EXPECT_EQ(run.CollectionTitle, "proj");
  ASSERT_EQ(run.ThreatModelsData.size(), 1u);
  EXPECT_EQ(run.ThreatModelsData[0].Title, "Common");
  ASSERT_EQ(run.ThreatModelsData[0].SchemaData.size(), 3u);
  EXPECT_EQ(run.ThreatModelsData[0].SchemaData[1].Title, "Tactical Layer");
  // The file holds an array with a single threat model, whose three diagrams are under
  // "canvasData".
  nlohmann::json file = nlohmann::json::parse(ResultFile());
  ASSERT_TRUE(file.is_array());
  EXPECT_EQ(file[0]["title"], "Common");
  EXPECT_EQ(file[0]["canvasData"].size(), 3u);
  EXPECT_TRUE(logs_.Has("Successfully generated collection: " + address));
}

TEST_F(PlatformUCTest, RepoWithGitFactsAndSilentRunsAndRunsWithoutLayers) {
  // Silent inside a pull request: no short names and no run; "success"
  // points at the Actions run page (an empty target).
  w_.gitRepo = true;
  model::Params params = Project(true);
  ASSERT_FALSE(UC()->Repo(params));
  // Only the last two events are compared. With no run there is no id to build an address from, so
  // the target and the end of the comment are empty.
  EXPECT_EQ(std::vector<std::string>(w_.events.end() - 2, w_.events.end()),
            (std::vector<std::string>{"status success|Analysis finished|",
                                      "comment Successfully generated the threat model for "
                                      "acme/shop repository _via Quelvo Tarvex_.\nContinue "
                                      "creating: "}));
  EXPECT_TRUE(w_.runnings.empty());
  EXPECT_EQ(std::count(w_.events.begin(), w_.events.end(), "names 1"), 0);
  ASSERT_NE(params.GitRepo, nullptr);
  // Both sides are pointers, so this checks that the layers share the one git record and not an
  // equal copy.
  EXPECT_EQ(w_.layerParams.at(0).GitRepo, params.GitRepo);
  EXPECT_TRUE(logs_.Has("Skipping sending running"));
  EXPECT_TRUE(logs_.Has("Detected github repository, branch main, commit name Add orders"));
  EXPECT_FALSE(ResultFile().empty());

  // No layer: nothing is written, sent or commented; inside a pull request
  // the check ends as a success that says so, outside it nothing is posted.
  for (bool pullRequest : {true, false}) {
    // The file left by the run before has to go, or the check that nothing was written would find
    // it.
    std::filesystem::remove(work_.path() + "/result.json");
    w_ = World();
    w_.layerTitles.clear();
    if (!pullRequest) w_.statusErr = model::ErrNotPullRequest;
    params = Project();
    ASSERT_FALSE(UC()->Repo(params));
    EXPECT_EQ(w_.events.back(),
              pullRequest ? "status success|No diagram produced|" : std::string("layers"));
    // The layers event must be the last one, or the last but one when a closing status follows.
    // This shows that nothing was presented or sent in between.
    EXPECT_EQ(*(w_.events.end() - (pullRequest ? 2 : 1)), "layers");
    EXPECT_EQ(ResultFile(), "");
  }

  // Outside a pull request with git facts: the run carries them.
  w_ = World();
  w_.gitRepo = true;
  w_.statusErr = model::ErrNotPullRequest;
  params = Project();
  ASSERT_FALSE(UC()->Repo(params));
  EXPECT_EQ(w_.events.back(), "running");
  // Only the first status call is made. Its ErrNotPullRequest answer is not a failure: it turns
  // off the later statuses and the comment, and the run goes on.
  EXPECT_EQ(std::count_if(w_.events.begin(), w_.events.end(),
                          [](const std::string& e) { return e.rfind("status", 0) == 0; }),
            1);
  ASSERT_EQ(w_.runnings.size(), 1u);
  EXPECT_EQ(w_.runnings[0].Branch, "main");
  EXPECT_EQ(w_.runnings[0].CommitHash, "abc123");
  EXPECT_EQ(w_.runnings[0].CommitName, "Add orders");
  EXPECT_EQ(w_.runnings[0].CollectionTitle, "acme/shop");
  EXPECT_TRUE(logs_.Has("Github pull request not found, skipping status check logic..."));
}

TEST_F(PlatformUCTest, ScenariosAnalyseEachIncludeWithItsExclusions) {
  model::RepoConfig config;
  // The scenario "api" has two includes, one path to exclude and one extension. The scenario
  // "empty" has only an exclusion, and with nothing included it causes no analysis.
  config.Scenarios = {{"api", false, {"./src/../src/", "app.js"}, {"src/gen"}, {".ts"}},
                      {"empty", false, {}, {"dist"}, {}}};
  w_.repoConfig = {config, {}};
  w_.check = {"netrc-token", true};
  model::Params params = Project();
  ASSERT_FALSE(UC()->Walk(params));
  // An include is cleaned and joined to the project path, so "./src/../src/" becomes "proj/src".
  // It exists as a directory and goes to AnalyzeDir, while app.js goes to AnalyzeFile. A walk asks
  // for no short names, hence "names:0" throughout, although GenerateExtnames is set.
  EXPECT_EQ(w_.events, (std::vector<std::string>{
                           "check",
                           "git proj",
                           "read proj",
                           "dir proj/src ignore",
                           "file proj/app.js",
                           "layers",
                           "present Operational Layer names:0",
                           "present Tactical Layer names:0",
                           "present Strategic Layer names:0",
                           "upload",
                       }));
  ASSERT_EQ(w_.dirIgnores.size(), 1u);
  EXPECT_EQ(w_.dirIgnores[0].Paths, std::vector<std::string>{"src/gen"});
  EXPECT_EQ(w_.dirIgnores[0].Extensions, std::set<std::string>{".ts"});
  // The root of the exclusions stays the project and not the include, so "src/gen" means
  // proj/src/gen.
  EXPECT_EQ(w_.dirIgnores[0].RootDir, "proj");
  for (const model::Params* p : {&w_.dirParams.at(0), &w_.fileParams.at(0)}) {
    EXPECT_FALSE(p->PrintTreeMode);
    EXPECT_TRUE(p->WalkMode);
    EXPECT_EQ(p->ProjectRoot, work_.path() + "/proj");
  }
  int lines = 0;
  for (const auto& l : logs_.Lines()) {
    if (l.find("Generating threat model for \"api\" scenario...") != std::string::npos) ++lines;
  }
  // The line is logged for each include and not once per scenario, so the two includes of "api"
  // give two.
  EXPECT_EQ(lines, 2);
  EXPECT_FALSE(logs_.Has("\"empty\""));
  ASSERT_EQ(w_.uploads.size(), 1u);
  EXPECT_EQ(w_.uploads[0].CliToken, "netrc-token");
  EXPECT_EQ(w_.uploads[0].Data.size(), 3u);
  EXPECT_EQ(ResultFile(), "");  // a walk writes none
  EXPECT_TRUE(logs_.Has("Schema contains 3 canvases."));
  EXPECT_TRUE(logs_.Has("Tactical Layer: 2n1e"));
}

TEST_F(PlatformUCTest, AnalyzeSignsInFirstAndSendsThroughTheWayItSignedIn) {
  struct Case {
    std::string name;
    bool netrc;
    bool silent;
    bool listOnly;
    std::vector<std::string> events;
    bool resultFile;
  };
  // The check decides the way out: with netrc the schema is uploaded, without it a token is
  // fetched and a collection is made before the threat model that goes into it. Silent mode still
  // signs in and writes result.json but sends nothing. In the "list" case there is no analysis, so
  // nothing is presented, written or sent, and that is no error.
  const std::vector<Case> cases = {
      {"netrc",
       true,
       false,
       false,
       {"check", "file proj/app.js", "present file names:0", "upload"},
       true},
      {"api",
       false,
       false,
       false,
       {"check", "token default", "file proj/app.js", "present file names:0", "collection app.js",
        "threat-model"},
       true},
      {"silent",
       false,
       true,
       false,
       {"check", "token default", "file proj/app.js", "present file names:0"},
       true},
      {"list", true, false, true, {"check", "file proj/app.js"}, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(work_.path() + "/result.json");
    w_ = World();
    w_.check = c.netrc ? auth::AuthCheck{"netrc-token", true} : auth::AuthCheck{};
    w_.noFileAnalysis = c.listOnly;
    model::Params params;
    params.Path = "proj/app.js";
    params.SilentMode = c.silent;
    // The use case is kept in a variable because the login type is asked of the same object after
    // the run.
    auto uc = UC();
    ASSERT_FALSE(uc->Analyze(params)) << c.name;
    EXPECT_EQ(w_.events, c.events) << c.name;
    // Analyze turns this mode on in the caller's own params, which start with default values here.
    EXPECT_TRUE(params.LayersMode) << c.name;
    EXPECT_EQ(uc->GetLoginType(), c.netrc ? "netrc" : "api") << c.name;
    EXPECT_EQ(!ResultFile().empty(), c.resultFile) << c.name;
    if (c.name == "netrc") {
      EXPECT_EQ(w_.uploads.at(0).CliToken, "netrc-token");
      // A UUID in text form has 32 hexadecimal digits and 4 hyphens, 36 characters together.
      EXPECT_EQ(w_.uploads.at(0).ThreatModelUuid.size(), 36u);
    }
    if (c.name == "api") {
      const model::ThreatModel& tm = w_.threatModels.at(0);
      EXPECT_EQ(tm.Title, "app.js");
      // This id is the one CreateCollection returned, which shows that the threat model is filed
      // under the collection just made.
      EXPECT_EQ(tm.CollectionId, "col-1");
      EXPECT_EQ(tm.SchemaData.size(), 1u);
      EXPECT_TRUE(logs_.Has("Successfully generated: http://127.0.0.1:9/collections/col-1"));
    }
  }
  EXPECT_TRUE(logs_.Has("Schema contains 2 nodes and 1 edges."));
  EXPECT_TRUE(logs_.Has("Silent mode is on. Skipping sending to the Quelvo platform."));
}

TEST_F(PlatformUCTest, FailuresEndTheRunWithTheirErrors) {
  // The function in set changes a freshly reset World, so failures do not carry over between
  // cases. An empty lastEvent means that the last call is not checked.
  struct Case {
    std::string name;
    std::string mode;
    std::function<void(World&)> set;
    Error want;
    std::string lastEvent;
  };
  // The same error comes out differently by mode: Repo passes "boom" on as it is, while Walk and
  // Analyze turn it into an internal error.
  const Error boom = Error::New("boom");
  const std::vector<Case> cases = {
      {"walk without a netrc token", "walk", [](World&) {}, model::ErrAuthenticationFailed,
       "check"},
      {"walk's full walk fails", "walk",
       [&](World& w) {
         // A walk stops at the check without this, and would never reach the failing directory.
         w.check.IsAuth = true;
         w.dirErr = boom;
       },
       model::ErrInternal, "dir proj"},
      {"repo's full walk fails", "repo", [&](World& w) { w.dirErr = boom; }, boom, "dir proj"},
      {"repo's scenario file fails", "repo", [&](World& w) { w.fileErr = boom; }, boom, ""},
      {"broken repository file", "repo",
       [](World& w) {
         // Unlike the default ErrPathNotExist, which means that there is no file, this error says
         // that the file could not be used, and the run must not fall back to a full walk.
         w.repoConfig = {{}, model::ErrInternal};
       },
       model::ErrInternal, "read proj"},
      {"repo sign-in fails", "repo", [&](World& w) { w.tokenErr = model::ErrUnauthorized; },
       model::ErrUnauthorized, "token default"},
      {"pull request status fails", "repo", [&](World& w) { w.statusErr = boom; }, boom,
       "status pending||"},
      {"run refused", "repo", [](World& w) { w.runningErr = model::ErrInternal; },
       model::ErrInternal, "running"},
      {"analyze sign-in fails", "analyze", [](World& w) { w.tokenErr = model::ErrUnauthorized; },
       model::ErrUnauthorized, "token default"},
      {"collection refused", "analyze", [&](World& w) { w.collectionErr = boom; },
       model::ErrInternal, "collection app.js"},
      {"threat model refused", "analyze", [&](World& w) { w.threatModelErr = boom; },
       model::ErrInternal, "threat-model"},
  };
  for (const Case& c : cases) {
    w_ = World();
    c.set(w_);
    // This case needs a scenario with an include, because fileErr is returned only by AnalyzeFile.
    // The match is on the text of the name, so renaming the case without this line would make the
    // run walk the whole project and succeed.
    if (c.name == "repo's scenario file fails") {
      model::RepoConfig config;
      config.Scenarios = {{"one", false, {"app.js"}, {}, {}}};
      w_.repoConfig = {config, {}};
    }
    model::Params params = Project();
    if (c.mode == "analyze") params.Path = "proj/app.js";
    auto uc = UC();
    Error err = c.mode == "walk"   ? uc->Walk(params)
                : c.mode == "repo" ? uc->Repo(params)
                                   : uc->Analyze(params);
    EXPECT_TRUE(err.Is(c.want)) << c.name << ": " << err.Message();
    if (!c.lastEvent.empty()) {
      // The failing call must be the last one, so no later step runs on a result that was not
      // obtained.
      EXPECT_EQ(w_.events.back(), c.lastEvent) << c.name;
    }
    EXPECT_TRUE(w_.uploads.empty()) << c.name;
  }
  EXPECT_TRUE(logs_.Has("If you wish to use token instead, use 'tarvex repo' command instead."));
  EXPECT_TRUE(logs_.Has("failed to send threat model: boom"));

  // A path that is no directory fails a repository run after the sign-in.
  w_ = World();
  model::Params params = Project();
  params.Path = "proj/app.js";
  // The path is checked before git and the repository file are asked, which is why the token is
  // the last event.
  EXPECT_TRUE(UC()->Repo(params).Is(model::ErrPathNotExist));
  EXPECT_EQ(w_.events.back(), "token default");

  // Short names that the platform refuses leave the diagrams without them.
  w_ = World();
  w_.namesErr = model::ErrNoGeneratedNames;
  params = Project();
  EXPECT_FALSE(UC()->Repo(params));
  // The run goes on to its closing comment although the names were refused, and the event below
  // shows the operational layer presented with none.
  EXPECT_EQ(w_.events.back().rfind("comment ", 0), 0u);
  EXPECT_EQ(std::count(w_.events.begin(), w_.events.end(), "present Operational Layer names:0"), 1);
  EXPECT_TRUE(logs_.Has("Failed to generate external entity names, skipping..."));
}

}  // namespace
}  // namespace tarvex::parts::platform::usecase
