// Building blocks of canonical JSON whose object keys are ordered by UTF-16
// code units (the order a browser's default string comparison gives), so that
// a text written here and a text written by browser-side code agree byte for
// byte.
#pragma once
#include <cstddef>
#include <string_view>

namespace velmo::json {

// Three-way comparison of two valid UTF-8 strings by their UTF-16 code units:
// negative, zero or positive. It differs from byte order only where a
// character at or above U+10000 meets one in U+E000..U+FFFF.
inline int compare_utf16_order(std::string_view a, std::string_view b) noexcept;

namespace detail {
// The slow end of compare_utf16_order: a and b first differ at offset i, in
// lead bytes of 3- or 4-byte sequences.
int compare_utf16_lead(std::string_view a, std::string_view b, std::size_t i) noexcept;
}  // namespace detail

inline int compare_utf16_order(std::string_view a, std::string_view b) noexcept {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
  // The common prefix is equal, so the first differing bytes sit at the same
  // place in two characters. Byte order equals code unit order unless both are
  // lead bytes of 3- or 4-byte sequences (continuation bytes are below 0xE0).
  if (ca < 0xE0 || cb < 0xE0) return ca < cb ? -1 : 1;
  return detail::compare_utf16_lead(a, b, i);
}

// The same over UTF-16 code units (lexicographic by unsigned unit; a prefix first).
int compare_utf16_units(const char16_t* a, std::size_t an, const char16_t* b, std::size_t bn) noexcept;

}  // namespace velmo::json
