/*
 * Captures call stacks as raw addresses and turns them into text only when a report asks for it.
 * The __cxa_throw defined here stores the stack of each throw in a thread-local record,
 * overwriting the one before; LastThrowStackTrace formats that record. To carry it to another
 * thread, call LastThrowStack on the throwing thread and AdoptThrowStack on the other.
 */
#include "tools/stacktrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace tarvex::tools {

namespace {

constexpr int kMaxFrames = 128;

struct ThrowRecord {
  void* frames[kMaxFrames];
  int count = 0;
};

thread_local ThrowRecord t_last_throw;

// "binary(mangled+0x1f) [0x...]" -> "binary(demangled+0x1f) [0x...]"
std::string Demangle(const char* line) {
  std::string s(line);
  size_t open = s.find('(');
  size_t plus = s.find('+', open == std::string::npos ? 0 : open);
  // Nothing between "(" and "+" means the frame has no symbol name, so the line stays as it is. In
  // "app(_Z3foov+0x1f)" open is 3 and plus is 11, which gives "_Z3foov" and then "foo()".
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return s;
  std::string out = s.substr(0, open + 1) + demangled + s.substr(plus);
  std::free(demangled);
  return out;
}

std::string Format(void* const* frames, int count) {
  std::string out;
  char** symbols = backtrace_symbols(frames, count);
  for (int i = 0; i < count; ++i) {
    out += symbols != nullptr ? Demangle(symbols[i]) : std::string("??");
    out += '\n';
  }
  // backtrace_symbols returns a single allocation, so the strings in it must not be freed one by
  // one.
  std::free(symbols);
  return out;
}

}  // namespace

std::string CurrentStackTrace(int skip) {
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  // The extra 1 hides this function's own frame; a skip beyond the stack's depth gives an empty
  // text.
  int start = skip + 1 < n ? skip + 1 : n;
  return Format(frames + start, n - start);
}

std::string LastThrowStackTrace() {
  const ThrowRecord& r = t_last_throw;
  if (r.count <= 1) return "";
  // Frame 0 is the recording hook itself.
  return Format(r.frames + 1, r.count - 1);
}

ThrowStack LastThrowStack() {
  const ThrowRecord& r = t_last_throw;
  // The hook's frame 0 is copied too, because LastThrowStackTrace drops the first frame of an
  // adopted stack as well.
  return ThrowStack{std::vector<void*>(r.frames, r.frames + r.count)};
}

void AdoptThrowStack(const ThrowStack& stack) {
  ThrowRecord& r = t_last_throw;
  r.count = static_cast<int>(std::min<size_t>(stack.frames.size(), kMaxFrames));
  std::copy_n(stack.frames.begin(), r.count, r.frames);
}

std::string Truncate(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

void PrepareStackTraces() {
  void* frames[2];
  backtrace(frames, 2);
}

}  // namespace tarvex::tools

// Records the thrower's stack for every exception, then hands over to the C++
// runtime's own implementation.
extern "C" void __cxa_throw(void* thrown, std::type_info* type, void (*destructor)(void*)) {
  using Real = void (*)(void*, std::type_info*, void (*)(void*));
  // RTLD_NEXT finds the definition after this one in the search order; a plain lookup could return
  // this function and recurse.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_throw"));
  auto& r = tarvex::tools::t_last_throw;
  r.count = backtrace(r.frames, tarvex::tools::kMaxFrames);
  real(thrown, type, destructor);
  __builtin_unreachable();
}
