// UTF-8 helpers over std::string_view. Text handed to cores is valid UTF-8
// (the bindings check it), so the decoders assume validity unless named *_checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmo::utf8 {

inline bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// Length of the sequence introduced by lead byte b (1 for a stray byte).
inline std::size_t sequence_length(unsigned char b) noexcept {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// Decodes the character at s[i] of valid UTF-8 and advances i past it.
inline char32_t decode(std::string_view s, std::size_t& i) noexcept {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = sequence_length(b0);
  if (n == 1 || i + n > s.size()) {
    ++i;
    return b0;
  }
  char32_t cp = b0 & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// True when offset is 0, the end, or the start of a character.
inline bool is_boundary(std::string_view s, std::size_t offset) noexcept {
  if (offset == 0 || offset == s.size()) return true;
  if (offset > s.size()) return false;
  return !is_continuation(static_cast<unsigned char>(s[offset]));
}

// Number of characters (scalar values) in valid UTF-8: the bytes that are not
// continuation bytes (10xxxxxx), eight at a time.
inline std::size_t count_chars(std::string_view s) noexcept {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t c = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    std::uint64_t cont = (w & kHigh & ~(w << 1)) >> 7;  // 1 in each byte with bit 7 set, bit 6 clear
    c += 8 - ((cont * 0x0101010101010101ULL) >> 56);      // the bytes' sum lands in the top byte
  }
  for (; i < n; ++i) c += !is_continuation(static_cast<unsigned char>(p[i]));
  return c;
}

// Strict validation: no overlongs, no surrogates, nothing above U+10FFFF.
// Returns the offset of the first invalid byte, or s.size() when valid.
std::size_t first_invalid(std::string_view s) noexcept;
inline bool is_valid(std::string_view s) noexcept { return first_invalid(s) == s.size(); }

void append(std::string& out, char32_t cp);

}  // namespace velmo::utf8
