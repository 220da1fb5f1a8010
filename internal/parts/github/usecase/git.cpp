// Local git facts through libgit2: the repository is opened at exactly the
// given directory, which must be the top of its working tree.
#include <git2.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <vector>

#include "internal/parts/github/usecase/github.h"
#include "tools/env.h"
#include "tools/path.h"
#include "tools/settings.h"

namespace tarvex::parts::github {

namespace {

// Turns a libgit2 free function into a unique_ptr deleter. GetGitInfo returns early in many
// places, and its handles are then released in reverse order of creation, the repository last.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
using RepoPtr = std::unique_ptr<git_repository, Freer<git_repository, git_repository_free>>;
using RemotePtr = std::unique_ptr<git_remote, Freer<git_remote, git_remote_free>>;
using RefPtr = std::unique_ptr<git_reference, Freer<git_reference, git_reference_free>>;
using CommitPtr = std::unique_ptr<git_commit, Freer<git_commit, git_commit_free>>;

// libgit2 must be initialised before its other calls; call_once also makes concurrent first
// callers wait until that is done.
void InitLibgit2() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

// The reader's own message of the last failure.
model::Error LastGitError() {
  // libgit2 keeps the last error per thread, so it has to be read on the failing thread before
  // another libgit2 call replaces it.
  const git_error* e = git_error_last();
  return model::Error::New(e != nullptr && e->message != nullptr ? e->message
                                                                 : "git: unknown error");
}

// Resolves symbolic links and drops a trailing slash, so two spellings of one directory compare
// equal; a path that realpath cannot resolve goes through AbsOrClean instead.
std::string Canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return tools::path::AbsOrClean(path);
  return buf;
}

// Empty parts are kept, so the result has at least one element even for an empty text: "a//b"
// gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string TrimGitSuffix(std::string s) {
  if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".git") == 0) s.resize(s.size() - 4);
  return s;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The message without surrounding white space, up to its first line break.
std::string FirstLine(const char* message) {
  std::string text = message != nullptr ? message : "";
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  size_t end = text.find('\n', begin);
  if (end == std::string::npos) end = text.size();
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Drops "user[:password]@" from the authority of a scheme address, so that
// credentials in a remote address never reach a name.
std::string WithoutUserInfo(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t host = scheme + 3;
  size_t end = url.find('/', host);
  size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < host) return url;
  return url.substr(0, host) + url.substr(at + 1);
}

}  // namespace

std::string RepoNameFromRemote(const std::string& url) {
  if (url.rfind("git@", 0) == 0) {
    std::vector<std::string> parts = Split(url, ':');
    return parts.size() >= 2 ? TrimGitSuffix(parts[1]) : "";
  }
  std::vector<std::string> parts = Split(WithoutUserInfo(url), '/');
  if (parts.size() < 2) return "";
  return parts[parts.size() - 2] + "/" + TrimGitSuffix(parts.back());
}

std::string BranchFromHeadRef(const std::string& headRef) {
  std::vector<std::string> parts = Split(headRef, '/');
  // "refs/heads/main" gives "main", while "feature/login" has two parts and stays whole.
  return parts.size() < 3 ? headRef : parts[2];
}

// Returns at the first fact that cannot be read, so the caller gets either all of them or an
// error. Unlike the other two methods it does not need the pull-request context in params_.
model::Result<model::GitRepoData> githubAPIUC::GetGitInfo(const std::string& dir) {
  InitLibgit2();
  git_repository* raw_repo = nullptr;
  if (git_repository_open_ext(&raw_repo, dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) !=
      0) {
    return {{}, LastGitError()};
  }
  RepoPtr repo(raw_repo);
  const char* workdir = git_repository_workdir(repo.get());
  // A bare repository has no working tree, and a ".git" directory opens with its parent as the
  // working tree; both are refused here.
  if (workdir == nullptr || Canonical(workdir) != Canonical(dir)) {
    return {{}, model::Error::New("'" + dir + "' is not the top of a git working tree")};
  }

  git_remote* raw_remote = nullptr;
  if (git_remote_lookup(&raw_remote, repo.get(), "origin") != 0) return {{}, LastGitError()};
  RemotePtr remote(raw_remote);

  git_reference* raw_head = nullptr;
  // Fails in a repository without commits, where HEAD names a branch that does not exist yet.
  if (git_repository_head(&raw_head, repo.get()) != 0) return {{}, LastGitError()};
  RefPtr head(raw_head);
  const git_oid* oid = git_reference_target(head.get());
  if (oid == nullptr) return {{}, model::Error::New("reference HEAD does not name a commit")};

  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, repo.get(), oid) != 0) return {{}, LastGitError()};
  CommitPtr commit(raw_commit);

  model::GitRepoData data;
  data.CommitName = FirstLine(git_commit_message(commit.get()));

  std::string refName = git_reference_name(head.get());
  std::string headRef;
  tools::LookupEnv("GITHUB_HEAD_REF", headRef);
  // A checked-out branch wins over the environment and keeps its slashes: "refs/heads/a/b" gives
  // "a/b". With a detached HEAD the reference is just "HEAD", so GITHUB_HEAD_REF is asked first.
  if (refName.rfind("refs/heads/", 0) == 0) {
    data.Branch = refName.substr(std::string("refs/heads/").size());
  } else if (!headRef.empty()) {
    data.Branch = BranchFromHeadRef(headRef);
  } else {
    data.Branch = git_reference_shorthand(head.get());
  }

  const char* url = git_remote_url(remote.get());
  if (url == nullptr || *url == '\0') return {{}, model::Error::New("no remote urls found")};
  data.Name = RepoNameFromRemote(url);

  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof(hex), oid);
  data.CommitSHA = hex;
  data.CommitShortSHA = data.CommitSHA.substr(0, 7);
  // Built on the commit's full SHA, not the branch, so the address keeps naming the same sources
  // after the branch moves.
  data.SourceURL = tools::settings::GithubUrl() + "/" + data.Name + "/tree/" + data.CommitSHA + "/";
  return {data, {}};
}

}  // namespace tarvex::parts::github
