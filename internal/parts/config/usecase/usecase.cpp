#include "internal/parts/config/usecase/usecase.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "internal/domain/model/analysis.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/file_lock.h"
#include "tools/os.h"
#include "tools/path.h"
#include "tools/read_file.h"
#include "tools/strings.h"
#include "tools/terminal_text.h"

namespace tarvex::parts::config::usecase {

namespace {

constexpr const char* kFileName = ".tarvex";
constexpr std::string_view kSecretKey = "auth.clientSecret";

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name of the first "[name]" run in the line, with a name of one or more
// ASCII letters or digits.
std::optional<std::string_view> HeaderName(std::string_view line) {
  for (size_t open = line.find('['); open != std::string_view::npos;
       open = line.find('[', open + 1)) {
    size_t end = open + 1;
    while (end < line.size() && IsAlnum(line[end])) ++end;
    if (end > open + 1 && end < line.size() && line[end] == ']') {
      return line.substr(open + 1, end - open - 1);
    }
  }
  return std::nullopt;
}

// The field of Config that a key of the file names: its serialised name, or
// its own name for the field without one.
const model::ConfigField* FieldOfKey(std::string_view key) {
  for (const auto& field : model::kConfigFields) {
    if (field.Key.empty() ? key == field.Name : key == field.Key) return &field;
  }
  return nullptr;
}

bool IsAllowedChar(char c) { return IsAlnum(c) || c == '.' || c == '_'; }

bool IsSecretKey(std::string_view key) { return tools::EqualFold(key, kSecretKey); }

class configUC : public IConfigUC {
 public:
  model::Result<model::Config> Get(const std::string& profile) override {
    auto [profiles, err] = GetAll();
    if (err) return {{}, err};
    auto it = profiles.find(profile);
    if (it == profiles.end()) {
      return {{}, model::Error::New(fmt::format("no config provided for profile {}", profile))};
    }
    return {it->second, {}};
  }

  model::Result<Profiles> GetAll() override {
    auto [file, err] = getConfigFile();
    if (err) return {{}, err};
    return Unmarshal(file.File);
  }

  model::Result<Profiles> Unmarshal(const std::string& data) override {
    Profiles profiles;
    if (data.empty()) return {std::move(profiles), {}};
    std::string_view rest = data;
    std::string current;
    for (size_t index = 0;; ++index) {
      size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (auto name = HeaderName(line)) {
        current = std::string(*name);
        profiles[current] = model::Config{current, {}, {}};
      } else if (index == 0) {
        return {{}, model::ErrParseFile};
      }
      size_t eq = line.find('=');
      if (eq != std::string_view::npos && line.find('=', eq + 1) == std::string_view::npos) {
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        const model::ConfigField* field = FieldOfKey(key);
        if (field == nullptr) {
          return {
              {},
              model::Error::New(fmt::format("config file line {}. Unknown key '{}'", index, key))};
        }
        // A profile renamed to a name that would not read back as its own
        // section would merge into another one when written.
        if (field->Key.empty() && !value.empty() && !IsValidProfileName(std::string(value))) {
          return {{},
                  model::Error::New(fmt::format(
                      "config file line {}. Profile name contains illegal characters", index))};
        }
        profiles[current].*(field->Member) = std::string(value);
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    return {std::move(profiles), {}};
  }

  std::string Marshal(const Profiles& profiles) override {
    std::string out;
    for (const auto& [name, config] : profiles) {
      if (config.Profile.empty()) continue;
      out += "[" + config.Profile + "]\n";
      for (const auto& field : model::kConfigFields) {
        if (field.Key.empty()) continue;
        const std::string& value = config.*(field.Member);
        out.append(field.Key);
        out += "=";
        if (value != "0") out += value;
        out += "\n";
      }
    }
    return out;
  }

  model::Result<model::Config> Update(const std::string& profile, const Values& values) override {
    if (!IsValidProfileName(profile)) return {{}, illegalProfileName(profile)};
    // Other runs may change the file at the same time: it is read afresh and
    // rewritten under its lock, so no run loses what another wrote.
    auto [path, perr] = configPath();
    if (perr) return {{}, perr};
    auto [lock, lerr] = tools::FileLock::Take(path);
    if (lerr) return {{}, lerr};
    auto [file, ferr] = loadConfigFile(path);
    if (ferr) return {{}, ferr};
    auto [profiles, err] = Unmarshal(file.File);
    if (err) return {{}, err};
    auto it = profiles.find(profile);
    if (it == profiles.end()) {
      if (profile != "default") logs::Info("Profile not found! Creating...");
      it = profiles.emplace(profile, model::Config{profile, {}, {}}).first;
    }
    update(it->second, values);
    if (model::Error herr = headerInValue(profiles)) return {{}, herr};
    std::string text = Marshal(profiles);
    if (model::Error werr = tools::WriteFileAtomic(path, text, tools::kUserSecretFile)) {
      return {{}, werr};
    }
    file_->File = std::move(text);
    return {it->second, {}};
  }

  model::Result<Values> ValidateParams(const Params& params) override {
    const std::string& base = model::ErrParseArguments.Message();
    if (params.Args.empty()) {
      return {{}, model::Error::Wrapf(model::ErrParseArguments, "{}: no arguments given", base)};
    }
    if (!IsValidProfileName(params.Profile)) return {{}, illegalProfileName(params.Profile)};

    Values pairs;
    std::vector<std::string> order;
    auto record = [&](const std::string& key, const std::string& value) -> model::Error {
      if (model::Error err = validate(key)) return err;
      if (model::Error err = validate(value, IsSecretKey(key) ? key : std::string())) return err;
      if (pairs.find(key) == pairs.end()) order.push_back(key);
      pairs[key] = value;
      return {};
    };
    std::optional<std::string> pending;
    const auto& args = params.Args;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      size_t eq = arg.find('=');
      if (eq != std::string::npos && arg.find('=', eq + 1) != std::string::npos) {
        return {
            {},
            model::Error::Wrapf(model::ErrParseArguments, "{}: unable to parse arguments", base)};
      }
      if (eq != std::string::npos) {
        if (pending) {
          return {{},
                  model::Error::New(fmt::format("{}: key '{}' is missing value", base, *pending))};
        }
        if (model::Error err = record(arg.substr(0, eq), arg.substr(eq + 1))) return {{}, err};
        continue;
      }
      if (args.size() == 1) return {{}, model::Error::New(fmt::format("{}: missing value", base))};
      if (pending) {
        if (model::Error err = record(*pending, arg)) return {{}, err};
        pending.reset();
      } else if (i + 1 == args.size()) {
        return {{}, model::Error::New(fmt::format("{}: missing value", base))};
      } else {
        pending = arg;
      }
    }
    std::vector<std::string> allowed = getAllowedKeys();
    for (const std::string& key : order) {
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
        // The help text keeps its lines; the key given is escaped.
        return {
            {},
            model::Error::WrapLines(model::ErrParseArguments,
                                    fmt::format("{}: incorrect key '{}'\n{}", base,
                                                tools::EscapeTerminal(key), kConfigFieldsHelp))};
      }
    }
    return {std::move(pairs), {}};
  }

