/*
 * Runs the program's binary in a prepared environment where the services it calls are replaced by
 * local ones, and checks what it prints. The constructor sets the addresses before any run, Tarvex
 * starts the binary and passes both output streams to the sandbox's check, and TearDown looks at
 * what the platform recorded.
 */
#include "support/e2e.h"

#include <cstdio>

namespace tarvex::testing {

EndToEndTest::EndToEndTest() {
  sb_.UsePlatform(platform_.Url());
  sb_.SetEnv("TARVEX_DOMAIN", kDomain);
  sb_.SetEnv("TARVEX_GITHUB_API_URL", github_.Url());
  sb_.SetEnv("TARVEX_GITHUB_URL", github_.Url());
  sb_.SetEnv("TARVEX_NPM_REGISTRY_URL", npm_.Url());
  sb_.SetEnv("TARVEX_PYPI_URL", pypi_.Url());
  sb_.SetEnv("NO_COLOR", "1");
  // A job on GitHub Actions can carry these variables, and they would change what the program
  // does. PullRequestEnv gives four of them back for one run.
  for (const char* name :
       {"GITHUB_TOKEN", "GITHUB_REPOSITORY", "GITHUB_REF", "GITHUB_RUN_ID", "GITHUB_HEAD_REF"}) {
    sb_.SetEnv(name, std::nullopt);
  }
  sb_.AddSecret(github_.Token());
}

void EndToEndTest::TearDown() {
  // Fails a test whose own expectations all held if the platform noted a violation during it.
  EXPECT_TRUE(platform_.Violations().empty()) << ::testing::PrintToString(platform_.Violations());
}

RunResult EndToEndTest::Tarvex(const std::vector<std::string>& args, const Env& extra,
                               const std::string& stdin_text, ErrorStream err_to) {
  RunOptions options;
  options.err_to = err_to;
  options.cwd = work_.path();
  options.env = {{"env", "test"}, {"version", "v1.2.3"}};
  // Applied after the defaults, so a test can replace them: an extra "version" wins over v1.2.3.
  for (const auto& [k, v] : extra) options.env[k] = v;
  options.stdin_text = stdin_text;
  // Qualified because a gtest fixture has a Run member of its own, which the plain name would find
  // first.
  RunResult r = testing::Run(TarvexBinary(), args, options);
  sb_.Check(r.out);
  sb_.Check(r.err);
  return r;
}

std::string EndToEndTest::Profiles() const { return ReadFileOrEmpty(sb_.HomePath(".tarvex")); }

void EndToEndTest::WriteProfiles(const std::string& text) const {
  // Mode "w" empties the file first, so the text replaces earlier profiles.
  std::FILE* f = std::fopen(sb_.HomePath(".tarvex").c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

void EndToEndTest::WriteNetrc(const std::string& token) const {
  std::string text =
      std::string("machine ") + kDomain + "\n  login \n  password \n  cli_token " + token + "\n";
  std::FILE* f = std::fopen(sb_.HomePath(".netrc").c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// Number 12 gives "refs/pull/12/merge", the form GitHub uses for a pull request's merge ref. The
// token is the one the constructor registered as a secret.
EndToEndTest::Env EndToEndTest::PullRequestEnv(int number) const {
  return {{"GITHUB_TOKEN", github_.Token()},
          {"GITHUB_REPOSITORY", "acme/shop"},
          {"GITHUB_REF", "refs/pull/" + std::to_string(number) + "/merge"},
          {"GITHUB_RUN_ID", "777"}};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace tarvex::testing
