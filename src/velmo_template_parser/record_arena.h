// RecordArena: the memory of the large records of one parse result.
//
// A parse of a megabyte makes tens of thousands of nodes and expressions;
// taken from the general allocator one by one, their release at the end is a
// large part of the call. While a parse runs, its arena is the current one of
// the thread, and the records held behind `Owned` pointers are placed in it;
// the parse result keeps the arena, and releasing the tree runs each record's
// destructor but frees the memory in a few large blocks.
//
// The rule that keeps this sound: records placed in an arena must not outlive
// it. The parse result holds its arena (`Template::arena`), and whoever takes
// elements out of a parse result (the compiler does) keeps its arena until
// they are gone. Records made outside a parse (copies, records built from
// Python) use the general allocator.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <new>
#include <type_traits>
#include <vector>

namespace velmo::template_parser {

class RecordArena {
 public:
  RecordArena() = default;
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;
  ~RecordArena();

  // `n` bytes aligned to `align` (at most alignof(std::max_align_t)).
  void* allocate(std::size_t n, std::size_t align) {
    std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(cursor_) + (align - 1)) & ~(std::uintptr_t(align) - 1);
    if (!cursor_ || at + n > reinterpret_cast<std::uintptr_t>(end_)) return allocate_slow(n);
    cursor_ = reinterpret_cast<char*>(at + n);
    return reinterpret_cast<void*>(at);
  }

  // A T made in the arena whose destructor runs when the arena is released
  // (before its blocks are freed), for what records refer to but do not own.
  template <class T, class... A>
  T* make_kept(A&&... args) {
    finalizers_.reserve(finalizers_.size() + 1);  // so that the record below is never lost
    T* p = new (allocate(sizeof(T), alignof(T))) T(std::forward<A>(args)...);
    finalizers_.push_back(Finalizer{[](void* q) { static_cast<T*>(q)->~T(); }, p});
    return p;
  }

  // Frees the blocks released arenas left for reuse.
  static void release_cached_blocks();

  // The arena records are placed in on this thread, or null.
  static RecordArena* current() noexcept { return current_; }

  // Makes `arena` the current one for the life of the scope.
  class Scope {
   public:
    explicit Scope(RecordArena* arena) noexcept : previous_(current_) { current_ = arena; }
    ~Scope() { current_ = previous_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RecordArena* previous_;
  };

  // Blocks double from 16 KB up to 1 MB: a small template takes little, a
  // large one few blocks.
  static constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
  static constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

 private:
  struct Block {
    char* data;
    std::size_t size;
  };

  void* allocate_slow(std::size_t n);

  struct Finalizer {
    void (*destroy)(void*);
    void* p;
  };

  static inline thread_local RecordArena* current_ = nullptr;

  std::vector<Block> blocks_;
  std::vector<Finalizer> finalizers_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_size_ = kFirstBlock;
};

// A list of records at the size of one pointer. A parse makes a list for
// every body, tag and attribute, and most hold none or a few items: the
// length and capacity live in front of the items, and an empty list holds
// nothing at all. Reads like a std::vector.
//
// Where the items live: a list's first storage is taken from the current
// arena while a parse runs (and from the heap otherwise); when it grows, it
// stays where it was, in the arena only while one is current. Every copy
// belongs where it is made, so a copy made outside a parse is on the heap.
template <class T>
class RecordList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  RecordList() noexcept = default;
  RecordList(std::initializer_list<T> items) { append_copies(items.begin(), items.end()); }
  template <std::input_iterator It>
  RecordList(It first, It last) {
    for (; first != last; ++first) emplace_back(*first);
  }
  template <class A>
  RecordList(const std::vector<T, A>& items) {  // NOLINT: implicit on purpose, a list of items is a list
    append_copies(items.begin(), items.end());
  }
  template <class A>
  RecordList(std::vector<T, A>&& items) {  // NOLINT: implicit on purpose
    reserve(items.size());
    for (T& v : items) emplace_back(std::move(v));
  }
  RecordList(const RecordList& o) { append_copies(o.begin(), o.end()); }
  RecordList(RecordList&& o) noexcept : h_(o.h_) { o.h_ = 0; }
  RecordList& operator=(const RecordList& o) {
    if (this != &o) RecordList(o).swap(*this);
    return *this;
  }
  RecordList& operator=(RecordList&& o) noexcept {
    if (this != &o) {
      RecordList old(std::move(*this));
      h_ = o.h_;
      o.h_ = 0;
    }
    return *this;
  }
  ~RecordList() { release(); }

  void swap(RecordList& o) noexcept { std::swap(h_, o.h_); }

  std::size_t size() const noexcept { return h_ ? header()->size : 0; }
  std::size_t capacity() const noexcept { return h_ ? header()->capacity : 0; }
  bool empty() const noexcept { return size() == 0; }
  // True when the items are in an arena (an empty list holds nothing).
  bool in_arena() const noexcept { return h_ & kInArena; }

