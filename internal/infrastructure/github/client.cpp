/*
 * Turns calls on pull requests, commit statuses and comments into single GitHub REST requests.
 * Each public method builds an escaped path and, for a POST, a JSON body, and hands both to send,
 * which adds the headers, runs the request and turns a status outside 200 to 299 into an error.
 * The free functions that read answers need no client and parse without exceptions. Failures reach
 * the caller as model::Error values; nothing is retried here.
 */
#include "internal/infrastructure/github/client.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

namespace tarvex::github {

namespace {

// Percent-encodes one path segment (everything but the unreserved characters).
std::string Segment(const std::string& text) {
  // The loop reads unsigned chars so that a byte from 0x80 up formats as two hex digits instead of
  // a negative number. A slash inside a name becomes %2F, so it cannot start a new path segment.
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Owner and repo are escaped one by one before the slashes go in; escaping the joined path would
// turn its separators into %2F.
std::string RepoPath(const std::string& owner, const std::string& repo) {
  return "/repos/" + Segment(owner) + "/" + Segment(repo);
}

// Compact JSON; text that is not valid UTF-8 is replaced rather than refused.
std::string Dump(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Client::Client(std::string token, std::string baseUrl)
    : token_(std::move(token)), baseUrl_(std::move(baseUrl)) {}

std::string Client::redact(std::string text) const {
  // An empty token matches at each position, so the loop below would insert stars without end.
  if (token_.empty()) return text;
  // The search resumes behind the three stars just written, so replaced text is not scanned again.
  for (size_t at = text.find(token_); at != std::string::npos; at = text.find(token_, at + 3)) {
    text.replace(at, token_.size(), "***");
  }
  return text;
}

http::Request Client::request(const std::string& method, const std::string& path) const {
  http::Request request;
  request.Method = method;
  request.Url = baseUrl_ + path;
  request.Service = http::kGitHubApi;
  return request;
}

model::Result<http::Response> Client::send(const std::string& method, const std::string& path,
                                           const std::string& body) {
  // The local variable hides the member function of the same name, hence the this->.
  http::Request request = this->request(method, path);
  request.Header = {{"Authorization", "Bearer " + token_},
                    {"Accept", "application/vnd.github+json"},
                    {"X-GitHub-Api-Version", "2022-11-28"},
                    {"User-Agent", kUserAgent}};
  if (!body.empty()) request.Header.emplace_back("Content-Type", "application/json");
  request.Body = body;
  request.ConnectTimeoutMs = kConnectTimeoutMs;
  request.TimeoutMs = kRequestTimeoutMs;
  auto [response, err] = http_.Do(request);
  if (err) return {{}, err};  // names the address, never the token
  if (response.StatusCode < 200 || response.StatusCode > 299) {
    std::string text =
        fmt::format("{} {}", response.StatusCode, http::StatusText(response.StatusCode));
    // GitHub's own message, when there is one, follows the status: "404 Not Found: <message>". The
    // whole text is redacted below because the server's words could repeat the token.
    if (std::string message = ReadErrorMessage(response.Body); !message.empty()) {
      text += ": " + message;
    }
    return {{}, http::RequestFailed(request, redact(std::move(text)))};
  }
  return {std::move(response), {}};
}

model::Result<PullRequest> Client::GetPullRequest(const std::string& owner, const std::string& repo,
                                                  int64_t number) {
  std::string path = RepoPath(owner, repo) + "/pulls/" + std::to_string(number);
  auto [response, err] = send("GET", path, "");
  if (err) return {{}, err};
  auto [head, rerr] = ReadPullRequestHead(response.Body);
  // The request is built again only to name the service and address in the error; nothing is sent.
  if (rerr) return {{}, http::RequestFailed(request("GET", path), rerr.Message())};
  return {PullRequest{number, std::move(head)}, {}};
}

model::Result<std::string> ReadPullRequestHead(std::string_view body) {
  // With exceptions off, malformed input gives a discarded value, which is_object() refuses along
  // with arrays and plain values.
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return {{}, model::Error::New("the answer is no JSON object")};
  auto head = doc.find("head");
  if (head != doc.end() && head->is_object()) {
    auto sha = head->find("sha");
    if (sha != head->end() && sha->is_string()) return {sha->get<std::string>(), {}};
  }
  return {{}, {}};
}

std::string ReadErrorMessage(std::string_view body) {
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return {};
  auto message = doc.find("message");
  if (message == doc.end() || !message->is_string()) return {};
  return message->get<std::string>();
}

model::Error Client::CreateStatus(const std::string& owner, const std::string& repo,
                                  const std::string& sha, const model::CommitStatus& status) {
  nlohmann::json body = {{"state", status.State},
                         {"target_url", status.TargetURL},
                         {"description", status.Description},
                         {"context", status.Context}};
  return send("POST", RepoPath(owner, repo) + "/statuses/" + Segment(sha), Dump(body)).Err;
}

model::Error Client::CreateComment(const std::string& owner, const std::string& repo,
                                   int64_t number, const std::string& text) {
  nlohmann::json body = {{"body", text}};
  // Comments go to the issues path because GitHub treats each pull request as an issue with the
  // same number.
  return send("POST", RepoPath(owner, repo) + "/issues/" + std::to_string(number) + "/comments",
              Dump(body))
      .Err;
}

}  // namespace tarvex::github
