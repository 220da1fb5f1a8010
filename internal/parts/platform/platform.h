// The three run modes of the tool: one source file, a project walk after a
// browser sign-in, and a repository run with client credentials.
#pragma once

#include <string>
#include <string_view>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/errors.h"

namespace tarvex::parts::platform {

// How a one-file run signed in: with the browser's netrc token or with client
// credentials through the platform's API; empty before the first sign-in.
using LoginType = std::string;
inline constexpr std::string_view kLoginTypeNetrc = "netrc";
inline constexpr std::string_view kLoginTypeApi = "api";

class IPlatformUC {
 public:
  virtual ~IPlatformUC() = default;

  // Signs in, analyses the file at params.Path, makes its diagram and sends
  // it to the platform unless the run is silent. May set LayersMode,
  // ProjectRoot and Function in params.
  virtual model::Error Analyze(model::Params& params) = 0;
  // Signs in with the netrc token, analyses the directory at params.Path and
  // sends the diagrams of its layers. Sets ProjectRoot and GitRepo.
  virtual model::Error Walk(model::Params& params) = 0;
  // Signs in with client credentials, analyses the directory at params.Path,
  // sends the run of its layers and reports to the pull request. Sets
  // ProjectRoot and GitRepo.
  virtual model::Error Repo(model::Params& params) = 0;
};

}  // namespace tarvex::parts::platform
