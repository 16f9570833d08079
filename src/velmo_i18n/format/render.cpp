/*
 * Writes exact decimals in a locale's digits, separators and sign affixes, and wraps them in
 * percent or currency patterns. Each writer writes the sign once: the pattern carries it for
 * negative and explicit-sign percents, the number carries it for other percents, and the symbols'
 * affixes surround the whole currency text.
 */
#include "velmo_i18n/format/render.h"

namespace velmo::i18n {
namespace {

// True when a separator follows the digit at power p: at primary, then every secondary places
// further on. With 3 and 2, 123456789 becomes 12,34,56,789.
bool is_group_boundary(int32_t p, int32_t primary, int32_t secondary) {
  if (p == primary) return true;
  return p > primary && (p - primary) % secondary == 0;
}

AffixSigns signs_of(const LocaleNumberData& data) { return {data.minus_sign, data.plus_sign, data.percent_sign}; }

}  // namespace

void append_decimal(std::string& out, const ExactDecimal& d, const LocaleNumberData& data, bool signed_) {
  const NumberSymbols& s = *data.symbols;
  bool negative = signed_ && d.sign == DecimalSign::Negative;
  bool positive = signed_ && d.sign == DecimalSign::Positive;
  if (negative) out += s.minus_prefix;
  if (positive) out += s.plus_prefix;
  int32_t primary = s.primary_group;
  // A zero secondary size would divide by zero in is_group_boundary.
  int32_t secondary = s.secondary_group == 0 ? primary : s.secondary_group;
  // With primary 3 and a minimum of 2, upper must reach 4, so 1234 stays ungrouped while 12345
  // becomes 12,345.
  bool grouped = primary > 0 && d.upper >= primary + std::max(data.minimum_grouping, 1) - 1;
  out.reserve(out.size() + static_cast<std::size_t>(d.upper - d.lower + 1) * (data.digit_text[0].size() + 1));
  for (int32_t p = d.upper; p >= d.lower; --p) {
    // The separator goes before the first fraction digit, so a range without negative powers
    // writes none. The p >= 1 test below keeps grouping out of the fraction and away from the
    // units digit.
    if (p == -1) out += s.decimal;
    out += data.digit_text[static_cast<std::size_t>(d.digit_at(p))];
    if (grouped && p >= 1 && is_group_boundary(p, primary, secondary)) out += s.grouping;
  }
  if (negative) out += s.minus_suffix;
  if (positive) out += s.plus_suffix;
}

std::string percent_pattern_write(const ExactDecimal& d, const NumberPattern& pattern, const LocaleNumberData& data) {
  std::string out;
  if (d.sign == DecimalSign::Negative) {
    append_affix(out, pattern.negative_prefix, signs_of(data));
    append_decimal(out, d, data, false);
    append_affix(out, pattern.negative_suffix, signs_of(data));
  } else {
    append_affix(out, pattern.prefix, signs_of(data));
    append_decimal(out, d, data, true);
    append_affix(out, pattern.suffix, signs_of(data));
  }
  return out;
}

std::string percent_pattern_write_explicit_sign(const ExactDecimal& d, const NumberPattern& pattern,
                                               const LocaleNumberData& data) {
  std::string out;
  bool plus = d.sign != DecimalSign::Negative;
  append_affix(out, pattern.negative_prefix, signs_of(data), {}, plus);
  append_decimal(out, d, data, false);
  append_affix(out, pattern.negative_suffix, signs_of(data), {}, plus);
  return out;
}

std::string localize_percent_sign(std::string text, std::string_view numbering_system) {
  // Each ASCII '%' byte becomes U+066A. Scanning bytes is enough because 0x25 never occurs inside
  // a multibyte UTF-8 sequence.
  if (numbering_system != "arab" && numbering_system != "arabext") return text;
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '%') out += "\u066a";
    else out += c;
  }
  return out;
}

std::string currency_pattern_write(const ExactDecimal& d, const NumberPattern& pattern, std::string_view currency_text,
                                   const LocaleNumberData& data) {
  const NumberSymbols& s = *data.symbols;
  std::string out;
  // Here the symbols' sign affixes enclose everything, and the positive pattern serves negatives
  // too; a value with no sign gets no sign.
  if (d.sign == DecimalSign::Negative) out += s.minus_prefix;
  if (d.sign == DecimalSign::Positive) out += s.plus_prefix;
  append_affix(out, pattern.prefix, signs_of(data), currency_text);
  append_decimal(out, d, data, false);
  append_affix(out, pattern.suffix, signs_of(data), currency_text);
  if (d.sign == DecimalSign::Negative) out += s.minus_suffix;
  if (d.sign == DecimalSign::Positive) out += s.plus_suffix;
  return out;
}

}  // namespace velmo::i18n
