#include "internal/parts/auth_v1/usecase/usecase.h"

#include <gtest/gtest.h>

#include <fstream>

#include "internal/parts/config/usecase/usecase.h"
#include "standin/standin.h"
#include "support/sandbox.h"

namespace tarvex::parts::auth_v1::usecase {
namespace {

using standin::Answer;
using standin::Platform;

// The default profile in SetUp spells out the same text. The two have to stay equal, since the
// platform is told of this one and the use case reads the other.
constexpr const char* kSecret = "cl1entS3cret";
constexpr const char* kAccess = "acc3ssT0ken";

// Starts each test with one client known to the platform and a default profile that names it, so a
// plain exchange succeeds until a test changes one side.
class AuthV1UCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sb_.UsePlatform(platform_.Url());
    // These values are fixed, so they can be registered before the test body runs, including two
    // that only some tests use.
    for (const char* s : {kSecret, kAccess, "envS3cret", "otherAcc3ss"}) sb_.AddSecret(s);
    platform_.AddClient("id1", kSecret, kAccess);
    Profiles("[default]\nauth.clientID=id1\nauth.clientSecret=cl1entS3cret\n");
  }
  void TearDown() override {
    EXPECT_TRUE(platform_.Violations().empty()) << ::testing::PrintToString(platform_.Violations());
  }
  // Replaces the whole file, so a test that calls it loses the default profile written by SetUp
  // unless its text contains one.
  void Profiles(const std::string& text) {
    std::ofstream(sb_.HomePath(".tarvex"), std::ios::trunc) << text;
  }
  // Each call builds a new use case with its own config, so a token obtained by one is not
  // available to the next.
  std::shared_ptr<IAuthV1UC> New() { return NewAuthV1UC(config::usecase::NewConfigUC()); }
  // A use case signed in with the default profile.
  std::shared_ptr<IAuthV1UC> SignedIn() {
    // EXPECT is used here and in OnlyBody because a googletest ASSERT can only stand in a function
    // that returns void.
    auto uc = New();
    auto [token, err] = uc->GetAuthToken("default");
    EXPECT_FALSE(err) << err.Message();
    return uc;
  }
  // Checks a call's request and gives its body.
  std::string OnlyBody(Platform::Call call) {
    // Counts the requests of this kind over the whole test, so it has to be called before a second
    // one is made. Later requests are read by index instead.
    auto requests = platform_.Requests(call);
    EXPECT_EQ(requests.size(), 1u);
    // The failed count does not stop the function, so an empty list must leave before the first
    // element is read.
    if (requests.empty()) return "";
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, Platform::PathOf(call));
    EXPECT_EQ(requests[0].Header("content-type"), "application/json");
    EXPECT_EQ(requests[0].Header("authorization"), std::string("Bearer: ") + kAccess);
    return requests[0].Body;
  }

  testing::Sandbox sb_;
  Platform platform_;
};

TEST_F(AuthV1UCTest, ExchangeSendsTheProfileAndKeepsTheToken) {
  // The environment names a different client. The request must still carry id1, which shows that a
  // complete profile wins.
  sb_.SetEnv("TX_CLIENT_ID", "envId");
  sb_.SetEnv("TX_CLIENT_SECRET", "envS3cret");
  auto uc = New();
  auto [token, err] = uc->GetAuthToken("default");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(token, kAccess);
  auto requests = platform_.Requests(Platform::Call::kAuth);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Body, R"({"clientId":"id1","secret":"cl1entS3cret"})");
  EXPECT_EQ(requests[0].Header("content-type"), "application/json");
  EXPECT_EQ(requests[0].Header("authorization"), "");
  EXPECT_FALSE(sb_.Logged("Missing necessary config fields"));

  // Every call exchanges again.
  ASSERT_FALSE(uc->GetAuthToken("default").Err);
  EXPECT_EQ(platform_.Requests(Platform::Call::kAuth).size(), 2u);
}

