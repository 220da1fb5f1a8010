// Writing to the console from several threads. Log lines, the workers'
// failure lines and the progress bar share standard error; everything written
// to one stream goes through here, under one process-wide lock, so that:
// - texts written by several threads never interleave;
// - a status line (the progress bar) drawn on a terminal never shares its row
//   with a log line: the status line is wiped, the text written, and the
//   status line drawn again below it, in one write;
// - off a terminal no status line is written at all.
#pragma once

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>

namespace tarvex::tools {

// Columns taken by a text on a terminal: UTF-8 continuation bytes take none.
size_t Columns(std::string_view text);

// The column count of the terminal behind the stream when it is the process's
// standard error or output and that is a terminal; otherwise `fallback`.
int TerminalWidth(const std::ostream& out, int fallback = 80);

// One stream of the console and whether it is a terminal. A cheap value: the
// status line standing on a stream is kept with the lock, by stream.
class Console {
 public:
  // The process's standard error: a terminal when it is one, as wide as it.
  static Console StandardError();

  // A stream of the caller's own, taken as a terminal of `width` columns or
  // not.
  Console(std::ostream& out, bool terminal, int width = 80);

  bool IsTerminal() const { return terminal_; }
  int Width() const { return width_; }

  // Writes whole lines (a missing final line feed is added when a status
  // line stands), below the status line when one stands.
  void Write(std::string_view text) const;
  // Draws the status line in place of the one standing. Nothing off a
  // terminal.
  void ShowStatus(std::string_view line) const;
  // Draws the status line a last time and ends its row; later text goes below
  // it. Nothing off a terminal.
  void EndStatus(std::string_view line) const;

 private:
  std::ostream* out_;
  bool terminal_;
  int width_;
};

// Writes the text on the stream under the console's lock (see Console::Write;
// a status line standing on the stream stays below the text).
void WriteLocked(std::ostream& out, std::string_view text);

// "2006/01/02 15:04:05 ": the local date and time followed by a blank, as the
// standard log lines begin.
std::string StandardLogPrefix(std::time_t at);
std::string StandardLogPrefix();

}  // namespace tarvex::tools
