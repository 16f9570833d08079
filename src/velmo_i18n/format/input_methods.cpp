/*
 * Each parse method looks up the profile, resolves the locale and checks its number data before
 * reading the input. An unknown profile is therefore reported before a bad locale, and the parse
 * result itself, success or not, becomes JSON rather than an error.
 */
#include "velmo_i18n/format/input_methods.h"

#include "velmo_i18n/format/number_input.h"
#include "velmo_i18n/format/percent_input.h"
#include "velmo_i18n/format/symbols.h"
#include "velmo_i18n/format/value_steps.h"

namespace velmo::i18n {

FormatResult<std::string> parse_number_json(const FormatRegistrySpec& registry, std::string_view locale,
                                            std::string_view profile, std::string_view input) {
  auto found = lookup_profile(registry.number, profile);
  VELMO_TRY(found);
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  VELMO_TRY(check_number_data(**data, "number parser", profile));
  const NumberSymbols& symbols = *(*data)->symbols;
  // The profile's notation picks the reader; every other notation takes the plain localized number
  // parser.
  NumberParseResult result = (*found)->input.notation == NumberNotation::DecimalOrScientific
                                 ? apply_scientific_exponent(symbols, input)
                                 : parse_localized_number(symbols, input);
  return number_parse_result_json(result);
}

FormatResult<std::string> parse_percent_json(const FormatRegistrySpec& registry, std::string_view locale,
                                             std::string_view profile, std::string_view input) {
  auto found = lookup_profile(registry.percent, profile);
  VELMO_TRY(found);
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  // Building the percent parser from the locale's data can fail, and it is the only error path
  // after resolution here.
  auto parser = build_percent_parser(**data, profile, (*found)->input.affix);
  VELMO_TRY(parser);
  return number_parse_result_json(parse_percent_input(*parser, input));
}

}  // namespace velmo::i18n
