/*
 * Tests the template AST's two text forms and its value semantics. A nested form is written with
 * write_nested, and repr gives a keyword form. Helpers build tokens whose line and column follow
 * from their start, a fixed `<div>` wrapper, and trees nested to any depth by moves alone.
 * on_small_stack runs a body on a thread with a small stack, so deep copies, comparisons,
 * destruction and printing must not recurse once per level. The last tests check that equality
 * reaches every field and that heap-held records copy as independent values.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "velmo_template_parser/ast.h"

using namespace velmo::template_parser;

namespace {

// Sets end to start plus the content's byte size, line to 1 and column to start + 1. For example,
// tok("div", 1) gives 1..4 at (1, 2), as TreeForms expects.
Token tok(std::string content, uint64_t start = 0) {
  uint64_t end = start + content.size();
  return Token{std::move(content), start, end, {1, start + 1}};
}

// Only the tag tokens and names are set. Attrs, comments and flags keep their defaults, which is
// why TreeForms sees `attrs: []` and `is_self_closing: false`.
Node::WithBody with_body(Template body) {
  Node::WithBody n;
  n.start_tag.token = tok("<div>");
  n.start_tag.name = tok("div", 1);
  n.end_tag.token = tok("</div>");
  n.end_tag.name = tok("div", 2);
  n.body = std::move(body);
  return n;
}

// A template nested `depth` levels deep, built by moves only.
Template nested(std::size_t depth, const std::string& leaf = "x") {
  // Depth 0 is just the leaf text. Each pass wraps the current tree in one more div, so depth n
  // holds n WithBody levels, and PrintsDeepTrees counts n "body: " entries.
  Template t;
  t.elements.push_back(TemplateElement{Text{tok(leaf)}});
  for (std::size_t i = 0; i < depth; ++i) {
    Template outer;
    // Moving the tree in keeps each pass constant time. A copy would walk the whole subtree on
    // every one of the depth passes.
    outer.elements.push_back(TemplateElement{Node{with_body(std::move(t))}});
    t = std::move(outer);
  }
  return t;
}

// Runs `body` on a thread with a 256 KiB stack: a walk that recursed once per
// level of a deep tree would overflow it whatever the main stack's limit.
void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // An ASSERT here returns only from this helper, not from the calling test.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes. It
  // casts arg back to the std::function.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The const_cast only fits the void* parameter; run casts the pointer back to const.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  // The join comes before returning, so `body` is still alive for the whole run on the thread.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

TEST(AstText, EscapesInTheNestedFormat) {
  auto quoted = [](std::string_view s) {
    std::string out;
    write_quoted(out, s);
    return out;
  };
  EXPECT_EQ(quoted("div"), "\"div\"");
  // In the double-quoted form only `"` and `\` are escaped. The single quote stays raw.
  EXPECT_EQ(quoted("a'b\"c\\d"), "\"a'b\\\"c\\\\d\"");
  // The length 4 keeps the leading NUL in the string, and the NUL is written as `\0`.
  EXPECT_EQ(quoted(std::string("\0\t\r\n", 4)), "\"\\0\\t\\r\\n\"");
  EXPECT_EQ(quoted("\x01\x7f"), "\"\\u{1}\\u{7f}\"");
  EXPECT_EQ(quoted("\xc3\xa9"), "\"\xc3\xa9\"");                 // é stays
  EXPECT_EQ(quoted("\xc2\xa0"), "\"\\u{a0}\"");                  // no-break space
  EXPECT_EQ(quoted("e\xcc\x81"), "\"e\\u{301}\"");               // combining acute: Grapheme_Extend
  EXPECT_EQ(quoted("\xcc\x81"), "\"\\u{301}\"");                 // also as the first character
  EXPECT_EQ(quoted("\xe2\x80\xa8"), "\"\\u{2028}\"");            // line separator (Zl)
  EXPECT_EQ(quoted("\xf0\x9f\x98\x80"), "\"\xf0\x9f\x98\x80\"");  // emoji stays
  EXPECT_EQ(quoted("\xf3\xa0\x80\x81"), "\"\\u{e0001}\"");         // Cf

  std::string c;
  // The char form uses single quotes, so `'` is escaped and `"` is not, the reverse of
  // write_quoted. All three calls append to `c`.
  write_quoted_char(c, U'\'');
  write_quoted_char(c, U'"');
  write_quoted_char(c, 0x301);
  EXPECT_EQ(c, "'\\'''\"''\\u{301}'");
}

TEST(AstText, TokenForms) {
  Token t = tok("div");
  std::string nested;
  write_nested(nested, t);
  EXPECT_EQ(nested, "Token { content: \"div\", start_index: 0, end_index: 3, line_col: (1, 1) }");
  // The repr form puts content between single quotes without escaping, so the inner quote and the
  // newline appear raw. The indices are printed as stored, not recomputed from the content.
  EXPECT_EQ(repr(Token{"a'b\n", 0, 3, {1, 1}}), "Token(content='a'b\n', start_index=0, end_index=3, line_col=(1, 1))");
}

TEST(AstText, TreeForms) {
  Template t = nested(1);
  EXPECT_EQ(repr(t),
            "Template(elements=[Node(WithBody { start_tag: HtmlStartTag { token: Token { content: \"<div>\", "
            "start_index: 0, end_index: 5, line_col: (1, 1) }, name: Token { content: \"div\", start_index: 1, "
            "end_index: 4, line_col: (1, 2) }, attrs: [], is_self_closing: false, comments: [], foreign_parts: [] "
            "}, end_tag: HtmlEndTag { token: Token { content: \"</div>\", start_index: 0, end_index: 6, line_col: "
            "(1, 1) }, name: Token { content: \"div\", start_index: 2, end_index: 5, line_col: (1, 3) }, comments: "
            "[] }, body: Template { elements: [Text(Text { token: Token { content: \"x\", start_index: 0, "
            "end_index: 1, line_col: (1, 1) } })], comments: [], used_variables: [], slots: [] }, used_variables: "
            "[], introduced_variables: [], comments: [], contains_fills: false })], used_variables=[], slots=[])");
  // The element's nested form equals the one inside the template text.
  std::string e;
  write_nested(e, t.elements[0]);
  EXPECT_NE(repr(t).find(e), std::string::npos);
  // An element's repr has a `TemplateElement::` prefix around the same nested text.
  EXPECT_EQ(repr(t.elements[0]).rfind("TemplateElement::Node(WithBody { ", 0), 0u);
  // A node's repr switches to keyword form for its own fields. The next check shows it leaves out
  // contains_fills, which the nested form includes.
  EXPECT_EQ(repr(*t.elements[0].node()).rfind("Node::WithBody(start_tag=HtmlStartTag { ", 0), 0u);
  EXPECT_EQ(repr(*t.elements[0].node()).find("contains_fills"), std::string::npos);
}

TEST(AstText, OtherRecords) {
  // Optional fields print as None or Some(...).
  EXPECT_EQ(repr(ParseOptions{}), "ParseOptions(foreign_spans=[], source_offset=0, root_source=None)");
  EXPECT_EQ(repr(TagRules{}),
            "TagRules(allowed_attrs=None, required_attrs=[], allowed_slots=None, required_slots=[], "
            "slot_data_fields={})");
  TagRules r;
  r.allowed_slots = std::vector<std::string>{"default"};
  // The output lists "default" before "footer" although "footer" was inserted first, so keys come
  // out sorted. Each value list keeps its own order, ["b", "a"].
  r.slot_data_fields["footer"] = {};
  r.slot_data_fields["default"] = {"b", "a"};
  EXPECT_EQ(repr(r),
            "TagRules(allowed_attrs=None, required_attrs=[], allowed_slots=Some([\"default\"]), required_slots=[], "
            "slot_data_fields={\"default\": [\"b\", \"a\"], \"footer\": []})");
  // The message "Parse error: x" does not appear in the repr; only the code and the six positions
  // do.
  ParseDiagnostic d{"velmo.parse.syntax", "Parse error: x", 5, 5, 1, 6, 1, 6};
  EXPECT_EQ(repr(d),
            "ParseDiagnostic(code=\"velmo.parse.syntax\", start_index=Some(5), end_index=Some(5), start_line=Some(1), "
            "start_column=Some(6), end_line=Some(1), end_column=Some(6))");
  EXPECT_EQ(repr(ForeignSpan{0, 5, "ext", 2, true}),
            "ForeignSpan(start_byte=0, end_byte=5, provider=\"ext\", ordinal=2, may_control_body=true)");
  HtmlAttr a;
  a.token = tok("x");
  a.key = tok("x");
  a.quote_char = U'\'';
  // The quote char is printed in the single-quoted char form, escaped as `'\''`.
  EXPECT_NE(repr(a).find("quote_char=Some('\\''), kind=Static,"), std::string::npos);
}

TEST(AstTree, CopyCompareAndDestroyDeepTrees) {
  on_small_stack([] {
    // 200,000 levels on a 256 KiB stack allow only about a byte per level, so any per-level
    // recursion in copy, compare or destruction would overflow.
    constexpr std::size_t kDepth = 200000;
    Template a = nested(kDepth);
    Template b = a;  // iterative copy
    EXPECT_TRUE(a == b);
    Template c = nested(kDepth, "y");
    // `c` differs only in its leaf text, so a correct answer needs equality to reach the bottom
    // level.
    EXPECT_FALSE(a == c);  // the difference sits at the very bottom
    Template d = nested(kDepth - 1);
    // `d` is one level shallower, so the mismatch shows up as a different shape near the bottom.
    EXPECT_FALSE(a == d);
    b = c;  // copy assignment releases the old tree
    EXPECT_TRUE(b == c);
    // Move assignment also has to release b's old deep tree without recursing.
    b = std::move(d);
    EXPECT_FALSE(b == c);
    TemplateElement e = a.elements[0];  // copying an element copies its subtree
    EXPECT_TRUE(e == a.elements[0]);
    Node n = *e.node();  // and so does copying a node
    EXPECT_TRUE(n == *a.elements[0].node());
  });
}

TEST(AstTree, PrintsDeepTrees) {
  on_small_stack([] {
    constexpr std::size_t kDepth = 100000;
    Template t = nested(kDepth);
    std::string out = repr(t);
    EXPECT_EQ(out.rfind("Template(elements=[Node(WithBody { ", 0), 0u);
    // Every `[` must be matched by a `]`, and "body: " must appear exactly once per level.
    std::size_t opens = 0, closes = 0, bodies = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      opens += out[i] == '[';
      closes += out[i] == ']';
      bodies += out.compare(i, 6, "body: ") == 0;
    }
    EXPECT_EQ(opens, closes);
    EXPECT_EQ(bodies, kDepth);
    EXPECT_NE(out.find("Text(Text { token: Token { content: \"x\""), std::string::npos);
    std::string node_text = repr(*t.elements[0].node());
    EXPECT_EQ(node_text.rfind("Node::WithBody(start_tag=", 0), 0u);
  });
}

TEST(AstTree, EqualityCoversEveryField) {
  Template a = nested(3);
  Template b = a;
  // The flag is set two levels down, on the inner WithBody.
  b.elements[0].node()->with_body()->body.elements[0].node()->with_body()->contains_fills = true;
  EXPECT_FALSE(a == b);
  b = a;
  b.elements[0].node()->with_body()->body.comments.push_back(Comment{tok("{# #}"), tok(" ")});
  EXPECT_FALSE(a == b);
  b = a;
  b.slots.push_back(StaticNamedSlot{tok("s"), std::nullopt});
  EXPECT_FALSE(a == b);
  Node sc{Node::SelfClosing{}};
  Node wb{Node::WithBody{}};
  // Both nodes are default-built, yet they differ, because the variant kind is compared.
  EXPECT_FALSE(sc == wb);
  // start_tag() works on a WithBody node, and a default tag name is empty.
  EXPECT_EQ(wb.start_tag().name.content(), "");
}

// Elements other than text, and an attribute's fill data pattern, live on the
// heap: a copy must own its own record, and equality must compare contents.
TEST(AstTree, HeapHeldRecordsBehaveAsValues) {
  Expr expr;
  expr.token = tok("{{ a }}");
  expr.value = tok(" a ", 2);
  ForeignSourcePart foreign{tok("{% x %}"), "jinja", 1, true};
  HtmlAttr attr;
  attr.key = tok("data");
  FillDataPattern pattern;
  pattern.token = tok("row");
  pattern.whole = tok("row");
  attr.fill_data_pattern = pattern;
  Node::WithBody node = with_body(Template{});
  node.start_tag.attrs.push_back(attr);

  Template a;
  a.elements.push_back(TemplateElement{expr});
  a.elements.push_back(TemplateElement{foreign});
  a.elements.push_back(TemplateElement{Node{node}});
  a.elements.push_back(TemplateElement{Text{tok("t")}});
  const std::string before = repr(a);

  Template b = a;
  ASSERT_TRUE(a == b);
  // expr() returns a pointer here, so different addresses show that the copy owns its own record.
  ASSERT_NE(b.elements[0].expr(), a.elements[0].expr());  // not shared
  b.elements[0].expr()->used_variables.push_back(tok("a", 3));
  EXPECT_FALSE(a == b);
  b = a;
  b.elements[1].foreign()->ordinal = 2;
  EXPECT_FALSE(a == b);
  b = a;
  // `whole` is an optional token on the pattern, and this changes it only in the copy.
  b.elements[2].node()->with_body()->start_tag.attrs[0].fill_data_pattern->whole->set_content("other");
  EXPECT_FALSE(a == b);
  b = a;
  // Dropping the pattern must also count as a difference, and repr prints it as None.
  b.elements[2].node()->with_body()->start_tag.attrs[0].fill_data_pattern.reset();
  EXPECT_FALSE(a == b);
  EXPECT_NE(repr(b).find("fill_data_pattern: None"), std::string::npos);
  EXPECT_EQ(repr(a), before);  // the original never changed

  // `b` is not read again after this move.
  TemplateElement moved = std::move(b.elements[0]);
  EXPECT_TRUE(moved == a.elements[0]);
  // get_if returns nullptr when the element holds another kind.
  EXPECT_EQ(moved.get_if<Text>(), nullptr);
  EXPECT_EQ(a.elements[3].get_if<Text>()->token.content(), "t");
  EXPECT_NE(before.find("fill_data_pattern: Some(FillDataPattern { token: Token { content: \"row\""), std::string::npos);
}
