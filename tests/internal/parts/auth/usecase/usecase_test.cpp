#include "internal/parts/auth/usecase/usecase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/domain/model/uuid.h"
#include "standin/standin.h"
#include "support/sandbox.h"

namespace tarvex::parts::auth::usecase {
namespace {

using standin::Answer;
using standin::Platform;
using testing::ReadFileOrEmpty;

constexpr const char* kDomain = "quelvo.test";

// Gives the exact bytes a sign-in is expected to write. The login and password keys keep a
// trailing space and an empty value, which matters because the tests compare whole files.
std::string Entry(const std::string& token) {
  return "machine quelvo.test\n  login \n  password \n  cli_token " + token + "\n";
}

// Accepts lowercase version 4 text only. The length test comes first so that index 14, the version
// digit, exists when it is read.
bool IsUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f');
    // At the four dash positions only a dash passes; elsewhere only a lowercase hex digit does.
    if (dash ? s[i] != '-' : !hex) return false;
  }
  return s[14] == '4';
}

// The temporary stream is closed at the end of the statement, so the text is on file before the
// caller goes on. Binary mode keeps the bytes as given.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be examined gives 0, which fails a comparison with 0600. The mask drops the
// file type and special bits.
unsigned Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A sandbox whose platform is the stand-in; every request must be well formed.
class AuthUCTest : public ::testing::Test {
 protected:
  void SetUp() override { sb_.UsePlatform(platform_.Url()); }
  // Runs after the test body, so a malformed request fails even a test that does not look at the
  // requests.
  void TearDown() override {
    EXPECT_TRUE(platform_.Violations().empty()) << ::testing::PrintToString(platform_.Violations());
  }
  std::string Netrc() const { return sb_.HomePath(".netrc"); }
  // The token stored in the platform's entry.
  std::string StoredToken() const {
    // The key and its space take 10 characters and the token 36. The first match wins, so this
    // suits files with a single cli_token.
    std::string text = ReadFileOrEmpty(Netrc());
    size_t at = text.find("cli_token ");
    return at == std::string::npos ? "" : text.substr(at + 10, 36);
  }

  // Members are destroyed in reverse order: the platform goes before the sandbox that was given
  // its address.
  testing::Sandbox sb_;
  Platform platform_;
};

TEST_F(AuthUCTest, SignInCreatesTheEntryAndOpensTheSignInPage) {
  auto uc = NewAuthUC(kDomain);
  // An error converts to true when it holds a failure, so ASSERT_FALSE here means success.
  ASSERT_FALSE(uc->SignInViaBrowser());
  std::string token = StoredToken();
  // The token is made during the sign-in, so it can be registered only once it has been read back
  // from the file.
  sb_.AddSecret(token);
  EXPECT_EQ(ReadFileOrEmpty(Netrc()), Entry(token));
  EXPECT_TRUE(IsUuid(token)) << token;
  EXPECT_EQ(Mode(Netrc()), 0600u);
  EXPECT_EQ(sb_.CountLogged("INF", "Can't detect .netrc file, attempting to create a new one..."),
            1);
  EXPECT_EQ(sb_.CountLogged("INF", "Successfully created " + Netrc() + " file"), 1);
  EXPECT_EQ(sb_.OpenedUrls(1),
            std::vector<std::string>{platform_.Url() + "/cli-auth?token=" + token});

  // Before the page is completed the token does not count; afterwards it does.
  EXPECT_FALSE(uc->CheckIsAuth().IsAuth);
  platform_.AddSignedInToken(token);
  AuthCheck check = uc->CheckIsAuth();
  EXPECT_TRUE(check.IsAuth);
  EXPECT_EQ(check.Token, token);
  // Both checks reach the platform, the refused one included, hence two requests with the accepted
  // one at index 1.
  auto checks = platform_.Requests(Platform::Call::kTokenCheck);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[1].Query, "token=" + token);

  // A second sign-in replaces the token.
  ASSERT_FALSE(uc->SignInViaBrowser());
  std::string second = StoredToken();
  sb_.AddSecret(second);
  EXPECT_NE(second, token);
  // Comparing the whole file shows that no second entry was appended; StoredToken alone would not
  // notice one placed further down.
  EXPECT_EQ(ReadFileOrEmpty(Netrc()), Entry(second));
  EXPECT_EQ(sb_.OpenedUrls(2).size(), 2u);
}

