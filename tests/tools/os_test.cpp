/*
 * Exercises the file writers against real temporary directories, looking at content, mode, owner,
 * links and leftover files. The plain tests call WriteToFile, WriteFileAtomic and NotExist
 * directly. The ResultFileTest fixture changes the working directory and the build environment,
 * because the result writers use the relative name result.json and write nothing under "prod".
 * Both settings are shared by the whole process, so TearDown must put them back.
 */
#include "tools/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "internal/domain/model/schema.h"
#include "support/run.h"
#include "tools/env.h"
#include "tools/file_lock.h"

namespace tarvex::tools {
namespace {

TEST(OsTest, WriteToFileCreatesParentsAndReplacesContent) {
  testing::TempDir dir;
  std::string folder = dir.path() + "/a/b/c";
  ASSERT_FALSE(WriteToFile(folder, "log", "first content"));
  EXPECT_EQ(testing::ReadFileOrEmpty(folder + "/log"), "first content");
  // The second text is shorter than the first, so appending or overwriting without truncation
  // would leave part of "first content" behind.
  ASSERT_FALSE(WriteToFile(folder, "log", "2nd"));
  EXPECT_EQ(testing::ReadFileOrEmpty(folder + "/log"), "2nd");
}

TEST(OsTest, WriteToFileReplacesALinkAtTheNameAndLeavesItsTargetAlone) {
  testing::TempDir dir;
  dir.Write("target", "keep");
  std::string folder = dir.path() + "/logs";
  // This first write only creates the folder, which must exist before the link can be placed in
  // it.
  ASSERT_FALSE(WriteToFile(folder, "placeholder", ""));
  ASSERT_EQ(symlink((dir.path() + "/target").c_str(), (folder + "/log").c_str()), 0);
  ASSERT_FALSE(WriteToFile(folder, "log", "trace"));
  EXPECT_EQ(testing::ReadFileOrEmpty(dir.path() + "/target"), "keep");
  EXPECT_EQ(testing::ReadFileOrEmpty(folder + "/log"), "trace");
  struct stat st {};
  // lstat looks at the name itself; stat would follow a surviving link and report its regular
  // target.
  ASSERT_EQ(lstat((folder + "/log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(OsTest, WriteToFileReportsTheFirstFailure) {
  testing::TempDir dir;
  dir.Write("plain", "x");
  // "plain" is a regular file, so no folder can be created below it.
  model::Error err = WriteToFile(dir.path() + "/plain/sub", "log", "y");
  EXPECT_TRUE(err);
}

TEST(OsTest, AtomicWriteSetsModeAndLeavesNoTemporaryFiles) {
  testing::TempDir dir;
  std::string target = dir.path() + "/secret";
  dir.Write("secret", "old");
  ASSERT_FALSE(WriteFileAtomic(target, "new", {.secret = true}));
  EXPECT_EQ(testing::ReadFileOrEmpty(target), "new");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The target is the one entry expected; a temporary file left beside it would make the count 2.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // A folder that does not exist: the error is returned, nothing is written.
  EXPECT_TRUE(WriteFileAtomic(dir.path() + "/missing/x", "y"));
}

// Runs the result-file writers inside a temporary working directory under a
// chosen build environment.
class ResultFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBuildEnvironment("dev");
    // With a null buffer getcwd allocates the string itself, so it is copied and then freed.
    char* cwd = getcwd(nullptr, 0);
    previous_cwd_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    // Leaves the temporary directory before dir_ is destroyed, so later tests do not run in a
    // removed folder.
    ASSERT_EQ(chdir(previous_cwd_.c_str()), 0);
    SetBuildEnvironment("");  // back to reading the variable "env"
  }
  // Counts top-level entries only: a folder counts as one, whatever it holds.
  int Entries() const {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
      (void)e;
      ++n;
    }
    return n;
  }

  testing::TempDir dir_;
  std::string previous_cwd_;
};

// The token is filled in so that a test can see it blanked in the file; the lists stay empty and
// must appear as [] in the JSON.
model::Schema OneDiagramSchema(std::string title) {
  model::SchemaData d;
  d.Title = std::move(title);
  return model::Schema{.ThreatModelUuid = "u-1", .CliToken = "secret-token", .Data = {d}};
}

TEST_F(ResultFileTest, SchemaIsIndentedWithoutTheTokenAndReplacedWhole) {
  // The old content is longer than the new JSON, so a write in place without truncation would
  // leave a tail of x's.
  dir_.Write("result.json", std::string(4096, 'x'));
  ASSERT_FALSE(MakeResultFile(OneDiagramSchema("a<b")));
  EXPECT_EQ(dir_.Read("result.json"), R"({
    "threat_modal_uuid": "u-1",
    "cli_token": "",
    "data": [
        {
            "title": "a\u003cb",
            "nodes": [],
            "edges": [],
            "files": []
        }
    ]
}
)");
  // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat("result.json", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  ASSERT_FALSE(MakeFullResultFile({model::ThreatModelsData{"Common", {}}}));
  EXPECT_EQ(dir_.Read("result.json"),
            "[\n    {\n        \"title\": \"Common\",\n        \"canvasData\": []\n    }\n]\n");
  ASSERT_FALSE(MakeFullResultFile({}));
  EXPECT_EQ(dir_.Read("result.json"), "[]\n");
  EXPECT_EQ(Entries(), 1);  // no temporary file is left behind
}

TEST_F(ResultFileTest, ProductionWritesNothing) {
  SetBuildEnvironment("prod");
  ASSERT_FALSE(MakeResultFile(OneDiagramSchema("t")));
  ASSERT_FALSE(MakeFullResultFile({}));
  EXPECT_EQ(Entries(), 0);
  // The first half shows that no file is created; this one shows that an existing file is not
  // touched either.
  dir_.Write("result.json", "old");
  ASSERT_FALSE(MakeResultFile(OneDiagramSchema("t")));
  EXPECT_EQ(dir_.Read("result.json"), "old");
}

TEST_F(ResultFileTest, FailedWriteIsAnInternalErrorAndLeavesNoTrace) {
  // A folder in the file's place cannot be replaced by the rename.
  std::filesystem::create_directory(dir_.path() + "/result.json");
  // The file inside shows that the failed write did not clear the folder away to make room.
  dir_.Write("result.json/keep", "kept");
  model::Error err = MakeResultFile(OneDiagramSchema("t"));
  EXPECT_TRUE(err.Is(model::ErrInternal));
  EXPECT_EQ(err.Message(), "internal error: write result.json: Is a directory");
  err = MakeFullResultFile({});
  EXPECT_TRUE(err.Is(model::ErrInternal));
  EXPECT_EQ(dir_.Read("result.json/keep"), "kept");
  // The one entry is the result.json folder, so the temporary file was removed after the failure.
  EXPECT_EQ(Entries(), 1);
}

// The opposite of the result files: with these options the link survives and the file behind it
// gets the new content.
TEST(OsTest, AtomicWriteReplacesWhatALinkPointsTo) {
  testing::TempDir dir;
  std::string real = dir.Write("real", "old");
  std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(real, link);
  ASSERT_FALSE(WriteFileAtomic(link, "new", kUserSecretFile));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::ReadFileOrEmpty(real), "new");
}

