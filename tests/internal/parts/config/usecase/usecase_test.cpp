#include "internal/parts/config/usecase/usecase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/sandbox.h"
#include "tools/read_file.h"

namespace tarvex::parts::config::usecase {
namespace {

using testing::ReadFileOrEmpty;
using testing::Sandbox;

const char* const kNewFile = "[default]\nauth.clientID=\nauth.clientSecret=\n";

unsigned Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(ConfigUCTest, MissingFileIsCreatedWithTheDefaultProfile) {
  Sandbox sb;
  auto uc = NewConfigUC();
  auto [config, err] = uc->Get("default");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(config.Profile, "default");
  EXPECT_EQ(config.AuthClientID, "");
  EXPECT_EQ(config.AuthClientSecret, "");
  std::string file = sb.HomePath(".tarvex");
  EXPECT_EQ(ReadFileOrEmpty(file), kNewFile);
  EXPECT_EQ(std::string(kNewFile).size(), 44u);
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(sb.CountLogged("DBG", "Config file not found. Creating..."), 1);

  // Another profile: the same file, and the profile is not there.
  std::filesystem::remove(file);
  auto [other, oerr] = NewConfigUC()->Get("work");
  EXPECT_EQ(oerr.Message(), "no config provided for profile work");
  EXPECT_EQ(ReadFileOrEmpty(file), kNewFile);
}

TEST(ConfigUCTest, EmptyFileHoldsNoProfiles) {
  Sandbox sb;
  WriteFile(sb.HomePath(".tarvex"), "");
  auto uc = NewConfigUC();
  auto [all, err] = uc->GetAll();
  ASSERT_FALSE(err);
  EXPECT_TRUE(all.empty());
  auto [one, gerr] = uc->Get("default");
  EXPECT_EQ(gerr.Message(), "no config provided for profile default");
}

TEST(ConfigUCTest, MissingHomeIsAnError) {
  Sandbox sb;
  sb.SetEnv("HOME", std::nullopt);
  auto [config, err] = NewConfigUC()->Get("default");
  EXPECT_TRUE(err);
}

TEST(ConfigUCTest, UnmarshalFollowsTheGrammar) {
  Sandbox sb;
  auto uc = NewConfigUC();
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: accepted
    Profiles want;
  };
  const Case cases[] = {
      {"blank first line", "\n[default]\nauth.clientID=a\n", "failed to parse a file", {}},
      {"comment first", "# mine\n[default]\n", "failed to parse a file", {}},
      {"blank in key",
       "[default]\nauth.clientID = abc\n",
       "config file line 1. Unknown key 'auth.clientID '",
       {}},
      {"key in another case",
       "[default]\n\n\nauth.clientid=abc\n",
       "config file line 3. Unknown key 'auth.clientid'",
       {}},
      {"header line split at =",
       "[default]a=b\n",
       "config file line 0. Unknown key '[default]a'",
       {}},
      {"renamed to a name that does not read back",
       "[a]\nProfile=x.y\n",
       "config file line 1. Profile name contains illegal characters",
       {}},
      {"headers with other text",
       "  x[work] \nauth.clientID=a\n[b-c] [d]\n",
       "",
       {{"work", {"work", "a", ""}}, {"d", {"d", "", ""}}}},
      {"carriage returns kept",
       "[default]\r\nauth.clientID=abc\r\nauth.clientSecret=s\r\n",
       "",
       {{"default", {"default", "abc\r", "s\r"}}}},
      {"two = ignored, other text ignored",
       "[default]\nauth.clientSecret=a=b\nsome words\n\nauth.clientID=id\n",
       "",
       {{"default", {"default", "id", ""}}}},
      {"repeated header starts afresh, later key wins",
       "[a]\nauth.clientID=1\n[b]\nauth.clientID=2\nauth.clientID=3\n[a]\nauth.clientSecret=s\n",
       "",
       {{"a", {"a", "", "s"}}, {"b", {"b", "3", ""}}}},
      {"Profile renames",
       "[a]\nProfile=b\n[c]\nProfile=\n",
       "",
       {{"a", {"b", "", ""}}, {"c", {"", "", ""}}}},
      {"no final line feed", "[a]\nauth.clientID=x", "", {{"a", {"a", "x", ""}}}},
  };
  for (const auto& c : cases) {
    auto [got, err] = uc->Unmarshal(c.text);
    if (!c.error.empty()) {
      EXPECT_EQ(err.Message(), c.error) << c.name;
      continue;
    }
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (const auto& [name, want] : c.want) {
      ASSERT_TRUE(got.count(name)) << c.name << ": " << name;
      EXPECT_EQ(got[name].Profile, want.Profile) << c.name;
      EXPECT_EQ(got[name].AuthClientID, want.AuthClientID) << c.name;
      EXPECT_EQ(got[name].AuthClientSecret, want.AuthClientSecret) << c.name;
    }
  }
  EXPECT_TRUE(uc->Unmarshal("\n").Err.Is(model::ErrParseFile));
}

TEST(ConfigUCTest, MarshalWritesEveryNamedProfile) {
  Sandbox sb;
  auto uc = NewConfigUC();
  Profiles profiles = {
      {"a", {"a", "0", "s"}},
      {"b", {"renamed", "id", "0"}},
      {"c", {"", "lost", "lost"}},
  };
  EXPECT_EQ(uc->Marshal(profiles),
            "[a]\nauth.clientID=\nauth.clientSecret=s\n"
            "[renamed]\nauth.clientID=id\nauth.clientSecret=\n");
  EXPECT_EQ(uc->Marshal({}), "");
  EXPECT_EQ(uc->Marshal(MaskSecrets({{"a", {"a", "id", "s3cret-value"}}, {"b", {"b", "", ""}}})),
            "[a]\nauth.clientID=id\nauth.clientSecret=********\n"
            "[b]\nauth.clientID=\nauth.clientSecret=\n");
}

TEST(ConfigUCTest, UpdateAddsAProfileAndKeepsTheOthers) {
  Sandbox sb;
  sb.AddSecret("w0rkSecret");
  std::string file = sb.HomePath(".tarvex");
  WriteFile(file, "[default]\nauth.clientID=d\nauth.clientSecret=ds\n# note\n");
  auto uc = NewConfigUC();
  auto [config, err] = uc->Update("work", {{"auth.clientSecret", "w0rkSecret"}, {"other", "x"}});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(config.Profile, "work");
  EXPECT_EQ(config.AuthClientSecret, "w0rkSecret");
  EXPECT_EQ(sb.CountLogged("INF", "Profile not found! Creating..."), 1);
  EXPECT_EQ(ReadFileOrEmpty(file),
            "[default]\nauth.clientID=d\nauth.clientSecret=ds\n"
            "[work]\nauth.clientID=\nauth.clientSecret=w0rkSecret\n");
  EXPECT_EQ(Mode(file), 0600u);
  // The instance works on what it wrote; a fresh one reads the same.
  EXPECT_EQ(uc->Get("work").Value.AuthClientSecret, "w0rkSecret");
  EXPECT_EQ(NewConfigUC()->Get("default").Value.AuthClientID, "d");

  // The default profile is created without a line; a value 0 is stored empty.
  std::filesystem::remove(file);
  WriteFile(file, "");
  auto [d, derr] = NewConfigUC()->Update("default", {{"auth.clientID", "0"}});
  ASSERT_FALSE(derr);
  EXPECT_EQ(sb.CountLogged("INF", "Profile not found! Creating..."), 1);
  EXPECT_EQ(ReadFileOrEmpty(file), kNewFile);
  EXPECT_EQ(sb.Logged("w0rkSecret"), false);
}

TEST(ConfigUCTest, UpdateNeverRewritesARefusedFileOrABadName) {
  Sandbox sb;
  std::string file = sb.HomePath(".tarvex");
  const std::string broken = "[default]\nauth.clientID=a\nunknown=b\n";
  WriteFile(file, broken);
  auto [c1, err] = NewConfigUC()->Update("default", {{"auth.clientID", "x"}});
  EXPECT_EQ(err.Message(), "config file line 2. Unknown key 'unknown'");
  EXPECT_EQ(ReadFileOrEmpty(file), broken);

  // Written back, a value holding its own section's header would drop the
  // client ID read before it.
  const std::string header_in_value =
      "[default]\nauth.clientSecret=s3cr[default]t\nauth.clientID=abc\n";
  WriteFile(file, header_in_value);
  auto [c3, herr] = NewConfigUC()->Update("work", {{"auth.clientID", "x"}});
  EXPECT_EQ(herr.Message(),
            "config file: the value of 'auth.clientSecret' in profile default holds a section "
            "header; the file is left as it is");
  EXPECT_EQ(ReadFileOrEmpty(file), header_in_value);

  WriteFile(file, kNewFile);
  for (const char* name : {"", "a.b", "x_y"}) {
    auto [c2, nerr] = NewConfigUC()->Update(name, {{"auth.clientID", "x"}});
    EXPECT_TRUE(nerr.Is(model::ErrParseArguments)) << name;
  }
  EXPECT_EQ(ReadFileOrEmpty(file), kNewFile);
}

TEST(ConfigUCTest, UpdateKeepsALinkedFileLinked) {
  Sandbox sb;
  std::string real = sb.HomePath("dotfiles-tarvex");
  WriteFile(real, kNewFile);
  std::filesystem::create_symlink(real, sb.HomePath(".tarvex"));
  auto [c, err] = NewConfigUC()->Update("default", {{"auth.clientID", "id"}});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(std::filesystem::is_symlink(sb.HomePath(".tarvex")));
  EXPECT_EQ(ReadFileOrEmpty(real), "[default]\nauth.clientID=id\nauth.clientSecret=\n");
}

// A FIFO would never end the read, a device never end the file: both are
// refused with their reason, and neither is replaced.
TEST(ConfigUCTest, AProfilesFileThatIsNoRegularFileIsRefused) {
  for (const char* planted : {"fifo", "/dev/zero"}) {
    SCOPED_TRACE(planted);
    Sandbox sb;
    const std::string file = sb.HomePath(".tarvex");
    if (std::string(planted) == "fifo") {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(planted, file);
    }
    auto [config, err] = NewConfigUC()->Get("default");
    EXPECT_TRUE(err.Is(tools::ErrRefusedFile)) << err.Message();
    EXPECT_EQ(err.Message(), file + ": not a regular file");
    auto [updated, uerr] = NewConfigUC()->Update("default", {{"auth.clientID", "x"}});
    EXPECT_TRUE(uerr.Is(tools::ErrRefusedFile)) << uerr.Message();
    EXPECT_EQ(std::filesystem::symlink_status(file).type(),
              std::string(planted) == "fifo" ? std::filesystem::file_type::fifo
                                             : std::filesystem::file_type::symlink);
  }
}

TEST(ConfigUCTest, ValidateParams) {
  Sandbox sb;
  sb.AddSecret("s3-cret");
  auto uc = NewConfigUC();
  const std::string help = kConfigFieldsHelp;
  struct Case {
    std::string profile;
    std::vector<std::string> args;
    std::string error;  // empty: accepted
    bool wraps;         // the error counts as ErrParseArguments
    Values want;
  };
  const std::string p = "failed to parse arguments";
  const Case cases[] = {
      {"default", {}, p + ": no arguments given", true, {}},
      {"", {"auth.clientID=a"}, p + ": profile name '' contains illegal characters", true, {}},
      {"my.work",
       {"auth.clientID=a"},
       p + ": profile name 'my.work' contains illegal characters",
       true,
       {}},
      {"my_work",
       {"auth.clientID=a"},
       p + ": profile name 'my_work' contains illegal characters",
       true,
       {}},
      {"default",
       {"auth.clientID=abc", "auth.clientSecret", "xyz"},
       "",
       false,
       {{"auth.clientID", "abc"}, {"auth.clientSecret", "xyz"}}},
      {"Work2", {"auth.clientID", "1", "auth.clientID=2"}, "", false, {{"auth.clientID", "2"}}},
      {"default", {"auth.clientID"}, p + ": missing value", false, {}},
      {"default", {"auth.clientID", "abc", "auth.clientSecret"}, p + ": missing value", false, {}},
      {"default",
       {"auth.clientID", "x=y"},
       p + ": key 'auth.clientID' is missing value",
       false,
       {}},
      {"default", {"auth.clientID="}, p + ": no arguments given", true, {}},
      {"default", {"=abc"}, p + ": no arguments given", true, {}},
      {"default", {"a=b=c"}, p + ": unable to parse arguments", true, {}},
      {"default", {"auth.clientId=abc"}, p + ": incorrect key 'auth.clientId'\n" + help, true, {}},
      {"default",
       {"auth.clientID=a-b"},
       p + ": argument 'a-b' contains illegal characters",
       true,
       {}},
      {"default",
       {"auth.clientSecret=s3-cret"},
       p + ": value of 'auth.clientSecret' contains illegal characters",
       true,
       {}},
      {"default",
       {"auth.clientsecret", "s3-cret"},
       p + ": value of 'auth.clientsecret' contains illegal characters",
       true,
       {}},
      // A refused character is found before an unknown key.
      {"default",
       {"unknown=1", "auth.clientID=a b"},
       p + ": argument 'a b' contains illegal characters",
       true,
       {}},
  };
  for (const auto& c : cases) {
    auto [got, err] = uc->ValidateParams({c.profile, c.args});
    sb.Check(err.Message());
    std::string label = c.profile + " " + ::testing::PrintToString(c.args);
    if (!c.error.empty()) {
      EXPECT_EQ(err.Message(), c.error) << label;
      EXPECT_EQ(err.Is(model::ErrParseArguments), c.wraps) << label;
      continue;
    }
    ASSERT_FALSE(err) << label << ": " << err.Message();
    EXPECT_EQ(got, c.want) << label;
  }
}

}  // namespace
}  // namespace tarvex::parts::config::usecase
