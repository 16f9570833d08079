// Line and column lookup over one text. A line feed, a carriage return and a
// carriage return followed by a line feed each end one line.
#pragma once
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::safe_eval {

class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // 1-based (line, column) of a byte offset; the column counts characters
  // from the line start. Offsets past the end are clamped to the end.
  std::pair<std::size_t, std::size_t> position(std::size_t offset) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> line_starts_;
};

}  // namespace velmo::safe_eval
