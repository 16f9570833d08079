#include "platform/unicode/utf8.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmo::utf8 {

bool has_char_above_latin1(std::string_view s) noexcept {
  // Vector extensions: SSE2 on x86-64, NEON on ARM, plain code elsewhere.
  using Bytes = signed char __attribute__((vector_size(16)));
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  // b >= 0xC4 as unsigned is (b ^ 0x80) > 0x43 as signed.
  const Bytes zero = {};
  const Bytes flip = zero - static_cast<signed char>(-128), limit = zero + static_cast<signed char>(0x43);
  for (; i + 64 <= n; i += 64) {
    Bytes a, b, c, d;
    std::memcpy(&a, p + i, 16);
    std::memcpy(&b, p + i + 16, 16);
    std::memcpy(&c, p + i + 32, 16);
    std::memcpy(&d, p + i + 48, 16);
    Bytes any = ((a ^ flip) > limit) | ((b ^ flip) > limit) | ((c ^ flip) > limit) | ((d ^ flip) > limit);
    uint64_t lo, hi;
    std::memcpy(&lo, &any, 8);
    std::memcpy(&hi, reinterpret_cast<const char*>(&any) + 8, 8);
    if (lo | hi) return true;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0xC4) return true;
  return false;
}

char32_t* decode_utf32(std::string_view s, char32_t* out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  auto decode_one = [&] {
    const unsigned char b = *p;
    if (b < 0x80) {
      *out++ = b;
      ++p;
    } else if (b < 0xE0) {
      *out++ = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (b < 0xF0) {
      *out++ = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
    } else {
      *out++ = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      p += 4;
    }
  };
  // Sixteen bytes are widened at once; the points past the first non-ASCII
  // byte are overwritten later (`out` never runs ahead of `p`, so they stay
  // within the room).
  while (end - p >= 16) {
#if defined(__SSE2__)
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(b, zero), high = _mm_unpackhi_epi8(b, zero);
    auto* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(high, zero));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(b));
#else
    for (int k = 0; k < 16; ++k) out[k] = p[k];
    unsigned mask = 0;
    for (int k = 0; k < 16; ++k) mask |= unsigned(p[k] >> 7) << k;
#endif
    if (!mask) {
      out += 16;
      p += 16;
      continue;
    }
    const int ascii = __builtin_ctz(mask);
    out += ascii;
    p += ascii;
    decode_one();
  }
  while (p != end) decode_one();
  return out;
}

std::size_t first_invalid(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    if ((b & 0xE0) == 0xC0) { len = 2; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { len = 3; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { len = 4; min = 0x10000; }
    else return i;
    if (i + len > n) return i;
    char32_t cp = b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return n;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace velmo::utf8
