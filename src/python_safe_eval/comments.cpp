/*
 * Finds `#` comments in a single pass, with a state that tracks whether the scan is inside a
 * string and whether that string is single- or triple-quoted. A `#` inside a string is therefore
 * not taken as a comment.
 */
#include "python_safe_eval/comments.h"

namespace velmo::safe_eval {

std::vector<CommentSpan> scan_comments(std::string_view t) {
  std::vector<CommentSpan> out;
  const std::size_t n = t.size();
  std::size_t i = 0;
  bool in_string = false;
  char quote = 0;
  std::size_t quote_count = 1;
  while (i < n) {
    char c = t[i];
    if (!in_string) {
      if (c == '"' || c == '\'') {
        in_string = true;
        quote = c;
        // Three equal quotes open a triple-quoted string; '' is one opening quote followed by its
        // closing one.
        if (i + 2 < n && t[i + 1] == c && t[i + 2] == c) {
          quote_count = 3;
          i += 3;
        } else {
          quote_count = 1;
          i += 1;
        }
      } else if (c == '#') {
        std::size_t j = i + 1;
        while (j < n && t[j] != '\n' && t[j] != '\r') ++j;
        out.push_back({i, j});
        i = j;
      } else {
        ++i;
      }
      continue;
    }
    // A backslash skips the next byte, so \" does not end a string.
    if (c == '\\' && i + 1 < n) {
      i += 2;
    } else if (c == quote) {
      std::size_t run = 0;
      while (run < quote_count && i + run < n && t[i + run] == quote) ++run;
      if (run == quote_count) {
        in_string = false;
        i += run;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace velmo::safe_eval