TEST_F(AuthUCTest, SignInKeepsEveryOtherEntryByteForByte) {
  // The comment, the blank lines and the macro, which in netrc ends at a blank line, are details
  // that rewriting the file from parsed entries could lose.
  const std::string head = "# personal\nmachine github.com\n  login octo\n  password gh-s3cret\n\n";
  const std::string tail = "\nmacdef init\ncd /tmp\n\n";
  // The old entry sits on one line with login and password filled in. It is replaced in place by
  // the multi-line form with both values empty.
  WriteFile(Netrc(), head + "machine quelvo.test login me password old-s3cret\n" + tail);
  ASSERT_FALSE(NewAuthUC(kDomain)->SignInViaBrowser());
  std::string token = StoredToken();
  EXPECT_EQ(ReadFileOrEmpty(Netrc()), head + Entry(token) + tail);
  // WriteFile asks for no particular mode, so 0600 is expected of the sign-in even when the file
  // already existed.
  EXPECT_EQ(Mode(Netrc()), 0600u);
  EXPECT_FALSE(sb_.Logged("Can't detect"));

  // A file without a final line feed gets one before the new entry.
  WriteFile(Netrc(), "machine other login a password b");
  ASSERT_FALSE(NewAuthUC(kDomain)->SignInViaBrowser());
  EXPECT_EQ(ReadFileOrEmpty(Netrc()), "machine other login a password b\n" + Entry(StoredToken()));
}

TEST_F(AuthUCTest, SignInNeverOverwritesAFileItCannotRead) {
  sb_.AddSecret("gh-s3cret");
  // Unparsable: the error names the line, never the words.
  const std::string broken = "machine github.com\n  login octo\n  password gh-s3cret\n  account\n";
  WriteFile(Netrc(), broken);
  model::Error err = NewAuthUC(kDomain)->SignInViaBrowser();
  sb_.Check(err.Message());
  EXPECT_EQ(err.Message(), "netrc file " + Netrc() + ": line 4: a key without a value");
  EXPECT_EQ(ReadFileOrEmpty(Netrc()), broken);

  // Unreadable (a folder in its place).
  std::filesystem::remove(Netrc());
  // The file has to be removed first, since a directory cannot be created over it. The file inside
  // then shows whether the directory was left alone.
  std::filesystem::create_directory(Netrc());
  WriteFile(Netrc() + "/keep", "kept");
  EXPECT_TRUE(NewAuthUC(kDomain)->SignInViaBrowser());
  EXPECT_EQ(ReadFileOrEmpty(Netrc() + "/keep"), "kept");
  // Covers both failures above: with no token stored, no page may be opened.
  EXPECT_TRUE(sb_.OpenedUrls().empty());
}

TEST_F(AuthUCTest, SignInFailsWhenTheTokenCannotBeStored) {
  // No home directory at all.
  sb_.SetEnv("HOME", std::nullopt);
  model::Error err = NewAuthUC(kDomain)->SignInViaBrowser();
  EXPECT_EQ(err.Message(), "$HOME is not defined");
  EXPECT_EQ(sb_.CountLogged("ERR", "$HOME is not defined"), 1);

  // A home directory that does not exist: the write fails.
  sb_.SetEnv("HOME", sb_.HomePath("missing"));
  err = NewAuthUC(kDomain)->SignInViaBrowser();
  EXPECT_TRUE(err.Is(model::ErrInternal));
  // The missing directory is not created on demand. The system's reason is looked for in the log,
  // while the returned error need only be an internal one.
  EXPECT_EQ(sb_.CountLogged("ERR", "No such file or directory"), 1);
  EXPECT_TRUE(sb_.OpenedUrls().empty());
}

// Without a browser the address is shown on a terminal, never logged (it
// carries the token), and the sign-in succeeds; off a terminal it fails. The
// token is stored either way.
TEST_F(AuthUCTest, SignInWithoutABrowser) {
  sb_.BreakBrowser();
  // Both passes share one sandbox and its log. They log the browser failure at different levels,
  // DBG and then ERR, so each count stays at 1.
  for (bool terminal : {true, false}) {
    std::ostringstream screen;
    model::Error err = NewAuthUC(kDomain, tools::Console(screen, terminal))->SignInViaBrowser();
    const std::string token = StoredToken();
    ASSERT_EQ(token.size(), 36u) << terminal;
    sb_.AddSecret(token);
    if (terminal) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(screen.str(), "Open this address in a browser to finish signing in:\n" +
                                  platform_.Url() + "/cli-auth?token=" + token + "\n");
      EXPECT_EQ(sb_.CountLogged("DBG", "xdg-open"), 1);
    } else {
      EXPECT_TRUE(err.Is(model::ErrInternal));
      EXPECT_EQ(screen.str(), "");
      EXPECT_EQ(sb_.CountLogged("ERR", "xdg-open"), 1);
    }
  }
  EXPECT_TRUE(sb_.OpenedUrls().empty());
}

