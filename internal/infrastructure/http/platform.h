// What every request to the Quelvo platform shares: a fresh client for each
// request, its time-outs and body cap, and the line for an unexpected status.
#pragma once

#include <string>
#include <string_view>

#include "internal/infrastructure/http/client.h"

namespace tarvex::http {

// The token check, the client-credentials exchange and the small calls.
inline constexpr long kPlatformTimeoutMs = 60'000;
// The upload and the run of a collection, which carry whole diagrams.
inline constexpr long kPlatformUploadTimeoutMs = 300'000;
// The most the program reads of any answer of the platform.
inline constexpr size_t kPlatformMaxBodyBytes = 8u << 20;

// A request to the platform (its API unless another service is named) with
// its time-outs (connect 10 s) and body cap; a POST carries
// "Content-Type: application/json".
Request PlatformRequest(std::string method, std::string url, std::string body = "",
                        long timeout_ms = kPlatformTimeoutMs, const char* service = kQuelvoApi);

// Sends the request on a fresh client. Errors name the service and the
// address without its query (see RequestFailed).
model::Result<Response> DoPlatform(const Request& request);

// "Error from Quelvo: <code> <reason phrase>".
std::string PlatformStatusLine(int code);

// Percent-escapes every byte but ASCII letters, digits and "-._~", for a
// query value or a path segment.
std::string EscapeComponent(std::string_view text);

}  // namespace tarvex::http
