/*
 * Reads JSON text held in a string_view as a pull parser. The caller asks for each value by kind,
 * and the reader advances pos_ only past what that value consumes. Every failure goes through
 * fail_at, which keeps only the first message and the byte offset where it ends; error() turns
 * that offset into a line and column only when asked. Arrays and objects share depth_ and a single
 * first_ flag. enter sets first_, next_element/next_key clear it, and a closing bracket resets it
 * for the enclosing container, so the begin/next/colon/end calls must follow the text's nesting in
 * order. Integers that fit stay exact as u64 or i64, and everything else becomes a double.
 */
#include "platform/json/reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/json/read_messages.h"
#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/unicode/utf8.h"

namespace velmo::json {

namespace msg = read_messages;

// line and column are filled only by Reader::error(), so the ReadError should come from there.
std::string ReadError::text() const { return format(msg::kAtLineColumn, message, line, column); }

namespace {

// Only the four JSON whitespace bytes count. A form feed, for example, makes peek return Other, or
// makes finish report trailing characters.
inline bool is_ws(char c) noexcept { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// The -1 lets decode_hex4 still consume all four bytes before it reports the escape as invalid.
inline int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A float as the messages show it: the shortest text that reads back, in
// positional notation, always with a decimal point.
std::string float_text(double f) {
  char buf[64];
  // Scientific form without a precision gives the shortest digits that read back. For example,
  // 0.00125 becomes "1.25e-03" and 0.0 becomes "0e+00".
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci[0] == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  // The exponent text starts after the `e` and also after a `+`, which from_chars would not
  // accept; a `-` is parsed as part of the number.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // The first digit stands at 10^exponent.
  int point = exponent + 1;  // digits before the decimal point
  // Example: "1.25e-03" gives digits 125 and point -2, so the result is "0.00125".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// True when a number that does not fit a double is below its range rather
// than above it: its first significant digit stands at a negative power of ten.
bool underflows(std::string_view number) {
  // The value is the power of ten of the first non-zero digit plus the exponent; a negative sum
  // means the number is below range. "12e400" gives 1 + 400 = 401, which overflows. "0.0001e-400"
  // gives -4 - 400, which underflows.
  std::size_t i = number[0] == '-' ? 1 : 0;
  int64_t power = -1;  // power of ten of the digit at i, counted from the point
  std::size_t int_digits = 0;
  while (i + int_digits < number.size() && is_digit(number[i + int_digits])) ++int_digits;
  int64_t first = INT64_MIN;  // power of the first non-zero digit
  for (std::size_t k = 0; k < int_digits; ++k)
    if (number[i + k] != '0') {
      // The k-th of int_digits integer digits stands at 10^(int_digits-k-1).
      first = static_cast<int64_t>(int_digits - k) - 1;
      break;
    }
  std::size_t j = i + int_digits;
  if (j < number.size() && number[j] == '.') {
    ++j;
    for (; j < number.size() && is_digit(number[j]); ++j, --power)
      if (first == INT64_MIN && number[j] != '0') first = power;
  }
  // All digits are zero.
  if (first == INT64_MIN) return true;  // zero
  int64_t exponent = 0;
  if (j < number.size() && (number[j] == 'e' || number[j] == 'E')) {
    ++j;
    bool neg = j < number.size() && number[j] == '-';
    if (j < number.size() && (number[j] == '-' || number[j] == '+')) ++j;
    for (; j < number.size(); ++j) {
      exponent = exponent * 10 + (number[j] - '0');
      // Stopping here keeps the int64 sum from overflowing, and the sign of first + exponent is
      // already settled.
      if (exponent > 100000) break;  // far beyond either end
    }
    if (neg) exponent = -exponent;
  }
  return first + exponent < 0;
}

}  // namespace

bool Reader::fail_at(std::string message, std::size_t end) {
  // Only the first error is kept. Later failures return false without touching it, which is why
  // every public method can simply test failed_.
  if (failed_) return false;
  failed_ = true;
  // Clamping keeps error() from reading past the text when a caller, such as the escape handling
  // in parse_string, moves the end beyond it.
  if (end > text_.size()) end = text_.size();
  error_.message = std::move(message);
  error_end_ = end;
  // Marks the line and column stale; error() recounts them on its next call.
  located_ = false;
  return false;
}

const ReadError& Reader::error() const noexcept {
  if (!located_) {
    uint64_t line = 1;
    std::size_t line_start = 0;
    // Counts newlines before the error end. fail_peek sets that end one past the offending byte,
    // so the column is the 1-based position of that byte. fail_consumed gives the number of bytes
    // consumed on the line.
    for (std::size_t i = 0; i < error_end_; ++i)
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    error_.line = line;
    error_.column = error_end_ - line_start;
    located_ = true;
  }
  return error_;
}

bool Reader::fail(std::string message) { return fail_consumed(std::move(message)); }

// Example: for `{"zz"}`, the key ends at offset 5 and the `}` is consumed, so the column is 6. For
// `{"zz": 1}`, the error stays at the end of the key.
bool Reader::fail_after_key(std::string message) {
  skip_whitespace();
  if (pos_ < text_.size() && text_[pos_] == '}') ++pos_;
  return fail_consumed(std::move(message));
}

void Reader::skip_whitespace() noexcept {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// The kind is chosen from the first byte alone. "nope" still reports Null, and parse_ident then
// fails with "expected ident".
ValueKind Reader::peek() noexcept {
  skip_whitespace();
  if (pos_ >= text_.size()) return ValueKind::End;
  switch (text_[pos_]) {
    case 'n': return ValueKind::Null;
    case 't':
    case 'f': return ValueKind::Bool;
    case '"': return ValueKind::String;
    case '[': return ValueKind::Array;
    case '{': return ValueKind::Object;
    case '-': return ValueKind::Number;
    default: return is_digit(text_[pos_]) ? ValueKind::Number : ValueKind::Other;
  }
}

// rest excludes the first byte, which the caller has already consumed. A mismatching byte is
// consumed before failing, so the column includes it.
bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_consumed(std::string(msg::kEofValue));
    if (text_[pos_++] != expected) return fail_consumed(std::string(msg::kExpectedIdent));
  }
  return true;
}

bool Reader::parse_number(Number& out) {
  std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  // Integer part.
  if (pos_ >= text_.size()) return fail_consumed(std::string(msg::kInvalidNumber));
  char c = text_[pos_];
  if (c == '0') {
    ++pos_;
    // A leading zero followed by more digits, as in "01", is refused at the second digit.
    if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_peek(std::string(msg::kInvalidNumber));
  } else if (is_digit(c)) {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  } else {
    // A `-` not followed by a digit; the offending byte is consumed so the column covers it.
    ++pos_;
    return fail_consumed(std::string(msg::kInvalidNumber));
  }
  std::size_t int_end = pos_;
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    std::size_t digits = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    // A point with no fraction digits, as in "1.", is "invalid number" when a byte follows and
    // "EOF while parsing a value" at the end of the text.
    if (pos_ == digits) {
      if (pos_ < text_.size()) return fail_peek(std::string(msg::kInvalidNumber));
      return fail_peek(std::string(msg::kEofValue));
    }
    is_float = true;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return fail_consumed(std::string(msg::kEofValue));
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return fail_consumed(std::string(msg::kInvalidNumber));
    }
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    is_float = true;
  }
  if (!is_float) {
    // Integers that fit are kept exact; others are read as floats.
    uint64_t v = 0;
    // Only the digits are parsed; the sign is applied below. A u64 overflow leaves ec set, and the
    // number falls through to the double path. For example, 18446744073709551616 becomes an F64.
    const char* first = text_.data() + (negative ? start + 1 : start);
    auto r = std::from_chars(first, text_.data() + int_end, v);
    if (r.ec == std::errc()) {
      if (!negative) {
        out = {NumKind::U64, v, 0, 0};
        return true;
      }
      // v up to 2^63 fits i64. The unsigned 0 - v wraps so that 2^63 becomes INT64_MIN. "-0" has v
      // == 0 and becomes the double -0.0.
      if (v != 0 && v <= uint64_t(1) << 63) {
        out = {NumKind::I64, 0, static_cast<int64_t>(0 - v), 0};
        return true;
      }
    }
  }
  double f = 0;
  auto r = std::from_chars(text_.data() + start, text_.data() + pos_, f);
  // The text was already checked as JSON. from_chars reports out of range at both ends, so
  // underflows decides which end was hit.
  if (r.ec == std::errc::result_out_of_range && underflows(text_.substr(start, pos_ - start))) {
    f = negative ? -0.0 : 0.0;  // too small reads as zero; only overflow is refused
  } else if (r.ec != std::errc() || !std::isfinite(f)) {
    return fail_consumed(std::string(msg::kNumberOutOfRange));
  }
  out = {NumKind::F64, 0, 0, f};
  return true;
}

