#include "internal/parts/auth/usecase/usecase.h"

#include <utility>

#include "internal/domain/model/json.h"
#include "internal/domain/model/uuid.h"
#include "internal/infrastructure/http/platform.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/infrastructure/netrc/netrc.h"
#include "tools/file_lock.h"
#include "tools/open_url.h"
#include "tools/os.h"
#include "tools/path.h"
#include "tools/settings.h"

namespace tarvex::parts::auth::usecase {

namespace {

constexpr const char* kNetrcName = ".netrc";
constexpr const char* kTokenKey = "cli_token";

class authUC : public IAuthUC {
 public:
  authUC(std::string site_name, tools::Console console)
      : siteName_(std::move(site_name)), console_(console) {}

  AuthCheck CheckIsAuth() override {
    bool missing = false;
    auto [file, err] = getNetrc(kNetrcName, missing);
    if (err) {
      logs::Error(err);
      return {};
    }
    const netrc::Machine* machine = file.FindMachine(siteName_);
    if (machine == nullptr) return {};
    std::string token = machine->Get(kTokenKey);
    if (token.empty()) return {};

    std::string url =
        tools::settings::ApiUrl() + "/api/cli-tokens?token=" + http::EscapeComponent(token);
    const http::Request request = http::PlatformRequest("GET", std::move(url));
    auto [response, herr] = http::DoPlatform(request);
    if (herr) {
      logs::Error(herr);
      return {};
    }
    if (response.StatusCode != 200) {
      logs::Info(http::PlatformStatusLine(response.StatusCode));
      return {};
    }
    auto [valid, cerr] = ReadTokenCheck(response.Body);
    if (cerr) {
      logs::Error(http::UnreadableAnswer(request, cerr));
      return {};
    }
    if (!valid) return {};
    return {std::move(token), true};
  }

  model::Error SignInViaBrowser() override {
    // Other runs may change the file at the same time: it is read and
    // rewritten under its lock, so no run loses what another wrote.
    tools::FileLock lock;
    if (auto [home, herr] = tools::UserHomeDir(); !herr) {
      auto [taken, lerr] = tools::FileLock::Take(tools::path::Join(home, kNetrcName));
      if (lerr) {
        logs::Error(lerr);
        return model::ErrInternal;
      }
      lock = std::move(taken);
    }
    bool missing = false;
    auto [file, err] = getNetrc(kNetrcName, missing);
    if (err) {
      // A file that exists but cannot be read or parsed is never replaced:
      // that would lose its other entries.
      if (!missing) return err;
      logs::Info("Can't detect .netrc file, attempting to create a new one...");
      auto [created, cerr] = createNetrc(kNetrcName);
      if (cerr) {
        logs::Error(cerr);
        return cerr;
      }
      logs::InfoF("Successfully created {} file", created.Path());
      file = std::move(created);
    }

    std::string token = model::NewUUIDString();
    if (model::Error serr =
            file.SetMachine(siteName_, {{"login", ""}, {"password", ""}, {kTokenKey, token}})) {
      logs::Error(serr);
      return model::ErrInternal;
    }
    if (model::Error werr = file.Save()) {
      logs::Error(werr);
      return model::ErrInternal;
    }

    std::string url = tools::settings::AppUrl() + "/cli-auth?token=" + http::EscapeComponent(token);
    if (model::Error oerr = tools::OpenUrl(url)) {
      if (!console_.IsTerminal()) {
        logs::Error(oerr);
        return model::ErrInternal;
      }
      // A person at the terminal opens the address in a browser elsewhere.
      // It carries the token: it is shown, never logged.
      logs::Debug(oerr.Message());
      console_.Write("Open this address in a browser to finish signing in:\n" + url + "\n");
    }
    return {};
  }

  model::Error SendToServer(const model::Schema& schema) override {
    if (model::Error err = sendASTToLambda(schema)) {
      logs::Error(err);
      return model::ErrInternal;
    }
    std::string url = tools::settings::AppUrl() + "/cli_threat_models/" +
                      http::EscapeComponent(schema.ThreatModelUuid);
    logs::Info("=====Successfully analyzed!=====");
    logs::InfoF("Continue creating: {}", url);
    if (model::Error oerr = tools::OpenUrl(url)) logs::Error(oerr);
    return {};
  }

 private:
  // The netrc file of the name in the home directory. `missing` tells that
  // there is no home directory or no such file.
  model::Result<netrc::Netrc> getNetrc(const std::string& name, bool& missing) {
    auto [home, herr] = tools::UserHomeDir();
    if (herr) {
      missing = true;
      return {{}, herr};
    }
    std::string file = tools::path::Join(home, name);
    auto [parsed, err] = netrc::ParseFile(file);
    if (err) missing = tools::NotExist(file);
    return {std::move(parsed), err};
  }

  // A new, empty netrc file of the name in the home directory; nothing is
  // written.
  model::Result<netrc::Netrc> createNetrc(const std::string& name) {
    auto [home, err] = tools::UserHomeDir();
    if (err) return {{}, err};
    return {netrc::Netrc(tools::path::Join(home, name)), {}};
  }

  // Uploads the Schema; errors are logged here, except the last, which the
  // caller logs.
  model::Error sendASTToLambda(const model::Schema& schema) {
    std::string body = model::ToJsonText(schema, model::JsonLayout::kCompact);
    auto [response, err] = http::DoPlatform(
        http::PlatformRequest("POST", tools::settings::UploadUrl() + "/v1", std::move(body),
                              http::kPlatformUploadTimeoutMs, http::kQuelvoUpload));
    if (err) {
      logs::Error(err);
      return model::ErrInternal;
    }
    if (response.StatusCode == 200) return {};
    logs::Info(http::PlatformStatusLine(response.StatusCode));
    return model::ErrInternal;
  }

  std::string siteName_;
  tools::Console console_;
};

}  // namespace

std::shared_ptr<IAuthUC> NewAuthUC(std::string site_name, tools::Console console) {
  return std::make_shared<authUC>(std::move(site_name), console);
}

}  // namespace tarvex::parts::auth::usecase
