// The `#` comment scan of an expression text. It knows only quotes,
// backslash escapes inside strings and `#`; string prefixes are ordinary bytes.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace velmo::safe_eval {

// A comment found by the scan: the `#` at `start`, the text after it up to
// (not including) the next line feed or carriage return, which is at `end`
// (or the end of the text).
struct CommentSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const CommentSpan&) const = default;
};

std::vector<CommentSpan> scan_comments(std::string_view text);

}  // namespace velmo::safe_eval