bool Reader::decode_hex4(uint16_t& out) {
  // With fewer than four bytes left, the rest of the text is consumed and the error is an EOF
  // inside the string.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_consumed(std::string(msg::kEofString));
  }
  unsigned v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(text_[pos_ + k]);
    if (h < 0) ok = false;
    v = (v << 4) | static_cast<unsigned>(h < 0 ? 0 : h);
  }
  // All four bytes are consumed even when one is not hex, so an invalid escape is reported after
  // them.
  pos_ += 4;
  if (!ok) return fail_consumed(std::string(msg::kInvalidEscape));
  out = static_cast<uint16_t>(v);
  return true;
}

bool Reader::parse_unicode_escape(std::string& out) {
  uint16_t n = 0;
  if (!decode_hex4(n)) return false;
  // A trailing surrogate cannot start a pair.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_consumed(std::string(msg::kLoneLeadingSurrogate));
  if (n < 0xD800 || n > 0xDBFF) {
    utf8::append(out, n);
    return true;
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail_consumed(std::string(msg::kEofString));
    if (text_[pos_++] != expected) return fail_consumed(std::string(msg::kUnexpectedEndOfHexEscape));
  }
  uint16_t n2 = 0;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_consumed(std::string(msg::kLoneLeadingSurrogate));
  char32_t cp = 0x10000 + ((static_cast<char32_t>(n) - 0xD800) << 10) + (n2 - 0xDC00);
  utf8::append(out, cp);
  return true;
}

