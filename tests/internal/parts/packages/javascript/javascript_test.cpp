#include "internal/parts/packages/javascript/javascript.h"

#include <gtest/gtest.h>

#include "../registry_fixture.h"
#include "internal/infrastructure/http/client.h"

namespace tarvex::parts::packages::javascript {
namespace {

using NpmTest = testing::RegistryFixture;

TEST_F(NpmTest, AsksForTheLatestVersionUnderTheLowerCasedName) {
  // The wildcard route answers any path with 200, so a wrongly built path shows up in the recorded
  // requests and not as a failed look-up.
  npm_.Route("GET", "/*", standin::Answer{200, R"({"keywords":["a"]})"});
  auto uc = UC(js_);
  const std::string tpl = js_.PackageRegistries.front();
  struct Case {
    std::string name;
    std::string path;
  };
  for (const Case& c : std::vector<Case>{{"Express", "/express/latest"},
                                         {"@aws-sdk/client-s3", "/@aws-sdk/client-s3/latest"},
                                         {"@Scope/Pkg.JS", "/@scope/pkg.js/latest"},
                                         {"a~b_c-d.e", "/a~b_c-d.e/latest"}}) {
    npm_.ClearRequests();
    auto [result, err] = uc->ConvertResult(tpl, c.name);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(Paths(npm_), std::vector<std::string>{c.path}) << c.name;
    EXPECT_EQ(result.Keywords, std::vector<std::string>{"a"});
    EXPECT_EQ(result.NewPackageName, "");
  }
}

TEST_F(NpmTest, NamesOutsideNpmsRulesAreNeverSent) {
  auto uc = UC(js_);
  // A slash is accepted only between a scope and a name, which is why "@aws-sdk/client-s3" passes
  // above while "lodash/fp" and "@scope/" fail here.
  for (const std::string name :
       {"", ".", "..", "lodash/fp", "@scope", "@/name", "@scope/", "@../x", "@scope/..", "a b",
        "name?v=1", "name#x", "%2e%2e", "node:fs", "na\xc3\xafve", "a\\b"}) {
    auto [result, err] = uc->ConvertResult(js_.PackageRegistries.front(), name);
    EXPECT_TRUE(err.Is(default_::ErrInvalidPackageName)) << name;
  }
  EXPECT_TRUE(npm_.Requests().empty());
}

TEST_F(NpmTest, ReadsKeywordsTagsAndDescription) {
  npm_.SetAnswer("full",
                 standin::Answer{200, R"({"name":"full","keywords":["web","http"],)"
                                      R"("tags":["x"],"description":"A kit","version":"1"})"});
  npm_.SetNullKeywords("bare", "Bare kit");
  npm_.SetAnswer("empty", standin::Answer{200, "{}"});
  auto uc = UC(js_);
  const std::string tpl = js_.PackageRegistries.front();

  auto [full, e1] = uc->ConvertResult(tpl, "full");
  ASSERT_FALSE(e1) << e1.Message();
  EXPECT_EQ(full.Keywords, (std::vector<std::string>{"web", "http"}));
  EXPECT_EQ(full.Tags, std::vector<std::string>{"x"});
  EXPECT_EQ(full.Description, "A kit");

  auto [bare, e2] = uc->ConvertResult(tpl, "bare");
  ASSERT_FALSE(e2) << e2.Message();
  EXPECT_TRUE(bare.Keywords.empty());
  EXPECT_EQ(bare.Description, "Bare kit");

  auto [empty, e3] = uc->ConvertResult(tpl, "empty");
  ASSERT_FALSE(e3) << e3.Message();
  EXPECT_TRUE(empty.Keywords.empty());
  EXPECT_EQ(empty.Description, "");
}

TEST_F(NpmTest, FailedAnswersAreErrors) {
  npm_.SetAnswer("gone", standin::Answer{404, R"({"error":"Not found"})"});
  npm_.SetAnswer("broken", standin::Answer{500, "oops"});
  npm_.SetAnswer("garbled", standin::Answer{200, "{not json"});
  npm_.SetAnswer("listing", standin::Answer{200, "[1,2]"});
  npm_.SetAnswer("wrongtype", standin::Answer{200, R"({"keywords":"web http"})"});
  // The body comes to 8210 bytes, about twice the 4096 set below, so the size limit is what ends
  // this look-up.
  npm_.SetAnswer("huge",
                 standin::Answer{200, R"({"description":")" + std::string(8192, 'x') + R"("})"});
  RegistryLimits limits;
  limits.MaxBodyBytes = 4096;
  auto uc = UC(js_, limits);
  const std::string tpl = js_.PackageRegistries.front();
  testing::LogCapture logs;

  EXPECT_TRUE(uc->ConvertResult(tpl, "gone").Err.Is(default_::ErrNotFound));
  EXPECT_TRUE(logs.Has("Response: gone 404"));
  // A 500 is reported as ErrNotFound just like a 404; only the logged status tells them apart.
  EXPECT_TRUE(uc->ConvertResult(tpl, "broken").Err.Is(default_::ErrNotFound));
  EXPECT_TRUE(logs.Has("Response: broken 500"));
  // A 200 whose body is broken JSON, not an object, or has keywords as a string must give an error
  // distinct from ErrNotFound.
  for (const char* name : {"garbled", "listing", "wrongtype"}) {
    model::Error err = uc->ConvertResult(tpl, name).Err;
    EXPECT_TRUE(err && !err.Is(default_::ErrNotFound)) << name;
  }
  EXPECT_TRUE(uc->ConvertResult(tpl, "huge").Err.Is(http::ErrBodyTooLarge));
}

}  // namespace
}  // namespace tarvex::parts::packages::javascript