TEST_F(AuthV1UCTest, ProfileLackingAValueTakesBothFromTheEnvironment) {
  // The default profile has an id but no secret, and the secret under work must not be borrowed.
  // The id from the file is dropped too: the request carries envId rather than id1, so the two
  // values come from one source.
  Profiles("[default]\nauth.clientID=id1\n[work]\nauth.clientSecret=x\n");
  platform_.AddClient("envId", "envS3cret", "otherAcc3ss");
  sb_.SetEnv("TX_CLIENT_ID", "envId");
  sb_.SetEnv("TX_CLIENT_SECRET", "envS3cret");
  auto [token, err] = New()->GetAuthToken("default");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(token, "otherAcc3ss");
  EXPECT_EQ(platform_.Requests(Platform::Call::kAuth)[0].Body,
            R"({"clientId":"envId","secret":"envS3cret"})");
  // Counted before the table below, whose exchanges fall back to the environment as well.
  EXPECT_EQ(sb_.CountLogged("INF",
                            "Missing necessary config fields, trying to get from "
                            "environment variables..."),
            1);
  // The file is not changed.
  EXPECT_EQ(testing::ReadFileOrEmpty(sb_.HomePath(".tarvex")),
            "[default]\nauth.clientID=id1\n[work]\nauth.clientSecret=x\n");

  // An unset variable (nullopt) and one set to empty text are told apart here because both have to
  // count as missing.
  struct Case {
    std::optional<std::string> id, secret;
    std::string error;
  };
  const Case cases[] = {
      {"", "envS3cret", "missing token configuration for login TX_CLIENT_ID"},
      {std::nullopt, "envS3cret", "missing token configuration for login TX_CLIENT_ID"},
      {"envId", std::nullopt, "missing token configuration for login TX_CLIENT_SECRET"},
      {"envId", "", "missing token configuration for login TX_CLIENT_SECRET"},
  };
  for (const auto& c : cases) {
    sb_.SetEnv("TX_CLIENT_ID", c.id);
    sb_.SetEnv("TX_CLIENT_SECRET", c.secret);
    // The work profile holds only a secret, so it falls back to the environment too, and the error
    // names the variable that is missing there.
    EXPECT_EQ(New()->GetAuthToken("work").Err.Message(), c.error);
  }
  // Still the one request from the first exchange: the failures above are found before anything is
  // sent.
  EXPECT_EQ(platform_.Requests(Platform::Call::kAuth).size(), 1u);
  // The last row left the secret variable empty, so falling back to the environment would have
  // named TX_CLIENT_SECRET. An unknown profile gets an error of its own.
  EXPECT_EQ(New()->GetAuthToken("nobody").Err.Message(), "no config provided for profile nobody");
}

