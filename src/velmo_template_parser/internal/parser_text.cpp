/*
 * Trims space, tab, line feed and carriage return from both ends of a view without copying; an
 * all-space input yields an empty view.
 */
#include "velmo_template_parser/internal/parser_text.h"

namespace velmo::template_parser {

std::string_view trim_ascii_space(std::string_view s) noexcept {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t b = 0, e = s.size();
  while (b < e && sp(s[b])) ++b;
  while (e > b && sp(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace velmo::template_parser
