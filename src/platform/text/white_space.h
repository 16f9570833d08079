// Unicode White_Space and trimming by it; ASCII case folding of names.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::text {

// The Unicode White_Space property.
bool is_white_space(char32_t cp) noexcept;

// `s` (valid UTF-8) without leading and trailing White_Space; `lead`
// receives the number of bytes removed at the front.
std::string_view trim_white_space(std::string_view s, std::size_t* lead = nullptr) noexcept;
inline bool is_blank(std::string_view s) noexcept { return trim_white_space(s).empty(); }

inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Equal when ASCII letters are folded to lower case; other bytes compare exactly.
inline bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
inline bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}
std::string ascii_lowercase(std::string_view s);

}  // namespace velmo::text
