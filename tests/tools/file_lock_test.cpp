#include "tools/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/run.h"

namespace tarvex::tools {
namespace {

TEST(FileLockTest, OneHolderAtATimeAndAWaitThatEnds) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/.profiles";
  auto [first, err] = FileLock::Take(file);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(first.Held());

  // Held elsewhere: an error that names the lock file, never a lock.
  auto [second, busy] = FileLock::Take(file, std::chrono::milliseconds(50));
  EXPECT_FALSE(second.Held());
  EXPECT_NE(busy.Message().find(file + ".lock: another run still holds it"), std::string::npos)
      << busy.Message();

  // Released when its holder goes away.
  { FileLock gone = std::move(first); }
  auto [third, free_err] = FileLock::Take(file, std::chrono::milliseconds(50));
  EXPECT_FALSE(free_err) << free_err.Message();
  EXPECT_TRUE(third.Held());

  EXPECT_TRUE(FileLock::Take(dir.path() + "/missing/.netrc").Err);
}

}  // namespace
}  // namespace tarvex::tools
