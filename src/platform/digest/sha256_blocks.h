// The SHA-256 block function in its two forms. Internal to the digest; the
// tests reach both forms through it to compare them on every processor.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmo::digest::internal {

// Runs `count` 64-byte blocks through `state`.
using BlockFunction = void (*)(uint32_t state[8], const uint8_t* blocks, std::size_t count) noexcept;

void blocks_portable(uint32_t state[8], const uint8_t* blocks, std::size_t count) noexcept;

// The SHA extensions (with SSSE3 and SSE4.1), when the processor has them;
// never call blocks_sha_ni otherwise.
bool cpu_has_sha_ni() noexcept;
void blocks_sha_ni(uint32_t state[8], const uint8_t* blocks, std::size_t count) noexcept;

// The form this process uses, chosen at load time.
BlockFunction block_function() noexcept;

}  // namespace velmo::digest::internal
