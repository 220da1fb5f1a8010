/*
 * Runs closures on a fixed set of threads that share three queues under one mutex. Submit blocks
 * while its own queue is full, whereas Post never waits. Workers pick a task through take with the
 * lock held, then run it with the lock released, so tasks can post more work. An exception from a
 * task ends in ReportFailure and the thread carries on.
 */
#include "tools/worker_pool.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>

#include "tools/console.h"
#include "tools/stacktrace.h"
#include "tools/terminal_text.h"

namespace tarvex::tools {

size_t LogicalProcessors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

size_t WorkerCount() {
  const char* text = std::getenv("TARVEX_WORKERS");
  // strtoull would skip blanks and accept a sign, so the first character must be a digit. "8x"
  // stops before the end, and an overflowing number comes back as the largest value; both fall
  // through to the processor count.
  if (text != nullptr && *text >= '0' && *text <= '9') {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (*end == '\0' && n >= 1 && n <= kMaxWorkers) return static_cast<size_t>(n);
  }
  return LogicalProcessors();
}

WorkerPool::WorkerPool(size_t workers, std::ostream& failures) : failures_(failures) {
  if (workers == 0) workers = 1;
  threads_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none, tasks run on the caller
    }
  }
  MutexLock lock(mu_);
  // Three threads give room for 6 submitted tasks. Posted work does not count towards this limit.
  capacity_ = kQueuedPerWorker * std::max<size_t>(threads_.size(), 1);
}

WorkerPool::~WorkerPool() {
  {
    MutexLock lock(mu_);
    // Set under the lock so that a worker between testing its condition and waiting cannot miss
    // the wake-up.
    stopping_ = true;
  }
  work_.NotifyAll();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> task) {
  if (threads_.empty()) {
    Run(task);
    return;
  }
  {
    MutexLock lock(mu_);
    while (queued_.size() >= capacity_) free_.Wait(mu_);
    queued_.push_back(std::move(task));
  }
  work_.NotifyOne();
}

void WorkerPool::Post(std::function<void()> task, Priority priority) {
  if (threads_.empty()) {
    Run(task);
    return;
  }
  {
    MutexLock lock(mu_);
    switch (priority) {
      case Priority::kFirst:
        // Several kFirst tasks therefore run newest first.
        soon_.push_front(std::move(task));
        break;
      case Priority::kSoon:
        soon_.push_back(std::move(task));
        break;
      case Priority::kLater:
        posted_.push_back(std::move(task));
        break;
    }
  }
  work_.NotifyOne();
}

void WorkerPool::Shuffle(uint64_t seed) {
  MutexLock lock(mu_);
  shuffle_.emplace(seed);
}

std::function<void()> WorkerPool::take() {
  auto from = [](std::deque<std::function<void()>>& queue, size_t at) {
    std::function<void()> task = std::move(queue[at]);
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(at));
    return task;
  };
  if (shuffle_) {
    // At least one task must be waiting, or the upper bound wraps around. With 2 soon, 3 posted
    // and 4 queued tasks the draw is 0 to 8; a 6 becomes 4, then index 1 of queued_.
    size_t at = std::uniform_int_distribution<size_t>(
        0, soon_.size() + posted_.size() + queued_.size() - 1)(*shuffle_);
    if (at < soon_.size()) return from(soon_, at);
    at -= soon_.size();
    if (at < posted_.size()) return from(posted_, at);
    free_.NotifyAll();
    return from(queued_, at - posted_.size());
  }
  if (!soon_.empty()) return from(soon_, 0);
  if (!posted_.empty()) return from(posted_, 0);
  free_.NotifyAll();
  return from(queued_, 0);
}

void WorkerPool::Work() {
  MutexLock lock(mu_);
  for (;;) {
    while (soon_.empty() && posted_.empty() && queued_.empty() && !stopping_) work_.Wait(mu_);
    if (soon_.empty() && posted_.empty() && queued_.empty()) return;  // stopping, nothing left
    std::function<void()> task = take();
    MutexUnlock unlocked(mu_);
    Run(task);
    // Locals are destroyed in reverse order, so without this the captures would be destroyed after
    // mu_ is taken again.
    task = nullptr;  // releases what the task held before the worker waits
  }
}

void WorkerPool::Run(std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    ReportFailure(failures_, std::current_exception());
  }
}

void ReportFailure(std::ostream& failures, const std::exception_ptr& failure) {
  // Stays for thrown values not derived from std::exception.
  std::string reason = "unknown exception";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
  }
  std::string trace = Truncate(LastThrowStackTrace(), WorkerPool::kMaxTraceBytes);
  while (!trace.empty() && trace.back() == '\n') trace.pop_back();
  // One call writes both lines, and escaping keeps a reason with line feeds on its own line.
  WriteLocked(failures, StandardLogPrefix() +
                            "worker exits from a panic: " + EscapeTerminal(reason) + "\n" +
                            StandardLogPrefix() + "worker exits from panic: " + trace + "\n");
}

}  // namespace tarvex::tools
