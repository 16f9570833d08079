// The exact decimal of the value methods: every digit the caller wrote is
// kept, leading and trailing zeros included, with no precision limit. ICU's
// decimal drops zeros and caps digits, so this one is ours.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/limits.h"

namespace velmo::i18n {

enum class DecimalSign : uint8_t { None, Negative, Positive };

struct ExactDecimal {
  DecimalSign sign = DecimalSign::None;
  // Significant digits, most significant first, without leading or trailing
  // zeros; empty for zero.
  std::string digits;
  // Position of the last of `digits`.
  int32_t low = 0;
  // Display range: every position from `upper` (>= 0) down to `lower` (<= 0)
  // is written.
  int32_t upper = 0;
  int32_t lower = 0;

  bool is_zero() const { return digits.empty(); }
  // Position of the most significant non-zero digit (only when not zero).
  int32_t high() const { return low + static_cast<int32_t>(digits.size()) - 1; }
  // The digit (0-9) at a position.
  int digit_at(int32_t position) const;
};

enum class DecimalError : uint8_t {
  Syntax,  // "Failed to parse the input string"
  Limits,  // "Magnitude or number of digits exceeded"
};
std::string_view decimal_error_text(DecimalError e);

// Reads a value text: an optional sign, digits with at most one '.' and at
// most one exponent marker ('e' or 'E', optionally followed by '-'). The
// mantissa, before the marker, holds at least one digit.
Expected<ExactDecimal, DecimalError> parse_exact_decimal(std::string_view text);

// Moves the decimal point `shift` places to the right (left when negative);
// the display range moves with it, the units position always shown. Fails
// (false) when a position would leave the range of limits.h.
bool shift_decimal_point(ExactDecimal& d, int32_t shift);

// Rounds to `fraction_digits` places, halves away from zero, and shows
// exactly that many fraction digits.
void round_half_away_from_zero(ExactDecimal& d, int32_t fraction_digits);

// "-" or "+" as written, the digits of the display range, "." before position -1.
std::string write_plain_decimal(const ExactDecimal& d);

}  // namespace velmo::i18n