TEST_F(AuthV1UCTest, ExchangeAnswers) {
  struct Case {
    const char* name;
    Answer answer;
    model::Error want;  // empty: success
    std::string level, line;
  };
  // A statusCode inside the body overrides an HTTP 200, and is logged as INF where a real 401 is
  // logged as ERR. An answer without a token is refused with no line at all. 4294967697 is 2^32 +
  // 401, so cutting it to 32 bits would give 401 and the wrong error; it has to be rejected as
  // unreadable instead.
  const Case cases[] = {
      {"201 counts", Answer{201, R"({"access_token":"otherAcc3ss"})"}, {}, "", ""},
      {"statusCode refuses", Answer{200, R"({"statusCode":401,"access_token":"otherAcc3ss"})"},
       model::ErrUnauthorized, "INF", "Error from Quelvo: 401 Unauthorized"},
      {"no token", Answer{200, "{}"}, model::ErrUnauthorized, "", ""},
      {"refused", Answer{401, "{}"}, model::ErrUnauthorized, "ERR",
       "Error from Quelvo: 401 Unauthorized"},
      {"garbage", Answer{200, "otherAcc3ss"}, model::ErrInternal, "", ""},
      {"statusCode text", Answer{200, R"({"statusCode":"ok","access_token":"otherAcc3ss"})"},
       model::ErrInternal, "", ""},
      // Numbers that are no status code are a bad answer, not a status.
      {"statusCode -1e80", Answer{200, R"({"statusCode":-1e80,"access_token":"otherAcc3ss"})"},
       model::ErrInternal, "", ""},
      {"statusCode too large",
       Answer{200, R"({"statusCode":99999999999999999999999,"access_token":"otherAcc3ss"})"},
       model::ErrInternal, "", ""},
      {"statusCode past int", Answer{200, R"({"statusCode":4294967697,"access_token":"a"})"},
       model::ErrInternal, "", ""},
  };
  for (const auto& c : cases) {
    // Replaces the platform's own reply, so the outcome depends on the row and not on the
    // credentials, which stay the same.
    platform_.SetAnswer(Platform::Call::kAuth, c.answer);
    size_t before = sb_.Lines().size();
    auto uc = New();
    auto [token, err] = uc->GetAuthToken("default");
    // Several answers contain otherAcc3ss, which SetUp registered as a secret, so the error text
    // is handed to the sandbox as well.
    sb_.Check(err.Message());
    std::vector<std::string> lines = sb_.Lines();
    // Drops the lines of earlier rows and leaves what this exchange logged.
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    if (!c.want) {
      EXPECT_FALSE(err) << c.name;
      EXPECT_EQ(token, "otherAcc3ss");
    } else {
      EXPECT_TRUE(err.Is(c.want)) << c.name << ": " << err.Message();
      // An answer that cannot be read names the call and why.
      if (c.want.Is(model::ErrInternal)) {
        // Finding the text at position 0 makes this a prefix test; the decoder's own reason after
        // it is left open.
        EXPECT_EQ(
            err.Message().find("internal error: the answer of the Quelvo API at " +
                               platform_.Url() + "/api/v1/auth cannot be read: decode json: "),
            0u)
            << c.name << ": " << err.Message();
      }
      // The refused exchange keeps no token.
      EXPECT_TRUE(uc->CreateCollection("x").Err.Is(model::ErrUnauthorized)) << c.name;
    }
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name << ::testing::PrintToString(lines);
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.name;
      // Level and text are searched as one string, so the message has to follow its level
      // directly.
      EXPECT_NE(lines[0].find(" " + c.level + " " + c.line), std::string::npos) << lines[0];
    }
  }
  // The refused rows each tried to create a collection, yet no such request arrived: the missing
  // token is noticed before sending.
  EXPECT_TRUE(platform_.Requests(Platform::Call::kCollections).empty());

  sb_.UsePlatform("http://127.0.0.1:1");
  EXPECT_TRUE(New()->GetAuthToken("default").Err.Is(model::ErrInternal));
  EXPECT_EQ(sb_.CountLogged("ERR",
                            "request to the Quelvo API at http://127.0.0.1:1/api/v1/auth "
                            "failed: Couldn't connect to server"),
            1);
}

TEST_F(AuthV1UCTest, CallsNeedTheToken) {
  // Built with New rather than SignedIn, so no exchange has taken place and the use case holds no
  // token.
  auto uc = New();
  EXPECT_TRUE(uc->CreateCollection("t").Err.Is(model::ErrUnauthorized));
  EXPECT_TRUE(uc->CreateThreatModel({}).Is(model::ErrUnauthorized));
  EXPECT_TRUE(uc->CreateRunning({}).Err.Is(model::ErrUnauthorized));
  EXPECT_TRUE(uc->GenerateExternalEntityNames({"a"}).Err.Is(model::ErrUnauthorized));
  // Looks at requests of all kinds, so neither the four calls nor an exchange started on their
  // behalf reached the platform.
  EXPECT_TRUE(platform_.Requests().empty());
}

