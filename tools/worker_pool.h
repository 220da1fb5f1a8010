// A fixed set of worker threads. The feeding thread hands tasks over one at a
// time with Submit, which waits while every worker is busy, so it never
// queues more work than the pool can take, and at most as many tasks run at
// once as there are workers. Tasks may Post follow-up work (the rest of a task
// that had to wait for another), which workers take before new tasks.
//
// A task that fails unexpectedly (throws) is caught by its worker, which
// writes two lines on the failure stream, each starting with the date and
// time ("2006/01/02 15:04:05 "):
//   worker exits from a panic: <reason>
//   worker exits from panic: <stack where it was raised, at most 4096 bytes>
// and goes back to work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace tarvex::tools {

// The number of logical processors; 1 when it cannot be told.
size_t LogicalProcessors();

// The number of workers of a directory run: the whole number from 1 to
// kMaxWorkers that TARVEX_WORKERS holds, else one per logical processor.
inline constexpr size_t kMaxWorkers = 4096;
size_t WorkerCount();

class WorkerPool {
 public:
  // The bound of the stack trace of a failed task.
  static constexpr size_t kMaxTraceBytes = 4096;

  // Starts `workers` threads (at least one is asked for). Failure lines go to
  // `failures`. When no thread can be started, tasks run on the caller.
  explicit WorkerPool(size_t workers, std::ostream& failures = std::cerr);
  // Lets every task handed over or posted end, then stops the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands the task to an idle worker, waiting until one is.
  void Submit(std::function<void()> task);
  // Queues follow-up work without waiting; it runs before tasks not yet
  // handed over.
  void Post(std::function<void()> task);

  // The number of worker threads.
  size_t Size() const { return threads_.size(); }

 private:
  void Work();
  // Runs one task, reporting a failure on the failure stream.
  void Run(std::function<void()>& task);

  std::ostream& failures_;
  std::mutex mu_;
  std::condition_variable free_;  // the slot was emptied, or a worker became idle
  std::condition_variable work_;  // work is waiting, or the pool stops
  std::function<void()> slot_;    // the task handed over, not yet taken
  bool hasSlot_ = false;
  std::deque<std::function<void()>> posted_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tarvex::tools
