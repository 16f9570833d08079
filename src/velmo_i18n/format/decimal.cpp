/*
 * Implements the exact decimal. parse_exact_decimal turns text into significant digits, the
 * position of their last digit and a display range. normalize strips zeros from the digits only.
 * shift_decimal_point and round_half_away_from_zero move or cut that state, keeping the display
 * range in step. write_plain_decimal walks the display range through digit_at, so zeros the caller
 * wrote come back from the range rather than from stored digits.
 */
#include "velmo_i18n/format/decimal.h"

#include <algorithm>

namespace velmo::i18n {
namespace {

// Every value of low, upper and lower must stay within these bounds; shift_decimal_point is where
// they are enforced.
constexpr int32_t kMaxPosition = limits::kMaxDecimalDigitPosition, kMinPosition = limits::kMinDecimalDigitPosition;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Drops leading and trailing zeros of `d.digits`, keeping `low` in step.
void normalize(ExactDecimal& d) {
  // Example: "00120" with low -1 has first 2 and last 3, so low grows by the one trailing zero to
  // 0 and digits become "12", still the value 12. An all-zero string becomes the empty zero with
  // low 0.
  std::size_t first = d.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    d.digits.clear();
    d.low = 0;
    return;
  }
  std::size_t last = d.digits.find_last_not_of('0');
  d.low += static_cast<int32_t>(d.digits.size() - 1 - last);
  d.digits = d.digits.substr(first, last - first + 1);
}

}  // namespace

int ExactDecimal::digit_at(int32_t position) const {
  // Positions outside the stored digits, and every position of zero, read as 0; that is how
  // display-range zeros get written.
  if (digits.empty() || position < low || position > high()) return 0;
  return digits[static_cast<std::size_t>(high() - position)] - '0';
}

std::string_view decimal_error_text(DecimalError e) {
  return e == DecimalError::Syntax ? "Failed to parse the input string" : "Magnitude or number of digits exceeded";
}

Expected<ExactDecimal, DecimalError> parse_exact_decimal(std::string_view text) {
  ExactDecimal d;
  std::string_view body = text;
  // The sign is kept as written, so write_plain_decimal repeats a "+" as well as a "-".
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    d.sign = body[0] == '-' ? DecimalSign::Negative : DecimalSign::Positive;
    body.remove_prefix(1);
  }
  if (body.empty()) return unexpected(DecimalError::Syntax);
  std::size_t marker = body.find_first_of("eE");
  std::string_view mantissa = body.substr(0, marker);
  std::string_view exponent_text = marker == std::string_view::npos ? std::string_view() : body.substr(marker + 1);
  if (marker != std::string_view::npos) {
    // "e5" and "5e" fail here; only '-' may follow the marker, so "5e+3" fails at the digit check.
    if (marker == 0 || exponent_text.empty()) return unexpected(DecimalError::Syntax);
    if (exponent_text[0] == '-') exponent_text.remove_prefix(1);
    if (!std::all_of(exponent_text.begin(), exponent_text.end(), is_digit)) return unexpected(DecimalError::Syntax);
  }
  std::size_t point = mantissa.find('.');
  std::string_view integer = mantissa.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  // The point is never the body's last character ("5." and "5.e3" differ:
  // the latter has the marker after it).
  if (point != std::string_view::npos && point + 1 == body.size()) return unexpected(DecimalError::Syntax);
  auto all_digits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); };
  if (!all_digits(integer) || !all_digits(fraction)) return unexpected(DecimalError::Syntax);
  // The mantissa needs a digit of its own: ".e5" is no number, not a zero
  // written six places wide.
  if (integer.empty() && fraction.empty()) return unexpected(DecimalError::Syntax);
  if (integer.size() > limits::kMaxDecimalPartLength || fraction.size() > limits::kMaxDecimalPartLength)
    return unexpected(DecimalError::Limits);
  // The exponent, saturated well beyond any position that can be shown.
  int64_t exponent = 0;
  // Example: exponent text "0042" gives 42. A long digit run stops growing at 1,000,000, which the
  // limit check below then refuses.
  for (char c : exponent_text) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000);
  // The sign is read from the body because exponent_text has already lost its '-'.
  if (marker != std::string_view::npos && body[marker + 1] == '-') exponent = -exponent;
  if (exponent > kMaxPosition || exponent < kMinPosition) return unexpected(DecimalError::Limits);

  d.digits.reserve(integer.size() + fraction.size());
  d.digits.append(integer).append(fraction);
  d.low = -static_cast<int32_t>(fraction.size());
  // Example: "-012.50e1" gives digits "01250", low -2, upper 2, lower -2. normalize leaves "125"
  // at low -1, and the shift by 1 gives low 0, upper 3, lower -1, written "-0125.0".
  d.upper = integer.empty() ? 0 : static_cast<int32_t>(integer.size()) - 1;
  d.lower = -static_cast<int32_t>(fraction.size());
  // Normalising first means the shift's limit check sees only significant digits, so written zeros
  // can refuse a value only through the display range.
  normalize(d);
  if (!shift_decimal_point(d, static_cast<int32_t>(exponent))) return unexpected(DecimalError::Limits);
  return d;
}

