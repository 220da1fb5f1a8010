/*
 * Runs whole command lines through an App in this process, with the platform and GitHub use cases
 * replaced by recording fakes, and checks which run mode was reached, with which settings, and
 * what status came back. The fixture's Run builds a fresh App over the fakes on each call. The
 * fakes belong to the fixture and keep their recordings from one Run to the next, so a test with
 * several command lines either clears them in between or counts a running total. Errors that a use
 * case should answer with have to be put into the fakes before Run.
 */
#include "internal/infrastructure/commands/app.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/log_capture.h"
#include "tools/env.h"

namespace tarvex::commands {
namespace {

// Records the settings each run mode is given and answers with `err`.
class FakePlatform : public parts::platform::IPlatformUC {
 public:
  // The mode text is all that tells the three entry points apart later, so a command wired to the
  // wrong one shows up as a wrong first element in `calls`.
  model::Error Analyze(model::Params& params) override { return record("analyze", params); }
  model::Error Walk(model::Params& params) override { return record("walk", params); }
  model::Error Repo(model::Params& params) override { return record("repo", params); }

  // Holds copies made at the moment of the call, so whatever a handler does to its Params
  // afterwards does not change the recording.
  std::vector<std::pair<std::string, model::Params>> calls;
  // Left default-constructed it means success, which the tests expecting status 0 rely on.
  model::Error err;

 private:
  // Records first and answers second, so a run that fails still leaves its call behind.
  model::Error record(const std::string& mode, const model::Params& params) {
    calls.emplace_back(mode, params);
    return err;
  }
};

// Records the commit statuses and answers with `err`.
class FakeGithub : public parts::github::IGithubAPIUC {
 public:
  model::Result<model::CommitStatus> SetStatus(const std::string& state,
                                               const std::string& description,
                                               const std::string& targetUrl) override {
    // Recorded even when `err` refuses it: AFailedRunEndsWithStatusOne finds one entry although
    // the answer was ErrNotPullRequest.
    statuses.emplace_back(state, description, targetUrl);
    return {{}, err};
  }
  // Succeeds without keeping the text, so this fake cannot show whether a message was sent.
  model::Error SendMessageToPR(const std::string&) override { return {}; }
  model::Result<model::GitRepoData> GetGitInfo(const std::string&) override {
    return {{}, model::ErrNotSupported};
  }

  std::vector<std::tuple<std::string, std::string, std::string>> statuses;
  model::Error err;
};

class AppTest : public ::testing::Test {
 protected:
  // Builds the command tree over the fakes and runs one command line.
  int Run(std::vector<std::string> args) {
    App app = NewApp();
    registry::UC uc;
    uc.Platform = platform_;
    uc.Github = github_;
    app.InitCommands(uc);
    // Execute expects the program name first, as main gets it. The insert has to come before the
    // pointers are collected, because it can move the strings and would leave earlier c_str()
    // results dangling.
    args.insert(args.begin(), "tarvex");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return app.Execute(static_cast<int>(argv.size()), argv.data());
  }

