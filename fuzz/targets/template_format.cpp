// The template formatter: what it writes parses again, and formatting it a
// second time changes nothing.
#include "fuzz.h"
#include "velmo_template_formatter/format_pass.h"
#include "velmo_template_parser/parser.h"

namespace tf = velmo::template_formatter;
using namespace velmo::template_parser;

// Default ParseOptions are used; a refused input is no failure here, since only what the formatter
// writes is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  ParseOptions options;
  auto out = tf::format_source(text, options);
  if (!out) return 0;
  auto python = velmo::lang::language_provider_for(velmo::lang::kPython);
  // The output must parse as a template with Python expressions; the check's message carries the
  // parser's diagnostic when it does not.
  auto reparsed = parse_template_source(*out, python, nullptr);
  FUZZ_CHECK(reparsed.has_value(), *out + "\n" + (reparsed ? std::string() : to_parse_diagnostic(reparsed.error()).message));
  auto again = tf::format_source(*out, options);
  FUZZ_CHECK(again.has_value(), *out + "\n" + (again ? std::string() : again.error().message));
  // Formatting the output a second time must succeed and give the same bytes.
  FUZZ_CHECK(*again == *out, "not idempotent:\n" + *out + "\n----\n" + *again);
  return 0;
}
