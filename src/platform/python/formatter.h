// The expression formatter. It lays out one Python expression inside the
// call wrapper that templates use ("x((", line break, text, line break, "))",
// line break) at a given line width, with two spaces of indentation and the
// style of the reference formatter: parentheses that split right-hand sides,
// operator splits by priority, one item per line with a trailing comma when a
// bracket is exploded, magic trailing commas, comments that force splits.
// It changes layout only: string tokens are written byte for byte, the syntax
// tree and the comments stay the same, and formatting its output again gives
// the same text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/python/parse_error.h"
#include "platform/python/syntax.h"
#include "platform/python/tokenizer.h"

namespace velmo::python {

// The formatted wrapper text for `text` at `width` columns (the wrapper's line
// width is `width` + 2, room for "x("), every line ended by `newline` ("\n",
// "\r\n" or "\r"). A text that is not one expression gives its parse error.
Expected<std::string, ParseError> format_wrapped_expression(std::string_view text, std::uint32_t width,
                                                            std::string_view newline);

// The same for a text already read: `tokens` its tokenize_with_comments
// stream, `tree` the parse of that stream without its comments.
std::string format_wrapped_parsed(std::string_view text, const std::vector<Token>& tokens, const Tree& tree,
                                  std::uint32_t width, std::string_view newline);

}  // namespace velmo::python
