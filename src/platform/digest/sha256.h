// SHA-256 of exact bytes: streaming and one-shot, as raw digest or lower-case hex.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // libcrypto's digest context, kept out of this header

namespace velmo::digest {

using Sha256Digest = std::array<uint8_t, 32>;

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(const uint8_t* data, std::size_t size);
// The same into `out`, which has room for 2 * size bytes; returns the end.
char* write_hex(const uint8_t* data, std::size_t size, char* out) noexcept;

// A digest fed in pieces, so that a writer can hash each stretch of its output
// while it is still in cache. One object hashes many texts in turn: begin()
// starts a text, finish() or finish_hex() ends it. Keep the object between
// texts: setting up a context costs more than hashing a small text.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void begin();
  void update(const void* data, std::size_t size);
  void update(std::string_view data) { update(data.data(), data.size()); }
  Sha256Digest finish();
  std::string finish_hex();

 private:
  evp_md_ctx_st* ctx_;
};

Sha256Digest sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

}  // namespace velmo::digest
