#include "internal/infrastructure/http/platform.h"

#include <gtest/gtest.h>

#include "standin/standin.h"

namespace tarvex::http {
namespace {

using standin::Platform;

TEST(PlatformHttpTest, RequestsAndLines) {
  Request get = PlatformRequest("GET", "https://x/a");
  EXPECT_TRUE(get.Header.empty());
  EXPECT_EQ(get.ConnectTimeoutMs, 10'000);
  EXPECT_EQ(get.TimeoutMs, kPlatformTimeoutMs);
  EXPECT_EQ(get.MaxBodyBytes, kPlatformMaxBodyBytes);
  Request post = PlatformRequest("POST", "https://x/v1", "{}", kPlatformUploadTimeoutMs);
  // Content-Type comes with the call that has a body; the GET above has none and carries no
  // headers.
  EXPECT_EQ(post.Header, (Headers{{"Content-Type", "application/json"}}));
  EXPECT_EQ(post.TimeoutMs, 300'000);

  EXPECT_EQ(PlatformStatusLine(404), "Error from Quelvo: 404 Not Found");
  EXPECT_EQ(EscapeComponent("0b0e3a4c-7f5d_x.~"), "0b0e3a4c-7f5d_x.~");
  // Escaping works on UTF-8 bytes, so é becomes two escapes, and a space becomes %20 rather than a
  // plus.
  EXPECT_EQ(EscapeComponent("a&b=c d/é"), "a%26b%3Dc%20d%2F%C3%A9");
}

// The stand-in refuses what the program must never send.
TEST(PlatformHttpTest, StandInFlagsProtocolBreaches) {
  Platform platform;
  platform.AddClient("id", "secret", "tok");
  auto send = [&](const Request& r) { return DoPlatform(r).Value.StatusCode; };

  Request good = PlatformRequest("POST", platform.Url() + "/api/v1/auth",
                                 R"({"clientId":"id","secret":"secret"})");
  EXPECT_EQ(send(good), 200);
  EXPECT_TRUE(platform.Violations().empty());

  Request spaced = good;
  spaced.Body = R"({"clientId": "id", "secret": "secret"})";
  Request reordered = good;
  reordered.Body = R"({"secret":"secret","clientId":"id"})";
  Request untyped = good;
  untyped.Header.clear();
  Request bearer =
      PlatformRequest("POST", platform.Url() + "/api/v1/collections", R"({"title":"a<b","id":""})");
  // Differs from the well-formed request below in two ways, a raw < and no colon after Bearer, yet
  // adds one violation.
  bearer.Header.emplace_back("Authorization", "Bearer tok");
  Request unknown = PlatformRequest("GET", platform.Url() + "/api/v2/whatever");
  for (const Request& r : {spaced, reordered, untyped, bearer}) EXPECT_EQ(send(r), 400);
  EXPECT_EQ(send(unknown), 404);
  // Four answers of 400 and one of 404 make five; the good request added none.
  EXPECT_EQ(platform.Violations().size(), 5u);

  // A well-formed call with an unknown token is refused, not flagged.
  Request stranger = PlatformRequest("POST", platform.Url() + "/api/v1/collections",
                                     R"({"title":"a\u003cb","id":""})");
  stranger.Header.emplace_back("Authorization", "Bearer: other");
  EXPECT_EQ(send(stranger), 401);
  EXPECT_EQ(platform.Violations().size(), 5u);
}

}  // namespace
}  // namespace tarvex::http
