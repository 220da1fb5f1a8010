/*
 * Posts commit statuses and comments for the pull request that a GitHub Actions job runs for. Both
 * methods start with getParameters, which on first use takes the repository and pull-request
 * number from the environment, asks the API for the head commit and keeps it all in params_.
 * SetStatus also keeps its last status there, so a later call can change just a part of it.
 * params_ has no lock, so calls on one instance must not overlap.
 */
#include "internal/parts/github/usecase/github.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "tools/env.h"
#include "tools/settings.h"
#include "tools/terminal_text.h"

namespace tarvex::parts::github {

namespace {

[[noreturn]] void EndForUnreadablePullRequest(const model::Error& err) {
  std::printf("Error getting pull request: %s\n", tools::EscapeTerminal(err.Message()).c_str());
  std::fflush(stdout);
  std::exit(1);
}

std::string EnvOrEmpty(const char* name) {
  std::string value;
  tools::LookupEnv(name, value);
  return value;
}

}  // namespace

std::shared_ptr<IGithubAPIUC> NewGithubAPIUC() { return std::make_shared<githubAPIUC>(); }

model::Result<GithubAPIParams*> githubAPIUC::getParameters() {
  // Only a complete context is cached; after an error the next call reads the environment again.
  // The pointer leads into params_, so it must not outlive the instance.
  if (params_) return {&*params_, {}};

  std::string token, repository, ref;
  if (!tools::LookupEnv("GITHUB_TOKEN", token) ||
      !tools::LookupEnv("GITHUB_REPOSITORY", repository)) {
    return {nullptr, model::ErrNotPullRequest};
  }
  // Owner and repository; further parts are ignored. A value that does not
  // name both cannot belong to a pull request.
  size_t slash = repository.find('/');
  if (slash == std::string::npos) return {nullptr, model::ErrNotPullRequest};
  std::string owner = repository.substr(0, slash);
  std::string repo = repository.substr(slash + 1);
  repo = repo.substr(0, repo.find('/'));
  if (owner.empty() || repo.empty()) return {nullptr, model::ErrNotPullRequest};

  // "refs/pull/42/merge" gives "42"; a branch reference such as "refs/heads/main" does not match
  // and counts as no pull request.
  static const RE2 kMergeRef(R"(refs\/pull\/(\d+)\/merge)");
  std::string digits;
  if (!tools::LookupEnv("GITHUB_REF", ref) || !RE2::PartialMatch(ref, kMergeRef, &digits)) {
    return {nullptr, model::ErrNotPullRequest};
  }
  int64_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The pattern lets only digits through, so what fails here is a number beyond int64_t.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return {nullptr, model::Error::New("parsing pull request number \"" + digits +
                                       "\": value out of range")};
  }

  auto client =
      std::make_shared<tarvex::github::Client>(std::move(token), tools::settings::GithubApiUrl());
  // The merge reference names a test merge commit, while statuses belong on the pull request's own
  // head, so that SHA is asked for.
  auto [pr, err] = client->GetPullRequest(owner, repo, number);
  if (err) EndForUnreadablePullRequest(err);

  // The values go by position: Repo comes before Owner, and swapping the two strings would still
  // compile.
  params_ = GithubAPIParams{client, std::nullopt, ref, number, pr.HeadSHA, repo, owner};
  return {&*params_, {}};
}

model::Result<model::CommitStatus> githubAPIUC::SetStatus(const std::string& state,
                                                          const std::string& description,
                                                          const std::string& targetUrl) {
  auto [params, err] = getParameters();
  if (err) return {{}, err};
  if (!params->Status) {
    params->Status = model::CommitStatus{kDefaultState, kDefaultDescription, kStatusContext, ""};
  }
  // A reference into the cache: what is set here is the starting point of the next call, even when
  // the post below fails.
  model::CommitStatus& status = *params->Status;
  if (!state.empty()) status.State = state;
  if (!description.empty()) status.Description = description;
  // Unlike state and description, an earlier target is not kept: an empty one goes back to the run
  // page.
  status.TargetURL = !targetUrl.empty()
                         ? targetUrl
                         : tools::settings::GithubUrl() + "/" + params->Owner + "/" + params->Repo +
                               "/actions/runs/" + EnvOrEmpty("GITHUB_RUN_ID") + "/";
  if (model::Error post =
          params->Client->CreateStatus(params->Owner, params->Repo, params->SHA, status)) {
    return {{}, post};
  }
  return {status, {}};
}

model::Error githubAPIUC::SendMessageToPR(const std::string& text) {
  auto [params, err] = getParameters();
  if (err) return err;
  return params->Client->CreateComment(params->Owner, params->Repo, params->PRNumber, text);
}

}  // namespace tarvex::parts::github
