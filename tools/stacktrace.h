// Stack traces for crash reports. Every C++ exception records the stack of the
// thread that throws it at the moment it is raised, so a handler that catches
// it after unwinding can still report where it came from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvex::tools {

// The current thread's stack, one frame a line, with demangled names.
std::string CurrentStackTrace(int skip = 0);

// The stack recorded when the current thread last raised an exception; empty
// when it has raised none.
std::string LastThrowStackTrace();

// The stack recorded by the current thread's last raise, to be adopted by
// another thread that raises the same failure again (std::rethrow_exception
// records nothing), so that its report shows where the failure came from.
struct ThrowStack {
  std::vector<void*> frames;
};
ThrowStack LastThrowStack();
void AdoptThrowStack(const ThrowStack& stack);

// Cuts text at limit bytes.
std::string Truncate(std::string text, size_t limit);

// Loads what the unwinder needs so that a later capture from a signal handler
// does not allocate.
void PrepareStackTraces();

}  // namespace tarvex::tools
