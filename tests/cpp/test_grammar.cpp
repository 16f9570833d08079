// The template grammar's rules: which texts match and the shape of the tree.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "grammar_test_util.h"
#include "platform/unicode/properties.h"

using namespace grammar_test;
using velmo::template_parser::kTemplateRuleCount;

namespace {

// One input text and the rendering it must produce, either a space-separated list of rule shapes
// such as html_tag(...) text"..." or a report of the form FAIL@line:column: expected ....
struct Case {
  std::string input;
  std::string expected;
};

// Uses EXPECT rather than ASSERT, so every case in the list runs even after one fails. The escaped
// input is added to the failure message so the failing entry can be found in a long list.
void check_elements(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(elements(c.input), c.expected) << "input: " << esc(c.input);
}

void check_rule(TemplateRule start, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(parse_shape(start, c.input), c.expected) << "input: " << esc(c.input);
}

// Only match or no match is kept. Every successful shape in GrammarFill.PatternShapes ends in an
// EOI child, so a true result here means the pattern covered the whole text, not just a prefix.
bool fill_matches(std::string_view text) { return static_cast<bool>(parse_rule(TemplateRule::fill_data_pattern, text)); }

}  // namespace

// Pins the enum's numbering and the names reported for rules: 75 rules numbered 0 to 74, with
// WHITESPACE last. The enum value template_ reports the name "template" without the underscore.
// Adding, removing or reordering a rule breaks this test until these numbers are updated.
TEST(GrammarRules, NamesAndNumbers) {
  EXPECT_EQ(kTemplateRuleCount, 75u);
  EXPECT_EQ(rule_name(TemplateRule::EOI), "EOI");
  EXPECT_EQ(rule_name(TemplateRule::template_), "template");
  EXPECT_EQ(rule_name(TemplateRule::html_title_tag_name), "html_title_tag_name");
  EXPECT_EQ(static_cast<int>(TemplateRule::html_title_tag_name), 38);
  EXPECT_EQ(static_cast<int>(TemplateRule::unquoted_value), 50);
  EXPECT_EQ(rule_name(TemplateRule::text), "text");
  EXPECT_EQ(static_cast<int>(TemplateRule::text), 54);
  EXPECT_EQ(static_cast<int>(TemplateRule::python_other_char), 63);
  EXPECT_EQ(rule_name(TemplateRule::WHITESPACE), "WHITESPACE");
  EXPECT_EQ(static_cast<int>(TemplateRule::WHITESPACE), 74);
}

// The empty text still matches template, as a zero-width node holding only the EOI node, so
// node_count is 2: the template node and EOI.
TEST(GrammarTree, EmptyTemplateAndFinalEoi) {
  auto r = parse_rule(TemplateRule::template_, "");
  ASSERT_TRUE(r);
  RuleMatch top = r->top();
  EXPECT_EQ(top.rule(), TemplateRule::template_);
  EXPECT_EQ(top.start(), 0u);
  EXPECT_EQ(top.end(), 0u);
  ASSERT_EQ(top.child_count(), 1u);
  EXPECT_EQ(top.first_child().rule(), TemplateRule::EOI);
  EXPECT_FALSE(top.next_sibling());
  EXPECT_EQ(r->node_count(), 2u);

  // The trailing newline becomes part of the last text element, so EOI sits at offset 9, which is
  // text.size(), with zero width.
  std::string text = "<p>a</p>\n";
  auto t = parse_rule(TemplateRule::template_, text);
  ASSERT_TRUE(t);
  // Starts as a default RuleMatch and is overwritten by each child in turn, so after the loop it
  // holds the final child.
  RuleMatch last;
  for (RuleMatch c : t->top().children()) last = c;
  EXPECT_EQ(last.rule(), TemplateRule::EOI);
  EXPECT_EQ(last.start(), text.size());
  EXPECT_EQ(last.end(), text.size());
  EXPECT_EQ(t->top().end(), text.size());
}

// The handles are taken from the tree before it is moved twice, and they are used only after that.
// The test requires a RuleMatch to stay valid, and to keep its text and its links to children and
// siblings, while the MatchTree that owns the nodes is moved.
TEST(GrammarTree, NavigationSurvivesMovingTheTree) {
  std::string text = "<a href=\"x\">y</a>";
  auto r = parse_rule(TemplateRule::template_, text);
  ASSERT_TRUE(r);
  MatchTree tree = std::move(*r);
  // The three hops go from template to its first template_element, then to html_tag, then to
  // html_start_tag, which is the nesting the element renderings in the other tests show.
  RuleMatch start_tag = tree.top().first_child().first_child().first_child();
  ASSERT_EQ(start_tag.rule(), TemplateRule::html_start_tag);
  MatchTree moved = std::move(tree);
  EXPECT_EQ(start_tag.text(), "<a href=\"x\">");
  RuleMatch name = start_tag.first_child();
  EXPECT_EQ(name.rule(), TemplateRule::html_tag_name);
  EXPECT_EQ(name.text(), "a");
  // Whitespace between the tag name and the first attribute is a node of its own,
  // spacing_with_whitespace, so siblings alternate between separators and attributes.
  RuleMatch sep = name.next_sibling();
  EXPECT_EQ(sep.rule(), TemplateRule::spacing_with_whitespace);
  RuleMatch attr = sep.next_sibling();
  EXPECT_EQ(attr.rule(), TemplateRule::html_attribute);
  EXPECT_FALSE(attr.next_sibling());
  // The attribute's second child is its value node. The value wraps the quoted form, and the
  // quoted value is a leaf: first_child() on it is false.
  RuleMatch value = attr.first_child().next_sibling();
  EXPECT_EQ(value.rule(), TemplateRule::html_attribute_value);
  EXPECT_EQ(value.first_child().rule(), TemplateRule::double_quoted_value);
  EXPECT_EQ(value.first_child().text(), "\"x\"");
  EXPECT_FALSE(value.first_child().first_child());
  // The four children are the start tag, the text "y", the end tag and EOI.
  EXPECT_EQ(moved.top().child_count(), 4u);  // three elements and EOI
}