bool Reader::parse_string(std::string& out) {
  out.clear();
  std::size_t run = pos_;
  while (true) {
    // Plain bytes are copied in runs, found eight at a time: a word is
    // plain when it holds no quote, no backslash and no byte below 0x20.
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    while (pos_ + 8 <= text_.size()) {
      uint64_t w;
      // memcpy reads the eight bytes without any alignment requirement on the text.
      std::memcpy(&w, text_.data() + pos_, 8);
      uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      // Each term sets a byte's high bit where that byte is a quote, a backslash, or below 0x20.
      // Bytes of 0x80 and above are never flagged, so UTF-8 text passes in whole words. A flagged
      // word leaves the rest to the byte loop below, which tests each byte.
      uint64_t stop = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w);
      if (stop & kHigh) break;
      pos_ += 8;
    }
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    // The plain run is appended before the byte that stopped it is handled.
    out.append(text_.data() + run, pos_ - run);
    if (pos_ >= text_.size()) return fail_consumed(std::string(msg::kEofString));
    char c = text_[pos_++];
    if (c == '"') return true;
    // Any other stop byte is a raw byte below 0x20.
    if (c != '\\') return fail_consumed(std::string(msg::kControlCharacter));
    if (pos_ >= text_.size()) return fail_consumed(std::string(msg::kEofString));
    char e = text_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u':
        if (!parse_unicode_escape(out)) return false;
        break;
      default:
        // Report the whole character, not one byte of it.
        if (static_cast<unsigned char>(e) >= 0x80) {
          // pos_ goes to the end of the character's UTF-8 sequence. If that runs past the text,
          // fail_at clamps the end.
          --pos_;
          pos_ += utf8::sequence_length(static_cast<unsigned char>(e));
        }
        return fail_consumed(std::string(msg::kInvalidEscape));
    }
    // The next plain run starts after the escape.
    run = pos_;
  }
}

