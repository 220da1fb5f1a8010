// The profiles file ".tarvex" in the user's home directory: named profiles
// holding the platform's client credentials, and the arguments of
// `config set`.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "internal/domain/model/config.h"
#include "internal/domain/model/errors.h"

namespace tarvex::parts::config {

// The arguments of `config set`.
struct Params {
  std::string Profile;            // the flag `profile`
  std::vector<std::string> Args;  // the positional arguments in order
};

// Profiles by the name of their section.
using Profiles = std::map<std::string, model::Config>;
// Keys of the profiles file to values.
using Values = std::map<std::string, std::string>;

// The help text of the configuration fields.
inline constexpr const char* kConfigFieldsHelp =
    "Available config fields:\n"
    "  auth.clientID        Client ID from the platform for authentication\n"
    "  auth.clientSecret    Client secret from the platform for authentication";

class IConfigUC {
 public:
  virtual ~IConfigUC() = default;

  // The named profile; "no config provided for profile <name>" when the file
  // has none.
  virtual model::Result<model::Config> Get(const std::string& profile) = 0;
  // Every profile of the file (possibly none).
  virtual model::Result<Profiles> GetAll() = 0;
  // Reads the text of a profiles file.
  virtual model::Result<Profiles> Unmarshal(const std::string& data) = 0;
  // The written form of the profiles (the secrets in full).
  virtual std::string Marshal(const Profiles& profiles) = 0;
  // Sets the keys of the named profile (created when missing) and rewrites
  // the file; gives the updated profile.
  virtual model::Result<model::Config> Update(const std::string& profile, const Values& values) = 0;
  // Checks the arguments of `config set` and gives the pairs they hold.
  virtual model::Result<Values> ValidateParams(const Params& params) = 0;
};

// Whether a profile name is one that the profiles file reads back as its own
// section: one or more ASCII letters or digits.
bool IsValidProfileName(const std::string& name);

// The profiles as they may be shown: every non-empty client secret replaced
// by a mask of fixed length (which tells nothing of the secret's length).
Profiles MaskSecrets(Profiles profiles);

}  // namespace tarvex::parts::config
