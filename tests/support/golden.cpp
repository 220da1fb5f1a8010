/*
 * Compares test output with a stored file, or rewrites that file when an environment variable asks
 * for it, and finds the fixtures such files belong to. The JSON overload of ExpectGolden renders
 * text and hands it to the string overload, which checks the variable first and then writes or
 * compares. The finders return sorted paths relative to the given root.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "support/run.h"

namespace tarvex::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUpdateVariable = "TARVEX_UPDATE_GOLDEN";

}  // namespace

bool UpdatingGoldens() {
  const char* value = std::getenv(kUpdateVariable);
  return value != nullptr && std::string_view(value) == "1";
}

void ExpectGolden(const std::string& got, const fs::path& path) {
  if (const char* value = std::getenv(kUpdateVariable); value != nullptr && *value != '\0' &&
                                                        std::string_view(value) != "0" &&
                                                        std::string_view(value) != "1") {
    ADD_FAILURE() << kUpdateVariable << "=" << value
                  << ": set it to 1 to rewrite goldens, or to 0 (or unset it) to compare";
    return;
  }
  const bool exists = fs::exists(path);
  if (UpdatingGoldens()) {
    // The existence test matters when `got` is empty: a missing file also reads as empty, and
    // would otherwise count as up to date and never be created.
    if (exists && ReadFileOrEmpty(path.string()) == got) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << got;
    // Closing flushes the buffer, so the check below also sees a late write error.
    out.close();
    if (!out) {
      ADD_FAILURE() << "cannot write golden " << path;
    } else {
      std::cerr << "golden written: " << path.string() << "\n";
    }
    return;
  }
  if (!exists) {
    ADD_FAILURE() << "no golden " << path << " (" << kUpdateVariable << "=1 writes it)";
    return;
  }
  EXPECT_EQ(got, ReadFileOrEmpty(path.string()))
      << "golden " << path << " (" << kUpdateVariable << "=1 rewrites it)";
}

void ExpectGolden(const nlohmann::ordered_json& got, const fs::path& path) {
  ExpectGolden(got.dump(2) + "\n", path);
}

fs::path AnalyzerTestdata() { return fs::path(TARVEX_TESTDATA_DIR) / "analyzer"; }

std::vector<fs::path> FixtureFiles(const fs::path& root, const fs::path& folder,
                                   std::initializer_list<std::string_view> extensions) {
  std::vector<fs::path> out;
  // With an error code, a missing folder gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root / folder, ec)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() &&
        std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
      out.push_back(folder / entry.path().filename());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> GoldenEntries(const fs::path& root, const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root / folder, ec)) {
    if (entry.path().extension() != ".json") continue;
    // Only the last extension goes: app.js.json leads to app.js, which must exist as a regular
    // file.
    const fs::path source = fs::path(entry.path()).replace_extension();
    if (fs::is_regular_file(source)) out.push_back(fs::relative(source, root));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string TestName(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    // a-b.js becomes a_b_js, so texts that differ only in punctuation give the same name. The cast
    // is needed because isalnum is undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

}  // namespace tarvex::testing
