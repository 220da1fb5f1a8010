/*
 * Trades a profile's client credentials for an access token and sends the platform's other calls
 * with it. GetAuthToken must succeed first: it fills the token that callWithToken puts in the
 * header of each later request, and without one those calls end before anything is sent. The other
 * public methods differ in path, body, timeout, the error for a refused call and the record the
 * answer is read into; callWithToken does the rest.
 */
#include "internal/parts/auth_v1/usecase/usecase.h"

#include <functional>
#include <string_view>
#include <utility>

#include "internal/infrastructure/http/platform.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/env.h"
#include "tools/settings.h"

namespace tarvex::parts::auth_v1::usecase {

namespace {

// Both ends count: 200 and 299 pass, 300 does not. GetAuthToken applies it to the HTTP status and
// to the status inside the answer's body.
bool IsSuccess(int64_t status) { return status >= 200 && status <= 299; }

class authV1UC : public IAuthV1UC {
 public:
  explicit authV1UC(std::shared_ptr<config::IConfigUC> config_uc)
      : configUC_(std::move(config_uc)) {}

  model::Result<std::string> GetAuthToken(const std::string& profile) override {
    auto [config, err] = configUC_->Get(profile);
    if (err) return {{}, err};
    // The two fields are taken as a pair from one source. A profile with an ID but no secret gives
    // up its ID too, so the profile's ID is never sent with the environment's secret.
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
    const http::Request request =
        http::PlatformRequest("POST", tools::settings::ApiUrl() + "/api/v1/auth", std::move(body));
    auto [response, herr] = http::DoPlatform(request);
    if (herr) {
      logs::Error(herr);
      return {{}, model::ErrInternal};
    }
    if (!IsSuccess(response.StatusCode)) {
      logs::ErrorF("{}", http::PlatformStatusLine(response.StatusCode));
      return {{}, model::ErrUnauthorized};
    }
    AuthResponse answer;
    if (model::Error derr = model::ReadJson(response.Body, answer)) {
      return {{}, http::UnreadableAnswer(request, derr)};
    }
    // A successful HTTP status can still carry a refusal in the body: 200 with a statusCode of 401
    // ends here. Zero passes as an absent member, and the access token then decides.
    if (answer.StatusCode != 0 && !IsSuccess(answer.StatusCode)) {
      logs::Info(http::PlatformStatusLine(answer.StatusCode));
      return {{}, model::ErrUnauthorized};
    }
    if (answer.AccessToken.empty()) return {{}, model::ErrUnauthorized};
    // Set only after every check, so a failed exchange leaves an earlier token in use. It is
    // copied because the next line moves the string out.
    token_ = answer.AccessToken;
    return {std::move(answer.AccessToken), {}};
  }

  model::Result<model::Collection> CreateCollection(const std::string& title) override {
    model::Collection collection{title, ""};
    // The record is turned into JSON before the call starts, so it can also take the answer.
    if (model::Error err =
            callWithToken("/api/v1/collections", model::Json(collection), http::kPlatformTimeoutMs,
                          model::ErrInternal, Read(collection))) {
      return {{}, err};
    }
    return {std::move(collection), {}};
  }

  model::Error CreateThreatModel(const model::ThreatModel& threat_model) override {
    // With no reader, the body of a 201 answer is ignored.
    return callWithToken("/api/v1/threat-models", model::Json(threat_model),
                         http::kPlatformUploadTimeoutMs, model::ErrInternal);
  }

  model::Result<std::string> CreateRunning(const model::Running& running) override {
    model::RunningResponse answer;
    if (model::Error err =
            callWithToken("/api/v1/collections/runnings", model::Json(running),
                          http::kPlatformUploadTimeoutMs, model::ErrInternal, Read(answer))) {
      return {{}, err};
    }
    return {std::move(answer.CollectionId), {}};
  }

  model::Result<std::vector<model::GeneratedExternalEntityName>> GenerateExternalEntityNames(
      const std::vector<std::string>& names) override {
    model::Json request = model::Json::object();
    request["ext_entities"] = names;
    std::vector<model::GeneratedExternalEntityName> generated;
    // A status other than 201 gives ErrNoGeneratedNames here, which lets a caller tell it from a
    // failed transfer, reported as ErrInternal.
    if (model::Error err =
            callWithToken("/api/v1/cli/generate-names", request, http::kPlatformTimeoutMs,
                          model::ErrNoGeneratedNames, Read(generated))) {
      return {{}, err};
    }
    return {std::move(generated), {}};
  }

 private:
  // Reads the body of an answer into the record.
  using Reader = std::function<model::Error(std::string_view body)>;
  // The reader keeps a reference, so the record must outlive it; callers pass a local, and
  // callWithToken runs the reader before it returns.
  template <typename T>
  static Reader Read(T& record) {
    return [&record](std::string_view body) { return model::ReadJson(body, record); };
  }

  // Sends a call with the access token and reads the body of its 201 answer
  // with `read`, when given; an answer it cannot read is an error naming the
  // call. Another status is logged and gives `refused`.
  model::Error callWithToken(const std::string& path, const model::Json& body, long timeout_ms,
                             const model::Error& refused, const Reader& read = nullptr) {
    if (token_.empty()) return model::ErrUnauthorized;
    http::Request request =
        http::PlatformRequest("POST", tools::settings::ApiUrl() + path,
                              model::WriteJson(body, model::JsonLayout::kCompact), timeout_ms);
    request.Header.emplace_back("Authorization", "Bearer: " + token_);
    auto [response, err] = http::DoPlatform(request);
    if (err) {
      logs::Error(err);
      return model::ErrInternal;
    }
    // Stricter than IsSuccess: a 200 is refused too.
    if (response.StatusCode != 201) {
      logs::Info(http::PlatformStatusLine(response.StatusCode));
      return refused;
    }
    if (read) {
      if (model::Error derr = read(response.Body)) return http::UnreadableAnswer(request, derr);
    }
    return {};
  }

  std::shared_ptr<config::IConfigUC> configUC_;
  std::string token_;  // the access token; never logged or stored
};

}  // namespace

std::shared_ptr<IAuthV1UC> NewAuthV1UC(std::shared_ptr<config::IConfigUC> config_uc) {
  return std::make_shared<authV1UC>(std::move(config_uc));
}

}  // namespace tarvex::parts::auth_v1::usecase
