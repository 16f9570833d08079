// The records of a parse result live in its arena: whatever leaves the tree
// (a copy, the compiler taking the elements, a result placed in another
// template's body) must stay readable after the parse result is gone. The
// sanitizer build reads every record of these cases after the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "test_compiler_support.h"
#include "velmo_template_parser/parser.h"

using namespace velmo::template_parser;
using compiler_test::compile_text;
using compiler_test::element;
using compiler_test::tmpl;

namespace {

const char* const kSource =
    "<section class=\"card\" vl-if=\"page.visible\">\n"
    "  <h2 title=\"t\">{{ page.title }}</h2><!-- note -->\n"
    "  <ul><li vl-for=\"item in items\" data-id=\"1\">{{ item.name }}: {{ item.price }}</li></ul>\n"
    "  <img src=\"/a.png\" alt=\"a\">\n"
    "</section>\n";

Template parse(const std::string& source) {
  auto r = parse_template_source(source, velmo::lang::language_provider_for(velmo::lang::kPython), nullptr);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(r).value() : Template{};
}

TEST(RecordArena, ParseResultsHoldTheirArena) {
  Template t = parse(kSource);
  EXPECT_TRUE(t.arena != nullptr);
  EXPECT_TRUE(Template(t).arena == nullptr);  // a copy belongs to no parse
}

TEST(RecordArena, CopyOutlivesTheParseResult) {
  std::optional<Template> parsed = parse(kSource);
  const std::string text = repr(*parsed);
  Template copy = *parsed;
  Template element_body = parsed->elements.at(0).node()->with_body()->body;
  parsed.reset();
  EXPECT_EQ(repr(copy), text);
  EXPECT_EQ(repr(element_body), repr(copy.elements.at(0).node()->with_body()->body));
}

TEST(RecordArena, CompilerTakingTheElementsKeepsTheArena) {
  Template t = parse(kSource);
  const std::string from_copy = compile_text(t);
  EXPECT_EQ(compile_text(std::move(t)), from_copy);
  EXPECT_EQ(from_copy.rfind("ERROR", 0), std::string::npos) << from_copy;
}

TEST(RecordArena, MovedAndAssignedResultsStayWhole) {
  Template a = parse(kSource);
  const std::string text = repr(a);
  Template b = std::move(a);
  a = parse("<p>{{ other }}</p>");
  EXPECT_EQ(repr(b), text);
  b = std::move(a);
  EXPECT_EQ(repr(b), repr(parse("<p>{{ other }}</p>")));
}

// A parse result placed as the body of a node of another template: its
// nested bodies are released after it, and its arena must wait for them.
TEST(RecordArena, ResultInsideAnotherBodyIsReleasedSafely) {
  std::string deep;
  for (int i = 0; i < 50; ++i) deep += "<div a=\"" + std::to_string(i) + "\">";
  deep += "{{ x }}";
  for (int i = 0; i < 50; ++i) deep += "</div>";
  Template inner = parse(deep);
  const std::string inner_text = repr(inner);
  Template outer = tmpl({TemplateElement{element("wrap", {}, {})}});
  outer.elements.at(0).node()->with_body()->body = std::move(inner);
  EXPECT_EQ(repr(outer.elements.at(0).node()->with_body()->body), inner_text);
  Template copy = outer;
  EXPECT_TRUE(copy == outer);
}

// A failed parse releases what it had built before its arena.
TEST(RecordArena, FailedParseReleasesItsRecords) {
  auto r = parse_template_source("<div><p class=\"x\">{{ a }}</p><span>",
                                 velmo::lang::language_provider_for(velmo::lang::kPython), nullptr);
  EXPECT_FALSE(r.has_value());
}

bool arena_only(const TemplateElement& e) {
  if (const auto* node = std::get_if<Owned<Node>>(&e.value)) return node->arena_only();
  const auto* expr = std::get_if<Owned<Expr>>(&e.value);
  return expr && expr->arena_only();
}

// Nodes and expressions that hold nothing outside the arena are released
// with it, without a walk: their comment and variable lists, shared with
// the levels above, are the arena's too. A node holding a text of its own
// on the heap (or above one that does) is released the ordinary way.
TEST(RecordArena, RecordsHoldingNothingElseAreLeftToTheArena) {
  struct Case {
    const char* source;
    std::vector<bool> top_level;  // arena_only of each top-level node and expression, in order
  };
  const Case cases[] = {
      {"<div class=\"a\"><p>text <b>bold</b></p><br></div>", {true}},
      {"<div><p>{{ x }}</p></div><span>plain</span>", {true, true}},
      {"<div><!-- c --></div><img src=\"a\">", {true, true}},
      {"<ul><li vl-for=\"i in items\">{{ i }} {{ j }}</li></ul>", {true}},
      {"<a vl-href=\"url\">link</a><i></i>", {true, true}},
      {"<a href=\"{{ url }}\">static</a>", {true}},
      {"<vl-slot></vl-slot><p>x</p>", {true, true}},  // the slot is listed by its container
      {"{{ a.b(c) }} text {{ 1 }}<p>{{ d }}</p>", {true, true, true}},
      {"{{ a # note\n }}", {true}},
  };
  for (const Case& c : cases) {
    Template t = parse(c.source);
    std::vector<bool> got;
    for (const TemplateElement& e : t.elements)
      if (e.node() || e.expr()) got.push_back(arena_only(e));
    EXPECT_EQ(got, c.top_level) << c.source;
  }
}

// Reaching a node for change clears its mark, whatever the change then adds
// to it; a copy belongs to no arena and is never marked.
TEST(RecordArena, ChangedAndCopiedNodesAreReleasedTheOrdinaryWay) {
  Template t = parse("<div><p>x</p></div><span>y</span>");
  ASSERT_TRUE(arena_only(t.elements.at(0)));
  Template copy = t;
  EXPECT_FALSE(arena_only(copy.elements.at(0)));
  const Template& read = t;
  EXPECT_EQ(read.elements.at(0).node()->start_tag().name.content(), "div");  // reading keeps the mark
  EXPECT_TRUE(arena_only(t.elements.at(0)));
  Node* div = t.elements.at(0).node();
  EXPECT_FALSE(arena_only(t.elements.at(0)));
  {
    RecordArena::Scope heap(nullptr);
    div->with_body()->start_tag.comments.push_back(Comment{Token{std::string("<!--c-->"), 0, 8, {1, 1}}, Token{}});
    div->with_body()->start_tag.name.set_content(std::string("section"));  // owned on the heap
  }
  EXPECT_TRUE(arena_only(t.elements.at(1)));
  EXPECT_TRUE(copy == parse("<div><p>x</p></div><span>y</span>"));
}

// The compiler changes the records of a parse result it is handed (a
// vl-element takes its static tag name, which is owned on the heap): the
// sanitizer build finds a leak if a changed node kept its mark.
TEST(RecordArena, CompilerChangingAParseResultLeaksNothing) {
  const std::string source = "<div><vl-element is=\"section\" class=\"a\">x</vl-element></div><p>y</p>";
  Template t = parse(source);
  ASSERT_TRUE(arena_only(t.elements.at(0)));
  const std::string from_copy = compile_text(t);
  EXPECT_EQ(compile_text(std::move(t)), from_copy);
  EXPECT_NE(from_copy.find("section"), std::string::npos) << from_copy;
}

}  // namespace

