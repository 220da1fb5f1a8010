#include "cmd/on_exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "support/run.h"
#include "tools/env.h"

namespace tarvex::cmd {

// Outside the anonymous namespace so that its name shows in the trace.
__attribute__((noinline)) int DeepThrowForTest(int depth) {
  if (depth == 0) throw std::runtime_error("boom");
  return DeepThrowForTest(depth - 1) + 1;
}

namespace {

// Runs fn with standard output sent to a file and returns what it wrote.
template <typename Fn>
std::string CaptureStdout(Fn fn) {
  testing::TempDir dir;
  std::string file = dir.path() + "/out";
  fflush(stdout);
  int saved = dup(1);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  fn();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return testing::ReadFileOrEmpty(file);
}

std::exception_ptr Failure() {
  try {
    DeepThrowForTest(3);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(OnExitTest, NoFailureDoesNothing) {
  EXPECT_EQ(CaptureStdout([] { onExit(nullptr); }), "");
}

TEST(OnExitTest, DevelopmentPrintsReasonAndTheThrowersStack) {
  tools::SetBuildEnvironment("test");
  std::exception_ptr failure = Failure();
  std::string out = CaptureStdout([&] { onExit(failure); });
  const std::string head =
      "Application exited with unexpected error, reason: boom.\nStack trace:\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  // The trace was taken where the failure was raised, before unwinding: it
  // holds the test's frames but not the handler's.
  EXPECT_NE(out.find("testing::Test::Run"), std::string::npos) << out;
  EXPECT_EQ(out.find("onExit"), std::string::npos) << out;
  EXPECT_LE(out.size(), head.size() + 65536);
}

TEST(OnExitTest, ControlBytesOfTheReasonAreShownEscaped) {
  tools::SetBuildEnvironment("test");
  std::exception_ptr failure;
  try {
    throw std::runtime_error("bad name \x1b]0;title\x07");
  } catch (...) {
    failure = std::current_exception();
  }
  std::string out = CaptureStdout([&] { onExit(failure); });
  EXPECT_NE(out.find("reason: bad name \\x1b]0;title\\x07."), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST(OnExitTest, ProductionWritesTheTraceIntoACrashLog) {
  testing::TempDir dir;
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  tools::SetBuildEnvironment("prod");
  std::exception_ptr failure = Failure();
  std::string out = CaptureStdout([&] { onExit(failure); });
  tools::SetBuildEnvironment("test");
  std::filesystem::current_path(cwd);

  const std::string head = "Application exited with unexpected error, reason: boom.\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  std::string rest = out.substr(head.size());
  ASSERT_EQ(rest.rfind("Logs were successfully written to logs-", 0), 0u) << rest;
  std::string name = rest.substr(std::string("Logs were successfully written to ").size());
  name = name.substr(0, name.size() - 2);  // ".\n"
  EXPECT_EQ(name.size(), 5u + 19u);
  std::string trace = testing::ReadFileOrEmpty(dir.path() + "/quelvo-tarvex-logs/" + name);
  EXPECT_NE(trace.find("testing::Test::Run"), std::string::npos);
  EXPECT_EQ(out.find("testing::Test::Run"), std::string::npos);
}

TEST(OnExitTest, FatalSignalReportsAndExitsOne) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        InstallCrashSignalHandlers();
        std::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(1),
      "Application exited with unexpected error, reason: signal SIGSEGV: segmentation violation");
}

}  // namespace
}  // namespace tarvex::cmd
