// The three run modes end to end: the real binary signs in, analyses real
// projects, writes its result file, uploads to the stand-in platform, opens
// the fake browser and reports to a stand-in pull request. Each case checks
// the requests, the files and the exit status together; every output is
// scanned for the secrets in play.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace tarvex::commands {
namespace {

using nlohmann::json;
using standin::Platform;
using standin::RecordedRequest;
using testing::ErrorStream;
using testing::Has;
using testing::RunResult;

// AddClient ties these three together: the id and secret are exchanged for kAccessToken, which
// then has to appear in the authorization header of later calls.
constexpr const char* kClientId = "shop_ci";
constexpr const char* kSecret = "Cl1entSecretE2E";
constexpr const char* kAccessToken = "access-token-run-modes";
// The other way to sign in. It is written to the netrc file and accepted only after
// AddSignedInToken; until then the platform answers 401.
constexpr const char* kNetrcToken = "6f1c2f0e-8a43-4d7e-9b55-0c3a1d2e4f60";
// The head commit of the pull request as GitHub tells it. It differs from the hash of the commit
// made locally, so a status path shows which of the two was used.
constexpr const char* kHeadSha = "0123456789abcdef0123456789abcdef01234567";

// A small Express service: a router with two routes, an outgoing HTTP call,
// a Redis store and a function to choose at the prompt.
constexpr const char* kAppJs = R"(const express = require('express');
const axios = require('axios');
const { saveOrder } = require('./store');

const app = express();

function health(req, res) {
  res.json({ ok: true });
}

app.post('/orders', async (req, res) => {
  const order = await saveOrder(req.body);
  await axios.post('https://billing.example.com/v1/charges', { id: order.id });
  res.json(order);
});

app.get('/health', health);

app.listen(3000);
)";

// Only this file requires redis, so a registry request for redis proves that the import of
// './store' in app.js was followed.
constexpr const char* kStoreJs = R"(const redis = require('redis');

const client = redis.createClient({ url: 'redis://cache.internal:6379' });

async function saveOrder(order) {
  await client.set(String(order.id), JSON.stringify(order));
  return order;
}

module.exports = { saveOrder };
)";

// Keeps the order of arrival and reduces each request to text such as "POST /v1", so a test can
// compare a whole exchange with a list of strings.
std::vector<std::string> Paths(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.Method + " " + r.Path);
  return out;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Throws on a body that is not JSON, which ends the test as a failure.
json Body(const RecordedRequest& r) { return json::parse(r.Body); }

// Starts each test with a platform that knows one client and a registry that knows two packages,
// but with no project and no credentials. Which credentials a test writes decides how the binary
// signs in and, for analyze, where the diagram is sent.
class RunModesE2ETest : public testing::EndToEndTest {
 protected:
  RunModesE2ETest() {
    for (const char* secret : {kSecret, kAccessToken, kNetrcToken}) sb_.AddSecret(secret);
    platform_.AddClient(kClientId, kSecret, kAccessToken);
    // Only express and redis get data here; axios, which app.js also requires, is left
    // unregistered.
    npm_.SetPackage("express", {"express", "framework", "web", "http", "router"},
                    "Fast, unopinionated, minimalist web framework");
    npm_.SetPackage("redis", {"database", "redis", "pubsub"}, "A Redis client");
  }

