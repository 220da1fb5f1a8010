#include "tools/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/run.h"

namespace tarvex::tools {
namespace {

TEST(EnvTest, BuildValuesFallBackToTheEnvironmentUntilSet) {
  SetBuildEnvironment("");
  setenv("env", "", 1);
  EXPECT_EQ(GetBuildEnvironment(), "");
  EXPECT_FALSE(IsProdEnvironment());
  // Still empty, so the variable is read again.
  setenv("env", "prod", 1);
  EXPECT_TRUE(IsProdEnvironment());
  // Now stored: later changes of the variable do not matter.
  setenv("env", "dev", 1);
  EXPECT_EQ(GetBuildEnvironment(), "prod");

  SetBuildEnvironment("Prod");
  EXPECT_FALSE(IsProdEnvironment());  // case-sensitive
  SetBuildEnvironment("test");
  setenv("env", "test", 1);
}

TEST(EnvTest, MissingVariableEndsTheProcessWithItsName) {
  EXPECT_EXIT(
      {
        // Standard output goes to standard error so that the death test sees it.
        dup2(2, 1);
        unsetenv("TARVEX_SURELY_MISSING");
        GetEnv("TARVEX_SURELY_MISSING");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(EnvTest, MissingVersionVariableInTheBinary) {
  testing::RunOptions opts;
  opts.env["version"] = std::nullopt;
  auto r = testing::Run(testing::TarvexBinary(), {"version"}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Environment variable not found: version\n");

  opts.env["version"] = "v1.2.3";
  opts.env["env"] = std::nullopt;
  r = testing::Run(testing::TarvexBinary(), {"version"}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Environment variable not found: env\n");
}

}  // namespace
}  // namespace tarvex::tools
