// UTF-16 code units from UTF-8 text: the unit order that browser-side string
// comparison uses.
#pragma once
#include <string>
#include <string_view>

namespace velmo::utf16 {

// Appends the code units of valid UTF-8: one per character below U+10000, a
// surrogate pair for each character above.
void append_from_utf8(std::u16string& out, std::string_view utf8);

inline std::u16string from_utf8(std::string_view utf8) {
  std::u16string out;
  append_from_utf8(out, utf8);
  return out;
}

}  // namespace velmo::utf16
