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
#include <iterator>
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

  static inline thread_local RecordArena* current_ = nullptr;

  std::vector<Block> blocks_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_size_ = kFirstBlock;
};

// The allocator of record lists: made while a parse runs, a list takes its
// storage from the parse's arena (kept for its life: moves carry it along);
// otherwise, and for every copy made outside a parse, from the heap.
template <class T>
class ArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  ArenaAllocator() noexcept : arena_(RecordArena::current()) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& o) noexcept : arena_(o.arena()) {}  // NOLINT: rebinding

  T* allocate(std::size_t n) {
    if (arena_) {
      if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
      return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
    }
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (!arena_) std::allocator<T>{}.deallocate(p, n);
  }
  // A copy belongs where it is made.
  ArenaAllocator select_on_container_copy_construction() const noexcept { return ArenaAllocator(); }

  RecordArena* arena() const noexcept { return arena_; }
  template <class U>
  bool operator==(const ArenaAllocator<U>& o) const noexcept {
    return arena_ == o.arena();
  }

 private:
  RecordArena* arena_;
};

// A list of records.
template <class T>
using RecordList = std::vector<T, ArenaAllocator<T>>;

// Moves the items of `from` (any list of T) to the end of `to`.
template <class T, class List>
void move_append(RecordList<T>& to, List&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace velmo::template_parser
