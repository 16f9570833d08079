/*
 * Builds the formatter's error values and maps each error kind to the code string it is reported
 * under. source_error and invariant_error fill in only a message, a kind and, for a source error,
 * a range. wrap_parse_error turns a parser failure into a Syntax error that owns the parser's
 * diagnostic. display_parse_error renders the same kind of failure as plain text, which is then
 * quoted inside invariant messages.
 */
#include "velmo_template_formatter/format_error.h"

#include "velmo_template_parser/parser.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

// Source and Invariant break out to the shared code after the switch. Any value outside the listed
// kinds also reaches that return.
std::string_view format_error_code(FormatErrorKind kind) noexcept {
  switch (kind) {
    case FormatErrorKind::Syntax: return "velmo.format.syntax";
    case FormatErrorKind::Suppression: return "velmo.format.suppression";
    case FormatErrorKind::ProviderInvalid: return "velmo.format.provider-invalid";
    case FormatErrorKind::Source:
    case FormatErrorKind::Invariant: break;
  }
  return "velmo.format.invariant";
}

FormatError source_error(std::uint64_t start, std::uint64_t end, std::string message) {
  FormatError e;
  e.range = ByteRange{start, end};
  e.message = std::move(message);
  e.kind = FormatErrorKind::Source;
  return e;
}

FormatError invariant_error(std::string message) {
  FormatError e;
  e.message = std::move(message);
  e.kind = FormatErrorKind::Invariant;
  return e;
}

FormatError wrap_parse_error(const tp::ParseError& error) {
  tp::ParseDiagnostic diagnostic = tp::to_parse_diagnostic(error);
  FormatError e;
  // The message is copied before the diagnostic is moved into the owned pointer. Reversing these
  // two steps would read a moved-from string.
  e.message = diagnostic.message;
  // The error gets a range only when the diagnostic carries both a start index and an end index.
  // Otherwise `range` stays empty.
  if (diagnostic.start_index && diagnostic.end_index) e.range = ByteRange{*diagnostic.start_index, *diagnostic.end_index};
  e.diagnostic = std::make_unique<tp::ParseDiagnostic>(std::move(diagnostic));
  e.kind = FormatErrorKind::Syntax;
  return e;
}

std::string display_parse_error(const tp::ParseError& error) {
  return "Parse error: " + (error.is_value() ? error.message : error.located.display);
}

}  // namespace velmo::template_formatter
