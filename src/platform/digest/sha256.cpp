/*
 * SHA-256 over bytes fed in any pieces: update() holds a partial 64-byte block in block_ and sends
 * whole blocks straight to the block function that block_function() picks, and finish() pads the
 * tail, appends the bit length and resets through begin(), so one object hashes text after text.
 * The one-shot helpers wrap one object, and the hex helpers share write_hex.
 */
#include "platform/digest/sha256.h"

#include <cstring>

#include "platform/digest/sha256_blocks.h"

namespace velmo::digest {

char* write_hex(const uint8_t* data, std::size_t size, char* out) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    *out++ = kHex[data[i] >> 4];
    *out++ = kHex[data[i] & 0xF];
  }
  return out;
}

std::string to_hex(const uint8_t* data, std::size_t size) {
  std::string out(size * 2, '\0');
  write_hex(data, size, out.data());
  return out;
}

void Sha256::begin() noexcept {
  static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(state_, kInitial, sizeof state_);
  length_ = 0;
  buffered_ = 0;
}

void Sha256::update(const void* data, std::size_t size) noexcept {
  if (!size) return;
  const auto* p = static_cast<const uint8_t*>(data);
  length_ += size;
  const internal::BlockFunction blocks = internal::block_function();
  if (buffered_) {
    // Topping up the held block first keeps the bytes in stream order: with 60 bytes held and 10
    // fed, 4 complete the block, it is compressed, and the other 6 are held.
    const std::size_t take = size < 64 - buffered_ ? size : 64 - buffered_;
    std::memcpy(block_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < 64) return;
    blocks(state_, block_, 1);
    buffered_ = 0;
  }
  if (size >= 64) {
    blocks(state_, p, size / 64);
    // size & ~63 counts the bytes just compressed: 150 bytes give two blocks, 128 bytes, leaving
    // 22 to hold.
    p += size & ~std::size_t{63};
    size &= 63;
  }
  if (size) {
    std::memcpy(block_, p, size);
    buffered_ = size;
  }
}

Sha256Digest Sha256::finish() noexcept {
  const uint64_t bits = length_ * 8;
  uint8_t tail[128] = {};
  std::memcpy(tail, block_, buffered_);
  tail[buffered_] = 0x80;
  // The length takes the last 8 bytes of the block that has room for it.
  const std::size_t total = buffered_ + 9 <= 64 ? 64 : 128;
  for (int i = 0; i < 8; ++i) tail[total - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  internal::block_function()(state_, tail, total / 64);
  Sha256Digest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(state_[i]);
  }
  // Resetting here lets the same object start the next text without a separate begin() call.
  begin();
  return out;
}

std::string Sha256::finish_hex() {
  const Sha256Digest d = finish();
  return to_hex(d.data(), d.size());
}

Sha256Digest sha256(std::string_view data) noexcept {
  Sha256 hasher;
  hasher.update(data);
  return hasher.finish();
}

std::string sha256_hex(std::string_view data) {
  const Sha256Digest d = sha256(data);
  return to_hex(d.data(), d.size());
}

}  // namespace velmo::digest
