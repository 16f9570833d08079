// Hash containers over 64-bit keys for the retirement walk. Keys come from
// caller data (IDs, orders, interned numbers), so every container mixes its
// keys with a random per-container key: nobody can line up colliding keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/expected.h"

namespace velmo::ownership {

// A fresh random 64-bit key from the operating system's entropy source.
uint64_t random_hash_key();

// SipHash-1-3 of a byte string under a 128-bit key: the keyed hash for text
// keys (relationship IDs) that callers control.
uint64_t siphash13(uint64_t k0, uint64_t k1, const void* data, std::size_t len) noexcept;

// Keyed 64-bit mixer (a bijection for a fixed key).
inline uint64_t mix_key(uint64_t x, uint64_t key) noexcept {
  x ^= key;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Open-addressing map from u64 to V with linear probing. Iteration order is
// unspecified (it depends on the random key).
template <class V>
class U64Map {
 public:
  U64Map() : key_(random_hash_key()) {}
  explicit U64Map(uint64_t key) : key_(key) {}

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // Returns the value slot and whether it was newly inserted (then it holds `init`).
  std::pair<V*, bool> try_emplace(uint64_t k, V init = V{}) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    std::size_t i = probe(k);
    if (slots_[i].used) return {&slots_[i].value, false};
    slots_[i].used = true;
    slots_[i].key = k;
    slots_[i].value = std::move(init);
    ++size_;
    return {&slots_[i].value, true};
  }
  void insert_or_assign(uint64_t k, V v) { *try_emplace(k).first = std::move(v); }
  V* find(uint64_t k) noexcept {
    if (slots_.empty()) return nullptr;
    std::size_t i = probe(k);
    return slots_[i].used ? &slots_[i].value : nullptr;
  }
  const V* find(uint64_t k) const noexcept { return const_cast<U64Map*>(this)->find(k); }
  bool contains(uint64_t k) const noexcept { return find(k) != nullptr; }

  template <class F>
  void for_each(F&& f) const {
    for (const Slot& s : slots_)
      if (s.used) f(s.key, s.value);
  }

 private:
  struct Slot {
    uint64_t key = 0;
    V value{};
    bool used = false;
  };
  std::size_t probe(uint64_t k) const noexcept {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(mix_key(k, key_)) & mask;
    while (slots_[i].used && slots_[i].key != k) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    size_ = 0;
    for (Slot& s : old)
      if (s.used) try_emplace(s.key, std::move(s.value));
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  uint64_t key_;
};

struct Unit {};

class U64Set {
 public:
  U64Set() = default;
  bool insert(uint64_t k) { return map_.try_emplace(k).second; }
  bool contains(uint64_t k) const noexcept { return map_.contains(k); }
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }
  template <class F>
  void for_each(F&& f) const {
    map_.for_each([&](uint64_t k, const Unit&) { f(k); });
  }
  std::vector<uint64_t> members() const {
    std::vector<uint64_t> out;
    out.reserve(size());
    for_each([&](uint64_t k) { out.push_back(k); });
    return out;
  }

 private:
  U64Map<Unit> map_;
};

// A map from u64 keys to lists of u64 values that keeps each list in insertion
// order, stored as linked nodes in one vector (no allocation per key).
class MultiIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  void append(uint64_t k, uint64_t value) {
    if (nodes_.size() >= kNone) throw InternalFault("ownership index is too large");
    auto node = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({value, kNone});
    auto [span, fresh] = heads_.try_emplace(k, Span{node, node});
    if (!fresh) {
      nodes_[span->last].next = node;
      span->last = node;
    }
  }
  template <class F>
  void for_each(uint64_t k, F&& f) const {
    const Span* span = heads_.find(k);
    if (!span) return;
    for (uint32_t n = span->first; n != kNone; n = nodes_[n].next) f(nodes_[n].value);
  }
  bool contains(uint64_t k) const noexcept { return heads_.contains(k); }

 private:
  struct Node {
    uint64_t value;
    uint32_t next;
  };
  struct Span {
    uint32_t first = kNone, last = kNone;
  };
  U64Map<Span> heads_;
  std::vector<Node> nodes_;
};

}  // namespace velmo::ownership
