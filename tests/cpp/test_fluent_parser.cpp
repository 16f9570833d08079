/*
 * Tests parse_resource by building a Resource from a shared string and reading spans back through
 * Resource::text. They check where comments attach, how pattern text splits per line with the
 * common indent removed, that identifier spans leave out sigils, and that a failed parse reports
 * the first error and a bounded nesting depth.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fluent/parser.h"

using namespace velmo;
using namespace velmo::fluent;

namespace {
// Records a non-fatal failure carrying the parser's message, then unwraps the result so each test
// can index straight into it.
Resource parse_ok(const std::string& text) {
  auto r = parse_resource(std::make_shared<const std::string>(text));
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
  return std::move(r).value();
}
}  // namespace

TEST(FluentParser, CommentsAttachOnlyDirectlyAbove) {
  // "# a", "#" and "# b" touch "m", so they form its three-line comment, and the bare "#" gives an
  // empty line. "# c" has a blank line after it, so it stays a standalone entry. "# d" sits
  // directly under the group comment and attaches to the term.
  Resource r = parse_ok("### r\n\n# a\n#\n# b\nm = x\n# c\n\nn = y\n## g\n# d\n-t = z\n");
  ASSERT_EQ(r.messages.size(), 2u);
  ASSERT_TRUE(r.messages[0].comment);
  const auto& lines = r.messages[0].comment->lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(r.text(lines[0]), "a");
  EXPECT_EQ(r.text(lines[1]), "");
  EXPECT_EQ(r.text(lines[2]), "b");
  EXPECT_FALSE(r.messages[1].comment);  // a blank line stands between
  ASSERT_TRUE(r.terms[0].comment);
  EXPECT_EQ(r.text(r.terms[0].comment->lines[0]), "d");
  // Body order: resource comment, message m, comment c, message n, group comment, term.
  ASSERT_EQ(r.body.size(), 6u);
  EXPECT_EQ(r.body[0].kind, EntryKind::ResourceComment);
  EXPECT_EQ(r.body[2].kind, EntryKind::Comment);
  EXPECT_EQ(r.body[4].kind, EntryKind::GroupComment);
}

TEST(FluentParser, TextElementsPerLineWithoutCommonIndent) {
  // The lines use CRLF endings. The common indent of 4 is removed, so "two" keeps its extra 2
  // spaces. The blank line becomes its own "\n" element, and the trailing spaces after "three" are
  // dropped.
  Resource r = parse_ok("k =\r\n    one\r\n      two {$x}\r\n\r\n    three  \r\n");
  const Pattern& p = *r.messages[0].value;
  std::vector<std::string> texts;
  for (const PatternElement& el : p.elements) texts.push_back(el.is_text ? std::string(r.text(el.span)) : "{}");
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "\n", "  two ", "{}", "\n", "\n", "three"}));
}

TEST(FluentParser, IdentifierSpansLeaveOutSigils) {
  // The term id span starts after "-", the variable span after "$", while the arguments span keeps
  // both parentheses.
  Resource r = parse_ok("-brand = B\nk = { -brand.gen(n: 1) ->\n *[a] { $var }\n}\n");
  EXPECT_EQ(r.text(r.terms[0].id), "brand");
  const Expression& sel = *r.messages[0].value->elements[0].expression;
  ASSERT_TRUE(sel.is_select);
  EXPECT_EQ(r.text(sel.inline_expression.value), "brand");
  EXPECT_EQ(r.text(*sel.inline_expression.attribute), "gen");
  EXPECT_EQ(r.text(sel.inline_expression.arguments->parens), "(n: 1)");
  const Expression& var = *sel.variants[0].value.elements[0].expression;
  EXPECT_EQ(r.text(var.inline_expression.value), "var");
  EXPECT_TRUE(sel.variants[0].is_default);
}

TEST(FluentParser, FirstErrorWinsAndNestingIsBounded) {
  // The placeable opened on the first line is still open when "}" arrives on the next line, and
  // only that first error is returned.
  auto r = parse_resource(std::make_shared<const std::string>("a = {\nb = }\n"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Expected a token starting with \"}\"");
  // "k = " takes bytes 0..3, so the 101st brace is at offset 104, where the depth limit of 100
  // trips.
  std::string deep = "k = " + std::string(200000, '{');
  auto d = parse_resource(std::make_shared<const std::string>(deep));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, ErrorKind::NestedTooDeeply);
  EXPECT_EQ(d.error().range.start, 104u);
  EXPECT_EQ(d.error().message(), "Expressions are nested more than 100 levels deep");
}
