// A vector of trivially copyable values that keeps its first N elements in
// place and moves to the heap only when it grows beyond them: the stacks and
// argument lists of hot calls that are almost always short.
#pragma once
#include <cstddef>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace velmo {

template <class T, std::size_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  void push_back(T v) {
    if (!on_heap_ && size_ < N) {
      new (inline_data() + size_++) T(v);
      return;
    }
    if (!on_heap_) {
      heap_.assign(inline_data(), inline_data() + size_);
      on_heap_ = true;
    }
    heap_.push_back(v);
    ++size_;
  }
  // Shrinks to n elements (n <= size()).
  void truncate(std::size_t n) {
    if (on_heap_) heap_.resize(n);
    size_ = n;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return on_heap_ ? heap_.data() : inline_data(); }
  const T* data() const noexcept { return on_heap_ ? heap_.data() : inline_data(); }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }
  std::span<const T> span() const noexcept { return {data(), size_}; }

 private:
  T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inline_data() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

  // Left uninitialised: elements are constructed as they are pushed.
  alignas(T) unsigned char inline_[N * sizeof(T)];
  std::vector<T> heap_;
  std::size_t size_ = 0;
  bool on_heap_ = false;
};

}  // namespace velmo
