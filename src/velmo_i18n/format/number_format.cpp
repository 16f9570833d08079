/*
 * Formats numbers, percents and currencies. Each method looks up its profile, resolves the locale,
 * parses the value as an exact decimal and checks the locale's data before rendering. The order of
 * the value and data checks differs per method, which decides the error a caller sees first.
 * plural_category_of passes a shortened plain form of a decimal to the locale's plural rules.
 */
#include "velmo_i18n/format/number_format.h"

#include "platform/locale/number_data.h"
#include "platform/strings.h"
#include "velmo_i18n/format/decimal.h"
#include "velmo_i18n/format/messages.h"
#include "velmo_i18n/format/render.h"
#include "velmo_i18n/format/symbols.h"
#include "velmo_i18n/format/value_steps.h"

namespace velmo::i18n {

FormatResult<ExactDecimal> parse_value(std::string_view value) {
  auto d = parse_exact_decimal(value);
  if (!d) {
    // Decimal errors become I18N_FORMAT_NUMBER_VALUE, with the value inserted unquoted.
    return unexpected(
        I18nError(codes::kFormatNumberValue, format(msg::kNumberValue, value, decimal_error_text(d.error()))));
  }
  return std::move(*d);
}

Status<I18nError> check_number_data(const LocaleNumberData& data, std::string_view kind, std::string_view profile) {
  // The symbols slot holds either the data or the library's error text, and that text becomes part
  // of the message.
  if (!data.symbols) return unexpected(format_data_error(kind, profile, data.symbols.error()));
  return Ok{};
}

std::string plural_category_of(const ExactDecimal& d, const LocaleNumberData& data) {
  ExactDecimal operand = d;
  // Plural rules see only the magnitude, so the sign is dropped before writing.
  operand.sign = DecimalSign::None;
  std::string plain = write_plain_decimal(operand);
  // A huge value keeps its last integer digits behind a leading 1, a long
  // fraction its first digits.
  constexpr std::size_t kInteger = limits::kMaxPluralOperandInteger, kFraction = limits::kMaxPluralOperandFraction;
  // Without a '.', point is the full length, so the fraction test below finds nothing to cut.
  std::size_t point = std::min(plain.find('.'), plain.size());
  // Keeps the point and at most kFraction digits after it.
  if (plain.size() - point > kFraction + 1) plain.resize(point + kFraction + 1);
  // Example with an integer limit of 3: "12345.6" keeps "345" and becomes "1345.6", so the last
  // integer digits stay the same and the integer stays non-zero.
  if (point > kInteger) {
    plain.erase(0, point - kInteger);
    plain.insert(0, 1, '1');
  }
  return (*data.plural)->select(plain);
}

FormatResult<std::string> format_number_value(const ProfileMap<NumberProfile>& profiles, std::string_view locale,
                                              std::string_view profile, std::string_view value) {
  auto found = lookup_profile(profiles, profile);
  VELMO_TRY(found);
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  auto d = parse_value(value);
  VELMO_TRY(d);
  // The value is parsed before this data check, so a bad value is reported even for a locale whose
  // number data is missing.
  VELMO_TRY(check_number_data(**data, "number", profile));
  std::string out;
  append_decimal(out, *d, **data, true);
  return out;
}

FormatResult<std::string> format_percent(const FormatRegistrySpec& registry, std::string_view locale,
                                         std::string_view profile, std::string_view value) {
  auto found = lookup_profile(registry.percent, profile);
  VELMO_TRY(found);
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  VELMO_TRY(check_number_data(**data, "number parser", profile));
  auto d = parse_value(value);
  VELMO_TRY(d);
  // Multiply by 100. The display range starts at the highest non-zero digit
  // (or the units), so 0.25 is 25, not 025; written fraction zeros stay.
  // Leading zeros are dropped before the shift too, so that only digits that
  // do not fit refuse the value and equal values give equal texts.
  d->upper = d->is_zero() ? 0 : std::max(0, d->high());
  // Example: "0.25" has high -1 and so upper 0. The shift gives "25" at low 0 with upper 2, which
  // the reset below lowers to 1, written "25". "0.250" keeps lower -1 and writes "25.0".
  if (!shift_decimal_point(*d, 2))
    return unexpected(I18nError(codes::kPercentValue, std::string(msg::kPercentTooLarge)));
  d->upper = d->is_zero() ? 0 : std::max(0, d->high());
  // Percent data is checked only after the value, so a bad value is reported first.
  if (!(*data)->percent) return unexpected(format_data_error("percent", profile, (*data)->percent.error()));
  return localize_percent_sign(percent_pattern_write(*d, *(*data)->percent, **data),
                               (*data)->symbols->numbering_system);
}

FormatResult<std::string> format_currency(const FormatRegistrySpec& registry, std::string_view locale,
                                          std::string_view profile, std::string_view value,
                                          std::string_view currency) {
  auto found = lookup_profile(registry.currency, profile);
  VELMO_TRY(found);
  // The code is checked before the locale is resolved: "usd" or "US" fails even with a valid
  // locale.
  bool code_ok = currency.size() == 3;
  for (char c : currency) code_ok = code_ok && c >= 'A' && c <= 'Z';
  if (!code_ok) return unexpected(I18nError(codes::kCurrencyCode, format(msg::kCurrencyCode, currency)));
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  auto d = parse_value(value);
  VELMO_TRY(d);
  locale::CurrencyFraction fraction = locale::currency_fraction(currency);
  // Any nonzero increment refuses the value; only the currency's digit count is ever applied.
  if (fraction.rounding_increment != 0) {
    return unexpected(I18nError(codes::kCurrencyRoundingUnratified,
                                format(msg::kCurrencyRounding, currency, fraction.rounding_increment)));
  }
  // Rounds and pads to the currency's digit count, before any data check. With 2 digits, "1.005"
  // becomes "1.01" and "3" becomes "3.00".
  round_half_away_from_zero(*d, fraction.digits);
  VELMO_TRY(check_number_data(**data, "currency", profile));
  if (!(*data)->currency) return unexpected(format_data_error("currency", profile, (*data)->currency.error()));
  std::string symbol = currency_symbol(**data, currency);
  return currency_pattern_write(*d, *(*data)->currency, symbol, **data);
}

}  // namespace velmo::i18n