 private:
  // The path of the profiles file in the home directory.
  static model::Result<std::string> configPath() {
    auto [home, err] = tools::UserHomeDir();
    if (err) return {{}, err};
    return {tools::path::Join(home, kFileName), {}};
  }

  // The profiles file, from the cache or from disk (created when missing,
  // under the file's lock, so a file another run is writing is not
  // replaced by the new one).
  model::Result<model::FileData> getConfigFile() {
    if (file_) return {*file_, {}};
    auto [path, err] = configPath();
    if (err) return {{}, err};
    if (!tools::NotExist(path)) return loadConfigFile(path);
    auto [lock, lerr] = tools::FileLock::Take(path);
    if (lerr) return {{}, lerr};
    return loadConfigFile(path);
  }

  // The profiles file read from disk, created first when missing; it becomes
  // the instance's cache.
  model::Result<model::FileData> loadConfigFile(const std::string& path) {
    if (tools::NotExist(path)) {
      logs::Debug("Config file not found. Creating...");
      std::string text = Marshal({{"default", model::Config{"default", {}, {}}}});
      if (model::Error werr = tools::WriteFileAtomic(path, text, tools::kUserSecretFile)) {
        return {{}, werr};
      }
    }
    auto [bytes, rerr] = tools::ReadFile(path, tools::kNoProject);
    if (rerr) return {{}, rerr};
    file_ = model::FileData{path, path, {}, std::move(bytes), nullptr};
    return {*file_, {}};
  }

  // Sets the fields of the profile whose keys are in the map.
  static void update(model::Config& config, const Values& values) {
    for (const auto& field : model::kConfigFields) {
      if (field.Key.empty()) continue;
      auto it = values.find(std::string(field.Key));
      if (it != values.end()) config.*(field.Member) = it->second;
    }
  }

  // A value holding a section header ("[name]") would start that section
  // when the written file is read back, dropping what was read for it before:
  // such profiles are not written. The error names the key, never the value.
  static model::Error headerInValue(const Profiles& profiles) {
    for (const auto& [name, config] : profiles) {
      if (config.Profile.empty()) continue;
      for (const auto& field : model::kConfigFields) {
        if (!field.Key.empty() && HeaderName(config.*(field.Member))) {
          return model::Error::New(fmt::format(
              "config file: the value of '{}' in profile {} holds a section header; the file "
              "is left as it is",
              field.Key, config.Profile));
        }
      }
    }
    return {};
  }

  static std::vector<std::string> getAllowedKeys() {
    std::vector<std::string> keys;
    for (const auto& field : model::kConfigFields) {
      if (!field.Key.empty()) keys.emplace_back(field.Key);
    }
    return keys;
  }

  // Checks one key or value. A refused secret is named by its key, never
  // repeated.
  static model::Error validate(const std::string& text, const std::string& secret_key = "") {
    const std::string& base = model::ErrParseArguments.Message();
    if (text.empty()) {
      return model::Error::Wrapf(model::ErrParseArguments, "{}: no arguments given", base);
    }
    if (std::all_of(text.begin(), text.end(), IsAllowedChar)) return {};
    if (!secret_key.empty()) {
      return model::Error::Wrapf(model::ErrParseArguments,
                                 "{}: value of '{}' contains illegal characters", base, secret_key);
    }
    return model::Error::Wrapf(model::ErrParseArguments,
                               "{}: argument '{}' contains illegal characters", base, text);
  }

  static model::Error illegalProfileName(const std::string& name) {
    return model::Error::Wrapf(model::ErrParseArguments,
                               "{}: profile name '{}' contains illegal characters",
                               model::ErrParseArguments.Message(), name);
  }

  std::optional<model::FileData> file_;
};

}  // namespace

std::shared_ptr<IConfigUC> NewConfigUC() { return std::make_shared<configUC>(); }

}  // namespace tarvex::parts::config::usecase
