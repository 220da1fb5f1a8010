/*
 * Checks that the factory picks the package use case from the language name and refuses a language
 * it has no registry for.
 */
#include "internal/parts/packages/usecase/usecase.h"

#include <gtest/gtest.h>

#include "internal/parts/packages/javascript/javascript.h"
#include "internal/parts/packages/python/python.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "support/log_capture.h"

namespace tarvex::parts::packages::usecase {
namespace {

TEST(NewPackagesUCTest, ChoosesTheRegistryByLanguageName) {
  auto rules = rules::usecase::NewRulesUC(nullptr);
  for (std::string_view name : {model::kJavaScript, model::kTypeScript, model::kPython}) {
    auto [uc, err] = NewPackagesUC(rules, *model::GetLanguage(name).Value);
    ASSERT_FALSE(err) << name;
    if (name == model::kPython) {
      // The factory returns an interface pointer, so a cast to the concrete class shows which one
      // was chosen; TypeScript shares the JavaScript one.
      EXPECT_NE(dynamic_cast<python::PythonPackageUC*>(uc.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<javascript::JSPackageUC*>(uc.get()), nullptr) << name;
    }
  }

  testing::LogCapture logs;
  model::Language ruby;
  // Setting the name alone is enough to reach the refusal, which gives an error, a null use case
  // and a log line.
  ruby.Name = "Ruby";
  auto [uc, err] = NewPackagesUC(rules, ruby);
  EXPECT_TRUE(err.Is(model::ErrUnknownLanguage));
  EXPECT_EQ(uc, nullptr);
  EXPECT_TRUE(logs.Has("Could not find package usecase for language Ruby"));
}

}  // namespace
}  // namespace tarvex::parts::packages::usecase
