/*
 * Converts between Python literal text and values: decimal digits from integer text in any base,
 * float values from decimal text, the interpreter's repr of floats, imaginaries, str and bytes,
 * and the decoded body of escaped string and bytes literals. A str is carried as UTF-8 in which a
 * lone surrogate is kept as a 3-byte sequence; append_code_point writes that form and
 * next_code_point reads it, and both the repr writers and decode_escapes go through them. Float
 * repr asks shortest_digits for round-trip digits and a decimal point position, and repr_r lays
 * them out. Named escapes resolve through lookup_name, which tries a sorted alias table before
 * ICU.
 */
#include "platform/python/literals.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace velmo::python {

// Drops leading zeros, then for bases other than 10 runs a multiply-add over little-endian limbs
// of 10^9: each digit multiplies every limb by the base and adds the carry. Example "ff" base 16:
// limbs {0}, digit 15 gives {15}, digit 15 gives 15*16+15 = {255}, written "255".
std::string integer_to_decimal(std::string_view digits, int base) {
  std::size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  digits.remove_prefix(i);
  if (base == 10) return std::string(digits);
  // Little-endian limbs of 10^9.
  std::vector<std::uint32_t> limbs{0};
  for (char ch : digits) {
    // Letters are folded to lower case by OR-ing 0x20, so 'F' and 'f' both give 15. A digit that
    // is not valid for the base is not checked here.
    unsigned d = ch <= '9' ? unsigned(ch - '0') : unsigned((ch | 0x20) - 'a' + 10);
    std::uint64_t carry = d;
    for (auto& limb : limbs) {
      std::uint64_t v = std::uint64_t(limb) * unsigned(base) + carry;
      limb = std::uint32_t(v % 1000000000u);
      carry = v / 1000000000u;
    }
    // A carry left after the top limb means the number outgrew the limbs. It is at most 15 (limb
    // below 10^9, base at most 16), so one new limb holds it.
    if (carry) limbs.push_back(std::uint32_t(carry));
  }
  // Only the top limb is written unpadded; each lower limb is padded to nine digits so inner zeros
  // survive, e.g. limbs {5, 1} give "1000000005".
  std::string out = std::to_string(limbs.back());
  // k-- > 0 tests before decrementing, so k runs from size-2 down to 0 without unsigned
  // wrap-around.
  for (std::size_t k = limbs.size() - 1; k-- > 0;) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%09u", limbs[k]);
    out += buf;
  }
  return out;
}

// std::from_chars gives the correctly rounded value. Only when it reports out of range does the
// text go to strtod, whose result, infinity on overflow, is returned.
double parse_float(std::string_view text) {
  double value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow gives zero, overflow infinity; tell them apart by the exponent sign.
    auto e = text.find_first_of("eE");
    bool negative_exp = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    // A huge mantissa with a negative exponent may still overflow; strtod decides.
    std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
    (void)negative_exp;
  }
  return value;
}

namespace {

// Shortest round-trip digits and decimal point position: value = 0.DIGITS * 10^decpt.
void shortest_digits(double v, std::string& digits, int& decpt) {
  // Without a precision, std::to_chars in scientific format writes the shortest text that
  // round-trips, e.g. 1234.5 gives "1.2345e+03".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, std::size_t(r.ptr - buf));
  auto e = s.find('e');
  std::string_view mant = s.substr(0, e);
  int exp = 0;
  // The exponent is read after the 'e'. A '+' is skipped because from_chars does not accept a
  // leading plus, while a '-' is kept.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
  digits.clear();
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Traced: "1.2345e+03" gives digits "12345", exp 3 and decpt 4, that is 0.12345 * 10^4.
  decpt = exp + 1;
}

// Layout follows float repr: scientific when decpt <= -4 or decpt > 16, meaning below 1e-4 or at
// least 1e16, and fixed otherwise. add_dot_zero adds float's ".0" to integral values; imaginary
// repr omits it. Examples: 0.0001 has decpt -3 and prints "0.0001", while 0.00001 has decpt -4 and
// prints "1e-05".
std::string repr_r(double v, bool add_dot_zero) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (std::isnan(v)) return "nan";
  std::string out;
  // The sign comes from the sign bit, not from v < 0, so -0.0 prints as "-0.0".
  if (std::signbit(v)) {
    out.push_back('-');
    v = -v;
  }
  if (v == 0) {
    out += add_dot_zero ? "0.0" : "0";
    return out;
  }
  std::string digits;
  int decpt = 0;
  shortest_digits(v, digits, decpt);
  int n = int(digits.size());
  if (decpt <= -4 || decpt > 16) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    // The exponent has at least two digits and always a sign: 1e16 prints "1e+16", 1.5e-7 prints
    // "1.5e-07".
    int exp = decpt - 1;
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
    return out;
  }
  // The point lies before all digits. 0.00123 has digits "123" and decpt -2, giving "0." then two
  // zeros then "123".
  if (decpt <= 0) {
    out += "0.";
    out.append(std::size_t(-decpt), '0');
    out += digits;
  } else if (decpt >= n) {
    out += digits;
    out.append(std::size_t(decpt - n), '0');
    if (add_dot_zero) out += ".0";
  } else {
    out.append(digits, 0, std::size_t(decpt));
    out.push_back('.');
    out.append(digits, std::size_t(decpt), std::string::npos);
  }
  return out;
}

