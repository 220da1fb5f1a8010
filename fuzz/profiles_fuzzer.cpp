// The profiles file. The input is a profiles file. A file that reads is
// written and read back to the same profiles (a client ID or secret "0" is
// written empty, a profile without a name is left out); `config set` on one
// profile keeps every other profile as it was. A file that does not read is
// refused by `config set` and stays as it was.
//
// A value holding "[name]" is a section header wherever it stands: written
// back, it would start that section again and drop what was read for it
// before, so `config set` refuses such profiles and leaves the file as it is.
#include <cstddef>
#include <cstdint>
#include <regex>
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

// Whether a value of a written profile holds a section header.
bool HeaderInValue(const Profiles& profiles) {
  static const std::regex header(R"(\[[A-Za-z0-9]+\])");
  for (const auto& [key, config] : profiles) {
    if (config.Profile.empty()) continue;
    for (const auto& field : model::kConfigFields) {
      if (!field.Key.empty() && std::regex_search(config.*(field.Member), header)) return true;
    }
  }
  return false;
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
    TARVEX_FUZZ_CHECK(HeaderInValue(profiles) || Same(back, AsWritten(profiles)));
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
  Profiles expected = profiles;
  auto it = expected.find(kProfile);
  if (it == expected.end()) it = expected.emplace(kProfile, model::Config{kProfile, "", ""}).first;
  it->second.AuthClientID = "fuzzid";
  if (HeaderInValue(expected)) {
    TARVEX_FUZZ_CHECK(uerr);
    TARVEX_FUZZ_CHECK(after == text);
    return 0;
  }
  TARVEX_FUZZ_CHECK(!uerr);
  auto [written, werr] = uc->Unmarshal(after);
  TARVEX_FUZZ_CHECK(!werr);
  TARVEX_FUZZ_CHECK(Same(written, AsWritten(expected)));
  return 0;
}