// The format is rule(start..end, "escaped text", [children]), and a leaf has no bracket list. The
// value node spans 1..5 and includes the "=", while its double_quoted_value child spans only 2..5.
TEST(GrammarTree, DebugStringShowsRuleSpanTextAndInnerMatches) {
  auto r = parse_rule(TemplateRule::html_attribute, "b=\"x\"");
  // A normal start rule outside template: the inner matches still appear.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->top().debug_string(),
            "html_attribute(0..5, \"b=\\\"x\\\"\", [html_attribute_name(0..1, \"b\"), "
            "html_attribute_value(1..5, \"=\\\"x\\\"\", [double_quoted_value(2..5, \"\\\"x\\\"\")])])");
}

// ---- the streamed parse ------------------------------------------------

TEST(GrammarStream, ElementsArriveInOrderOneAtATime) {
  // The texts cover empty input, bare text, a comment and a self-closing tag, a script whose
  // expression holds nested braces and brackets, a raw block holding "{{", a markup comment, title
  // and style containers, a processing instruction and a doctype.
  for (std::string_view text : {"", "x", "<p>a</p>\n", "<a href=\"x\">y</a>{# c #}<br/>",
                                "<script>a</script>{{ f({'k': [1]}) }}<vl-raw>{{</vl-raw><!-- c -->",
                                "<title>t</title>\n<style>{{ s }}</style><?pi?><!DOCTYPE html>"}) {
    // esc puts a readable form of the text in the message, since several inputs hold quotes and
    // newlines.
    EXPECT_TRUE(stream_agrees(text)) << esc(text);
  }
}

// "{{ x" never closes, so the parse fails at the end of the input, after three complete elements.
TEST(GrammarStream, FailureComesAfterTheElementsBeforeIt) {
  const std::string text = "<p>a</p>{{ x";
  RecordingSink sink;
  // The result is false on success (see the sink test below) and holds the error on failure.
  auto failure = velmo::template_parser::stream_template(text, sink);
  ASSERT_TRUE(failure);
  auto whole = parse_rule(TemplateRule::template_, text);
  ASSERT_FALSE(whole);
  // A streamed failure must report the same position and expected rules as a whole-template parse
  // of the same text.
  EXPECT_EQ(failure->display(), whole.error().display());
  // The three elements handed over before the failure are "<p>" at 0..3, "a" at 3..4 and "</p>" at
  // 4..8. The first 22 characters of the third one's debug string are exactly
  // "template_element(4..8,".
  ASSERT_EQ(sink.handed.size(), 3u);
  EXPECT_EQ(sink.handed[2].substr(0, 22), "template_element(4..8,");
}

// The builder parses nested templates while the outer parse is running: the
// outer matches must survive parses made inside the handler, and a handler
// that throws must leave the next parse whole.
struct ReenteringSink final : velmo::template_parser::TemplateElementSink {
  // The debug string of each element, in the order the elements arrive.
  std::vector<std::string> handed;
  // When set, element() throws once the second element has been recorded.
  bool throw_at_second = false;

  // Takes the debug string before running a streamed parse and a whole parse on texts built from
  // this element. The debug string is compared afterwards, so any change that nested parses make
  // to the outer match shows up as a mismatch.
  void element(RuleMatch m) override {
    const std::string before = m.debug_string();
    RecordingSink inner;
    (void)velmo::template_parser::stream_template(std::string(m.text()) + "<b>{{ y }}</b>", inner);
    (void)parse_rule(TemplateRule::template_, std::string(m.text()) + "<i></i>");
    EXPECT_EQ(m.debug_string(), before);
    handed.push_back(before);
    // The push comes before the throw, so handed holds exactly two entries when the exception
    // leaves the sink.
    if (throw_at_second && handed.size() == 2) throw std::runtime_error("stop");
  }
};

