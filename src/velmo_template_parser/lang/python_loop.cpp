// The Python backend's analysis of vl-for clauses.
#include <algorithm>

#include "platform/unicode/utf8.h"
#include "velmo_template_parser/lang/language.h"

namespace velmo::lang {

std::pair<std::uint64_t, std::uint64_t> line_column_at(std::string_view text, std::size_t offset) {
  std::size_t n = std::min(offset, text.size());
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  if (!utf8::is_boundary(text, n)) return {line, 1};
  return {line, 1 + utf8::count_chars(text.substr(line_start, n - line_start))};
}

LangResult<LoopVariables> python_extract_loop_variables(std::string_view) {
  return unexpected(std::string("Python loop clauses are not supported yet"));
}

}  // namespace velmo::lang
