// Package look-ups against loopback stand-ins of npm and PyPI, with the
// keyword lists compiled into the program.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/model/common.h"
#include "internal/domain/model/parser.h"
#include "internal/parts/packages/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "standin/standin.h"
#include "support/log_capture.h"

namespace tarvex::testing {

class RegistryFixture : public ::testing::Test {
 protected:
  RegistryFixture() {
    js_ = *model::GetLanguage(model::kJavaScript).Value;
    js_.PackageRegistries = {npm_.Url() + "/%s/latest"};
    py_ = *model::GetLanguage(model::kPython).Value;
    py_.PackageRegistries = {pypi_.Url() + "/pypi/%s/json"};
    jsFile_.Name = "app.js";
    jsFile_.ShortPath = "src/app.js";
    // The file points at the member and holds no copy, so a later change to js_ is seen through
    // jsFile_ too.
    jsFile_.Language = &js_;
    pyFile_.Name = "app.py";
    pyFile_.ShortPath = "src/app.py";
    pyFile_.Language = &py_;
  }

  std::shared_ptr<parts::packages::IPackagesUC> UC(const model::Language& language,
                                                   parts::packages::RegistryLimits limits = {}) {
    auto [uc, err] = parts::packages::usecase::NewPackagesUC(
        parts::rules::usecase::NewRulesUC(nullptr), language, limits);
    // An ASSERT macro would not compile here, since it returns void from a function that has a
    // result; after a failure the caller still receives uc.
    EXPECT_FALSE(err) << err.Message();
    return uc;
  }

  // A calling node of the analysed file.
  static model::CustomNode* Caller(
      const std::string& name,
      model::CustomNodeSchemaType schemaType = model::CustomNodeSchemaType::kProcessNode) {
    model::CustomNode* node = model::NewCustomNode();
    node->Name = name;
    node->Type = model::CustomNodeType::kCall;
    node->SchemaType = schemaType;
    // Callers made for Python tests get this path as well; a test that depends on the location
    // sets its own.
    node->Location = model::NewLocation(3, 5, model::Intern("src/app.js"));
    return node;
  }

  // The children of a node, empty slots skipped.
  static std::vector<model::CustomNode*> Children(const model::CustomNode* node) {
    std::vector<model::CustomNode*> out;
    for (model::CustomNode* c : node->Child) {
      if (c != nullptr) out.push_back(c);
    }
    return out;
  }

  // The request paths a stand-in got, in order.
  static std::vector<std::string> Paths(const standin::Server& server) {
    std::vector<std::string> out;
    for (const standin::RecordedRequest& r : server.Requests()) out.push_back(r.Path);
    return out;
  }

  standin::NpmRegistry npm_;
  standin::PyPI pypi_;
  model::Language js_;
  model::Language py_;
  model::FileData jsFile_;
  model::FileData pyFile_;
  // Holds what ResolveCalls publishes. It builds up across calls, so a test that counts entries
  // per case replaces it with a new one.
  std::unique_ptr<model::Common> common_ = model::NewCommon();
};

}  // namespace tarvex::testing
