#include "standin/standin.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <stdexcept>

namespace tarvex::standin {

namespace {

// The server library listens with a backlog of 5: a run that connects more
// often at once (the package look-ups) has connections dropped, which the
// client retries only after a second. Finds the listening socket of the port
// and widens its backlog.
void WidenBacklog(int port) {
  // Starts at 3 because 0 to 2 are the standard streams. Numbers that are not open or not sockets
  // fail getsockopt and are skipped, so the scan needs no list of descriptors.
  for (int fd = 3; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening == 0) {
      continue;
    }
    sockaddr_in address{};
    socklen_t addressLen = sizeof address;
    // The port is stored in network byte order, hence ntohs. Calling listen again on a socket that
    // already listens changes its backlog and leaves the binding alone.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLen) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      ::listen(fd, 256);
      return;
    }
  }
}

// A handler that gives the same answer to every request.
Handler Always(Answer answer) {
  return [answer = std::move(answer)](const RecordedRequest&) { return answer; };
}

}  // namespace

// The lookup is an exact match on the stored lower-case names, so "Content-Type" finds nothing
// where "content-type" does. A missing header and an empty one both give "".
std::string RecordedRequest::Header(const std::string& lower_name) const {
  auto it = Headers.find(lower_name);
  return it == Headers.end() ? "" : it->second;
}

