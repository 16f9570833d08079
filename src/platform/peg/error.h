// Located parse errors: the error record for a position or a span, its
// message text and its rendered multi-line display.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/peg/matcher.h"
#include "platform/text/line_index.h"

namespace velmo::peg {

// 1-based line and column; an LF ends a line, columns count characters.
using text::LineCol;

// Rule names for message texts; supplied by the grammar.
using RuleNamer = std::string_view (*)(RuleId);

class Error {
 public:
  // A failed match: the lists are sorted and deduplicated here.
  static Error parsing(std::string_view text, std::size_t position, std::vector<RuleId> expected,
                       std::vector<RuleId> unexpected, RuleNamer namer);
  static Error custom_at(std::string_view text, std::size_t position, std::string message);
  static Error custom_span(std::string_view text, std::size_t start, std::size_t end, std::string message);

  bool is_span() const noexcept { return is_span_; }
  std::size_t start() const noexcept { return start_; }
  // For a position, equal to start().
  std::size_t end() const noexcept { return end_; }
  LineCol start_line_col() const noexcept { return start_lc_; }
  // For a position, equal to start_line_col(); for a span, the end adjusted
  // to point at the last character's visual end.
  LineCol end_line_col() const noexcept { return end_lc_; }
  const std::string& line() const noexcept { return line_; }
  const std::optional<std::string>& continued_line() const noexcept { return continued_line_; }

  bool is_parsing() const noexcept { return !custom_; }
  const std::vector<RuleId>& expected() const noexcept { return expected_; }
  const std::vector<RuleId>& unexpected() const noexcept { return unexpected_; }

  // "unexpected A; expected B or C", or the custom message.
  std::string message() const;
  // The multi-line rendering: arrow line, gutter, source line(s), underline,
  // and "= message".
  std::string display() const;

 private:
  Error() = default;
  void locate_position(std::string_view text, std::size_t position);
  void locate_span(std::string_view text, std::size_t start, std::size_t end);
  std::string underline() const;

  bool is_span_ = false;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  LineCol start_lc_;
  LineCol end_lc_;
  std::string line_;
  std::optional<std::string> continued_line_;
  bool custom_ = false;
  std::string custom_message_;
  std::vector<RuleId> expected_;
  std::vector<RuleId> unexpected_;
  RuleNamer namer_ = nullptr;
};

// "a", "a or b", "a, b, or c".
std::string enumerate_names(const std::vector<RuleId>& rules, RuleNamer namer);

}  // namespace velmo::peg
