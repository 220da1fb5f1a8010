// The run modes: each signs in, has the analysis engine analyse a file or a
// project, has the diagram builder present the result, writes the result
// file where its mode has one and sends the diagrams to the platform unless
// the run is silent. A repository run also reports to its pull request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/common.h"
#include "internal/domain/model/errors.h"
#include "internal/domain/model/schema.h"
#include "internal/parts/analyzer/analyzer.h"
#include "internal/parts/analyzer/presenter/presenter.h"
#include "internal/parts/auth/auth.h"
#include "internal/parts/auth_v1/auth_v1.h"
#include "internal/parts/github/github.h"
#include "internal/parts/platform/platform.h"
#include "internal/parts/repoconfig/repoconfig.h"

namespace tarvex::parts::platform::usecase {

class platformUC : public IPlatformUC {
 public:
  platformUC(std::shared_ptr<auth::IAuthUC> auth, std::shared_ptr<auth_v1::IAuthV1UC> authV1,
             std::shared_ptr<analyzer::IAnalyzerUC> analyzerUC,
             std::shared_ptr<analyzer::presenter::IAnalyzerPresenter> presenter,
             std::shared_ptr<repoconfig::IRepoConfigUC> repoConfig,
             std::shared_ptr<github::IGithubAPIUC> githubAPIUC);

  model::Error Analyze(model::Params& params) override;
  model::Error Walk(model::Params& params) override;
  model::Error Repo(model::Params& params) override;

  // How the last `Analyze` signed in.
  const LoginType& GetLoginType() const { return loginType_; }

 private:
  // The run's directory: its absolute form into ProjectRoot and, when it is
  // the top of a git working tree, its git facts into GitRepo (logged either
  // way). Fails only when the working directory cannot be read.
  model::Error prepareProject(model::Params& params);
  // Analyses the scenarios of the directory's repository file, or the whole
  // directory when it has none. The full walk's error comes back in
  // `walkErr` so that each mode decides what it means.
  model::Error analyzeProject(model::Params& params, model::Common& common, model::Error& walkErr);
  // The diagrams of the project layers, in layer order; the names go to
  // every layer but the tactical one.
  std::vector<model::SchemaData> presentLayers(
      const std::vector<model::Analysis>& layers, const model::Params& params,
      const std::vector<model::GeneratedExternalEntityName>& names);
  // The platform's short names for the run's external entities; none when
  // the run does not ask for them or the platform gives none.
  std::vector<model::GeneratedExternalEntityName> shortNames(const model::Params& params,
                                                             const model::Common& common);

  std::shared_ptr<auth::IAuthUC> auth_;
  std::shared_ptr<auth_v1::IAuthV1UC> authV1_;
  std::shared_ptr<analyzer::IAnalyzerUC> analyzerUC_;
  std::shared_ptr<analyzer::presenter::IAnalyzerPresenter> presenter_;
  std::shared_ptr<repoconfig::IRepoConfigUC> repoConfig_;
  std::shared_ptr<github::IGithubAPIUC> githubAPIUC_;
  LoginType loginType_;
};

// The settings of the whole directory's analysis (no repository file).
model::Params FullWalkParams(const model::Params& params);
// The settings of one included path of a scenario: Path is the run's Path
// and the include joined and lexically cleaned.
model::Params IncludeParams(const model::Params& params, const std::string& include);
// The settings of one layer's diagram: full verbosity and colour in layered
// presentation, with only the run's short-name switch, tree printing,
// project root and git facts carried over.
model::Params LayerParams(const model::Params& params);

// The page of a collection in the platform's web application.
std::string CollectionPageUrl(const std::string& id);

std::shared_ptr<IPlatformUC> NewPlatformUC(
    std::shared_ptr<auth::IAuthUC> auth, std::shared_ptr<auth_v1::IAuthV1UC> authV1,
    std::shared_ptr<analyzer::IAnalyzerUC> analyzerUC,
    std::shared_ptr<analyzer::presenter::IAnalyzerPresenter> presenter,
    std::shared_ptr<repoconfig::IRepoConfigUC> repoConfig,
    std::shared_ptr<github::IGithubAPIUC> githubAPIUC);

}  // namespace tarvex::parts::platform::usecase
