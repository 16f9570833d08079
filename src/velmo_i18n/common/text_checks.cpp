/*
 * Byte-level scans of UTF-8 text for bidi controls and paragraph separators, plus validators for
 * the canonical integer and decimal syntaxes and a normaliser built on the decimal check. The
 * scans match the fixed UTF-8 byte sequences of each code point. In valid UTF-8 a continuation
 * byte is never 0xD8, 0xE2 or 0xC2, so testing every byte cannot start a match in mid-character.
 */
#include "velmo_i18n/common/text_checks.h"

#include <cstring>

namespace velmo::i18n {

std::size_t find_bidi_control(std::string_view text) noexcept {
  // Every bidi control is encoded with lead byte 0xD8 (U+061C) or 0xE2.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = p[i];
    if (b == 0xD8) {
      if (i + 1 < n && p[i + 1] == 0x9C) return i;
    } else if (b == 0xE2 && i + 2 < n) {
      unsigned char b1 = p[i + 1], b2 = p[i + 2];
      if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return i;
      if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return i;
    }
  }
  return std::string_view::npos;
}

bool contains_paragraph_separator(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = p[i];
    if (b == '\n' || b == '\r' || (b >= 0x1C && b <= 0x1E)) return true;
    if (b == 0xC2 && i + 1 < n && p[i + 1] == 0x85) return true;
    if (b == 0xE2 && i + 2 < n && p[i + 1] == 0x80 && p[i + 2] == 0xA9) return true;
  }
  return false;
}

namespace {
inline bool all_digits(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

bool is_canonical_integer(std::string_view text) noexcept {
  if (text == "-0") return false;
  std::string_view digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
  if (!all_digits(digits)) return false;
  // "0" and "-5" pass and "007" fails; "-" fails because all_digits refuses the empty digits.
  return digits.size() == 1 || digits[0] != '0';
}

bool is_canonical_decimal(std::string_view text) noexcept {
  std::string_view rest = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
  std::size_t dot = rest.find('.');
  std::string_view integer = rest.substr(0, dot);
  // ".5" and "1." are refused because an empty integer or fraction part is not all digits; "-0.0"
  // passes.
  if (!all_digits(integer) || (integer.size() > 1 && integer[0] == '0')) return false;
  if (dot == std::string_view::npos) return true;
  return all_digits(rest.substr(dot + 1));
}

std::optional<std::string> canonical_exact_number(std::string_view text) {
  if (!is_canonical_decimal(text)) return std::nullopt;
  // text[0] exists because is_canonical_decimal refuses the empty text.
  bool negative = text[0] == '-';
  std::string_view rest = text.substr(negative ? 1 : 0);
  std::size_t dot = rest.find('.');
  std::string_view integer = rest.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out;
  // "-0.500" becomes "-0.5", while "-0.00" loses its fraction and then its sign, giving "0".
  if (negative && !(integer == "0" && fraction.empty())) out.push_back('-');
  out.append(integer);
  if (!fraction.empty()) {
    out.push_back('.');
    out.append(fraction);
  }
  return out;
}

}  // namespace velmo::i18n