  // The service in work_/<dir>.
  void WriteService(const std::string& dir) const {
    work_.Write(dir + "/src/app.js", kAppJs);
    work_.Write(dir + "/src/store.js", kStoreJs);
  }
  void WriteCredentials() const {
    WriteProfiles(std::string("[default]\nauth.clientID=") + kClientId +
                  "\nauth.clientSecret=" + kSecret + "\n");
  }
  // Comes back empty when there is no such file, which is how the tests ask whether a run wrote a
  // result.
  std::string ResultFile() const { return work_.Read("result.json"); }
  // Does nothing when the file is absent, so loops can call it before their first run as well.
  void RemoveResultFile() const { std::filesystem::remove(work_.path() + "/result.json"); }
  // The platform's calls apart from the pages the fake browser does not
  // fetch, in order.
  std::vector<std::string> PlatformCalls() const { return Paths(platform_.Requests()); }
  // Runs git in a directory of the working tree.
  void Git(const std::string& dir, std::vector<std::string> args) const {
    // The -c options stand before the subcommand because git reads them only there. They supply
    // the identity that a commit needs, whatever the machine's own git configuration holds.
    std::vector<std::string> all = {"-c", "user.name=Dev", "-c", "user.email=dev@example.com"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = testing::RunGit(work_.path() + "/" + dir, all);
    // A failed ASSERT leaves only this helper: the test is marked as failed, but its caller goes
    // on.
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
};

TEST_F(RunModesE2ETest, AnalyzeWithAValidNetrcTokenUploadsAndOpensTheThreatModel) {
  WriteService("proj");
  WriteNetrc(kNetrcToken);
  // Without this the platform would refuse the token and the run would look for client credentials
  // instead.
  platform_.AddSignedInToken(kNetrcToken);
  RunResult r = Tarvex({"analyze", "proj/src/app.js", "-p"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The complete list in order: the token is checked once and the diagram uploaded, with no
  // exchange of client credentials.
  EXPECT_EQ(PlatformCalls(), (std::vector<std::string>{"GET /api/cli-tokens", "POST /v1"}));
  for (const char* line :
       {"Starting analysis from file: proj/src/app.js", "Authorizing to the Quelvo platform...",
        "Authorized!", "=====Successfully analyzed!=====", "Analysis finished!"}) {
    EXPECT_TRUE(Has(r.err, line)) << line << "\n" << r.err;
  }
  EXPECT_FALSE(Has(r.err, "Trying to authorize via token"));
  // The imported store is analysed with the file; its package is looked up.
  EXPECT_TRUE(Contains(Paths(npm_.Requests()), "GET /redis/latest"));
  EXPECT_TRUE(Has(r.err, "Schema contains ")) << r.err;
  EXPECT_TRUE(Has(r.err, "- app (router) [processNode, Router]")) << r.err;

  // at(0) throws when no upload was recorded, so a missing request fails the test instead of
  // reading past the end.
  json upload = Body(platform_.Requests(Platform::Call::kUpload).at(0));
  EXPECT_EQ(upload["cli_token"], kNetrcToken);
  ASSERT_EQ(upload["data"].size(), 1u);
  // The result file holds the same diagram without the token.
  json result = json::parse(ResultFile());
  EXPECT_EQ(result["threat_modal_uuid"], upload["threat_modal_uuid"]);
  EXPECT_EQ(result["cli_token"], "");
  EXPECT_EQ(result["data"], upload["data"]);
  // The page address is built from the identifier the binary itself sent, so the printed and the
  // opened address must both agree with the upload.
  std::string page =
      platform_.Url() + "/cli_threat_models/" + upload["threat_modal_uuid"].get<std::string>();
  EXPECT_TRUE(Has(r.err, "Continue creating: " + page));
  EXPECT_EQ(sb_.OpenedUrls(1), std::vector<std::string>{page});
}

TEST_F(RunModesE2ETest, AnalyzeFallsBackToClientCredentialsAndSignsInWhenSilent) {
  WriteService("proj");
  // `calls` is the whole list of platform requests in order, so one request too many fails a row
  // just as a missing one does.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool netrc;    // a netrc token the platform does not accept
    bool profile;  // credentials in the profiles file
    Env env;       // credentials in the environment
    int exit_code;
    std::vector<std::string> calls;
    bool resultFile;
    std::string line;
  };
  const Env envCredentials = {{"TX_CLIENT_ID", kClientId}, {"TX_CLIENT_SECRET", kSecret}};
  // The way of signing in decides where the diagram goes: client credentials lead to a collection
  // and then a threat model, not to the POST /v1 of a netrc token. A refused netrc token only adds
  // its check in front. In silent mode the list ends with the sign-in, yet the result file is
  // still written.
  const std::vector<Case> cases = {
      {"profile credentials without netrc",
       {"analyze", "proj/src/app.js"},
       false,
       true,
       {},
       0,
       {"POST /api/v1/auth", "POST /api/v1/collections", "POST /api/v1/threat-models"},
       true,
       "Successfully generated: " + platform_.Url() + "/collections/"},
      {"a refused netrc token, then the environment's credentials",
       {"analyze", "proj/src/app.js"},
       true,
       false,
       envCredentials,
       0,
       {"GET /api/cli-tokens", "POST /api/v1/auth", "POST /api/v1/collections",
        "POST /api/v1/threat-models"},
       true,
       "Error from Quelvo: 401 Unauthorized"},
      {"silent with credentials",
       {"analyze", "-s", "proj/src/app.js"},
       false,
       true,
       {},
       0,
       {"POST /api/v1/auth"},
       true,
       "Silent mode is on. Skipping sending to the Quelvo platform."},
      {"silent without any credentials",
       {"analyze", "--silent", "proj/src/app.js"},
       true,
       false,
       {},
       1,
       {"GET /api/cli-tokens"},
       false,
       "Error analyzing the file: missing token configuration for login TX_CLIENT_ID"},
  };
  for (const Case& c : cases) {
    // Credentials left by the row before would change how this one signs in: the third row writes
    // a profile, and the fourth must find none to end with status 1.
    std::filesystem::remove(sb_.HomePath(".netrc"));
    std::filesystem::remove(sb_.HomePath(".tarvex"));
    RemoveResultFile();
    platform_.ClearRequests();
    npm_.ClearRequests();
    if (c.netrc) WriteNetrc(kNetrcToken);
    if (c.profile) WriteCredentials();
    RunResult r = Tarvex(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
    EXPECT_EQ(PlatformCalls(), c.calls) << c.name;
    EXPECT_EQ(!ResultFile().empty(), c.resultFile) << c.name;
    EXPECT_TRUE(Has(r.err, c.line)) << c.name << "\n" << r.err;
    // With client credentials the address is only printed; the browser stays closed in every row.
    EXPECT_TRUE(sb_.OpenedUrls().empty()) << c.name;
    if (c.exit_code != 0) {
      // Nothing is analysed without a sign-in.
      EXPECT_TRUE(npm_.Requests().empty()) << c.name;
      EXPECT_TRUE(Has(r.err, "You're not authorized to the Quelvo platform.")) << c.name;
      EXPECT_FALSE(Has(r.err, "Analysis finished!")) << c.name;
      continue;
    }
    // Only the rows that upload have these requests. The title "app.js" is the last part of the
    // path proj/src/app.js.
    if (Contains(c.calls, "POST /api/v1/threat-models")) {
      std::string title = Body(platform_.Requests(Platform::Call::kCollections).back())["title"];
      EXPECT_EQ(title, "app.js") << c.name;
      json tm = Body(platform_.Requests(Platform::Call::kThreatModels).back());
      EXPECT_EQ(tm["title"], "app.js") << c.name;
      // Ties the two requests to the output: the collection the threat model was put into is also
      // the one in the printed address.
      EXPECT_TRUE(Has(r.err, "/collections/" + tm["collectionId"].get<std::string>())) << c.name;
      EXPECT_EQ(tm["canvasData"], json::parse(ResultFile())["data"]) << c.name;
      EXPECT_EQ(platform_.Requests(Platform::Call::kThreatModels).back().Header("authorization"),
                std::string("Bearer: ") + kAccessToken);
    }
  }
}

TEST_F(RunModesE2ETest, AnalyzeListsFunctionsOrPresentsTheOneChosenAtThePrompt) {
  WriteService("proj");
  WriteCredentials();
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool diagram;
    std::string line;
  };
  // The input lines answer the prompt. "nosuch" is not found, which is reported and followed by
  // another prompt, where ".health" is accepted. "q" leaves without a diagram and still ends with
  // status 0.
  const std::vector<Case> cases = {
      {{"analyze", "-l", "proj/src/app.js"}, "", false, "Listing detected functions..."},
      {{"analyze", "-f", "-s", "proj/src/app.js"},
       "nosuch\n.health\n",
       true,
       "Failed to detect function within the file"},
      {{"analyze", "--function", "proj/src/app.js"}, "q\n", false, "Authorized!"},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    RemoveResultFile();
    // Requests are not cleared between rows, so the sign-in is checked as an increase of one over
    // this count.
    size_t exchanges = platform_.Requests(Platform::Call::kAuth).size();
    RunResult r = Tarvex(c.args, {}, c.input);
    EXPECT_EQ(r.exit_code, 0) << what << r.err;
    EXPECT_TRUE(Has(r.err, c.line)) << what << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, "Analysis finished!")) << what;
    // Signed in every time, whatever follows.
    EXPECT_EQ(platform_.Requests(Platform::Call::kAuth).size(), exchanges + 1) << what;
    EXPECT_EQ(!ResultFile().empty(), c.diagram) << what;
    // Holds for each row for its own reason: -l makes no diagram, -s does not send, and "q" ends
    // the run before there is anything to send.
    EXPECT_TRUE(platform_.Requests(Platform::Call::kCollections).empty()) << what;
    // The two rows with the function flag must have prompted. The prompt goes to standard output,
    // while the log lines are on standard error.
    if (!c.args.empty() && c.args[1] != "-l") {
      EXPECT_TRUE(Has(r.out, "Specify the function name: ")) << what << r.out;
    }
    if (c.diagram) {
      // The diagram is reduced to the chosen function.
      json data = json::parse(ResultFile())["data"].at(0);
      std::string labels;
      // value() supplies an empty text for nodes that have no label, where plain indexing followed
      // by a conversion would throw.
      for (const auto& n : data["nodes"]) labels += n["data"].value("label", "") + "\n";
      EXPECT_TRUE(Has(labels, "health")) << labels;
      EXPECT_FALSE(Has(labels, "post: /orders")) << labels;
    } else {
      EXPECT_FALSE(Has(r.err, "Schema contains")) << what;
    }
  }
}

TEST_F(RunModesE2ETest, WalkUploadsTheLayersOfWhatTheIgnoreFilesLeave) {
  WriteService("proj");
  // Two baits, each behind a different ignore file: left-pad is required only in the folder named
  // by .tarvexignore, moment only in the .ts file matched by .gitignore. If either file were
  // analysed, its package would be asked for at the registry.
  work_.Write("proj/generated/bundle.js",
              "const leftPad = require('left-pad');\nleftPad('x', 3);\n");
  work_.Write("proj/src/legacy.ts", "import moment from 'moment';\nmoment();\n");
  work_.Write("proj/.tarvexignore", "# build output\ngenerated\n");
  work_.Write("proj/.gitignore", "*.ts\n");

  // Without a netrc token a walk signs in no other way.
  WriteCredentials();
  // Valid client credentials are in place, and the walk still fails before it asks the platform or
  // the registry for anything.
  RunResult r = Tarvex({"walk", "proj"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.err, "Error during analysis: authentication failed")) << r.err;
  EXPECT_TRUE(Has(r.err, "use 'tarvex repo' command instead.")) << r.err;
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_TRUE(npm_.Requests().empty());

  // The profile from the first half is still there, but the call list below shows that only the
  // netrc token is used.
  WriteNetrc(kNetrcToken);
  platform_.AddSignedInToken(kNetrcToken);
  r = Tarvex({"walk", "proj", "--print-tree"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* line : {"Failed to detect directory as git repository",
                           "Detected the .tarvexignore file, using its content as ignore entities",
                           "Detected the .gitignore file, using its content as ignore entities",
                           "Failed to detect tarvex.yaml, performing full walk mode",
                           "=====Successfully analyzed!=====", "Analysis finished!"}) {
    EXPECT_TRUE(Has(r.err, line)) << line << "\n" << r.err;
  }
  // Can name the complete list without clearing, because the refused walk above made no request.
  EXPECT_EQ(PlatformCalls(), (std::vector<std::string>{"GET /api/cli-tokens", "POST /v1"}));
  std::vector<std::string> looked = Paths(npm_.Requests());
  EXPECT_TRUE(Contains(looked, "GET /redis/latest")) << ::testing::PrintToString(looked);
  EXPECT_FALSE(Contains(looked, "GET /left-pad/latest"));
  EXPECT_FALSE(Contains(looked, "GET /moment/latest"));

  json upload = Body(platform_.Requests(Platform::Call::kUpload).at(0));
  EXPECT_EQ(upload["cli_token"], kNetrcToken);
  ASSERT_FALSE(upload["data"].empty());
  std::vector<std::string> titles;
  for (const auto& d : upload["data"]) titles.push_back(d["title"]);
  // Checks order only, so a layer may be missing: Operational then Strategic ranks 0, 2 and
  // passes, while Strategic before Tactical ranks 2, 1 and fails. A title that is neither
  // Operational nor Tactical ranks 2.
  EXPECT_TRUE(
      std::is_sorted(titles.begin(), titles.end(),
                     [](const std::string& a, const std::string& b) {
                       auto rank = [](const std::string& t) {
                         return t == "Operational Layer" ? 0 : t == "Tactical Layer" ? 1 : 2;
                       };
                       return rank(a) < rank(b);
                     }))
      << ::testing::PrintToString(titles);
  // Each entry of the uploaded data counts as one canvas, so the logged number has to equal the
  // number of titles.
  EXPECT_TRUE(Has(r.err, "Schema contains " + std::to_string(titles.size()) + " canvases."));
  // Every layer's text tree is printed.
  for (const auto& t : titles) EXPECT_TRUE(Has(r.err, "Generated " + t)) << t << "\n" << r.err;
  // Looks through the whole upload, so the ignored files may not appear even as a name or a label.
  EXPECT_FALSE(Has(upload.dump(), "bundle.js"));
  EXPECT_FALSE(Has(upload.dump(), "legacy.ts"));
  // A walk writes no result file; the page opens in the browser.
  EXPECT_EQ(ResultFile(), "");
  EXPECT_EQ(sb_.OpenedUrls(1),
            std::vector<std::string>{platform_.Url() + "/cli_threat_models/" +
                                     upload["threat_modal_uuid"].get<std::string>()});
}

TEST_F(RunModesE2ETest, RepoOnTheBundledSampleSendsItsLayersAsOneRun) {
  // The copy keeps the run and its result file out of the source tree, and it carries no git data,
  // on which the names checked below depend.
  std::filesystem::copy(std::string(TARVEX_SOURCE_DIR) + "/examples/shop-service",
                        work_.path() + "/shop-service", std::filesystem::copy_options::recursive);
  // One command uses both ways to give a setting, key=value and key followed by value. The sign-in
  // further down only works if both were stored.
  RunResult r = Tarvex(
      {"config", "set", std::string("auth.clientID=") + kClientId, "auth.clientSecret", kSecret});
  ASSERT_TRUE(Has(r.err, "Config successfully updated!")) << r.err;
  r = Tarvex({"repo", "shop-service", "-p", "--ai", "--color=false"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The middle call comes from --ai: the short names are asked for after the sign-in and before
  // the run is sent.
  EXPECT_EQ(PlatformCalls(),
            (std::vector<std::string>{"POST /api/v1/auth", "POST /api/v1/cli/generate-names",
                                      "POST /api/v1/collections/runnings"}));
  // No pull request is described in the environment, so GitHub must not be contacted at all.
  EXPECT_TRUE(github_.Requests().empty());
  json run = Body(platform_.Requests(Platform::Call::kRunnings).at(0));
  // Not a git repository: the run is named after the path as typed.
  EXPECT_EQ(run["branch"], "shop-service");
  EXPECT_EQ(run["commitHash"], "shop-service");
  EXPECT_EQ(run["commitName"], "shop-service");
  EXPECT_EQ(run["collectionTitle"], "shop-service");
  // The result file holds exactly what was sent.
  json result = json::parse(ResultFile());
  EXPECT_EQ(result, run["threatModelsData"]);
  // The run carries a single threat model, and the layers are the canvases inside it. A walk, by
  // contrast, uploads its layers as the entries of `data`.
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["title"], "Common");
  std::vector<std::string> titles;
  for (const auto& d : result[0]["canvasData"]) titles.push_back(d["title"]);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Operational Layer", "Tactical Layer", "Strategic Layer"}));
  // Layers are drawn in the files' colours, whatever the flags say; without
  // git facts they list no files.
  std::set<std::string> colors;
  for (const auto& d : result[0]["canvasData"]) {
    EXPECT_TRUE(d["files"].empty()) << d["title"];
    for (const auto& n : d["nodes"]) colors.insert(n["data"].value("color", ""));
  }
  // Had --color=false reached the layers and given every node one colour, the set would hold a
  // single value.
  EXPECT_GE(colors.size(), 3u) << ::testing::PrintToString(colors);
  // The short names went out for the run's external entities.
  json names = Body(platform_.Requests(Platform::Call::kGenerateNames).at(0));
  EXPECT_FALSE(names["ext_entities"].empty());
  for (const auto& t : titles) EXPECT_TRUE(Has(r.err, "Generated " + t)) << r.err;
  EXPECT_TRUE(Has(r.err, "Successfully generated collection: " + platform_.Url() + "/collections/"))
      << r.err;
  // A repository run prints the collection's address but does not open it, unlike a walk or an
  // analyze with a netrc token.
  EXPECT_TRUE(sb_.OpenedUrls().empty());
}

// Standard error in a file (a CI log) holds whole log lines and nothing of
// the progress bar; on a terminal the bar is drawn, uncoloured with NO_COLOR,
// and every log line takes a whole row above it.
TEST_F(RunModesE2ETest, StandardErrorInACILogAndOnATerminal) {
  std::filesystem::copy(std::string(TARVEX_SOURCE_DIR) + "/examples/shop-service",
                        work_.path() + "/shop-service", std::filesystem::copy_options::recursive);
  WriteCredentials();
  // Accepts a row such as "9:05AM INF app.cpp:42 > Scanning...": time, level, source place, then
  // the message. regex_match needs the entire row to fit, so leftovers of a bar before or after
  // the line are noticed.
  const std::regex logLine(R"(\d{1,2}:\d{2}(AM|PM) (DBG|INF|ERR) \S+:\d+ > .*)");
  // Accepts a row such as "100% |████| (3/3, 12.5 it/s)". std::regex works on bytes here, so the
  // class holds the bytes of the block character one by one, and the + lets them add up to whole
  // blocks.
  const std::regex barLine(R"(.*\d+% \|[█ ]+\| \(\d+/\d+, [\d.]+ it/s\))");
  for (ErrorStream to : {ErrorStream::kFile, ErrorStream::kTerminal}) {
    const bool terminal = to == ErrorStream::kTerminal;
    RunResult r = Tarvex({"repo", "-s", "shop-service"}, {}, "", to);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "Scanning...")) << r.err;
    // The carriage return is what redraws the bar in place, so it must be present on a terminal
    // and absent from a file.
    EXPECT_EQ(Has(r.err, "\r"), terminal) << r.err;
    EXPECT_FALSE(Has(r.err, "\x1b")) << r.err;
    std::vector<std::string> rows;
    if (terminal) {
      // The raw stream of a terminal contains the carriage returns of the bar, so the rows are
      // taken from the screen that Screen works out of it.
      rows = testing::Screen(r.err);
    } else {
      std::istringstream lines(r.err);
      for (std::string line; std::getline(lines, line);) rows.push_back(line);
      // getline also returns a last line that was cut short, so the closing newline needs its own
      // check.
      EXPECT_EQ(r.err.back(), '\n');
    }
    int bars = 0;
    for (const std::string& row : rows) {
      // Bars are accepted only on the terminal. In the file round such a row falls through to the
      // log line pattern and fails there.
      if (terminal && std::regex_match(row, barLine)) {
        ++bars;
        EXPECT_TRUE(Has(row, "100% |")) << row;
        continue;
      }
      EXPECT_TRUE(std::regex_match(row, logLine)) << row << "\n" << r.err;
    }
    // Exactly one bar row at 100% may remain: the states before it have to be overwritten, not
    // left as rows of their own.
    EXPECT_EQ(bars, terminal ? 1 : 0) << r.err;
  }
}

// Refused connections name the service and the address they went to.
// A failure that ends a run names what failed, the file or the service, and
// why, after the message frame of its command; files relative to the run's
// directory.
TEST_F(RunModesE2ETest, FailuresNameTheFileOrTheServiceAndTheCause) {
  WriteService("proj");
  WriteCredentials();
  // One byte over the limit: 16 << 20 is 16777216, plus 1 gives the 16777217 that the message must
  // state.
  work_.Write("big/app.js", std::string((16u << 20) + 1, ' '));
  // The path is listed in a roundabout form, and the error has to name it reduced:
  // "./src/../nosuch" becomes "nosuch".
  work_.Write("listed/tarvex.yaml", "scenarios:\n  - name: one\n    include: [./src/../nosuch]\n");
  const std::string api = "the answer of the Quelvo API at " + platform_.Url();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // An answer that cannot be read; it stays for the later cases, which do
    // not reach that call.
    std::optional<Platform::Call> unreadable;
    std::string line;
  };
  // The order of the rows matters. The first three run while a folder named result.json is in the
  // way. The first row with an unreadable answer takes it away, so that it cannot be what ends the
  // rows after it.
  const std::vector<Case> cases = {
      {"a folder in the result file's place",
       {"analyze", "-s", "proj/src/app.js"},
       std::nullopt,
       "Error analyzing the file: internal error: write result.json: Is a directory"},
      {"a source file over 16 MiB",
       {"analyze", "-s", "big/app.js"},
       std::nullopt,
       "Error analyzing the file: file too large: big/app.js: larger than 16 MiB (16777217 "
       "bytes)"},
      {"a repository file listing a path that is not there",
       {"repo", "-s", "listed"},
       std::nullopt,
       "File: tarvex.yaml. Error validating fields: stat nosuch: No such file or directory"},
      {"a collection that cannot be read",
       {"analyze", "proj/src/app.js"},
       Platform::Call::kCollections,
       "Error analyzing the file: internal error: " + api +
           "/api/v1/collections cannot be read: decode json: malformed text"},
      {"a run that cannot be read",
       {"repo", "proj"},
       Platform::Call::kRunnings,
       "Error during analysis: internal error: " + api +
           "/api/v1/collections/runnings cannot be read: decode json: malformed text"},
      {"an access token that cannot be read",
       {"login", "-t"},
       Platform::Call::kAuth,
       "Internal error during login command: internal error: " + api +
           "/api/v1/auth cannot be read: decode json: malformed text"},
  };
  std::filesystem::create_directory(work_.path() + "/result.json");
  for (const Case& c : cases) {
    if (c.unreadable) {
      // Works for the empty folder made above as well as for a plain file that an earlier row's
      // run may have written.
      std::filesystem::remove(work_.path() + "/result.json");
      // The status is the one of success for that call, 200 for the sign-in and 201 for the
      // others, and only the body is cut off inside a literal. The failure must therefore come
      // from decoding, not from the status.
      platform_.SetAnswer(*c.unreadable,
                          {*c.unreadable == Platform::Call::kAuth ? 200 : 201, "{\"id\": tru"});
    }
    RunResult r = Tarvex(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, " ERR ")) << c.name;
    EXPECT_TRUE(Has(r.err, c.line)) << c.name << "\n" << r.err;
    EXPECT_FALSE(Has(r.err, work_.path())) << c.name << "\n" << r.err;
  }
}