Server::Server() : server_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.Method = req.method;
    r.Path = req.path;
    // For the target "/api/cli-tokens?token=T" this keeps "token=T", with any percent-escapes left
    // as they were sent.
    size_t q = req.target.find('?');
    if (q != std::string::npos) r.Query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      std::string lower = k;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.Headers.emplace(lower, v);
    }
    r.Body = req.body;
    {
      // Recording comes before dispatch, so a request is listed even when it is refused or its
      // answer is delayed. The lock ends with this block because Dispatch takes mu_ itself.
      tools::MutexLock lock(mu_);
      requests_.push_back(r);
    }
    Answer a = Dispatch(r);
    if (a.DelayMs > 0) {
      // The deadline is fixed once, so a wake-up without stopping_ set resumes the same wait
      // instead of starting the delay again.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.DelayMs);
      tools::MutexLock lock(mu_);
      while (!stopping_) {
        if (!stopping_cv_.WaitUntil(mu_, deadline)) break;  // the delay is over
      }
    }
    res.status = a.Status;
    res.set_content(a.Body, a.ContentType.c_str());
  };
  // The library's own routing is used only to tell methods apart. This pattern takes every path,
  // and Dispatch picks the route, which lets routes be added after the server has started.
  const char* any = R"(/.*)";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Patch(any, handle);
  server_->Delete(any, handle);
  // Each answer closes its connection: an idle connection kept by a client
  // that outlives the stand-in (the shared registry client) would otherwise
  // hold one of its workers until the keep-alive time-out when it stops.
  server_->set_keep_alive_max_count(1);
  // Headers and body leave at once, not held back until the client's
  // delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  // Binding happens here rather than on the thread, so port_ is known and a failure can be thrown
  // to the caller before any thread exists.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("stand-in: cannot bind to 127.0.0.1");
  WidenBacklog(port_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits for the accept loop to start, for at most 500 naps of 2 ms, about one second, and then
  // goes on without an error.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The order matters: the flag is set under mu_ so that a delayed handler cannot miss it between
// its check and its wait, and the wake-up comes before stop so that a long DelayMs does not hold
// up the join. The join must end before the members go, since the handlers use them.
Server::~Server() {
  {
    tools::MutexLock lock(mu_);
    stopping_ = true;
  }
  stopping_cv_.NotifyAll();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string Server::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Server::Route(const std::string& method, const std::string& path, Handler handler) {
  tools::MutexLock lock(mu_);
  // Nothing is replaced: an older entry for the same path stays in the list and is merely shadowed
  // by the newer one.
  routes_.push_back({method, path, std::move(handler)});
}

void Server::Route(const std::string& method, const std::string& path, Answer answer) {
  Route(method, path, Always(std::move(answer)));
}

// Returns a copy taken under the lock, so the caller can walk it while new requests keep arriving.
std::vector<RecordedRequest> Server::Requests() const {
  tools::MutexLock lock(mu_);
  return requests_;
}

void Server::ClearRequests() {
  tools::MutexLock lock(mu_);
  requests_.clear();
}

// Searches from the newest route to the oldest and copies the handler out, so that it runs without
// mu_ held and may itself call Route or Requests. No match leaves the handler empty, which gives
// the 404.
Answer Server::Dispatch(const RecordedRequest& request) {
  Handler handler;
  {
    tools::MutexLock lock(mu_);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (it->method != request.Method) continue;
      bool prefix = !it->path.empty() && it->path.back() == '*';
      bool match = prefix ? request.Path.rfind(it->path.substr(0, it->path.size() - 1), 0) == 0
                          : request.Path == it->path;
      if (match) {
        handler = it->handler;
        break;
      }
    }
  }
  if (!handler) return Answer{404, R"({"error":"Not found"})"};
  return handler(request);
}

NpmRegistry::NpmRegistry() = default;

void NpmRegistry::SetPackage(const std::string& name, const std::vector<std::string>& keywords,
                             const std::string& description) {
  nlohmann::json doc = {
      {"name", name}, {"version", "1.0.0"}, {"description", description}, {"keywords", keywords}};
  SetAnswer(name, Answer{200, doc.dump()});
}

// The key is present with a null value, which a client may treat differently from the empty list
// that SetPackage writes for no keywords.
void NpmRegistry::SetNullKeywords(const std::string& name, const std::string& description) {
  nlohmann::json doc = {
      {"name", name}, {"version", "1.0.0"}, {"description", description}, {"keywords", nullptr}};
  SetAnswer(name, Answer{200, doc.dump()});
}

void NpmRegistry::SetAnswer(const std::string& name, Answer answer) {
  // The name goes into the path unchanged, so "@a/b" is served at "/@a/b/latest". Setting a
  // package again takes effect at once because the later route wins.
  Route("GET", "/" + name + "/latest", std::move(answer));
}

PyPI::PyPI() = default;

void PyPI::SetPackage(const std::string& name, const std::string& keywords,
                      const std::string& description) {
  // Here keywords is one string, not a list as in the npm document, and the description is
  // published as "summary".
  nlohmann::json doc = {
      {"info", {{"name", name}, {"summary", description}, {"keywords", keywords}}}};
  SetAnswer(name, Answer{200, doc.dump()});
}

void PyPI::SetNullKeywords(const std::string& name) {
  nlohmann::json doc = {{"info", {{"name", name}, {"summary", nullptr}, {"keywords", nullptr}}}};
  SetAnswer(name, Answer{200, doc.dump()});
}

void PyPI::SetAnswer(const std::string& name, Answer answer) {
  Route("GET", "/pypi/" + name + "/json", std::move(answer));
}

bool LoadPackageDocuments(const std::string& file, NpmRegistry& npm, PyPI& pypi, std::string& why) {
  std::ifstream in(file);
  if (!in) {
    why = "cannot read " + file;
    return false;
  }
  // With exceptions turned off, a syntax error yields a discarded value. That is no object either,
  // so broken JSON and a top-level array end in the same message.
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object()) {
    why = file + " holds no JSON object";
    return false;
  }
  // Gives "" for a key that is missing or not a string, so one odd field does not fail the whole
  // load.
  auto text = [](const nlohmann::json& d, const char* key) {
    auto it = d.find(key);
    return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // A missing section becomes an empty object and adds no packages. The sections are held in named
  // variables because items() only refers to the object it walks.
  const nlohmann::json npm_docs = doc.value("npm", nlohmann::json::object());
  const nlohmann::json pypi_docs = doc.value("pypi", nlohmann::json::object());
  for (const auto& [name, d] : npm_docs.items()) {
    if (!d.is_object()) continue;
    std::vector<std::string> keywords;
    // Entries that are not strings are dropped: ["a", 1, "b"] becomes "a" and "b". A null here
    // walks as empty, so the package is served with an empty list rather than null.
    for (const auto& k : d.value("keywords", nlohmann::json::array())) {
      if (k.is_string()) keywords.push_back(k.get<std::string>());
    }
    npm.SetPackage(name, keywords, text(d, "description"));
  }
  for (const auto& [name, d] : pypi_docs.items()) {
    if (!d.is_object()) continue;
    pypi.SetPackage(name, text(d, "keywords"), text(d, "summary"));
  }
  return true;
}

namespace {

Answer GitHubError(int status, const std::string& message) {
  return Answer{status, nlohmann::json{{"message", message}}.dump()};
}

// The kind of a GitHub REST path, "" for paths this stand-in does not serve.
std::string GitHubKind(const std::string& path) {
  // Each [^/]+ stands for exactly one path segment and the whole path must match:
  // "/repos/o/r/pulls/12" is "pulls", while "/repos/o/r/pulls/12/files" is "".
  static const std::regex pulls(R"(^/repos/[^/]+/[^/]+/pulls/[0-9]+$)");
  static const std::regex statuses(R"(^/repos/[^/]+/[^/]+/statuses/[^/]+$)");
  static const std::regex comments(R"(^/repos/[^/]+/[^/]+/issues/[0-9]+/comments$)");
  if (std::regex_match(path, pulls)) return "pulls";
  if (std::regex_match(path, statuses)) return "statuses";
  if (std::regex_match(path, comments)) return "comments";
  return "";
}

// A created status or comment, or 422 for a body GitHub would refuse.
Answer CreateFromBody(const RecordedRequest& r) {
  // Compares only the start, so "application/json; charset=utf-8" passes. A request without the
  // header gives "" and gets 415.
  if (r.Header("content-type").rfind("application/json", 0) != 0) {
    return GitHubError(415, "Unsupported Media Type");
  }
  auto body = nlohmann::json::parse(r.Body, nullptr, false);
  if (!body.is_object()) return GitHubError(400, "Problems parsing JSON");
  std::string kind = GitHubKind(r.Path);
  if (kind == "statuses") {
    static const std::set<std::string> states = {"error", "failure", "pending", "success"};
    auto state = body.find("state");
    // The tests must stay in this order: the iterator is checked before it is read, and the type
    // before the value is converted to a string for the set.
    if (state == body.end() || !state->is_string() || states.count(*state) == 0) {
      return GitHubError(422, "Validation Failed");
    }
    // These fields are optional: missing or null is accepted, but a number such as 5 gets 422.
    for (const char* key : {"description", "context", "target_url"}) {
      auto it = body.find(key);
      if (it != body.end() && !it->is_string() && !it->is_null()) {
        return GitHubError(422, "Validation Failed");
      }
    }
    // Echoes the whole body, unknown keys included, with an id that is 1 for every status.
    nlohmann::json created = body;
    created["id"] = 1;
    return Answer{201, created.dump()};
  }
  // Whatever is not a status is handled as a comment, so callers must pass only those two kinds,
  // as the POST route in the constructor does.
  auto text = body.find("body");
  if (text == body.end() || !text->is_string() || text->get<std::string>().empty()) {
    return GitHubError(422, "Validation Failed");
  }
  return Answer{201, nlohmann::json{{"id", 1}, {"body", *text}}.dump()};
}

}  // namespace

// These catch-all routes are added first, so any route set later for a particular path takes
// precedence over them.
GitHub::GitHub(std::string token) : token_(std::move(token)) {
  Route("GET", "/*", Checked([](const RecordedRequest&) { return GitHubError(404, "Not Found"); }));
  Route("POST", "/*", Checked([](const RecordedRequest& r) {
          std::string kind = GitHubKind(r.Path);
          if (kind == "statuses" || kind == "comments") return CreateFromBody(r);
          return GitHubError(404, "Not Found");
        }));
}

Handler GitHub::Checked(Handler handler) const {
  // Header values arrive without trailing blanks ("Bearer " for an empty token).
  auto trim = [](std::string v) {
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  // Both sides are trimmed alike: with an empty token, "Bearer " becomes "Bearer" here and matches
  // the header as it arrives. The handler captures this string, not the object, so it does not
  // read token_ later.
  std::string expected = trim("Bearer " + token_);
  return [expected, handler = std::move(handler), trim](const RecordedRequest& r) {
    if (trim(r.Header("authorization")) != expected) return GitHubError(401, "Bad credentials");
    if (r.Header("user-agent").empty()) {
      return GitHubError(403, "Request forbidden by administrative rules.");
    }
    return handler(r);
  };
}

void GitHub::SetPullRequest(const std::string& owner, const std::string& repo, int number,
                            const std::string& head_sha) {
  nlohmann::json doc = {{"number", number},
                        {"state", "open"},
                        {"head", {{"sha", head_sha}, {"ref", "feature"}}},
                        {"base", {{"ref", "main"}}}};
  SetPullRequestAnswer(owner, repo, number, Answer{200, doc.dump()});
}

void GitHub::SetPullRequestAnswer(const std::string& owner, const std::string& repo, int number,
                                  Answer answer) {
  // The fixed answer is still wrapped in Checked, so a request with a wrong token gets 401
  // whatever answer was set.
  Route("GET", "/repos/" + owner + "/" + repo + "/pulls/" + std::to_string(number),
        Checked(Always(std::move(answer))));
}

void GitHub::SetStatusAnswer(const std::string& owner, const std::string& repo, Answer answer) {
  // The star covers any commit. This route shadows the catch-all POST, so the body is no longer
  // validated for this repository's statuses.
  Route("POST", "/repos/" + owner + "/" + repo + "/statuses/*", Checked(Always(std::move(answer))));
}

void GitHub::SetCommentAnswer(const std::string& owner, const std::string& repo, int number,
                              Answer answer) {
  Route("POST", "/repos/" + owner + "/" + repo + "/issues/" + std::to_string(number) + "/comments",
        Checked(Always(std::move(answer))));
}

std::vector<RecordedRequest> GitHub::RequestsOf(const std::string& kind) const {
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& r : Requests()) {
    // Looks at the path alone, so requests refused with 401, 403 or 422 are included, and so is
    // any other method sent to the same path.
    if (GitHubKind(r.Path) == kind) out.push_back(r);
  }
  return out;
}

}  // namespace tarvex::standin
