// Wiring of the long-lived use cases: the run-mode use case with its own
// collaborators, and separate instances for the command handlers.
#pragma once

#include <memory>

#include "internal/parts/analyzer/analyzer.h"
#include "internal/parts/analyzer/presenter/presenter.h"
#include "internal/parts/auth/auth.h"
#include "internal/parts/auth_v1/auth_v1.h"
#include "internal/parts/config/config.h"
#include "internal/parts/github/github.h"
#include "internal/parts/packages/packages.h"
#include "internal/parts/parser/parser.h"
#include "internal/parts/platform/platform.h"
#include "internal/parts/repoconfig/repoconfig.h"
#include "internal/parts/rules/rules.h"

namespace tarvex::registry {

// The use cases that the command handlers call.
struct UC {
  std::shared_ptr<parts::platform::IPlatformUC> Platform;
  std::shared_ptr<parts::config::IConfigUC> Config;
  std::shared_ptr<parts::repoconfig::IRepoConfigUC> RepoConfig;
  std::shared_ptr<parts::auth::IAuthUC> Auth;
  std::shared_ptr<parts::auth_v1::IAuthV1UC> AuthV1;
  std::shared_ptr<parts::github::IGithubAPIUC> Github;
};

// Makes and wires every long-lived use case. No cache is shared between the
// run-mode use case and the command handlers' instances.
class Register {
 public:
  UC NewUC();
  std::shared_ptr<parts::platform::IPlatformUC> NewPlatformUC();

  std::shared_ptr<parts::analyzer::presenter::IAnalyzerPresenter> NewAnalyzerPresenter();
  std::shared_ptr<parts::analyzer::IAnalyzerUC> NewAnalyzerUC(
      std::shared_ptr<parts::parser::IParserUC> parser,
      std::shared_ptr<parts::rules::IRulesUC> rules,
      std::shared_ptr<parts::packages::IPackageLookups> packages);
  std::shared_ptr<parts::auth::IAuthUC> NewAuthUC();
  std::shared_ptr<parts::auth_v1::IAuthV1UC> NewAuthV1UC(
      std::shared_ptr<parts::config::IConfigUC> config);
  std::shared_ptr<parts::config::IConfigUC> NewConfigUC();
  std::shared_ptr<parts::github::IGithubAPIUC> NewGithubAPIUC();
  std::shared_ptr<parts::packages::IPackageLookups> NewPackagesUC(
      std::shared_ptr<parts::rules::IRulesUC> rules);
  std::shared_ptr<parts::parser::IParserUC> NewParserUC();
  std::shared_ptr<parts::repoconfig::IRepoConfigUC> NewRepoConfigUC();
  std::shared_ptr<parts::rules::IRulesUC> NewRulesUC(
      std::shared_ptr<parts::parser::IParserUC> parser);
};

}  // namespace tarvex::registry
