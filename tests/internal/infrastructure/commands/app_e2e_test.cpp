// The commands end to end: the real binary in a temporary home and working
// directory against the loopback stand-ins, with every output scanned for
// the secrets in play.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/parts/repoconfig/usecase/repoconfig.h"
#include "support/e2e.h"

namespace tarvex::commands {
namespace {

using standin::Platform;
using testing::Has;
using testing::ReadFileOrEmpty;
using testing::RunResult;
using Env = std::map<std::string, std::optional<std::string>>;

// The two secrets differ only in their last character, so exact comparisons of a file or request
// body also tell which of them was used.
constexpr const char* kSecret = "S3cretValue1";
constexpr const char* kOtherSecret = "S3cretValue2";
constexpr const char* kAccessToken = "access-token-e2e";

// GoogleTest builds a new fixture for each test, so the fixed secrets are registered before any
// command runs. A token that a command makes up itself is unknown at that point and has to be
// added by the test once it has been read.
class CommandsE2ETest : public testing::EndToEndTest {
 protected:
  CommandsE2ETest() {
    for (const char* secret : {kSecret, kOtherSecret, kAccessToken}) sb_.AddSecret(secret);
  }
};

// The steps build on each other: each one starts from the profiles file left by the one before, so
// their order matters.
TEST_F(CommandsE2ETest, ConfigSetWritesProfilesAndListNeverShowsTheSecret) {
  RunResult r =
      Tarvex({"config", "set", "auth.clientID=cid1", std::string("auth.clientSecret=") + kSecret});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "Using profile: default"));
  EXPECT_TRUE(Has(r.err, "Config successfully updated!"));
  // The whole file is compared, so a stray key, a changed order or a missing final newline fails
  // here.
  EXPECT_EQ(Profiles(),
            std::string("[default]\nauth.clientID=cid1\nauth.clientSecret=") + kSecret + "\n");

