// The parser's view of the template grammar: short names for the rules, the
// match handles and the grammar entry.
#pragma once
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "velmo_template_parser/grammar.h"

namespace velmo::template_parser {

using RuleId = TemplateRule;
using Match = RuleMatch;

namespace rule {
// Each use declares rule::n as the same-named TemplateRule value, so parser code can write
// rule::html_tag.
#define VELMO_RULE(n) inline constexpr TemplateRule n = TemplateRule::n;
// template_ is declared directly below in the same form.
VELMO_RULE(EOI)
inline constexpr TemplateRule template_ = TemplateRule::template_;
// Each expansion is a complete declaration ending in a semicolon, so several uses share a line;
// the macro is undefined afterwards, so its name does not leak into files that include this
// header.
VELMO_RULE(template_element) VELMO_RULE(html_comment) VELMO_RULE(html_comment_content) VELMO_RULE(html_directive)
VELMO_RULE(html_processing_instruction) VELMO_RULE(html_raw) VELMO_RULE(html_raw_start_tag)
VELMO_RULE(html_raw_end_tag) VELMO_RULE(html_raw_content) VELMO_RULE(html_raw_tag_name)
VELMO_RULE(html_text_container) VELMO_RULE(html_script) VELMO_RULE(html_script_start_tag)
VELMO_RULE(html_script_end_tag) VELMO_RULE(html_script_content) VELMO_RULE(html_script_text)
VELMO_RULE(html_script_tag_name) VELMO_RULE(html_style) VELMO_RULE(html_style_start_tag)
VELMO_RULE(html_style_end_tag) VELMO_RULE(html_style_content) VELMO_RULE(html_style_text)
VELMO_RULE(html_style_tag_name) VELMO_RULE(html_textarea) VELMO_RULE(html_textarea_start_tag)
VELMO_RULE(html_textarea_end_tag) VELMO_RULE(html_textarea_content) VELMO_RULE(html_textarea_text)
VELMO_RULE(html_textarea_tag_name) VELMO_RULE(html_title) VELMO_RULE(html_title_start_tag)
VELMO_RULE(html_title_end_tag) VELMO_RULE(html_title_content) VELMO_RULE(html_title_text)
VELMO_RULE(html_title_tag_name) VELMO_RULE(html_tag) VELMO_RULE(html_start_tag) VELMO_RULE(html_end_tag)
VELMO_RULE(html_self_closing_tag) VELMO_RULE(html_tag_name) VELMO_RULE(html_attribute)
VELMO_RULE(html_meta_attribute_name) VELMO_RULE(html_attribute_name) VELMO_RULE(html_attribute_value)
VELMO_RULE(double_quoted_value) VELMO_RULE(single_quoted_value) VELMO_RULE(unquoted_value)
VELMO_RULE(template_expression) VELMO_RULE(template_comment) VELMO_RULE(template_comment_content) VELMO_RULE(text)
VELMO_RULE(python_expr) VELMO_RULE(fill_data_pattern) VELMO_RULE(fill_data_destructure) VELMO_RULE(fill_data_item)
VELMO_RULE(fill_data_rest) VELMO_RULE(fill_data_field) VELMO_RULE(fill_data_identifier) VELMO_RULE(spacing)
VELMO_RULE(spacing_with_whitespace)
#undef VELMO_RULE
}  // namespace rule

}  // namespace velmo::template_parser
