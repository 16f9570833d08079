/*
 * Text helpers for the parser. One tests code points against a fixed White_Space list. Others trim
 * whole UTF-8 characters or four ASCII spaces, fold ASCII case, and bring names to NFKC form
 * through ICU, passing pure ASCII through unchanged.
 */
#include "velmo_template_parser/parser_text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/expected.h"
#include "platform/unicode/utf8.h"

namespace velmo::template_parser {

bool is_white_space(char32_t c) noexcept {
  // At or below 0x20, only space and the controls 0x09 to 0x0D count.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  // No code point from 0x21 to 0x84 is White_Space, so the list below is skipped.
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
    std::size_t k = e - 1;
    while (k > b && utf8::is_continuation(static_cast<unsigned char>(s[k]))) --k;
    std::size_t j = k;
    if (!is_white_space(utf8::decode(s, j))) break;
    e = k;
  }
  if (lead) *lead = b;
  return s.substr(b, e - b);
}

std::string_view trim_ascii_space(std::string_view s) noexcept {
  // Vertical tab, form feed and non-ASCII spaces are kept.
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t b = 0, e = s.size();
  while (b < e && sp(s[b])) ++b;
  while (e > b && sp(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// ASCII text is already in NFKC form, so it skips ICU entirely.
std::string nfkc(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  // An unavailable normalizer or a failed normalization throws InternalFault rather than returning
  // the input.
  if (U_FAILURE(status)) throw InternalFault("NFKC normalizer is unavailable");
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = norm->normalize(in, status);
  if (U_FAILURE(status)) throw InternalFault("NFKC normalization failed");
  std::string result;
  out.toUTF8String(result);
  return result;
}

}  // namespace velmo::template_parser