// Gives the "found" part of a message, such as "integer `-3`" or "floating point `0.5`", with
// float_text for the float.
std::string Reader::describe(const Number& n) {
  switch (n.kind) {
    case NumKind::U64: return format("integer `{}`", n.u);
    case NumKind::I64: return format("integer `{}`", n.i);
    case NumKind::F64: break;
  }
  return format("floating point `{}`", float_text(n.f));
}

bool Reader::fail_invalid_type(std::string_view expecting) {
  if (failed_) return false;
  std::string found;
  // A scalar is read to the end so that it can be quoted in the message. For example, "ab" read as
  // u32 gives "invalid type: string \"ab\", expected u32". Arrays and objects are named but not
  // consumed, and a syntax error inside the value takes precedence.
  switch (peek()) {
    case ValueKind::End: return fail_peek(std::string(msg::kEofValue));
    case ValueKind::Other: return fail_peek(std::string(msg::kExpectedValue));
    case ValueKind::Null:
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case ValueKind::Bool: {
      bool value = text_[pos_++] == 't';
      if (!parse_ident(value ? "rue" : "alse")) return false;
      found = value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case ValueKind::Number: {
      Number n{};
      if (!parse_number(n)) return false;
      found = describe(n);
      break;
    }
    case ValueKind::String:
      ++pos_;
      // scratch_ is used so that the caller's output string is left untouched.
      if (!parse_string(scratch_)) return false;
      found = "string " + text::quoted(scratch_);
      break;
    case ValueKind::Array: found = "sequence"; break;
    case ValueKind::Object: found = "map"; break;
  }
  return fail_consumed(format(msg::kInvalidType, found, expecting));
}

bool Reader::read_string(std::string& out, std::string_view expecting) {
  if (failed_) return false;
  if (peek() != ValueKind::String) return fail_invalid_type(expecting);
  ++pos_;
  return parse_string(out);
}

bool Reader::read_bool(bool& out, std::string_view expecting) {
  if (failed_) return false;
  if (peek() != ValueKind::Bool) return fail_invalid_type(expecting);
  out = text_[pos_++] == 't';
  return parse_ident(out ? "rue" : "alse");
}

bool Reader::read_null(std::string_view expecting) {
  if (failed_) return false;
  if (peek() != ValueKind::Null) return fail_invalid_type(expecting);
  ++pos_;
  return parse_ident("ull");
}

bool Reader::read_integer(Number& n, std::string_view expecting) {
  if (failed_) return false;
  ValueKind k = peek();
  if (k == ValueKind::End) return fail_peek(std::string(msg::kEofValue));
  if (k != ValueKind::Number) return fail_invalid_type(expecting);
  if (!parse_number(n)) return false;
  // Any fraction or exponent makes the number an F64, even for 1.0 or 1e2, and that is an invalid
  // type for every integer read.
  if (n.kind == NumKind::F64) return fail_consumed(format(msg::kInvalidType, describe(n), expecting));
  return true;
}

bool Reader::read_u64(uint64_t& out, std::string_view expecting) {
  Number n{};
  if (!read_integer(n, expecting)) return false;
  // Negative numbers reach u64 only as I64, so any I64 is out of range here.
  if (n.kind == NumKind::I64) return fail_consumed(format(msg::kInvalidValue, describe(n), expecting));
  out = n.u;
  return true;
}

bool Reader::read_u32(uint32_t& out, std::string_view expecting) {
  Number n{};
  if (!read_integer(n, expecting)) return false;
  if (n.kind == NumKind::I64 || n.u > UINT32_MAX)
    return fail_consumed(format(msg::kInvalidValue, describe(n), expecting));
  out = static_cast<uint32_t>(n.u);
  return true;
}

bool Reader::read_i64(int64_t& out, std::string_view expecting) {
  Number n{};
  if (!read_integer(n, expecting)) return false;
  if (n.kind == NumKind::U64) {
    // An I64 always fits; only a U64 above INT64_MAX is refused.
    if (n.u > static_cast<uint64_t>(INT64_MAX))
      return fail_consumed(format(msg::kInvalidValue, describe(n), expecting));
    out = static_cast<int64_t>(n.u);
  } else {
    out = n.i;
  }
  return true;
}

bool Reader::read_i32(int32_t& out, std::string_view expecting) {
  Number n{};
  if (!read_integer(n, expecting)) return false;
  int64_t v = 0;
  if (n.kind == NumKind::U64) {
    if (n.u > static_cast<uint64_t>(INT32_MAX))
      return fail_consumed(format(msg::kInvalidValue, describe(n), expecting));
    v = static_cast<int64_t>(n.u);
  } else {
    v = n.i;
    // An I64 is always negative, so only the lower bound needs a check. For example, -2147483649
    // is refused.
    if (v < INT32_MIN) return fail_consumed(format(msg::kInvalidValue, describe(n), expecting));
  }
  out = static_cast<int32_t>(v);
  return true;
}

bool Reader::enter(char bracket) {
  // The depth is checked before the bracket is consumed, so the error points at the bracket.
  if (depth_ >= limits::kMaxJsonReadDepth) return fail_peek(std::string(msg::kRecursionLimit));
  ++depth_;
  ++pos_;
  first_ = true;
  return true;
}

bool Reader::begin_array(std::string_view expecting) {
  if (failed_) return false;
  if (peek() != ValueKind::Array) return fail_invalid_type(expecting);
  return enter('[');
}

bool Reader::next_element(bool& more) {
  more = false;
  if (failed_) return false;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_peek(std::string(msg::kEofList));
  char c = text_[pos_];
  // The `]` is left for end_array, which consumes it.
  if (c == ']') return true;
  if (first_) {
    first_ = false;
  } else {
    if (c != ',') return fail_peek(std::string(msg::kExpectedListCommaOrEnd));
    ++pos_;
    skip_whitespace();
    if (pos_ >= text_.size()) return fail_peek(std::string(msg::kEofValue));
    // A comma directly followed by `]`, as in "[1,]".
    if (text_[pos_] == ']') return fail_peek(std::string(msg::kTrailingComma));
  }
  more = true;
  return true;
}

bool Reader::end_array() {
  if (failed_) return false;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_peek(std::string(msg::kEofList));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    // The enclosing container, if there is one, is now past its first member, so its next call
    // must see a comma.
    first_ = false;
    return true;
  }
  // Elements still remain, as when a record read as an array stops early. The error is "trailing
  // comma" if `]` comes right after the comma, and "trailing characters" otherwise.
  if (c == ',') {
    ++pos_;
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == ']') return fail_peek(std::string(msg::kTrailingComma));
  }
  return fail_peek(std::string(msg::kTrailingCharacters));
}

