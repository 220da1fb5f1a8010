#include <gtest/gtest.h>

#include <filesystem>

#include "internal/parts/github/usecase/github.h"
#include "support/run.h"
#include "support/scoped_env.h"

namespace tarvex::parts::github {
namespace {

constexpr char kWeb[] = "https://github.example";

// A repository made by the git command, untouched by any user or system
// configuration, with a fixed author and date.
class Repo {
 public:
  Repo() {
    Git({"init", "-q", "-b", "main", "."});
    dir_.Write("app.js", "console.log(1)\n");
    Git({"add", "app.js"});
  }
  const std::string& path() const { return dir_.path(); }

  std::string Git(const std::vector<std::string>& args) {
    testing::RunOptions opts;
    opts.env = {{"HOME", home_.path()},
                {"GIT_CONFIG_NOSYSTEM", "1"},
                {"GIT_AUTHOR_NAME", "Test"},
                {"GIT_AUTHOR_EMAIL", "test@example.com"},
                {"GIT_COMMITTER_NAME", "Test"},
                {"GIT_COMMITTER_EMAIL", "test@example.com"},
                {"GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z"},
                {"GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z"}};
    auto r = testing::RunGit(dir_.path(), args, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  void Commit(const std::string& message) {
    Git({"commit", "-q", "--cleanup=verbatim", "-m", message});
  }

 private:
  testing::TempDir home_;
  testing::TempDir dir_;
};

TEST(GitInfoTest, FactsOfTheHeadCommit) {
  testing::ScopedEnv env({{"TARVEX_GITHUB_URL", kWeb}, {"GITHUB_HEAD_REF", "ignored/on/a/branch"}});
  Repo repo;
  repo.Commit("  \n  Add the shop front  \n\nMore text\n");
  repo.Git({"remote", "add", "origin", "git@github.com:acme/shop.git"});
  std::string sha = repo.Git({"rev-parse", "HEAD"});

  auto [info, err] = NewGithubAPIUC()->GetGitInfo(repo.path());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(info.Name, "acme/shop");
  EXPECT_EQ(info.Branch, "main");
  EXPECT_EQ(info.CommitSHA, sha);
  EXPECT_EQ(info.CommitShortSHA, sha.substr(0, 7));
  EXPECT_EQ(info.CommitName, "Add the shop front");
  EXPECT_EQ(info.SourceURL, std::string(kWeb) + "/acme/shop/tree/" + sha + "/");

  repo.Git({"remote", "set-url", "origin", "https://github.com/acme/web"});
  repo.Git({"checkout", "-q", "-b", "feature/login"});
  auto [https, err2] = NewGithubAPIUC()->GetGitInfo(repo.path() + "/");
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(https.Name, "acme/web");
  EXPECT_EQ(https.Branch, "feature/login");
}

TEST(GitInfoTest, BranchOfADetachedHead) {
  Repo repo;
  repo.Commit("one");
  repo.Git({"remote", "add", "origin", "https://github.com/acme/shop.git"});
  repo.Git({"checkout", "-q", "--detach"});
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "HEAD"},
      {"", "HEAD"},
      {"feature-x", "feature-x"},
      {"team/feature", "team/feature"},
      {"refs/heads/feature", "feature"},
      {"refs/heads/feat/x", "feat"},
  };
  for (const auto& [headRef, branch] : cases) {
    SCOPED_TRACE(headRef.value_or("(unset)"));
    testing::ScopedEnv env({{"GITHUB_HEAD_REF", headRef}});
    auto [info, err] = NewGithubAPIUC()->GetGitInfo(repo.path());
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(info.Branch, branch);
  }
}

TEST(GitInfoTest, RepositoryNameFromTheRemoteAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"git@github.com:acme/shop.git", "acme/shop"},
      {"git@github.com:acme/shop", "acme/shop"},
      {"git@github.com", ""},
      {"https://github.com/acme/shop.git", "acme/shop"},
      {"https://github.com/acme/shop", "acme/shop"},
      {"ssh://git@github.com/acme/shop.git", "acme/shop"},
      {"/srv/git/acme/shop.git", "acme/shop"},
      {"shop", ""},
      // Credentials in an address never become part of the name.
      {"https://x-access-token:s3cr3t@github.com/shop.git", "github.com/shop"},
      {"https://s3cr3t@github.com/acme/shop.git", "acme/shop"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(RepoNameFromRemote(url), name) << url;
}

TEST(GitInfoTest, WhatIsNoRepositoryWithFacts) {
  Repo repo;
  repo.Commit("one");
  testing::TempDir plain;
  std::filesystem::create_directories(repo.path() + "/src");
  auto uc = NewGithubAPIUC();

  // Only the top of the working tree counts.
  for (const std::string& dir :
       {repo.path() + "/src", repo.path() + "/.git", plain.path(), plain.path() + "/missing"}) {
    SCOPED_TRACE(dir);
    EXPECT_TRUE(uc->GetGitInfo(dir).Err);
  }

  // No remote "origin": the reader's own error.
  auto [none, err] = uc->GetGitInfo(repo.path());
  EXPECT_EQ(err.Message(), "remote 'origin' does not exist");

  // An "origin" without a fetch address.
  repo.Git({"config", "remote.origin.pushurl", "git@github.com:acme/shop.git"});
  EXPECT_EQ(uc->GetGitInfo(repo.path()).Err.Message(), "no remote urls found");

  // A repository without commits.
  Repo empty;
  empty.Git({"remote", "add", "origin", "git@github.com:acme/shop.git"});
  EXPECT_TRUE(uc->GetGitInfo(empty.path()).Err);
}

}  // namespace
}  // namespace tarvex::parts::github
