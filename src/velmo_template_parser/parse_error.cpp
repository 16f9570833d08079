/*
 * Builds the parser's error records at a byte position or span of a text, turns them into
 * diagnostic fields, and joins rule names for messages. A position off a UTF-8 character boundary,
 * or a reversed span, falls back to a value error that has the same message but no location.
 * Located errors take their offsets, line/column pairs and rendered display from a GrammarError,
 * so they look like grammar failures.
 */
#include "velmo_template_parser/parse_error.h"

#include <algorithm>

#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_parser/grammar.h"

namespace velmo::template_parser {

namespace {

// Keeps the caller's message, not the grammar error's, and copies only offsets, line/columns and
// display; nothing else of `g` is used.
ParseError from_grammar_error(const GrammarError& g, std::string message) {
  ParseError err;
  err.kind = ParseError::Kind::Grammar;
  LocatedError& e = err.located;
  e.message = std::move(message);
  e.start = g.start();
  e.end = g.end();
  e.span = g.is_span();
  e.start_lc = {g.line_col().line, g.line_col().column};
  e.end_lc = {g.end_line_col().line, g.end_line_col().column};
  e.display = g.display();
  return err;
}

}  // namespace

// Located errors are the grammar runtime's records, so that their rendered
// form is the one grammar failures have.
ParseError error_at_position(std::string_view text, std::size_t pos, std::string message) {
  if (!utf8::is_boundary(text, pos)) return ParseError::value(std::move(message));
  return from_grammar_error(GrammarError::at(text, pos, message), message);
}

ParseError error_at_span(std::string_view text, std::size_t start, std::size_t end, std::string message) {
  if (end < start || !utf8::is_boundary(text, start) || !utf8::is_boundary(text, end))
    return ParseError::value(std::move(message));
  return from_grammar_error(GrammarError::spanning(text, start, end, message), message);
}

// Value errors fill only the code and message and leave all six position fields empty. Located
// errors use the rendered display, not the plain message.
ParseDiagnosticFields parse_error_to_diagnostic(const ParseError& error) {
  ParseDiagnosticFields d;
  if (error.is_value()) {
    d.code = "velmo.parse.value";
    d.message = "Parse error: " + error.message;
    return d;
  }
  const LocatedError& e = error.located;
  d.code = "velmo.parse.syntax";
  d.message = "Parse error: " + e.display;
  d.start_index = e.start;
  d.end_index = e.end;
  d.start_line = e.start_lc.line;
  d.start_column = e.start_lc.column;
  d.end_line = e.end_lc.line;
  d.end_column = e.end_lc.column;
  return d;
}

// For three names a, b, c the loop adds "a, " and "b, ", then "or c", giving "a, b, or c". Two
// names get no comma.
std::string join_rule_names_or(const std::string_view* names, std::size_t count) {
  std::string out;
  if (count == 0) return out;
  if (count == 1) return std::string(names[0]);
  if (count == 2) return std::string(names[0]) + " or " + std::string(names[1]);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    out += names[i];
    out += ", ";
  }
  out += "or ";
  out += names[count - 1];
  return out;
}

}  // namespace velmo::template_parser
