/*
 * Runs ReadFile against a real directory tree and checks whether each name is read, reported
 * missing, reported as a directory or refused, with a project root and without one. SetUp builds
 * the tree afresh for each test: a project, a folder outside it, links between them, a fifo and
 * files at the size limit. The second test changes a name between its examination and its opening
 * by means of a hook, which finds its link target in a variable set beforehand.
 */
#include "tools/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "support/run.h"

namespace tarvex::tools {
namespace {

// A failed assertion leaves only this helper, so SetUp goes on to its next step; the fatal failure
// then keeps the test body from running.
void Symlink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// A project beside a folder outside it; every link a project may hold.
class FileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("outside/secret.js", "secret");
    // create_directory makes one level only, so outside must already be there from the write
    // above.
    std::filesystem::create_directory(dir_.path() + "/outside/empty");
    dir_.Write("project/a.js", "a");
    dir_.Write("project/sub/b.js", "b");
    const std::string p = Project();
    Symlink(p + "/sub/b.js", p + "/inside.js");
    // A relative target is resolved from the folder holding the link, so this one means
    // project/sub/b.js.
    Symlink("sub/b.js", p + "/relative.js");
    Symlink(dir_.path() + "/outside/secret.js", p + "/out.js");
    Symlink(dir_.path() + "/outside", p + "/outdir");
    Symlink(dir_.path() + "/outside/empty", p + "/outempty");
    Symlink("/dev/zero", p + "/zero");
    Symlink(p + "/missing.js", p + "/dangling.js");
    // Opening a fifo for reading normally blocks until a writer comes, and none ever does here: a
    // plain blocking open would hang the test.
    ASSERT_EQ(mkfifo((p + "/fifo").c_str(), 0600), 0);
    // Sparse files: sizes at and over the limit cost no disk.
    for (auto [name, size] :
         {std::pair{"limit.js", kMaxFileSize}, std::pair{"big.js", kMaxFileSize + 1}}) {
      // resize_file needs an existing file, so Write makes it first and returns its path. The two
      // sizes stand on either side of the limit: exactly kMaxFileSize, and one byte more.
      std::filesystem::resize_file(dir_.Write(std::string("project/") + name, ""), size);
    }
  }
  std::string Project() const { return dir_.path() + "/project"; }

  testing::TempDir dir_;
};

TEST_F(FileReaderTest, ReadsPlainFilesOfTheProjectOnly) {
  enum Outcome { kRead, kMissing, kDirectory, kRefused };
  struct Case {
    const char* name;
    Outcome in_project;    // read with the project as root
    Outcome without_root;  // read with no project, as the user's own files are
    const char* reason;    // in the refusal's message
  };
  const Case cases[] = {
      {"a.js", kRead, kRead, ""},
      {"inside.js", kRead, kRead, ""},
      {"relative.js", kRead, kRead, ""},
      {"limit.js", kRead, kRead, ""},
      {"out.js", kRefused, kRead, "leads outside the project"},
      // A folder of the project that leads outside: caught on the opened file.
      {"outdir/secret.js", kRefused, kRead, "leads outside the project"},
      {"zero", kRefused, kRefused, ""},
      {"fifo", kRefused, kRefused, "not a regular file"},
      {"big.js", kRefused, kRefused, "larger than 16 MiB"},
      {"missing.js", kMissing, kMissing, ""},
      {"dangling.js", kMissing, kMissing, ""},
      {"sub", kDirectory, kDirectory, ""},
      {"outempty", kRefused, kDirectory, "leads outside the project"},
  };
  for (const Case& c : cases) {
    const std::string path = Project() + "/" + c.name;
    // Each name is read twice, as the root decides some outcomes: out.js is refused with the
    // project as root and read without one.
    for (const std::string& root : {Project(), std::string()}) {
      SCOPED_TRACE(std::string(c.name) + (root.empty() ? " without root" : " in the project"));
      const Outcome want = root.empty() ? c.without_root : c.in_project;
      auto [content, err] = ReadFile(path, root);
      switch (want) {
        case kRead:
          EXPECT_FALSE(err) << err.Message();
          break;
        case kMissing:
          EXPECT_TRUE(err.Is(model::ErrPathNotExist)) << err.Message();
          // The message names the path asked for, not where it leads: for dangling.js it is the
          // link's own path, though missing.js is what does not exist.
          EXPECT_EQ(err.Message(), path + ": No such file or directory");
          break;
        case kDirectory:
          EXPECT_TRUE(err.Is(model::ErrIsDirectory)) << err.Message();
          break;
        case kRefused:
          EXPECT_TRUE(err.Is(ErrRefusedFile)) << err.Message();
          EXPECT_EQ(err.Message().rfind(path + ": ", 0), 0u) << err.Message();
          if (!root.empty()) {
            EXPECT_NE(err.Message().find(c.reason), std::string::npos) << err.Message();
          }
          // A refusal must not hand over bytes read before it was decided.
          EXPECT_TRUE(content.empty());
          break;
      }
    }
  }
  // The loop checks only that reading gave no error. These two check the content: the link yields
  // its target's text, and a file at the limit comes back whole, not cut.
  EXPECT_EQ(ReadFile(Project() + "/relative.js", Project()).Value, "b");
  EXPECT_EQ(ReadFile(Project() + "/limit.js", Project()).Value.size(), kMaxFileSize);
}

// What stood at a name when it was examined may be swapped before it is
// opened; what is read is checked on the opened file.
std::string swap_to;
// Puts a link in place of the file itself. The hook is given only the name, so the target comes
// from swap_to; the file goes first because symlink fails on a name in use.
void SwapForLink(const std::string& name) {
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(symlink(swap_to.c_str(), name.c_str()), 0);
}
// Puts a link in place of the folder, so that the last part of the name is still a plain file.
// With project/sub leading to outside, project/sub/b.js reaches outside/b.js.
void SwapParentForLink(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(name).parent_path();
  std::filesystem::rename(folder, folder.string() + ".old");
  ASSERT_EQ(symlink(swap_to.c_str(), folder.c_str()), 0);
}

TEST_F(FileReaderTest, AFileSwappedAfterItWasExaminedIsNeverReadOutside) {
  struct Case {
    const char* name;
    BeforeOpenHook swap;
    std::string to;
    const char* reason;
  } cases[] = {
      {"a.js", SwapForLink, dir_.path() + "/outside/secret.js", "replaced by a symbolic link"},
      {"sub/b.js", SwapParentForLink, dir_.path() + "/outside", "leads outside the project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The swapped folder must hold a file of the same name, or sub/b.js would be reported missing
    // instead of refused.
    dir_.Write(std::string("outside/") + std::filesystem::path(c.name).filename().string(),
               "secret");
    swap_to = c.to;
    SetBeforeOpenHook(c.swap);
    auto [content, err] = ReadFile(Project() + "/" + c.name, Project());
    // Cleared before the checks, so that no later read swaps files too.
    SetBeforeOpenHook(nullptr);
    EXPECT_TRUE(err.Is(ErrRefusedFile)) << err.Message();
    EXPECT_NE(err.Message().find(c.reason), std::string::npos) << err.Message();
    EXPECT_NE(content, "secret");
  }
}

}  // namespace
}  // namespace tarvex::tools
