#include "platform/json/canonical.h"

#include <algorithm>
#include <cstring>

#include "platform/unicode/utf8.h"

namespace velmo::json {
namespace {

// A rank that orders characters like their first UTF-16 code unit does:
// U+E000..U+FFFF come after every supplementary character (whose lead units
// are D800..DBFF), everything else keeps code point order.
inline uint32_t utf16_rank(char32_t cp) noexcept {
  return (cp >= 0xE000 && cp <= 0xFFFF) ? 0x110000u + cp : static_cast<uint32_t>(cp);
}

}  // namespace

namespace detail {

int compare_utf16_lead(std::string_view a, std::string_view b, std::size_t i) noexcept {
  std::size_t ia = i, ib = i;
  uint32_t ra = utf16_rank(utf8::decode(a, ia)), rb = utf16_rank(utf8::decode(b, ib));
  if (ra != rb) return ra < rb ? -1 : 1;
  return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
}

}  // namespace detail

int compare_utf16_units(const char16_t* a, std::size_t an, const char16_t* b, std::size_t bn) noexcept {
  std::size_t n = std::min(an, bn);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return an == bn ? 0 : (an < bn ? -1 : 1);
}

}  // namespace velmo::json
