/*
 * Runs HTTP requests on libcurl and returns each as a complete response or an error. Do checks the
 * address, borrows a handle from the idle list, sets its options afresh, performs the transfer
 * while callbacks fill the body and headers, and gives the handle back before it judges the
 * outcome. The idle list, guarded by a mutex, is the only state that requests on one client share.
 * Error texts are built from the public part of the address alone.
 */
#include "internal/infrastructure/http/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <utility>

#include "tools/settings.h"
#include "tools/strings.h"

namespace tarvex::http {

// Do uses this error and the next both as the reason in the text and as the cause, so a caller can
// tell these refusals from other failures.
const model::Error ErrAddressNotPermitted =
    model::Error::New("request refused: only https or loopback http addresses are permitted");
const model::Error ErrBodyTooLarge = model::Error::New("response body exceeds the size limit");

namespace {

// libcurl's global set-up has to come before the first handle, and some libcurl versions do not
// allow it from several threads at once; call_once meets both needs.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
  size_t limit;
  bool too_large = false;
};

// libcurl calls this for each block received. The limit itself is still allowed: with a limit of
// 10 and 8 bytes held, a block of 2 is kept and a block of 3 stops the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    // libcurl reports only a write error after the abort; this flag lets Do name the real reason.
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
    // Without this, headers of an interim answer would stay in front of the final ones, and Get,
    // which returns the first match, could pick them.
    headers->clear();
    return n;
  }
  size_t colon = line.find(':');
  // The blank line that ends a header block has no colon and is skipped here. Only the first colon
  // splits, so a value may hold more of them.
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

// Defined here and not in the header because deleting the idle handles needs the complete Handle
// type.
Client::~Client() = default;

// Takes the handle returned last, whose open connections are the freshest. The caller owns it
// alone until Return.
std::unique_ptr<Client::Handle> Client::Borrow() {
  {
    tools::MutexLock lock(mu_);
    if (!idle_.empty()) {
      auto h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  // Made outside the lock, so other threads do not wait for it. The list therefore grows to at
  // most the number of requests that ran at the same time.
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

// Parses the address and joins only the wanted parts, so a part not named here cannot slip into an
// error text. An address that libcurl cannot parse gives an empty string.
std::string PublicAddress(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return "";
  std::string out;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    auto part = [&](CURLUPart which) {
      char* text = nullptr;
      std::string value;
      if (curl_url_get(parsed, which, &text, 0) == CURLUE_OK && text != nullptr) value = text;
      // libcurl allocates each part and the caller must free it; curl_free accepts null, so a
      // missing part needs no case of its own.
      curl_free(text);
      return value;
    };
    const std::string host = part(CURLUPART_HOST);
    if (!host.empty()) {
      // No default-port flag is passed, so the port is empty unless the address spells one out;
      // 8443 then shows as ":8443".
      const std::string port = part(CURLUPART_PORT);
      out = part(CURLUPART_SCHEME) + "://" + host + (port.empty() ? "" : ":" + port) +
            part(CURLUPART_PATH);
    }
  }
  curl_url_cleanup(parsed);
  return out;
}

namespace {

// The service of a request and its public address: "<service> at <address>".
std::string Who(const Request& request) {
  const std::string address = PublicAddress(request.Url);
  std::string who = request.Service.empty() ? "an outside service" : request.Service;
  if (!address.empty()) who += " at " + address;
  return who;
}

}  // namespace

model::Error RequestFailed(const Request& request, std::string_view reason,
                           const model::Error& cause) {
  std::string message = fmt::format("request to {} failed: {}", Who(request), reason);
  return cause ? model::Error::Wrap(cause, std::move(message))
               : model::Error::New(std::move(message));
}

model::Error UnreadableAnswer(const Request& request, const model::Error& why) {
  return model::Error::Wrapf(model::ErrInternal, "{}: the answer of {} cannot be read: {}",
                             model::ErrInternal.Message(), Who(request), why);
}

model::Result<Response> Client::Do(const Request& request) {
  // Checked before a handle is borrowed, so a refused address causes no network traffic.
  if (!tools::settings::IsPermittedUrl(request.Url)) {
    return {{}, RequestFailed(request, ErrAddressNotPermitted.Message(), ErrAddressNotPermitted)};
  }
  std::unique_ptr<Handle> handle = Borrow();
  CURL* c = handle->curl;
  if (c == nullptr)
    return {{}, model::Error::New("http client: cannot create a connection handle")};
  // Clears the options of the handle's last request, among them pointers to that call's local
  // variables, but keeps its open connections for reuse.
  curl_easy_reset(c);

  Response response;
  Sink sink{&response.Body, request.MaxBodyBytes};
  curl_easy_setopt(c, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as an ordinary 3xx response, so headers such as Authorization are not
  // carried on to another host.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate matches the host name, besides the chain check above.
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
    // libcurl does not copy the body, so request must outlive the transfer. The explicit size lets
    // the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
  } else {
    // Replaces only the verb. With a body, POSTFIELDS makes the transfer a POST underneath;
    // without one it stays a GET underneath.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    if (!request.Body.empty()) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.Body.size()));
    }
  }

  // A name with nothing after the colon removes libcurl's own Expect header, which could hold back
  // a larger body until a 100 answer arrives.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (const auto& [k, v] : request.Header) {
    std::string line = k + ": " + v;
    headers = curl_slist_append(headers, line.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  // Read before Return, since another thread may borrow and reset the handle right after it.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The list is not copied by libcurl, so the idle handle must let go of it before it is freed.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  Return(std::move(handle));

  // Tested before rc, which in this case holds only the general write error.
  if (sink.too_large) {
    return {{}, RequestFailed(request, ErrBodyTooLarge.Message(), ErrBodyTooLarge)};
  }
  if (rc != CURLE_OK) return {{}, RequestFailed(request, curl_easy_strerror(rc))};
  response.StatusCode = static_cast<int>(status);
  return {std::move(response), {}};
}

// Allocated once and never deleted, so code that runs during process exit can still use it.
Client& SharedClient() {
  static Client* client = new Client();
  return *client;
}

// The standard reason phrase of each status code, in code order.
constexpr std::pair<int, std::string_view> kStatusTexts[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
// StatusText searches by halving, which needs this order; an entry added out of place fails the
// build.
static_assert(std::is_sorted(std::begin(kStatusTexts), std::end(kStatusTexts)));

std::string_view StatusText(int code) {
  const auto* found = std::lower_bound(
      std::begin(kStatusTexts), std::end(kStatusTexts), code,
      [](const std::pair<int, std::string_view>& entry, int c) { return entry.first < c; });
  // lower_bound gives the first entry not below the code: 306 lands on 307 and is refused by the
  // comparison, and 600 reaches the end.
  if (found == std::end(kStatusTexts) || found->first != code) return "";
  return found->second;
}

}  // namespace tarvex::http