// In a directory run a source file over 16 MiB is left out, and said to be
// once, with its size, however many scenarios list it; one the exclusions
// leave out anyway is not.
TEST_F(RunModesE2ETest, ADirectoryRunSaysOnceWhichFileItLeavesOutForItsSize) {
  WriteService("proj");
  WriteCredentials();
  // 16777216 + 5 = 16777221 bytes, the number expected in the log line.
  const std::string big = std::string((16u << 20) + 5, ' ');
  // Both scenarios include src and so meet big.js twice. huge.js is included by the second
  // scenario through vendor and taken out again by its exclude.
  work_.Write("proj/src/big.js", big);
  work_.Write("proj/vendor/huge.js", big);
  work_.Write("proj/tarvex.yaml",
              "scenarios:\n  - name: one\n    include: [src]\n  - name: two\n    include: [src, "
              "vendor]\n    exclude: [vendor]\n");
  RunResult r = Tarvex({"repo", "-s", "proj"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Begins at the ">" that ends a log line's prefix and runs to the newline, so the message must
  // be the whole text of its line. The path is relative to the project folder, hence src/big.js
  // without "proj/".
  const std::string said = "> File left out, larger than 16 MiB: src/big.js (16777221 bytes)\n";
  const size_t at = r.err.find(said);
  EXPECT_NE(at, std::string::npos) << r.err;
  // The first and the last place are the same only if the line occurs once.
  EXPECT_EQ(at, r.err.rfind(said)) << r.err;
  // Steps back to the start of the line found, so that the part before the message, which holds
  // the level, can be checked for INF.
  const size_t line = r.err.rfind('\n', at) + 1;  // npos + 1: the first line
  EXPECT_TRUE(Has(r.err.substr(line, at - line), " INF ")) << r.err;
  EXPECT_FALSE(Has(r.err, "left out, larger than 16 MiB: vendor")) << r.err;
  EXPECT_TRUE(Has(r.err, "Analysis finished!"));
}

// A repository file cannot multiply the work: a file named by thousands of
// entries, in two scenarios and inside a directory that a scenario names
// too, is analysed once, and each package is asked of its registry once.
TEST_F(RunModesE2ETest, ARepositoryFileNamingAFileAgainAddsNoWork) {
  WriteService("proj");
  WriteCredentials();
  std::string yaml = "scenarios:\n  - name: one\n    include:\n";
  // 5000 equal entries in the first scenario; the second then names the file twice more, along
  // with the directory that contains it, also twice.
  for (int i = 0; i < 5000; ++i) yaml += "      - src/app.js\n";
  yaml += "  - name: two\n    include: [src/app.js, src, src/app.js, src]\n";
  work_.Write("proj/tarvex.yaml", yaml);
  RunResult r = Tarvex({"repo", "-s", "proj"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Counts the occurrences by searching again from one character past the last hit.
  size_t runs = 0;
  for (size_t at = r.err.find("Generating threat model"); at != std::string::npos;
       at = r.err.find("Generating threat model", at + 1)) {
    ++runs;
  }
  EXPECT_EQ(runs, 2u) << r.err;  // the file in "one", the directory in "two"
  std::vector<std::string> asked = Paths(npm_.Requests());
  std::sort(asked.begin(), asked.end());
  // Sorting puts equal requests side by side, so finding no equal neighbours means that no package
  // was asked for twice.
  EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end());
  // Keeps the check above from passing on an empty list.
  EXPECT_TRUE(Contains(asked, "GET /express/latest"));
  EXPECT_TRUE(Has(r.err, "Analysis finished!"));
}

TEST_F(RunModesE2ETest, ARefusedConnectionNamesTheServiceAndItsAddress) {
  WriteService("proj");
  // A Python file next to the JavaScript ones, so that a repository run also has a package to look
  // up at PyPI.
  work_.Write("proj/worker/job.py", "import requests\nrequests.get('https://x.example')\n");
  WriteCredentials();
  // A loopback port where no server is expected, so a connection is refused at once and nothing
  // leaves the machine.
  const std::string refused = "http://127.0.0.1:1";
  struct Case {
    std::string variable;
    std::vector<std::string> args;
    Env env;
    int exit_code;
    std::string level;  // of the log line; "" for a line on standard output
    std::string text;
  };
  Env pullRequest = PullRequestEnv(42);
  pullRequest["TARVEX_GITHUB_API_URL"] = refused;
  const std::string failed = " failed: Couldn't connect to server";
  // A service the run cannot do without ends it with status 1 and an ERR line. The package
  // registries only add details, so a refusal there is a DBG line and the run still ends with 0.
  // The GitHub row is the one whose message is looked for on standard output.
  const std::vector<Case> cases = {
      {"TARVEX_API_URL",
       {"repo", "proj"},
       {},
       1,
       "ERR",
       "request to the Quelvo API at " + refused + "/api/v1/auth" + failed},
      {"TARVEX_UPLOAD_URL",
       {"analyze", "proj/src/app.js"},
       {},
       1,
       "ERR",
       "request to the Quelvo upload service at " + refused + "/v1" + failed},
      {"TARVEX_NPM_REGISTRY_URL",
       {"repo", "-s", "proj"},
       {},
       0,
       "DBG",
       "request to the npm registry at " + refused + "/express/latest" + failed},
      {"TARVEX_PYPI_URL",
       {"repo", "-s", "proj"},
       {},
       0,
       "DBG",
       "request to PyPI at " + refused + "/pypi/requests/json" + failed},
      {"TARVEX_GITHUB_API_URL",
       {"repo", "proj"},
       pullRequest,
       1,
       "",
       "Error getting pull request: request to the GitHub API at " + refused +
           "/repos/acme/shop/pulls/42" + failed},
  };
  for (const Case& c : cases) {
    // The upload service is only reached after a netrc sign-in. The other rows must not find a
    // token left by that row, so they sign in with the client credentials.
    if (c.variable == "TARVEX_UPLOAD_URL") {
      WriteNetrc(kNetrcToken);
      platform_.AddSignedInToken(kNetrcToken);
    } else {
      std::filesystem::remove(sb_.HomePath(".netrc"));
    }
    Env env = c.env;
    // Changes a copy, since the rows are const: each run gets the environment of its row with one
    // service address replaced.
    env[c.variable] = refused;
    RunResult r = Tarvex(c.args, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.variable << "\n" << r.err;
    std::istringstream lines(c.level.empty() ? r.out : r.err);
    bool found = false;
    for (std::string line; std::getline(lines, line) && !found;) {
      // Text and level must be in the same line. With an empty level the second test asks for a
      // single blank, which the expected text contains anyway.
      found = Has(line, c.text) && Has(line, " " + c.level);
    }
    EXPECT_TRUE(found) << c.variable << "\n" << r.out << r.err;
  }
}

// A git repository with a repository file: scenario "api" takes the source
// directory without its legacy folder, scenario "worker" one file.
class RepoPullRequestE2ETest : public RunModesE2ETest {
 protected:
  // Also the default for the rows of the failure test, which can put another repository file in
  // its place.
  static constexpr const char* kRepoFile =
      "scenarios:\n  - name: api\n    include:\n      - src\n    exclude:\n"
      "      - src/legacy\n  - name: worker\n    include:\n      - jobs/report.js\n";

  // The files have to be written before "git add", so that the one commit contains the whole
  // project. The base constructor has already registered the client and the packages.
  void SetUp() override {
    WriteService("shop");
    // left-pad is required nowhere else, so a registry request for it would show that the excluded
    // folder was read.
    work_.Write("shop/src/legacy/old.js",
                "const leftPad = require('left-pad');\nleftPad('x', 3);\n");
    // The only file of scenario "worker". It reaches src/store.js through its import and not
    // through the include list.
    work_.Write("shop/jobs/report.js",
                "const { saveOrder } = require('../src/store');\nsaveOrder({ id: 1 });\n");
    work_.Write("shop/docs/notes.txt", "Release notes\n");
    work_.Write("shop/tarvex.yaml", kRepoFile);
    // Naming the branch makes the later check for "main" independent of git's configured default.
    Git("shop", {"init", "-q", "-b", "main"});
    // Nothing is fetched: adding a remote only stores the address, from which the run takes
    // "acme/shop" as its title.
    Git("shop", {"remote", "add", "origin", "https://github.com/acme/shop.git"});
    Git("shop", {"add", "."});
    Git("shop", {"commit", "-q", "-m", "Add the order service"});
    WriteCredentials();
    // The number has to match the one that the tests pass to PullRequestEnv.
    github_.SetPullRequest("acme", "shop", 42, kHeadSha);
  }

  // The commit statuses posted, as "state|description|target".
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const auto& r : github_.RequestsOf("statuses")) {
      // Checked here, so each test that compares statuses also checks that all of them went to the
      // pull request's head commit under the same context.
      EXPECT_EQ(r.Path, std::string("/repos/acme/shop/statuses/") + kHeadSha);
      json b = Body(r);
      EXPECT_EQ(b["context"], "Quelvo Tarvex / Threat Model");
      out.push_back(b["state"].get<std::string>() + "|" + b["description"].get<std::string>() +
                    "|" + b["target_url"].get<std::string>());
    }
    return out;
  }
  // The target of each status that has no collection to link to: the pending ones, failures,
  // silent runs and runs without a diagram.
  std::string ActionsPage() const { return github_.Url() + "/acme/shop/actions/runs/777/"; }
};

TEST_F(RepoPullRequestE2ETest, ReportsEachStepAndCommentsWithTheCollection) {
  RunResult r = Tarvex({"repo", "shop"}, PullRequestEnv(42));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(platform_.Requests(Platform::Call::kRunnings).size(), 1u);
  json run = Body(platform_.Requests(Platform::Call::kRunnings).at(0));
  EXPECT_EQ(run["branch"], "main");
  EXPECT_EQ(run["commitName"], "Add the order service");
  // Only the length of the hash is compared, because its value depends on the time of the commit
  // and changes with each run.
  EXPECT_EQ(run["commitHash"].get<std::string>().size(), 40u);
  EXPECT_EQ(run["collectionTitle"], "acme/shop");
  EXPECT_EQ(json::parse(ResultFile()), run["threatModelsData"]);

  std::string page = platform_.Url() + "/collections/";
  std::vector<std::string> statuses = Statuses();
  // ASSERT, because three elements are read by index below.
  ASSERT_EQ(statuses.size(), 3u) << ::testing::PrintToString(statuses);
  EXPECT_EQ(statuses[0], "pending|Starting analysis...|" + ActionsPage());
  EXPECT_EQ(statuses[1], "pending|Analyzing...|" + ActionsPage());
  EXPECT_TRUE(Has(statuses[2], "success|Analysis finished|" + page)) << statuses[2];
  // Cuts the collection's address out of the last status, from the start of the address to the end
  // of the text, so that the comment can be required to carry exactly the same one.
  std::string address = statuses[2].substr(statuses[2].find(page));
  auto comments = github_.RequestsOf("comments");
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].Path, "/repos/acme/shop/issues/42/comments");
  EXPECT_EQ(Body(comments[0])["body"],
            "Successfully generated the threat model for acme/shop repository _via Quelvo "
            "Tarvex_.\nContinue creating: " +
                address);
  // The pull request is read once, before the first status.
  EXPECT_EQ(github_.RequestsOf("pulls").size(), 1u);
  EXPECT_EQ(Paths(github_.Requests()).front(), "GET /repos/acme/shop/pulls/42");

  for (const char* line :
       {"Detected github repository, branch main, commit name Add the order service",
        "Detected tarvex.yaml, generating collection according to provided scenarios..."}) {
    EXPECT_TRUE(Has(r.err, line)) << line << "\n" << r.err;
  }
  EXPECT_TRUE(Has(r.err, "Generating threat model for \"api\" scenario..."));
  EXPECT_TRUE(Has(r.err, "Generating threat model for \"worker\" scenario..."));
  // The excluded folder is left out; the worker's file brings its import.
  std::vector<std::string> looked = Paths(npm_.Requests());
  EXPECT_FALSE(Contains(looked, "GET /left-pad/latest"));
  EXPECT_TRUE(Contains(looked, "GET /redis/latest"));
  // With git facts the diagrams' files point at the commit's source tree.
  std::string files = run["threatModelsData"][0]["canvasData"][0]["files"].dump();
  // The links use the hash of the local commit, while the statuses go to the head commit that
  // GitHub names.
  EXPECT_TRUE(Has(files, "/acme/shop/tree/" + run["commitHash"].get<std::string>() + "/")) << files;
}