// The element order must be the same as with a plain RecordingSink, even though every element()
// call runs two nested parses.
TEST(GrammarStream, ParsesInsideTheHandlerLeaveTheOuterMatchesAlone) {
  const std::string text = "<div class=\"a\">{{ x }}</div>text<!-- c --><br/>";
  ReenteringSink sink;
  ASSERT_FALSE(velmo::template_parser::stream_template(text, sink));
  RecordingSink plain;
  ASSERT_FALSE(velmo::template_parser::stream_template(text, plain));
  EXPECT_EQ(sink.handed, plain.handed);

  ReenteringSink thrower;
  thrower.throw_at_second = true;
  // The exception from the handler propagates out of stream_template unchanged, and streaming
  // stops at the second element.
  EXPECT_THROW(velmo::template_parser::stream_template(text, thrower), std::runtime_error);
  EXPECT_EQ(thrower.handed.size(), 2u);
  // A fresh streamed parse after the aborted one must still agree with the whole parse.
  EXPECT_TRUE(stream_agrees(text));
}

// ---- declarations, raw blocks, text containers --------------------------

TEST(GrammarMarkup, CommentsDirectivesAndInstructions) {
  // "<!-->" and "<!-- a > b" have no closing "-->", so they fall back to a directive that ends at
  // the first ">", even inside quotes, as "<!x \"a>b\">" shows. "--" inside a comment does not end
  // it. A "<?" that reaches a ">" becomes a processing instruction.
  check_elements({
      {"<!---->", "html_comment(html_comment_content\"\")"},
      {"<!--a--b-->", "html_comment(html_comment_content\"a--b\")"},
      {"<!-->x-->", "html_comment(html_comment_content\">x\")"},
      {"<!-->", "html_directive\"<!-->\""},
      {"<!-- a > b", "html_directive\"<!-- a >\" text\" b\""},
      {"<!DOCTYPE html>", "html_directive\"<!DOCTYPE html>\""},
      {"<!x \"a>b\">", "html_directive\"<!x \\\"a>\" text\"b\\\">\""},
      {"<?xml version='1.0'?>", "html_processing_instruction\"<?xml version='1.0'?>\""},
      {"<!-- a -- <b> -->c", "html_comment(html_comment_content\" a -- <b> \") text\"c\""},
      // Searches for a closer from later openers: none left, or a later one.
      {"<!-- a><!-- b>", "html_directive\"<!-- a>\" html_directive\"<!-- b>\""},
      {"<!-- a --><!-- b>x -->",
       "html_comment(html_comment_content\" a \") html_comment(html_comment_content\" b>x \")"},
      {"<!-- a><? b >{# c #}{# d #}",
       "html_directive\"<!-- a>\" html_processing_instruction\"<? b >\" template_comment\"{# c #}\" "
       "template_comment\"{# d #}\""},
  });
  // A "<!--" with no ">" anywhere after it is neither a comment nor a directive, and the whole
  // text fails.
  EXPECT_EQ(elements("<!-- a").substr(0, 4), "FAIL");
}

TEST(GrammarMarkup, RawBlocks) {
  // Raw content is kept verbatim, so "{{" and "{#" inside it are not parsed. The raw tag name
  // matches only in lower case: "<VL-RAW>" is an ordinary tag. Raw blocks do not nest, because the
  // first complete end tag closes the block. A block with no end tag falls back to an ordinary
  // start tag followed by text. The end tag may carry trailing whitespace before ">".
  check_elements({
      {"<vl-raw>{{ x }}<b>{# y #}</vl-raw>",
       "html_raw(html_raw_start_tag(html_raw_tag_name\"vl-raw\") html_raw_content\"{{ x }}<b>{# y #}\" "
       "html_raw_end_tag(html_raw_tag_name\"vl-raw\"))"},
      {"<VL-RAW>a</VL-RAW>",
       "html_tag(html_start_tag(html_tag_name\"VL-RAW\")) text\"a\" html_tag(html_end_tag(html_tag_name\"VL-RAW\"))"},
      {"<vl-raw><vl-raw>a</vl-raw></vl-raw>",
       "html_raw(html_raw_start_tag(html_raw_tag_name\"vl-raw\") html_raw_content\"<vl-raw>a\" "
       "html_raw_end_tag(html_raw_tag_name\"vl-raw\")) html_tag(html_end_tag(html_tag_name\"vl-raw\"))"},
      {"<vl-raw>abc", "html_tag(html_start_tag(html_tag_name\"vl-raw\")) text\"abc\""},
      {"<vl-raw>x</vl-raw >",
       "html_raw(html_raw_start_tag(html_raw_tag_name\"vl-raw\") html_raw_content\"x\" "
       "html_raw_end_tag(html_raw_tag_name\"vl-raw\" spacing\" \"))"},
      {"<vl-raw>x</vl-raw\n>",
       "html_raw(html_raw_start_tag(html_raw_tag_name\"vl-raw\") html_raw_content\"x\" "
       "html_raw_end_tag(html_raw_tag_name\"vl-raw\" spacing\"\\n\"))"},
      {"<vl-raw a=\"1\" {# c #}></vl-raw>",
       "html_raw(html_raw_start_tag(html_raw_tag_name\"vl-raw\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"a\" html_attribute_value(double_quoted_value\"\\\"1\\\"\")) "
       "spacing\" \" spacing(template_comment\"{# c #}\")) html_raw_content\"\" "
       "html_raw_end_tag(html_raw_tag_name\"vl-raw\"))"},
      // "</vl-raw" with no complete end tag after it stays content.
      {"<vl-raw></vl-raw x</vl-raw>",
       "html_raw(html_raw_start_tag(html_raw_tag_name\"vl-raw\") html_raw_content\"</vl-raw x\" "
       "html_raw_end_tag(html_raw_tag_name\"vl-raw\"))"},
      {"<vl-rawx>", "html_tag(html_start_tag(html_tag_name\"vl-rawx\"))"},
  });
}

