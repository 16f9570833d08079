// Small checks on texts shared by catalog reading, compilation and message
// resolution: the bidi-control test and the canonical number syntaxes.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::i18n {

// U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
inline bool is_bidi_control(char32_t c) noexcept {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Byte offset of the first bidi control in valid UTF-8, or npos.
std::size_t find_bidi_control(std::string_view text) noexcept;
inline bool contains_bidi_control(std::string_view text) noexcept {
  return find_bidi_control(text) != std::string_view::npos;
}

// The Unicode paragraph separators (bidi class B): U+000A, U+000D, U+001C,
// U+001D, U+001E, U+0085, U+2029. Tab and U+2028 are not among them.
bool contains_paragraph_separator(std::string_view text) noexcept;

// At least 13 bytes, beginning with "__VELMO_SLOT_" and ending with "__" (the
// two may overlap); nothing between them is examined.
inline bool has_slot_marker_shape(std::string_view text) noexcept {
  return text.size() >= 13 && text.starts_with("__VELMO_SLOT_") && text.ends_with("__");
}

// An optional "-", then digits; more than one digit must not begin with "0";
// "-0" is not one.
bool is_canonical_integer(std::string_view text) noexcept;
// An optional "-", an integer part ("0" or not beginning with "0"), and
// optionally "." with one or more digits.
bool is_canonical_decimal(std::string_view text) noexcept;
// The canonical decimal without trailing fraction zeros, without a "." that
// keeps no digit, and without the sign of a zero; nothing for other texts.
std::optional<std::string> canonical_exact_number(std::string_view text);

}  // namespace velmo::i18n
