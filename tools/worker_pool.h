// A fixed set of worker threads fed through a bounded queue. Submit queues a
// task and waits only while the queue already holds two tasks per worker, so
// the feeding thread never gets far ahead of the pool while every worker
// that finishes a task finds the next one waiting. Tasks may Post follow-up
// work, which is queued without waiting and taken before submitted tasks.
//
// A task that fails unexpectedly (throws) is caught by its worker, which
// writes two lines on the failure stream, each starting with the date and
// time ("2006/01/02 15:04:05 "):
//   worker exits from a panic: <reason>
//   worker exits from panic: <stack where it was raised, at most 4096 bytes>
// and goes back to work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "tools/mutex.h"

namespace tarvex::tools {

// The number of logical processors; 1 when it cannot be told.
size_t LogicalProcessors();

// The number of workers of a directory run: the whole number from 1 to
// kMaxWorkers that TARVEX_WORKERS holds, else one per logical processor.
inline constexpr size_t kMaxWorkers = 4096;
size_t WorkerCount();

// Writes the two lines of a task that failed unexpectedly, as the pool
// writes them; call it on the thread that threw, while handling the failure.
void ReportFailure(std::ostream& failures, const std::exception_ptr& failure);

class WorkerPool {
 public:
  // The bound of the stack trace of a failed task.
  static constexpr size_t kMaxTraceBytes = 4096;
  // Submitted tasks that may wait in the queue, per worker.
  static constexpr size_t kQueuedPerWorker = 2;

  // Starts `workers` threads (at least one is asked for). Failure lines go to
  // `failures`. When no thread can be started, tasks run on the caller.
  explicit WorkerPool(size_t workers, std::ostream& failures = std::cerr);
  // Lets every task submitted or posted end, then stops the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task, waiting while the queue is full.
  void Submit(std::function<void()> task) EXCLUDES(mu_);
  // How soon posted work runs: before all other posted work, after the
  // work posted kFirst or kSoon, or after every other posted work (but
  // always before submitted tasks).
  enum class Priority { kFirst, kSoon, kLater };

  // Queues follow-up work without waiting; it runs before submitted tasks.
  void Post(std::function<void()> task, Priority priority = Priority::kLater) EXCLUDES(mu_);

  // For tests: from now on workers take the waiting tasks (posted or
  // submitted) in an order drawn from the seed instead of in queue order.
  void Shuffle(uint64_t seed) EXCLUDES(mu_);

  // The number of worker threads.
  size_t Size() const { return threads_.size(); }

 private:
  void Work() EXCLUDES(mu_);
  // Takes the next task; the lock is held.
  std::function<void()> take() REQUIRES(mu_);
  // Runs one task, reporting a failure on the failure stream.
  void Run(std::function<void()>& task);

  std::ostream& failures_;
  Mutex mu_;
  CondVar free_;                                              // a submitted task was taken
  CondVar work_;                                              // work is waiting, or the pool stops
  std::deque<std::function<void()>> soon_ GUARDED_BY(mu_);    // kFirst and kSoon
  std::deque<std::function<void()>> posted_ GUARDED_BY(mu_);  // kLater
  std::deque<std::function<void()>> queued_ GUARDED_BY(mu_);
  size_t capacity_ GUARDED_BY(mu_) = kQueuedPerWorker;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::optional<std::mt19937_64> shuffle_ GUARDED_BY(mu_);
  std::vector<std::thread> threads_;
};

}  // namespace tarvex::tools