  // "key value" pairs into a new profile.
  r = Tarvex({"config", "set", "-p", "work", "auth.clientSecret", kOtherSecret});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "Using profile: work"));
  EXPECT_TRUE(Has(r.err, "Profile not found! Creating..."));
  // Creating a profile writes both keys, the one not given with an empty value, and leaves the
  // default profile as it was.
  const std::string both = std::string("[default]\nauth.clientID=cid1\nauth.clientSecret=") +
                           kSecret + "\n[work]\nauth.clientID=\nauth.clientSecret=" + kOtherSecret +
                           "\n";
  EXPECT_EQ(Profiles(), both);

  // A refused key changes nothing. The help text of the fields that follows
  // keeps its lines.
  for (const std::string key : {"auth.token", "auth.clientId"}) {
    // The second key differs from the accepted auth.clientID only in the case of its last letter,
    // which shows that keys are case-sensitive.
    r = Tarvex({"config", "set", key + "=abc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Has(r.err, "Error: failed to parse arguments: incorrect key '" + key +
                               "'\nAvailable config fields:\n  auth.clientID        Client ID "
                               "from the platform for authentication\n  auth.clientSecret    "
                               "Client secret from the platform for authentication\n"))
        << r.err;
    // An escaped newline would appear as this text, so its absence shows that the help really
    // spans several lines.
    EXPECT_FALSE(Has(r.err, "\\x0a")) << r.err;
    EXPECT_FALSE(Has(r.err, "Config successfully updated!"));
    EXPECT_EQ(Profiles(), both);
  }

  r = Tarvex({"config", "list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.err, "Using profile: default"));
  EXPECT_TRUE(Has(r.err, "Configuration: \n[default]\nauth.clientID=cid1\nauth.clientSecret=*"))
      << r.err;
  // Without -g only the profile in use is listed, although the file holds two by now.
  EXPECT_FALSE(Has(r.err, "[work]"));

  // The extra word after -g is accepted and has no effect on the listing.
  r = Tarvex({"config", "list", "-g", "extra"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.err, "Configurations for all profiles: \n[default]\nauth.clientID=cid1\n"))
      << r.err;
  EXPECT_TRUE(Has(r.err, "[work]\nauth.clientID=\nauth.clientSecret=*")) << r.err;

  r = Tarvex({"config", "list", "--profile", "nosuch"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "Error reading the config file: no config provided for profile nosuch"))
      << r.err;
  // Neither listing nor asking for an unknown profile changes the file; only "config set" creates
  // profiles.
  EXPECT_EQ(Profiles(), both);

  // A profiles file without profiles: the heading and nothing after it.
  WriteProfiles("");
  r = Tarvex({"config", "list", "--global"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.err, "Configurations for all profiles: \n\n")) << r.err;
  // All config commands above worked on local files alone.
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(CommandsE2ETest, LoginThroughTheBrowserStoresATokenAndOpensTheSignInPage) {
  RunResult r = Tarvex({"login"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "Logged in!")) << r.err;
  std::string netrc = ReadFileOrEmpty(sb_.HomePath(".netrc"));
  // The key and its trailing space are 10 characters long, so the token starts at offset at + 10
  // and is read as 36 characters.
  size_t at = netrc.find("cli_token ");
  ASSERT_NE(at, std::string::npos) << netrc;
  std::string token = netrc.substr(at + 10, 36);
  // The token exists only since this run, so it could not be registered in the constructor with
  // the other secrets.
  sb_.AddSecret(token);
  // Rebuilding the whole file around the token also checks its length: a longer one would leave
  // characters before the newline and fail the comparison.
  EXPECT_EQ(netrc, "machine quelvo.test\n  login \n  password \n  cli_token " + token + "\n");
  // The page must carry the very token that was stored, since that is what links the browser's
  // sign-in to this machine.
  EXPECT_EQ(sb_.OpenedUrls(1),
            std::vector<std::string>{platform_.Url() + "/cli-auth?token=" + token});
  // Nothing waits for the page.
  EXPECT_TRUE(platform_.Requests().empty());
}

// With no browser opener on PATH, a login at a terminal shows the sign-in
// address there, outside any log line, and succeeds; off a terminal it fails
// and writes no token anywhere. The token is stored either way.
TEST_F(CommandsE2ETest, LoginWithoutABrowserShowsTheAddressOnlyOnATerminal) {
  sb_.BreakBrowser();
  // Both runs share one home directory, so the piped run starts with the .netrc that the terminal
  // run left behind.
  for (testing::ErrorStream to : {testing::ErrorStream::kTerminal, testing::ErrorStream::kPipe}) {
    const bool terminal = to == testing::ErrorStream::kTerminal;
    RunResult r = Tarvex({"login"}, {}, "", to);
    EXPECT_EQ(r.exit_code, terminal ? 0 : 1) << r.err;
    std::string netrc = ReadFileOrEmpty(sb_.HomePath(".netrc"));
    size_t at = netrc.find("cli_token ");
    ASSERT_NE(at, std::string::npos) << netrc;
    // Unlike in the test above, this token is not registered as a secret, because the terminal run
    // is expected to print it. The checks below state where it may appear instead.
    const std::string token = netrc.substr(at + 10, 36);
    EXPECT_EQ(Has(r.err, "Logged in!"), terminal) << r.err;
    // The browser's failure: a debug line at a terminal, else the error.
    const std::vector<std::string> rows = testing::Screen(r.err);
    // Both phrases have to be on the same row, so that the level checked next belongs to the
    // browser's failure and not to some other message.
    const auto failure = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
      return Has(row, "xdg-open") && Has(row, "No such file or directory");
    });
    ASSERT_NE(failure, rows.end()) << r.err;
    EXPECT_TRUE(Has(*failure, terminal ? " DBG " : " ERR ")) << *failure;
    if (!terminal) {
      // Output to a pipe may end up in a stored log, so the token must be missing from both
      // streams, the error text included.
      EXPECT_FALSE(Has(r.out + r.err, token)) << r.err;
      continue;
    }
    // The search compares whole rows. A time or level in front of the sentence would make it fail,
    // which is how the test tells plain text from a log line.
    auto shown =
        std::find(rows.begin(), rows.end(), "Open this address in a browser to finish signing in:");
    ASSERT_NE(shown, rows.end()) << r.err;
    // The address is read from the following row, so that row has to exist before it is
    // dereferenced.
    ASSERT_NE(shown + 1, rows.end());
    EXPECT_EQ(*(shown + 1), platform_.Url() + "/cli-auth?token=" + token);
    // The token is on that row alone.
    EXPECT_EQ(r.err.find(token), r.err.rfind(token)) << r.err;
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

TEST_F(CommandsE2ETest, LoginViaTokenExchangesTheProfilesCredentialsOnce) {
  // The platform accepts just this pair of id and secret and answers it with the access token.
  platform_.AddClient("cid1", kSecret, kAccessToken);
  // Three profiles give three outcomes: default is complete, empty has both keys without values,
  // and wrong joins the known id with the other secret.
  WriteProfiles(std::string("[default]\nauth.clientID=cid1\nauth.clientSecret=") + kSecret +
                "\n[empty]\nauth.clientID=\nauth.clientSecret=\n[wrong]\nauth.clientID=cid1\n"
                "auth.clientSecret=" +
                kOtherSecret + "\n");
  // The same advice ends both the message about missing settings and the one about refused
  // credentials, so it is kept in one place.
  const std::string advice =
      ", please edit the configuration file (tarvex config) or log in via browser (without "
      "'--via-token' flag)";
  struct Case {
    std::vector<std::string> args;
    Env env;
    int requests;      // exchanges the platform sees
    std::string line;  // what the command logs last
  };
  // The request count tells where a login stopped. Missing credentials are noticed before anything
  // is sent (0), a wrong secret is refused by the platform (1), and the last case points the
  // command at another address, so the platform sees nothing (0).
  const std::vector<Case> cases = {
      {{"login", "--via-token"}, {}, 1, "Logged in!"},
      {{"login", "-t", "-p", "empty"},
       {},
       0,
       "Auth error: missing token configuration for login TX_CLIENT_ID" + advice},
      // Credentials from the environment fill in for the profile's.
      {{"login", "-t", "-p", "empty"},
       {{"TX_CLIENT_ID", "cid1"}, {"TX_CLIENT_SECRET", kSecret}},
       1,
       "Logged in!"},
      {{"login", "-t", "--profile", "wrong"}, {}, 1, "Auth error: unauthorized error" + advice},
      {{"login", "-t"},
       {{"TARVEX_API_URL", "http://127.0.0.1:1"}},
       0,
       "Internal error during login command"},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    // The platform keeps the requests of all cases, so each case counts only what was added since
    // this point. For the third case that is 2 - 1 = 1.
    size_t before = platform_.Requests(Platform::Call::kAuth).size();
    RunResult r = Tarvex(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.line == "Logged in!" ? 0 : 1) << what << r.err;
    EXPECT_TRUE(Has(r.err, c.line)) << what << "\n" << r.err;
    if (c.line != "Logged in!") {
      EXPECT_FALSE(Has(r.err, "Logged in!")) << what;
    }
    auto exchanges = platform_.Requests(Platform::Call::kAuth);
    ASSERT_EQ(static_cast<int>(exchanges.size() - before), c.requests) << what;
    // The body is compared for successful logins only, as the "wrong" profile sends the other
    // secret. The count asserted above guarantees that there is a last request to look at.
    if (c.requests == 1 && c.line == "Logged in!") {
      EXPECT_EQ(exchanges.back().Body,
                std::string("{\"clientId\":\"cid1\",\"secret\":\"") + kSecret + "\"}");
    }
  }
  // The access token is held for the command only.
  EXPECT_FALSE(std::filesystem::exists(sb_.HomePath(".netrc")));
  // The token must not end up in the profiles file either, next to the credentials it was obtained
  // with.
  EXPECT_FALSE(Has(Profiles(), kAccessToken));
}

TEST_F(CommandsE2ETest, WalkTemplateWritesTheRepositoryFileTemplate) {
  std::string dir = work_.path() + "/proj";
  std::filesystem::create_directories(dir);
  work_.Write("proj/tarvex.yaml", "scenarios: []\n");
  // The folder already has a tarvex.yaml with other content, which the command replaces without
  // asking. The second argument is accepted and ignored.
  RunResult r = Tarvex({"walk", "template", "proj", "ignored"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "Successfully generated tarvex.yaml"));
  EXPECT_EQ(ReadFileOrEmpty(dir + "/tarvex.yaml"), parts::repoconfig::kTemplate);

  // A missing folder is an error, and the command does not create it.
  r = Tarvex({"walk", "template", "missing"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "Error creating tarvex.yaml: ")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/missing"));
}

// A command that fails ends with exit status 1 after its error line, so that
// a script or a CI step can tell (the refused arguments, profiles, logins,
// template and verbosity of the tests above fail the same way).
TEST_F(CommandsE2ETest, FilesThatCannotBeReadOrWrittenFailTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string line;     // the error line
    std::string success;  // the line of success, never logged
  };
  const std::vector<Case> cases = {
      {{"config", "set", "auth.clientID=abc"},
       "Error: failed to parse a file",
       "Config successfully updated!"},
      {{"config", "list"},
       "Error reading the config file: failed to parse a file",
       "Configuration"},
      {{"config", "list", "-g"},
       "Error reading the config file: failed to parse a file",
       "Configuration"},
      // The netrc in which the token would be stored is a folder.
      {{"login"}, ".netrc: Is a directory", "Logged in!"},
  };
  // The entry stands before any [profile] heading, so it belongs to no profile and the file cannot
  // be parsed.
  WriteProfiles("auth.clientID=first line is no profile\n");
  // A folder in place of the file makes opening it for writing fail whatever the user's
  // permissions are. It has to exist before the loop, since the login case relies on it.
  std::filesystem::create_directory(sb_.HomePath(".netrc"));
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    RunResult r = Tarvex(c.args);
    EXPECT_EQ(r.exit_code, 1) << what << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, " ERR ")) << what;
    EXPECT_TRUE(Has(r.err, c.line)) << what << "\n" << r.err;
    EXPECT_FALSE(Has(r.err, c.success)) << what << "\n" << r.err;
  }
  // A "config set" that cannot parse the file must leave its content alone instead of replacing it
  // with a new profile.
  EXPECT_EQ(Profiles(), "auth.clientID=first line is no profile\n");
  // The login failed while storing the token, so no page was opened: storing comes first. The
  // reverse failure, a missing browser, still leaves a stored token, as the test further up shows.
  EXPECT_TRUE(sb_.OpenedUrls().empty());
}

