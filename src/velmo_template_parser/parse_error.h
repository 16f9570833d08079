// The parser's one error record: a located error in the grammar runtime's
// form (on the root text, or on the text the grammar ran on), or a value
// error with a message and no position.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/line_index.h"

namespace velmo::template_parser {

struct LocatedError {
  std::string message;
  std::size_t start = 0;
  std::size_t end = 0;
  bool span = false;  // a position when false (end == start)
  text::LineCol start_lc;
  text::LineCol end_lc;       // adjusted end of a span; the start's for a position
  std::string display;  // the rendered multi-line form
};

struct ParseError {
  enum class Kind { Grammar, Value };
  Kind kind = Kind::Value;
  std::string message;  // the value error's message
  LocatedError located; // the grammar error

  static ParseError value(std::string message) {
    ParseError e;
    e.kind = Kind::Value;
    e.message = std::move(message);
    return e;
  }
  bool is_value() const noexcept { return kind == Kind::Value; }
  const std::string& text() const noexcept { return kind == Kind::Value ? message : located.message; }
};

// A located error on a span [start, end) of `text`, or a value error with the
// same message when the range is reversed or not on character boundaries.
ParseError error_at_span(std::string_view text, std::size_t start, std::size_t end, std::string message);
// A located error at one position of `text` (a value error off a boundary).
ParseError error_at_position(std::string_view text, std::size_t pos, std::string message);

struct ParseDiagnosticFields {
  std::string code;
  std::string message;
  std::optional<std::uint64_t> start_index, end_index, start_line, start_column, end_line, end_column;
};

ParseDiagnosticFields parse_error_to_diagnostic(const ParseError& error);

// "a", "a or b", "a, b, or c".
std::string join_rule_names_or(const std::string_view* names, std::size_t count);

}  // namespace velmo::template_parser
