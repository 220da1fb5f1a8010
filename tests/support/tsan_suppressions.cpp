// Suppressions for ThreadSanitizer builds of the test program.
//
// The stand-ins serve HTTP with the system's prebuilt cpp-httplib, which
// carries no ThreadSanitizer instrumentation: the first use of its
// function-local static regular expressions on one worker thread and their
// later reads on another show up as races inside memcpy/memcmp called from
// the library. Only calls made from that library are silenced; the
// stand-ins' own handlers and all program code stay checked.
//
// gcc tells a ThreadSanitizer build by __SANITIZE_THREAD__, clang by
// __has_feature(thread_sanitizer).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVEX_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(TARVEX_THREAD_SANITIZER)

extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}

#endif
