/*
 * Replaces the global new and delete so that, while `counting` is set, each request adds its size
 * and one block to this thread's totals; sanitizer builds compile none of it.
 */
#include "counted_allocations.h"

#include <cstdlib>
#include <new>

thread_local bool counting = false;
thread_local std::size_t counted_bytes = 0;
thread_local std::size_t counted_blocks = 0;

#ifdef VELMO_COUNTS_ALLOCATIONS
namespace {
void* allocate(std::size_t n) {
  if (counting) {
    counted_bytes += n;
    ++counted_blocks;
  }
  // A zero-byte request still takes one byte, so each new gives a distinct pointer; failure throws
  // as the standard operator new must.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