const char kHex[] = "0123456789abcdef";

// Writes exactly width hex digits, highest nibble first, zero padded. v = 0x1F with width 4 gives
// "001f".
void append_hex(std::string& out, std::uint32_t v, int width) {
  for (int k = width - 1; k >= 0; --k) out.push_back(kHex[(v >> (4 * k)) & 0xF]);
}

}  // namespace

std::string float_repr(double value) { return repr_r(value, true); }
// imaginary_repr reuses the float layout without ".0", so 1.0 gives "1j" and 1e16 gives "1e+16j".
std::string imaginary_repr(double imag) { return repr_r(imag, false) + "j"; }

// Surrogates are encoded directly with the 3-byte UTF-8 bit pattern, so U+D800 becomes ED A0 80.
// This is the form next_code_point reads back; every other code point goes to utf8::append.
void append_code_point(std::string& out, char32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
    return;
  }
  utf8::append(out, cp);
}

char32_t next_code_point(std::string_view s, std::size_t& i) { return utf8::decode(s, i); }

void append_str_escaped_char(std::string& out, char32_t ch, char quote) {
  if (ch == char32_t(quote) || ch == U'\\') {
    out.push_back('\\');
    out.push_back(char(ch));
  } else if (ch == U'\t') {
    out += "\\t";
  } else if (ch == U'\n') {
    out += "\\n";
  } else if (ch == U'\r') {
    out += "\\r";
  } else if (ch < U' ' || ch == 0x7F) {
    out += "\\x";
    append_hex(out, ch, 2);
  } else if (ch < 0x7F) {
    out.push_back(char(ch));
  } else if (unicode::is_printable(ch)) {
    append_code_point(out, ch);
  } else if (ch <= 0xFF) {
    out += "\\x";
    append_hex(out, ch, 2);
  } else if (ch <= 0xFFFF) {
    out += "\\u";
    append_hex(out, ch, 4);
  } else {
    out += "\\U";
    append_hex(out, ch, 8);
  }
}

std::string str_repr(std::string_view text) {
  char quote = '\'';
  // The single quote is used unless the text contains a single quote and no double quote. So
  // "it's" is written in double quotes, while text holding both quote kinds keeps single quotes
  // and escapes its single quotes.
  if (text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos) quote = '"';
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (std::size_t i = 0; i < text.size();) {
    // ASCII bytes go straight to the escaper. A byte of 0x80 or more starts a multibyte sequence,
    // and next_code_point consumes the whole sequence and advances i past it.
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      append_str_escaped_char(out, b, quote);
      ++i;
    } else {
      append_str_escaped_char(out, next_code_point(text, i), quote);
    }
  }
  out.push_back(quote);
  return out;
}

// Same quote rule as str_repr, but every byte is handled on its own: anything outside printable
// ASCII becomes \xNN, e.g. 0x7F gives "\x7f" and 0xE9 gives "\xe9".
std::string bytes_repr(std::string_view bytes) {
  char quote = '\'';
  if (bytes.find('\'') != std::string_view::npos && bytes.find('"') == std::string_view::npos) quote = '"';
  std::string out = "b";
  out.push_back(quote);
  for (unsigned char c : bytes) {
    if (c == quote || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < ' ' || c >= 0x7F) {
      out += "\\x";
      append_hex(out, c, 2);
    } else {
      out.push_back(char(c));
    }
  }
  out.push_back(quote);
  return out;
}

