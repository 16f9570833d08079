// Text helpers of the template parser: Unicode White_Space trimming, ASCII
// folding and NFKC names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::template_parser {

// The Unicode White_Space property.
bool is_white_space(char32_t cp) noexcept;

// The text without leading and trailing White_Space; `lead` receives the
// number of bytes removed at the front.
std::string_view trim_white_space(std::string_view s, std::size_t* lead = nullptr) noexcept;
inline bool is_blank(std::string_view s) noexcept { return trim_white_space(s).empty(); }

// Only space, tab, line feed and carriage return (the grammar's whitespace
// and the loop directive's trim).
std::string_view trim_ascii_space(std::string_view s) noexcept;

inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) noexcept;
std::string ascii_lowercase(std::string_view s);

// Unicode NFKC form of a name (ASCII passes through unchanged).
std::string nfkc(std::string_view s);

}  // namespace velmo::template_parser
