// The process-wide levelled logger. Every event is one line on standard error:
//   <time> <level> [<caller> >] [<message>] [error=<text>]
// with colours unless NO_COLOR is set to a non-empty value. Formats use fmt's
// "{}" placeholders; errors print as their message.
//
// What a line shows of text from outside (names from source files, file
// names, server messages) cannot drive the terminal: the arguments of a format
// are shown with every control character escaped ("\x1b", a line feed as
// "\x0a"); a message given whole, and an error laid out in lines
// (model::Error::WrapLines), keep their line feeds, as the program's own
// multi-line texts need, and have their other control characters escaped.
#pragma once

#include <fmt/format.h>

#include <ctime>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/domain/model/errors.h"
#include "tools/terminal_text.h"

namespace tarvex::logs {

enum class Level { Debug = 0, Info = 1, Error = 2, Fatal = 3 };

// Sets up logging once at start: info level without callers in the production
// environment, debug level with callers otherwise.
void InitLogger();

// A format string that also records where it was written.
template <typename... Args>
struct FormatAt {
  fmt::format_string<Args...> format;
  std::source_location where;
  template <typename S>
  consteval FormatAt(const S& s, std::source_location w = std::source_location::current())
      : format(s), where(w) {}
};

// Logs one value at info or debug level; its message is the value's text.
template <typename T>
struct ValueAt {
  const T& value;
  std::source_location where;
  ValueAt(const T& v, std::source_location w = std::source_location::current())
      : value(v), where(w) {}
};

namespace detail {
bool Enabled(Level level);
void Write(Level level, std::string_view message, const model::Error* err,
           const std::source_location& where);
[[noreturn]] void ExitFatal();

template <typename T>
std::string ToText(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else {
    return fmt::format("{}", v);
  }
}

// An argument of a format as a line shows it: numbers as they are, any other
// value as its text with its control characters escaped; an error laid out in
// lines by the program keeps its line feeds.
template <typename T>
auto Shown(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    return v;
  } else if constexpr (std::is_same_v<T, model::Error>) {
    return tools::EscapeTerminal(
        ToText(v), v.KeepsLineFeeds() ? tools::LineFeeds::kKeep : tools::LineFeeds::kEscape);
  } else {
    return tools::EscapeTerminal(ToText(v));
  }
}

template <typename... Shown>
std::string Format(fmt::string_view format, const Shown&... args) {
  return fmt::vformat(format, fmt::make_format_args(args...));
}
}  // namespace detail

template <typename T>
void Info(const T& value, std::source_location where = std::source_location::current()) {
  if (detail::Enabled(Level::Info))
    detail::Write(Level::Info, detail::ToText(value), nullptr, where);
}
template <typename T>
void Debug(const T& value, std::source_location where = std::source_location::current()) {
  if (detail::Enabled(Level::Debug)) {
    detail::Write(Level::Debug, detail::ToText(value), nullptr, where);
  }
}

template <typename... Args>
void InfoF(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (!detail::Enabled(Level::Info)) return;
  detail::Write(Level::Info, detail::Format(f.format, detail::Shown(args)...), nullptr, f.where);
}
template <typename... Args>
void DebugF(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (!detail::Enabled(Level::Debug)) return;
  detail::Write(Level::Debug, detail::Format(f.format, detail::Shown(args)...), nullptr, f.where);
}
template <typename... Args>
void ErrorF(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  if (!detail::Enabled(Level::Error)) return;
  detail::Write(Level::Error, detail::Format(f.format, detail::Shown(args)...), nullptr, f.where);
}

// One event at error level with an empty message and the field "error".
void Error(const model::Error& err, std::source_location where = std::source_location::current());

// Fatal events are always written; the process then ends with exit status 1.
[[noreturn]] void Fatal(const model::Error& err,
                        std::source_location where = std::source_location::current());
template <typename... Args>
[[noreturn]] void FatalF(FormatAt<std::type_identity_t<Args>...> f, Args&&... args) {
  detail::Write(Level::Fatal, detail::Format(f.format, detail::Shown(args)...), nullptr, f.where);
  detail::ExitFatal();
}

// --- For tests -------------------------------------------------------------

struct Options {
  Level min_level = Level::Debug;
  bool with_caller = true;
  bool color = true;
  std::string working_dir;  // callers are shown relative to it
};

// Formats one event exactly as it is written, at the given local time.
std::string FormatLine(const Options& options, Level level, std::string_view message,
                       const model::Error* err, const std::source_location& where,
                       const std::tm& local_time);

// Replaces the logger's options and, when sink is set, sends every finished
// line to it instead of standard error. Returns the previous options.
Options Configure(const Options& options, std::function<void(std::string_view)> sink = nullptr);
Options CurrentOptions();

}  // namespace tarvex::logs