// Container names match in any case, unlike the raw block. The body ends at the first complete end
// tag, even inside a script string. Expressions and template comments are parsed inside script and
// style, but textarea and title bodies keep tags and braces as text.
TEST(GrammarMarkup, TextContainers) {
  // A later unterminated opener behaves like the first one: it falls back to an ordinary tag. When
  // the body's end tag is never completed, as in "</vl-raw x", the parse fails instead.
  check_elements({
      {"<SCRIPT>x</Script>",
       "html_text_container(html_script(html_script_start_tag(html_script_tag_name\"SCRIPT\") "
       "html_script_content(html_script_text\"x\") html_script_end_tag(html_script_tag_name\"Script\")))"},
      {"< script>", "text\"< script>\""},
      {"<scripts>", "html_tag(html_start_tag(html_tag_name\"scripts\"))"},
      {"<script>var s = '</script>';</script>",
       "html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") "
       "html_script_content(html_script_text\"var s = '\") html_script_end_tag(html_script_tag_name\"script\"))) "
       "text\"';\" html_tag(html_end_tag(html_tag_name\"script\"))"},
      {"<script>a {{ b }} c</script>",
       "html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") "
       "html_script_content(html_script_text\"a \" template_expression(python_expr(chars\"b \")) "
       "html_script_text\" c\") html_script_end_tag(html_script_tag_name\"script\")))"},
      {"<script>{# note #}</script>",
       "html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") "
       "html_script_content(template_comment\"{# note #}\") html_script_end_tag(html_script_tag_name\"script\")))"},
      {"<script></script>",
       "html_text_container(html_script(html_script_start_tag(html_script_tag_name\"script\") "
       "html_script_content\"\" html_script_end_tag(html_script_tag_name\"script\")))"},
      {"<style>a</style >",
       "html_text_container(html_style(html_style_start_tag(html_style_tag_name\"style\") "
       "html_style_content(html_style_text\"a\") html_style_end_tag(html_style_tag_name\"style\" spacing\" \")))"},
      {"<style>a</style\n>",
       "html_text_container(html_style(html_style_start_tag(html_style_tag_name\"style\") "
       "html_style_content(html_style_text\"a\") html_style_end_tag(html_style_tag_name\"style\" spacing\"\\n\")))"},
      {"<style>a</style x</style>",
       "html_text_container(html_style(html_style_start_tag(html_style_tag_name\"style\") "
       "html_style_content(html_style_text\"a</style x\") html_style_end_tag(html_style_tag_name\"style\")))"},
      {"<script/>", "html_tag(html_self_closing_tag(html_tag_name\"script\"))"},
      {"<textarea>x</title></textarea>",
       "html_text_container(html_textarea(html_textarea_start_tag(html_textarea_tag_name\"textarea\") "
       "html_textarea_content(html_textarea_text\"x</title>\") "
       "html_textarea_end_tag(html_textarea_tag_name\"textarea\")))"},
      {"<Title a=b>t<b>{x}</TITLE>",
       "html_text_container(html_title(html_title_start_tag(html_title_tag_name\"Title\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"a\" html_attribute_value(unquoted_value\"b\"))) "
       "html_title_content(html_title_text\"t<b>{x}\") html_title_end_tag(html_title_tag_name\"TITLE\")))"},
  });
  // Later openers of a container or raw block whose end tag is missing: the
  // same answer as the first one.
  check_elements({
      {"<title>a<title>b",
       "html_tag(html_start_tag(html_tag_name\"title\")) text\"a\" html_tag(html_start_tag(html_tag_name\"title\")) "
       "text\"b\""},
      {"<vl-raw>a<vl-raw>b<br>",
       "html_tag(html_start_tag(html_tag_name\"vl-raw\")) text\"a\" html_tag(html_start_tag(html_tag_name\"vl-raw\")) "
       "text\"b\" html_tag(html_start_tag(html_tag_name\"br\"))"},
      {"<vl-raw>a<vl-raw>b</vl-raw x", "FAIL@1:29: expected html_raw_end_tag, html_attribute_value, or template_comment"},
      {"<p><style>x<style>y{{ z }}</style>",
       "html_tag(html_start_tag(html_tag_name\"p\")) html_text_container(html_style(html_style_start_tag("
       "html_style_tag_name\"style\") html_style_content(html_style_text\"x<style>y\" "
       "template_expression(python_expr(chars\"z \"))) html_style_end_tag(html_style_tag_name\"style\")))"},
  });
  // "{{" that begins no complete expression stops the body: no container, and
  // the expression then fails at the end of the input.
  EXPECT_EQ(elements("<script>a {{ b</script>"),
            "FAIL@1:24: expected python_comment, python_str_triple_double, python_str_triple_single, "
            "python_str_double, python_str_single, or python_other_char");
}

// ---- tags and attributes ----------------------------------------------------