bool Reader::begin_object(std::string_view expecting) {
  if (failed_) return false;
  if (peek() != ValueKind::Object) return fail_invalid_type(expecting);
  return enter('{');
}

bool Reader::next_key(std::string& key, bool& more) {
  more = false;
  if (failed_) return false;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_peek(std::string(msg::kEofObject));
  char c = text_[pos_];
  if (c == '}') return true;
  if (first_) {
    first_ = false;
  } else {
    if (c != ',') return fail_peek(std::string(msg::kExpectedObjectCommaOrEnd));
    ++pos_;
    skip_whitespace();
    if (pos_ >= text_.size()) return fail_peek(std::string(msg::kEofValue));
    c = text_[pos_];
    if (c == '}') return fail_peek(std::string(msg::kTrailingComma));
  }
  // Also reached with the first key, for example `{1:2}`.
  if (c != '"') return fail_peek(std::string(msg::kKeyMustBeString));
  ++pos_;
  if (!parse_string(key)) return false;
  more = true;
  return true;
}

bool Reader::colon() {
  if (failed_) return false;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_peek(std::string(msg::kEofObject));
  if (text_[pos_] != ':') return fail_peek(std::string(msg::kExpectedColon));
  ++pos_;
  return true;
}

bool Reader::end_object() {
  if (failed_) return false;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_peek(std::string(msg::kEofObject));
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    --depth_;
    first_ = false;
    return true;
  }
  // Here any comma is reported as "trailing comma", whatever follows it.
  return fail_peek(std::string(c == ',' ? msg::kTrailingComma : msg::kTrailingCharacters));
}

