// Python inside templates, formatted by the built-in expression formatter and
// proven unchanged in meaning: the syntax tree, the comments and their
// neighbours come back equal, or the step fails with an Invariant error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/python/parse_error.h"
#include "platform/python/syntax.h"
#include "platform/python/tokenizer.h"
#include "velmo_template_formatter/format_error.h"

namespace velmo::template_formatter {

// A Python text parsed as one expression: its tokens, comments included, and
// its tree.
struct ParsedPython {
  std::vector<python::Token> tokens;
  python::Tree tree;
};
Expected<ParsedPython, python::ParseError> parse_python_with_comments(std::string_view text);

// One comment of a Python text with the significant tokens around it, to
// compare a text before and after formatting.
struct PythonCommentRecord {
  std::string text;                           // after one "#", trimmed of Unicode White_Space
  std::optional<std::string> previous_token;  // "kind:source text"
  std::optional<std::string> next_token;
  bool same_line = false;  // no line break between the previous token and the comment
  bool operator==(const PythonCommentRecord&) const = default;
};

// The records of `source` from its token stream (tokenize_with_comments), in
// token order.
std::vector<PythonCommentRecord> python_comment_records(std::string_view source,
                                                        const std::vector<python::Token>& tokens);

// The formatter's own suppression comments ("# fmt: skip", "# yapf: disable",
// "# noqa # fmt: skip"...); `comment` is the token text with its "#".
bool is_suppression_comment(std::string_view comment) noexcept;

// True when `text` parses as one expression carrying a suppression comment.
bool python_expression_suppressed(std::string_view text);

// The byte ranges of the string tokens of a token stream; an f-string or
// t-string is one range from its start to its end, fields included.
std::vector<ByteRange> string_token_ranges(const std::vector<python::Token>& tokens);

// The 0-based lines of `text` (lines split at "\n") that begin inside one of
// `strings` (sorted ranges of `text`): their bytes belong to a literal.
std::vector<std::size_t> lines_inside_strings(std::string_view text, std::span<const ByteRange> strings);

// Line breaks normalised to "\n", surrounding line feeds dropped, and the
// common indentation of the non-blank lines removed. Lines that begin inside
// one of `strings` (ranges of the normalised text) are kept as they are and
// do not count for the common indentation.
std::string dedent_block(std::string_view text, std::span<const ByteRange> strings = {});

// A value as written (an expression between braces or quotes, a loop
// clause) without its surrounding White_Space and without the indentation
// that an earlier multi-line layout gave its lines: the first line's too
// when it stands on a line of its own. Lines inside string literals keep
// their bytes.
std::string expression_block(std::string_view value);

// A formatted expression: lines separated by "\n", and the lines that begin
// inside a string literal, which the braces layout must not indent.
struct FormattedExpression {
  std::string text;
  std::vector<std::size_t> string_lines;
};

// Step 5 of the expression formatting: the formatted call wrapper of `text` at
// `width` columns. The built-in formatter unless a test stubs it.
using WrappedExpressionFormatter = Expected<std::string, python::ParseError> (*)(std::string_view text,
                                                                                 std::uint32_t width,
                                                                                 std::string_view newline);

// Formats one template expression (as written; surrounding White_Space is
// ignored) for `width` columns and the template's line break.
FResult<FormattedExpression> format_python_expression(std::string_view text, std::uint64_t width,
                                                      std::string_view newline,
                                                      WrappedExpressionFormatter formatter = nullptr);

}  // namespace velmo::template_formatter
