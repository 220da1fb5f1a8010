// Counts what operator new hands out, for tests that measure the memory a
// piece of work takes without timing it.
#pragma once

#include <cstddef>

namespace tarvex::testing {

// While one lives, the bytes that operator new hands out on its thread are
// counted: the test program replaces the global operator new for that,
// except under the sanitizers, which bring their own.
class AllocationCount {
 public:
  // Whether allocations are counted in this build.
  static bool Available();

  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  // The bytes counted since it was made.
  size_t Bytes() const;

 private:
  size_t start_;
  bool outer_;
};

}  // namespace tarvex::testing