namespace {

// Returns -1 for a non-hex character, so one call both tests validity and gives the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct NameAlias {
  std::string_view name;
  char32_t cp;
};
// lookup_name binary-searches this table with an upper-case key, so entries must be upper case and
// sorted in ascending byte order by name.
constexpr NameAlias kNameAliases[] = {
#include "platform/python/name_aliases.inc"
};

// Tries the character's Unicode name first and then its alias. A result counts only when the
// status is a success and the code point is not negative.
bool icu_lookup(const std::string& name, char32_t& cp) {
  for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = u_charFromName(choice, name.c_str(), &status);
    if (U_SUCCESS(status) && c >= 0) {
      cp = char32_t(c);
      return true;
    }
  }
  return false;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The interpreter's name lookup: Hangul syllables and unified ideographs are
// computed, only under their exact upper-case prefix (an ideograph takes four
// or five upper-case hexadecimal digits); every other name and every alias is
// matched without regard to case.
bool lookup_name(std::string_view name, char32_t& cp) {
  // Empty or very long names are refused before any lookup or copy.
  if (name.empty() || name.size() > 256) return false;
  constexpr std::string_view kHangul = "HANGUL SYLLABLE ";
  constexpr std::string_view kUnified = "CJK UNIFIED IDEOGRAPH-";
  // A Hangul syllable name is accepted only in exact upper case: "HANGUL SYLLABLE GA" reaches ICU,
  // while "HANGUL SYLLABLE ga" fails at once.
  if (starts_with(name, kHangul)) {
    for (char c : name)
      if (c >= 'a' && c <= 'z') return false;
    return icu_lookup(std::string(name), cp);
  }
  if (starts_with(name, kUnified)) {
    std::string_view digits = name.substr(kUnified.size());
    // Takes four or five upper-case hex digits. The name is rebuilt with %04X and accepted only if
    // ICU maps it back to the same value. For example, "CJK UNIFIED IDEOGRAPH-04E00" parses to
    // 0x4E00, is looked up as "...-4E00" and is accepted.
    if (digits.size() != 4 && digits.size() != 5) return false;
    char32_t v = 0;
    for (char c : digits) {
      if (c >= '0' && c <= '9') v = v * 16 + char32_t(c - '0');
      else if (c >= 'A' && c <= 'F') v = v * 16 + char32_t(c - 'A' + 10);
      else return false;
    }
    char canonical[40];
    std::snprintf(canonical, sizeof canonical, "CJK UNIFIED IDEOGRAPH-%04X", unsigned(v));
    return icu_lookup(canonical, cp) && cp == v;
  }
  // Every other name is matched without regard to ASCII case by upper-casing it before the alias
  // table and ICU see it.
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  // Names the interpreter computes only under the exact prefixes above, and
  // ideographs it has no names for.
  if (starts_with(upper, kHangul) || starts_with(upper, kUnified) || starts_with(upper, "TANGUT IDEOGRAPH-"))
    return false;
  // Every kind of alias, which the Unicode library only partly knows.
  auto alias = std::lower_bound(std::begin(kNameAliases), std::end(kNameAliases), std::string_view(upper),
                                [](const NameAlias& a, std::string_view key) { return a.name < key; });
  // lower_bound gives only the first entry not below the key, so equality is checked before the
  // entry is used.
  if (alias != std::end(kNameAliases) && alias->name == upper) {
    cp = alias->cp;
    return true;
  }
  return icu_lookup(upper, cp);
}

}  // namespace

