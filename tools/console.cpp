#include "tools/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <mutex>

namespace tarvex::tools {

namespace {

std::mutex& StreamMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

void WriteLocked(std::ostream& out, std::string_view text) {
  std::lock_guard<std::mutex> lock(StreamMutex());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

int TerminalWidth(const std::ostream& out, int fallback) {
  int fd = -1;
  if (&out == &std::cerr || &out == &std::clog) fd = STDERR_FILENO;
  if (&out == &std::cout) fd = STDOUT_FILENO;
  if (fd < 0 || isatty(fd) == 0) return fallback;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return fallback;
  return size.ws_col;
}

std::string StandardLogPrefix(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(text, n);
}

std::string StandardLogPrefix() { return StandardLogPrefix(std::time(nullptr)); }

}  // namespace tarvex::tools
