#include "internal/parts/packages/python/python.h"

#include <gtest/gtest.h>

#include "../registry_fixture.h"
#include "support/log_capture.h"

namespace tarvex::parts::packages::python {
namespace {

using PyPITest = testing::RegistryFixture;

TEST_F(PyPITest, AsksForTheFirstDottedPartAndShowsItAsWritten) {
  pypi_.Route("GET", "/*", [](const standin::RecordedRequest&) {
    return standin::Answer{200, R"({"info":{"keywords":"web  http,client","summary":"S"}})"};
  });
  auto uc = UC(py_);
  struct Case {
    std::string name;
    std::string path;
    std::string shown;
  };
  // The path is lower-cased but the shown name keeps its case: "Google.Cloud.storage" asks for
  // "google" and is shown as "Google".
  for (const Case& c :
       std::vector<Case>{{"os.path", "/pypi/os/json", "os"},
                         {"Google.Cloud.storage", "/pypi/google/json", "Google"},
                         {"requests_toolbelt", "/pypi/requests_toolbelt/json", "requests_toolbelt"},
                         {"zope-interface", "/pypi/zope-interface/json", "zope-interface"}}) {
    pypi_.ClearRequests();
    auto [result, err] = uc->ConvertResult(py_.PackageRegistries.front(), c.name);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(Paths(pypi_), std::vector<std::string>{c.path}) << c.name;
    EXPECT_EQ(result.NewPackageName, c.shown);
    // Keywords are split at each single space, so the two spaces after "web" yield an empty entry,
    // and the comma does not separate "http,client".
    EXPECT_EQ(result.Keywords, (std::vector<std::string>{"web", "", "http,client"}));
    EXPECT_EQ(result.Description, "S");
  }
}

// Unlike npm, where null keywords give an empty list, the result here holds one empty string, so
// callers cannot take a non-empty list as proof of a keyword.
TEST_F(PyPITest, NullOrMissingKeywordsGiveOneEmptyKeyword) {
  pypi_.SetNullKeywords("nullish");
  pypi_.SetAnswer("noinfo", standin::Answer{200, "{}"});
  auto uc = UC(py_);
  for (const char* name : {"nullish", "noinfo"}) {
    auto [result, err] = uc->ConvertResult(py_.PackageRegistries.front(), name);
    ASSERT_FALSE(err) << name << ": " << err.Message();
    EXPECT_EQ(result.Keywords, std::vector<std::string>{""}) << name;
    EXPECT_EQ(result.Description, "");
  }
}

TEST_F(PyPITest, NamesOutsidePypisRulesAreNeverSent) {
  auto uc = UC(py_);
  for (const std::string name :
       {"", ".models", "..", "my pkg", "pkg/x", "%2e", "a?b", "caf\xc3\xa9"}) {
    EXPECT_TRUE(uc->ConvertResult(py_.PackageRegistries.front(), name)
                    .Err.Is(default_::ErrInvalidPackageName))
        << name;
  }
  EXPECT_TRUE(pypi_.Requests().empty());
}

TEST_F(PyPITest, AnUnknownModuleIsLoggedUnderItsFirstPart) {
  testing::LogCapture logs;
  model::CustomNode* caller = Caller("join");
  // A failed look-up is not an error of ResolveCalls: it returns none, and the caller simply gets
  // no child.
  ASSERT_FALSE(UC(py_)->ResolveCalls({{"os.path", {caller}}}, &pyFile_, *common_));
  EXPECT_EQ(Paths(pypi_), std::vector<std::string>{"/pypi/os/json"});
  EXPECT_TRUE(logs.Has("Response: os 404"));
  EXPECT_TRUE(logs.Has("not found"));
  EXPECT_TRUE(Children(caller).empty());
}

}  // namespace
}  // namespace tarvex::parts::packages::python
