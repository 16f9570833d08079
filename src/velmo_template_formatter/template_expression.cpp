/*
 * Renders one "{{ ... }}" expression. It skips the expression when the context forbids
 * expressions, when any protected range overlaps the token, or when the Python memo marks its
 * value as suppressed. Otherwise it measures the indentation and the width the rest of the line
 * takes, and formats the text between the braces through the memoized Python expression formatter
 * at the remaining width. It then records a Replacement of the whole token, laid out by
 * layout_expression.
 */
#include "velmo_template_formatter/template_expression.h"

#include <algorithm>

#include "platform/text/white_space.h"
#include "velmo_template_formatter/python_expression.h"
#include "velmo_template_formatter/python_memo.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace {

// "{{ " and " }}" around the expression on a line of 100 characters.
constexpr std::uint64_t kLineWidth = 100;
// Three characters for "{{ " plus three for " }}".
constexpr std::uint64_t kBraces = 6;

}  // namespace

FStatus render_template_expression(const RenderContext& ctx, const template_parser::Expr& expr,
                                   std::optional<std::uint64_t> known_indent, EditPlan& pass,
                                   ProtectedLookup& protected_ranges, LineCursors* cursors) {
  // Token offsets are relative to the template's own source; adding the base gives root offsets,
  // which protected ranges and the cursors use.
  const std::uint64_t start = ctx.base_offset + expr.token.start_index();
  const std::uint64_t end = ctx.base_offset + expr.token.end_index();
  if (!ctx.expressions_allowed) return Ok{};
  if (protected_ranges.overlaps(start, end)) return Ok{};
  if (PythonPassMemo::suppressed(ctx.python_memo, expr.value.content())) return Ok{};
  // What lies between the braces: the value token starts at its first
  // character, and the indentation before it belongs to the expression's
  // earlier layout, which formatting removes from every line alike.
  std::string_view between = expr.token.content();
  if (between.size() >= 4 && between.starts_with("{{") && between.ends_with("}}"))
    between = between.substr(2, between.size() - 4);
  // When the braces hold more than the value token, for example because the token was not
  // brace-delimited, only the value is formatted.
  if (text::trim_white_space(between) != text::trim_white_space(expr.value.content())) between = expr.value.content();
  std::uint64_t indent = 0;
  if (known_indent) {
    indent = *known_indent;
  } else if (cursors) {
    VELMO_TRY_ASSIGN(indent, cursors->column.column(start));
  } else {
    VELMO_TRY_ASSIGN(indent, char_column(ctx.root_source, start));
  }
  std::uint64_t suffix = 0;
  if (cursors) {
    VELMO_TRY_ASSIGN(suffix, cursors->suffix.width(end));
  } else {
    VELMO_TRY_ASSIGN(suffix, line_suffix_width(ctx.root_source, end));
  }
  // With indent 8 and a suffix of 10, `used` is 24 and the width is 76; once `used` reaches 100
  // the width is 0.
  const std::uint64_t used = indent + suffix + kBraces;
  const std::uint64_t width = used >= kLineWidth ? 0 : kLineWidth - used;
  const std::string_view newline = ctx.line_break();
  // An expression that already spans lines is kept multi-line even when its formatted text fits on
  // one line.
  const bool multiline = contains_line_break(expr.token.content());
  auto format = [&]() -> FResult<std::optional<FormattedExpression>> {
    VELMO_TRY_ASSIGN(FormattedExpression formatted, format_python_expression(between, width, newline));
    return std::optional<FormattedExpression>(std::move(formatted));
  };
  // Declared before the memo call so that it lives as long as `formatted` does, in case the call
  // fills it.
  std::optional<FormattedExpression> storage;
  VELMO_TRY_ASSIGN(const std::optional<FormattedExpression>* formatted,
                   PythonPassMemo::through(ctx.python_memo, PythonPassMemo::Kind::Expression, between, width, newline,
                                           storage, format));
  pass.replacements.push_back(Replacement{
      layout_expression((*formatted)->text, indent, newline, multiline, (*formatted)->string_lines), start, end});
  return Ok{};
}

}  // namespace velmo::template_formatter
