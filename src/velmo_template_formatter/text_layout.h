// The formatter's small text services: the output line break, line-break
// normalisation, columns and widths in characters, the braces layout of a
// formatted expression, fragment values, and the one way it parses templates.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_parser/parser.h"

namespace velmo::template_formatter {

// The style of the first line break ("\n", "\r\n" or "\r"); "\n" when none.
std::string_view detect_newline(std::string_view source) noexcept;

// `text` with every line break as "\n". Without a carriage return the result
// is `text` itself; otherwise it is built in `buffer` and views it.
std::string_view normalize_newlines(std::string_view text, std::string& buffer);

bool contains_line_break(std::string_view text) noexcept;

// 3 when `source` starts with the UTF-8 byte-order mark, else 0. The mark
// takes no column: the formatter lays out the text after it.
inline std::size_t byte_order_mark_length(std::string_view source) noexcept {
  return source.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

// Only tab, line feed, form feed, carriage return and space (or nothing).
bool is_ascii_blank(std::string_view text) noexcept;

// start <= end, both inside `text` and on character boundaries.
inline bool is_well_formed_range(std::string_view text, std::uint64_t start, std::uint64_t end) noexcept {
  return start <= end && end <= text.size() && utf8::is_boundary(text, static_cast<std::size_t>(start)) &&
         utf8::is_boundary(text, static_cast<std::size_t>(end));
}

// Characters from the start of the position's line to the position.
FResult<std::uint64_t> char_column(std::string_view source, std::uint64_t position);

// char_column for positions asked in increasing order: each stretch of the
// source is counted once (inline elements on one long line would otherwise
// rescan it from its start for every element).
class ColumnCursor {
 public:
  explicit ColumnCursor(std::string_view source) noexcept : source_(source) {}
  // Starting at `position`, a character boundary whose column is `column`.
  ColumnCursor(std::string_view source, std::uint64_t position, std::uint64_t column) noexcept
      : source_(source), at_(position), column_(column) {}
  FResult<std::uint64_t> column(std::uint64_t position);

 private:
  std::string_view source_;
  std::uint64_t at_ = 0;
  std::uint64_t column_ = 0;  // of `at_`
};
// Characters from the position to the end of its line.
FResult<std::uint64_t> line_suffix_width(std::string_view source, std::uint64_t position);

// line_suffix_width for positions asked in increasing order: a long line is
// read once, not from each position to its end.
class LineSuffixCursor {
 public:
  explicit LineSuffixCursor(std::string_view source) noexcept : source_(source) {}
  FResult<std::uint64_t> width(std::uint64_t position);

 private:
  std::string_view source_;
  bool known_ = false;
  std::uint64_t at_ = 0;
  std::uint64_t line_end_ = 0;  // of `at_`'s line
  std::uint64_t width_ = 0;     // of `at_`
};

// Both cursors over one text: the columns and line suffixes of the
// expressions of a pass, which come mostly in source order.
struct LineCursors {
  explicit LineCursors(std::string_view source) noexcept : column(source), suffix(source) {}
  ColumnCursor column;
  LineSuffixCursor suffix;
};

// The columns a pass's positions will stand at once the edits it has made so
// far are applied: a position after an edit on its line moves with it. Asked
// mostly in increasing order, each stretch of the text is read once; an edit
// recorded behind the last position asked makes the next question start again
// from its line's start.
class OutputColumns {
 public:
  explicit OutputColumns(std::string_view source) noexcept : source_(source) {}
  // Records the edit replacing start..end by `text` (a character-boundary
  // range of the source that overlaps no recorded edit).
  void record(std::uint64_t start, std::uint64_t end, std::string_view text);
  FResult<std::uint64_t> column(std::uint64_t position);
  // Whether `edits`, ordered as the edit step orders its own, are exactly the
  // recorded ones.
  bool same_edits(const std::vector<Replacement>& edits) const noexcept;

 private:
  struct Effect {
    std::string text;
    bool breaks = false;
    std::uint64_t chars = 0;       // without a line break
    std::uint64_t last_chars = 0;  // after its last line break
  };
  std::string_view source_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, Effect> edits_;
  bool known_ = false;
  std::uint64_t at_ = 0;
  std::uint64_t column_ = 0;  // of `at_`
};

// The text replacing a whole "{{ ... }}" token. `verbatim_lines` (0-based,
// ascending) are lines written without the indentation prefix: the inner
// lines of a multi-line string literal must keep their bytes.
std::string layout_expression(std::string_view formatted, std::uint64_t indent, std::string_view newline,
                              bool force_multiline, std::span<const std::size_t> verbatim_lines = {});

struct FragmentSplit {
  bool is_fragment = false;
  std::size_t inner_offset = 0;
  std::size_t inner_length = 0;
  bool operator==(const FragmentSplit&) const = default;
};
// "<>...</>" inside Unicode White_Space, split as the parser splits it.
FragmentSplit split_fragment_value(std::string_view value) noexcept;

// Parse options of a nested template at nested_start..+nested_length of the
// root text: the pass's spans inside it, made relative to it.
FResult<template_parser::ParseOptions> nested_template_options(
    const std::vector<template_parser::ForeignSpan>& foreign_spans, std::uint64_t nested_start,
    std::uint64_t nested_length);

bool is_default_options(const template_parser::ParseOptions& options) noexcept;

// Always the Python expression language and no user tag rules.
template_parser::PResult<template_parser::Template> parse_for_formatter(std::string_view text,
                                                                        const template_parser::ParseOptions& options);

}  // namespace velmo::template_formatter
