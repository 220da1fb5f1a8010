#include "internal/parts/github/usecase/github.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "standin/standin.h"
#include "support/scoped_env.h"

namespace tarvex::parts::github {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

constexpr char kSha[] = "0123456789abcdef0123456789abcdef01234567";
constexpr char kWeb[] = "https://github.example";

// The variables of a CI job for pull request 42 of acme/shop.
Env PullRequestEnv(const standin::GitHub& gh) {
  return {{"GITHUB_TOKEN", gh.Token()},         {"GITHUB_REPOSITORY", "acme/shop"},
          {"GITHUB_REF", "refs/pull/42/merge"}, {"GITHUB_RUN_ID", "777"},
          {"TARVEX_GITHUB_API_URL", gh.Url()},  {"TARVEX_GITHUB_URL", kWeb}};
}

nlohmann::json Body(const standin::RecordedRequest& r) { return nlohmann::json::parse(r.Body); }

TEST(GithubAPIUCTest, OutsideAPullRequestNothingIsSent) {
  standin::GitHub gh;
  gh.SetPullRequest("acme", "shop", 42, kSha);
  struct Case {
    const char* what;
    Env change;
  };
  const Case cases[] = {
      {"no token", {{"GITHUB_TOKEN", std::nullopt}}},
      {"no repository", {{"GITHUB_REPOSITORY", std::nullopt}}},
      {"repository without a slash", {{"GITHUB_REPOSITORY", "acme"}}},
      {"repository without an owner", {{"GITHUB_REPOSITORY", "/shop"}}},
      {"repository without a name", {{"GITHUB_REPOSITORY", "acme/"}}},
      {"no ref", {{"GITHUB_REF", std::nullopt}}},
      {"branch ref", {{"GITHUB_REF", "refs/heads/main"}}},
      {"pull head ref", {{"GITHUB_REF", "refs/pull/42/head"}}},
      {"non-numeric pull ref", {{"GITHUB_REF", "refs/pull/x/merge"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnv env(PullRequestEnv(gh));
    for (const auto& [k, v] : c.change) env.Set(k, v);
    auto uc = NewGithubAPIUC();
    EXPECT_TRUE(uc->SetStatus("pending", "", "").Err.Is(model::ErrNotPullRequest));
    EXPECT_TRUE(uc->SendMessageToPR("hello").Is(model::ErrNotPullRequest));
  }
  EXPECT_TRUE(gh.Requests().empty());
}

TEST(GithubAPIUCTest, PullRequestNumberTooLargeIsAnError) {
  standin::GitHub gh;
  testing::ScopedEnv env(PullRequestEnv(gh));
  env.Set("GITHUB_REF", "refs/pull/99999999999999999999/merge");
  auto [status, err] = NewGithubAPIUC()->SetStatus("pending", "", "");
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.Is(model::ErrNotPullRequest));
  EXPECT_NE(err.Message().find("99999999999999999999"), std::string::npos);
  EXPECT_TRUE(gh.Requests().empty());
}

TEST(GithubAPIUCTest, StatusesAndCommentOfAPullRequest) {
  standin::GitHub gh;
  gh.SetPullRequest("acme", "shop", 42, kSha);
  testing::ScopedEnv env(PullRequestEnv(gh));
  // Further parts of the repository and text around the merge ref are ignored.
  env.Set("GITHUB_REPOSITORY", "acme/shop/extra");
  env.Set("GITHUB_REF", "x/refs/pull/42/merge/y");
  std::vector<std::string> lines;
  auto previous =
      logs::Configure(logs::CurrentOptions(), [&](std::string_view l) { lines.emplace_back(l); });
  auto uc = NewGithubAPIUC();

  const std::string runPage = std::string(kWeb) + "/acme/shop/actions/runs/777/";
  auto [first, e1] = uc->SetStatus("pending", "", "");
  ASSERT_FALSE(e1) << e1.Message();
  EXPECT_EQ(first.State, "pending");
  EXPECT_EQ(first.Description, "Starting analysis...");
  EXPECT_EQ(first.Context, "Quelvo Tarvex / Threat Model");
  EXPECT_EQ(first.TargetURL, runPage);

  auto [second, e2] = uc->SetStatus("pending", "Analyzing...", "");
  ASSERT_FALSE(e2);
  // An empty description keeps the current one; a given target replaces the
  // run page for this call only.
  auto [third, e3] = uc->SetStatus("success", "", "https://app.example/collections/9");
  ASSERT_FALSE(e3);
  EXPECT_EQ(third.Description, "Analyzing...");
  EXPECT_EQ(third.TargetURL, "https://app.example/collections/9");
  auto [fourth, e4] = uc->SetStatus("", "", "");
  ASSERT_FALSE(e4);
  EXPECT_EQ(fourth.State, "success");
  EXPECT_EQ(fourth.TargetURL, runPage);

  ASSERT_FALSE(uc->SendMessageToPR("Successfully generated <b>&</b>\nContinue creating: x"));
  logs::Configure(previous);

  // The pull request is read once per instance.
  ASSERT_EQ(gh.RequestsOf("pulls").size(), 1u);
  EXPECT_EQ(gh.RequestsOf("pulls")[0].Path, "/repos/acme/shop/pulls/42");
  auto statuses = gh.RequestsOf("statuses");
  ASSERT_EQ(statuses.size(), 4u);
  for (const auto& r : statuses) {
    EXPECT_EQ(r.Path, std::string("/repos/acme/shop/statuses/") + kSha);
    EXPECT_EQ(r.Header("authorization"), "Bearer " + gh.Token());
    EXPECT_FALSE(r.Header("user-agent").empty());
  }
  EXPECT_EQ(Body(statuses[0]), (nlohmann::json{{"state", "pending"},
                                               {"description", "Starting analysis..."},
                                               {"context", "Quelvo Tarvex / Threat Model"},
                                               {"target_url", runPage}}));
  EXPECT_EQ(Body(statuses[1])["description"], "Analyzing...");
  EXPECT_EQ(Body(statuses[2])["state"], "success");
  auto comments = gh.RequestsOf("comments");
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].Path, "/repos/acme/shop/issues/42/comments");
  EXPECT_EQ(Body(comments[0])["body"], "Successfully generated <b>&</b>\nContinue creating: x");

  for (const auto& l : lines) EXPECT_EQ(l.find(gh.Token()), std::string::npos) << l;
}

TEST(GithubAPIUCTest, EmptyTokenStillCountsAndInstancesKeepTheirOwnStatus) {
  standin::GitHub gh("");
  gh.SetPullRequest("acme", "shop", 42, kSha);
  testing::ScopedEnv env(PullRequestEnv(gh));
  env.Set("GITHUB_RUN_ID", std::nullopt);
  auto a = NewGithubAPIUC();
  auto b = NewGithubAPIUC();
  auto [sa, ea] = a->SetStatus("pending", "Analyzing...", "");
  ASSERT_FALSE(ea) << ea.Message();
  EXPECT_EQ(sa.TargetURL, std::string(kWeb) + "/acme/shop/actions/runs//");
  auto [sb, eb] = b->SetStatus("failure", "", "");
  ASSERT_FALSE(eb);
  EXPECT_EQ(sb.Description, "Starting analysis...");
  EXPECT_EQ(gh.RequestsOf("pulls").size(), 2u);
}

TEST(GithubAPIUCTest, FailedStatusOrCommentIsReturnedWithoutTheToken) {
  standin::GitHub gh("ghs_s3cr3t");
  gh.SetPullRequest("acme", "shop", 42, kSha);
  testing::ScopedEnv env(PullRequestEnv(gh));
  auto uc = NewGithubAPIUC();

  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  const std::string statuses = "request to the GitHub API at " + gh.Url() +
                               "/repos/acme/shop/statuses/" + kSha + " failed: ";
  const Case cases[] = {
      {500, "oops", statuses + "500 Internal Server Error"},
      {422, R"({"message":"Validation Failed"})",
       statuses + "422 Unprocessable Entity: Validation Failed"},
      {401, R"({"message":"token ghs_s3cr3t is bad"})",
       statuses + "401 Unauthorized: token *** is bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    gh.SetStatusAnswer("acme", "shop", standin::Answer{c.status, c.body});
    auto [status, err] = uc->SetStatus("pending", "", "");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.expected);
  }

  gh.SetCommentAnswer("acme", "shop", 42, standin::Answer{403, R"({"message":"Forbidden"})"});
  model::Error err = uc->SendMessageToPR("hello");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "request to the GitHub API at " + gh.Url() +
                "/repos/acme/shop/issues/42/comments failed: 403 Forbidden: Forbidden");
}

