// Compact JSON writing over a growing byte buffer.
//
// Strings are escaped minimally and deterministically: only the quotation
// mark, the reverse solidus and the characters below U+0020 are escaped (as
// \b \t \n \f \r, or \u with four lower-case hex digits); every other
// character, "/" and U+2028/U+2029 included, is copied as its UTF-8 bytes.
// Equal content therefore always gives equal bytes, which is what revisions
// (SHA-256 over the text) rely on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/json/buffer.h"

namespace velmo::json {

// Raw writers: each needs the stated room at `dst` and returns the new end.
// Escaped body of valid UTF-8 (without quotes): room for 6 bytes per input byte.
char* write_escaped(char* dst, const char* src, std::size_t n) noexcept;
// Decimal digits: room for 20 bytes.
inline char* write_uint(char* dst, uint64_t value) noexcept;

// Buffer forms of the string and number writers below.
void append_long_string(Buffer& out, std::string_view utf8);
void append_string_utf16(Buffer& out, const char16_t* units, std::size_t count);
inline void append_uint(Buffer& out, uint64_t value) { out.advance_to(write_uint(out.ensure(20), value)); }

namespace detail {
// True when any byte of `w` is below 0x20, '"' or '\\' (SWAR over 8 bytes).
inline bool any_escape8(uint64_t w) noexcept {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  uint64_t quote = w ^ (ones * '"');
  uint64_t slash = w ^ (ones * '\\');
  return (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash)) & highs;
}
inline bool needs_escape(unsigned char c) noexcept { return c < 0x20 || c == '"' || c == '\\'; }

// True when any byte of the four 4-byte words is below 0x20, '"' or '\\':
// the words side by side in one 16-byte vector, each test one compare.
[[gnu::always_inline]] inline bool any_escape16(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) noexcept {
  using Words = uint32_t __attribute__((vector_size(16)));
  using Bytes = uint8_t __attribute__((vector_size(16)));
  using Halves = uint64_t __attribute__((vector_size(16)));
  const Bytes v = reinterpret_cast<Bytes>(Words{w0, w1, w2, w3});
  const Halves bad = reinterpret_cast<Halves>((v < 0x20) | (v == '"') | (v == '\\'));
  return (bad[0] | bad[1]) != 0;
}

// Copies a short string (at most 16 bytes) when it needs no escape: fixed-size
// overlapping loads and stores instead of a loop. Returns nullptr otherwise.
[[gnu::always_inline]] inline char* copy_short_plain(char* d, const char* p, std::size_t n) noexcept {
  if (n >= 4) {
    // Four 4-byte windows at 0, n/4, n/2 and n - 4 (the middle two held
    // within the string) cover every length from 4 to 16 on one path, so
    // that strings of mixed lengths do not defeat the branch predictor.
    const std::size_t last = n - 4;
    const std::size_t q = (n >> 2) < last ? n >> 2 : last;
    const std::size_t h = (n >> 1) < last ? n >> 1 : last;
    uint32_t w0, w1, w2, w3;
    std::memcpy(&w0, p, 4);
    std::memcpy(&w1, p + q, 4);
    std::memcpy(&w2, p + h, 4);
    std::memcpy(&w3, p + last, 4);
    if (any_escape16(w0, w1, w2, w3)) return nullptr;
    std::memcpy(d, &w0, 4);
    std::memcpy(d + q, &w1, 4);
    std::memcpy(d + h, &w2, 4);
    std::memcpy(d + last, &w3, 4);
  } else if (n > 0) {
    auto c0 = static_cast<unsigned char>(p[0]), c1 = static_cast<unsigned char>(p[n / 2]),
         c2 = static_cast<unsigned char>(p[n - 1]);
    if (needs_escape(c0) || needs_escape(c1) || needs_escape(c2)) return nullptr;
    d[0] = static_cast<char>(c0);
    d[n / 2] = static_cast<char>(c1);
    d[n - 1] = static_cast<char>(c2);
  }
  return d + n;
}
}  // namespace detail

inline void append_string(Buffer& out, std::string_view utf8) {
  std::size_t n = utf8.size();
  if (n > 4096) return append_long_string(out, utf8);
  char* d = out.ensure(6 * n + 2);
  *d++ = '"';
  char* e = n <= 16 ? detail::copy_short_plain(d, utf8.data(), n) : nullptr;
  d = e ? e : write_escaped(d, utf8.data(), n);
  *d++ = '"';
  out.advance_to(d);
}

// Appends the escaped body of a string (without the surrounding quotes).
// `utf8` must be valid UTF-8; it is copied through unchanged apart from escapes.
void append_escaped(std::string& out, std::string_view utf8);

// Appends `"` + escaped body + `"`.
inline void append_string(std::string& out, std::string_view utf8) {
  out.push_back('"');
  append_escaped(out, utf8);
  out.push_back('"');
}

// Appends a quoted string given as UTF-16 code units. A high surrogate
// directly followed by a low surrogate becomes one supplementary character in
// UTF-8; every other (lone) surrogate is written as a \uXXXX escape, so the
// output is always valid UTF-8.
void append_string_utf16(std::string& out, const char16_t* units, std::size_t count);

// Appends the decimal digits of an unsigned or signed integer.
void append_uint(std::string& out, uint64_t value);
void append_int(std::string& out, int64_t value);

// A compact writer that tracks where commas and colons go. Misuse (a value
// where a key is due, unbalanced ends) is an internal fault.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view utf8);
  void uint(uint64_t v);
  void integer(int64_t v);
  void boolean(bool v);
  void null();
  // Appends already-serialised JSON as one value.
  void raw(std::string_view json_text);

  // True when every container opened has been closed and one value written.
  bool complete() const { return stack_.empty() && wrote_root_; }

 private:
  enum class Frame : uint8_t { ArrayFirst, Array, ObjectKeyFirst, ObjectKey, ObjectValue };
  void before_value();
  std::string& out_;
  std::vector<Frame> stack_;
  bool wrote_root_ = false;
};

inline char* write_uint(char* dst, uint64_t value) noexcept {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (value < 10) {
    *dst = static_cast<char>('0' + value);
    return dst + 1;
  }
  // Digits: floor(log10(2) * bits) is the count or one less.
  static constexpr uint64_t kPow10[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                        10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                        100000000000ull, 1000000000000ull, 10000000000000ull,
                                        100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                        100000000000000000ull, 1000000000000000000ull,
                                        10000000000000000000ull};
  const unsigned guess = ((64 - __builtin_clzll(value)) * 1233u) >> 12;
  const std::size_t n = guess + (value >= kPow10[guess]);
  char* t = dst + n;
  while (value >= 100) {
    unsigned r = static_cast<unsigned>(value % 100);
    value /= 100;
    t -= 2;
    t[0] = kPairs[2 * r];
    t[1] = kPairs[2 * r + 1];
  }
  if (value >= 10) {
    t[-2] = kPairs[2 * value];
    t[-1] = kPairs[2 * value + 1];
  } else {
    t[-1] = static_cast<char>('0' + value);
  }
  return dst + n;
}

}  // namespace velmo::json
