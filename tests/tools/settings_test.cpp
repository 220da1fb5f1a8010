/*
 * Checks which URLs are permitted and that environment variables override the API address and the
 * domain. The second test changes process-wide state and leaves the build environment at "test".
 */
#include "tools/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tools/env.h"

namespace tarvex::tools::settings {
namespace {

TEST(SettingsTest, PermittedUrls) {
  const std::pair<const char*, bool> cases[] = {
      {"https://registry.npmjs.org", true},
      {"HTTPS://x.io/a", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.1.2.3/x", true},
      {"http://localhost:3000/", true},
      {"http://[::1]:9/", true},
      {"http://example.com", false},
      {"http://127.0.0.1.evil.com/", false},
      {"http://user@127.0.0.1/", false},
      {"ftp://127.0.0.1/", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(IsPermittedUrl(url), want) << url;
}

TEST(SettingsTest, OverridesReplaceBothValuesAndLoseTrailingSlashes) {
  setenv("TARVEX_API_URL", "http://127.0.0.1:9/", 1);
  SetBuildEnvironment("prod");
  EXPECT_EQ(ApiUrl(), "http://127.0.0.1:9");
  SetBuildEnvironment("test");
  EXPECT_EQ(ApiUrl(), "http://127.0.0.1:9");
  unsetenv("TARVEX_API_URL");
  // The override must not outlive its variable, although earlier calls have already returned it.
  EXPECT_NE(ApiUrl(), "http://127.0.0.1:9");
  EXPECT_EQ(ApiUrl().rfind("https://", 0), 0u);

  setenv("TARVEX_DOMAIN", "example.test", 1);
  EXPECT_EQ(Domain(), "example.test");
  unsetenv("TARVEX_DOMAIN");
}

}  // namespace
}  // namespace tarvex::tools::settings