TEST_F(CommandsE2ETest, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string env;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  // The value of env changes what is offered: "repo --help" under prod must not mention --ai. The
  // short flag -v has two meanings, the version when it stands alone and the verbosity level after
  // analyze.
  const std::vector<Case> cases = {
      {{},
       "test",
       {"tarvex [command]", "analyze", "Analyze a given file", "Login in quelvo.test",
        "Show current TX version", "Manipulate with the configuration for tarvex"},
       {}},
      {{"config"},
       "test",
       {"Available config fields:\n  auth.clientID        Client ID from the platform for "
        "authentication\n  auth.clientSecret    Client secret from the platform for "
        "authentication",
        "Set entries in config", "List config entries", "--profile"},
       {}},
      {{"analyze", "--help"},
       "test",
       {"tarvex analyze [file]", "-v,--verbose", "-p,--print-tree", "-f,--function",
        "\t- 2 for detailed output (show everything analyzer can get)"},
       {"--profile"}},
      {{"walk", "-h"}, "test", {"tarvex walk [dir]", "-a,--ai", "template"}, {}},
      {{"repo", "--help"}, "prod", {"tarvex repo [dir]", "-p,--print-tree"}, {"--ai"}},
      {{"config", "list", "-h"}, "test", {"-p,--profile", "-g,--global"}, {}},
      {{"login", "--help"}, "test", {"-t,--via-token", "-p,--profile"}, {}},
      {{"version"}, "test", {"Quelvo Tarvex v1.2.3\n"}, {}},
      {{"-v"}, "prod", {"Quelvo Tarvex v1.2.3\n"}, {}},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    RunResult r = Tarvex(c.args, {{"env", c.env}});
    EXPECT_EQ(r.exit_code, 0) << what;
    // Standard error has to stay empty, so help and version text can be piped or captured without
    // log lines mixed in.
    EXPECT_EQ(r.err, "") << what;
    for (const auto& s : c.shown)
      EXPECT_TRUE(Has(r.out, s)) << what << " lacks " << s << "\n" << r.out;
    for (const auto& s : c.absent) EXPECT_FALSE(Has(r.out, s)) << what << " has " << s;
  }
  EXPECT_EQ(Profiles(), "");
}

