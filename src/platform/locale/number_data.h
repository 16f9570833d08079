// ICU adapters for number formatting data: decimal symbols and digits of a
// numbering system, CLDR number patterns, minimum grouping digits, currency
// symbols and fractions, and cardinal plural categories. No policy here: the
// callers decide what to do with what ICU gives.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include "platform/expected.h"

namespace velmo::locale {

struct DecimalSymbolsData {
  std::string decimal;
  std::string grouping;
  std::string minus_sign;
  std::string plus_sign;
  std::string numbering_system;
  std::array<char32_t, 10> digits{};
};

// The symbols of numbering system `nu` when ICU has a decimal system of that
// name, else of the locale's default numbering system. The error is ICU's
// description of what failed.
Expected<DecimalSymbolsData, std::string> load_decimal_symbols(const icu::Locale& locale, std::string_view nu);

enum class PatternKind { Decimal, Percent, Currency };

// The CLDR pattern of that kind for the numbering system, with locale
// fallback, and the "latn" patterns where the system has none.
Expected<std::string, std::string> load_number_pattern(const icu::Locale& locale, std::string_view numbering_system,
                                                      PatternKind kind);

// The locale's minimum grouping digits (1 when the data give none).
int minimum_grouping_digits(const icu::Locale& locale);

// The locale's short symbol for a currency, or the code itself.
std::string currency_symbol(const icu::Locale& locale, std::string_view code);

struct CurrencyFraction {
  int digits = 2;
  int rounding_increment = 0;
};
// Standard-usage fraction digits and rounding increment of CLDR's currency
// data (unlisted codes: 2 and 0).
CurrencyFraction currency_fraction(std::string_view code);

// Cardinal plural rules of a locale, with locale fallback.
Expected<std::shared_ptr<const icu::PluralRules>, std::string> load_plural_rules(const icu::Locale& locale);

// The plural category ("one", "other", ...) of a non-negative decimal written
// as plain ASCII text ("12", "1.50"), its written fraction digits counting.
std::string plural_category(const icu::PluralRules& rules, const icu::Locale& locale, std::string_view plain);

// UTF-8 <-> ICU strings.
std::string to_utf8(const icu::UnicodeString& s);

}  // namespace velmo::locale
