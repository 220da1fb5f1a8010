// Defaults for the variables a build without fixed values needs, so that the
// test program runs the same from ctest and by hand.
#include <stdlib.h>

#include <ctime>

namespace {

struct TestEnvironmentDefaults {
  TestEnvironmentDefaults() {
    setenv("env", "test", 0);
    setenv("version", "v0.0.0-test", 0);
    setenv("TZ", "UTC", 0);
    tzset();
  }
};

const TestEnvironmentDefaults kDefaults;

}  // namespace
