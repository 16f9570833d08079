// ICU adapters for number formatting data: decimal symbols and digits of a
// numbering system, CLDR number patterns, minimum grouping digits, currency
// symbols and fractions, and cardinal plural categories. No policy here: the
// callers decide what to do with what ICU gives.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include "platform/expected.h"

namespace velmo::locale {

struct DecimalSymbolsData {
  std::string decimal;
  std::string grouping;
  std::string minus_sign;
  std::string plus_sign;
  std::string percent_sign;  // with the marks some locales put around it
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

enum class PluralKind : uint8_t { Cardinal, Ordinal };

// A locale's cardinal or ordinal plural rules (with locale fallback), and the
// formatters that give them a decimal with its written fraction digits.
class PluralSelector {
 public:
  static Expected<std::shared_ptr<const PluralSelector>, std::string> create(
      const icu::Locale& locale, PluralKind kind = PluralKind::Cardinal);
  // The category ("one", "other", ...) of a non-negative decimal written as
  // plain ASCII text ("12", "1.50"), its written fraction digits counting.
  std::string select(std::string_view plain) const;

 private:
  // Formatters kept for the usual counts of fraction digits.
  static constexpr int32_t kKeptFractionDigits = 4;
  icu::number::LocalizedNumberFormatter formatter(int32_t fraction_digits) const;

  icu::Locale locale_;
  std::unique_ptr<icu::PluralRules> rules_;
  std::vector<icu::number::LocalizedNumberFormatter> formatters_;
};

// UTF-8 <-> ICU strings.
std::string to_utf8(const icu::UnicodeString& s);

}  // namespace velmo::locale
