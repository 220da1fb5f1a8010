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
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> task) {
  if (threads_.empty()) {
    Run(task);
    return;
  }
  std::unique_lock<std::mutex> lock(mu_);
  // An idle worker that no posted work will claim first.
  free_.wait(lock, [this] { return !hasSlot_ && idle_ > posted_.size(); });
  slot_ = std::move(task);
  hasSlot_ = true;
  lock.unlock();
  work_.notify_one();
}

void WorkerPool::Post(std::function<void()> task) {
  if (threads_.empty()) {
    Run(task);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    posted_.push_back(std::move(task));
  }
  work_.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    while (posted_.empty() && !hasSlot_ && !stopping_) {
      ++idle_;
      free_.notify_all();
      work_.wait(lock);
      --idle_;
    }
    std::function<void()> task;
    if (!posted_.empty()) {
      task = std::move(posted_.front());
      posted_.pop_front();
    } else if (hasSlot_) {
      task = std::move(slot_);
      slot_ = nullptr;
      hasSlot_ = false;
      free_.notify_all();
    } else {
      return;  // stopping, nothing left
    }
    lock.unlock();
    Run(task);
    task = nullptr;  // releases what the task held before the worker idles
    lock.lock();
  }
}

void WorkerPool::Run(std::function<void()>& task) {
  std::string reason;
  try {
    task();
    return;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown exception";
  }
  std::string trace = Truncate(LastThrowStackTrace(), kMaxTraceBytes);
  while (!trace.empty() && trace.back() == '\n') trace.pop_back();
  WriteLocked(failures_, StandardLogPrefix() +
                             "worker exits from a panic: " + EscapeTerminal(reason) + "\n" +
                             StandardLogPrefix() + "worker exits from panic: " + trace + "\n");
}

}  // namespace tarvex::tools
