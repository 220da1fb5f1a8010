// A fixture for tests that run the real binary end to end: a sandbox (a
// temporary HOME, a fake browser, every output scanned for the secrets in
// play), a temporary working directory, and loopback stand-ins for the
// platform, GitHub, npm and PyPI, with every TARVEX_* address pointing at
// them. The platform must see no request that breaks its protocol.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/standin.h"
#include "support/run.h"
#include "support/sandbox.h"

namespace tarvex::testing {

class EndToEndTest : public ::testing::Test {
 protected:
  using Env = std::map<std::string, std::optional<std::string>>;

  // The platform's domain, naming the netrc entry.
  static constexpr const char* kDomain = "quelvo.test";

  EndToEndTest();
  void TearDown() override;

  // Runs tarvex in the working directory with env=test and a version, the
  // extra variables and standard input; its outputs join the scanned output.
  RunResult Tarvex(const std::vector<std::string>& args, const Env& extra = {},
                   const std::string& stdin_text = "", ErrorStream err_to = ErrorStream::kPipe);

  // The profiles file in the home directory.
  std::string Profiles() const;
  void WriteProfiles(const std::string& text) const;
  // A netrc file holding only the platform's entry with this token.
  void WriteNetrc(const std::string& token) const;

  // The variables of a CI job for a pull request of acme/shop.
  Env PullRequestEnv(int number) const;

  Sandbox sb_;
  standin::Platform platform_;
  standin::GitHub github_;
  standin::NpmRegistry npm_;
  standin::PyPI pypi_;
  TempDir work_;
};

bool Has(const std::string& text, const std::string& part);

}  // namespace tarvex::testing
