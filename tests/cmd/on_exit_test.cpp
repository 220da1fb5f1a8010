#include "cmd/on_exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "internal/domain/model/schema.h"
#include "internal/parts/auth/usecase/usecase.h"
#include "internal/parts/config/usecase/usecase.h"
#include "support/run.h"
#include "support/scoped_env.h"
#include "tools/env.h"
#include "tools/os.h"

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

// A link planted at the crash-log folder's name is not followed, in either
// way of crashing: the folder is made anew in its place, and what the link
// pointed to is left alone.
TEST(OnExitTest, ACrashLogFolderPlantedAsALinkIsNotFollowed) {
  for (const bool by_signal : {false, true}) {
    testing::TempDir dir;
    testing::TempDir elsewhere;
    const std::string folder = dir.path() + "/quelvo-tarvex-logs";
    std::filesystem::create_directory_symlink(elsewhere.path(), folder);
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    tools::SetBuildEnvironment("prod");
    if (by_signal) {
      EXPECT_EXIT(
          {
            SetCrashEnvironmentIsProd(true);
            InstallCrashSignalHandlers();
            std::raise(SIGSEGV);
          },
          ::testing::ExitedWithCode(1), "");
    } else {
      (void)CaptureStdout([] { onExit(Failure()); });
    }
    tools::SetBuildEnvironment("test");
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::is_symlink(folder)) << by_signal;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << by_signal;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << by_signal;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << by_signal;
  }
}

// The writers of result.json, the profiles file and the netrc, stopped by
// SIGINT or SIGTERM between writing their temporary file and renaming it into
// place: the process ends by the signal, the file keeps what it held and no
// temporary file is left.
int g_stop_signal = 0;

TEST(OnExitTest, AStopSignalDuringAWriteLeavesNoTemporaryFile) {
  struct Writer {
    const char* file;
    void (*write)();
  };
  const Writer writers[] = {
      {"result.json", [] { (void)tools::MakeResultFile(model::Schema{}); }},
      {".tarvex",
       [] {
         (void)parts::config::usecase::NewConfigUC()->Update("default", {{"auth.clientID", "x"}});
       }},
      {".netrc", [] { (void)parts::auth::usecase::NewAuthUC("quelvo.test")->SignInViaBrowser(); }},
  };
  tools::SetBeforeRenameHook([](const std::string&) { std::raise(g_stop_signal); });
  for (const Writer& w : writers) {
    for (const int sig : {SIGINT, SIGTERM}) {
      const std::string what = std::string(w.file) + " " + strsignal(sig);
      testing::TempDir dir;
      const std::string old = w.file == std::string(".tarvex")
                                  ? "[default]\nauth.clientID=\nauth.clientSecret=\n"
                                  : "machine other.example\n  login me\n  password pw\n";
      dir.Write(w.file, old);
      testing::ScopedEnv env({{"HOME", dir.path()}, {"env", "dev"}});
      const std::string cwd = std::filesystem::current_path().string();
      std::filesystem::current_path(dir.path());
      g_stop_signal = sig;
      EXPECT_EXIT(
          {
            InstallStopSignalHandlers();
            w.write();
          },
          ::testing::KilledBySignal(sig), "")
          << what;
      std::filesystem::current_path(cwd);
      EXPECT_EQ(dir.Read(w.file), old) << what;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << what << ": " << entry.path();
      }
    }
  }
  tools::SetBeforeRenameHook(nullptr);
}

}  // namespace
}  // namespace tarvex::cmd
