// The quoted form of a value inside a message or a record's text: between
// quotes, with backslash escapes. The default is the form every message uses:
// \" \\ \t \r \n \0, and \u{hex} (lower case, no leading zeros) for every other
// character that is not printable (general category Cc, Cf, Cs, Co, Cn, Zl, Zp,
// or Zs other than the space) or has the Grapheme_Extend property. Everything
// else, the other quote and non-ASCII letters included, is written as it is.
#pragma once
#include <string>
#include <string_view>

namespace velmo::text {

enum class Escapes : unsigned char {
  // Every character that is not printable or that extends a grapheme.
  kNonPrintable,
  // Only C0 and C1 controls (U+0000..U+001F, U+007F..U+009F).
  kControls,
};

struct QuoteStyle {
  char quote = '"';  // '"' or '\''
  Escapes escapes = Escapes::kNonPrintable;
};

// `text` (valid UTF-8) in quoted form, appended to `out`.
void append_quoted(std::string& out, std::string_view text, QuoteStyle style = {});
inline std::string quoted(std::string_view text, QuoteStyle style = {}) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text, style);
  return out;
}

// One character in quoted form, e.g. 'x' with style.quote == '\''.
void append_quoted_char(std::string& out, char32_t c, QuoteStyle style = {});

// \u{hex} of a code point: lower case, no leading zeros.
void append_code_point_escape(std::string& out, char32_t c);

}  // namespace velmo::text