  // Shared with the use cases handed to the App, so the recordings are still there after Run has
  // destroyed its App.
  std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
  std::shared_ptr<FakeGithub> github_ = std::make_shared<FakeGithub>();
};

// The fields a handler may set; everything else must keep its empty value.
struct Expected {
  // The table rows fill this struct by position: mode, verbosity, five flags, path, two more
  // flags. Swapping or inserting a bool still compiles but silently changes what the rows mean.
  std::string mode;
  int verbose;
  bool color, silent, list, function, print_tree;
  std::string path;
  bool walk_mode, generate_extnames;
};

// Uses EXPECT throughout, so one run reports every field that differs, each tagged with the
// command line in `what`.
void ExpectParams(const std::pair<std::string, model::Params>& call, const Expected& e,
                  const std::string& what) {
  const model::Params& p = call.second;
  EXPECT_EQ(call.first, e.mode) << what;
  EXPECT_EQ(p.Verbose, e.verbose) << what;
  EXPECT_EQ(p.ColorMode, e.color) << what;
  EXPECT_EQ(p.SilentMode, e.silent) << what;
  EXPECT_EQ(p.ListMode, e.list) << what;
  EXPECT_EQ(p.ScanFunctionMode, e.function) << what;
  EXPECT_EQ(p.PrintTreeMode, e.print_tree) << what;
  EXPECT_EQ(p.Path, e.path) << what;
  EXPECT_EQ(p.WalkMode, e.walk_mode) << what;
  EXPECT_EQ(p.GenerateExtnames, e.generate_extnames) << what;
  // No row sets the fields from here on. Function stays empty even with --function, since that
  // flag only turns on ScanFunctionMode.
  EXPECT_EQ(p.Function, "") << what;
  EXPECT_FALSE(p.LayersMode) << what;
  EXPECT_EQ(p.ProjectRoot, "") << what;
  EXPECT_EQ(p.GitRepo, nullptr) << what;
}

TEST_F(AppTest, RunModesGetTheSettingsOfTheirFlags) {
  struct Case {
    std::vector<std::string> args;
    Expected want;
  };
  // The first row of each mode gives no flags and so pins the defaults: verbosity 1, colour on,
  // and WalkMode set for walk and repo but not for analyze. "-slfp" is four short flags in one
  // word, and -a or --ai turns on GenerateExtnames.
  const std::vector<Case> cases = {
      {{"analyze", "a.js"}, {"analyze", 1, true, false, false, false, false, "a.js", false, false}},
      // Further arguments are ignored; -p is print-tree here.
      {{"analyze", "-v", "2", "--color=false", "-slfp", "a.js", "b.js"},
       {"analyze", 2, false, true, true, true, true, "a.js", false, false}},
      {{"analyze", "--verbose=0", "--silent", "--list", "--function", "--print-tree", "x.py"},
       {"analyze", 0, true, true, true, true, true, "x.py", false, false}},
      {{"walk", "proj"}, {"walk", 1, true, false, false, false, false, "proj", true, false}},
      {{"walk", "-p", "-s", "--color=false", "-a", "proj", "other"},
       {"walk", 1, false, true, false, false, true, "proj", true, true}},
      {{"repo", "proj"}, {"repo", 1, true, false, false, false, false, "proj", true, false}},
      {{"repo", "--ai", "--print-tree", "proj"},
       {"repo", 1, true, false, false, false, true, "proj", true, true}},
  };
  for (const auto& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    testing::LogCapture logs;
    platform_->calls.clear();
    EXPECT_EQ(Run(c.args), 0) << what;
    // ASSERT, because the next line reads element 0.
    ASSERT_EQ(platform_->calls.size(), 1u) << what;
    ExpectParams(platform_->calls[0], c.want, what);
    EXPECT_TRUE(logs.Has(c.want.mode == "analyze"
                             ? "Starting analysis from file: " + c.want.path
                             : "Starting analysis from directory: " + c.want.path))
        << what;
    EXPECT_TRUE(logs.Has("Analysis finished!")) << what;
  }
  EXPECT_TRUE(github_->statuses.empty());
}

TEST_F(AppTest, ProductionAsksForShortNamesAndHasNoAiFlag) {
  // Must precede Run, which builds the command tree and parses in one go. This setting makes
  // GenerateExtnames true without a flag and makes -a unknown.
  tools::SetBuildEnvironment("prod");
  for (const std::string mode : {"walk", "repo"}) {
    platform_->calls.clear();
    EXPECT_EQ(Run({mode, "proj"}), 0);
    ASSERT_EQ(platform_->calls.size(), 1u);
    ExpectParams(platform_->calls[0],
                 {mode, 1, true, false, false, false, false, "proj", true, true}, mode);
    platform_->calls.clear();
    EXPECT_EQ(Run({mode, "-a", "proj"}), 1) << mode;
    EXPECT_TRUE(platform_->calls.empty()) << mode;
  }
  tools::SetBuildEnvironment("");  // back to reading the variable "env"
}

TEST_F(AppTest, VerbosityOutsideZeroToTwoIsRefusedWithoutARun) {
  // One value just past each end of the range. "-1" has to be taken as the value of -v and not as
  // another flag, or the range message would not appear.
  for (const std::string level : {"3", "-1"}) {
    testing::LogCapture logs;
    EXPECT_EQ(Run({"analyze", "-v", level, "a.js"}), 1) << level;
    EXPECT_TRUE(logs.Has("ERR")) << level;
    EXPECT_TRUE(logs.Has("error=\"verbose level must be between 0 and 2\"")) << level;
    EXPECT_FALSE(logs.Has("Starting analysis")) << level;
  }
  EXPECT_TRUE(platform_->calls.empty());
}

TEST_F(AppTest, AFailedRunEndsWithStatusOne) {
  // Two independent failures: the run itself fails, and GitHub answers that there is no pull
  // request, which must not change the outcome.
  platform_->err = model::Error::New("no way");
  github_->err = model::ErrNotPullRequest;
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{{{"analyze", "a.js"}, "Error analyzing the file: no way"},
                                         {{"walk", "d"}, "Error during analysis: no way"},
                                         {{"repo", "d"}, "Error during analysis: no way"}}) {
    testing::LogCapture logs;
    EXPECT_EQ(Run(c.args), 1) << c.line;
    EXPECT_TRUE(logs.Has(c.line)) << c.line;
    EXPECT_FALSE(logs.Has("Analysis finished!")) << c.line;
  }
  // Only the failed repository run marks the pull request, and once.
  using Status = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(github_->statuses, (std::vector<Status>{{"failure", "Analysis failed", ""}}));

  // Inside a pull request the status is posted and the run still fails.
  github_->err = {};
  EXPECT_EQ(Run({"repo", "d"}), 1);
  // The list was not cleared, so this is the entry from the loop plus the new one.
  EXPECT_EQ(github_->statuses.size(), 2u);
}

TEST_F(AppTest, AFailureStatusThatCannotBeSentIsFatal) {
  platform_->err = model::ErrInternal;
  github_->err = model::Error::New("422 Unprocessable Entity");
  // The statement runs in a child process that must really exit with 1; a Run that merely returned
  // 1 would fail here. The text is matched against the child's standard error.
  EXPECT_EXIT(Run({"repo", "d"}), ::testing::ExitedWithCode(1),
              "Failed to send info to a Github PR status check");
}

TEST_F(AppTest, ParserRefusalsReturnOne) {
  // The rows cover a missing path, a value that is not a number, unknown flags, a flag of another
  // command (-l belongs to analyze) and a word that is no command.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"analyze"},
                                             {"analyze", "-v", "two", "a.js"},
                                             {"analyze", "--nope", "a.js"},
                                             {"walk"},
                                             {"walk", "-s"},
                                             {"walk", "template"},
                                             {"repo", "-l", "d"},
                                             {"config", "set"},
                                             {"config", "list", "--via-token"},
                                             {"login", "-g"},
                                             {"version", "--nope"},
                                             {"extra"}}) {
    EXPECT_EQ(Run(args), 1) << ::testing::PrintToString(args);
  }
  EXPECT_TRUE(platform_->calls.empty());
}

}  // namespace
}  // namespace tarvex::commands
