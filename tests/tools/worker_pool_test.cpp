// The worker pool: bounded concurrency, follow-up work, and the two lines a
// failing task leaves on the failure stream.
#include "tools/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/scoped_env.h"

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

// Holds a worker until released.
struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return open; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
    cv.notify_all();
  }
};

// Submitted tasks wait in a queue instead of being handed to an idle worker
// one at a time: the feeding thread goes on while the worker is busy.
TEST(WorkerPoolTest, SubmittedTasksQueueWhileTheWorkersAreBusy) {
  Latch latch;
  std::vector<int> order;
  {
    WorkerPool pool(1);
    pool.Submit([&] { latch.Wait(); });
    for (int i = 0; i < static_cast<int>(WorkerPool::kQueuedPerWorker); ++i) {
      pool.Submit([&, i] { order.push_back(i); });
    }
    pool.Post([&] { order.push_back(-1); });
    pool.Post([&] { order.push_back(-2); }, WorkerPool::Priority::kSoon);
    pool.Post([&] { order.push_back(-3); }, WorkerPool::Priority::kSoon);
    pool.Post([&] { order.push_back(-4); }, WorkerPool::Priority::kFirst);
    latch.Open();
  }
  // Follow-up work first, by priority.
  EXPECT_EQ(order, (std::vector<int>{-4, -2, -3, -1, 0, 1}));
}

// The order in which one worker runs twelve tasks posted while it is busy,
// shuffled with the seed.
std::vector<int> ShuffledOrder(uint64_t seed) {
  Latch started;
  Latch release;
  std::vector<int> order;
  {
    WorkerPool pool(1);
    pool.Shuffle(seed);
    pool.Post([&] {
      started.Open();
      release.Wait();
    });
    started.Wait();
    for (int i = 0; i < 12; ++i) pool.Post([&, i] { order.push_back(i); });
    release.Open();
  }
  return order;
}

// With a seed, the waiting tasks run in an order drawn from it: the same for
// the same seed, another for another seed.
TEST(WorkerPoolTest, ShuffledOrderFollowsTheSeed) {
  const std::vector<int> first = ShuffledOrder(7);
  EXPECT_EQ(first, ShuffledOrder(7));
  EXPECT_NE(first, ShuffledOrder(8));
  std::vector<int> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_NE(first, sorted);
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

TEST(WorkerPoolTest, WorkerCountTakesAWholeNumberFromTheEnvironment) {
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> value;
    size_t workers;  // 0: one per logical processor
  } cases[] = {
      {"1", 1},  {"16", 16},  {"4096", 4096}, {unset, 0}, {"", 0},
      {"0", 0},  {"4097", 0}, {"-3", 0},      {" 4", 0},  {"4 ", 0},
      {"+4", 0}, {"4x", 0},   {"abc", 0},     {"1.5", 0}, {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env({{"TARVEX_WORKERS", c.value}});
    EXPECT_EQ(WorkerCount(), c.workers == 0 ? LogicalProcessors() : c.workers)
        << (c.value ? "\"" + *c.value + "\"" : "unset");
  }
}

}  // namespace
}  // namespace tarvex::tools
