// Addresses of the outside services. Each has compiled-in defaults (build
// options) and can be replaced at run time by one environment variable, which
// then stands for both its production and its development value. Base URLs
// carry no trailing slash.
#pragma once

#include <string>
#include <string_view>

namespace tarvex::tools::settings {

// Platform hosts, chosen by the build environment at every call.
std::string ApiUrl();     // TARVEX_API_URL
std::string UploadUrl();  // TARVEX_UPLOAD_URL
std::string AppUrl();     // TARVEX_APP_URL
// The platform's domain, naming the netrc entry (TARVEX_DOMAIN).
std::string Domain();
// Package registries and GitHub.
std::string NpmRegistryUrl();  // TARVEX_NPM_REGISTRY_URL
std::string PypiUrl();         // TARVEX_PYPI_URL
std::string GithubApiUrl();    // TARVEX_GITHUB_API_URL
std::string GithubUrl();       // TARVEX_GITHUB_URL

// Whether a request may go to this address: https:// anywhere, plain http://
// only to a loopback host (127.0.0.0/8, [::1], localhost).
bool IsPermittedUrl(std::string_view url);

}  // namespace tarvex::tools::settings