TEST_F(CommandsE2ETest, RefusalsAndRefusedVerbosityRunNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string env;
    int exit_code;
    std::string err;
  };
  // Some refusals depend on env: "walk -a" is refused under prod, while the help shown under test
  // lists that flag. The level -1 is joined with "=", so that it is read as the option's value and
  // reaches the range check rather than looking like another flag. Both 3 and -1 lie just outside
  // the range 0 to 2.
  const std::vector<Case> cases = {
      {{"analyze"}, "test", 1, "Error"},
      {{"analyze", "--nope", "a.js"}, "test", 1, "--nope"},
      {{"analyze", "-v", "high", "a.js"}, "test", 1, "Error"},
      {{"walk"}, "test", 1, "Error"},
      {{"walk", "template"}, "test", 1, "Error"},
      {{"walk", "-a", "proj"}, "prod", 1, "-a"},
      {{"repo", "--ai", "proj"}, "prod", 1, "--ai"},
      {{"repo", "-l", "proj"}, "test", 1, "-l"},
      {{"config", "set"}, "test", 1, "Error"},
      {{"login", "--global"}, "test", 1, "--global"},
      {{"no-such-command"}, "test", 1, "no-such-command"},
      {{"analyze", "-v", "3", "a.js"}, "test", 1, "verbose level must be between 0 and 2"},
      {{"analyze", "--verbose=-1", "a.js"}, "test", 1, "verbose level must be between 0 and 2"},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    RunResult r = Tarvex(c.args, {{"env", c.env}});
    EXPECT_EQ(r.exit_code, c.exit_code) << what;
    // For an unknown flag or command the fragment is the word itself, so the message has to name
    // what was refused.
    EXPECT_TRUE(Has(r.err, c.err)) << what << "\n" << r.err;
    EXPECT_FALSE(Has(r.out, "Application exited")) << what;
    // This is the line a run logs when it begins, so its absence shows that the arguments were
    // refused before any work started.
    EXPECT_FALSE(Has(r.err, "Starting analysis")) << what;
  }
  // A refused command must leave no trace: no request to either service, no profiles and no stored
  // login.
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_TRUE(github_.Requests().empty());
  EXPECT_EQ(Profiles(), "");
  EXPECT_FALSE(std::filesystem::exists(sb_.HomePath(".netrc")));
}

