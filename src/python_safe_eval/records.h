// The records that the expression transform reports: variables read or
// assigned, and `#` comments, with positions in the caller's text.
#pragma once
#include <cstdint>
#include <string>

namespace velmo::safe_eval {

// One occurrence of a name. Offsets are UTF-8 bytes of the caller's text,
// half-open; line and column count from 1, columns in characters.
struct ExpressionVariable {
  std::string name;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  bool operator==(const ExpressionVariable&) const = default;
};

// One piece of text with its position (same coordinates as above).
struct PositionedText {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  bool operator==(const PositionedText&) const = default;
};

// A `#` comment: `token` is "#" + text, `value` the text after the `#`.
struct ExpressionComment {
  PositionedText token;
  PositionedText value;

  bool operator==(const ExpressionComment&) const = default;
};

}  // namespace velmo::safe_eval
