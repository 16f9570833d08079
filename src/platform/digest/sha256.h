// SHA-256 of exact bytes: streaming and one-shot, as raw digest or lower-case hex.
// Our own: the processor's SHA instructions where it has them, plain code
// otherwise, chosen once per process; no library to link or load.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::digest {

using Sha256Digest = std::array<uint8_t, 32>;

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(const uint8_t* data, std::size_t size);
// The same into `out`, which has room for 2 * size bytes; returns the end.
char* write_hex(const uint8_t* data, std::size_t size, char* out) noexcept;

// A digest fed in pieces, so that a writer can hash each stretch of its output
// while it is still in cache. One object hashes many texts in turn: begin()
// starts a text, finish() or finish_hex() ends it (and starts the next).
class Sha256 {
 public:
  Sha256() noexcept { begin(); }

  void begin() noexcept;
  void update(const void* data, std::size_t size) noexcept;
  void update(std::string_view data) noexcept { update(data.data(), data.size()); }
  Sha256Digest finish() noexcept;
  std::string finish_hex();

 private:
  uint32_t state_[8];
  uint64_t length_;  // bytes fed since begin()
  uint8_t block_[64];
  std::size_t buffered_;  // bytes of block_ waiting for the rest of their block
};

Sha256Digest sha256(std::string_view data) noexcept;
std::string sha256_hex(std::string_view data);

}  // namespace velmo::digest
