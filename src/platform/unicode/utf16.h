// UTF-16 code units from UTF-8 text, and the order of those units (the order
// that browser-side string comparison uses).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmo::utf16 {

// Appends the code units of one code point: a surrogate pair above U+FFFF,
// else one unit (a surrogate code point passes through as itself).
inline void append(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Appends the code units of valid UTF-8: one per character below U+10000, a
// surrogate pair for each character above.
void append_from_utf8(std::u16string& out, std::string_view utf8);

inline std::u16string from_utf8(std::string_view utf8) {
  std::u16string out;
  append_from_utf8(out, utf8);
  return out;
}

// The first 8 bytes of valid UTF-8 as a big-endian number, zero-padded, whose
// order agrees with the order of the texts' UTF-16 code units wherever two
// prefixes differ (equal prefixes leave the order to a full comparison).
// Byte order is code unit order except that lead bytes 0xEE and 0xEF
// (U+E000..U+FFFF) must sort above the 4-byte leads 0xF0..0xF4 (surrogate
// pairs); both can only be lead bytes, so moving them to 0xF6 and 0xF7 is enough.
inline uint64_t order_prefix(std::string_view utf8) noexcept {
  const char* p = utf8.data();
  const std::size_t n = utf8.size();
  uint64_t k = 0;
  if (n >= 4) {
    // Two 4-byte loads: the first four bytes and the four that end at the
    // eighth (or at the end of a shorter string). One path for every length,
    // so that keys of mixed lengths do not defeat the branch predictor.
    const std::size_t m = n < 8 ? n : 8;
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + m - 4, 4);
    k = (uint64_t(__builtin_bswap32(a)) << 32) | (uint64_t(__builtin_bswap32(b)) << (64 - 8 * m));
  } else if (n > 0) {
    auto at = [p](std::size_t i) { return uint64_t(static_cast<unsigned char>(p[i])) << (56 - 8 * i); };
    k = at(0) | at(n / 2) | at(n - 1);
  }
  constexpr uint64_t kHigh = 0x8080808080808080ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  if (k & kHigh) {
    // Bytes 0xEE and 0xEF become zero bytes of y; mark them and add 8 to each.
    uint64_t y = (k & 0xFEFEFEFEFEFEFEFEull) ^ 0xEEEEEEEEEEEEEEEEull;
    uint64_t zero = ~(((y & kLow7) + kLow7) | y | kLow7);
    k += zero >> 4;
  }
  return k;
}

}  // namespace velmo::utf16