TEST(GithubAPIUCTest, StandInRefusesWhatGithubRefuses) {
  standin::GitHub gh;
  http::Client client;
  const std::string statuses = gh.Url() + "/repos/acme/shop/statuses/" + kSha;
  const http::Headers good = {{"Authorization", "Bearer " + gh.Token()},
                              {"User-Agent", "t"},
                              {"Content-Type", "application/json"}};
  struct Case {
    const char* what;
    http::Headers headers;
    std::string url;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"valid status", good, statuses, R"({"state":"pending","context":"c"})", 201},
      {"no token", {{"User-Agent", "t"}}, statuses, R"({"state":"pending"})", 401},
      {"no user agent", {good[0], good[2]}, statuses, R"({"state":"pending"})", 403},
      {"unknown state", good, statuses, R"({"state":"done"})", 422},
      {"not json", good, statuses, "state=pending", 400},
      {"empty comment", good, gh.Url() + "/repos/acme/shop/issues/1/comments", R"({"body":""})",
       422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [response, err] = client.Do({"POST", c.url, c.headers, c.body});
    ASSERT_FALSE(err);
    EXPECT_EQ(response.StatusCode, c.status);
  }
}

TEST(GithubAPIUCDeathTest, UnreadablePullRequestEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    standin::Answer answer;
    std::string token;
    const char* expected;
  };
  const Case cases[] = {
      {"missing", {404, R"({"message":"Not Found"})"}, "", "/repos/acme/shop/pulls/42 failed: 404"},
      {"wrong token", {200, "{}"}, "other", "401 Unauthorized: Bad credentials"},
      {"garbage", {200, "<html>"}, "", "no JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::GitHub gh;
    gh.SetPullRequestAnswer("acme", "shop", 42, c.answer);
    testing::ScopedEnv env(PullRequestEnv(gh));
    if (!c.token.empty()) env.Set("GITHUB_TOKEN", c.token);
    EXPECT_EXIT(
        {
          // Standard output goes to standard error so that the death test sees it.
          dup2(2, 1);
          (void)NewGithubAPIUC()->SendMessageToPR("x");
        },
        ::testing::ExitedWithCode(1),
        std::string("Error getting pull request: [^\n]*") + c.expected + "[^\n]*\n");
  }
}

}  // namespace
}  // namespace tarvex::parts::github
