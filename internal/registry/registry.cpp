#include "internal/registry/registry.h"

#include <utility>

#include "internal/parts/auth/usecase/usecase.h"
#include "internal/parts/auth_v1/usecase/usecase.h"
#include "internal/parts/config/usecase/usecase.h"
#include "internal/parts/github/usecase/github.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/repoconfig/usecase/repoconfig.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "tools/settings.h"

namespace tarvex::registry {

namespace {

// Holds the run-mode collaborators that exist so far; every run mode answers
// ErrNotSupported until the analysis and the diagram builder are wired in.
class pendingPlatformUC : public parts::platform::IPlatformUC {
 public:
  pendingPlatformUC(std::shared_ptr<parts::auth::IAuthUC> auth,
                    std::shared_ptr<parts::auth_v1::IAuthV1UC> authV1,
                    std::shared_ptr<parts::parser::IParserUC> parser,
                    std::shared_ptr<parts::rules::IRulesUC> rules,
                    std::shared_ptr<parts::repoconfig::IRepoConfigUC> repoConfig,
                    std::shared_ptr<parts::github::IGithubAPIUC> githubAPIUC)
      : auth_(std::move(auth)),
        authV1_(std::move(authV1)),
        parser_(std::move(parser)),
        rules_(std::move(rules)),
        repoConfig_(std::move(repoConfig)),
        githubAPIUC_(std::move(githubAPIUC)) {}

  model::Error Analyze(model::Params&) override { return model::ErrNotSupported; }
  model::Error Walk(model::Params&) override { return model::ErrNotSupported; }
  model::Error Repo(model::Params&) override { return model::ErrNotSupported; }

 private:
  std::shared_ptr<parts::auth::IAuthUC> auth_;
  std::shared_ptr<parts::auth_v1::IAuthV1UC> authV1_;
  std::shared_ptr<parts::parser::IParserUC> parser_;
  std::shared_ptr<parts::rules::IRulesUC> rules_;
  std::shared_ptr<parts::repoconfig::IRepoConfigUC> repoConfig_;
  std::shared_ptr<parts::github::IGithubAPIUC> githubAPIUC_;
};

}  // namespace

UC Register::NewUC() {
  UC uc;
  uc.Platform = NewPlatformUC();
  uc.Config = NewConfigUC();
  uc.Auth = NewAuthUC();
  uc.AuthV1 = NewAuthV1UC(NewConfigUC());
  uc.Github = NewGithubAPIUC();
  uc.RepoConfig = NewRepoConfigUC();
  return uc;
}

std::shared_ptr<parts::platform::IPlatformUC> Register::NewPlatformUC() {
  auto auth = NewAuthUC();
  auto authV1 = NewAuthV1UC(NewConfigUC());
  auto analysisParser = NewParserUC();
  auto rules = NewRulesUC(NewParserUC());
  auto githubAPIUC = NewGithubAPIUC();
  return std::make_shared<pendingPlatformUC>(std::move(auth), std::move(authV1),
                                             std::move(analysisParser), std::move(rules),
                                             NewRepoConfigUC(), std::move(githubAPIUC));
}

std::shared_ptr<parts::auth::IAuthUC> Register::NewAuthUC() {
  return parts::auth::usecase::NewAuthUC(tools::settings::Domain());
}

std::shared_ptr<parts::auth_v1::IAuthV1UC> Register::NewAuthV1UC(
    std::shared_ptr<parts::config::IConfigUC> config) {
  return parts::auth_v1::usecase::NewAuthV1UC(std::move(config));
}

std::shared_ptr<parts::config::IConfigUC> Register::NewConfigUC() {
  return parts::config::usecase::NewConfigUC();
}

std::shared_ptr<parts::github::IGithubAPIUC> Register::NewGithubAPIUC() {
  return parts::github::NewGithubAPIUC();
}

std::shared_ptr<parts::parser::IParserUC> Register::NewParserUC() {
  return parts::parser::usecase::NewParserUC();
}

std::shared_ptr<parts::repoconfig::IRepoConfigUC> Register::NewRepoConfigUC() {
  return parts::repoconfig::NewRepoConfigUC();
}

std::shared_ptr<parts::rules::IRulesUC> Register::NewRulesUC(
    std::shared_ptr<parts::parser::IParserUC> parser) {
  return parts::rules::usecase::NewRulesUC(std::move(parser));
}

}  // namespace tarvex::registry