bool shift_decimal_point(ExactDecimal& d, int32_t shift) {
  // The display range is clamped so the units position always stays inside it: shifting 0.5 (upper
  // 0, lower -1) by 2 gives upper 2, lower 0.
  int64_t upper = std::max<int64_t>(0, int64_t{d.upper} + shift);
  int64_t lower = std::min<int64_t>(0, int64_t{d.lower} + shift);
  int64_t low = int64_t{d.low} + shift;
  int64_t high = low + static_cast<int64_t>(d.digits.size()) - 1;
  if (upper > kMaxPosition || lower < kMinPosition) return false;
  // Zero has no digits, so only its display range is checked, and its low resets to 0.
  if (!d.is_zero() && (high > kMaxPosition || low < kMinPosition)) return false;
  d.upper = static_cast<int32_t>(upper);
  d.lower = static_cast<int32_t>(lower);
  d.low = d.is_zero() ? 0 : static_cast<int32_t>(low);
  return true;
}

void round_half_away_from_zero(ExactDecimal& d, int32_t fraction_digits) {
  int32_t keep = -fraction_digits;  // lowest kept position
  // Nothing is rounded when the value is zero or no digit lies below the kept position. lower is
  // still set, so 3 at 2 places is written "3.00".
  if (!d.is_zero() && d.low < keep) {
    // Only the first dropped digit decides, and the magnitude is rounded whatever the sign, so
    // halves go away from zero.
    bool up = d.digit_at(keep - 1) >= 5;
    // When every digit falls below the kept position, the result is zero, or one unit at that
    // position when rounding up: 0.006 at 2 places becomes 0.01.
    if (d.high() < keep) {
      d.digits.clear();
      if (up) d.digits.push_back('1');
      d.low = keep;
    } else {
      d.digits.resize(static_cast<std::size_t>(d.high() - keep + 1));
      d.low = keep;
      if (up) {
        // Carry: trailing 9s become 0 and the next digit increments, and all 9s gain a leading 1.
        // For 2.995 at 2 places, "299" becomes "300", normalised to "3" at low 0.
        std::size_t i = d.digits.size();
        while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
        if (i == 0) d.digits.insert(0, 1, '1');
        else ++d.digits[i - 1];
      }
    }
    normalize(d);
    // A carry can add a digit above the display range (9.99 at 1 place gives 10.0), so upper grows
    // to cover it.
    if (!d.is_zero()) d.upper = std::max(d.upper, d.high());
  }
  d.lower = keep;
}

std::string write_plain_decimal(const ExactDecimal& d) {
  std::string out;
  // The capacity covers each displayed digit, a sign and the point.
  out.reserve(static_cast<std::size_t>(d.upper - d.lower) + 3);
  if (d.sign == DecimalSign::Negative) out += '-';
  if (d.sign == DecimalSign::Positive) out += '+';
  for (int32_t p = d.upper; p >= d.lower; --p) {
    // The point is written only when the range reaches position -1, so a lower of 0 writes an
    // integer.
    if (p == -1) out += '.';
    out += static_cast<char>('0' + d.digit_at(p));
  }
  return out;
}

}  // namespace velmo::i18n