  T* data() noexcept { return h_ ? items() : nullptr; }
  const T* data() const noexcept { return h_ ? items() : nullptr; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  T& at(std::size_t i) {
    if (i >= size()) throw std::out_of_range("RecordList::at");
    return data()[i];
  }
  const T& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("RecordList::at");
    return data()[i];
  }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size() - 1]; }
  const T& back() const noexcept { return data()[size() - 1]; }

  void reserve(std::size_t n) {
    if (n > capacity()) regrow(n, nullptr);
  }
  void clear() noexcept {
    if (!h_) return;
    std::destroy(begin(), end());
    header()->size = 0;
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... args) {
    std::size_t n = size();
    if (n == capacity()) {
      // The new item is made first: the arguments may be items of this list.
      T* made = nullptr;
      regrow(grown(n + 1), [&](T* at) { made = new (at) T(std::forward<A>(args)...); });
      return *made;
    }
    T* at = new (items() + n) T(std::forward<A>(args)...);
    ++header()->size;
    return *at;
  }
  void pop_back() noexcept {
    std::destroy_at(&back());
    --header()->size;
  }
  template <std::input_iterator It>
  iterator insert(const_iterator pos, It first, It last) {
    std::size_t at = static_cast<std::size_t>(pos - begin());
    std::size_t old = size();
    for (; first != last; ++first) emplace_back(*first);
    std::rotate(begin() + at, begin() + old, end());
    return begin() + at;
  }
  iterator insert(const_iterator pos, T v) {
    std::size_t at = static_cast<std::size_t>(pos - begin());
    emplace_back(std::move(v));
    std::rotate(begin() + at, end() - 1, end());
    return begin() + at;
  }
  iterator erase(const_iterator first, const_iterator last) {
    T* f = begin() + (first - cbegin());
    T* l = begin() + (last - cbegin());
    if (f == l) return f;
    T* new_end = std::move(l, end(), f);
    std::destroy(new_end, end());
    header()->size = static_cast<std::uint32_t>(new_end - begin());
    return f;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }

  bool operator==(const RecordList& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

 private:
  struct Header {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  // The low bit of the header's address tells storage in an arena.
  static constexpr std::uintptr_t kInArena = 1;
  static constexpr std::size_t kMaxSize = UINT32_MAX;

  Header* header() const noexcept { return reinterpret_cast<Header*>(h_ & ~kInArena); }
  T* items() const noexcept {
    static_assert(alignof(T) <= alignof(Header) * 2, "the items follow the header");
    return reinterpret_cast<T*>(header() + 1);
  }

  static std::size_t grown(std::size_t needed) {
    if (needed > kMaxSize) throw std::length_error("RecordList is too long");
    return std::max<std::size_t>(needed, std::min<std::size_t>(kMaxSize, 2 * (needed - 1)));
  }

  template <class It>
  void append_copies(It first, It last) {
    reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }

  // Moves the items to storage for `cap` of them; `make`, when given, first
  // constructs the item after the last one there.
  template <class Make>
  void regrow(std::size_t cap, Make&& make) {
    if (cap > kMaxSize) throw std::length_error("RecordList is too long");
    std::size_t n = size();
    std::size_t bytes = sizeof(Header) + cap * sizeof(T);
    RecordArena* arena = (!h_ || in_arena()) ? RecordArena::current() : nullptr;
    void* block = arena ? arena->allocate(bytes, alignof(Header) * 2) : ::operator new(bytes);
    std::uintptr_t fresh = reinterpret_cast<std::uintptr_t>(block) | (arena ? kInArena : 0);
    Header* h = static_cast<Header*>(block);
    T* to = reinterpret_cast<T*>(h + 1);
    if constexpr (!std::is_same_v<std::decay_t<Make>, std::nullptr_t>) {
      try {
        make(to + n);
      } catch (...) {
        if (!arena) ::operator delete(block);
        throw;
      }
    }
    if (h_) {
      std::uninitialized_move(begin(), end(), to);
      release();
    }
    h->size = static_cast<std::uint32_t>(n + (std::is_same_v<std::decay_t<Make>, std::nullptr_t> ? 0 : 1));
    h->capacity = static_cast<std::uint32_t>(cap);
    h_ = fresh;
  }
  void release() noexcept {
    if (!h_) return;
    std::destroy(begin(), end());
    if (!in_arena()) ::operator delete(header());
    h_ = 0;
  }

  std::uintptr_t h_ = 0;
};

template <class T, class Pred>
std::size_t erase_if(RecordList<T>& list, Pred pred) {
  auto kept_end = std::remove_if(list.begin(), list.end(), pred);
  std::size_t n = static_cast<std::size_t>(list.end() - kept_end);
  list.erase(kept_end, list.end());
  return n;
}

// Moves the items of `from` (any list of T) to the end of `to`.
template <class T, class List>
void move_append(RecordList<T>& to, List&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace velmo::template_parser
