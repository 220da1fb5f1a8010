// Stack traces for crash reports. Every C++ exception records the stack of the
// thread that throws it at the moment it is raised, so a handler that catches
// it after unwinding can still report where it came from.
#pragma once

#include <cstddef>
#include <string>

namespace tarvex::tools {

// The current thread's stack, one frame a line, with demangled names.
std::string CurrentStackTrace(int skip = 0);

// The stack recorded when the current thread last raised an exception; empty
// when it has raised none.
std::string LastThrowStackTrace();

// Cuts text at limit bytes.
std::string Truncate(std::string text, size_t limit);

// Loads what the unwinder needs so that a later capture from a signal handler
// does not allocate.
void PrepareStackTraces();

}  // namespace tarvex::tools
