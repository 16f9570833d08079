/*
 * Covers the template parser's text helpers, its tag and attribute predicates, its control-flow
 * tables, and the conversion of parse errors into diagnostics and rendered snippets. Most
 * predicates match the "vl-" prefix exactly but compare the rest of the name case-insensitively.
 * Rendered errors show a " --> line:column" header, the source line, and a caret marker: "^---"
 * for a position, "^...^" for a span, and a single "^" for a one-character span.
 */
#include <gtest/gtest.h>

#include "velmo_template_parser/parse_error.h"
#include "velmo_template_parser/internal/parser_text.h"
#include "velmo_template_parser/internal/tag_predicates.h"

using namespace velmo::template_parser;

TEST(ParserText, WhiteSpaceAndNfkc) {
  std::size_t lead = 0;
  // The leading no-break space (2 bytes) plus a space give lead 3 bytes; the trailing ideographic
  // space and line feed are trimmed too.
  EXPECT_EQ(trim_white_space("\xC2\xA0 <>x</>\xE3\x80\x80\n", &lead), "<>x</>");
  EXPECT_EQ(lead, 3u);
  // U+2028 counts as blank white space, but U+200B does not.
  EXPECT_TRUE(is_blank("\xE2\x80\xA8\t "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero width space is not White_Space
  EXPECT_EQ(nfkc("\xEF\xBD\x89tem"), "item");  // full-width i
  EXPECT_EQ(nfkc("plain"), "plain");
}

TEST(ParserText, TagPredicates) {
  // The prefix must be lower-case "vl-" while the rest is folded: "vl-If" is reserved, "VL-if" is
  // not.
  EXPECT_TRUE(is_reserved_tag_name_ci("vl-If"));
  EXPECT_FALSE(is_reserved_tag_name_ci("VL-if"));
  // A component tag is vl-component or a vl- name that is not reserved; element and slot are
  // reserved in any case.
  EXPECT_TRUE(is_component_tag("vl-component"));
  EXPECT_TRUE(is_component_tag("vl-MyComp"));
  EXPECT_FALSE(is_component_tag("vl-Element"));
  EXPECT_FALSE(is_component_tag("vl-slot"));
  EXPECT_FALSE(is_component_tag("VL-MyComp"));
  // Accepted forms are "@", "x-on:" and "$vl-props", each optionally behind "vl-", with the
  // prefixes case-sensitive.
  for (auto k : {"@click", "vl-@click", "x-on:click", "vl-x-on:click", "$vl-props", "vl-$vl-props"})
    EXPECT_TRUE(is_client_directive_attribute(k)) << k;
  for (auto k : {"X-ON:click", "click", "vl-", "", "x-onclick"}) EXPECT_FALSE(is_client_directive_attribute(k)) << k;
  // The "is" selector is case-insensitive on vl-element but exact on vl-component, and the vl-is
  // directive applies to vl-element only.
  EXPECT_TRUE(is_tag_selector_attribute("vl-Element", "IS"));
  EXPECT_TRUE(is_tag_selector_attribute("vl-component", "is"));
  EXPECT_FALSE(is_tag_selector_attribute("vl-component", "IS"));
  EXPECT_FALSE(is_tag_selector_attribute("VL-element", "is"));
  EXPECT_TRUE(is_tag_selector_directive("vl-element", "vl-IS"));
  EXPECT_FALSE(is_tag_selector_directive("vl-element", "VL-is"));
  EXPECT_FALSE(is_tag_selector_directive("vl-component", "vl-IS"));
  // Void element names match whole names without regard to case.
  EXPECT_TRUE(is_html_void_element_ci("BR"));
  EXPECT_TRUE(is_html_void_element_ci("Img"));
  EXPECT_FALSE(is_html_void_element_ci("brx"));
  // "$vl-props" is exempt whatever the flags, while "@click" is exempt only when the third
  // argument is true.
  EXPECT_TRUE(is_rule_exempt_key("$vl-props", false, false));
  EXPECT_FALSE(is_rule_exempt_key("$VL-props", false, false));
  EXPECT_TRUE(is_rule_exempt_key("@click", false, true));
  EXPECT_FALSE(is_rule_exempt_key("@click", false, false));
  EXPECT_FALSE(is_rule_exempt_key("vl-", false, true));
}

TEST(ParseErrors, DiagnosticOfValueAndSpans) {
  // A value error carries no position, so the diagnostic has no indexes.
  auto v = parse_error_to_diagnostic(ParseError::value("boom"));
  EXPECT_EQ(v.code, "velmo.parse.value");
  EXPECT_EQ(v.message, "Parse error: boom");
  EXPECT_FALSE(v.start_index.has_value());

  // An empty span at 5 keeps start and end both at 5 and is reported as a syntax error.
  auto p = parse_error_to_diagnostic(error_at_span("0123456789", 5, 5, "M"));
  EXPECT_EQ(p.code, "velmo.parse.syntax");
  EXPECT_EQ(*p.start_index, 5u);
  EXPECT_EQ(*p.end_index, 5u);

  // A span ending right after a line feed ends one column past it.
  auto s = parse_error_to_diagnostic(error_at_span("ab\ncd", 0, 3, "M"));
  EXPECT_EQ(*s.end_line, 1u);
  EXPECT_EQ(*s.end_column, 4u);

  // Off a character boundary: a value error with the same message.
  auto off = error_at_span("\xC3\xA9", 1, 2, "M");
  EXPECT_TRUE(off.is_value());
  EXPECT_EQ(off.message, "M");
}

TEST(ParseErrors, RenderedForms) {
  auto e = error_at_position("a = <b", 4, "M");
  // Offset 4 is column 5; the caret line pads with four spaces before "^---".
  EXPECT_EQ(e.located.display, " --> 1:5\n  |\n1 | a = <b\n  |     ^---\n  |\n  = M");
  // Span 2 to 7 puts carets at columns 3 and 7 joined by dashes.
  auto s = error_at_span("xxabcdefgh", 2, 7, "M");
  EXPECT_EQ(s.located.display, " --> 1:3\n  |\n1 | xxabcdefgh\n  |   ^---^\n  |\n  = M");
  // A one-character span draws a lone caret.
  auto one = error_at_span("abc", 1, 2, "M");
  EXPECT_EQ(one.located.display, " --> 1:2\n  |\n1 | abc\n  |  ^\n  |\n  = M");
  // The tab before the caret is copied into the marker line so the caret stays aligned.
  auto tab = error_at_position("\tx", 1, "M");
  EXPECT_EQ(tab.located.display, " --> 1:2\n  |\n1 | \tx\n  | \t^---\n  |\n  = M");
  // A span over four lines shows the first line, "...", then the last line, with the caret under
  // the start column.
  auto multi = error_at_span("ab\ncd\nef\ngh", 1, 10, "M");
  EXPECT_EQ(multi.located.display, " --> 1:2\n  |\n1 | ab\n  | ...\n4 | gh\n  |  ^\n  |\n  = M");
}

TEST(ParserText, ControlFlowTablesAndFolding) {
  // The name is lowered only after an exact "vl-" prefix and only for whole reserved names, so
  // "vl-elsewhere" yields nothing.
  EXPECT_EQ(reserved_tag_lowercase("vl-ELSE").value_or(""), "vl-else");
  EXPECT_FALSE(reserved_tag_lowercase("VL-else").has_value());
  EXPECT_FALSE(reserved_tag_lowercase("vl-elsewhere").has_value());
  // Group 0 is the if chain and group 1 the for chain; any other or mis-cased name gives -1.
  EXPECT_EQ(control_flow_group_of("vl-elif"), 0);
  EXPECT_EQ(control_flow_group_of("vl-empty"), 1);
  EXPECT_EQ(control_flow_group_of("vl-raw"), -1);
  EXPECT_EQ(control_flow_group_of("VL-IF"), -1);
  // Only continuation tags have predecessors, given as a preformatted list; opening tags and
  // mis-cased names give nullptr.
  ASSERT_NE(control_flow_predecessors("vl-else"), nullptr);
  EXPECT_EQ(control_flow_predecessors("vl-else")->formatted, "<vl-if>, <vl-elif>");
  EXPECT_EQ(control_flow_predecessors("vl-empty")->formatted, "<vl-for>");
  EXPECT_EQ(control_flow_predecessors("vl-if"), nullptr);
  EXPECT_EQ(control_flow_predecessors("vl-Else"), nullptr);
  // Attribute names fold for ordinary tags, including a mis-cased "VL-" name, and for vl-element,
  // but not for component tags or vl-slot.
  EXPECT_TRUE(attribute_names_fold("div"));
  EXPECT_TRUE(attribute_names_fold("VL-card"));  // not the exact prefix: an ordinary tag
  EXPECT_TRUE(attribute_names_fold("vl-ELEMENT"));
  EXPECT_FALSE(attribute_names_fold("vl-card"));
  EXPECT_FALSE(attribute_names_fold("vl-slot"));
  // The check needs the exact lower-case tag.
  EXPECT_TRUE(is_fill_or_control_flow_tag("vl-fill"));
  EXPECT_FALSE(is_fill_or_control_flow_tag("vl-raw"));
  EXPECT_FALSE(is_fill_or_control_flow_tag("vl-Fill"));
}
