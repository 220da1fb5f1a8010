// Loopback stand-ins for the outside services, for tests and the sample run.
// Each stand-in is an HTTP server on 127.0.0.1 with an ephemeral port that
// answers scripted requests and records every request it gets.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/mutex.h"

namespace httplib {
class Server;
}

namespace tarvex::standin {

struct RecordedRequest {
  std::string Method;
  std::string Path;                                 // without the query
  std::string Query;                                // raw, without "?"
  std::multimap<std::string, std::string> Headers;  // names lower-cased
  std::string Body;
  std::string Header(const std::string& lower_name) const;
};

struct Answer {
  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json";
  int DelayMs = 0;  // wait before answering (a slow service); cut short when the stand-in stops
};

using Handler = std::function<Answer(const RecordedRequest&)>;

class Server {
 public:
  Server();
  virtual ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Url() const;
  int Port() const { return port_; }

  // Answers method + path (an exact path, or a prefix when it ends with "*").
  // Later routes take precedence over earlier ones. Unrouted requests get 404.
  void Route(const std::string& method, const std::string& path, Handler handler);
  void Route(const std::string& method, const std::string& path, Answer answer);

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

 protected:
  Answer Dispatch(const RecordedRequest& request);

 private:
  struct Entry {
    std::string method;
    std::string path;
    Handler handler;
  };
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable tools::Mutex mu_;
  tools::CondVar stopping_cv_;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::vector<Entry> routes_ GUARDED_BY(mu_);
  std::vector<RecordedRequest> requests_ GUARDED_BY(mu_);
};

// The npm registry: GET /<name>/latest.
class NpmRegistry : public Server {
 public:
  NpmRegistry();
  // A package document with these keywords and description.
  void SetPackage(const std::string& name, const std::vector<std::string>& keywords,
                  const std::string& description = "");
  // A package document whose "keywords" is null.
  void SetNullKeywords(const std::string& name, const std::string& description = "");
  // Any answer for the package (status, body, delay).
  void SetAnswer(const std::string& name, Answer answer);
};

// PyPI: GET /pypi/<name>/json.
class PyPI : public Server {
 public:
  PyPI();
  // A project document whose info.keywords is the given text.
  void SetPackage(const std::string& name, const std::string& keywords,
                  const std::string& description = "");
  // A project document whose info.keywords and info.summary are null.
  void SetNullKeywords(const std::string& name);
  void SetAnswer(const std::string& name, Answer answer);
};

// Serves the package documents of a JSON file:
//   {"npm": {"<name>": {"description": "...", "keywords": [...]}},
//    "pypi": {"<name>": {"summary": "...", "keywords": "a,b"}}}
// false (with the reason in `why`) when the file cannot be read or has
// another shape.
bool LoadPackageDocuments(const std::string& file, NpmRegistry& npm, PyPI& pypi, std::string& why);

// GitHub's REST API for one token: reads pull requests, creates commit
// statuses and pull-request comments. Every request must carry
// "Authorization: Bearer <token>" (else 401) and a User-Agent (else 403); a
// status or comment body that GitHub would refuse gets 422.
class GitHub : public Server {
 public:
  explicit GitHub(std::string token = "gh-standin-token");
  const std::string& Token() const { return token_; }

  // GET /repos/<owner>/<repo>/pulls/<number> answers with this head commit;
  // unknown pull requests get 404.
  void SetPullRequest(const std::string& owner, const std::string& repo, int number,
                      const std::string& head_sha);
  void SetPullRequestAnswer(const std::string& owner, const std::string& repo, int number,
                            Answer answer);
  // POST /repos/<owner>/<repo>/statuses/<sha> and
  // POST /repos/<owner>/<repo>/issues/<number>/comments take every valid body
  // (201) unless given another answer here.
  void SetStatusAnswer(const std::string& owner, const std::string& repo, Answer answer);
  void SetCommentAnswer(const std::string& owner, const std::string& repo, int number,
                        Answer answer);

  // The requests that reached a route of this kind ("pulls", "statuses",
  // "comments"), in order.
  std::vector<RecordedRequest> RequestsOf(const std::string& kind) const;

 private:
  // Answers only requests that carry the token and a User-Agent.
  Handler Checked(Handler handler) const;

  std::string token_;
};

// The Quelvo platform: its API host, upload host and web application on one
// server (point TARVEX_API_URL, TARVEX_UPLOAD_URL and TARVEX_APP_URL at Url()).
// It checks every request as the program must send it: the method and path,
// the headers ("Content-Type: application/json" on every POST, no
// "Authorization" where none belongs, "Bearer: <access token>" where one
// does) and the body, which must be compact JSON byte for byte (keys in field
// order, "<", ">" and "&" written as \u003c, \u003e, \u0026). A request that
// breaks the protocol is answered 400 and noted in Violations(). Well-formed
// requests get the platform's answers:
//   GET  /api/cli-tokens?token=T  200 {"expired":false} for a signed-in token,
//                                 200 {"expired":true} for an expired one, else 401
//   POST /v1                      upload: 200 when its cli_token is signed in, else 401
//   POST /api/v1/auth             200 {"statusCode":200,"access_token":...} for a
//                                 known client, else 401
//   POST /api/v1/collections, /api/v1/threat-models, /api/v1/collections/runnings,
//        /api/v1/cli/generate-names   201 with the record, 401 without a valid token
//   GET  /cli-auth?token=T        the sign-in page: T becomes signed in
//   GET  /cli_threat_models/<id>, /collections/<id>   the pages, 200
class Platform : public Server {
 public:
  enum class Call {
    kTokenCheck,
    kUpload,
    kAuth,
    kCollections,
    kThreatModels,
    kRunnings,
    kGenerateNames,
    kSignInPage,
  };

  Platform();

  void AddSignedInToken(const std::string& token);
  void AddExpiredToken(const std::string& token);
  // Client credentials that the exchange accepts, and the access token it
  // gives for them.
  void AddClient(const std::string& id, const std::string& secret, const std::string& access_token);
  // The answer of the short-name call (a JSON list); by default one group
  // per name, named after it.
  void SetGeneratedNames(const std::string& json_list);
  // A fixed answer for a call in place of the platform's own; requests are
  // still checked and recorded.
  void SetAnswer(Call call, Answer answer);

  using Server::Requests;
  // The requests of one call, in order.
  std::vector<RecordedRequest> Requests(Call call) const;
  // What broke the protocol, one text per request; empty when all was well.
  std::vector<std::string> Violations() const;

  // The path of a call ("/api/v1/auth").
  static std::string PathOf(Call call);
  // The compact form of a JSON text as the program must write it; empty when
  // the text is no JSON.
  static std::string CompactJson(const std::string& text);

 private:
  struct State;
  class Serve;
  // The platform's calls, routed by what they are for (platform.cpp).
  void RouteSignIn(const Serve& serve);
  void RouteThreatModels(const Serve& serve);
  void RouteRuns(const Serve& serve);

  std::shared_ptr<State> state_;
};

}  // namespace tarvex::standin
