/*
 * Implements the shared name tests: a case-folded lookup among the 14 void element names, the four
 * raw-text names, and a forward search for a raw-text element's close tag that reports the offset
 * of its `<`.
 */
#include "velmo_html_transform/names.h"

#include <array>
#include <cstring>

namespace velmo::html {

bool is_void_element(std::string_view name) noexcept {
  static constexpr std::array<std::string_view, 14> kVoid = {
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
  // The shortest void names have 2 letters and the longest 6, so any other length fails without
  // comparing.
  if (name.size() < 2 || name.size() > 6) return false;
  for (std::string_view v : kVoid)
    if (equals_ignore_case(name, v)) return true;
  return false;
}

bool is_raw_text_element(std::string_view name) noexcept {
  return equals_ignore_case(name, "style") || equals_ignore_case(name, "title") ||
         equals_ignore_case(name, "script") || equals_ignore_case(name, "textarea");
}

std::size_t find_raw_text_close(std::string_view text, std::size_t from, std::string_view name) noexcept {
  const std::size_t n = text.size();
  std::size_t j = from;
  while (j < n && n - j >= 2 + name.size()) {
    const void* hit = std::memchr(text.data() + j, '<', n - j);
    if (!hit) return std::string_view::npos;
    j = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    // A close tag needs room for `</` and the name, so for `style` at least 7 bytes must remain
    // from this `<`.
    if (n - j < 2 + name.size()) return std::string_view::npos;
    if (text[j + 1] == '/' && equals_ignore_case(text.substr(j + 2, name.size()), name)) {
      std::size_t k = j + 2 + name.size();
      if (k == n) return j;
      auto c = static_cast<unsigned char>(text[k]);
      if (is_html_space(c) || c == '/' || c == '>') return j;
    }
    // Step past this `<` so the next search starts after it.
    ++j;
  }
  return std::string_view::npos;
}

}  // namespace velmo::html
