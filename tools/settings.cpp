/*
 * Finds the base address of each service and judges whether an address may be requested. The
 * address functions read the environment at every call and fall back to a build-time default,
 * either a single one or one picked by IsProdEnvironment. IsPermittedUrl is independent of them:
 * it works on the text of the URL alone and resolves no name.
 */
#include "tools/settings.h"

#include <cstdlib>

#include "tools/env.h"

namespace tarvex::tools::settings {

namespace {

std::string StripSlash(std::string v) {
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

std::string Override(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  // A variable that is set but empty counts as unset, so it cannot blank out an address.
  if (v != nullptr && *v != '\0') return StripSlash(v);
  return StripSlash(fallback);
}

std::string ByEnvironment(const char* variable, const char* prod, const char* dev) {
  const char* v = std::getenv(variable);
  if (v != nullptr && *v != '\0') return StripSlash(v);
  return StripSlash(IsProdEnvironment() ? prod : dev);
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (host.substr(0, 4) != "127.") return false;
  // Digits and dots only: a name such as "127.example.com" starts like a loopback address but is
  // refused here.
  for (char c : host) {
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

}  // namespace

std::string ApiUrl() {
  return ByEnvironment("TARVEX_API_URL", TARVEX_API_URL_PROD, TARVEX_API_URL_DEV);
}
std::string UploadUrl() {
  return ByEnvironment("TARVEX_UPLOAD_URL", TARVEX_UPLOAD_URL_PROD, TARVEX_UPLOAD_URL_DEV);
}
std::string AppUrl() {
  return ByEnvironment("TARVEX_APP_URL", TARVEX_APP_URL_PROD, TARVEX_APP_URL_DEV);
}
std::string Domain() { return Override("TARVEX_DOMAIN", TARVEX_DOMAIN_DEFAULT); }
std::string NpmRegistryUrl() {
  return Override("TARVEX_NPM_REGISTRY_URL", TARVEX_NPM_REGISTRY_URL_DEFAULT);
}
std::string PypiUrl() { return Override("TARVEX_PYPI_URL", TARVEX_PYPI_URL_DEFAULT); }
std::string GithubApiUrl() {
  return Override("TARVEX_GITHUB_API_URL", TARVEX_GITHUB_API_URL_DEFAULT);
}
std::string GithubUrl() { return Override("TARVEX_GITHUB_URL", TARVEX_GITHUB_URL_DEFAULT); }

bool IsPermittedUrl(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kHttp = "http://";
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  // The bare scheme, with nothing after it, is refused.
  if (starts(kHttps)) return url.size() > kHttps.size();
  if (!starts(kHttp)) return false;
  std::string_view rest = url.substr(kHttp.size());
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) host = host.substr(0, colon);
  }
  std::string lower(host);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return IsLoopbackHost(lower);
}

}  // namespace tarvex::tools::settings
