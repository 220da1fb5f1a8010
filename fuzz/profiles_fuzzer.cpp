// The profiles file. The input is a profiles file. A file that reads is
// written and read back to the same profiles (a client ID or secret "0" is
// written empty, a profile without a name is left out); `config set` on one
// profile keeps every other profile as it was. A file that does not read is
// refused by `config set` and stays as it was.
//
// Both hold unless a line "Profile=..." renamed a profile: a value holding
// "[name]" is a header wherever it stands, so once a renamed profile is
// written under its new name, such a value read back belongs to the profile
// it names (as it did when first read).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/parts/config/config.h"
#include "internal/parts/config/usecase/usecase.h"
#include "support/fuzz.h"

namespace {

using namespace tarvex;
using parts::config::Profiles;

constexpr char kProfile[] = "fuzz";

// The profiles as the written file reads back: keyed by their names.
Profiles AsWritten(const Profiles& profiles) {
  Profiles out;
  for (const auto& [key, config] : profiles) {
    if (config.Profile.empty()) continue;
    model::Config written = config;
    for (const auto& field : model::kConfigFields) {
      if (!field.Key.empty() && written.*(field.Member) == "0") written.*(field.Member) = "";
    }
    out[written.Profile] = written;
  }
  return out;
}

bool Renamed(const Profiles& profiles) {
  return std::any_of(profiles.begin(), profiles.end(),
                     [](const auto& entry) { return entry.first != entry.second.Profile; });
}

bool Same(const Profiles& a, const Profiles& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first) return false;
    for (const auto& field : model::kConfigFields) {
      if (i->second.*(field.Member) != j->second.*(field.Member)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto uc = parts::config::usecase::NewConfigUC();
  auto [profiles, err] = uc->Unmarshal(text);
  if (!err) {
    auto [back, berr] = uc->Unmarshal(uc->Marshal(profiles));
    TARVEX_FUZZ_CHECK(!berr);
    TARVEX_FUZZ_CHECK(Renamed(profiles) || Same(back, AsWritten(profiles)));
  }

  const std::string path = fuzz::ScratchDir() + "/home/.tarvex";
  fuzz::WriteFile(path, text);
  auto [updated, uerr] =
      parts::config::usecase::NewConfigUC()->Update(kProfile, {{"auth.clientID", "fuzzid"}});
  const std::string after = fuzz::ReadFile(path);
  if (err) {
    TARVEX_FUZZ_CHECK(uerr);
    TARVEX_FUZZ_CHECK(after == text);
    return 0;
  }
  TARVEX_FUZZ_CHECK(!uerr);
  Profiles expected = profiles;
  auto it = expected.find(kProfile);
  if (it == expected.end()) it = expected.emplace(kProfile, model::Config{kProfile, "", ""}).first;
  it->second.AuthClientID = "fuzzid";
  auto [written, werr] = uc->Unmarshal(after);
  TARVEX_FUZZ_CHECK(!werr);
  TARVEX_FUZZ_CHECK(Renamed(profiles) || Same(written, AsWritten(expected)));
  return 0;
}
