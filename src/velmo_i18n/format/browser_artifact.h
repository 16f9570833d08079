// The browser parser artifact: for one locale, the symbols of every number
// profile and the learned affixes of every percent profile, so that a parser
// in the browser reads typed numbers as the server does. A SHA-256 revision
// over its content lets clients cache it.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/writer.h"
#include "velmo_i18n/common/registry.h"
#include "velmo_i18n/format/frame.h"
#include "velmo_i18n/format/percent_input.h"
#include "velmo_i18n/format/symbols.h"

namespace velmo::i18n {

struct BrowserNumberParser {
  NumberSymbols symbols;  // bidi marks of the sign affixes kept
  NumberNotation notation = NumberNotation::Decimal;
};

struct BrowserPercentParser {
  PercentAffixPolicy affix = PercentAffixPolicy::Required;
  BrowserNumberParser numbers;               // notation always decimal
  std::array<PercentAffixPair, 3> patterns;  // negative, explicit plus, standard
};

BrowserNumberParser browser_number_parser(const NumberSymbols& symbols, NumberNotation notation);

// The members "notation" and "affix" as the registry names their values.
void write_notation_field(json::Writer& w, NumberNotation notation);
void write_percent_affix_field(json::Writer& w, PercentAffixPolicy affix);

// One number parser object, its keys in byte order.
void browser_number_parser_json(json::Writer& w, const BrowserNumberParser& parser);

// The "number" and "percent" objects: one member per profile, in name order.
using BrowserNumberParsers = std::vector<std::pair<std::string_view, BrowserNumberParser>>;
using BrowserPercentParsers = std::vector<std::pair<std::string_view, BrowserPercentParser>>;
void write_browser_number_parsers(json::Writer& w, const BrowserNumberParsers& parsers);
void write_browser_percent_parsers(json::Writer& w, const BrowserPercentParsers& parsers);

// The whole document for a locale argument; the first failing profile stops
// the call with its error (I18N_FORMAT_LOCALE, I18N_FORMAT_DATA,
// I18N_PERCENT_PARSE_DATA, I18N_FORMAT_NUMBER_VALUE).
FormatResult<std::string> browser_parser_artifact_json(const FormatRegistry& registry, std::string_view locale);

}  // namespace velmo::i18n
