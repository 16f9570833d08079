// CLDR number patterns ("#,##0.###", "#,##0 %", "¤ #,##0.00;¤ -#,##0.00")
// read into their affixes and grouping sizes. Only the affixes and the group
// sizes matter here: digits and rounding are the exact decimal's own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::i18n {

enum class AffixToken : uint8_t { Literal, Minus, Plus, Percent, PerMille, Currency };

struct AffixPart {
  AffixToken token = AffixToken::Literal;
  std::string text;  // the literal text, or the run of currency signs
};
using Affix = std::vector<AffixPart>;

struct NumberPattern {
  Affix prefix, suffix;                    // positive subpattern
  Affix negative_prefix, negative_suffix;  // explicit subpattern, or "-" + positive
  uint8_t primary_group = 0;
  uint8_t secondary_group = 0;  // 0 when the pattern has one group
};

NumberPattern parse_number_pattern(std::string_view pattern);

// The locale's signs that an affix's sign tokens stand for, bidi marks
// included.
struct AffixSigns {
  std::string_view minus, plus, percent;
};

// Writes an affix: literals as given, each sign token as the locale writes
// it, the currency placeholder as `currency`. With `plus_for_minus` the
// pattern's minus sign stands for the plus sign: the explicit-sign display
// of a value that is not negative.
void append_affix(std::string& out, const Affix& affix, const AffixSigns& signs, std::string_view currency = {},
                  bool plus_for_minus = false);

}  // namespace velmo::i18n
