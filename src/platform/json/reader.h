// A strict pull reader for JSON text: one value, whitespace around tokens
// only, at most 127 nested arrays and objects. Reading stops at the first
// error, whose text ends with " at line {} column {}" (column: bytes from the
// line start up to the position where reading stopped).
//
// The caller drives the reader value by value (records know their shape, so
// nothing is built in between). Every method returns false once the reader
// has failed; the first error is kept. Record helpers (object or array form,
// field checks, enumerations) are in record.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::json {

struct ReadError {
  std::string message;  // the description, without position
  uint64_t line = 0;
  uint64_t column = 0;
  // "{message} at line {line} column {column}".
  std::string text() const;
};

enum class ValueKind : uint8_t { Null, Bool, Number, String, Array, Object, Other, End };

class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  bool failed() const noexcept { return failed_; }
  // The line and column are counted when first asked for: a caller that
  // tries a value in one shape and then another fails often and cheaply.
  const ReadError& error() const noexcept;
  // The message alone, without counting lines.
  std::string_view error_message() const noexcept { return error_.message; }

  // Skips whitespace and tells what the next value starts with: End at the end
  // of the text, Other for a byte that starts no value.
  ValueKind peek() noexcept;

  // Typed scalars. A value of another kind fails with "invalid type: {found},
  // expected {expecting}"; integers out of range with "invalid value: ...".
  bool read_string(std::string& out, std::string_view expecting = "a string");
  bool read_bool(bool& out, std::string_view expecting = "a boolean");
  bool read_u64(uint64_t& out, std::string_view expecting = "u64");
  bool read_u32(uint32_t& out, std::string_view expecting = "u32");
  bool read_i64(int64_t& out, std::string_view expecting = "i64");
  bool read_i32(int32_t& out, std::string_view expecting = "i32");
  // `null`, or "invalid type: ..., expected {expecting}".
  bool read_null(std::string_view expecting = "unit");

  // Arrays: begin_array, then next_element before each element (false in
  // `more` at the closing bracket, which it leaves for end_array).
  bool begin_array(std::string_view expecting = "a sequence");
  bool next_element(bool& more);
  // Consumes the closing bracket. When elements remain (a record read as an
  // array stops early) it fails with "trailing characters" or "trailing comma".
  bool end_array();

  // Objects: begin_object, then next_key before each member (false in `more`
  // at the closing brace), then colon and the value.
  bool begin_object(std::string_view expecting = "a map");
  bool next_key(std::string& key, bool& more);
  bool colon();
  // Consumes the closing brace after next_key reported no more members.
  bool end_object();

  // Reads and drops one value of any kind (iteratively).
  bool skip_value();
  // Only whitespace may follow the value: otherwise "trailing characters".
  bool finish();

  // Fails with `message` located where reading stands (bytes consumed so far).
  bool fail(std::string message);
  // Fails with "invalid type: {found}, expected {expecting}", describing (and
  // consuming) the next value.
  bool fail_invalid_type(std::string_view expecting);
  // Record errors found right after an object key: the position skips the
  // whitespace after the key and a closing brace that follows it.
  bool fail_after_key(std::string message);

  // "expected value" at the next byte (a value of a kind the caller cannot take).
  bool fail_expected_value();
  // Closes an enumeration's one-member object: anything but the closing brace
  // is "expected value".
  bool end_variant_object();

  // A place to read again from: rewinding forgets an error met after it, so
  // a value can be tried in one shape and then in another.
  struct Mark {
    std::size_t pos;
    std::size_t depth;
    bool first;
  };
  Mark mark() const noexcept { return {pos_, depth_, first_}; }
  void rewind(const Mark& m) noexcept {
    pos_ = m.pos;
    depth_ = m.depth;
    first_ = m.first;
    failed_ = false;
  }

  // Direct access for helpers.
  std::size_t position() const noexcept { return pos_; }
  std::string_view text() const noexcept { return text_; }

 private:
  enum class NumKind : uint8_t { U64, I64, F64 };
  struct Number {
    NumKind kind;
    uint64_t u;
    int64_t i;
    double f;
  };
  bool fail_at(std::string message, std::size_t end_exclusive);
  bool fail_consumed(std::string message) { return fail_at(std::move(message), pos_); }
  bool fail_peek(std::string message) { return fail_at(std::move(message), pos_ < text_.size() ? pos_ + 1 : pos_); }
  void skip_whitespace() noexcept;
  bool parse_ident(std::string_view rest);
  bool parse_number(Number& out);  // at '-' or a digit
  bool parse_string(std::string& out);  // after the opening quote
  bool parse_unicode_escape(std::string& out);
  bool decode_hex4(uint16_t& out);
  bool enter(char bracket);  // depth check and consume
  bool read_integer(Number& n, std::string_view expecting);
  static std::string describe(const Number& n);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool failed_ = false;
  bool first_ = false;  // next_element / next_key: before the first member
  mutable ReadError error_;
  mutable bool located_ = true;
  std::size_t error_end_ = 0;
  std::string scratch_;
};

}  // namespace velmo::json
