// A client of the GitHub REST API on the HTTP module: reads a pull request,
// creates a commit status and comments on a pull request. Requests carry the
// token as a bearer token, a User-Agent and JSON bodies; they time out after
// 10 s without a connection and after 60 s in all. Error texts name the
// service, the address (without a query) and the status, never the token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/domain/model/errors.h"
#include "internal/domain/model/git.h"
#include "internal/infrastructure/http/client.h"

namespace tarvex::github {

inline constexpr char kUserAgent[] = "quelvo-tarvex";
inline constexpr long kConnectTimeoutMs = 10'000;
inline constexpr long kRequestTimeoutMs = 60'000;

struct PullRequest {
  int64_t Number = 0;
  std::string HeadSHA;  // empty when the answer names no head commit
};

// The head commit of a pull-request answer, empty when it names none; an
// error when the answer is no JSON object.
model::Result<std::string> ReadPullRequestHead(std::string_view body);
// The "message" text of an error answer; empty when it has none.
std::string ReadErrorMessage(std::string_view body);

class Client {
 public:
  // baseUrl: the REST API's base address without a trailing slash.
  Client(std::string token, std::string baseUrl);

  model::Result<PullRequest> GetPullRequest(const std::string& owner, const std::string& repo,
                                            int64_t number);
  model::Error CreateStatus(const std::string& owner, const std::string& repo,
                            const std::string& sha, const model::CommitStatus& status);
  model::Error CreateComment(const std::string& owner, const std::string& repo, int64_t number,
                             const std::string& body);

 private:
  // A request to the path below the base address, without headers or body.
  http::Request request(const std::string& method, const std::string& path) const;
  model::Result<http::Response> send(const std::string& method, const std::string& path,
                                     const std::string& body);
  std::string redact(std::string text) const;

  std::string token_;
  std::string baseUrl_;
  http::Client http_;
};

}  // namespace tarvex::github