// Released arenas leave their blocks for the next parse: results made in
// reused blocks read the same, and an earlier result still held is not
// disturbed by later parses and releases.
TEST(RecordArena, ReusedBlocksHoldFreshRecords) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += kSource;
  const std::string big_text = repr(parse(big));
  Template held = parse(kSource);
  const std::string held_text = repr(held);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(repr(parse(big)), big_text);
    EXPECT_EQ(repr(parse("<p>{{ other }}</p>")), repr(parse("<p>{{ other }}</p>")));
  }
  EXPECT_EQ(repr(held), held_text);
}

// Token texts made by a parse are views of the parse's copy of the template:
// the caller's buffer may change or go away as soon as the parse returns.
TEST(TokenText, ParsedTextsDoNotReadTheCallersBuffer) {
  std::string source = kSource;
  Template t = parse(source);
  const std::string text = repr(t);
  std::fill(source.begin(), source.end(), 'x');
  source.clear();
  source.shrink_to_fit();
  EXPECT_EQ(repr(t), text);
  const HtmlStartTag& tag = t.elements.at(0).node()->start_tag();
  EXPECT_EQ(tag.name.content(), "section");
  EXPECT_EQ(tag.attrs.at(0).inner_value->content(), "card");  // a slice of the value's text
}

// Outside a parse a text owns its bytes: copies, assignments and slices are
// independent of the text they came from, and of any parse result.
TEST(TokenText, OwnedOutsideAParse) {
  std::optional<Template> parsed = parse(kSource);
  Token name = parsed->elements.at(0).node()->start_tag().name;
  TokenText value = parsed->elements.at(0).node()->start_tag().attrs.at(0).value->content();
  TokenText inner = value.substr(1, 4);
  parsed.reset();
  EXPECT_EQ(name.content(), "section");
  EXPECT_EQ(value, "\"card\"");
  EXPECT_EQ(inner, "card");

  TokenText a = std::string("alpha");
  TokenText b = a;
  b = "beta";
  TokenText& same = a;  // through a reference, which the compiler does not take for a slip
  a = same;  // self-assignment keeps the text
  EXPECT_EQ(a, "alpha");
  EXPECT_EQ(b, "beta");
  TokenText c = std::move(b);
  EXPECT_EQ(c, "beta");
  EXPECT_TRUE(b.empty());  // NOLINT: a moved-from text is empty
  EXPECT_EQ("<" + c + ">", "<beta>");
  EXPECT_EQ(std::string(c) + "!", "beta!");
  EXPECT_TRUE(TokenText() == "");
  EXPECT_TRUE(a < "beta");
  EXPECT_EQ(Token({"x", 0, 1, {1, 1}}), Token({std::string("x"), 0, 1, {1, 1}}));
}