TEST_F(AuthUCTest, CheckIsAuthAnswers) {
  const std::string token = model::NewUUIDString();
  sb_.AddSecret(token);
  // An absent answer sets nothing on the platform; the first four rows use that because their
  // .netrc yields no usable token.
  struct Case {
    const char* name;
    std::string netrc;  // "-": no file
    std::optional<Answer> answer;
    bool want;
    std::string level;  // the one line expected, "" for none
    std::string line;
  };
  // Being signed in takes a readable answer with expired present and false. An expired token is
  // refused silently, while {} also logs an error. Extra booleans do no harm, but one number
  // spoils the answer even beside "expired":false. The domain must match in exact case. The last
  // body is 9u << 20 = 9437184 blanks, which is over the size limit.
  const Case cases[] = {
      {"no file", "-", {}, false, "ERR", "No such file or directory"},
      {"no entry", "machine other login a password b\n", {}, false, "", ""},
      {"wrong case", "machine Quelvo.test cli_token " + token + "\n", {}, false, "", ""},
      {"no token", "machine quelvo.test login a password b\n", {}, false, "", ""},
      {"signed in", Entry(token), Answer{200, R"({"expired":false})"}, true, "", ""},
      {"one-line entry", "machine quelvo.test cli_token " + token + "\n",
       Answer{200, R"({"expired":false,"admin":true})"}, true, "", ""},
      {"expired", Entry(token), Answer{200, R"({"expired":true})"}, false, "", ""},
      {"no expired member", Entry(token), Answer{200, "{}"}, false, "ERR", "unauthorized error"},
      {"a number member", Entry(token), Answer{200, R"({"expired":false,"ttl":3})"}, false, "ERR",
       "not a JSON object of booleans"},
      {"garbage", Entry(token), Answer{200, "<html>"}, false, "ERR",
       "the answer of the Quelvo API at " + platform_.Url() +
           "/api/cli-tokens cannot be read: token check: the answer is not a JSON object of "
           "booleans"},
      {"401", Entry(token), Answer{401, "{}"}, false, "INF", "Error from Quelvo: 401 Unauthorized"},
      {"404", Entry(token), Answer{404, ""}, false, "INF", "Error from Quelvo: 404 Not Found"},
      {"too large", Entry(token), Answer{200, std::string(9u << 20, ' ')}, false, "ERR",
       "response body exceeds the size limit"},
  };
  for (const auto& c : cases) {
    // Clears the previous row's file so that "-" really means no file. Removing a path that does
    // not exist is not an error, as in the first row.
    std::filesystem::remove(Netrc());
    if (c.netrc != "-") WriteFile(Netrc(), c.netrc);
    if (c.answer) platform_.SetAnswer(Platform::Call::kTokenCheck, *c.answer);
    // The log grows across rows, so its length is noted here and only the lines added after it are
    // judged.
    size_t lines = sb_.Lines().size();
    AuthCheck check = NewAuthUC(kDomain)->CheckIsAuth();
    EXPECT_EQ(check.IsAuth, c.want) << c.name;
    // The token is handed out only on success; a refused check gives an empty one even when the
    // file holds a token.
    EXPECT_EQ(check.Token, c.want ? token : "") << c.name;
    std::vector<std::string> all = sb_.Lines();
    std::vector<std::string> added(all.begin() + static_cast<long>(lines), all.end());
    if (c.line.empty()) {
      EXPECT_TRUE(added.empty()) << c.name << ": " << ::testing::PrintToString(added);
    } else {
      // Has to be an ASSERT, since the next lines index the first element.
      ASSERT_EQ(added.size(), 1u) << c.name << ": " << ::testing::PrintToString(added);
      EXPECT_NE(added[0].find(" " + c.level + " "), std::string::npos) << c.name << added[0];
      EXPECT_NE(added[0].find(c.line), std::string::npos) << c.name << ": " << added[0];
    }
  }
  // Holds for each check that reached the platform, whatever it answered: the token travels in the
  // query alone, not in a header or body.
  for (const auto& r : platform_.Requests(Platform::Call::kTokenCheck)) {
    EXPECT_EQ(r.Query, "token=" + token);
    EXPECT_EQ(r.Header("authorization"), "");
    EXPECT_EQ(r.Header("content-type"), "");
    EXPECT_EQ(r.Body, "");
  }

  // A platform that cannot be reached: an error line naming the service and
  // the address without its query (which holds the token).
  WriteFile(Netrc(), Entry(token));
  sb_.UsePlatform("http://127.0.0.1:1");
  EXPECT_FALSE(NewAuthUC(kDomain)->CheckIsAuth().IsAuth);
  EXPECT_EQ(sb_.CountLogged("ERR",
                            "request to the Quelvo API at http://127.0.0.1:1/api/cli-tokens "
                            "failed: Couldn't connect to server"),
            1);
  // Searches the log of the whole test, so the table rows above are covered as well.
  EXPECT_FALSE(sb_.Logged("token="));
}

