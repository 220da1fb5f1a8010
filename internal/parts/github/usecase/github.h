// The pull-request integration on the GitHub REST API and the git facts
// through libgit2.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/infrastructure/github/client.h"
#include "internal/parts/github/github.h"

namespace tarvex::parts::github {

inline constexpr char kStatusContext[] = "Quelvo Tarvex / Threat Model";
inline constexpr char kDefaultState[] = "pending";
inline constexpr char kDefaultDescription[] = "Starting analysis...";

// The pull-request context of a CI job, read once per instance.
struct GithubAPIParams {
  std::shared_ptr<tarvex::github::Client> Client;
  std::optional<model::CommitStatus> Status;  // none until the first SetStatus
  std::string Ref;                            // GITHUB_REF
  int64_t PRNumber = 0;
  std::string SHA;  // the pull request's head commit
  std::string Repo;
  std::string Owner;
};

class githubAPIUC : public IGithubAPIUC {
 public:
  model::Result<model::CommitStatus> SetStatus(const std::string& state,
                                               const std::string& description,
                                               const std::string& targetUrl) override;
  model::Error SendMessageToPR(const std::string& text) override;
  model::Result<model::GitRepoData> GetGitInfo(const std::string& dir) override;

 private:
  // The cached context, read from the environment on first use. A pull
  // request that cannot be read ends the process with exit status 1 after
  // "Error getting pull request: <error>" on standard output.
  model::Result<GithubAPIParams*> getParameters();

  std::optional<GithubAPIParams> params_;
};

std::shared_ptr<IGithubAPIUC> NewGithubAPIUC();

// The owner/repository name in a remote address: "git@host:owner/repo.git"
// or any address ending in ".../owner/repo[.git]"; "" when there is none.
std::string RepoNameFromRemote(const std::string& url);

// The branch of a detached HEAD taken from GITHUB_HEAD_REF: the whole value
// with fewer than three "/"-separated parts, else the third part.
std::string BranchFromHeadRef(const std::string& headRef);

}  // namespace tarvex::parts::github
