/*
 * Turns a locale's number and percent profiles from the format registry into the JSON document
 * that browser-side parsers read. Each number profile gets the locale's symbols with its own
 * notation; each percent profile gets symbols and affix pairs from build_percent_parser, always
 * with decimal notation. The two profile objects are written once into strings and spliced raw
 * into both a revision array and the document. The revision is the SHA-256 hex of that array of
 * schema version, locale, registry revision and both objects, so any change to them changes it.
 */
#include "velmo_i18n/format/browser_artifact.h"

#include "platform/digest/sha256.h"
#include "platform/unicode/utf8.h"
#include "velmo_i18n/format/value_steps.h"

namespace velmo::i18n {
namespace {

// Written into both the revision input and the document, so changing it changes the revision.
constexpr int kSchemaVersion = 1;

void write_string_member(json::Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

}  // namespace

// The symbols are copied into the result by value.
BrowserNumberParser browser_number_parser(const NumberSymbols& symbols, NumberNotation notation) {
  return BrowserNumberParser{symbols, notation};
}

void write_notation_field(json::Writer& w, NumberNotation notation) {
  // Any notation other than DecimalOrScientific is written as "decimal".
  write_string_member(w, "notation", notation == NumberNotation::DecimalOrScientific ? "decimal_or_scientific"
                                                                                     : "decimal");
}

void write_percent_affix_field(json::Writer& w, PercentAffixPolicy affix) {
  // Any policy other than Omit is written as "required".
  write_string_member(w, "affix", affix == PercentAffixPolicy::Omit ? "omit" : "required");
}

void browser_number_parser_json(json::Writer& w, const BrowserNumberParser& parser) {
  const NumberSymbols& s = parser.symbols;
  // Keys are written in byte order by hand: decimal, digits, grouping, minus_prefix, minus_suffix,
  // notation, plus_prefix, plus_suffix, primary_group, secondary_group.
  w.begin_object();
  write_string_member(w, "decimal", s.decimal);
  w.key("digits");
  w.begin_array();
  std::string digit;
  // Each digit code point is UTF-8 encoded as a string of its own; the buffer is cleared and
  // reused per digit.
  for (char32_t cp : s.digits) {
    digit.clear();
    utf8::append(digit, cp);
    w.string(digit);
  }
  w.end_array();
  write_string_member(w, "grouping", s.grouping);
  write_string_member(w, "minus_prefix", s.minus_prefix);
  write_string_member(w, "minus_suffix", s.minus_suffix);
  write_notation_field(w, parser.notation);
  write_string_member(w, "plus_prefix", s.plus_prefix);
  write_string_member(w, "plus_suffix", s.plus_suffix);
  w.key("primary_group");
  w.uint(s.primary_group);
  w.key("secondary_group");
  w.uint(s.secondary_group);
  w.end_object();
}

void write_browser_number_parsers(json::Writer& w, const BrowserNumberParsers& parsers) {
  w.begin_object();
  // Members follow the vector's order, which browser_parser_artifact_json fills in the registry's
  // iteration order.
  for (const auto& [name, parser] : parsers) {
    w.key(name);
    browser_number_parser_json(w, parser);
  }
  w.end_object();
}

void write_browser_percent_parsers(json::Writer& w, const BrowserPercentParsers& parsers) {
  w.begin_object();
  for (const auto& [name, parser] : parsers) {
    w.key(name);
    // Keys affix, numbers, patterns, and within each pair negative, prefix, suffix, all in byte
    // order.
    w.begin_object();
    write_percent_affix_field(w, parser.affix);
    w.key("numbers");
    browser_number_parser_json(w, parser.numbers);
    w.key("patterns");
    w.begin_array();
    for (const PercentAffixPair& pair : parser.patterns) {
      w.begin_object();
      w.key("negative");
      w.boolean(pair.negative);
      write_string_member(w, "prefix", pair.prefix);
      write_string_member(w, "suffix", pair.suffix);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_object();
}

FormatResult<std::string> browser_parser_artifact_json(const FormatRegistry& registry, std::string_view locale) {
  // An unresolvable locale ends the call before any profile is read.
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  BrowserNumberParsers numbers;
  numbers.reserve(registry.spec.number.size());
  for (const auto& [name, profile] : registry.spec.number) {
    // Every number profile is checked against the locale data, so the first profile failing the
    // check returns that error.
    VELMO_TRY(check_number_data(**data, "number parser", name));
    numbers.emplace_back(name, browser_number_parser(*(*data)->symbols, profile.input.notation));
  }
  BrowserPercentParsers percents;
  percents.reserve(registry.spec.percent.size());
  for (const auto& [name, profile] : registry.spec.percent) {
    // Percent profiles learn their symbols and affix pairs from the locale data for the profile's
    // affix policy; a failure ends the call.
    auto parser = build_percent_parser(**data, name, profile.input.affix);
    VELMO_TRY(parser);
    percents.emplace_back(name, BrowserPercentParser{profile.input.affix,
                                                     browser_number_parser(parser->symbols, NumberNotation::Decimal),
                                                     std::move(parser->pairs)});
  }

  // The two objects are written once and appear byte for byte in both the
  // revision input and the document.
  std::string number_json, percent_json;
  json::Writer number_writer(number_json);
  write_browser_number_parsers(number_writer, numbers);
  json::Writer percent_writer(percent_json);
  write_browser_percent_parsers(percent_writer, percents);

  std::string revision_input;
  json::Writer r(revision_input);
  // The revision input is the array [schema version, locale, registry revision, number object,
  // percent object].
  r.begin_array();
  r.integer(kSchemaVersion);
  r.string(locale);
  r.string(registry.revision);
  r.raw(number_json);
  r.raw(percent_json);
  r.end_array();

  std::string out;
  out.reserve(revision_input.size() + 160);
  json::Writer w(out);
  // Top-level keys in byte order: formats_revision, locale, number, percent, revision,
  // schema_version.
  w.begin_object();
  write_string_member(w, "formats_revision", registry.revision);
  write_string_member(w, "locale", locale);
  w.key("number");
  w.raw(number_json);
  w.key("percent");
  w.raw(percent_json);
  write_string_member(w, "revision", digest::sha256_hex(revision_input));
  w.key("schema_version");
  w.integer(kSchemaVersion);
  w.end_object();
  return out;
}

}  // namespace velmo::i18n
