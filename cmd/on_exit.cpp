/*
 * Reports a crash and ends the process along two separate paths. onExit handles an escaped
 * exception with ordinary strings and stdio. The signal handlers can interrupt code at any point,
 * so they write through raw descriptors from fixed buffers and build the log name by plain
 * arithmetic. What OnFatalSignal needs to know beforehand sits in g_prod and g_utc_offset, which
 * SetCrashEnvironmentIsProd and InstallCrashSignalHandlers fill in ahead of a signal.
 */
#include "cmd/on_exit.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/env.h"
#include "tools/os.h"
#include "tools/stacktrace.h"
#include "tools/terminal_text.h"

namespace tarvex::cmd {

namespace {

constexpr size_t kStackBufferSize = 65536;
constexpr const char* kCrashFolder = "quelvo-tarvex-logs";

// Rethrows the stored exception, since its type can only be recovered in a catch clause. The
// pointer must not be null, which onExit checks first.
std::string Reason(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // The text of a failure may carry names taken from source files.
    return tools::EscapeTerminal(e.what());
  } catch (...) {
    return "unknown failure";
  }
}

// Writes by length, so a zero byte inside the text does not cut it short.
void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string CrashFileName(std::time_t now) {
  std::tm t{};
  localtime_r(&now, &t);
  char buf[64];
  std::snprintf(buf, sizeof(buf), "logs-%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// --- Fatal signals ------------------------------------------------------------

volatile sig_atomic_t g_prod = 0;
// Kept as a plain number because localtime_r may take locks, which a signal handler must not wait
// for.
long g_utc_offset = 0;  // seconds east of UTC, read at start

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    // A short write continues with the remainder and an interrupted one is retried. A result of
    // zero or another error gives up, so the handler cannot loop forever.
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}
void WriteStr(int fd, const char* s) { WriteAll(fd, s, std::strlen(s)); }

const char* SignalReason(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "signal SIGSEGV: segmentation violation";
    case SIGBUS:
      return "signal SIGBUS: bus error";
    case SIGFPE:
      return "signal SIGFPE: floating-point exception";
    case SIGILL:
      return "signal SIGILL: illegal instruction";
    case SIGABRT:
      return "signal SIGABRT: abort";
    default:
      return "fatal signal";
  }
}

// Writes exactly two digits without a terminator, so 7 becomes "07"; v is expected to be 0 to 99.
void Put2(char* p, int v) {
  p[0] = static_cast<char>('0' + (v / 10) % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// "logs-YYYY-MM-DD_HH-MM-SS" from the clock without locale or allocation.
void SignalSafeCrashName(char* out) {
  long long secs = static_cast<long long>(time(nullptr)) + g_utc_offset;
  long long days = secs / 86400;
  long long rem = secs % 86400;
  // Division truncates toward zero, so a time before 1970 needs a borrow: -3600 seconds becomes
  // day -1 with 82800 seconds left, which is 23:00.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01.
  long long z = days + 719468;
  // Years are counted from 1 March, which puts the leap day last. Day 19782 gives z 739250, era 5,
  // doe 8765, yoe 23, doy 365 and mp 11, hence day 29, month 2; January and February belong to the
  // next calendar year, so y goes from 2023 to 2024.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
  std::memcpy(out, "logs-", 5);
  int year = static_cast<int>(y);
  out[5] = static_cast<char>('0' + (year / 1000) % 10);
  out[6] = static_cast<char>('0' + (year / 100) % 10);
  Put2(out + 7, year % 100);
  out[9] = '-';
  Put2(out + 10, m);
  out[12] = '-';
  Put2(out + 13, d);
  out[15] = '_';
  Put2(out + 16, static_cast<int>(rem / 3600));
  out[18] = '-';
  Put2(out + 19, static_cast<int>(rem / 60 % 60));
  out[21] = '-';
  Put2(out + 22, static_cast<int>(rem % 60));
  // The name takes 25 bytes with its terminator, so out must hold at least that many.
  out[24] = '\0';
}

void OnFatalSignal(int sig) {
  // The reason goes out before the trace and file work, so it is already printed if one of those
  // steps faults.
  WriteStr(STDOUT_FILENO, "Application exited with unexpected error, reason: ");
  WriteStr(STDOUT_FILENO, SignalReason(sig));
  WriteStr(STDOUT_FILENO, ".\n");
  void* frames[64];
  int n = backtrace(frames, 64);
  if (g_prod) {
    char name[32];
    SignalSafeCrashName(name);
    // Links planted at the folder's or the file's name are replaced, never
    // followed.
    int folder = tools::OpenOwnFolder(kCrashFolder);
    int fd = folder >= 0 ? tools::CreateFileIn(folder, name) : -1;
    if (folder >= 0) close(folder);
    if (fd >= 0) {
      // Writes straight to the descriptor, whereas backtrace_symbols would allocate with malloc.
      backtrace_symbols_fd(frames, n, fd);
      close(fd);
      WriteStr(STDOUT_FILENO, "Logs were successfully written to ");
      WriteStr(STDOUT_FILENO, name);
      WriteStr(STDOUT_FILENO, ".\n");
    }
  } else {
    WriteStr(STDOUT_FILENO, "Stack trace:\n");
    backtrace_symbols_fd(frames, n, STDOUT_FILENO);
  }
  // Skips exit handlers and static destructors, which could touch the state that was broken by the
  // fault.
  _exit(1);
}

// SIGINT and SIGTERM: the temporary file of a write under way is removed,
// then the process ends by the signal, as it would without this handler.
void OnStopSignal(int sig) {
  tools::RemovePendingTemporaries();
  struct sigaction sa {};
  // The default action must be back before raise, or the pending signal would enter this handler
  // again.
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  // Blocked while its handler runs: delivered, with its default action, as
  // the handler returns.
  raise(sig);
}

}  // namespace

void onExit(const std::exception_ptr& failure) {
  if (!failure) return;
  std::string trace = tools::Truncate(tools::LastThrowStackTrace(), kStackBufferSize);
  std::string reason = Reason(failure);
  if (tools::IsProdEnvironment()) {
    Print("Application exited with unexpected error, reason: " + reason + ".\n");
    std::string name = CrashFileName(std::time(nullptr));
    // A truthy result ends the report here, without the line that claims the logs were written.
    if (tools::WriteToFile(kCrashFolder, name, trace)) return;
    Print("Logs were successfully written to " + name + ".\n");
    return;
  }
  Print("Application exited with unexpected error, reason: " + reason + ".\nStack trace:\n" +
        trace);
}

// Until this is called the flag is 0, and a fatal signal prints its trace to standard output.
void SetCrashEnvironmentIsProd(bool prod) { g_prod = prod ? 1 : 0; }

void InstallCrashSignalHandlers() {
  tools::PrepareStackTraces();
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  g_utc_offset = t.tm_gmtoff;

  // Static because the kernel keeps using this memory after the function returns. A stack overflow
  // leaves no room on the normal stack for the handler to run.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof(alt_stack);
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESETHAND restores the default action on entry, so the same signal cannot run the handler
  // twice.
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

void InstallStopSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Either signal waits while the handler runs for the other.
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
}

}  // namespace tarvex::cmd
