// Suppressions for ThreadSanitizer builds of the test program.
//
// The stand-ins serve HTTP with the system's prebuilt cpp-httplib, which
// carries no ThreadSanitizer instrumentation: the first use of its
// function-local static regular expressions on one worker thread and their
// later reads on another show up as races inside memcpy/memcmp called from
// the library. Only calls made from that library are silenced; the
// stand-ins' own handlers and all program code stay checked.
#if defined(__SANITIZE_THREAD__)

extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}

#endif
