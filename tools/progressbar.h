// A console progress bar: "<description>  42% |██████      | (42/100, 35 it/s)".
// On a terminal it is drawn once (empty) when made, redrawn at most every 65
// milliseconds while it advances, as wide as the terminal, and drawn a last
// time, ending its line, when it is full; log lines written meanwhile appear
// above it (see Console). Off a terminal nothing of it is written. Safe to
// advance from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "tools/console.h"
#include "tools/mutex.h"

namespace tarvex::tools {

class ProgressBar {
 public:
  static constexpr std::chrono::milliseconds kRedrawEvery{65};

  // A bar for `max` steps on a console stream, as wide as the console.
  ProgressBar(int64_t max, Console console);
  // A bar on a stream: on standard error only when that is a terminal; on a
  // stream of the caller's own always, `width` columns wide (0: 80).
  ProgressBar(int64_t max, std::ostream& out, int width = 0);
  // A bar that is not full yet ends its line.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Advances by n steps (never beyond the maximum).
  void Add(int64_t n = 1);
  // Sets the text shown before the bar (a file name, say: its control
  // characters are shown escaped).
  void Describe(std::string_view description);
  // Advances by one step and shows the description, in one update (the last
  // drawing of a full bar shows it too).
  void Step(std::string_view description);

  int64_t Current() const;
  bool Finished() const;

  // The bar's line for a state, without the leading carriage return.
  static std::string Render(std::string_view description, int64_t current, int64_t max,
                            double seconds, int width);

 private:
  using Clock = std::chrono::steady_clock;
  // Draws when the bar just became full, or when the last drawing is old enough.
  void Draw(bool force) REQUIRES(mu_);

  mutable Mutex mu_;
  const Console console_;
  const int64_t max_;
  const int width_;
  int64_t current_ GUARDED_BY(mu_) = 0;
  bool finished_ GUARDED_BY(mu_) = false;
  std::string description_ GUARDED_BY(mu_);
  const Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_ GUARDED_BY(mu_);
};

}  // namespace tarvex::tools
