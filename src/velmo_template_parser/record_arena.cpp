// The arena's blocks, and a small cache of released ones.
//
// Fresh memory costs a page fault per page on first touch, and the allocator
// hands large released blocks back to the system; a parse of a megabyte that
// took its blocks from there spent a fifth of its time in the kernel. The
// blocks of a released tree are kept (up to a bound) for the next parse.
#include "velmo_template_parser/record_arena.h"

#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A kept block may not be read until an arena takes it again.
#define VELMO_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VELMO_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VELMO_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define VELMO_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace velmo::template_parser {
namespace {

// Bytes of released blocks kept for reuse, in all.
constexpr std::size_t kCachedBytes = std::size_t{32} << 20;

// Released blocks by size class: the doubling sizes of an arena, from the
// first block up to the largest.
class BlockCache {
 public:
  static constexpr std::size_t kClasses = 7;
  static_assert((RecordArena::kFirstBlock << (kClasses - 1)) == RecordArena::kLargestBlock);

  // A block of exactly `size` bytes, or null.
  char* take(std::size_t size) {
    std::size_t c = class_of(size);
    if (c == kClasses) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<char*>& list = free_[c];
    if (list.empty()) return nullptr;
    char* p = list.back();
    list.pop_back();
    held_ -= size;
    VELMO_ARENA_UNPOISON(p, size);
    return p;
  }
  void release_all() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t c = 0; c < kClasses; ++c) {
      for (char* p : free_[c]) {
        VELMO_ARENA_UNPOISON(p, RecordArena::kFirstBlock << c);
        ::operator delete(p);
      }
      free_[c].clear();
    }
    held_ = 0;
  }
  // Keeps `p` for reuse; false when it is not kept.
  bool keep(char* p, std::size_t size) noexcept {
    std::size_t c = class_of(size);
    if (c == kClasses) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_ + size > kCachedBytes) return false;
    try {
      free_[c].push_back(p);
    } catch (...) {
      return false;
    }
    held_ += size;
    VELMO_ARENA_POISON(p, size);
    return true;
  }

 private:
  static std::size_t class_of(std::size_t size) noexcept {
    for (std::size_t c = 0; c < kClasses; ++c)
      if (size == (RecordArena::kFirstBlock << c)) return c;
    return kClasses;
  }

  std::mutex mutex_;
  std::vector<char*> free_[kClasses];
  std::size_t held_ = 0;
};

BlockCache& block_cache() {
  // Never destroyed: arenas may be released while the process exits.
  static BlockCache* cache = new BlockCache();
  return *cache;
}

}  // namespace

void RecordArena::release_cached_blocks() { block_cache().release_all(); }

RecordArena::~RecordArena() {
  for (auto it = finalizers_.rbegin(); it != finalizers_.rend(); ++it) it->destroy(it->p);
  BlockCache& cache = block_cache();
  for (const Block& b : blocks_)
    if (!cache.keep(b.data, b.size)) ::operator delete(b.data);
}

void* RecordArena::allocate_slow(std::size_t n) {
  std::size_t size = blocks_.empty() ? kFirstBlock : std::min(next_size_ * 2, kLargestBlock);
  next_size_ = size;
  if (size < n) size = n;
  blocks_.reserve(blocks_.size() + 1);  // so that the block below is never lost
  char* block = block_cache().take(size);
  if (!block) block = static_cast<char*>(::operator new(size));
  blocks_.push_back(Block{block, size});
  // The global allocator's blocks are aligned for every record type.
  cursor_ = block + n;
  end_ = block + size;
  return block;
}

}  // namespace velmo::template_parser
