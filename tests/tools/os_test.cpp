#include "tools/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/run.h"

namespace tarvex::tools {
namespace {

TEST(OsTest, WriteToFileCreatesParentsAndReplacesContent) {
  testing::TempDir dir;
  std::string folder = dir.path() + "/a/b/c";
  ASSERT_FALSE(WriteToFile(folder, "log", "first content"));
  EXPECT_EQ(testing::ReadFileOrEmpty(folder + "/log"), "first content");
  ASSERT_FALSE(WriteToFile(folder, "log", "2nd"));
  EXPECT_EQ(testing::ReadFileOrEmpty(folder + "/log"), "2nd");
}

TEST(OsTest, WriteToFileReportsTheFirstFailure) {
  testing::TempDir dir;
  dir.Write("plain", "x");
  model::Error err = WriteToFile(dir.path() + "/plain/sub", "log", "y");
  EXPECT_TRUE(err);
}

TEST(OsTest, AtomicWriteSetsModeAndLeavesNoTemporaryFiles) {
  testing::TempDir dir;
  std::string target = dir.path() + "/secret";
  dir.Write("secret", "old");
  ASSERT_FALSE(WriteFileAtomic(target, "new", 0600));
  EXPECT_EQ(testing::ReadFileOrEmpty(target), "new");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // A folder that does not exist: the error is returned, nothing is written.
  EXPECT_TRUE(WriteFileAtomic(dir.path() + "/missing/x", "y"));
}

}  // namespace
}  // namespace tarvex::tools
