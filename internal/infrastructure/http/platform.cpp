/*
 * Builds and sends requests to the Quelvo platform with shared limits, and offers the text helpers
 * its callers need. PlatformRequest fills in a Request, and DoPlatform runs it on a client that
 * lives for that one call, so no connection is kept for the next.
 */
#include "internal/infrastructure/http/platform.h"

#include <fmt/format.h>

namespace tarvex::http {

Request PlatformRequest(std::string method, std::string url, std::string body, long timeout_ms,
                        const char* service) {
  Request request;
  request.Service = service;
  request.Method = std::move(method);
  request.Url = std::move(url);
  request.Body = std::move(body);
  // Tests request.Method because the method parameter has been moved from.
  if (request.Method == "POST") request.Header.emplace_back("Content-Type", "application/json");
  request.ConnectTimeoutMs = 10'000;
  request.TimeoutMs = timeout_ms;
  request.MaxBodyBytes = kPlatformMaxBodyBytes;
  return request;
}

model::Result<Response> DoPlatform(const Request& request) {
  Client client;
  return client.Do(request);
}

// A code without a known phrase leaves the line ending in a space after the number.
std::string PlatformStatusLine(int code) {
  return fmt::format("Error from Quelvo: {} {}", code, StatusText(code));
}

std::string EscapeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // A plain char may be negative, and the shift below would then index before kHex. A space
    // (0x20) gives "%20".
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace tarvex::http