// The title holds the three characters that the upload is expected to escape, and the fixed id
// makes the page address predictable.
model::Schema SmallSchema(const std::string& token) {
  model::SchemaData diagram;
  diagram.Title = "a<b & c>";
  return model::Schema{"0b0e3a4c-7f5d-4a61-9d0e-2f8c1a6b5e47", token, {diagram}};
}

TEST_F(AuthUCTest, SendToServerUploadsAndOpensTheThreatModel) {
  const std::string token = model::NewUUIDString();
  sb_.AddSecret(token);
  platform_.AddSignedInToken(token);
  // No .netrc is written in this test: the token comes with the schema.
  ASSERT_FALSE(NewAuthUC(kDomain)->SendToServer(SmallSchema(token)));
  auto uploads = platform_.Requests(Platform::Call::kUpload);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Method, "POST");
  EXPECT_EQ(uploads[0].Header("content-type"), "application/json");
  EXPECT_EQ(uploads[0].Header("authorization"), "");
  EXPECT_EQ(
      uploads[0].Body,
      R"({"threat_modal_uuid":"0b0e3a4c-7f5d-4a61-9d0e-2f8c1a6b5e47","cli_token":")" + token +
          R"(","data":[{"title":"a\u003cb \u0026 c\u003e","nodes":[],"edges":[],"files":[]}]})");
  std::string page = platform_.Url() + "/cli_threat_models/0b0e3a4c-7f5d-4a61-9d0e-2f8c1a6b5e47";
  EXPECT_EQ(sb_.CountLogged("INF", "=====Successfully analyzed!====="), 1);
  EXPECT_EQ(sb_.CountLogged("INF", "Continue creating: " + page), 1);
  EXPECT_EQ(sb_.OpenedUrls(1), std::vector<std::string>{page});

  // The page is only logged when the browser cannot be started.
  sb_.BreakBrowser();
  // Unlike a sign-in off a terminal, this still succeeds: the upload is done by then, and the page
  // address carries the schema's id rather than the token.
  EXPECT_FALSE(NewAuthUC(kDomain)->SendToServer(SmallSchema(token)));
  EXPECT_EQ(sb_.CountLogged("ERR", "xdg-open"), 1);
}

TEST_F(AuthUCTest, SendToServerCountsOnly200) {
  const std::string token = model::NewUUIDString();
  sb_.AddSecret(token);
  // 201 is in the list to show that even another success status is refused.
  for (int status : {201, 401, 500}) {
    platform_.SetAnswer(Platform::Call::kUpload, Answer{status, "{}"});
    model::Error err = NewAuthUC(kDomain)->SendToServer(SmallSchema(token));
    EXPECT_TRUE(err.Is(model::ErrInternal)) << status;
    // Each status appears once in the list, so its line is counted once, while the "internal
    // error" lines add up to 3 after the loop.
    EXPECT_EQ(sb_.CountLogged("INF", "Error from Quelvo: " + std::to_string(status)), 1);
  }
  EXPECT_EQ(sb_.CountLogged("ERR", "internal error"), 3);
  EXPECT_FALSE(sb_.Logged("Continue creating"));

  sb_.UsePlatform("http://127.0.0.1:1");
  EXPECT_TRUE(NewAuthUC(kDomain)->SendToServer(SmallSchema(token)).Is(model::ErrInternal));
  EXPECT_EQ(sb_.CountLogged("ERR",
                            "request to the Quelvo upload service at http://127.0.0.1:1/v1 "
                            "failed: Couldn't connect to server"),
            1);
  EXPECT_TRUE(sb_.OpenedUrls().empty());
}

}  // namespace
}  // namespace tarvex::parts::auth::usecase