bool Reader::skip_value() {
  if (failed_) return false;
  // Open containers: true for an array, false for an object.
  std::vector<bool> open;
  std::string& s = scratch_;
  while (true) {
    // One value.
    switch (peek()) {
      case ValueKind::End: return fail_peek(std::string(msg::kEofValue));
      case ValueKind::Other: return fail_peek(std::string(msg::kExpectedValue));
      case ValueKind::Null:
        ++pos_;
        if (!parse_ident("ull")) return false;
        break;
      case ValueKind::Bool: {
        bool value = text_[pos_++] == 't';
        if (!parse_ident(value ? "rue" : "alse")) return false;
        break;
      }
      case ValueKind::Number: {
        Number n{};
        if (!parse_number(n)) return false;
        break;
      }
      case ValueKind::String:
        ++pos_;
        if (!parse_string(s)) return false;
        break;
      case ValueKind::Array: {
        if (!enter('[')) return false;
        open.push_back(true);
        bool more = false;
        if (!next_element(more)) return false;
        // A non-empty container goes straight on to read its first element.
        if (more) continue;
        break;  // closed below
      }
      case ValueKind::Object: {
        if (!enter('{')) return false;
        open.push_back(false);
        bool more = false;
        if (!next_key(s, more)) return false;
        if (more) {
          if (!colon()) return false;
          continue;
        }
        break;
      }
    }
    // After a value: close finished containers, or go on to the next member.
    while (!open.empty()) {
      bool more = false;
      if (open.back()) {
        if (!next_element(more)) return false;
        if (more) break;
        if (!end_array()) return false;
      } else {
        if (!next_key(s, more)) return false;
        if (more) {
          if (!colon()) return false;
          break;
        }
        if (!end_object()) return false;
      }
      open.pop_back();
    }
    if (open.empty()) return true;
  }
}

bool Reader::fail_expected_value() {
  if (failed_) return false;
  skip_whitespace();
  // "expected value" at the next byte, or "EOF while parsing a value" when the text has ended.
  return fail_peek(std::string(pos_ < text_.size() ? msg::kExpectedValue : msg::kEofValue));
}

bool Reader::end_variant_object() {
  if (failed_) return false;
  skip_whitespace();
  // Unlike end_object, the position reported is after the bytes consumed, not at the next byte.
  if (pos_ >= text_.size()) return fail_consumed(std::string(msg::kEofObject));
  if (text_[pos_] != '}') return fail_consumed(std::string(msg::kExpectedValue));
  ++pos_;
  --depth_;
  first_ = false;
  return true;
}

bool Reader::finish() {
  if (failed_) return false;
  skip_whitespace();
  // A second value after the first also counts as trailing characters.
  if (pos_ < text_.size()) return fail_peek(std::string(msg::kTrailingCharacters));
  return true;
}

}  // namespace velmo::json
