#include <gtest/gtest.h>

#include "support/run.h"

namespace tarvex {
namespace {

testing::RunResult Tarvex(const std::vector<std::string>& args) {
  testing::RunOptions opts;
  opts.env["env"] = "test";
  opts.env["version"] = "v9.9.9";
  return testing::Run(testing::TarvexBinary(), args, opts);
}

TEST(MainTest, VersionLine) {
  for (auto args :
       {std::vector<std::string>{"version"}, {"-v"}, {"--version"}, {"version", "extra", "args"}}) {
    auto r = Tarvex(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out, "Quelvo Tarvex v9.9.9\n") << args[0];
  }
}

TEST(MainTest, RootPrintsHelpOnStandardOutput) {
  auto r = Tarvex({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("tarvex"), std::string::npos);
  EXPECT_NE(r.out.find("version"), std::string::npos);
  EXPECT_NE(r.out.find("Show current TX version"), std::string::npos);
}

TEST(MainTest, ParserRefusalsExitOne) {
  for (auto args : {std::vector<std::string>{"no-such-command"}, {"--no-such-flag"}, {"extra"}}) {
    auto r = Tarvex(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.out.find("Application exited"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarvex
