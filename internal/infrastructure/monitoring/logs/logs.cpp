/*
 * Formats log lines and writes them to standard error or to a configured sink. Error and Fatal
 * pass through detail::Write, which copies the shared settings under a lock, has FormatLine build
 * the text and then sends it out. One process-wide State holds the settings; InitLogger sets them
 * from the environment, and Configure replaces them together with the sink. Fatal also ends the
 * process.
 */
#include "internal/infrastructure/monitoring/logs/logs.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

#include "tools/console.h"
#include "tools/env.h"
#include "tools/mutex.h"
#include "tools/path.h"
#include "tools/terminal_text.h"

namespace tarvex::logs {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

struct State {
  // Gives usable settings to lines logged before InitLogger runs. NO_COLOR turns colour off only
  // when it is set to something; an empty value counts as unset.
  State() {
    const char* nc = std::getenv("NO_COLOR");
    options.color = !(nc != nullptr && *nc != '\0');
    options.working_dir = tools::path::Getwd();
  }

  tools::SharedMutex mu;
  Options options GUARDED_BY(mu);
  std::function<void(std::string_view)> sink GUARDED_BY(mu);
  // Copy of options.min_level that Enabled reads without the lock. Code that changes one must
  // store the other too, as InitLogger and Configure do.
  std::atomic<int> min_level{0};
};

// Never deleted, so destructors that run at process exit can still log.
State& GlobalState() {
  static State* state = new State();
  return *state;
}

void Colorize(std::string& out, std::string_view text, std::string_view code, bool color) {
  if (!color) {
    out.append(text);
    return;
  }
  out.append("\x1b[");
  out.append(code);
  out.append("m");
  out.append(text);
  out.append(kReset);
}

// True for a space, quote, backslash, control character or any byte beyond printable ASCII. An
// empty text needs no quotes.
bool NeedsQuote(std::string_view s) {
  for (unsigned char c : s) {
    if (c == ' ' || c == '"' || c == '\\' || c < 0x20 || c > 0x7e) return true;
  }
  return false;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Valid UTF-8 stays; C1 controls and stray bytes become "\xNN".
      size_t end = i;
      while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
      // The whole run of non-ASCII bytes goes over at once; byte by byte, a valid UTF-8 character
      // would look like stray bytes.
      tools::AppendEscapedTerminal(out, s.substr(i, end - i));
      i = end;
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\a':
        out.append("\\a");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\v':
        out.append("\\v");
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out.append(fmt::format("\\x{:02x}", c));
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    // Reached only by the single-byte cases; the branch for non-ASCII runs has moved i itself.
    ++i;
  }
  out.push_back('"');
  return out;
}

// Gives the path relative to the working directory when the file path is absolute and Rel
// succeeds, else the path as recorded in the source location.
std::string CallerPath(const Options& options, const char* file) {
  std::string rel;
  if (!options.working_dir.empty() && tools::path::IsAbs(file) &&
      tools::path::Rel(options.working_dir, file, rel)) {
    return rel;
  }
  return file;
}

}  // namespace

