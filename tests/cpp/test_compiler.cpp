/*
 * Tests the compiler that turns a template AST into Python source, using trees built with the
 * support header's helpers. compile_text gives the whole generated function, and body_of gives
 * only its body list. Two parameterized suites check render_python_value literals and exact
 * element output. The other tests cover attributes, directive chains, components, slots and
 * 100,000-level trees. The expected strings show adjacent text, static markup and raw bodies
 * joined into one triple-quoted literal, and errors rendered as "ERROR(kind): message".
 */
#include <gtest/gtest.h>

#include "test_compiler_support.h"

using namespace compiler_test;
using velmo::lang::GeneratedValue;

namespace {

TEST(CompilerDriver, WorkedExampleAndEmptyTemplate) {
  Expr e;
  // The token "{{ name }}" spans 3..13, and that range becomes the ExprNode's (3, 13,). The value
  // text "name " is written as given.
  e.token = tok("{{ name }}", 3);
  e.value = tok("name ", 6);
  e.used_variables.push_back(tok("name", 6));
  Template t = tmpl({text("Hi "), TemplateElement{std::move(e)}, text("!", 13)});
  EXPECT_EQ(compile_text(std::move(t)),
            "def generate_template():\n"
            "    body = [\"\"\"Hi \"\"\", ExprNode(source, (3, 13,), \"\"\"name \"\"\", (\"name\",)), \"\"\"!\"\"\",]\n"
            "    return body\n");
  // An empty template gives an empty list, not a missing body.
  EXPECT_EQ(compile_text(Template{}), "def generate_template():\n    body = []\n    return body\n");
}

TEST(CompilerDriver, ExpressionKeepsDuplicateNamesAsWritten) {
  // Used names are kept in order with duplicates, giving ("a", "a",).
  EXPECT_EQ(body_of(tmpl({expr("a + a", {"a", "a"})})),
            "[ExprNode(source, (0, 9,), \"\"\"a + a\"\"\", (\"a\", \"a\",)),]");
}

TEST(CompilerDriver, StringRunsMergeAcrossRawBodies) {
  Node raw = element("vl-raw", {}, {text("<b>{{x}}</b>")});
  // The raw body's `{{x}}` stays as text, and the self-closing vl-raw adds nothing. So "a", the
  // raw text, "b" and "c" join into one literal before the expression.
  Template t = tmpl({text("a"), el(std::move(raw)), text("b"), el(self_closing("vl-raw")), text("c"),
                     expr("x", {"x"}), text("d")});
  EXPECT_EQ(body_of(std::move(t)),
            "[\"\"\"a<b>{{x}}</b>bc\"\"\", ExprNode(source, (0, 5,), \"\"\"x\"\"\", (\"x\",)), \"\"\"d\"\"\",]");
}

TEST(CompilerDriver, ForeignPartsTopLevelAndInRawBodyHaveOneShape) {
  Node raw = element("vl-raw", {}, {TemplateElement{foreign("{% a %}", 7, "jinja", 2, true)}});
  // "{% a %}" at 7 gives the range 7..14. A raw body emits the same ForeignNode as the top level
  // does.
  EXPECT_EQ(body_of(tmpl({TemplateElement{foreign("{% a %}", 7, "jinja", 2, true)}, el(std::move(raw))})),
            "[ForeignNode(source, (7, 14,), \"jinja\", 2, \"\"\"{% a %}\"\"\", True), "
            "ForeignNode(source, (7, 14,), \"jinja\", 2, \"\"\"{% a %}\"\"\", True),]");
}

TEST(CompilerDriver, RawBodyRefusesParsedSyntax) {
  Node raw = element("vl-raw", {}, {expr("x", {"x"})});
  EXPECT_EQ(body_of(tmpl({el(std::move(raw))})),
            "ERROR(value): Internal error: parsed Velmo syntax reached a <vl-raw> body");
}

TEST(CompilerDriver, NameDispatchCaseRules) {
  // The `vl-` prefix is matched here despite the capital C, and the `is` value is lowercased to
  // "card".
  std::string lower = body_of(tmpl({el(self_closing("vl-Component", {attr("is", "Card")}))}));
  EXPECT_NE(lower.find("\"\"\"card\"\"\""), std::string::npos) << lower;
  // An uppercase `VL-` prefix is not dispatched. The tag is written as plain markup with an end
  // tag, since it is not void.
  std::string upper = body_of(tmpl({el(self_closing("VL-COMPONENT"))}));
  EXPECT_EQ(upper, "[\"\"\"<VL-COMPONENT></VL-COMPONENT>\"\"\",]");
  // A member that no group took is a component named after it.
  std::string stray = body_of(tmpl({el(element("vl-else", {}, {text("x")}))}));
  EXPECT_NE(stray.find("ComponentNode(source"), std::string::npos) << stray;
  EXPECT_NE(stray.find("\"\"\"else\"\"\""), std::string::npos) << stray;
}

// ---- rendering ----

std::string render(const GeneratedValue& v) {
  std::string out;
  velmo::lang::render_python_value(out, v);
  return out;
}

struct RenderCase {
  const char* label;
  GeneratedValue value;
  const char* expected;
};

class PythonRendering : public ::testing::TestWithParam<RenderCase> {};

TEST_P(PythonRendering, WritesValidLiterals) { EXPECT_EQ(render(GetParam().value), GetParam().expected); }

// `s` renders as a triple-quoted str literal, and `q` as a one-line double-quoted name.
GeneratedValue s(std::string t) { return GeneratedValue::str(std::move(t)); }
GeneratedValue q(std::string t) { return GeneratedValue::quoted_name(std::move(t)); }

// Every literal holds exactly its text: quotes and backslashes cannot end it
// early, and what Python source cannot hold raw (NUL, surrogates, bytes that
// are not UTF-8) is escaped to the character a Python decoder gives it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PythonRendering,
    ::testing::Values(
        RenderCase{"str_quotes_and_trailing_backslash", s("a\"\"\"b\\"), "\"\"\"a\\\"\\\"\\\"b\\\\\"\"\""},
        RenderCase{"str_backslash_before_quote", s("\\\""), "\"\"\"\\\\\\\"\"\"\""},
        RenderCase{"str_keeps_line_feed_and_tab", s("a\r\n\tb"), "\"\"\"a\\r\n\tb\"\"\""},
        RenderCase{"str_nul", s({"a\0b", 3}), "\"\"\"a\\x00b\"\"\""},
        RenderCase{"str_lone_surrogates", s("\xed\xa0\x80\xed\xbf\xbf"), "\"\"\"\\ud800\\udfff\"\"\""},
        RenderCase{"str_invalid_bytes", s("a\xff\xc3(\xe2\x82"), "\"\"\"a\\udcff\\udcc3(\\udce2\\udc82\"\"\""},
        RenderCase{"str_overlong", s("\xc0\xaf\xe0\x80\xaf"),
                   "\"\"\"\\udcc0\\udcaf\\udce0\\udc80\\udcaf\"\"\""},
        RenderCase{"str_non_ascii_as_is", s("\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"),
                   "\"\"\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\"\"\""},
        RenderCase{"name_identifier_unchanged", q("n\xc3\xa4me_1"), "\"n\xc3\xa4me_1\""},
        RenderCase{"name_injection", q("x\", __import__(\"os\"), \""),
                   "\"x\\\", __import__(\\\"os\\\"), \\\"\""},
        RenderCase{"name_controls", q({"a\\\n\r\t\x1b\x7f\0", 8}), "\"a\\\\\\n\\r\\t\\x1b\\x7f\\x00\""},
        RenderCase{"empty_containers_and_call", GeneratedValue::call("F", {GeneratedValue::tuple({}),
                                                                             GeneratedValue::list({})}),
                   "F((), [])"},
        RenderCase{"one_item_tuple_and_bare_call",
                   GeneratedValue::tuple({GeneratedValue::call("G", {}), GeneratedValue::int_(18446744073709551615u),
                                          GeneratedValue::bool_(false)}),
                   "(G(), 18446744073709551615, False,)"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- elements ----

struct ElementCase {
  // A builder rather than a Template, so each run gets a fresh tree.
  const char* label;
  std::function<Template()> build;
  const char* expected;
};

class CompilerElementEmission : public ::testing::TestWithParam<ElementCase> {};

TEST_P(CompilerElementEmission, RendersExactly) { EXPECT_EQ(body_of(GetParam().build()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CompilerElementEmission,
    ::testing::Values(
        ElementCase{"static_markup",
                    [] {
                      // The double-quoted value gets its quotes escaped inside the literal, and
                      // `hidden` has no value, so it is written bare.
                      return tmpl({el(element("a", {attr("href", "/x", HtmlAttrKind::Static, 3), attr("hidden")},
                                              {text("go")}))});
                    },
                    "[\"\"\"<a href=\\\"/x\\\" hidden>go</a>\"\"\",]"},
        ElementCase{"single_quotes_and_unquoted",
                    [] {
                      // A quote char of `'` keeps single quotes. A quote char of 0 writes the
                      // value unquoted.
                      return tmpl({el(element("a", {attr("href", "/x", HtmlAttrKind::Static, 3, '\''),
                                                    attr("rel", "x", HtmlAttrKind::Static, 3, 0)},
                                              {}))});
                    },
                    "[\"\"\"<a href='/x' rel=x></a>\"\"\",]"},
        ElementCase{"empty_value_is_dropped",
                    [] { return tmpl({el(self_closing("input", {attr("value", "")}))}); },
                    "[\"\"\"<input value/>\"\"\",]"},
        ElementCase{"void_any_case", [] { return tmpl({el(self_closing("BR"))}); }, "[\"\"\"<BR/>\"\"\",]"},
        ElementCase{"non_void_self_closing", [] { return tmpl({el(self_closing("div"))}); },
                    "[\"\"\"<div></div>\"\"\",]"},
        ElementCase{"end_tag_from_start_name",
                    [] {
                      // The end tag is rebuilt from the start tag's name, so the written "</div
                      // >" becomes "</DIV>".
                      Node n = element("DIV", {}, {text("x")});
                      n.with_body()->end_tag.token.set_content("</div  >");
                      return tmpl({el(std::move(n))});
                    },
                    "[\"\"\"<DIV>x</DIV>\"\"\",]"},
        ElementCase{"morph_ignore",
                    [] { return tmpl({el(element("p", {attr("#vl-ignore", nullptr, HtmlAttrKind::Meta)}, {text("x")}))}); },
                    "[\"\"\"<p data-velmo-morph=\\\"ignore\\\">x</p>\"\"\",]"},
        ElementCase{"dynamic_element",
                    [] {
                      // An expression attribute makes the element dynamic. The markup splits into
                      // "<p", an ElementAttrsNode over the start tag (0..25) holding every
                      // attribute, and ">x</p>".
                      HtmlAttr title = with_used(attr("title", "t", HtmlAttrKind::Expression, 13), {"t"});
                      title.token.set_end_index(24);
                      Node n = element("p", {attr("class", "a", HtmlAttrKind::Static, 3), title}, {text("x")});
                      n.with_body()->start_tag.token.set_end_index(25);
                      return tmpl({el(std::move(n))});
                    },
                    "[\"\"\"<p\"\"\", ElementAttrsNode(source, (0, 25,), (StaticHtmlAttr(source, (3, 12,), "
                    "\"\"\"class\"\"\", \"\"\"a\"\"\", ()), ExprHtmlAttr(source, (13, 24,), \"\"\"title\"\"\", "
                    "\"\"\"t\"\"\", (\"t\",)),), (\"t\",)), \"\"\">x</p>\"\"\",]"},
        ElementCase{"bare_attribute_in_dynamic_element",
                    [] {
                      // `:vl-x` makes this element dynamic, and inside the attrs node the bare
                      // `hidden` is rendered as True. The ranges are 3..9 for "hidden" and 10..19
                      // for `:vl-x="1"`.
                      return tmpl({el(element("p", {attr("hidden", nullptr, HtmlAttrKind::Static, 3),
                                                    attr(":vl-x", "1", HtmlAttrKind::Static, 10)},
                                              {}))});
                    },
                    "[\"\"\"<p\"\"\", ElementAttrsNode(source, (0, 20,), (StaticHtmlAttr(source, (3, 9,), "
                    "\"\"\"hidden\"\"\", True, ()), StaticHtmlAttr(source, (10, 19,), \"\"\":vl-x\"\"\", "
                    "\"\"\"1\"\"\", ()),), ()), \"\"\"></p>\"\"\",]"},
        ElementCase{"element_key",
                    [] {
                      // `#vl-key` becomes an ElementKeyNode around an ExprHtmlAttr spanning 4..21.
                      // It is not written as markup.
                      return tmpl({el(element(
                          "li", {with_used(attr("#vl-key", "item.id", HtmlAttrKind::Meta, 4), {"item"})}, {}))});
                    },
                    "[\"\"\"<li\"\"\", ElementKeyNode(ExprHtmlAttr(source, (4, 21,), \"\"\"#vl-key\"\"\", "
                    "\"\"\"item.id\"\"\", (\"item\",))), \"\"\"></li>\"\"\",]"},
        ElementCase{"names_unique_after_nfkc",
                    [] {
                      // Each attribute keeps its own spelling, but the element's used-name tuple
                      // holds one entry, "fi", for both.
                      return tmpl({el(element("p",
                                              {with_used(attr("a", "x", HtmlAttrKind::Expression, 3), {"\xef\xac\x81"}),
                                               with_used(attr("b", "y", HtmlAttrKind::Expression, 9), {"fi"})},
                                              {}))});
                    },
                    "[\"\"\"<p\"\"\", ElementAttrsNode(source, (0, 15,), (ExprHtmlAttr(source, (3, 8,), "
                    "\"\"\"a\"\"\", \"\"\"x\"\"\", (\"\xef\xac\x81\",)), ExprHtmlAttr(source, (9, 14,), "
                    "\"\"\"b\"\"\", \"\"\"y\"\"\", (\"fi\",)),), (\"fi\",)), \"\"\"></p>\"\"\",]"},
        ElementCase{"verbatim_foreign_start_tag",
                    [] {
                      // A foreign part in the start tag keeps the start tag verbatim around it:
                      // "<div ", a ForeignNode at 5..7, then ">c". The end tag is also kept as
                      // written, unlike in end_tag_from_start_name.
                      Node n = element("div", {}, {text("c")});
                      auto* wb = n.with_body();
                      wb->start_tag.token = tok("<div XX>", 0);
                      wb->start_tag.foreign_parts.push_back(foreign("XX", 5));
                      wb->end_tag.token = tok("</div >", 9);
                      return tmpl({el(std::move(n))});
                    },
                    "[\"\"\"<div \"\"\", ForeignNode(source, (5, 7,), \"p\", 0, \"\"\"XX\"\"\", False), "
                    "\"\"\">c</div >\"\"\",]"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CompilerAttributes, FillDataBindingAndWholeName) {
  HtmlAttr data = attr("data", "{a, b as c, **more}", HtmlAttrKind::Static, 9);
  FillDataPattern p;
  // Each field is a pair of source name and bound name. With the rest name they render as
  // FillDataBinding(((a, a), (b, c)), "more").
  p.fields.push_back({tok("a"), tok("a")});
  p.fields.push_back({tok("b"), tok("c")});
  p.rest = tok("more");
  data.fill_data_pattern = p;
  std::string out = body_of(tmpl({el(self_closing("vl-fill", {data}))}));
  EXPECT_NE(out.find("FillDataBinding(((\"a\", \"a\",), (\"b\", \"c\",),), \"more\")"), std::string::npos) << out;
  // With no rest name, the binding ends in an empty string.
  p.rest.reset();
  data.fill_data_pattern = p;
  out = body_of(tmpl({el(self_closing("vl-fill", {data}))}));
  EXPECT_NE(out.find("(\"b\", \"c\",),), \"\")"), std::string::npos) << out;
  FillDataPattern whole;
  // The whole name is NFKC-normalized to "row" and emitted as an ordinary static value.
  whole.whole = tok("\xef\xbd\x92ow");  // full-width r
  data.fill_data_pattern = whole;
  out = body_of(tmpl({el(self_closing("vl-fill", {data}))}));
  EXPECT_NE(out.find("\"\"\"data\"\"\", \"\"\"row\"\"\", ()"), std::string::npos) << out;
}

TEST(CompilerAttributes, TemplateFragmentValueAndForeignBase) {
  HtmlAttr a = attr(":vl-html", "  <><b>x</b></>  ", HtmlAttrKind::Template, 3);
  // inner value starts at 3 + 8 + 2 = 13; the fragment body at 13 + 2 + 2.
  a.foreign_parts.push_back(foreign("b", 18));
  a.foreign_parts.push_back(foreign("zz", 40));  // outside the fragment: skipped
  std::string out = body_of(tmpl({el(element("div", {a}, {}))}));
  // The range 3..31 is 3 plus `:vl-html="` (10 bytes), the 17-byte value and the closing quote.
  // Only the part at 18..19 is kept, and 17 is the fragment body's base offset.
  EXPECT_NE(out.find("TemplateHtmlAttr(source, (3, 31,), \"\"\":vl-html\"\"\", \"\"\"<b>x</b>\"\"\", (), "
                     "((18, 19, \"p\", 0, False,),), 17)"),
            std::string::npos)
      << out;
  // A template value on an ordinary element is not turned into verbatim text.
  EXPECT_EQ(out.rfind("[\"\"\"<div\"\"\", ElementAttrsNode", 0), 0u) << out;
}

TEST(CompilerAttributes, ForeignStaticValueIsSplit) {
  HtmlAttr a = attr("title", "a{x}\xc3\xa9", HtmlAttrKind::Static, 5);  // inner value at 12..19
  a.foreign_parts.push_back(foreign("{x}", 13));
  Node n = element("vl-card", {a}, {});
  // The value splits into "a", the ForeignNode at 13..16 and "é".
  std::string out = body_of(tmpl({el(std::move(n))}));
  EXPECT_NE(out.find("ForeignHtmlAttr(source, (5, 19,), \"\"\"title\"\"\", (\"\"\"a\"\"\", ForeignNode(source, (13, "
                     "16,), \"p\", 0, \"\"\"{x}\"\"\", False), \"\"\"\xc3\xa9\"\"\",), ())"),
            std::string::npos)
      << out;
}

TEST(CompilerAttributes, SplitErrors) {
  // "aéz" is four bytes at 12..16, and `é` takes bytes 13 and 14.
  HtmlAttr a = attr("title", "a\xc3\xa9z", HtmlAttrKind::Static, 5);  // inner value at 12..16
  a.foreign_parts.push_back(foreign("z", 15));
  a.foreign_parts.back().token.set_start_index(14);  // inside the two-byte character
  EXPECT_EQ(body_of(tmpl({el(element("vl-card", {a}, {}))})),
            "ERROR(value): Internal error: literal source range 12..14 is not valid UTF-8");
  // The range 12..13 lies inside the value but is rejected because it comes after the part at 15.
  // Parts must be listed in source order.
  a.foreign_parts = {foreign("z", 15), foreign("a", 12)};
  EXPECT_EQ(body_of(tmpl({el(element("vl-card", {a}, {}))})),
            "ERROR(value): Internal error: foreign source 12..13 does not fit token 12..16");
  // 15..19 runs past the value's end at 16.
  a.foreign_parts = {foreign("zzzz", 15)};
  EXPECT_EQ(body_of(tmpl({el(element("vl-card", {a}, {}))})),
            "ERROR(value): Internal error: foreign source 15..19 does not fit token 12..16");
  HtmlAttr bare = attr("title");
  bare.foreign_parts.push_back(foreign("z", 15));
  EXPECT_EQ(body_of(tmpl({el(element("vl-card", {bare}, {}))})),
            "ERROR(value): Internal error: foreign attribute 'title' has no value");
}

TEST(CompilerAttributes, MetadataErrors) {
  // A key made only of spaces counts as having no expression value.
  HtmlAttr key = attr("#vl-key", "  ", HtmlAttrKind::Meta);
  EXPECT_EQ(body_of(tmpl({el(element("li", {key}, {}))})),
            "ERROR(value): Internal error: '#vl-key' reached the compiler without its expression value");
  HtmlAttr other = attr("#vl-other", "x", HtmlAttrKind::Meta);
  EXPECT_EQ(body_of(tmpl({el(element("li", {other}, {}))})),
            "ERROR(value): Internal error: unexpected '#vl-*' attribute '#vl-other' reached the compiler (the "
            "parser accepts only '#vl-key' and '#vl-ignore')");
  // On vl-slot the same attribute reaches ordinary attribute compilation and gets a different
  // message.
  EXPECT_EQ(body_of(tmpl({el(element("vl-slot", {other}, {}))})),
            "ERROR(value): Internal error: '#vl-*' attribute '#vl-other' reached ordinary attribute compilation");
}

// ---- control flow ----

TEST(CompilerControlFlow, DirectiveChainBecomesOneIfNode) {
  Node a = element("p", {with_used(attr("vl-if", "ok", HtmlAttrKind::Expression, 3), {"ok"})}, {text("A")});
  Node b = element("p", {attr("vl-else")}, {text("B")}, 19);
  // The chain becomes one IfNode with branches (0, 19) and (19, 35). The vl-if value is renamed
  // "cond", the vl-else branch has no condition, and the directives are removed from the markup.
  // The group's used names are ("ok",).
  EXPECT_EQ(body_of(tmpl({el(std::move(a)), el(std::move(b))})),
            "[IfNode(source, (((0, 19,), (ExprHtmlAttr(source, (3, 13,), \"\"\"cond\"\"\", \"\"\"ok\"\"\", "
            "(\"ok\",)),), [\"\"\"<p>A</p>\"\"\",], (),), ((19, 35,), (), [\"\"\"<p>B</p>\"\"\",], (),),), "
            "(\"ok\",)),]");
}

TEST(CompilerControlFlow, WhitespaceBetweenMembersDropsAndAfterReturns) {
  Node i = element("vl-if", {with_used(attr("cond", "a", HtmlAttrKind::Expression, 7), {"a"})}, {text("1")});
  Node e = element("vl-elif", {with_used(attr("cond", "a", HtmlAttrKind::Expression, 9), {"a"})}, {text("2")});
  Node x = self_closing("vl-else");
  std::string out =
      body_of(tmpl({el(std::move(i)), text("\n  "), el(std::move(e)), text(" "), el(std::move(x)), text("\n"),
                    el(element("div", {}, {}))}));
  // Whitespace between members is dropped. The "\n" after the last member is kept and joins the
  // div's markup.
  EXPECT_EQ(out.find("\"\"\"\n  \"\"\""), std::string::npos) << out;
  EXPECT_NE(out.find("], (),), ((0, 10,), (), [], (),),), (\"a\",)), \"\"\"\n<div></div>\"\"\",]"), std::string::npos)
      << out;
  // Other text ends the group: the vl-elif stands alone as a component.
  Node i2 = element("vl-if", {}, {});
  Node e2 = element("vl-elif", {}, {});
  // Text that is not whitespace ends the group, so the vl-elif is compiled as a component.
  out = body_of(tmpl({el(std::move(i2)), text("x"), el(std::move(e2))}));
  EXPECT_NE(out.find("\"\"\"x\"\"\", ComponentNode("), std::string::npos) << out;
}

TEST(CompilerControlFlow, ConditionWrapsLoopAndDroppedDirectiveValue) {
  HtmlAttr each = with_used(attr("vl-for", "x in xs", HtmlAttrKind::Expression, 4), {"xs"});
  HtmlAttr cond = with_used(attr("vl-if", "x", HtmlAttrKind::Expression, 20), {"x"});
  Node li = element("li", {each, cond}, {text("i")});
  li.with_body()->introduced_variables.push_back(tok("x", 11));
  std::string out = body_of(tmpl({el(std::move(li))}));
  // With vl-for and vl-if on one element, the IfNode wraps the ForNode. The loop attribute is
  // renamed "each" and carries the introduced x.
  EXPECT_EQ(out.rfind("[IfNode(source, (((0, ", 0), 0u) << out;
  auto loop = out.find("ForNode(source, (((0, ");
  ASSERT_NE(loop, std::string::npos) << out;
  EXPECT_NE(out.find("\"\"\"each\"\"\", \"\"\"x in xs\"\"\"", loop), std::string::npos) << out;
  EXPECT_NE(out.find("[\"\"\"<li>i</li>\"\"\",], (\"x\",),),), (\"xs\",))"), std::string::npos) << out;

  Node p = element("p", {attr("vl-else", "junk")}, {});
  // A value written on vl-else is dropped, leaving the branch with an empty condition tuple.
  out = body_of(tmpl({el(element("vl-if", {}, {})), el(std::move(p))}));
  EXPECT_NE(out.find("((0, 23,), (), [\"\"\"<p></p>\"\"\",], (),)"), std::string::npos) << out;
}

TEST(CompilerControlFlow, GroupUsedNamesDistinctAndExactPositionsRemoved) {
  HtmlAttr cond = with_used(attr("vl-if", "a", HtmlAttrKind::Expression, 3), {"a"});
  Node p = element("p", {cond}, {});
  // The element also reads `a` elsewhere: that entry stays.
  p.with_body()->used_variables.push_back(tok("a", 40));
  Node q = element("vl-elif", {with_used(attr("cond", "a", HtmlAttrKind::Expression, 3), {"a", "b"})}, {});
  std::string out = body_of(tmpl({el(std::move(p)), el(std::move(q))}));
  // `a` appears three times across the group, yet the group's tuple holds each name once: ("a",
  // "b",).
  EXPECT_NE(out.find("(\"a\", \"b\",)),]"), std::string::npos) << out;
}

// ---- components ----

TEST(CompilerComponents, ComponentCallAndMetadata) {
  std::string out = body_of(tmpl({el(self_closing("vl-Card", {attr("title", "x", HtmlAttrKind::Static, 9)}))}));
  // The component name is lowercased. The final False matches the contains_fills flag that
  // VlElement sets to True.
  EXPECT_EQ(out,
            "[ComponentNode(source, (0, 20,), (StaticHtmlAttr(source, (9, 18,), \"\"\"title\"\"\", \"\"\"x\"\"\", "
            "()),), [], (), \"\"\"card\"\"\", False),]");
  HtmlAttr key = with_used(attr("#vl-key", "item.id", HtmlAttrKind::Meta, 9), {"item"});
  HtmlAttr ignore = attr("#vl-ignore", nullptr, HtmlAttrKind::Meta, 27);
  out = body_of(tmpl({el(self_closing("vl-card", {key, ignore}))}));
  // Key and ignore metadata go into a trailing ("range", ...) tuple, and the key's "item" joins
  // the used names.
  EXPECT_NE(out.find("(), [], (\"item\",), \"\"\"card\"\"\", False, (\"range\", (\"key\", ExprHtmlAttr(source, (9, 26,), "
                     "\"\"\"#vl-key\"\"\", \"\"\"item.id\"\"\", (\"item\",)),), (\"morph\", \"ignore\",),))"),
            std::string::npos)
      << out;
  out = body_of(tmpl({el(self_closing("vl-card", {key, key}))}));
  EXPECT_EQ(out, "ERROR(value): Internal error: duplicate '#vl-key' metadata on component tag");
  out = body_of(tmpl({el(self_closing("vl-card", {attr("#vl-x", nullptr, HtmlAttrKind::Meta)}))}));
  EXPECT_EQ(out, "ERROR(value): Internal error: unexpected '#vl-*' attribute '#vl-x' on component tag");
}

TEST(CompilerComponents, ErrorOrderChildrenBeforeMetadata) {
  Node raw = element("vl-raw", {}, {expr("x", {"x"})});
  Node card = element("vl-card", {attr("#vl-x", nullptr, HtmlAttrKind::Meta)}, {el(std::move(raw))});
  // Children are compiled before metadata is checked, so the raw-body error is reported instead of
  // the bad `#vl-x`.
  EXPECT_EQ(body_of(tmpl({el(std::move(card))})),
            "ERROR(value): Internal error: parsed Velmo syntax reached a <vl-raw> body");
}

TEST(CompilerComponents, VlComponentStaticAndDynamic) {
  // A static `is` names the component "card" and is used up, so it is not passed as an attribute.
  std::string a = body_of(tmpl({el(self_closing("vl-component", {attr("is", "Card", HtmlAttrKind::Static, 14)}))}));
  EXPECT_NE(a.find("(), [], (), \"\"\"card\"\"\", False)"), std::string::npos) << a;
  EXPECT_EQ(a.find("StaticHtmlAttr"), std::string::npos) << a;
  // With another attribute beside it, `is` is passed as an ordinary attribute and the call is
  // named "component". An empty `is` gives the same name.
  std::string b = body_of(tmpl({el(self_closing("vl-component", {attr("is", "Card"), attr("vl-bind", "x")}))}));
  EXPECT_NE(b.find("\"\"\"is\"\"\", \"\"\"Card\"\"\""), std::string::npos) << b;
  EXPECT_NE(b.find("\"\"\"component\"\"\""), std::string::npos) << b;
  std::string c = body_of(tmpl({el(self_closing("vl-component", {attr("is", "")}))}));
  EXPECT_NE(c.find("\"\"\"component\"\"\""), std::string::npos) << c;
  EXPECT_EQ(body_of(tmpl({el(self_closing("vl-component", {attr("is", "a"), attr("vl-is", "b")}))})),
            "ERROR(syntax): <vl-component> accepts either 'is' or 'vl-is', not both");
}

TEST(CompilerComponents, VlElement) {
  // A static `is` writes plain markup. The attribute name `IS` is matched in any case.
  EXPECT_EQ(body_of(tmpl({el(element("vl-element", {attr("IS", "div"), attr("id", "a")}, {text("x")}))})),
            "[\"\"\"<div id=\\\"a\\\">x</div>\"\"\",]");
  // A void tag accepts children that are only whitespace and is written self-closing.
  EXPECT_EQ(body_of(tmpl({el(element("vl-element", {attr("is", "br")}, {text(" \n")}))})), "[\"\"\"<br/>\"\"\",]");
  EXPECT_EQ(body_of(tmpl({el(element("vl-element", {attr("is", "br")}, {text("x")}))})),
            "ERROR(syntax): <vl-element>: void element 'br' cannot have children");
  // The rejected name is shown quoted and escaped in the message.
  EXPECT_EQ(body_of(tmpl({el(element("vl-element", {attr("is", "my \"tag\"\n")}, {}))})),
            "ERROR(syntax): <vl-element>: \"my \\\"tag\\\"\\n\" is not a valid HTML tag name");
  EXPECT_EQ(body_of(tmpl({el(element("vl-Element", {attr("is", "div"), attr("vl-IS", "x")}, {}))})),
            "ERROR(syntax): <vl-Element> accepts either 'is' or 'vl-is', not both");
  // A dynamic `vl-is` becomes a call named "element" whose metadata starts with "element".
  std::string dyn = body_of(tmpl({el(self_closing("vl-element", {attr("vl-is", "t", HtmlAttrKind::Expression),
                                                                 attr("#vl-ignore", nullptr, HtmlAttrKind::Meta)}))}));
  EXPECT_NE(dyn.find("\"\"\"element\"\"\", False, (\"element\", (\"morph\", \"ignore\",),))"), std::string::npos)
      << dyn;
  Node fills = element("vl-element", {attr("is", "div")}, {});
  fills.with_body()->contains_fills = true;
  std::string f = body_of(tmpl({el(std::move(fills))}));
  EXPECT_NE(f.find("\"\"\"element\"\"\", True)"), std::string::npos) << f;
}

TEST(CompilerComponents, SlotAndFillChildren) {
  // The two texts join into "xy". The introduced names "ﬁ" and "fi" collapse to the single entry
  // "fi".
  Node slot = element("vl-slot", {attr("name", "a", HtmlAttrKind::Static, 9)}, {text("x"), text("y")});
  slot.with_body()->used_variables.push_back(tok("u"));
  slot.with_body()->introduced_variables.push_back(tok("\xef\xac\x81"));
  slot.with_body()->introduced_variables.push_back(tok("fi"));
  // A bare vl-fill gives a FillNode with empty tuples and an empty body.
  EXPECT_EQ(body_of(tmpl({el(std::move(slot)), el(self_closing("vl-fill"))})),
            "[SlotNode(source, (0, 29,), (StaticHtmlAttr(source, (9, 17,), \"\"\"name\"\"\", \"\"\"a\"\"\", ()),), "
            "[\"\"\"xy\"\"\",], (\"u\",), (\"fi\",)), FillNode(source, (0, 10,), (), [], (), ()),]");
}

// ---- depth ----

Template nest(std::size_t depth, const char* name) {
  Template t = tmpl({text("x")});
  for (std::size_t i = 0; i < depth; ++i) {
    Template outer;  // built by moves: an initializer list would copy the tree
    // The element vector is moved in as the new element's body, so each level is built without a
    // copy.
    outer.elements.push_back(el(element(name, {}, std::move(t.elements))));
    t = std::move(outer);
  }
  return t;
}

TEST(CompilerDepth, DeepElementsCompileFlat) {
  const std::size_t depth = 100000;
  // 100,000 nested static divs come out as one literal.
  std::string out = body_of(nest(depth, "div"));
  std::string expected = "[\"\"\"";
  for (std::size_t i = 0; i < depth; ++i) expected += "<div>";
  expected += "x";
  for (std::size_t i = 0; i < depth; ++i) expected += "</div>";
  expected += "\"\"\",]";
  EXPECT_EQ(out, expected);
}

TEST(CompilerDepth, DeepErrorAndDeepCopyAreClean) {
  // The failure sits at the bottom of 100,000 levels, with a second deep tree
  // beside it that is never visited: both are released without recursion.
  for (const char* name : {"div", "vl-slot", "vl-if"}) {
    Template bad = tmpl({el(element("vl-raw", {}, {expr("x", {"x"})}))});
    for (std::size_t i = 0; i < 100000; ++i) {
      Template outer;
      outer.elements.push_back(el(element(name, {}, std::move(bad.elements))));
      bad = std::move(outer);
    }
    // The copy is deep and must be made without recursion.
    Template copy = bad;  // the binding compiles a copy
    // This second deep tree comes after the failing element and is never visited.
    copy.elements.push_back(std::move(nest(100000, name).elements[0]));
    EXPECT_EQ(body_of(std::move(copy)), "ERROR(value): Internal error: parsed Velmo syntax reached a <vl-raw> body")
        << name;
    // `bad` is untouched because only the copy was compiled.
    EXPECT_EQ(bad.elements.size(), 1u);
  }
}

TEST(CompilerDepth, DeepCallsCompile) {
  for (const char* name : {"vl-slot", "vl-if", "vl-card"}) {
    auto r = compile_template_ast(nest(100000, name));
    ASSERT_TRUE(r.has_value()) << name;
    std::string s = velmo::lang::render_python_function(std::move(r).value());
    // The rendered output must be at least 10 bytes per level.
    EXPECT_GT(s.size(), 100000u * 10);
  }
}

}  // namespace
