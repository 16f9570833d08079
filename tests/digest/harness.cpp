// Test-only C interface to SHA-256 (tests/digest): the streaming digest fed in
// pieces of a given size, with the block function chosen for this process or
// forced to one form.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/digest/sha256.h"
#include "platform/digest/sha256_blocks.h"

using namespace velmo::digest;

extern "C" {

__attribute__((visibility("default"))) int velmo_sha_ni_available() { return internal::cpu_has_sha_ni(); }

// `form`: 0 the process's choice (through Sha256), 1 portable, 2 SHA
// extensions; `piece` > 0 feeds the text in pieces of that many bytes.
// Writes 64 hex digits and a NUL to `out`; returns -1 for a form this
// processor lacks.
__attribute__((visibility("default"))) int velmo_sha256_hex(const char* data, size_t size, int form, size_t piece,
                                                            char* out) {
  if (form == 2 && !internal::cpu_has_sha_ni()) return -1;
  Sha256Digest d;
  if (form == 0) {
    Sha256 hasher;
    hasher.update("stale", 5);  // a restart must forget what came before
    hasher.begin();
    if (piece == 0) piece = size ? size : 1;
    for (size_t at = 0; at < size; at += piece) hasher.update(data + at, size - at < piece ? size - at : piece);
    d = hasher.finish();
  } else {
    // The padding by hand, so that the block forms are compared on their own.
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const internal::BlockFunction blocks = form == 1 ? internal::blocks_portable : internal::blocks_sha_ni;
    const size_t whole = size / 64;
    blocks(state, reinterpret_cast<const uint8_t*>(data), whole);
    uint8_t tail[128] = {};
    const size_t rest = size - whole * 64;
    std::memcpy(tail, data + whole * 64, rest);
    tail[rest] = 0x80;
    const size_t total = rest + 9 <= 64 ? 64 : 128;
    const uint64_t bits = uint64_t{size} * 8;
    for (int i = 0; i < 8; ++i) tail[total - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    blocks(state, tail, total / 64);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j) d[4 * i + j] = static_cast<uint8_t>(state[i] >> (24 - 8 * j));
  }
  *write_hex(d.data(), d.size(), out) = '\0';
  return 0;
}
}
