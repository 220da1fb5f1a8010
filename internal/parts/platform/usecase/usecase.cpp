/*
 * Runs the three modes from sign-in to upload. Each signs in first, then has the analyzer work and
 * the presenter turn the analysis into diagrams. The project modes first record the project root
 * and repository data in the parameters, then gather findings in one shared Common, directed by
 * tarvex.yaml if there is one, and derive the layers from it afterwards. What is sent depends on
 * the mode and the kind of sign-in, and silent mode skips the upload. The repository mode also
 * keeps a pull request's status up to date.
 */
#include "internal/parts/platform/usecase/usecase.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "internal/domain/model/uuid.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/os.h"
#include "tools/path.h"
#include "tools/settings.h"

namespace tarvex::parts::platform::usecase {

namespace {

constexpr const char* kDefaultProfile = "default";
constexpr const char* kCommonTitle = "Common";

// The error_code form does not throw: a path that is missing or cannot be examined is simply no
// directory. Links are followed.
bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

// The flag is cleared only in the copy. The caller's params keep it, and LayerParams reads it from
// there when the diagrams are made.
model::Params FullWalkParams(const model::Params& params) {
  model::Params out = params;
  out.PrintTreeMode = false;
  return out;
}

// Includes are relative to the analysed directory: Path /repo with include services/api gives
// /repo/services/api.
model::Params IncludeParams(const model::Params& params, const std::string& include) {
  model::Params out = FullWalkParams(params);
  out.Path = tools::path::Join(params.Path, include);
  return out;
}

// Starts from fresh parameters rather than a copy, so Path, SilentMode and Function do not carry
// over. A new option that the layer diagrams need must be added here by hand.
model::Params LayerParams(const model::Params& params) {
  model::Params out;
  out.Verbose = 2;
  out.ColorMode = true;
  out.LayersMode = true;
  out.GenerateExtnames = params.GenerateExtnames;
  out.PrintTreeMode = params.PrintTreeMode;
  out.ProjectRoot = params.ProjectRoot;
  out.GitRepo = params.GitRepo;
  return out;
}

// The parts are joined as they stand, so the base must not end in a slash.
std::string CollectionPageUrl(const std::string& id) {
  return tools::settings::AppUrl() + "/collections/" + id;
}

platformUC::platformUC(std::shared_ptr<auth::IAuthUC> auth,
                       std::shared_ptr<auth_v1::IAuthV1UC> authV1,
                       std::shared_ptr<analyzer::IAnalyzerUC> analyzerUC,
                       std::shared_ptr<analyzer::presenter::IAnalyzerPresenter> presenter,
                       std::shared_ptr<repoconfig::IRepoConfigUC> repoConfig,
                       std::shared_ptr<github::IGithubAPIUC> githubAPIUC)
    : auth_(std::move(auth)),
      authV1_(std::move(authV1)),
      analyzerUC_(std::move(analyzerUC)),
      presenter_(std::move(presenter)),
      repoConfig_(std::move(repoConfig)),
      githubAPIUC_(std::move(githubAPIUC)) {}

std::shared_ptr<IPlatformUC> NewPlatformUC(
    std::shared_ptr<auth::IAuthUC> auth, std::shared_ptr<auth_v1::IAuthV1UC> authV1,
    std::shared_ptr<analyzer::IAnalyzerUC> analyzerUC,
    std::shared_ptr<analyzer::presenter::IAnalyzerPresenter> presenter,
    std::shared_ptr<repoconfig::IRepoConfigUC> repoConfig,
    std::shared_ptr<github::IGithubAPIUC> githubAPIUC) {
  return std::make_shared<platformUC>(std::move(auth), std::move(authV1), std::move(analyzerUC),
                                      std::move(presenter), std::move(repoConfig),
                                      std::move(githubAPIUC));
}

// Tries the netrc sign-in first and client credentials second. Which of them succeeded is
// remembered in loginType_ and decides at the end how the diagram is sent.
model::Error platformUC::Analyze(model::Params& params) {
  logs::Info("Authorizing to the Quelvo platform...");
  auth::AuthCheck check = auth_->CheckIsAuth();
  if (check.IsAuth) {
    loginType_ = kLoginTypeNetrc;
  } else {
    logs::Info("Trying to authorize via token");
    // Only the success of the call matters here; the token it returns is not used.
    if (auto [token, err] = authV1_->GetAuthToken(kDefaultProfile); err) {
      logs::Info(
          "You're not authorized to the Quelvo platform. Please sign in to generate a threat "
          "model. (use tarvex login or tarvex config to set up your credentials)");
      return err;
    }
    loginType_ = kLoginTypeApi;
    // Leaves CliToken empty in the schema below, since this kind of sign-in does not send that
    // schema to the server.
    check.Token.clear();
  }
  // Set in the caller's params, so both the analysis and the presenter see it.
  params.LayersMode = true;
  logs::Info("Authorized!");
  std::unique_ptr<model::Common> common = model::NewCommon();

  auto [analysis, err] = analyzerUC_->AnalyzeFile(params, *common);
  if (err) return err;
  // Only functions listed, or the function prompt left: nothing to present.
  if (!analysis) return {};

  // The presenter may give no diagram. The schema then has no data, but it is still written and,
  // unless the run is silent, sent.
  std::optional<model::SchemaData> diagram = presenter_->AnalysisToSchema(&*analysis, params, {});
  model::Schema schema;
  if (diagram) {
    if (!diagram->Nodes.empty() && !diagram->Edges.empty()) {
      logs::InfoF("Schema contains {} nodes and {} edges.", diagram->Nodes.size(),
                  diagram->Edges.size());
    }
    schema.Data.push_back(std::move(*diagram));
  }
  schema.ThreatModelUuid = model::NewUUIDString();
  schema.CliToken = check.Token;

  // Written before the silent test, so a silent run still leaves its result file.
  if (model::Error ferr = tools::MakeResultFile(schema)) return ferr;
  if (params.SilentMode) {
    logs::Info("Silent mode is on. Skipping sending to the Quelvo platform.");
    return {};
  }

  if (loginType_ == kLoginTypeApi) {
    std::string title = tools::path::Base(params.Path);
    // The collection has to exist first, because the threat model carries its id. The base name of
    // the file serves as title for both: src/app.py gives app.py.
    auto [collection, cerr] = authV1_->CreateCollection(title);
    // Any other error is reported as ErrInternal, so callers see a single kind for a failed
    // upload.
    if (cerr) return cerr.Is(model::ErrInternal) ? cerr : model::ErrInternal;
    model::ThreatModel threatModel{title, "", collection.Id, schema.Data};
    if (model::Error terr = authV1_->CreateThreatModel(threatModel)) {
      logs::ErrorF("failed to send threat model: {}", terr);
      return model::ErrInternal;
    }
    logs::InfoF("Successfully generated: {}", CollectionPageUrl(collection.Id));
    return {};
  }
  return auth_->SendToServer(schema);
}

// Must run before the analysis: the copies of params made for includes and layers take over
// ProjectRoot and GitRepo as set here. Only an unreadable working directory is an error.
model::Error platformUC::prepareProject(model::Params& params) {
  std::string root;
  if (!tools::path::Abs(params.Path, root)) {
    return model::Error::New("the working directory cannot be read");
  }
  params.ProjectRoot = root;
  auto [git, gerr] = githubAPIUC_->GetGitInfo(params.Path);
  if (gerr) {
    // Clears what the caller may have left there. An empty GitRepo is a valid state, for which
    // Repo falls back to the path.
    params.GitRepo.reset();
    logs::Info("Failed to detect directory as git repository");
    return {};
  }
  // Held by shared pointer, so the copies of params refer to the same data instead of duplicating
  // it.
  params.GitRepo = std::make_shared<model::GitRepoData>(std::move(git));
  logs::InfoF("Detected github repository, branch {}, commit name {}", params.GitRepo->Branch,
              params.GitRepo->CommitName);
  return {};
}

// Findings are collected in common, for AnalyzeCommon to read later. Failures come back in two
// ways: the returned error ends the run as it is, while walkErr holds a failed full walk, which
// Walk logs and reports as ErrInternal and Repo passes on unchanged.
model::Error platformUC::analyzeProject(model::Params& params, model::Common& common,
                                        model::Error& walkErr) {
  auto [config, rerr] = repoConfig_->ReadFile(params.Path);
  // Only a missing configuration leads to the full walk. One that exists but cannot be used stops
  // the run, so its scenarios are not silently dropped.
  if (rerr.Is(model::ErrPathNotExist)) {
    logs::Info("Failed to detect tarvex.yaml, performing full walk mode on the given directory...");
    walkErr = analyzerUC_->AnalyzeDirForLayers(FullWalkParams(params), common, nullptr);
    return {};
  }
  if (rerr) {
    logs::Error(rerr);
    return model::ErrInternal;
  }
  logs::Info("Detected tarvex.yaml, generating collection according to provided scenarios...");
  // An entry named again (in this scenario or another) adds nothing: a file
  // is analysed once, and a directory once per set of exclusions.
  std::set<std::pair<std::string, const model::Scenario*>> done;
  for (const model::Scenario& scenario : config.Scenarios) {
    for (const std::string& include : scenario.Include) {
      model::Params includeParams = IncludeParams(params, include);
      // A path that does not exist is no directory either, so it goes to the file analysis, which
      // has to report it.
      const bool directory = IsDirectory(includeParams.Path);
      // A file listed in scenarios A and B has the key (path, null) both times and is skipped the
      // second time. A directory has (path, A) and (path, B), so it is analysed under each set of
      // exclusions.
      if (!done.emplace(includeParams.Path, directory ? &scenario : nullptr).second) continue;
      logs::InfoF("Generating threat model for \"{}\" scenario...", scenario.Name);
      if (directory) {
        // The scenario's exclusions take the place of the directory's
        // ignore files.
        model::IgnoreEntities ignore = scenario.IgnoreEntitiesFor(params.Path);
        // The first failure ends the run. What earlier includes added to common is then not
        // presented, as both callers return.
        if (model::Error err = analyzerUC_->AnalyzeDirForLayers(includeParams, common, &ignore)) {
          return err;
        }
      } else if (model::Error err = analyzerUC_->AnalyzeFileForLayers(includeParams, common)) {
        return err;
      }
    }
  }
  return {};
}

// Keeps the order of the layers and drops those without a diagram, so the result can be shorter
// than the input or empty.
std::vector<model::SchemaData> platformUC::presentLayers(
    const std::vector<model::Analysis>& layers, const model::Params& params,
    const std::vector<model::GeneratedExternalEntityName>& names) {
  // Static, so that the choice below can bind a reference to either list without copying one for
  // each layer.
  static const std::vector<model::GeneratedExternalEntityName> kNoNames;
  std::vector<model::SchemaData> diagrams;
  for (const model::Analysis& layer : layers) {
    // The tactical layer is recognised by its title and keeps its entity names unshortened.
    const auto& layerNames = layer.Title == analyzer::kTacticalLayerTitle ? kNoNames : names;
    std::optional<model::SchemaData> diagram =
        presenter_->AnalysisToSchema(&layer, LayerParams(params), layerNames);
    if (diagram) diagrams.push_back(std::move(*diagram));
  }
  return diagrams;
}

// Short names are optional: each failure ends in an empty list, not in an error, and the run goes
// on without them. It needs a filled common, so it comes after analyzeProject.
std::vector<model::GeneratedExternalEntityName> platformUC::shortNames(
    const model::Params& params, const model::Common& common) {
  // Silent mode returns here as well, before the platform is asked for anything.
  if (!params.GenerateExtnames || params.SilentMode) return {};
  std::vector<std::string> entityNames;
  entityNames.reserve(common.ExternalEntities.size());
  for (const auto& [key, node] : common.ExternalEntities) {
    // Null entries are skipped, so the list may end up shorter than the space reserved.
    if (node != nullptr) entityNames.push_back(node->Name);
  }
  // In a defined order: the platform's answer may follow it.
  std::sort(entityNames.begin(), entityNames.end());
  if (entityNames.empty()) {
    logs::Debug("Skipping short names generation");
    return {};
  }
  logs::Info("Generating short names for external entities");
  auto [names, err] = authV1_->GenerateExternalEntityNames(entityNames);
  if (err) {
    logs::Debug("Failed to generate external entity names, skipping...");
    return {};
  }
  logs::Debug("Short names generated");
  return names;
}

// Accepts only the netrc sign-in, and checks it before any analysis so that a long walk is not
// wasted.
model::Error platformUC::Walk(model::Params& params) {
  logs::Info("Authorizing to the Quelvo platform...");
  auth::AuthCheck check = auth_->CheckIsAuth();
  if (!check.IsAuth) {
    logs::ErrorF(
        "You're not authorized to the Quelvo platform. Please sign in to generate a threat "
        "model. (tarvex login)");
    logs::ErrorF("If you wish to use token instead, use 'tarvex repo' command instead.");
    return model::ErrAuthenticationFailed;
  }
  logs::Info("Authorized!");
  std::unique_ptr<model::Common> common = model::NewCommon();
  if (model::Error err = prepareProject(params)) return err;

  model::Error walkErr;
  if (model::Error err = analyzeProject(params, *common, walkErr)) return err;
  // The details go to the log; the caller gets only the general error.
  if (walkErr) {
    logs::Error(walkErr);
    return model::ErrInternal;
  }

  std::vector<model::Analysis> layers = analyzerUC_->AnalyzeCommon(*common);
  // No layers means nothing to show, which counts as success.
  if (layers.empty()) return {};

  model::Schema schema;
  schema.ThreatModelUuid = model::NewUUIDString();
  schema.CliToken = check.Token;
  // No short names are requested in this mode, so the entities keep their own.
  schema.Data = presentLayers(layers, params, {});
  logs::InfoF("Schema contains {} canvases.", schema.Data.size());
  for (const model::SchemaData& diagram : schema.Data) {
    logs::DebugF("{}: {}n{}e", diagram.Title, diagram.Nodes.size(), diagram.Edges.size());
  }

  // A silent run has still analysed and presented everything; only the sending is left out.
  if (params.SilentMode) {
    logs::Info("Silent mode is on. Skipping sending to the server.");
    return {};
  }
  return auth_->SendToServer(schema);
}

model::Error platformUC::Repo(model::Params& params) {
  logs::Info("Authorizing to the Quelvo platform...");
  bool pullRequest = true;
  // Also finds out whether there is a pull request at all. ErrNotPullRequest turns off the later
  // status calls and the comment; any other error ends the run.
  if (auto [status, err] = githubAPIUC_->SetStatus("pending", "", ""); err) {
    if (!err.Is(model::ErrNotPullRequest)) return err;
    logs::Debug("Github pull request not found, skipping status check logic...");
    pullRequest = false;
  }
  if (auto [token, err] = authV1_->GetAuthToken(kDefaultProfile); err) return err;
  logs::Info("Authorized!");

  // Stops a missing path or a plain file before the repository is looked up.
  if (!IsDirectory(params.Path)) return model::ErrPathNotExist;
  std::unique_ptr<model::Common> common = model::NewCommon();
  if (model::Error err = prepareProject(params)) return err;
  // Names the collection and appears in the comment. Without repository data, /work/shop gives
  // shop.
  std::string title = params.GitRepo ? params.GitRepo->Name : tools::path::Base(params.Path);

  if (pullRequest) {
    // A pull request is known to exist by now, so no error is excused here.
    if (auto [status, err] = githubAPIUC_->SetStatus("pending", "Analyzing...", ""); err) {
      return err;
    }
  }

  model::Error walkErr;
  if (model::Error err = analyzeProject(params, *common, walkErr)) return err;
  if (walkErr) return walkErr;

  std::vector<model::GeneratedExternalEntityName> names = shortNames(params, *common);
  std::vector<model::Analysis> layers = analyzerUC_->AnalyzeCommon(*common);
  if (layers.empty()) {
    // Nothing to upload or comment on; the check still ends, so that a
    // required check does not block the pull request.
    if (pullRequest) {
      if (auto [status, err] = githubAPIUC_->SetStatus("success", "No diagram produced", ""); err) {
        return err;
      }
    }
    return {};
  }

  // All layers go into one group under the common title, not one group for each layer.
  model::ThreatModelsData data{kCommonTitle, presentLayers(layers, params, names)};
  std::vector<model::ThreatModelsData> result{std::move(data)};
  // Has to come before the upload, which moves result into the run and leaves nothing to write.
  if (model::Error err = tools::MakeFullResultFile(result)) return err;

  std::string address;
  if (params.SilentMode) {
    logs::Info("Skipping sending running");
  } else {
    model::Running running;
    if (params.GitRepo) {
      running.Branch = params.GitRepo->Branch;
      running.CommitHash = params.GitRepo->CommitSHA;
      running.CommitName = params.GitRepo->CommitName;
    } else {
      // Without a repository the path fills all three fields, so the run still says what was
      // analysed.
      running.Branch = running.CommitHash = running.CommitName = params.Path;
    }
    running.CollectionTitle = title;
    running.ThreatModelsData = std::move(result);
    auto [collectionId, err] = authV1_->CreateRunning(running);
    if (err) return err.Is(model::ErrInternal) ? err : model::ErrInternal;
    // The address exists only after the upload, because it is built from the id that the platform
    // returns.
    address = CollectionPageUrl(collectionId);
    logs::InfoF("Successfully generated collection: {}", address);
  }

  if (pullRequest) {
    // The status goes first; if it cannot be set, no comment is posted.
    if (auto [status, err] = githubAPIUC_->SetStatus("success", "Analysis finished", address);
        err) {
      return err;
    }
    if (model::Error err = githubAPIUC_->SendMessageToPR(fmt::format(
            "Successfully generated the threat model for {} repository _via Quelvo Tarvex_.\n"
            "Continue creating: {}",
            title, address))) {
      return err;
    }
  }
  return {};
}

}  // namespace tarvex::parts::platform::usecase
