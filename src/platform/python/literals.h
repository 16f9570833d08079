// Python literal values: integer digits in any base, float and complex
// values, escape decoding of string and bytes bodies, and the interpreter's
// repr of every constant (used by the dump and the source generator).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::python {

// Decimal digits of an integer written in `base` (2, 8, 10, 16); `digits`
// holds no prefix and no underscores. Leading zeros are dropped ("0" stays).
std::string integer_to_decimal(std::string_view digits, int base);

// Correctly rounded value of a decimal float text without underscores.
// Overflow gives infinity, as the interpreter does.
double parse_float(std::string_view text);

// repr() of a float ("1.0", "1e+16", "inf") and of a complex with a zero
// real part ("1j", "1e+16j", "infj").
std::string float_repr(double value);
std::string imaginary_repr(double imag);

// repr() of a str (UTF-8 whose lone surrogates are 3-byte sequences) and of
// bytes, with the interpreter's choice of quotes and escapes.
std::string str_repr(std::string_view text);
std::string bytes_repr(std::string_view bytes);
// The escapes that repr() applies to one character of a str (no quotes).
void append_str_escaped_char(std::string& out, char32_t cp, char quote);

// Decodes the backslash escapes of a string or bytes body (not raw).
// On failure returns false and sets `error` and the byte offsets of the
// faulty escape within `body`.
struct EscapeError {
  std::string message;
  std::size_t start = 0, end = 0;
};
bool decode_escapes(std::string_view body, bool is_bytes, std::string& out, EscapeError& error);

// Appends a code point as UTF-8; surrogates become 3-byte sequences.
void append_code_point(std::string& out, char32_t cp);
// Decodes one code point (also a 3-byte surrogate) at s[i] and advances i.
char32_t next_code_point(std::string_view s, std::size_t& i);

}  // namespace velmo::python
