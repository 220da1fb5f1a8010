#include "internal/infrastructure/http/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "tools/settings.h"
#include "tools/strings.h"

namespace tarvex::http {

const model::Error ErrAddressNotPermitted =
    model::Error::New("request refused: only https or loopback http addresses are permitted");
const model::Error ErrBodyTooLarge = model::Error::New("response body exceeds the size limit");

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
  size_t limit;
  bool too_large = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<Headers*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // A new status line (after a 1xx answer) starts a new header block.
  if (line.rfind("HTTP/", 0) == 0) {
    headers->clear();
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  headers->emplace_back(std::string(name), std::string(value));
  return n;
}

}  // namespace

struct Client::Handle {
  CURL* curl = nullptr;
  Handle() : curl(curl_easy_init()) {}
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

Client::Client() { GlobalInit(); }

Client::~Client() = default;

std::unique_ptr<Client::Handle> Client::Borrow() {
  {
    tools::MutexLock lock(mu_);
    if (!idle_.empty()) {
      auto h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  return std::make_unique<Handle>();
}

void Client::Return(std::unique_ptr<Handle> handle) {
  tools::MutexLock lock(mu_);
  idle_.push_back(std::move(handle));
}

std::string Response::Get(std::string_view name) const {
  for (const auto& [k, v] : Header) {
    if (tools::EqualFold(k, name)) return v;
  }
  return "";
}

std::string PublicAddress(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return "";
  std::string out;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    auto part = [&](CURLUPart which) {
      char* text = nullptr;
      std::string value;
      if (curl_url_get(parsed, which, &text, 0) == CURLUE_OK && text != nullptr) value = text;
      curl_free(text);
      return value;
    };
    const std::string host = part(CURLUPART_HOST);
    if (!host.empty()) {
      const std::string port = part(CURLUPART_PORT);
      out = part(CURLUPART_SCHEME) + "://" + host + (port.empty() ? "" : ":" + port) +
            part(CURLUPART_PATH);
    }
  }
  curl_url_cleanup(parsed);
  return out;
}

model::Error RequestFailed(const Request& request, std::string_view reason,
                           const model::Error& cause) {
  const std::string address = PublicAddress(request.Url);
  std::string who = request.Service.empty() ? "an outside service" : request.Service;
  if (!address.empty()) who += " at " + address;
  std::string message = fmt::format("request to {} failed: {}", who, reason);
  return cause ? model::Error::Wrap(cause, std::move(message))
               : model::Error::New(std::move(message));
}

model::Result<Response> Client::Do(const Request& request) {
  if (!tools::settings::IsPermittedUrl(request.Url)) {
    return {{}, RequestFailed(request, ErrAddressNotPermitted.Message(), ErrAddressNotPermitted)};
  }
  std::unique_ptr<Handle> handle = Borrow();
  CURL* c = handle->curl;
  if (c == nullptr)
    return {{}, model::Error::New("http client: cannot create a connection handle")};
  curl_easy_reset(c);

  Response response;
  Sink sink{&response.Body, request.MaxBodyBytes};
  curl_easy_setopt(c, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.TimeoutMs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.Header);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

  if (request.Method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.Method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    if (!request.Body.empty()) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.Body.size()));
    }
  }

  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (const auto& [k, v] : request.Header) {
    std::string line = k + ": " + v;
    headers = curl_slist_append(headers, line.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  Return(std::move(handle));

  if (sink.too_large) {
    return {{}, RequestFailed(request, ErrBodyTooLarge.Message(), ErrBodyTooLarge)};
  }
  if (rc != CURLE_OK) return {{}, RequestFailed(request, curl_easy_strerror(rc))};
  response.StatusCode = static_cast<int>(status);
  return {std::move(response), {}};
}

Client& SharedClient() {
  static Client* client = new Client();
  return *client;
}

std::string_view StatusText(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

}  // namespace tarvex::http
