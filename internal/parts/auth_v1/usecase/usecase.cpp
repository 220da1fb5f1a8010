#include "internal/parts/auth_v1/usecase/usecase.h"

#include <utility>

#include "internal/infrastructure/http/platform.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/env.h"
#include "tools/settings.h"

namespace tarvex::parts::auth_v1::usecase {

namespace {

bool IsSuccess(int64_t status) { return status >= 200 && status <= 299; }

class authV1UC : public IAuthV1UC {
 public:
  explicit authV1UC(std::shared_ptr<config::IConfigUC> config_uc)
      : configUC_(std::move(config_uc)) {}

  model::Result<std::string> GetAuthToken(const std::string& profile) override {
    auto [config, err] = configUC_->Get(profile);
    if (err) return {{}, err};
    if (config.AuthClientID.empty() || config.AuthClientSecret.empty()) {
      logs::Info("Missing necessary config fields, trying to get from environment variables...");
      std::string id, secret;
      if (!tools::LookupEnv("TX_CLIENT_ID", id) || id.empty()) {
        return {{}, model::Error::New("missing token configuration for login TX_CLIENT_ID")};
      }
      if (!tools::LookupEnv("TX_CLIENT_SECRET", secret) || secret.empty()) {
        return {{}, model::Error::New("missing token configuration for login TX_CLIENT_SECRET")};
      }
      config.AuthClientID = std::move(id);
      config.AuthClientSecret = std::move(secret);
    }

    std::string body = model::ToJsonText(AuthRequest{config.AuthClientID, config.AuthClientSecret},
                                         model::JsonLayout::kCompact);
    auto [response, herr] = http::DoPlatform(
        http::PlatformRequest("POST", tools::settings::ApiUrl() + "/api/v1/auth", std::move(body)));
    if (herr) {
      logs::Error(herr);
      return {{}, model::ErrInternal};
    }
    if (!IsSuccess(response.StatusCode)) {
      logs::ErrorF("{}", http::PlatformStatusLine(response.StatusCode));
      return {{}, model::ErrUnauthorized};
    }
    AuthResponse answer;
    if (model::ReadJson(response.Body, answer)) return {{}, model::ErrInternal};
    if (answer.StatusCode != 0 && !IsSuccess(answer.StatusCode)) {
      logs::Info(http::PlatformStatusLine(answer.StatusCode));
      return {{}, model::ErrUnauthorized};
    }
    if (answer.AccessToken.empty()) return {{}, model::ErrUnauthorized};
    token_ = answer.AccessToken;
    return {std::move(answer.AccessToken), {}};
  }

  model::Result<model::Collection> CreateCollection(const std::string& title) override {
    model::Collection collection{title, ""};
    auto [body, err] = callWithToken("/api/v1/collections", model::Json(collection),
                                     http::kPlatformTimeoutMs, model::ErrInternal);
    if (err) return {{}, err};
    if (model::ReadJson(body, collection)) return {{}, model::ErrInternal};
    return {std::move(collection), {}};
  }

  model::Error CreateThreatModel(const model::ThreatModel& threat_model) override {
    return callWithToken("/api/v1/threat-models", model::Json(threat_model),
                         http::kPlatformUploadTimeoutMs, model::ErrInternal)
        .Err;
  }

  model::Result<std::string> CreateRunning(const model::Running& running) override {
    auto [body, err] = callWithToken("/api/v1/collections/runnings", model::Json(running),
                                     http::kPlatformUploadTimeoutMs, model::ErrInternal);
    if (err) return {{}, err};
    model::RunningResponse answer;
    if (model::ReadJson(body, answer)) return {{}, model::ErrInternal};
    return {std::move(answer.CollectionId), {}};
  }

  model::Result<std::vector<model::GeneratedExternalEntityName>> GenerateExternalEntityNames(
      const std::vector<std::string>& names) override {
    model::Json request = model::Json::object();
    request["ext_entities"] = names;
    auto [body, err] = callWithToken("/api/v1/cli/generate-names", request,
                                     http::kPlatformTimeoutMs, model::ErrNoGeneratedNames);
    if (err) return {{}, err};
    std::vector<model::GeneratedExternalEntityName> generated;
    if (model::ReadJson(body, generated)) return {{}, model::ErrInternal};
    return {std::move(generated), {}};
  }

 private:
  // Sends a call with the access token and gives the body of its 201 answer.
  // Another status is logged and gives `refused`.
  model::Result<std::string> callWithToken(const std::string& path, const model::Json& body,
                                           long timeout_ms, const model::Error& refused) {
    if (token_.empty()) return {{}, model::ErrUnauthorized};
    http::Request request =
        http::PlatformRequest("POST", tools::settings::ApiUrl() + path,
                              model::WriteJson(body, model::JsonLayout::kCompact), timeout_ms);
    request.Header.emplace_back("Authorization", "Bearer: " + token_);
    auto [response, err] = http::DoPlatform(request);
    if (err) {
      logs::Error(err);
      return {{}, model::ErrInternal};
    }
    if (response.StatusCode != 201) {
      logs::Info(http::PlatformStatusLine(response.StatusCode));
      return {{}, refused};
    }
    return {std::move(response.Body), {}};
  }

  std::shared_ptr<config::IConfigUC> configUC_;
  std::string token_;  // the access token; never logged or stored
};

}  // namespace

std::shared_ptr<IAuthV1UC> NewAuthV1UC(std::shared_ptr<config::IConfigUC> config_uc) {
  return std::make_shared<authV1UC>(std::move(config_uc));
}

}  // namespace tarvex::parts::auth_v1::usecase