// Only the title is set; the lists stay empty and appear as [] in the expected bodies.
model::SchemaData Diagram(const std::string& title) {
  model::SchemaData d;
  d.Title = title;
  return d;
}

TEST_F(AuthV1UCTest, CollectionAndThreatModel) {
  auto uc = SignedIn();
  auto [collection, err] = uc->CreateCollection("app<1>.js");
  ASSERT_FALSE(err) << err.Message();
  // The id is sent as empty text and the answer supplies the real one. Escaping affects the
  // request alone: the returned title is the one passed in.
  EXPECT_EQ(OnlyBody(Platform::Call::kCollections), R"({"title":"app\u003c1\u003e.js","id":""})");
  EXPECT_EQ(collection.Title, "app<1>.js");
  EXPECT_EQ(collection.Id.size(), 36u);

  // The values are title, description, collection id and diagrams, in that order.
  ASSERT_FALSE(uc->CreateThreatModel({"app.js", "", collection.Id, {Diagram("d")}}));
  EXPECT_EQ(OnlyBody(Platform::Call::kThreatModels),
            R"({"title":"app.js","description":"","collectionId":")" + collection.Id +
                R"(","canvasData":[{"title":"d","nodes":[],"edges":[],"files":[]}]})");

  // An answer without an id keeps the title; the threat model then has no
  // collection id.
  platform_.SetAnswer(Platform::Call::kCollections, Answer{201, R"({"name":"x"})"});
  auto [bare, berr] = uc->CreateCollection("t");
  ASSERT_FALSE(berr);
  EXPECT_EQ(bare.Title, "t");
  EXPECT_EQ(bare.Id, "");
  ASSERT_FALSE(uc->CreateThreatModel({"t", "", bare.Id, {}}));
  // The second request of its kind, hence index 1. An empty collection id drops its key
  // altogether, whereas an empty description and an empty diagram list are still written.
  EXPECT_EQ(platform_.Requests(Platform::Call::kThreatModels)[1].Body,
            R"({"title":"t","description":"","canvasData":[]})");
}

TEST_F(AuthV1UCTest, RunningAndShortNames) {
  auto uc = SignedIn();
  // The values are branch, commit hash, commit name, collection title and threat models, in the
  // order of the expected body.
  model::Running running{"main",
                         "abc123",
                         "Fix <b>",
                         "org/repo",
                         {model::ThreatModelsData{"Common", {Diagram("Operational Layer")}}}};
  auto [id, err] = uc->CreateRunning(running);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(OnlyBody(Platform::Call::kRunnings),
            R"({"branch":"main","commitHash":"abc123","commitName":"Fix \u003cb\u003e",)"
            R"("collectionTitle":"org/repo","threatModelsData":[{"title":"Common","canvasData":)"
            R"([{"title":"Operational Layer","nodes":[],"edges":[],"files":[]}]}]})");

  // The second group has no subnames, which has to be read as an empty list and not as a bad
  // answer.
  platform_.SetGeneratedNames(
      R"([{"name":"Payments","subnames":["stripe","paypal"]},{"name":"x"}])");
  auto [names, nerr] = uc->GenerateExternalEntityNames({"stripe", "paypal & co"});
  ASSERT_FALSE(nerr) << nerr.Message();
  EXPECT_EQ(OnlyBody(Platform::Call::kGenerateNames),
            R"({"ext_entities":["stripe","paypal \u0026 co"]})");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].Name, "Payments");
  EXPECT_EQ(names[0].Subnames, (std::vector<std::string>{"stripe", "paypal"}));
  EXPECT_EQ(names[1].Name, "x");
  EXPECT_TRUE(names[1].Subnames.empty());
}

