/*
 * Keeps a step count and a description under one mutex and turns them into a status line on a
 * console. Add, Step and Describe change the state and then call Draw, which decides whether to
 * draw now; Render builds the text from its arguments alone. finished_ turns true once, in Draw or
 * in the destructor, and nothing is drawn after that.
 */
#include "tools/progressbar.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

#include "tools/terminal_text.h"

namespace tarvex::tools {

namespace {

Console ConsoleOf(std::ostream& out, int width) {
  // Streams are told apart by address: for cerr and clog the width argument is ignored and the
  // shared standard error console is used.
  if (&out == &std::cerr || &out == &std::clog) return Console::StandardError();
  return Console(out, true, width > 0 ? width : TerminalWidth(out));
}

// The text cut to at most `columns` columns, never inside a character.
std::string_view Cut(std::string_view text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] & 0xC0) == 0x80) continue;
    // Only lead bytes are counted, so the cut falls just before the first character too many:
    // "héllo" cut to 2 columns gives "hé", three bytes.
    if (seen++ == columns) return text.substr(0, i);
  }
  return text;
}

}  // namespace

ProgressBar::ProgressBar(int64_t max, Console console)
    : console_(console), max_(std::max<int64_t>(max, 0)), width_(console.Width()) {
  MutexLock lock(mu_);
  Draw(true);
}

ProgressBar::ProgressBar(int64_t max, std::ostream& out, int width)
    : ProgressBar(max, ConsoleOf(out, width)) {}

ProgressBar::~ProgressBar() {
  MutexLock lock(mu_);
  // A bar that became full has already ended its line in Draw; ending it again would write a
  // second one.
  if (finished_ || !console_.IsTerminal()) return;
  finished_ = true;
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  console_.EndStatus(Render(description_, current_, max_, seconds, width_));
}

void ProgressBar::Add(int64_t n) {
  MutexLock lock(mu_);
  current_ = std::min(max_, current_ + std::max<int64_t>(n, 0));
  Draw(false);
}

void ProgressBar::Describe(std::string_view description) {
  MutexLock lock(mu_);
  description_ = EscapeTerminal(description);
  Draw(false);
}

void ProgressBar::Step(std::string_view description) {
  MutexLock lock(mu_);
  description_ = EscapeTerminal(description);
  current_ = std::min(max_, current_ + 1);
  Draw(false);
}

int64_t ProgressBar::Current() const {
  MutexLock lock(mu_);
  return current_;
}

bool ProgressBar::Finished() const {
  MutexLock lock(mu_);
  return finished_;
}

std::string ProgressBar::Render(std::string_view description, int64_t current, int64_t max,
                                double seconds, int width) {
  const int percent = max > 0 ? static_cast<int>(current * 100 / max) : 100;
  const double rate = seconds > 0 ? static_cast<double>(current) / seconds : 0.0;
  const std::string counts = rate >= 10 || rate == 0
                                 ? fmt::format(" ({}/{}, {:.0f} it/s)", current, max, rate)
                                 : fmt::format(" ({}/{}, {:.1f} it/s)", current, max, rate);
  const std::string head = fmt::format("{:3d}% |", percent);
  // The bar takes what the texts leave, at least 10 columns; the description
  // is cut to fit.
  const int fixed = static_cast<int>(head.size() + 1 + counts.size());
  // With width 80, a 4-column description and " (42/100, 35 it/s)", fixed is 6 + 1 + 18 = 25, so
  // the bar gets 80 - 25 - 2 - 4 = 49 columns, 20 of them filled. A 60-column description leaves
  // the bar its minimum of 10 and is itself cut to 43.
  int barWidth = std::max(10, width - fixed - 2 - static_cast<int>(Columns(description)));
  barWidth = std::min(barWidth, std::max(10, width - fixed));
  const int room = std::max(0, width - fixed - barWidth - 2);
  std::string_view shown = Cut(description, static_cast<size_t>(room));

  std::string line;
  if (!shown.empty()) {
    line.append(shown);
    line += "  ";
  }
  line += head;
  const int filled = max > 0 ? static_cast<int>(current * barWidth / max) : barWidth;
  for (int i = 0; i < barWidth; ++i) line += i < filled ? "█" : " ";
  line += '|';
  line += counts;
  return line;
}

void ProgressBar::Draw(bool force) {
  if (finished_) return;
  const bool full = current_ >= max_;
  // Set before the terminal test, so Finished() also works where nothing is drawn. A maximum of 0
  // is full at once, in the constructor.
  if (full) finished_ = true;
  if (!console_.IsTerminal()) return;
  const Clock::time_point now = Clock::now();
  // A skipped drawing loses nothing: the state is kept and the next drawing shows it.
  if (!force && !full && now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const std::string line = Render(description_, current_, max_, seconds, width_);
  if (full) {
    console_.EndStatus(line);
  } else {
    console_.ShowStatus(line);
  }
}

}  // namespace tarvex::tools
