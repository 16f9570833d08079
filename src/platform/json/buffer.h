// A growable byte buffer for writers that emit many small pieces: callers
// ensure room once and then write through a raw cursor without further checks.
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

namespace velmo::json {

class Buffer {
 public:
  Buffer() = default;
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Makes room for at least n more bytes and returns the write cursor; after
  // writing, hand the new cursor back with advance_to.
  char* ensure(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    return cur_;
  }
  void advance_to(char* cursor) noexcept { cur_ = cursor; }

  void put(char c) {
    ensure(1);
    *cur_++ = c;
  }
  void append(const char* s, std::size_t n) {
    ensure(n);
    std::memcpy(cur_, s, n);
    cur_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }

  std::size_t size() const noexcept { return static_cast<std::size_t>(cur_ - data_); }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(end_ - data_); }
  std::string_view view() const noexcept { return {data_, size()}; }
  void clear() noexcept { cur_ = data_; }
  // Clears and gives the memory back.
  void release() noexcept;

 private:
  void grow(std::size_t n);
  char* data_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace velmo::json
