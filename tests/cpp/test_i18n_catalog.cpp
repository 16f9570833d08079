/*
 * Unit tests for the compiler's text checks. They cover bidi-control detection in raw UTF-8 and in
 * escape sequences, canonical integer and decimal forms, the catalog digest and entry index, the
 * source spans of placeables, and variable collection from parsed Fluent patterns. The helpers in
 * the anonymous namespace parse a source into a Fluent resource and keep the source text beside
 * it. That way the byte offsets a check returns can be sliced back out of the same text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fluent/parser.h"
#include "velmo_i18n/common/text_checks.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/params.h"

using namespace velmo;
using namespace velmo::i18n;

TEST(I18nTextChecks, BidiControls) {
  EXPECT_TRUE(contains_bidi_control("\xe2\x80\x8f"));               // U+200F
  EXPECT_TRUE(contains_bidi_control("ab\xd8\x9c"));                 // U+061C
  EXPECT_TRUE(contains_bidi_control("x\xe2\x80\xaa"));              // U+202A
  EXPECT_TRUE(contains_bidi_control("\xe2\x81\xa9"));               // U+2069
  EXPECT_FALSE(contains_bidi_control(""));
  // Neighbouring format characters are not counted: U+200D, the line and paragraph separators,
  // U+2065 and U+202F.
  EXPECT_FALSE(contains_bidi_control("\xe2\x80\x8d"));              // U+200D
  EXPECT_FALSE(contains_bidi_control("\xe2\x80\xa8\xe2\x80\xa9"));  // U+2028, U+2029
  EXPECT_FALSE(contains_bidi_control("\xe2\x81\xa5\xe2\x80\xaf"));  // U+2065, U+202F
  // The result is a byte offset: 'a' takes one byte and é two, so U+200E begins at byte 3.
  EXPECT_EQ(find_bidi_control("a\xc3\xa9\xe2\x80\x8e"), 3u);
}

TEST(I18nTextChecks, CanonicalNumbers) {
  for (const char* t : {"0", "7", "-12", "120"}) EXPECT_TRUE(is_canonical_integer(t)) << t;
  // "-0" is refused as an integer but accepted below as a decimal.
  for (const char* t : {"007", "+1", "-0", "1.0", " 1", "", "-", "00", "+0"}) EXPECT_FALSE(is_canonical_integer(t)) << t;
  for (const char* t : {"-0", "0.50", "-0.0", "12.034"}) EXPECT_TRUE(is_canonical_decimal(t)) << t;
  for (const char* t : {"1.", ".5", "01.5", "1.2.3", "1e5", "+0", "00", "", "-"})
    EXPECT_FALSE(is_canonical_decimal(t)) << t;
  struct Case {
    const char* in;
    const char* out;
  };
  // Trailing fractional zeros are stripped and a bare point is dropped. Any zero becomes "0", so
  // "-0.0" gives "0" while "-0.10" keeps its sign as "-0.1".
  for (Case c : {Case{"1.50", "1.5"}, {"1.0", "1"}, {"1.000", "1"}, {"10", "10"}, {"-2.50", "-2.5"}, {"-0", "0"},
                 {"-0.0", "0"}, {"0.00", "0"}, {"-0.10", "-0.1"}, {"-0.5", "-0.5"}})
    EXPECT_EQ(canonical_exact_number(c.in).value_or("<none>"), c.out) << c.in;
  for (const char* t : {"01", "1.", ".5", "+1", "1e3", ""}) EXPECT_FALSE(canonical_exact_number(t)) << t;
}

TEST(I18nCatalog, IndexAndDigest) {
  auto empty = parse_catalog_source("p", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto c = parse_catalog_source("p", "a = 1\n-b = 2\n");
  ASSERT_TRUE(c);
  EntryIndex index = index_catalog_entries(*c);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index.begin()->first, "-b");  // the hyphen sorts before letters
  // The pair is the byte range of the name after the hyphen. "a = 1\n" is 6 bytes, so '-' is at 6
  // and "b" spans [7, 8).
  EXPECT_EQ(index.begin()->second, std::make_pair(std::size_t(7), std::size_t(8)));
  EXPECT_EQ(index.rbegin()->first, "a");
}

namespace {
struct Parsed {
  std::string source;
  fluent::Resource res;
};
// The source is kept next to the resource because spans come back as offsets into it.
Parsed parse(std::string source) {
  auto r = fluent::parse_resource(std::make_shared<const std::string>(source));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return {std::move(source), std::move(r).value()};
}
// Returns the first non-text element of the first message's value, and throws when that value has
// none.
const fluent::Expression& first_placeable(const fluent::Resource& res) {
  for (const auto& el : res.messages.at(0).value->elements)
    if (!el.is_text) return *el.expression;
  throw std::runtime_error("no placeable");
}
// Slices the half-open span out of the kept source, or returns the error text so a failing case
// shows up in the comparison.
std::string span_text(const Parsed& p, const fluent::Expression& e) {
  auto s = placeable_source_span(e, p.source);
  if (!s) return "error: " + s.error().message;
  return p.source.substr(s->start, s->end - s->start);
}
}  // namespace

TEST(I18nCatalog, ExpressionSourceSpans) {
  struct Case {
    const char* source;
    const char* span;
  };
  // A call's span includes its argument list, even with a ')' inside a string or a space before
  // '('. A nested placeable loses its outer braces. In a select whose last element is itself a
  // placeable, the span stops inside it: before a string's closing quote, or after a callee's
  // name.
  const Case cases[] = {
      {"k = { NUMBER($n, p: \"a)b\") } x", "NUMBER($n, p: \"a)b\")"},
      {"k = { NUMBER ($n) }", "NUMBER ($n)"},
      {"k = { -brand }", "-brand"},
      {"k = { -brand(case: \"g\") }", "-brand(case: \"g\")"},
      {"k = { m.attr }", "m.attr"},
      {"k = { \"s\\\"t\" }", "\"s\\\"t\""},
      {"k = { -1.5 }", "-1.5"},
      {"k = { $var }", "$var"},
      {"k = { { $var } }", "$var"},
      // A select runs from its selector to the end of its last variant's last element.
      {"k = { $n ->\n  [one] a\n *[other] b { $n }\n}", "$n ->\n  [one] a\n *[other] b { $n"},
      {"k = { $n ->\n *[other] { \"x\" }\n}", "$n ->\n *[other] { \"x"},
      {"k = { $n ->\n *[other] { F(1) }\n}", "$n ->\n *[other] { F"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.source);
    EXPECT_EQ(span_text(p, first_placeable(p.res)), c.span) << c.source;
  }
}

TEST(I18nCatalog, CompiledTextBidi) {
  // The reported start is the text element holding the control, not the control itself. Here that
  // is "a" at offset 4, not the U+200F at 6.
  Parsed p = parse("k = a \xe2\x80\x8f b { $x ->\n *[o] c\n}\n");
  CatalogRef cat{"link", p.source};
  auto r = check_compiled_text_bidi(*p.res.messages.at(0).value, cat, "k");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "compiled Fluent text contains a prohibited bidi-control character");
  EXPECT_EQ(*r.error().start, 4u);
  EXPECT_EQ(*r.error().message_id, "k");
  Parsed q = parse("k = { $x ->\n *[o] c \xe2\x81\xa6\n}\n");
  auto s = check_compiled_text_bidi(*q.res.messages.at(0).value, CatalogRef{"link", q.source}, "k");
  ASSERT_FALSE(s);
  // Inside a variant the same rule holds: "c" sits at offset 18, where its text element begins.
  EXPECT_EQ(*s.error().start, 18u);
  Parsed ok = parse("k = { \"\\u0041\" }\n");
  EXPECT_TRUE(check_compiled_text_bidi(*ok.res.messages.at(0).value, CatalogRef{"link", ok.source}, "k"));
}

TEST(I18nCatalog, LiteralEscapes) {
  EXPECT_TRUE(literal_escapes_bidi_control("\\u202E"));
  // A backslash before the escape does not cancel it.
  EXPECT_TRUE(literal_escapes_bidi_control("\\\\u2066"));
  // "\U" takes six hex digits.
  EXPECT_TRUE(literal_escapes_bidi_control("\\U00061c"));
  EXPECT_FALSE(literal_escapes_bidi_control("\\u0041"));
  // Too few digits, values above U+10FFFF and surrogate codes are not matched.
  EXPECT_FALSE(literal_escapes_bidi_control("\\u202"));
  EXPECT_FALSE(literal_escapes_bidi_control("\\U110000"));
  EXPECT_FALSE(literal_escapes_bidi_control("\\uD800"));
  EXPECT_FALSE(literal_escapes_bidi_control("\\u\\u202E"));  // scanning resumes past the candidate
}

TEST(I18nParams, PatternVariablesInDocumentOrder) {
  // Call arguments, term arguments, the selector and variant bodies all contribute, while the
  // named argument n: 1 does not.
  Parsed p = parse("k = { $b } { F($a, n: 1) } { -t($c) } { $s ->\n [x] { $d }\n *[y] { $b }\n}\n");
  auto vars = collect_pattern_variables(*p.res.messages.at(0).value, p.source);
  std::vector<std::string> names(vars.begin(), vars.end());
  // The list keeps repeats in order of appearance, so b shows up twice.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c", "s", "d", "b"}));
  auto set = pattern_variables(*p.res.messages.at(0).value, p.source);
  // The set form drops the repeated b, leaving five names, and iterates from "a".
  EXPECT_EQ(set.size(), 5u);
  EXPECT_EQ(*set.begin(), "a");
}
