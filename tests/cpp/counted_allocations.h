// What the global operator new is asked for on one thread while counting is
// on: this test binary replaces the global operator new (counted_allocations.cpp).
// The sanitizer build keeps its own allocator (it checks that every block is
// released the way it was taken): there nothing is counted and
// VELMO_COUNTS_ALLOCATIONS stays undefined.
#pragma once
#include <cstddef>

#ifndef __SANITIZE_ADDRESS__
#define VELMO_COUNTS_ALLOCATIONS 1
#endif

extern thread_local bool counting;
extern thread_local std::size_t counted_bytes;
extern thread_local std::size_t counted_blocks;

// Blocks and bytes allocated on this thread by `f` (zeros when not counted).
struct CountedAllocations {
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};
template <class F>
CountedAllocations count_allocations(F&& f) {
  counted_bytes = counted_blocks = 0;
  counting = true;
  f();
  counting = false;
  return {counted_blocks, counted_bytes};
}