TEST_F(RepoPullRequestE2ETest, FailuresMarkThePullRequestAndSilentRunsPointAtTheJob) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool badCredentials;
    bool failingPlatform;
    int exit_code;
    std::vector<std::string> statuses;
    std::string comment;  // empty: none
    bool resultFile;
    std::string line;
    // Rows that leave this out get the two-scenario file; only the last row gives its own.
    std::string repoFile = kRepoFile;
  };
  // How far a run gets shows in its statuses and its file. A refused sign-in ends it before
  // "Analyzing...". A platform that refuses the run comes after the result file was written, so
  // that file stays. An unsupported file stops the analysis itself, so none is written.
  const std::vector<Case> cases = {
      {"the platform refuses the run",
       {"repo", "shop"},
       false,
       true,
       1,
       {"pending|Starting analysis...|" + ActionsPage(), "pending|Analyzing...|" + ActionsPage(),
        "failure|Analysis failed|" + ActionsPage()},
       "",
       true,
       "Error during analysis: internal error"},
      {"the sign-in fails",
       {"repo", "shop"},
       true,
       false,
       1,
       {"pending|Starting analysis...|" + ActionsPage(),
        "failure|Analysis failed|" + ActionsPage()},
       "",
       false,
       "Error during analysis: unauthorized error"},
      {"silent",
       {"repo", "-s", "shop"},
       false,
       false,
       0,
       {"pending|Starting analysis...|" + ActionsPage(), "pending|Analyzing...|" + ActionsPage(),
        "success|Analysis finished|" + ActionsPage()},
       "Successfully generated the threat model for acme/shop repository _via Quelvo "
       "Tarvex_.\nContinue creating: ",
       true,
       "Skipping sending running"},
      {"an included file of no supported language",
       {"repo", "shop"},
       false,
       false,
       1,
       {"pending|Starting analysis...|" + ActionsPage(), "pending|Analyzing...|" + ActionsPage(),
        "failure|Analysis failed|" + ActionsPage()},
       "",
       false,
       "Error during analysis: unknown language: docs/notes.txt",
       "scenarios:\n  - name: docs\n    include:\n      - docs/notes.txt\n"},
  };
  for (const Case& c : cases) {
    github_.ClearRequests();
    platform_.ClearRequests();
    RemoveResultFile();
    // Written anew in each pass, so no row depends on the one before. The change is not committed;
    // the run takes the file from the working tree.
    work_.Write("shop/tarvex.yaml", c.repoFile);
    if (c.badCredentials) {
      WriteProfiles("[default]\nauth.clientID=shop_ci\nauth.clientSecret=wrong\n");
    } else {
      WriteCredentials();
    }
    // An answer stays set until it is replaced, so the good one has to be put back explicitly for
    // the rows after a failing platform.
    platform_.SetAnswer(Platform::Call::kRunnings,
                        c.failingPlatform ? standin::Answer{500, R"({"message":"down"})"}
                                          : standin::Answer{201, R"({"collection_id":"c-1"})"});
    RunResult r = Tarvex(c.args, PullRequestEnv(42));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
    EXPECT_EQ(Statuses(), c.statuses) << c.name;
    auto comments = github_.RequestsOf("comments");
    // ASSERT guards comments[0] below and also demands that a failed run leaves no comment.
    ASSERT_EQ(comments.size(), c.comment.empty() ? 0u : 1u) << c.name;
    if (!c.comment.empty()) {
      // Compared exactly: a silent run has no collection, so the text ends right after "Continue
      // creating: ".
      EXPECT_EQ(Body(comments[0])["body"], c.comment) << c.name;
    }
    EXPECT_EQ(!ResultFile().empty(), c.resultFile) << c.name;
    EXPECT_TRUE(Has(r.err, c.line)) << c.name << "\n" << r.err;
    // Signed in every time, silent or not.
    std::vector<std::string> calls = PlatformCalls();
    // One request even when the credentials are wrong, so a refused sign-in is not tried again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "POST /api/v1/auth"), 1) << c.name;
    if (c.name == "silent") {
      EXPECT_EQ(calls, std::vector<std::string>{"POST /api/v1/auth"});
    }
    if (c.exit_code != 0) {
      // The failure status comes from the command's own pull-request client,
      // which reads the pull request again.
      EXPECT_EQ(github_.RequestsOf("pulls").size(), 2u) << c.name;
      EXPECT_FALSE(Has(r.err, "Analysis finished!")) << c.name;
    }
  }
}

// A run that makes no diagram (nothing to model in what the scenarios
// include) ends the check as a success that says so, and comments nothing.
TEST_F(RepoPullRequestE2ETest, ARunWithoutADiagramEndsTheCheck) {
  // Includes the folder, not the file: notes.txt is passed over when it is found in a directory,
  // while naming docs/notes.txt itself ends the run with "unknown language".
  work_.Write("shop/tarvex.yaml", "scenarios:\n  - name: docs\n    include:\n      - docs\n");
  RunResult r = Tarvex({"repo", "shop"}, PullRequestEnv(42));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"pending|Starting analysis...|" + ActionsPage(),
                                                  "pending|Analyzing...|" + ActionsPage(),
                                                  "success|No diagram produced|" + ActionsPage()}));
  EXPECT_TRUE(github_.RequestsOf("comments").empty());
  // After the sign-in nothing more is sent, so no empty collection is created.
  EXPECT_EQ(PlatformCalls(), std::vector<std::string>{"POST /api/v1/auth"});
  EXPECT_EQ(ResultFile(), "");
  EXPECT_TRUE(Has(r.err, "Analysis finished!")) << r.err;
}

}  // namespace
}  // namespace tarvex::commands
