// Collects the log lines written while an object lives (debug level and up,
// without colours). Lines may come from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/mutex.h"

namespace tarvex::testing {

class LogCapture {
 public:
  LogCapture() {
    logs::Options options;
    options.min_level = logs::Level::Debug;
    options.color = false;
    previous_ = logs::Configure(options, [this](std::string_view line) {
      tools::MutexLock lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { logs::Configure(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    tools::MutexLock lock(mu_);
    return lines_;
  }
  // Whether a line holds the text.
  bool Has(std::string_view text) const {
    tools::MutexLock lock(mu_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  logs::Options previous_;
  mutable tools::Mutex mu_;
  std::vector<std::string> lines_ GUARDED_BY(mu_);
};

}  // namespace tarvex::testing
