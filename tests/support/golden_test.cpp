// The update rule of golden files: only TARVEX_UPDATE_GOLDEN=1 rewrites.
#include "support/golden.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/run.h"
#include "support/scoped_env.h"

namespace tarvex::testing {
namespace {

namespace fs = std::filesystem;

// Each row sets the variable and the file, calls ExpectGolden once in its own temporary directory,
// and checks both the reported failure and the file left behind. Between them the rows cover
// unset, empty, 0, 1 and mistyped values.
TEST(ExpectGoldenTest, RewritesOnlyWhenAskedWithOne) {
  struct Case {
    std::optional<std::string> update;  // TARVEX_UPDATE_GOLDEN
    std::optional<std::string> golden;  // the file before, none when missing
    std::string failure;                // empty when the call passes
    std::optional<std::string> after;   // the file after
  };
  const std::string got = "{\"b\": 2}\n";
  const Case cases[] = {
      {std::nullopt, "{\"a\": 1}\n", "rewrites it", "{\"a\": 1}\n"},
      {"0", "{\"a\": 1}\n", "rewrites it", "{\"a\": 1}\n"},
      {"", "{\"a\": 1}\n", "rewrites it", "{\"a\": 1}\n"},
      {std::nullopt, got, "", got},
      {std::nullopt, std::nullopt, "no golden", std::nullopt},
      {"1", "{\"a\": 1}\n", "", got},
      {"1", std::nullopt, "", got},
      {"yes", "{\"a\": 1}\n", "set it to 1", "{\"a\": 1}\n"},
      {"true", std::nullopt, "set it to 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TARVEX_UPDATE_GOLDEN=" + c.update.value_or("(unset)") +
                 ", golden: " + c.golden.value_or("(none)"));
    TempDir dir;
    const fs::path path = fs::path(dir.path()) / "fixture.js.json";
    if (c.golden) dir.Write("fixture.js.json", *c.golden);
    ScopedEnv env({{"TARVEX_UPDATE_GOLDEN", c.update}});
    if (c.failure.empty()) {
      ExpectGolden(got, path);
    } else {
      // An expected failure has to be caught here, or it would fail this test too. The macro also
      // demands exactly one failure, whose message holds the given text.
      EXPECT_NONFATAL_FAILURE(ExpectGolden(got, path), c.failure);
    }
    // Existence is compared apart from the content, because a missing file reads as empty text.
    EXPECT_EQ(fs::exists(path), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(ReadFileOrEmpty(path.string()), *c.after);
    }
  }
}

}  // namespace
}  // namespace tarvex::testing
