/*
 * Builds the object graph by constructor injection: the leaf use cases are made first and handed
 * to those that depend on them. The factory methods keep nothing between calls, so each call asks
 * for a new object, and sharing happens only where a local variable is passed to two consumers.
 * NewPlatformUC is the one place that does so, giving one rules instance to both the analyzer and
 * the package look-up.
 */
#include "internal/registry/registry.h"

#include <utility>

#include "internal/parts/analyzer/usecase/usecase.h"
#include "internal/parts/auth/usecase/usecase.h"
#include "internal/parts/auth_v1/usecase/usecase.h"
#include "internal/parts/config/usecase/usecase.h"
#include "internal/parts/github/usecase/github.h"
#include "internal/parts/packages/usecase/usecase.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/platform/usecase/usecase.h"
#include "internal/parts/repoconfig/usecase/repoconfig.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "tools/settings.h"

namespace tarvex::registry {

// Platform gets its own collaborators inside NewPlatformUC; the ones made here are for direct use.
// AuthV1 likewise takes a config use case of its own, not the one stored in Config.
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
  // The analyzer and the rules each get their own parser.
  auto analysisParser = NewParserUC();
  auto rules = NewRulesUC(NewParserUC());
  // One package look-up for every analysis of the command: each package
  // name is asked of its registry once.
  auto packages = NewPackagesUC(rules);
  auto analyzerUC = NewAnalyzerUC(std::move(analysisParser), std::move(rules), std::move(packages));
  auto presenter = NewAnalyzerPresenter();
  auto githubAPIUC = NewGithubAPIUC();
  return parts::platform::usecase::NewPlatformUC(std::move(auth), std::move(authV1),
                                                 std::move(analyzerUC), std::move(presenter),
                                                 NewRepoConfigUC(), std::move(githubAPIUC));
}

std::shared_ptr<parts::analyzer::presenter::IAnalyzerPresenter> Register::NewAnalyzerPresenter() {
  return parts::analyzer::presenter::NewAnalyzerPresenter();
}

// The order of the arguments is that of the analyzer's constructor function; ownership of all
// three passes on through the moves.
std::shared_ptr<parts::analyzer::IAnalyzerUC> Register::NewAnalyzerUC(
    std::shared_ptr<parts::parser::IParserUC> parser, std::shared_ptr<parts::rules::IRulesUC> rules,
    std::shared_ptr<parts::packages::IPackageLookups> packages) {
  return parts::analyzer::usecase::NewAnalyzerUC(std::move(parser), std::move(rules),
                                                 std::move(packages));
}

// The domain setting is read when the use case is made, so it must be in place before this call.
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

// Takes the rules as its source of keyword lists; the caller decides whether they are shared with
// the analyzer.
std::shared_ptr<parts::packages::IPackageLookups> Register::NewPackagesUC(
    std::shared_ptr<parts::rules::IRulesUC> rules) {
  return parts::packages::usecase::NewPackageLookups(std::move(rules));
}

std::shared_ptr<parts::parser::IParserUC> Register::NewParserUC() {
  return parts::parser::usecase::NewParserUC();
}

std::shared_ptr<parts::repoconfig::IRepoConfigUC> Register::NewRepoConfigUC() {
  return parts::repoconfig::NewRepoConfigUC();
}

// Leaves out the tree argument, so the rules come from the files compiled into the program.
std::shared_ptr<parts::rules::IRulesUC> Register::NewRulesUC(
    std::shared_ptr<parts::parser::IParserUC> parser) {
  return parts::rules::usecase::NewRulesUC(std::move(parser));
}

}  // namespace tarvex::registry
