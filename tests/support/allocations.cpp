/*
 * Backs the global operator new with malloc and keeps a running byte total per thread, which grows
 * while an AllocationCount lives there; each one reports how far the total has moved since it was
 * made.
 */
#include "support/allocations.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TARVEX_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TARVEX_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef TARVEX_COUNTS_ALLOCATIONS
#define TARVEX_COUNTS_ALLOCATIONS 1
#endif

namespace {

// Frees are not subtracted, so Bytes() gives bytes handed out, not bytes still held.
thread_local size_t allocated = 0;
thread_local bool counting = false;

}  // namespace

#if TARVEX_COUNTS_ALLOCATIONS
void* operator new(std::size_t size) {
  if (counting) allocated += size;
  // malloc(0) may return null, which would be taken here for exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace tarvex::testing {

bool AllocationCount::Available() { return TARVEX_COUNTS_ALLOCATIONS != 0; }

// Of nested counters only the outermost finds counting off, so the end of an inner one leaves it
// on.
AllocationCount::AllocationCount() : start_(allocated), outer_(!counting) { counting = true; }

AllocationCount::~AllocationCount() {
  if (outer_) counting = false;
}

size_t AllocationCount::Bytes() const { return allocated - start_; }

}  // namespace tarvex::testing
