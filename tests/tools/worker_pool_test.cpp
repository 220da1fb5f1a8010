// The worker pool: bounded concurrency, follow-up work, and the two lines a
// failing task leaves on the failure stream.
#include "tools/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tarvex::tools {
namespace {

TEST(WorkerPoolTest, RunsEveryTaskWithAtMostOnePerWorker) {
  std::ostringstream failures;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  std::atomic<int> followUps{0};
  {
    WorkerPool pool(3, failures);
    EXPECT_EQ(pool.Size(), 3u);
    for (int i = 0; i < 200; ++i) {
      pool.Submit([&, i] {
        const int now = running.fetch_add(1) + 1;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        if (i % 10 == 0) pool.Post([&] { followUps.fetch_add(1); });
        running.fetch_sub(1);
        done.fetch_add(1);
      });
    }
  }  // the pool ends once every task handed over or posted has run
  EXPECT_EQ(done.load(), 200);
  EXPECT_EQ(followUps.load(), 20);
  EXPECT_LE(most.load(), 3);
  EXPECT_TRUE(failures.str().empty());
}

TEST(WorkerPoolTest, AFailingTaskIsReportedAndTheWorkerGoesOn) {
  std::ostringstream failures;
  std::atomic<int> after{0};
  {
    WorkerPool pool(1, failures);
    pool.Submit([] { throw std::runtime_error("the source ran dry"); });
    pool.Submit([&] { after.fetch_add(1); });
  }
  EXPECT_EQ(after.load(), 1);
  const std::string text = failures.str();
  const std::regex lines(
      R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} worker exits from a panic: the source ran dry\n)"
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} worker exits from panic: [^\n])");
  EXPECT_TRUE(std::regex_search(text, lines)) << text;
  const size_t second = text.find("worker exits from panic: ");
  ASSERT_NE(second, std::string::npos);
  // The trace is cut at 4096 bytes.
  EXPECT_LE(text.size() - second,
            std::string("worker exits from panic: ").size() + WorkerPool::kMaxTraceBytes + 1);
}

}  // namespace
}  // namespace tarvex::tools
