// The neighbours of each comment of a token stream, the record by which the
// formatters check that comments stayed between the same tokens.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/python/tokenizer.h"
#include "platform/work_counter.h"

namespace velmo::python {

// Tokens that can stand beside a comment: not comments, line ends or the end marker.
inline bool is_comment_neighbour(Tok kind) noexcept {
  return kind != Tok::Comment && kind != Tok::Newline && kind != Tok::EndMarker;
}

// Calls `f(comment, previous, next, same_line)` for each comment of `tokens`
// in order: the indexes of the comment and of the neighbour tokens before and
// after it (tokens.size() where there is none), and whether the one before
// ends on the comment's line. One pass: a run of comments shares its
// neighbours, and each comment reads on from the one before it, so the work
// grows with the tokens and the text, never with their product.
template <class F>
void for_each_comment(std::string_view source, const std::vector<Token>& tokens, F&& f) {
  const std::size_t none = tokens.size();
  std::size_t last = none, previous = none, next = 0;
  // How far the text after `previous` was searched for a line break, and
  // whether one was found.
  std::size_t searched = 0;
  bool broken = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Tok::Comment) continue;
    // Back to the token before, or to the comment before when only comments
    // and line ends stand between (then the neighbour is that one's).
    std::size_t p = i;
    while (p > 0 && p - 1 != last && !is_comment_neighbour(tokens[p - 1].kind)) --p;
    std::size_t examined = i - p + 1;
    if (p == 0) {
      previous = none;
    } else if (p - 1 != last) {
      previous = p - 1;
      searched = tokens[previous].end;
      broken = false;
    }
    if (next <= i) {
      next = i + 1;
      while (next < tokens.size() && !is_comment_neighbour(tokens[next].kind)) ++next;
      examined += next - i;
    }
    work::count(examined);
    bool same_line = false;
    if (previous != none) {
      if (!broken)
        broken = source.substr(searched, tokens[i].start - searched).find_first_of("\r\n") != std::string_view::npos;
      searched = tokens[i].start;
      same_line = !broken;
    }
    last = i;
    f(i, previous, next, same_line);
  }
}

}  // namespace velmo::python
