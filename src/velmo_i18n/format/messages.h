// Every code and message text of locale formatting, in one table.
#pragma once
#include <string_view>

namespace velmo::i18n {

// Codes beside those of codes.h, for locale formatting.
namespace codes {
// Raised through unknown_profile_error by lookup_profile when a name is not in its kind's map.
inline constexpr std::string_view kFormatProfileUnknown = "I18N_FORMAT_PROFILE_UNKNOWN";
inline constexpr std::string_view kFormatLocale = "I18N_FORMAT_LOCALE";
// Used by format_data_error when a kind's locale data could not be built; the library's error text
// ends the message.
inline constexpr std::string_view kFormatData = "I18N_FORMAT_DATA";
// The code of parse_value: the text is not an exact decimal or exceeds its limits.
inline constexpr std::string_view kFormatNumberValue = "I18N_FORMAT_NUMBER_VALUE";
// Raised by format_percent when multiplying by 100 pushes a position past the decimal limits.
inline constexpr std::string_view kPercentValue = "I18N_PERCENT_VALUE";
inline constexpr std::string_view kCurrencyCode = "I18N_CURRENCY_CODE";
// Raised for any currency whose rounding increment is nonzero; such a value is refused rather than
// rounded.
inline constexpr std::string_view kCurrencyRoundingUnratified = "I18N_CURRENCY_ROUNDING_UNRATIFIED";
inline constexpr std::string_view kUnitId = "I18N_UNIT_ID";
inline constexpr std::string_view kRelativeTimeUnit = "I18N_RELATIVE_TIME_UNIT";
// The code check_canonical_locale pairs with kLocaleInvalidIn; it is distinct from
// msg::kLocaleInvalid below.
inline constexpr std::string_view kLocaleInvalid = "I18N_LOCALE_INVALID";
inline constexpr std::string_view kPercentParseData = "I18N_PERCENT_PARSE_DATA";
inline constexpr std::string_view kLocaleNoncanonical = "I18N_LOCALE_NONCANONICAL";
}  // namespace codes

namespace msg {
inline constexpr std::string_view kLocaleEmpty = "locale must not be empty";
// The message of canonicalize_locale_strict, returned as a plain string rather than an I18nError.
// It takes the text unquoted, then the library's reason.
inline constexpr std::string_view kLocaleInvalid = "invalid Unicode locale identifier {}: {}";
inline constexpr std::string_view kLocaleInvalidIn = "{} contains invalid locale {}: {}";
// Filled with the label, then the canonical form and the text as written, both quoted.
inline constexpr std::string_view kLocaleNoncanonical = "{} must use canonical locale {}, got {}";
inline constexpr std::string_view kProfileUnknown = "unknown {} format profile {}";
inline constexpr std::string_view kFormatLocale = "invalid format locale {}: {}";
inline constexpr std::string_view kFormatData = "could not construct {} profile {}: {}";
// Filled with the raw value and decimal_error_text.
inline constexpr std::string_view kNumberValue = "invalid exact decimal {}: {}";
inline constexpr std::string_view kPercentTooLarge = "percent ratio is too large to multiply by 100";
inline constexpr std::string_view kCurrencyCode = "currency code must be exactly three uppercase ASCII letters; got {}";
// Filled with the currency code and the increment reported by currency_fraction.
inline constexpr std::string_view kCurrencyRounding =
    "currency {} requires rounding increment {}, which is not checked yet";
inline constexpr std::string_view kUnitId = "unit ID {} must use lowercase ASCII letters, digits, and '-'";
inline constexpr std::string_view kRelativeTimeUnit = "relative-time profile {} requires unit 'day'; got {}";
inline constexpr std::string_view kPercentSampleLost = "percent profile {} did not preserve its localized number";
}  // namespace msg

}  // namespace velmo::i18n