// A parse's tokens read their text and position from the parse's source; a
// copy that may outlive the parse holds its own, with the same values.
TEST(Token, CompactInTheParseAndWideOutsideIt) {
  std::optional<Template> parsed = parse(kSource);
  const HtmlStartTag& tag = parsed->elements.at(0).node()->start_tag();
  EXPECT_TRUE(tag.name.is_compact());
  EXPECT_EQ(sizeof(Token), 16u);
  Token copy = tag.name;       // no arena current: holds its own
  Token moved = Token(tag.token);
  const HtmlAttr& vl_if = tag.attrs.at(1);
  Token inner = *vl_if.inner_value;
  EXPECT_FALSE(copy.is_compact());
  EXPECT_EQ(copy, tag.name);
  EXPECT_EQ(inner.content(), "page.visible");
  auto position = [](const Token& t) {
    return std::make_tuple(std::string(t.content()), t.start_index(), t.end_index(), t.line_col());
  };
  auto before = std::make_tuple(position(copy), position(moved), position(inner));
  {
    // Under a scope that borrows, a copy stays compact.
    SharedListBorrowScope borrow;
    Token shared = tag.name;
    EXPECT_TRUE(shared.is_compact());
  }
  parsed.reset();
  parse("<b>" + std::string(4000, 'x') + "</b>");  // reuses the released blocks
  EXPECT_EQ(std::make_tuple(position(copy), position(moved), position(inner)), before);
  EXPECT_EQ(position(copy), std::make_tuple(std::string("section"), 1u, 8u, std::make_pair(1ul, 2ul)));
}

TEST(Token, ChangedValuesAreHeldAndPartsAdvanceOverLines) {
  Template t = parse("<p>\n  <i>a\u00e9\nb</i></p>");
  Token text = t.elements.at(0).node()->with_body()->body.elements.at(1).node()->with_body()->body.elements.at(0)
                   .text()->token;
  EXPECT_EQ(text.content(), "a\u00e9\nb");
  EXPECT_EQ(text.line_col(), std::make_pair(2ul, 6ul));
  Token part = text.part(4, 5);  // "b", after the line feed
  EXPECT_EQ(part.content(), "b");
  EXPECT_EQ(part.start_index(), text.start_index() + 4);
  EXPECT_EQ(part.line_col(), std::make_pair(3ul, 1ul));
  Token held{"a\u00e9\nb", 9, 14, {2, 6}};  // the same values, held
  EXPECT_EQ(held.part(4, 5), part.part(0, 1));
  text.set_content("zz");
  EXPECT_EQ(text.content(), "zz");
  EXPECT_EQ(text.line_col(), std::make_pair(2ul, 6ul));
  text.set_end_index(99);
  EXPECT_EQ(text.end_index(), 99u);
  EXPECT_EQ(text.start_index(), part.start_index() - 4);
  EXPECT_TRUE(OptionalToken() == std::nullopt);
  EXPECT_FALSE(OptionalToken(Token{}) == std::nullopt);
}
