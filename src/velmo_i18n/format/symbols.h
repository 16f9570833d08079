// A locale's number symbols and the number data of the formatting methods,
// loaded from ICU once per parsed locale and kept in a small process-wide
// cache (the data is immutable; building ICU symbols costs microseconds).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/locid.h>

#include "platform/expected.h"
#include "platform/locale/language_tag.h"
#include "platform/locale/number_data.h"
#include "velmo_i18n/format/frame.h"
#include "velmo_i18n/format/pattern.h"

namespace velmo::i18n {

// What formatters and input parsers know of a locale's numbers.
struct NumberSymbols {
  std::string decimal;
  std::string grouping;
  std::string minus_prefix, minus_suffix;
  std::string plus_prefix, plus_suffix;
  std::string numbering_system;
  std::array<char32_t, 10> digits{};
  uint8_t primary_group = 0;    // 0: no grouping
  uint8_t secondary_group = 0;  // the primary size where the data give none
};

// Everything of one locale that the number, percent, currency, unit and
// relative-time methods read. Each part keeps ICU's failure to report it
// under the kind word of the method that needs it.
struct LocaleNumberData {
  icu::Locale locale;        // the root when ICU refused the identifier
  std::string locale_error;  // ICU's refusal, or empty
  Expected<NumberSymbols, std::string> symbols = unexpected(std::string());
  int minimum_grouping = 1;
  // The signs alone, for pattern affixes, bidi marks included.
  std::string minus_sign, plus_sign, percent_sign;
  std::array<std::string, 10> digit_text;  // the digits as UTF-8
  Expected<NumberPattern, std::string> percent = unexpected(std::string());
  Expected<NumberPattern, std::string> currency = unexpected(std::string());
  Expected<std::shared_ptr<const locale::PluralSelector>, std::string> plural = unexpected(std::string());
};

// The number data of a locale argument, cached by its text: the value
// methods' locale step. Fails only with I18N_FORMAT_LOCALE; what ICU refuses
// is kept in the record for the method's data step.
FormatResult<std::shared_ptr<const LocaleNumberData>> resolve_format_locale(std::string_view text);

// The number data of a parsed locale.
std::shared_ptr<const LocaleNumberData> locale_number_data(const locale::LanguageTag& tag);

// The locale's symbol for a currency (cached with the locale's data).
std::string currency_symbol(const LocaleNumberData& data, std::string_view code);

// The symbols of a parsed locale for input parsers and percent formatting:
// I18N_FORMAT_DATA with kind word "number parser" when they cannot be loaded.
FormatResult<NumberSymbols> load_number_symbols(const locale::LanguageTag& tag, std::string_view profile);

}  // namespace velmo::i18n