// A result file planted as a link in the working directory is replaced by a
// new file; what it points to keeps its content and mode.
TEST_F(ResultFileTest, APlantedLinkIsReplacedNotWrittenThrough) {
  const std::string victim = dir_.Write("victim", "keep");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  std::filesystem::create_symlink(victim, dir_.path() + "/result.json");
  ASSERT_FALSE(MakeResultFile(OneDiagramSchema("t")));
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.path() + "/result.json"));
  EXPECT_NE(dir_.Read("result.json").find("\"threat_modal_uuid\""), std::string::npos);
  EXPECT_EQ(dir_.Read("victim"), "keep");
  struct stat st {};
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A replaced file keeps its mode (a file of secrets never more open than
// 0600); a new one gets the mode asked for.
TEST(OsTest, AtomicWriteKeepsTheModeOfAReplacedFile) {
  struct Case {
    const char* what;
    WriteOptions options;
    int before;  // -1: no file yet
    unsigned want;
  };
  // For secrets the old mode is cut down to the owner's bits: 0644 & 0600 = 0600, while 0400 stays
  // 0400. The existing result file keeps 0640 although 0666 is asked for.
  const std::vector<Case> cases = {
      {"template", {}, 0644, 0644},
      {"result file", {.mode = 0666, .apply_umask = true}, 0640, 0640},
      {"secrets, open to others", kUserSecretFile, 0644, 0600},
      {"secrets, read-only", kUserSecretFile, 0400, 0400},
      {"secrets, new", kUserSecretFile, -1, 0600},
      {"new file", {.mode = 0640}, -1, 0640},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so that "no file yet" is not spoiled by the file of the
    // case before.
    testing::TempDir dir;
    const std::string target = dir.path() + "/file";
    if (c.before >= 0) {
      dir.Write("file", "old");
      // Set explicitly, because the mode of a newly created file would otherwise depend on the
      // umask.
      ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.before)), 0);
    }
    ASSERT_FALSE(WriteFileAtomic(target, "new", c.options)) << c.what;
    EXPECT_EQ(testing::ReadFileOrEmpty(target), "new") << c.what;
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.want) << c.what;
  }
}

// Run as root in another user's folder (CI runs the tests as root): the
// replaced file and the lock file beside it stay the user's.
TEST(OsTest, AReplacedFileAndItsLockKeepTheirOwnerUnderRoot) {
  // Giving a file to another user needs root, so other users skip the test rather than fail it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: changes the owner of files";
  constexpr uid_t kUser = 65534;  // nobody
  constexpr gid_t kGroup = 65534;
  testing::TempDir dir;
  const std::string target = dir.Write("profiles", "old");
  ASSERT_EQ(chown(target.c_str(), kUser, kGroup), 0);
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  {
    // The lock is held during the write, as in real use, and released at the end of the block. Its
    // file must still exist afterwards, since the loop below reads its owner and mode.
    auto [lock, err] = FileLock::Take(target);
    ASSERT_FALSE(err) << err.Message();
    ASSERT_FALSE(WriteFileAtomic(target, "new", kUserSecretFile));
  }
  for (const std::string& path : {target, target + ".lock"}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, kUser) << path;
    EXPECT_EQ(st.st_gid, kGroup) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  EXPECT_EQ(testing::ReadFileOrEmpty(target), "new");
}

TEST(OsTest, NotExist) {
  testing::TempDir dir;
  std::string file = dir.Write("f", "content");
  EXPECT_FALSE(NotExist(file));
  EXPECT_TRUE(NotExist(dir.path() + "/missing"));
  // A path below a regular file fails with "not a directory" rather than "no such file", and must
  // count as missing too.
  EXPECT_TRUE(NotExist(file + "/below-a-file"));
}

}  // namespace
}  // namespace tarvex::tools
