// Percent input: the affixes a locale writes around a percentage are learned
// from our own percent writer (samples of ±1234567.89), so the parser accepts
// exactly what format_percent writes, U+066A and bidi marks included.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "velmo_i18n/common/registry.h"
#include "velmo_i18n/format/frame.h"
#include "velmo_i18n/format/number_input.h"
#include "velmo_i18n/format/symbols.h"

namespace velmo::i18n {

// What stands before and after the number in one percent form, bidi marks removed.
struct PercentAffixPair {
  std::string prefix;
  std::string suffix;
  bool negative = false;
};

// The parser of one locale and profile, built per call.
struct PercentParser {
  NumberSymbols symbols;
  PercentAffixPolicy affix = PercentAffixPolicy::Required;
  // Negative, explicit plus, standard: the first pair that matches decides.
  std::array<PercentAffixPair, 3> pairs;
};

// The pair around the first occurrence of `number` in `sample`, or
// I18N_PERCENT_PARSE_DATA naming the profile.
FormatResult<PercentAffixPair> split_percent_sample(std::string_view sample, std::string_view number, bool negative,
                                                    std::string_view profile);

// Learns the three pairs from the locale's percent writer. Errors:
// I18N_FORMAT_DATA ("number parser" for the symbols, "percent parser" for the
// pattern) and I18N_PERCENT_PARSE_DATA.
FormatResult<PercentParser> build_percent_parser(const LocaleNumberData& data, std::string_view profile,
                                                 PercentAffixPolicy affix);

// The typed percentage as a ratio: the point moves two places left, written
// fraction digits kept ("50" -> "0.50"); a result that is not valid passes.
NumberParseResult percent_value_from_number(NumberParseResult result, bool negative);

// Reads typed text with a built parser; never fails.
NumberParseResult parse_percent_input(const PercentParser& parser, std::string_view input);

}  // namespace velmo::i18n
