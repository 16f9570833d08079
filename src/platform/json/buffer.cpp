/*
 * Buffer's storage is one realloc'd block, freed on destruction or release.
 */
#include "platform/json/buffer.h"

#include <cstdlib>
#include <new>

namespace velmo::json {

Buffer::~Buffer() { std::free(data_); }

void Buffer::release() noexcept {
  std::free(data_);
  data_ = cur_ = end_ = nullptr;
}

void Buffer::grow(std::size_t n) {
  std::size_t used = size();
  std::size_t cap = capacity();
  // Grows to double the capacity (at least 256 bytes). If that is still short, it takes used + n +
  // used/2, first rejecting sizes that would overflow.
  std::size_t want = cap < 256 ? 256 : cap * 2;
  if (want - used < n) {
    if (n > static_cast<std::size_t>(-1) / 2 - used) throw std::bad_alloc();
    want = used + n + used / 2;
  }
  char* p = static_cast<char*>(std::realloc(data_, want));
  if (!p) throw std::bad_alloc();
  data_ = p;
  cur_ = p + used;
  end_ = p + want;
}

}  // namespace velmo::json
