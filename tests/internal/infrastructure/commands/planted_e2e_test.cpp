// What a project, a pull request or another run can plant, end to end: the
// real binary on projects that hold a FIFO, escape bytes in names, and runs
// that change the profiles file at the same time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"

namespace tarvex::commands {
namespace {

using testing::Has;
using testing::RunResult;

constexpr const char* kClientId = "planted_ci";
constexpr const char* kSecret = "Pl4ntedSecret";
constexpr const char* kAccessToken = "access-token-planted";

// Whether a text value somewhere in the document holds the text.
bool HoldsText(const nlohmann::json& j, const std::string& text) {
  if (j.is_string()) return Has(j.get<std::string>(), text);
  if (!j.is_structured()) return false;
  for (const auto& item : j) {
    if (HoldsText(item, text)) return true;
  }
  return false;
}

class PlantedE2ETest : public testing::EndToEndTest {
 protected:
  PlantedE2ETest() {
    for (const char* secret : {kSecret, kAccessToken}) sb_.AddSecret(secret);
    platform_.AddClient(kClientId, kSecret, kAccessToken);
  }
  void WriteCredentials() const {
    WriteProfiles(std::string("[default]\nauth.clientID=") + kClientId +
                  "\nauth.clientSecret=" + kSecret + "\n");
  }
};

TEST_F(PlantedE2ETest, AFifoAsTheRepositoryFileEndsTheRunWithItsReason) {
  WriteCredentials();
  work_.Write("shop/app.js", "require('express')().listen(3000);\n");
  const std::string fifo = work_.path() + "/shop/tarvex.yaml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunResult r = Tarvex({"repo", "-s", "shop"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(Has(
      r.err, "File: tarvex.yaml. Error validating fields: shop/tarvex.yaml: not a regular file"))
      << r.err;
}

// A route path and a file name holding terminal escape sequences: the tree
// and the log lines show them escaped, the result file keeps them as they
// are.
TEST_F(PlantedE2ETest, EscapeBytesFromTheProjectNeverReachTheTerminal) {
  WriteCredentials();
  const std::string route =
      "/a\x1b]0;pwned\x07z\x1b[2J\xc2\x9b"
      "1m";
  npm_.SetPackage("express", {"express", "framework", "web", "http", "router"}, "A web framework");
  work_.Write("esc/app.js",
              "const express = require('express');\nconst axios = require('axios');\n"
              "const app = express();\n"
              "app.get('" +
                  route +
                  "', async (req, res) => {\n"
                  "  await axios.post('https://billing.example.com/v1/charges', {});\n"
                  "  res.send('x');\n});\n"
                  "app.listen(3000);\n");
  work_.Write("esc/r\x1b[2Jm\nINF forged.js", "const n = 1;\n");
  RunResult r = Tarvex({"repo", "-s", "-p", "esc"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const std::string* out : {&r.out, &r.err}) {
    EXPECT_EQ(out->find('\x1b'), std::string::npos) << *out;
    EXPECT_EQ(out->find('\x07'), std::string::npos) << *out;
    EXPECT_EQ(out->find("\xc2\x9b"), std::string::npos) << *out;
    EXPECT_EQ(out->find("\nINF forged"), std::string::npos) << *out;
  }
  EXPECT_TRUE(Has(r.err, "/a\\x1b]0;pwned\\x07z\\x1b[2J\\x9b1m")) << r.err;
  EXPECT_TRUE(HoldsText(nlohmann::json::parse(work_.Read("result.json")), route));
}

TEST_F(PlantedE2ETest, TwelveParallelConfigSetsKeepEveryProfile) {
  constexpr int kRuns = 12;
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([this, &results, i] {
      results[i] = Tarvex({"config", "set", "-p", "team" + std::to_string(i),
                           "auth.clientID=id" + std::to_string(i)});
    });
  }
  for (std::thread& t : runs) t.join();
  const std::string profiles = Profiles();
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(results[i].exit_code, 0) << results[i].err;
    EXPECT_TRUE(Has(results[i].err, "Config successfully updated!")) << results[i].err;
    const std::string n = std::to_string(i);
    EXPECT_TRUE(Has(profiles, "[team" + n + "]\nauth.clientID=id" + n + "\n")) << profiles;
  }
  EXPECT_TRUE(Has(profiles, "[default]\n")) << profiles;
}

}  // namespace
}  // namespace tarvex::commands