bool decode_escapes(std::string_view body, bool is_bytes, std::string& out, EscapeError& error) {
  const char* codec = is_bytes ? "(value error) " : "(unicode error) 'unicodeescape' codec can't decode bytes";
  auto fail = [&](std::size_t s, std::size_t e, std::string_view what) {
    if (is_bytes) {
      error.message = std::string(codec) + std::string(what);
    } else {
      // The str message shows an inclusive end. For example, body "\x4" fails with s = 0 and e2 =
      // 3 and reads "in position 0-2: truncated \xXX escape".
      error.message = std::string(codec) + " in position " + std::to_string(s) + "-" + std::to_string(e - 1) +
                      ": " + std::string(what);
    }
    error.start = s;
    error.end = e;
    return false;
  };
  std::size_t n = body.size();
  out.reserve(out.size() + n);
  for (std::size_t i = 0; i < n;) {
    char c = body[i];
    if (c == '\r') {
      out.push_back('\n');
      // CRLF counts as a single newline, so both of its bytes are skipped.
      i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t s = i;
    if (i + 1 >= n) {
      // Only an f-string part before a field ends so (f'\{x}'): kept as is.
      out.push_back('\\');
      break;
    }
    char e = body[i + 1];
    i += 2;
    switch (e) {
      case '\n': break;
      // A backslash before CR or CRLF is a continuation too, and the LF of a CRLF is consumed with
      // it.
      case '\r':
        if (i < n && body[i] == '\n') ++i;
        break;
      case '\\': out.push_back('\\'); break;
      case '\'': out.push_back('\''); break;
      case '"': out.push_back('"'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        unsigned v = unsigned(e - '0');
        // Takes up to three octal digits in all, so the value is at most 0o777 = 511. Bytes keep
        // the low 8 bits (\777 gives 0xFF); str gets a code point up to U+01FF. Example: \101
        // gives 'A'.
        for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k) v = v * 8 + unsigned(body[i++] - '0');
        if (is_bytes) out.push_back(char(v & 0xFF));
        else append_code_point(out, v);
        break;
      }
      case 'x': {
        // Fewer than two hex digits follow. The error range ends after whichever hex digits were
        // present.
        if (i + 2 > n || hex_value(body[i]) < 0 || hex_value(body[i + 1]) < 0) {
          std::size_t e2 = i;
          while (e2 < n && e2 < i + 2 && hex_value(body[e2]) >= 0) ++e2;
          return fail(s, e2, is_bytes ? "invalid \\x escape at position " + std::to_string(s)
                                      : std::string("truncated \\xXX escape"));
        }
        unsigned v = unsigned(hex_value(body[i]) * 16 + hex_value(body[i + 1]));
        i += 2;
        // For str, \xe9 becomes U+00E9, written as the two bytes C3 A9, not as a raw byte.
        if (is_bytes) out.push_back(char(v));
        else append_code_point(out, v);
        break;
      }
      case 'u': case 'U': {
        if (is_bytes) {
          out.push_back('\\');
          out.push_back(e);
          break;
        }
        std::size_t width = e == 'u' ? 4 : 8;
        std::uint32_t v = 0;
        std::size_t k = 0;
        // Counts valid hex digits up to the width. A shortfall is reported as truncated, with the
        // range ending after the last valid digit.
        for (; k < width && i + k < n && hex_value(body[i + k]) >= 0; ++k) v = v * 16 + unsigned(hex_value(body[i + k]));
        if (k < width) return fail(s, i + k, e == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape");
        i += width;
        // Only \U can exceed the limit, e.g. \U00110000.
        if (v > 0x10FFFF) return fail(s, i, "illegal Unicode character");
        append_code_point(out, v);
        break;
      }
      case 'N': {
        if (is_bytes) {
          out.push_back('\\');
          out.push_back('N');
          break;
        }
        if (i >= n || body[i] != '{') return fail(s, i, "malformed \\N character escape");
        std::size_t close = body.find('}', i + 1);
        // \N needs "{" and a non-empty name before "}". A missing "}" reports a range to the end
        // of the body; an empty "{}" reports a range through the brace.
        if (close == std::string_view::npos || close == i + 1) return fail(s, close == std::string_view::npos ? n : close + 1, "malformed \\N character escape");
        char32_t cp = 0;
        if (!lookup_name(body.substr(i + 1, close - i - 1), cp)) return fail(s, close + 1, "unknown Unicode character name");
        append_code_point(out, cp);
        i = close + 1;
        break;
      }
      default:
        // Unknown escapes keep the backslash (the interpreter only warns).
        out.push_back('\\');
        // Stepping back one makes the character after the backslash be processed normally on the
        // next pass, so "\q" stays as the two characters backslash and q.
        --i;
        break;
    }
  }
  return true;
}

}  // namespace velmo::python
