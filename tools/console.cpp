/*
 * Serializes console output and keeps the text of the status line standing on each stream.
 * ShowStatus records what it drew, Write wipes and redraws that record around its own text, and
 * EndStatus drops it, after which writes go straight through. Each of them builds its whole output
 * first and hands it to Put once, with the lock held.
 */
#include "tools/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "tools/mutex.h"

namespace tarvex::tools {

namespace {

struct State {
  Mutex mu;
  // The status line standing on each stream, as drawn (without the carriage
  // return); a stream without one has no entry.
  std::map<const std::ostream*, std::string> status GUARDED_BY(mu);
};

// Never deleted, so that threads or destructors still writing while the process ends find the lock
// alive.
State& Global() {
  static State* state = new State();
  return *state;
}

bool IsStandardError(const std::ostream& out) { return &out == &std::cerr || &out == &std::clog; }

// Writes everything; standard error in one system call where it can, so that
// other processes writing there do not cut into it.
void Put(std::ostream& out, std::string_view text) {
  if (!IsStandardError(out)) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    return;
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // write may take fewer bytes than asked; the loop goes on with the rest.
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string Blanks(std::string_view text) { return std::string(Columns(text), ' '); }

// The status line over the previous one: blanks cover what a longer previous
// line left.
std::string Redraw(std::string_view line, std::string_view previous) {
  std::string out = "\r";
  out.append(line);
  const size_t shown = Columns(line);
  const size_t before = Columns(previous);
  // A line of 7 columns over one of 10 gets 3 blanks.
  if (shown < before) out.append(before - shown, ' ');
  return out;
}

}  // namespace

size_t Columns(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx. Of the two bytes C3 A9, the first masks to C0 and
  // counts, the second to 80 and does not: one column.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

int TerminalWidth(const std::ostream& out, int fallback) {
  int fd = -1;
  if (IsStandardError(out)) fd = STDERR_FILENO;
  if (&out == &std::cout) fd = STDOUT_FILENO;
  if (fd < 0 || isatty(fd) == 0) return fallback;
  winsize size{};
  // A terminal may report a width of zero, which is no use for drawing.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return fallback;
  return size.ws_col;
}

Console Console::StandardError() {
  return Console(std::cerr, isatty(STDERR_FILENO) != 0, TerminalWidth(std::cerr));
}

Console::Console(std::ostream& out, bool terminal, int width)
    : out_(&out), terminal_(terminal), width_(width > 0 ? width : 80) {}

// Looks for a standing line by stream and not at terminal_, so the Console that WriteLocked makes
// as no terminal still keeps the bar below its text.
void Console::Write(std::string_view text) const {
  State& s = Global();
  MutexLock lock(s.mu);
  auto standing = s.status.find(out_);
  if (standing == s.status.end()) {
    Put(*out_, text);
    return;
  }
  std::string all = "\r" + Blanks(standing->second) + "\r";
  all.append(text);
  // Without a line feed the status line would be drawn over the text just written.
  if (!text.empty() && text.back() != '\n') all.push_back('\n');
  all += "\r" + standing->second;
  Put(*out_, all);
}

void Console::ShowStatus(std::string_view line) const {
  if (!terminal_) return;
  State& s = Global();
  MutexLock lock(s.mu);
  // The first draw creates an empty entry, which leaves nothing to cover.
  std::string& standing = s.status[out_];
  Put(*out_, Redraw(line, standing));
  // Stored only after drawing, since Redraw needs the old line's width.
  standing = line;
}

void Console::EndStatus(std::string_view line) const {
  if (!terminal_) return;
  State& s = Global();
  MutexLock lock(s.mu);
  auto standing = s.status.find(out_);
  Put(*out_, Redraw(line, standing != s.status.end() ? standing->second : "") + "\n");
  if (standing != s.status.end()) s.status.erase(standing);
}

void WriteLocked(std::ostream& out, std::string_view text) { Console(out, false).Write(text); }

std::string StandardLogPrefix(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  // The prefix takes 20 characters and a terminating zero, so it fits.
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(text, n);
}

std::string StandardLogPrefix() { return StandardLogPrefix(std::time(nullptr)); }

}  // namespace tarvex::tools