TEST(GrammarTags, Names) {
  // After the first character, names accept dashes, colons, dots, "@", digits, "=", braces and
  // multi-byte characters. Each name is expected back unchanged as a single start tag.
  for (std::string name : {"div", "DIV", "my-widget", "x:y", "a.b", "x@y", "h1", "a=b", "div{{x}}", "a\xC3\xA9"}) {
    std::string input = "<";
    input += name;
    input += ">";
    // esc supplies the quoted, escaped form that the rendering uses for a node's text.
    std::string expected = "html_tag(html_start_tag(html_tag_name";
    expected += esc(name);
    expected += "))";
    EXPECT_EQ(elements(input), expected);
  }
  // A name whose first character is "@", a digit, "-" or a multi-byte character is not a tag, so
  // the whole input stays text. A template comment directly after the name counts as spacing.
  check_elements({
      {"<@x>", "text\"<@x>\""},
      {"<1>", "text\"<1>\""},
      {"<-x>", "text\"<-x>\""},
      {"<\xC3\xA9x>", "text\"<\xC3\xA9x>\""},
      {"<div{# c #}>", "html_tag(html_start_tag(html_tag_name\"div\" spacing(template_comment\"{# c #}\")))"},
  });
}

// An unquoted value takes the "/" in "a.png/", so the tag stays a start tag, and only a space
// before "/>" makes it self-closing. "{{ x }}" left unquoted splits at whitespace into separate
// attributes. End tags accept attributes. Only a lower-case "#vl-" prefix gives a meta attribute
// name. Each trailing space before ">" is its own spacing node.
TEST(GrammarTags, Attributes) {
  check_elements({
      {"<input disabled>",
       "html_tag(html_start_tag(html_tag_name\"input\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"disabled\")))"},
      {"<input disabled >",
       "html_tag(html_start_tag(html_tag_name\"input\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"disabled\") spacing\" \"))"},
      {"<a title=\"x > y\">",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"title\" html_attribute_value(double_quoted_value\"\\\"x > y\\\"\"))))"},
      {"<a t='say \"hi\"\n'>",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"t\" html_attribute_value(single_quoted_value\"'say \\\"hi\\\"\\n'\"))))"},
      {"<a {# note #} b>",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace(template_comment\"{# note #}\") "
       "html_attribute(html_attribute_name\"b\")))"},
      {"<br/>", "html_tag(html_self_closing_tag(html_tag_name\"br\"))"},
      {"<br />", "html_tag(html_self_closing_tag(html_tag_name\"br\" spacing\" \"))"},
      {"<img src=a.png/>",
       "html_tag(html_start_tag(html_tag_name\"img\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"src\" html_attribute_value(unquoted_value\"a.png/\"))))"},
      {"<img src=a.png />",
       "html_tag(html_self_closing_tag(html_tag_name\"img\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"src\" html_attribute_value(unquoted_value\"a.png\")) spacing\" \"))"},
      {"</div>", "html_tag(html_end_tag(html_tag_name\"div\"))"},
      {"</div class=\"x\">",
       "html_tag(html_end_tag(html_tag_name\"div\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"class\" html_attribute_value(double_quoted_value\"\\\"x\\\"\"))))"},
      {"<a b={{x}}>",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"b\" html_attribute_value(unquoted_value\"{{x}}\"))))"},
      {"<a b={{ x }}>",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"b\" html_attribute_value(unquoted_value\"{{\")) "
       "spacing_with_whitespace\" \" html_attribute(html_attribute_name\"x\") "
       "spacing_with_whitespace\" \" html_attribute(html_attribute_name\"}}\")))"},
      {"<a b=\"{{ x }}\">",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"b\" html_attribute_value(double_quoted_value\"\\\"{{ x }}\\\"\"))))"},
      {"<a {{x}}>",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"{{x}}\")))"},
      {"<a #vl-key=\"k\" #vl-ignore #vl->",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" "
       "html_attribute(html_meta_attribute_name\"#vl-key\" html_attribute_value(double_quoted_value\"\\\"k\\\"\")) "
       "spacing_with_whitespace\" \" html_attribute(html_meta_attribute_name\"#vl-ignore\") "
       "spacing_with_whitespace\" \" html_attribute(html_meta_attribute_name\"#vl-\")))"},
      {"<a $vl-props=\"p\" #VL-x>",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"$vl-props\" html_attribute_value(double_quoted_value\"\\\"p\\\"\")) "
       "spacing_with_whitespace\" \" html_attribute(html_attribute_name\"#VL-x\")))"},
      {"<a\n\tb\r\n=\n'c'\n>",
       "html_tag(html_start_tag(html_tag_name\"a\" spacing_with_whitespace\"\\n\\t\" "
       "html_attribute(html_attribute_name\"b\" html_attribute_value(single_quoted_value\"'c'\")) spacing\"\\n\"))"},
      {"<div   >", "html_tag(html_start_tag(html_tag_name\"div\" spacing\" \" spacing\" \" spacing\" \"))"},
      {"<div class=\"a\"  >",
       "html_tag(html_start_tag(html_tag_name\"div\" spacing_with_whitespace\" \" "
       "html_attribute(html_attribute_name\"class\" html_attribute_value(double_quoted_value\"\\\"a\\\"\")) "
       "spacing\" \" spacing\" \"))"},
  });
}

// The value node's span begins at the whitespace before "=", so it holds " = \"x\"", while the
// quoted child holds only "\"x\"".
TEST(GrammarTags, AttributeValueSpanStartsAtWhitespace) {
  std::string text = "<a href = \"x\">";
  auto r = parse_rule(TemplateRule::template_, text);
  ASSERT_TRUE(r);
  // The path runs through template_element, html_tag and html_start_tag to the tag name, then past
  // the spacing_with_whitespace sibling to the attribute.
  RuleMatch attr = r->top().first_child().first_child().first_child().first_child().next_sibling().next_sibling();
  ASSERT_EQ(attr.rule(), TemplateRule::html_attribute);
  RuleMatch value = attr.first_child().next_sibling();
  EXPECT_EQ(value.text(), " = \"x\"");
  EXPECT_EQ(value.first_child().text(), "\"x\"");
}

// Once "<" is followed by a valid name, a malformed tag fails instead of falling back to text. A
// backslash does not escape a quote, and attributes need separating whitespace. For "<a b=>" the
// value is missing at column 6, the ">" that follows "=".
TEST(GrammarTags, TextsThatAreNotTags) {
  // Shared tail of the reports where an attribute value was required but none of its three forms
  // matched.
  const std::string values = "expected double_quoted_value, single_quoted_value, or unquoted_value";
  check_elements({
      {"<a t=\"a\\\"b\">", "FAIL@1:10: expected template_comment"},
      {"<a b=\"1\"c=\"2\">", "FAIL@1:9: expected template_comment"},
      {"<a{# note #}b>", "FAIL@1:13: expected template_comment"},
      {"<br/ >", "FAIL@1:4: expected template_comment"},
      {"</ div>", "FAIL@1:3: expected html_tag_name"},
      {"</>", "FAIL@1:3: expected html_tag_name"},
      {"<a b=>", "FAIL@1:6: " + values},
      {"<a b = >", "FAIL@1:8: " + values},
      {"<a b=c=d>", "FAIL@1:7: expected template_comment"},
      {"<a b=\"x>", "FAIL@1:6: " + values},
  });
}

// ---- template expressions, comments, text -----------------------------------

TEST(GrammarContent, ExpressionsCommentsAndText) {
  // Stray "}}" and "#}" in text are plain text. Template comments do not nest, because the first
  // "#}" closes. A "<" not followed by a valid name start stays text. An expression of only spaces
  // gives an empty python_expr.
  check_elements({
      {"Hello {{ name }}!", "text\"Hello \" template_expression(python_expr(chars\"name \")) text\"!\""},
      {"{{}}", "template_expression(python_expr\"\")"},
      {"{{ }}", "template_expression(python_expr\"\")"},
      {"{{ \"}}\" }}", "template_expression(python_expr(python_str_double\"\\\"}}\\\"\" chars\" \"))"},
      {"a }} b", "text\"a }} b\""},
      {"a #} b", "text\"a #} b\""},
      {"{##}", "template_comment\"{##}\""},
      {"{# a {# b #} c #}", "template_comment\"{# a {# b #}\" text\" c #}\""},
      {"{# {{ <b> \n #}", "template_comment\"{# {{ <b> \\n #}\""},
      {"<3", "text\"<3\""},
      {"a < b", "text\"a < b\""},
      {"a <= b", "text\"a <= b\""},
      {"1<<2", "text\"1<<2\""},
      {"x<", "text\"x<\""},
      {"a {b} c", "text\"a {b} c\""},
      {"line one\nline two\r\n", "text\"line one\\nline two\\r\\n\""},
      {"{{a}}{{b}}", "template_expression(python_expr(chars\"a\")) template_expression(python_expr(chars\"b\"))"},
  });
  // Shared tail of the reports for an expression body that reaches the end of the input without a
  // closing "}}".
  const std::string python_items =
      "expected python_comment, python_str_triple_double, python_str_triple_single, python_str_double, "
      "python_str_single, or python_other_char";
  // "{#}" and "{# open" have no closing "#}" and fail at column 1. "a<b" and "if a<b then" take
  // "<b" as a tag and fail at the end of the input while waiting for ">". A template comment
  // inside an expression is not a comment, so the body never closes.
  check_elements({
      {"{{ x }", "FAIL@1:6: " + python_items},
      {"{{ x", "FAIL@1:5: " + python_items},
      {"{{ a {# b #} }}", "FAIL@1:15: " + python_items},
      {"{#}", "FAIL@1:1: expected template"},
      {"{# open", "FAIL@1:1: expected template"},
      {"x<<y", "FAIL@1:5: expected template_comment"},
      {"a<b", "FAIL@1:4: expected template_comment"},
      {"if a<b then", "FAIL@1:12: expected html_attribute_value or template_comment"},
      {"a </ b", "FAIL@1:5: expected html_tag_name"},
  });
  // A lone "<" at the end of the input is text, while "x<<y" fails, so the failure depends on a
  // valid name following the "<".
  EXPECT_EQ(elements("<"), "text\"<\"");
}

// ---- python expression scanning ---------------------------------------------

TEST(GrammarPython, BodyScanning) {
  // The body stops before "}}", which is not part of its span. Quoted strings are skipped, so a
  // "}}" inside one does not close the body. A comment stops at a line end or just before "}}". A
  // quote with no matching close is plain chars. An unmatched "}" ends the body, and "{" opens a
  // nested python_expr. A backslash outside a string is plain.
  check_rule(TemplateRule::python_expr,
             {
                 {"a + b }}", "python_expr(chars\"a + b \")"},
                 {"}}", "python_expr\"\""},
                 {"{\"a\": 1} }}", "python_expr(python_expr(python_str_double\"\\\"a\\\"\" chars\": 1\") chars\" \")"},
                 {"x[\"}}\"] }}", "python_expr(chars\"x[\" python_str_double\"\\\"}}\\\"\" chars\"] \")"},
                 {"x # note }} tail }}", "python_expr(chars\"x \" python_comment\"# note \")"},
                 {"x # note\n+ y }}", "python_expr(chars\"x \" python_comment\"# note\" chars\"\\n+ y \")"},
                 {"x # c\r\n}}", "python_expr(chars\"x \" python_comment\"# c\" chars\"\\r\\n\")"},
                 {"\"abc }}", "python_expr(chars\"\\\"abc \")"},
                 {"\"abc }} <b title=\"x\">",
                  "python_expr(python_str_double\"\\\"abc }} <b title=\\\"\" chars\"x\\\">\")"},
                 {"a } b }}", "python_expr(chars\"a \")"},
                 {"{ a }}", "python_expr(python_expr(chars\" a \"))"},
                 {"a { b", "python_expr(chars\"a \")"},
                 {"\"a\\\"b\" }}", "python_expr(python_str_double\"\\\"a\\\\\\\"b\\\"\" chars\" \")"},
                 {"x \\ y }}", "python_expr(chars\"x \\\\ y \")"},
                 {"\"\"\"a\\\"\"\"\" }}", "python_expr(python_str_triple_double\"\\\"\\\"\\\"a\\\\\\\"\\\"\\\"\" chars\"\\\" \")"},
                 {"\"\"\"a\" }}", "python_expr(python_str_double\"\\\"\\\"\" python_str_double\"\\\"a\\\"\" chars\" \")"},
                 {"'''it's''' }}", "python_expr(python_str_triple_single\"'''it's'''\" chars\" \")"},
                 {"f\"{x}\" }}", "python_expr(chars\"f\" python_str_double\"\\\"{x}\\\"\" chars\" \")"},
                 {"'it''s' }}", "python_expr(python_str_single\"'it'\" python_str_single\"'s'\" chars\" \")"},
                 {"'a\\", "python_expr(chars\"'a\\\\\")"},
                 {"{#}", "python_expr\"\""},
                 {"{#}}", "python_expr(python_expr(python_comment\"#\"))"},
                 {"{{}} }}", "python_expr(python_expr(python_expr\"\") chars\" \")"},
                 {"\xC3\xA9 }}", "python_expr(chars\"\xC3\xA9 \")"},
             });
  // The span of a nested group is the text between its braces.
  auto r = parse_rule(TemplateRule::python_expr, "{ab} ");
  ASSERT_TRUE(r);
  // For "{ab} " the nested group spans 1..3, which leaves out both braces.
  EXPECT_EQ(r->top().first_child().start(), 1u);
  EXPECT_EQ(r->top().first_child().end(), 3u);
}

// ---- fill-data patterns, spacing --------------------------------------------

TEST(GrammarFill, PatternShapes) {
  // Whitespace around the pattern is skipped, a trailing comma in braces is allowed, and "as" is
  // itself a valid identifier, so "{as as as}" renames a field called as.
  check_rule(TemplateRule::fill_data_pattern,
             {
                 {"row", "fill_data_pattern(fill_data_identifier\"row\" EOI\"\")"},
                 {" row \n", "fill_data_pattern(fill_data_identifier\"row\" EOI\"\")"},
                 {"{ a as b }",
                  "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\" "
                  "fill_data_identifier\"b\"))) EOI\"\")"},
                 {"{**rest}",
                  "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_rest(fill_data_identifier\"rest\")))"
                  " EOI\"\")"},
                 {"{a,b,}",
                  "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\")) "
                  "fill_data_item(fill_data_field(fill_data_identifier\"b\"))) EOI\"\")"},
                 {"{\na\tas\rb\n}",
                  "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"a\" "
                  "fill_data_identifier\"b\"))) EOI\"\")"},
                 {"{as as as}",
                  "fill_data_pattern(fill_data_destructure(fill_data_item(fill_data_field(fill_data_identifier\"as\" "
                  "fill_data_identifier\"as\"))) EOI\"\")"},
             });
  // The pattern node's span is the whole input, 0..5, leading and trailing spaces included, while
  // its destructure child is only "{a}".
  auto r = parse_rule(TemplateRule::fill_data_pattern, " {a} ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->top().start(), 0u);
  EXPECT_EQ(r->top().end(), 5u);
  EXPECT_EQ(r->top().first_child().text(), "{a}");
}

TEST(GrammarFill, WhichPatternsMatch) {
  // A bare identifier or a braced list is accepted. The list may hold fields, renames with "as"
  // and several "**" rests, and identifiers may use multi-byte characters.
  for (std::string ok : {"row", " row ", "row\n", "{a}", "{ a }", "{a,}", "{ a , b , }", "{a,b}", "{ a as b }",
                         "{**rest}", "{ ** rest }", "{a as  b}", "{**rest, a}", "{**a, **b}", "{as}", "{as as as}",
                         "{class, None as x}", "{_}", "{_1}", "{a1}", "{gr\xC3\xB6\xC3\x9F" "e}",
                         "{\xC3\x9F as stra\xC3\x9F" "e}", "{\xE5\x90\x8D\xE5\x89\x8D}", "{a\xCC\x81}", "{a\xD9\xA0}",
                         "\xE2\x85\xA0", "{x\xE2\x80\xBF\xC2\xB7\xE2\x80\x8C\xE2\x80\x8D}"}) {
    EXPECT_TRUE(fill_matches(ok)) << esc(ok);
  }
  // Rejected texts include empty braces, a doubled comma, dotted names, "**" outside braces, a
  // rest with a rename, an upper-case "AS", a leading digit and "-". Form feed, vertical tab and
  // multi-byte characters are not skipped as whitespace around the pattern.
  for (std::string bad : {"", " ", "{}", "{ }", "{,}", "{a,,}", "a b", "a,", "a.b", "{a}b", "{a}{b}", "{{a}}",
                          "**rest", "{* *rest}", "{a as}", "{a as b as c}", "{aas b}", "{a AS b}", "{a as b c}",
                          "{**rest as x}", "{1a}", "{a-b}", "{\xCC\x81" "a}", "{\xD9\xA0}", "\frow", "row\v",
                          "\xC2\xA0row", "row\xC2\xA0"}) {
    EXPECT_FALSE(fill_matches(bad)) << esc(bad);
  }
}

TEST(GrammarFill, FailureReports) {
  // The column is where the last tracked rule attempt failed. For "{a,,}" that is column 4, the
  // second comma, where an item was expected. For "a.b" it is column 2, where only EOI could
  // follow the identifier.
  check_rule(TemplateRule::fill_data_pattern,
             {
                 {"", "FAIL@1:1: expected fill_data_pattern"},
                 {" ", "FAIL@1:2: expected fill_data_destructure or fill_data_identifier"},
                 {"{}", "FAIL@1:2: expected fill_data_item"},
                 {"{a,,}", "FAIL@1:4: expected fill_data_item"},
                 {"a.b", "FAIL@1:2: expected EOI"},
                 {"{a}{b}", "FAIL@1:4: expected EOI"},
                 {"**rest", "FAIL@1:1: expected fill_data_pattern"},
                 // Literals are not tracked: after "{a" only the rest binding
                 // attempted at 1 is on record.
                 {"{a as}", "FAIL@1:2: expected fill_data_rest"},
                 {"{a AS b}", "FAIL@1:2: expected fill_data_rest"},
                 {"{**rest as x}", "FAIL@1:1: expected fill_data_pattern"},
                 {"{1a}", "FAIL@1:2: expected fill_data_item"},
             });
}

TEST(GrammarFill, IdentifiersUseUnicode17) {
  // U+31350 was first assigned in Unicode 15.0, U+323B0 (CJK extension J) in
  // Unicode 17.0: both are XID_Start in our tables.
  ASSERT_TRUE(velmo::unicode::is_xid_start(0x323B0));
  // The byte sequence is accepted both as a whole pattern and after "a" inside braces.
  EXPECT_TRUE(fill_matches("\xF0\xB2\x8E\xB0"));
  EXPECT_TRUE(fill_matches("{a\xF0\xB2\x8E\xB0}"));
}

// A single spacing match covers one whitespace character or one template comment: for two spaces
// the shape holds just one space.
TEST(GrammarSpacing, SpacingAndSeparators) {
  check_rule(TemplateRule::spacing, {
                                        {" ", "spacing\" \""},
                                        {"{# x #}", "spacing(template_comment\"{# x #}\")"},
                                        {"  ", "spacing\" \""},
                                    });
  // Whitespace is needed somewhere, before, between or after comments, and only the comments
  // become child nodes.
  check_rule(TemplateRule::spacing_with_whitespace,
             {
                 {" ", "spacing_with_whitespace\" \""},
                 {"\n", "spacing_with_whitespace\"\\n\""},
                 {"{# c #} ", "spacing_with_whitespace(template_comment\"{# c #}\")"},
                 {" {# c #}", "spacing_with_whitespace(template_comment\"{# c #}\")"},
                 {"{#a#}{#b#}\n{#c#}",
                  "spacing_with_whitespace(template_comment\"{#a#}\" template_comment\"{#b#}\" "
                  "template_comment\"{#c#}\")"},
             });
  // A template comment with no whitespace, or an empty text, does not satisfy
  // spacing_with_whitespace.
  EXPECT_FALSE(parse_rule(TemplateRule::spacing_with_whitespace, "{# c #}"));
  EXPECT_FALSE(parse_rule(TemplateRule::spacing_with_whitespace, ""));
}
