/*
 * Checks profile names and masks client secrets, the latter on its own copy of the map.
 */
#include "internal/parts/config/config.h"

namespace tarvex::parts::config {

bool IsValidProfileName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

Profiles MaskSecrets(Profiles profiles) {
  for (auto& [name, config] : profiles) {
    // An empty secret stays empty, so a missing one still shows as missing.
    if (!config.AuthClientSecret.empty()) config.AuthClientSecret = "********";
  }
  return profiles;
}

}  // namespace tarvex::parts::config
