// The files a run writes beside the user's own, end to end: who owns them
// afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace tarvex::commands {
namespace {

using testing::Has;
using testing::RunResult;

constexpr const char* kAccessToken = "access-token-written";

class WrittenFilesE2ETest : public testing::EndToEndTest {
 protected:
  WrittenFilesE2ETest() { sb_.AddSecret(kAccessToken); }
};

// Run as root (sudo -E, a container with the home mounted) in a user's home
// and working directory, every command leaves the files it replaces, and the
// lock files it makes beside them, to their owner, with their modes. CI runs
// the tests as root.
TEST_F(WrittenFilesE2ETest, ARunAsRootKeepsTheOwnersOfTheFilesItReplaces) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: runs as root in another user's home";
  constexpr uid_t kUser = 65534;  // nobody
  constexpr gid_t kGroup = 65534;
  platform_.AddClient("root1", "rootsecret1", kAccessToken);
  WriteProfiles("[default]\nauth.clientID=u\nauth.clientSecret=s\n");
  const std::string netrc = sb_.HomePath(".netrc");
  work_.Write("netrc", "machine other.example\n  login me\n  password pw\n");
  ASSERT_EQ(rename((work_.path() + "/netrc").c_str(), netrc.c_str()), 0);
  work_.Write("result.json", "old");
  work_.Write("proj/app.js", "const express = require('express');\n");
  work_.Write("proj/tarvex.yaml", "scenarios: []\n");
  struct File {
    std::string path;
    mode_t mode;
  };
  const std::vector<File> replaced = {{sb_.HomePath(".tarvex"), 0600},
                                      {netrc, 0600},
                                      {work_.path() + "/result.json", 0644},
                                      {work_.path() + "/proj/tarvex.yaml", 0640}};
  for (const std::string& dir : {sb_.Home(), work_.path(), work_.path() + "/proj"}) {
    ASSERT_EQ(chown(dir.c_str(), kUser, kGroup), 0);
  }
  for (const File& f : replaced) {
    ASSERT_EQ(chown(f.path.c_str(), kUser, kGroup), 0) << f.path;
    ASSERT_EQ(chmod(f.path.c_str(), f.mode), 0) << f.path;
  }

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"config", "set", "auth.clientID=root1", "auth.clientSecret=rootsecret1"},
           {"login"},
           {"analyze", "-s", "proj/app.js"},
           {"walk", "template", "proj"}}) {
    RunResult r = Tarvex(args);
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(args) << "\n" << r.err;
  }

  std::vector<File> owned = replaced;
  owned.push_back({sb_.HomePath(".tarvex.lock"), 0600});
  owned.push_back({netrc + ".lock", 0600});
  for (const File& f : owned) {
    struct stat st {};
    ASSERT_EQ(stat(f.path.c_str(), &st), 0) << f.path;
    EXPECT_EQ(st.st_uid, kUser) << f.path;
    EXPECT_EQ(st.st_gid, kGroup) << f.path;
    EXPECT_EQ(st.st_mode & 0777, f.mode) << f.path;
  }
  // Each was written anew.
  EXPECT_TRUE(Has(Profiles(), "auth.clientID=root1"));
  EXPECT_TRUE(Has(testing::ReadFileOrEmpty(netrc), "machine other.example"));
  EXPECT_TRUE(Has(testing::ReadFileOrEmpty(netrc), "cli_token "));
  EXPECT_TRUE(Has(work_.Read("result.json"), "threat_modal_uuid"));
  EXPECT_TRUE(Has(work_.Read("proj/tarvex.yaml"), "ThreatModelOne"));
}

// A writer killed by SIGKILL leaves its temporary file, a full copy of the
// credentials. The writers of the profiles file and the netrc hold the file's
// lock, so the next one removes what earlier ones left of that file; nothing
// else goes, nor does anything beside result.json, which parallel runs may be
// writing without a lock.
TEST_F(WrittenFilesE2ETest, TemporaryFilesOfKilledWritersAreRemovedUnderTheLock) {
  platform_.AddClient("cid9", "secret9", kAccessToken);
  const std::string uuid = "0b5e8c1e-7f4a-4c2d-9e3b-5a6f7d8c9e0f";
  struct Planted {
    std::string path;
    bool removed;
  };
  const std::vector<Planted> planted = {
      {sb_.HomePath("..tarvex.tmp-" + uuid), true},
      {sb_.HomePath("..netrc.tmp-" + uuid), true},
      {sb_.HomePath("..tarvex.tmp-notes"), false},
      {sb_.HomePath(".other.tmp-" + uuid), false},
      {work_.path() + "/.result.json.tmp-" + uuid, false},
  };
  for (const Planted& p : planted) {
    std::ofstream(p.path) << "auth.clientSecret=old\n";
    ASSERT_FALSE(testing::ReadFileOrEmpty(p.path).empty()) << p.path;
  }
  work_.Write("app.js", "const express = require('express');\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"config", "set", "auth.clientID=cid9", "auth.clientSecret=secret9"},
           {"login"},
           {"analyze", "-s", "app.js"}}) {
    RunResult r = Tarvex(args);
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(args) << "\n" << r.err;
  }
  for (const Planted& p : planted) {
    EXPECT_EQ(testing::ReadFileOrEmpty(p.path).empty(), p.removed) << p.path;
  }
}

}  // namespace
}  // namespace tarvex::commands
