/*
 * Moves the "byte range A..B" spans of a parse-error message into the caller's coordinates. Each
 * match is found with find, its digit runs are measured by general category Nd and read as ASCII
 * numbers, and both ends are shifted back by the prefix. Unchanged text between matches is copied
 * through the `copied` mark.
 */
#include "python_safe_eval/parse_error.h"

#include <cstdint>
#include <limits>

#include "platform/strings.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace velmo::safe_eval {
namespace {

// Length of the run of decimal digits (any script's, as a regex \d) at i.
std::size_t digit_run(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size()) {
    std::size_t k = j;
    char32_t cp = utf8::decode(s, k);
    if (unicode::general_category(cp) != unicode::GeneralCategory::Nd) break;
    j = k;
  }
  return j - i;
}

// The value of a digit run; anything but a machine-width ASCII number is 0.
std::uint64_t to_number(std::string_view digits) {
  std::uint64_t v = 0;
  for (char c : digits) {
    // Digits of other scripts pass digit_run but give 0 here, so such a range comes out as 0..0.
    if (c < '0' || c > '9') return 0;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Stops before v * 10 + d would overflow 64 bits; a longer run also gives 0.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 0;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::string repair_byte_ranges(std::string_view message, std::string_view inner, std::size_t prefix) {
  static constexpr std::string_view kHead = "byte range ";
  std::string out;
  out.reserve(message.size() + 16);
  std::size_t copied = 0;  // message[0, copied) is in `out`
  std::size_t search = 0;
  while (true) {
    std::size_t at = message.find(kHead, search);
    if (at == std::string_view::npos) break;
    std::size_t a_start = at + kHead.size();
    std::size_t a_len = digit_run(message, a_start);
    std::size_t dots = a_start + a_len;
    if (a_len == 0 || message.substr(dots, 2) != "..") {
      // Not a full range: search again one byte further on; the skipped text is copied with the
      // next match or at the end.
      search = at + 1;
      continue;
    }
    std::size_t b_start = dots + 2;
    std::size_t b_len = digit_run(message, b_start);
    if (b_len == 0) {
      search = at + 1;
      continue;
    }
    std::uint64_t a = to_number(message.substr(a_start, a_len));
    std::uint64_t b = to_number(message.substr(b_start, b_len));
    // Example: with prefix 2, "byte range 6..9" becomes 4..7; for inner "a + bcd" that is "byte
    // range 4..7: 'bcd'".
    a = a > prefix ? a - prefix : 0;
    b = b > prefix ? b - prefix : 0;
    // Copies the message text between the previous match and this one, dropping this match's old
    // numbers.
    out.append(message.substr(copied, at - copied));
    // The quoted slice is added only when it is non-empty, ends inside inner and falls on
    // character boundaries at both ends.
    if (a < b && b <= inner.size() && utf8::is_boundary(inner, a) && utf8::is_boundary(inner, b)) {
      out += format("byte range {}..{}: '{}'", a, b, inner.substr(a, b - a));
    } else {
      out += format("byte range {}..{}", a, b);
    }
    // Scanning resumes after B, so a later match is never read inside a range already rewritten.
    copied = search = b_start + b_len;
  }
  out.append(message.substr(copied));
  return out;
}

}  // namespace velmo::safe_eval
