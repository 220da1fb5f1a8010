// One profile of the profiles file.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvex::model {

struct Config {
  std::string Profile;           // the section name; no key of its own
  std::string AuthClientID;      // "auth.clientID"
  std::string AuthClientSecret;  // "auth.clientSecret" (a secret)
};

// One field of Config: its own name, its key in the profiles file (empty for
// a field without one) and the member it names. The reader, the writer and the
// list of allowed keys all take the keys from this one list, in field order.
struct ConfigField {
  std::string_view Name;
  std::string_view Key;
  std::string Config::*Member;
};

inline constexpr std::array<ConfigField, 3> kConfigFields = {{
    {"Profile", "", &Config::Profile},
    {"AuthClientID", "auth.clientID", &Config::AuthClientID},
    {"AuthClientSecret", "auth.clientSecret", &Config::AuthClientSecret},
}};

}  // namespace tarvex::model