// Takes the settings and the time as arguments and reads no shared state, so equal arguments give
// the same line, provided the working directory is the same.
std::string FormatLine(const Options& options, Level level, std::string_view message,
                       const model::Error* err, const std::source_location& where,
                       const std::tm& t) {
  std::string line;
  line.reserve(64 + message.size());
  // Time: "3:04PM".
  int hour = t.tm_hour % 12;
  // Hours 0 and 12 both leave 0 after the modulo: 0:05 prints as "12:05AM" and 13:04 as "1:04PM".
  if (hour == 0) hour = 12;
  Colorize(line, fmt::format("{}:{:02d}{}", hour, t.tm_min, t.tm_hour < 12 ? "AM" : "PM"), "90",
           options.color);
  line.push_back(' ');
  switch (level) {
    case Level::Debug:
      Colorize(line, "DBG", "33", options.color);
      break;
    case Level::Info:
      Colorize(line, "INF", "32", options.color);
      break;
    case Level::Error:
    case Level::Fatal: {
      std::string red;
      Colorize(red, level == Level::Error ? "ERR" : "FTL", "31", options.color);
      // Wraps text that is already coloured, so the codes nest: code 1, code 31, the label, then
      // two resets.
      Colorize(line, red, "1", options.color);
      break;
    }
  }
  if (options.with_caller) {
    line.push_back(' ');
    Colorize(line, fmt::format("{}:{}", CallerPath(options, where.file_name()), where.line()), "1",
             options.color);
    Colorize(line, " >", "36", options.color);
  }
  if (!message.empty()) {
    line.push_back(' ');
    // The message may span several lines, while an error text with a line feed is quoted below and
    // stays on one.
    tools::AppendEscapedTerminal(line, message, tools::LineFeeds::kKeep);
  }
  if (err != nullptr && *err) {
    line.push_back(' ');
    Colorize(line, "error=", "36", options.color);
    const std::string& text = err->Message();
    Colorize(line, NeedsQuote(text) ? Quote(text) : text, "31", options.color);
  }
  line.push_back('\n');
  return line;
}

namespace detail {

// A cheap first test without a lock; Write compares the level again under the lock.
bool Enabled(Level level) {
  return static_cast<int>(level) >= GlobalState().min_level.load(std::memory_order_relaxed);
}

void Write(Level level, std::string_view message, const model::Error* err,
           const std::source_location& where) {
  State& s = GlobalState();
  std::function<void(std::string_view)> sink;
  Options options;
  {
    tools::ReaderLock lock(s.mu);
    // Fatal passes at any minimum level, so the reason for an exit is still printed.
    if (level < s.options.min_level && level != Level::Fatal) return;
    options = s.options;
    // Options and sink are copied so that the lock is released before the sink runs; a sink that
    // itself calls Configure would otherwise block on it.
    sink = s.sink;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string line = FormatLine(options, level, message, err, where, local);
  if (sink) {
    sink(line);
    return;
  }
  // Whole lines, never on the row of a progress bar standing there.
  tools::WriteLocked(std::cerr, line);
}

void ExitFatal() {
  std::fflush(stdout);
  // Runs exit handlers and static destructors, but not the destructors of objects still on the
  // stack.
  std::exit(1);
}

}  // namespace detail

void InitLogger() {
  const bool prod = tools::IsProdEnvironment();
  State& s = GlobalState();
  // Held to the end so that a concurrent Write sees either the old settings or the new ones, not a
  // mixture. The sink stays as it was.
  tools::WriterLock lock(s.mu);
  s.options.min_level = prod ? Level::Info : Level::Debug;
  s.options.with_caller = !prod;
  const char* nc = std::getenv("NO_COLOR");
  s.options.color = !(nc != nullptr && *nc != '\0');
  s.options.working_dir = tools::path::Getwd();
  s.min_level.store(static_cast<int>(s.options.min_level));
}

void Error(const model::Error& err, std::source_location where) {
  if (!detail::Enabled(Level::Error)) return;
  detail::Write(Level::Error, "", &err, where);
}

void Fatal(const model::Error& err, std::source_location where) {
  // Skips the Enabled test on purpose of the rule in Write: a fatal line is not filtered by level.
  detail::Write(Level::Fatal, "", &err, where);
  detail::ExitFatal();
}

// Returns the old options but not the old sink, so a caller that restores them must supply the
// sink again. An empty function sends lines back to standard error.
Options Configure(const Options& options, std::function<void(std::string_view)> sink) {
  State& s = GlobalState();
  tools::WriterLock lock(s.mu);
  Options previous = s.options;
  s.options = options;
  s.sink = std::move(sink);
  s.min_level.store(static_cast<int>(options.min_level));
  return previous;
}

Options CurrentOptions() {
  State& s = GlobalState();
  tools::ReaderLock lock(s.mu);
  return s.options;
}

}  // namespace tarvex::logs
