// The Python of one start tag's attribute values: vl-for clauses, expression
// attributes and "#vl-key" through the expression formatter, and vl-fill data
// patterns in their canonical form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_formatter/protected_lookup.h"
#include "velmo_template_formatter/python_expression.h"
#include "velmo_template_formatter/renderer.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

// Appends a Replacement of the inner value for every attribute of `tag` whose
// formatted Python (or pattern) differs in layout and still fits its quoting.
// `indent` is the element's indentation; `protected_ranges` are read only.
FStatus format_for_clause(const RenderContext& context, const template_parser::HtmlStartTag& tag, std::uint64_t indent,
                          ProtectedLookup& protected_ranges, std::vector<Replacement>& replacements);

// The canonical text of a vl-fill data pattern: one line when it fits
// `width` characters, else one item per line.
std::string render_fill_data(const template_parser::FillDataPattern& pattern, std::uint64_t width);

// The expression formatting that clause formatting runs on its generator
// wrapper: format_python_expression unless a test stubs it.
using ClauseWrapperFormatter = FResult<FormattedExpression> (*)(std::string_view wrapped, std::uint64_t width,
                                                                std::string_view newline);

// A vl-for clause laid out through the wrapper "(None for <clause>)" and
// proven unchanged; absent when a suppression comment keeps it as written.
// The text's lines are separated by "\n".
FResult<std::optional<FormattedExpression>> format_loop_clause(std::string_view clause, std::uint64_t width,
                                                               std::string_view newline,
                                                               ClauseWrapperFormatter formatter = nullptr);

// Whether `value` can stand as an attribute value quoted by `quote`, or
// unquoted when `quote` is absent. Attribute values have no escapes.
bool fits_attribute_quoting(std::string_view value, std::optional<char32_t> quote);

}  // namespace velmo::template_formatter
