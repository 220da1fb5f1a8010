// The netrc reader and writer. The input is a netrc file. A file that reads
// takes the sign-in's update (its entry replaced, or added at the end) and is
// written and read back: the entry then holds the new token, and every other
// entry survives with its pairs, in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/infrastructure/netrc/netrc.h"
#include "support/fuzz.h"

namespace {

using namespace tarvex;

constexpr char kDomain[] = "quelvo.io";
constexpr char kToken[] = "0b1e6c1e-6a53-4d52-9c39-8c0de2f1a7d4";

// The entries of a file but the first one of the domain, which an update
// replaces.
std::vector<netrc::Machine> Others(const netrc::Netrc& file) {
  std::vector<netrc::Machine> out;
  const netrc::Machine* replaced = file.FindMachine(kDomain);
  for (const netrc::Machine& m : file.Machines()) {
    if (&m != replaced) out.push_back(m);
  }
  return out;
}

bool SameEntries(const std::vector<netrc::Machine>& a, const std::vector<netrc::Machine>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].IsDefault != b[i].IsDefault || a[i].Values != b[i].Values) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchDir() + "/home/.netrc";
  auto [file, err] =
      netrc::Netrc::Parse(path, std::string(reinterpret_cast<const char*>(data), size));
  if (err) return 0;
  for (const netrc::Machine& m : file.Machines()) {
    TARVEX_FUZZ_CHECK(m.Begin <= m.End && m.End <= file.Text().size());
  }
  const std::vector<netrc::Machine> others = Others(file);

  TARVEX_FUZZ_CHECK(
      !file.SetMachine(kDomain, {{"login", ""}, {"password", ""}, {"cli_token", kToken}}));
  TARVEX_FUZZ_CHECK(!file.Save());
  auto [back, berr] = netrc::ParseFile(path);
  TARVEX_FUZZ_CHECK(!berr);
  TARVEX_FUZZ_CHECK(back.Text() == file.Text());
  const netrc::Machine* entry = back.FindMachine(kDomain);
  // The empty login and password read as one pair.
  const netrc::Pairs written = {{"login", "password"}, {"cli_token", kToken}};
  TARVEX_FUZZ_CHECK(entry != nullptr && entry->Values == written);
  TARVEX_FUZZ_CHECK(SameEntries(Others(back), others));
  return 0;
}
