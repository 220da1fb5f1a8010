#include "internal/infrastructure/http/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "standin/standin.h"

namespace tarvex::http {
namespace {

TEST(HttpClientTest, GetAndPostCarryHeadersAndBodies) {
  standin::Server s;
  s.Route("GET", "/a", standin::Answer{200, R"({"ok":true})"});
  s.Route("POST", "/b", [](const standin::RecordedRequest& r) {
    return standin::Answer{201, "echo:" + r.Body};
  });
  Client c;
  auto [get, err] = c.Do({"GET", s.Url() + "/a?x=1", {{"Authorization", "Bearer t"}}});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(get.StatusCode, 200);
  EXPECT_EQ(get.Body, R"({"ok":true})");
  EXPECT_EQ(get.Get("content-type"), "application/json");

  std::string big(4096, 'x');  // large enough for curl to consider 100-continue
  auto [post, perr] = c.Do({"POST", s.Url() + "/b", {{"Content-Type", "application/json"}}, big});
  ASSERT_FALSE(perr);
  EXPECT_EQ(post.StatusCode, 201);
  EXPECT_EQ(post.Body, "echo:" + big);

  auto reqs = s.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Path, "/a");
  EXPECT_EQ(reqs[0].Query, "x=1");
  EXPECT_EQ(reqs[0].Header("authorization"), "Bearer t");
  // Empty means curl did not add its own Expect header, which would have it wait for an interim
  // reply before sending the 4096-byte body.
  EXPECT_EQ(reqs[1].Header("expect"), "");
  EXPECT_EQ(reqs[1].Header("content-type"), "application/json");
}

TEST(HttpClientTest, StatusesAreAnswersAndRedirectsAreNotFollowed) {
  standin::Server s;
  s.Route("GET", "/fail", standin::Answer{500, "oops"});
  s.Route("GET", "/moved", [&](const standin::RecordedRequest&) {
    return standin::Answer{302, ""};
  });
  Client c;
  auto [r500, e1] = c.Do({"GET", s.Url() + "/fail"});
  ASSERT_FALSE(e1);
  EXPECT_EQ(r500.StatusCode, 500);
  auto [r404, e2] = c.Do({"GET", s.Url() + "/nothing"});
  ASSERT_FALSE(e2);
  EXPECT_EQ(r404.StatusCode, 404);
  auto [r302, e3] = c.Do({"GET", s.Url() + "/moved"});
  ASSERT_FALSE(e3);
  EXPECT_EQ(r302.StatusCode, 302);
  // The unrouted /nothing is recorded too, so three calls make three requests.
  EXPECT_EQ(s.Requests().size(), 3u);
}

// A failure names the service and its address (scheme, host, port, path),
// never the user information, query or fragment of the address.
TEST(HttpClientTest, FailuresNameTheServiceAndAddressOnly) {
  standin::Server s;
  // The answer is held back 1500 ms, well past the 200 ms limit set on the request below.
  s.Route("GET", "/slow", standin::Answer{200, "late", "text/plain", 1500});
  s.Route("GET", "/big", standin::Answer{200, std::string(2048, 'b')});
  Client c;
  const std::string secret = "tok3n-s3cret";

  // The secret sits in both query and fragment, so the expected message, which stops at /slow,
  // proves that both are cut.
  Request slow{"GET", s.Url() + "/slow?token=" + secret + "#" + secret};
  slow.TimeoutMs = 200;
  slow.Service = kQuelvoApi;
  Request big{"GET", s.Url() + "/big"};
  big.MaxBodyBytes = 1024;
  big.Service = kNpmRegistry;
  // Nothing listens on port 1.
  Request refused{"GET", "http://127.0.0.1:1/x?token=" + secret};
  refused.Service = kGitHubApi;
  struct Case {
    // Held by reference, so the requests above must outlive the table.
    const Request& request;
    std::string message;
    // Null where only the message text is checked.
    const model::Error* is;
  };
  const Case cases[] = {
      {slow, "request to the Quelvo API at " + s.Url() + "/slow failed: Timeout was reached",
       nullptr},
      {big,
       "request to the npm registry at " + s.Url() +
           "/big failed: response body exceeds the size limit",
       &ErrBodyTooLarge},
      {refused,
       "request to the GitHub API at http://127.0.0.1:1/x failed: Couldn't connect to server",
       nullptr},
  };
  for (const Case& cs : cases) {
    auto [r, err] = c.Do(cs.request);
    // The comparison is exact and includes curl's own wording, so a libcurl that phrases a timeout
    // differently fails here.
    EXPECT_EQ(err.Message(), cs.message);
    if (cs.is != nullptr) {
      EXPECT_TRUE(err.Is(*cs.is)) << cs.message;
    }
  }

  for (const char* url : {"http://example.com/x", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    auto [r, refusal] = c.Do({"GET", url});
    EXPECT_TRUE(refusal.Is(ErrAddressNotPermitted)) << url;
  }
  // With no Service set, the message falls back to "an outside service".
  EXPECT_EQ(c.Do({"GET", "http://user:" + secret + "@example.com/x?q=1"}).Err.Message(),
            "request to an outside service at http://example.com/x failed: " +
                ErrAddressNotPermitted.Message());
}

TEST(HttpClientTest, SharedClientServesManyThreads) {
  standin::Server s;
  s.Route("GET", "/p*", [](const standin::RecordedRequest& r) {
    return standin::Answer{200, r.Path};
  });
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 16; ++t) {
    // The thread number is copied because the loop goes on changing it; the server and counter are
    // shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string path = "/p" + std::to_string(t) + "-" + std::to_string(i);
        auto [r, err] = SharedClient().Do({"GET", s.Url() + path});
        // Each path is unique and echoed back, so an answer handed to the wrong thread lowers the
        // count: 16 threads of 10 requests give 160.
        if (!err && r.Body == path) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 160);
}

TEST(HttpClientTest, StatusText) {
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(201), "Created");
  EXPECT_EQ(StatusText(500), "Internal Server Error");
  // A code without a name gives an empty string, whether it lies past the table or, like 306, in a
  // gap inside it.
  EXPECT_EQ(StatusText(599), "");
  // The ends of the table and the codes between and around them.
  EXPECT_EQ(StatusText(100), "Continue");
  EXPECT_EQ(StatusText(511), "Network Authentication Required");
  EXPECT_EQ(StatusText(306), "");
  EXPECT_EQ(StatusText(99), "");
  EXPECT_EQ(StatusText(512), "");
}

}  // namespace
}  // namespace tarvex::http
