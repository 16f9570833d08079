// Layout classes of body elements, content models and script body languages,
// over parsed templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmo_template_formatter/layout_classes.h"
#include "template_formatter_test_util.h"
#include "velmo_template_formatter/text_layout.h"

using namespace velmo::template_formatter;
namespace tp = velmo::template_parser;

namespace {

// "B" block, "I" inline, "O" open, "T" transparent: start and end edge of
// every root element (or of the first element's children with `inside`).
std::string edges(std::string_view src, bool inside = false) {
  // Requires a source that parses; with inside set, the first element must be a node that has a
  // body, and at(0) throws if there are no elements at all.
  tp::Template t = parse_for_test(src);
  const tp::RecordList<tp::TemplateElement>* elements = &t.elements;
  std::optional<std::string_view> parent;
  if (inside) {
    const tp::Node* n = t.elements.at(0).node();
    // Classifies the children of the first element and passes its tag name as their parent, which
    // some results depend on.
    elements = &n->with_body()->body.elements;
    parent = n->start_tag().name.content();
  }
  std::string out;
  for (const LayoutClass& c : classify_child_layouts(*elements, parent)) {
    if (!out.empty()) out += ' ';
    // The letter is picked by the enum's numeric value, so this relies on Edge being ordered
    // block, inline, open, transparent.
    for (Edge e : {c.start_edge, c.end_edge}) out += "BIOT"[static_cast<int>(e)];
  }
  return out;
}

// One source, whether to classify inside its first element, and the expected edge letters.
struct EdgeCase {
  const char* src;
  bool inside;
  const char* expected;
};

// HTML tag names match in any case; an option is block only under select or optgroup; a
// conditional or loop standing alone stays inline, but gets block edges once joined by vl-else or
// vl-empty; the whitespace between vl-if and vl-else is a transparent-start item of its own; a
// vl-elif without a vl-else stays inline; comments are transparent at their start; a doctype is
// block only at the root.
TEST(FormatterLayoutClasses, Edges) {
  const EdgeCase cases[] = {
      {"<DIV></DIV><Section></Section><span></span><my-el></my-el>", false, "BB BB II II"},
      {"<select><option>a</option></select>", true, "BB"},
      {"<optgroup><option>a</option></optgroup>", true, "BB"},
      {"<div><option>a</option></div>", true, "II"},
      {"<vl-if cond=\"a\"><p>x</p></vl-if>", false, "II"},
      {"<vl-if cond=\"a\"><p>x</p></vl-if><vl-else><div>y</div></vl-else>", false, "BB BB"},
      {"<div vl-if=\"a\"></div> <div vl-else></div>", false, "BB TB BB"},
      {"<div vl-if=\"a\"></div><div vl-elif=\"b\"></div><p></p>", false, "II II BB"},
      {"<li vl-for=\"x in xs\"></li>", false, "II"},
      {"<li vl-for=\"x in xs\"></li><li vl-empty></li>", false, "BB BB"},
      {"<div vl-if=\"a\" vl-for=\"x in xs\"></div>", false, "II"},
      {"<vl-MyComp><vl-fill name=\"a\"><p>x</p></vl-fill></vl-MyComp>", true, "II"},
      {"<!-- note -->", false, "TB"},
      {"<!DOCTYPE html>", false, "BB"},
      {"<div><!DOCTYPE html></div>", true, "II"},
      {"{{ x }}", false, "II"},
  };
  // Each failure reports the source that produced it.
  for (const EdgeCase& c : cases) EXPECT_EQ(edges(c.src, c.inside), c.expected) << c.src;
}

TEST(FormatterLayoutClasses, Controls) {
  // Control names match only in lower case.
  EXPECT_EQ(classify_control_name("vl-if"), ControlKind::If);
  EXPECT_EQ(classify_control_name("VL-IF"), ControlKind::None);
  tp::Template t = parse_for_test("<div vl-if=\"a\" vl-for=\"x in xs\"></div>");
  LayoutClass c = classify_child_layouts(t.elements, std::nullopt).at(0);
  // An element holding both vl-if and vl-for is classed by its vl-if, and an attribute control
  // does not make it a control tag.
  EXPECT_EQ(c.control, ControlKind::If);
  EXPECT_FALSE(c.is_control_tag);
}

TEST(FormatterLayoutClasses, ContentModels) {
  // HTML names match in any case, while "VL-RAW" falls through to the inline default because vl-
  // names match only in lower case.
  EXPECT_EQ(body_content_model("PRE"), ContentModel::Verbatim);
  EXPECT_EQ(body_content_model("vl-raw"), ContentModel::Verbatim);
  EXPECT_EQ(body_content_model("VL-RAW"), ContentModel::InlineContainer);
  EXPECT_EQ(body_content_model("vl-fill"), ContentModel::BlockContainer);
  EXPECT_EQ(body_content_model("Select"), ContentModel::BlockContainer);
  EXPECT_EQ(body_content_model("div"), ContentModel::BlockContainer);
  EXPECT_EQ(body_content_model("span"), ContentModel::InlineContainer);
}

// Parses the source and reads the first element's tag name and attributes, so the source must
// begin with an element node.
ScriptBodyLanguage language_of(std::string_view src) {
  tp::Template t = parse_for_test(src);
  const tp::HtmlStartTag& tag = t.elements.at(0).node()->start_tag();
  return script_body_language(tag.name.content(), tag.attrs);
}

TEST(FormatterLayoutClasses, ScriptBodyLanguages) {
  using S = ScriptElement;
  using L = BodyLanguage;
  // The type value is trimmed and matched in any case.
  EXPECT_EQ(language_of("<script type=' Text/JavaScript '></script>"), (ScriptBodyLanguage{S::Script, L::JavaScript}));
  EXPECT_EQ(language_of("<script type='application/json'></script>"), (ScriptBodyLanguage{S::Script, L::Other}));
  // A type attribute without a value counts as JavaScript.
  EXPECT_EQ(language_of("<script type></script>"), (ScriptBodyLanguage{S::Script, L::JavaScript}));
  // A style element whose type is not CSS gets Other, while a style element without a type gets
  // Css.
  EXPECT_EQ(language_of("<style type='text/less'></style>"), (ScriptBodyLanguage{S::Style, L::Other}));
  EXPECT_EQ(language_of("<STYLE></STYLE>"), (ScriptBodyLanguage{S::Style, L::Css}));
  // A type attribute on any other element is not read.
  EXPECT_EQ(language_of("<div type='module'></div>"), (ScriptBodyLanguage{S::Neither, L::Other}));
}

}  // namespace
