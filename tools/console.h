// Writing to the console from several threads: whole texts under one lock,
// the width of the terminal, and the time prefix of the standard log lines.
#pragma once

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>

namespace tarvex::tools {

// Writes the text and flushes, holding a process-wide lock, so texts written
// by several threads to one stream never interleave.
void WriteLocked(std::ostream& out, std::string_view text);

// The column count of the terminal behind the stream when it is the process's
// standard error or output and that is a terminal; otherwise `fallback`.
int TerminalWidth(const std::ostream& out, int fallback = 80);

// "2006/01/02 15:04:05 ": the local date and time followed by a blank, as the
// standard log lines begin.
std::string StandardLogPrefix(std::time_t at);
std::string StandardLogPrefix();

}  // namespace tarvex::tools