TEST_F(AuthV1UCTest, CallsCountOnly201) {
  // One signed-in use case serves all rows. A failed call, even one answered with 401, must not
  // lose the token, or the rows after it would end as unauthorized.
  auto uc = SignedIn();
  struct Case {
    const char* name;
    Platform::Call call;
    Answer answer;
    model::Error want;
    std::string line;  // the info line, "" for none
    // An answer that cannot be read: the error names the call's path.
    std::string unreadable = "";
  };
  // A 200 with a usable id is still refused. A 401 gives the internal error here, not the
  // unauthorized one of the exchange. Name generation has its own error for a refused status, but
  // a 201 that cannot be read, such as an object in place of a list, is internal again.
  const Case cases[] = {
      {"collection 200", Platform::Call::kCollections, Answer{200, R"({"id":"x"})"},
       model::ErrInternal, "Error from Quelvo: 200 OK"},
      {"collection garbage", Platform::Call::kCollections, Answer{201, "<"}, model::ErrInternal, "",
       "/api/v1/collections"},
      {"threat model 400", Platform::Call::kThreatModels, Answer{400, "{}"}, model::ErrInternal,
       "Error from Quelvo: 400 Bad Request"},
      {"running 401", Platform::Call::kRunnings, Answer{401, "{}"}, model::ErrInternal,
       "Error from Quelvo: 401 Unauthorized"},
      {"running garbage", Platform::Call::kRunnings, Answer{201, "[1"}, model::ErrInternal, "",
       "/api/v1/collections/runnings"},
      {"names 500", Platform::Call::kGenerateNames, Answer{500, "{}"}, model::ErrNoGeneratedNames,
       "Error from Quelvo: 500 Internal Server Error"},
      {"names garbage", Platform::Call::kGenerateNames, Answer{201, R"({"name":1})"},
       model::ErrInternal, "", "/api/v1/cli/generate-names"},
  };
  for (const auto& c : cases) {
    platform_.SetAnswer(c.call, c.answer);
    size_t before = sb_.Lines().size();
    model::Error err;
    switch (c.call) {
      case Platform::Call::kCollections:
        err = uc->CreateCollection("t").Err;
        break;
      case Platform::Call::kThreatModels:
        err = uc->CreateThreatModel({"t", "", "", {}});
        break;
      case Platform::Call::kRunnings:
        err = uc->CreateRunning({}).Err;
        break;
      // Stands for name generation. A row with a further kind of call needs its own case, or it
      // would run this one.
      default:
        err = uc->GenerateExternalEntityNames({"a"}).Err;
    }
    EXPECT_TRUE(err.Is(c.want)) << c.name << ": " << err.Message();
    // The message must begin with the plain error or, for an unreadable answer, with the text
    // naming the address and path.
    EXPECT_EQ(err.Message().find(c.unreadable.empty()
                                     ? c.want.Message()
                                     : "internal error: the answer of the Quelvo API at " +
                                           platform_.Url() + c.unreadable +
                                           " cannot be read: decode json: "),
              0u)
        << c.name << ": " << err.Message();
    // A refused status adds nothing to the error; the status itself appears only in the info line
    // checked below.
    if (c.unreadable.empty()) {
      EXPECT_EQ(err.Message(), c.want.Message()) << c.name;
    }
    std::vector<std::string> lines = sb_.Lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_NE(lines[0].find(" INF " + c.line), std::string::npos) << lines[0];
    }
  }

  // A platform that cannot be reached.
  sb_.UsePlatform("http://127.0.0.1:1");
  EXPECT_TRUE(uc->CreateCollection("t").Err.Is(model::ErrInternal));
  EXPECT_TRUE(uc->GenerateExternalEntityNames({"a"}).Err.Is(model::ErrInternal));
  // The text after the path keeps a longer path with the same beginning from matching.
  for (const char* path : {"/api/v1/collections", "/api/v1/cli/generate-names"}) {
    EXPECT_EQ(
        sb_.CountLogged("ERR", std::string("request to the Quelvo API at http://127.0.0.1:1") +
                                   path + " failed: "),
        1)
        << path;
  }
}

}  // namespace
}  // namespace tarvex::parts::auth_v1::usecase
