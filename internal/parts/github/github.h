// The pull-request integration (commit statuses and a comment on the pull
// request that a CI job runs for) and the local git facts of a project.
#pragma once

#include <string>

#include "internal/domain/model/errors.h"
#include "internal/domain/model/git.h"

namespace tarvex::parts::github {

class IGithubAPIUC {
 public:
  virtual ~IGithubAPIUC() = default;

  // Posts a commit status on the pull request's head commit and returns it.
  // Empty state or description keep the current ones; an empty target
  // stands for the Actions run page. ErrNotPullRequest outside a pull request.
  virtual model::Result<model::CommitStatus> SetStatus(const std::string& state,
                                                       const std::string& description,
                                                       const std::string& targetUrl) = 0;
  // Comments on the pull request. ErrNotPullRequest outside a pull request.
  virtual model::Error SendMessageToPR(const std::string& text) = 0;
  // The git facts of the repository whose working tree is exactly dir.
  virtual model::Result<model::GitRepoData> GetGitInfo(const std::string& dir) = 0;
};

}  // namespace tarvex::parts::github
