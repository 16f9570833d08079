/*
 * Tests Unicode White_Space against explicit code points and ranges, and trims it from UTF-8 text.
 * The front is decoded forward; the back is found by stepping over continuation bytes.
 */
#include "platform/text/white_space.h"

#include "platform/unicode/utf8.h"

namespace velmo::text {

bool is_white_space(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  // Nothing from U+0021 to U+0084 is white space, so most text leaves here.
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s, std::size_t* lead) noexcept {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t j = b;
    if (!is_white_space(utf8::decode(s, j))) break;
    b = j;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Backs k up to the lead byte of the last character still inside [b, e).
    std::size_t k = e - 1;
    while (k > b && utf8::is_continuation(static_cast<unsigned char>(s[k]))) --k;
    std::size_t j = k;
    if (!is_white_space(utf8::decode(s, j))) break;
    e = k;
  }
  if (lead) *lead = b;
  return s.substr(b, e - b);
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace velmo::text