TEST_F(CommandsE2ETest, AFailedRepoRunEndsWithStatusOneAndMarksThePullRequest) {
  // The folder is left empty, and the analysis fails on it in both runs below, so the pull request
  // environment is the only difference between them.
  std::filesystem::create_directories(work_.path() + "/proj");
  // Outside a pull request: the error line and status 1.
  RunResult r = Tarvex({"repo", "proj"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "Starting analysis from directory: proj")) << r.err;
  EXPECT_TRUE(Has(r.err, "Error during analysis: ")) << r.err;
  EXPECT_FALSE(Has(r.err, "Analysis finished!"));
  // Without a pull request there is no commit to mark, so GitHub is not contacted even though the
  // run failed.
  EXPECT_TRUE(github_.Requests().empty());

  // Inside a pull request the head commit is marked as failed last.
  github_.SetPullRequest("acme", "shop", 42, "0123456789abcdef0123456789abcdef01234567");
  // The number matches the pull request registered above, so the command can find its head commit.
  r = Tarvex({"repo", "proj"}, PullRequestEnv(42));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "Error during analysis: ")) << r.err;
  auto statuses = github_.RequestsOf("statuses");
  // Without this stop, back() on an empty list would be undefined behavior.
  ASSERT_FALSE(statuses.empty());
  // Only the last status is examined, because a later one replaces what the commit shows. A status
  // sent earlier in the run does not matter here.
  nlohmann::json last = nlohmann::json::parse(statuses.back().Body);
  EXPECT_EQ(last["state"], "failure");
  EXPECT_EQ(last["description"], "Analysis failed");
  // A failed run reports through the commit status alone and posts no comment on the pull request.
  EXPECT_TRUE(github_.RequestsOf("comments").empty());
}

}  // namespace
}  // namespace tarvex::commands
