// Writing exact decimals with a locale's symbols, and the percent and
// currency pattern writers.
#pragma once
#include <string>
#include <string_view>

#include "velmo_i18n/format/decimal.h"
#include "velmo_i18n/format/pattern.h"
#include "velmo_i18n/format/symbols.h"

namespace velmo::i18n {

// Every digit of the display range in the locale's digits, its decimal
// separator, and grouping by the locale's sizes and minimum grouping digits.
// With `signed_`, a negative decimal stands between the minus affixes and an
// explicitly positive one between the plus affixes.
void append_decimal(std::string& out, const ExactDecimal& d, const LocaleNumberData& data, bool signed_);

// A decimal already multiplied by 100, in the standard percent display: the
// signed pattern for a negative value, else the standard pattern with the
// number's own sign. The pattern's "%" is the locale's percent sign, bidi
// marks included, as its minus sign is.
std::string percent_pattern_write(const ExactDecimal& d, const NumberPattern& pattern, const LocaleNumberData& data);

// The same in the explicit-sign display: the signed pattern, its sign the
// locale's plus sign unless the value is negative.
std::string percent_pattern_write_explicit_sign(const ExactDecimal& d, const NumberPattern& pattern,
                                               const LocaleNumberData& data);

// "%" becomes U+066A ARABIC PERCENT SIGN under "arab" and "arabext" (a
// locale of those systems whose own sign is a bare "%" still writes U+066A).
std::string localize_percent_sign(std::string text, std::string_view numbering_system);

// The number's sign affixes around the whole; the pattern's currency
// placeholder holds `currency_text`.
std::string currency_pattern_write(const ExactDecimal& d, const NumberPattern& pattern, std::string_view currency_text,
                                   const LocaleNumberData& data);

}  // namespace velmo::i18n
