// The one HTTP client of the program, on libcurl. Every outside call (package
// registries, the platform, GitHub) goes through it:
// - only https:// addresses, or plain http:// to a loopback host;
// - certificates verified against the system's roots; proxies from the
//   environment (http_proxy, https_proxy, no_proxy);
// - redirects are not followed; no "Expect: 100-continue";
// - a connect time-out, a whole-request time-out and a cap on the body read;
// - errors name the service and its address (scheme, host, port and path),
//   never user information, a query or a fragment, which can hold tokens.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/model/errors.h"
#include "tools/mutex.h"

namespace tarvex::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The outside services, as error texts name them.
inline constexpr const char* kQuelvoApi = "the Quelvo API";
inline constexpr const char* kQuelvoUpload = "the Quelvo upload service";
inline constexpr const char* kNpmRegistry = "the npm registry";
inline constexpr const char* kPyPI = "PyPI";
inline constexpr const char* kGitHubApi = "the GitHub API";

struct Request {
  std::string Method = "GET";
  std::string Url;
  Headers Header{};
  std::string Body{};
  long ConnectTimeoutMs = 10'000;
  long TimeoutMs = 60'000;
  size_t MaxBodyBytes = 16u << 20;
  std::string Service{};  // who answers at the address, one of the names above
};

struct Response {
  int StatusCode = 0;
  std::string Body;
  Headers Header;  // names as the server sent them
  // The first value of a header, compared case-insensitively; "" when absent.
  std::string Get(std::string_view name) const;
};

// The refusal of an address that is neither https nor loopback http.
extern const model::Error ErrAddressNotPermitted;
// A body larger than the request's cap.
extern const model::Error ErrBodyTooLarge;

// A client keeps connections open between requests. It may be used by several
// threads at once: each request borrows a connection handle of its own.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and reads the whole answer. Any status is a response;
  // the error is for requests that got no complete answer.
  model::Result<Response> Do(const Request& request);

 private:
  struct Handle;
  std::unique_ptr<Handle> Borrow() EXCLUDES(mu_);
  void Return(std::unique_ptr<Handle> handle) EXCLUDES(mu_);

  tools::Mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_ GUARDED_BY(mu_);
};

// The address without user information, query or fragment: scheme, host,
// port (when given) and path; "" when it cannot be read.
std::string PublicAddress(const std::string& url);

// The error of a request: "request to <service> at <address> failed:
// <reason>". It also counts as `cause` when one is given.
model::Error RequestFailed(const Request& request, std::string_view reason,
                           const model::Error& cause = {});

// The error of an answer that cannot be read (malformed, or not of the shape
// asked for): model::ErrInternal, naming the service, its address and why
// ("internal error: the answer of <service> at <address> cannot be read:
// <why>").
model::Error UnreadableAnswer(const Request& request, const model::Error& why);

// The client shared by the package-registry look-ups for the whole process.
Client& SharedClient();

// The standard reason phrase of a status code ("Not Found" for 404); "" for
// codes without one.
std::string_view StatusText(int code);

}  // namespace tarvex::http
