// Byte-level name and whitespace tests shared by the HTML readers and scanners.
// Every comparison folds ASCII letters only; other bytes compare as they are.
#pragma once
#include <cstddef>
#include <string_view>

namespace velmo::html {

inline constexpr unsigned char ascii_lower(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

inline bool equals_ignore_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// `lower` must already be lower case.
inline bool starts_with_ignore_case(std::string_view text, std::size_t at, std::string_view lower) noexcept {
  if (at > text.size() || text.size() - at < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(text[at + i])) != static_cast<unsigned char>(lower[i])) return false;
  return true;
}

// HTML whitespace: tab, line feed, form feed, carriage return, space.
inline bool is_html_space(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The event reader's whitespace: space, tab, carriage return, line feed.
inline bool is_xml_space(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool is_ascii_letter(unsigned char c) noexcept { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; }

// The 14 void elements, ignoring ASCII case.
bool is_void_element(std::string_view name) noexcept;

// `style`, `title`, `script` and `textarea`, ignoring ASCII case.
bool is_raw_text_element(std::string_view name) noexcept;

// Finds the close tag of a raw-text element named `name` at or after `from`:
// `</` + name (ignoring case) + end of text, HTML whitespace, `/` or `>`.
// Returns the offset of its `<`, or npos.
std::size_t find_raw_text_close(std::string_view text, std::size_t from, std::string_view name) noexcept;

}  // namespace velmo::html
