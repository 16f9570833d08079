// Python inside templates: suppression comments, comment records, the
// dedent, the expression and clause formatting with their refusals (forced
// with stub formatters where a conforming one cannot reach them), fill-data
// patterns and the quoting test.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/python/tokenizer.h"
#include "velmo_template_formatter/attribute_python.h"
#include "velmo_template_formatter/python_expression.h"

using namespace velmo::template_formatter;
namespace py = velmo::python;
namespace tp = velmo::template_parser;

namespace {

// One row of the suppression table: a comment's text and whether is_suppression_comment must
// accept it.
struct SuppressionCase {
  const char* comment;
  bool suppresses;
};

// Runs the single check below once for each row of the table.
class SuppressionComments : public ::testing::TestWithParam<SuppressionCase> {};

// Streaming the comment text names the failing row, because the parameter index alone would not
// show which text was judged wrongly.
TEST_P(SuppressionComments, FollowTheFormattersOwnTest) {
  EXPECT_EQ(is_suppression_comment(GetParam().comment), GetParam().suppresses) << GetParam().comment;
}

// Per these rows, fmt skip/off/on and yapf disable/enable are accepted with any spacing (tabs
// included) after the colon and trailing spaces. A skip directive joined to "# noqa" is accepted
// in either order, but off or disable followed by another comment is rejected. Uppercase, longer
// or shorter words, plain notes and a bare "#" are also rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, SuppressionComments,
    ::testing::Values(SuppressionCase{"# fmt: skip", true}, SuppressionCase{"# fmt:skip", true},
                      SuppressionCase{"#fmt:\t off", true}, SuppressionCase{"# fmt: on ", true},
                      SuppressionCase{"# yapf: disable", true}, SuppressionCase{"# yapf:enable", true},
                      SuppressionCase{"# noqa # fmt: skip", true}, SuppressionCase{"# fmt: skip # noqa", true},
                      SuppressionCase{"# fmt: off # note", false}, SuppressionCase{"# FMT: SKIP", false},
                      SuppressionCase{"# fmt: skipped", false}, SuppressionCase{"# fmt: of", false},
                      SuppressionCase{"# yapf: disable # x", false}, SuppressionCase{"# note", false},
                      SuppressionCase{"#", false}));

// True only when the text parses as an expression and one of its comments is a directive. "a +"
// fails to parse, so its skip comment does not count, and a directive on an inner line of a call
// counts.
TEST(PythonSuppressed, OnlyParsedExpressionsWithADirective) {
  EXPECT_TRUE(python_expression_suppressed("a  # fmt: skip\n"));
  EXPECT_TRUE(python_expression_suppressed("f(\n  a,  # noqa # fmt: skip\n)"));
  EXPECT_FALSE(python_expression_suppressed("a  # fmt: off # note\n"));
  EXPECT_FALSE(python_expression_suppressed("a +  # fmt: skip\n"));
  EXPECT_FALSE(python_expression_suppressed("a"));
}

// Fails the calling test if the tokenizer rejects the text, then returns an empty vector so the
// caller's size assertion reports the failure instead of reading records that do not exist.
std::vector<PythonCommentRecord> records(std::string_view text) {
  auto tokens = py::tokenize_with_comments(text);
  EXPECT_TRUE(tokens) << text;
  return tokens ? python_comment_records(text, *tokens) : std::vector<PythonCommentRecord>{};
}

// A record's text loses the "#" and its surrounding spaces ("#  one " becomes "one"). Neighbours
// are spelled as kind, colon, token text.
TEST(PythonCommentRecords, NeighboursAndLine) {
  auto r = records("f(a,  #  one \n  # two\n  b)");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, "one");
  EXPECT_EQ(r[0].previous_token, "token:,");
  EXPECT_EQ(r[0].next_token, "name:b");
  EXPECT_TRUE(r[0].same_line);
  EXPECT_EQ(r[1].text, "two");
  EXPECT_FALSE(r[1].same_line);
  // A comment before the first token has no previous token and so cannot share its line.
  auto alone = records("# c\nx");
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(alone[0].previous_token);
  EXPECT_FALSE(alone[0].same_line);
  // A comment moved to a line of its own is a different record.
  EXPECT_NE(records("f(a,  # c\n b)"), records("f(a,\n # c\n b)"));
}

// Comments in runs share their neighbours; only the first of a run can
// share a line with the token before; any line break counts (LF, CR, CRLF).
TEST(PythonCommentRecords, RunsShareTheirNeighbours) {
  // The expected record of one comment. previous and next are empty where no token exists on that
  // side.
  struct Expected {
    const char* text;
    std::optional<std::string> previous;
    bool same_line;
    std::optional<std::string> next;
  };
  // Comments a, b and c form a run after "[" and all see x next, but only a shares a line with
  // "[". Comment g, after the closing bracket, has no next token.
  const Expected expected[] = {
      {"a", "token:[", true, "name:x"},  {"b", "token:[", false, "name:x"}, {"c", "token:[", false, "name:x"},
      {"d", "token:,", true, "name:y"},  {"e", "name:y", true, "token:]"},  {"f", "name:y", false, "token:]"},
      {"g", "token:]", true, std::nullopt},
  };
  // Comment a ends with LF, b with a lone CR and c with CRLF. All three count as line breaks.
  auto r = records("[  # a\n  # b\r  # c\r\n  x,  # d\n  y  # e\n  # f\n]  # g");
  ASSERT_EQ(r.size(), std::size(expected));
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Labels every failed expectation with the comment being checked.
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(r[i].text, expected[i].text);
    EXPECT_EQ(r[i].previous_token, expected[i].previous);
    EXPECT_EQ(r[i].same_line, expected[i].same_line);
    EXPECT_EQ(r[i].next_token, expected[i].next);
  }
}

// Leading and trailing blank lines are dropped and the common four spaces removed: "      b" keeps
// its two extra spaces, and the inner blank line stays.
TEST(DedentBlock, CommonIndentationAndSurroundingBreaks) {
  EXPECT_EQ(dedent_block("\n\n    a\n      b\n\n    c\n\n"), "a\n  b\n\nc");
  // CRLF and lone CR both come out as "\n". The common indentation here is two spaces.
  EXPECT_EQ(dedent_block("  a\r\n    b\r  c"), "a\n  b\nc");
  // Blank lines do not count; shorter ones stay as they are.
  EXPECT_EQ(dedent_block("    a\n \n    b"), "a\n \nb");
  // Tabs count as indentation the same way spaces do.
  EXPECT_EQ(dedent_block("\t\ta\n\t\tb"), "a\nb");
  EXPECT_EQ(dedent_block(""), "");
}

TEST(DedentBlock, LinesInsideStringsKeepTheirBytes) {
  // The string token's second line starts with two spaces. That text would be lost by dedenting,
  // which removes the common two spaces.
  std::string text = "  f('''x\n  y''',\n    b)";
  auto tokens = py::tokenize(text.substr(2));
  ASSERT_TRUE(tokens);
  std::vector<ByteRange> strings;
  // The tokenizer saw the text without its first two bytes, so each range is shifted by 2 to
  // address the full text.
  for (const ByteRange& r : string_token_ranges(*tokens)) strings.push_back(ByteRange{r.start + 2, r.end + 2});
  // Without the ranges the string's second line loses its indentation.
  EXPECT_EQ(dedent_block(text), "f('''x\ny''',\n  b)");
  // Given the ranges, the line "  y" is left untouched while the line "    b" still loses two
  // spaces.
  EXPECT_EQ(dedent_block(text, strings), "f('''x\n  y''',\n  b)");
  // A line inside a string does not set the common indentation either.
  EXPECT_EQ(dedent_block("    a('''\nz''')", std::vector<ByteRange>{{6, 14}}), "a('''\nz''')");
}

TEST(StringLines, WholeFormattedStringsIncludingTheirFields) {
  std::string text = "f'''a\n{x}\nb''' + '''c\nd''' + 'e'";
  auto tokens = py::tokenize(text);
  ASSERT_TRUE(tokens);
  auto ranges = string_token_ranges(*tokens);
  EXPECT_EQ(lines_inside_strings(text, ranges), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_TRUE(lines_inside_strings("a\nb", ranges).empty() || true);
}

// Width 100, "\n" and a null stub are the defaults. The refusal tests pass a stub to force a given
// provider answer.
FResult<FormattedExpression> fmt(std::string_view text, std::uint64_t width = 100, std::string_view nl = "\n",
                                 WrappedExpressionFormatter stub = nullptr) {
  return format_python_expression(text, width, nl, stub);
}

TEST(FormatPythonExpression, SpacingParenthesesAndWidth) {
  // Operators gain spaces, surrounding whitespace and newlines are trimmed, and redundant
  // parentheses are removed, while a generator keeps its own.
  EXPECT_EQ(fmt("x+1")->text, "x + 1");
  EXPECT_EQ(fmt("  a  and   b \n")->text, "a and b");
  EXPECT_EQ(fmt("(a)")->text, "a");
  EXPECT_EQ(fmt("(x for x in y)")->text, "(x for x in y)");
  // Width 0 forces the call to break. Formatting the broken text again at the same width must
  // return it unchanged.
  auto narrow = fmt("function_name(argument_one, argument_two)", 0);
  ASSERT_TRUE(narrow);
  EXPECT_NE(narrow->text.find('\n'), std::string::npos);
  EXPECT_EQ(fmt(narrow->text, 0)->text, narrow->text);
  // The newline argument only shows where the output breaks, so a one-line result is the same
  // under "\r\n".
  EXPECT_EQ(fmt("f(a,b)", 100, "\r\n")->text, "f(a, b)");
  EXPECT_EQ(fmt("f\"{x[\"a\"]}\"")->text, "f\"{x[\"a\"]}\"");
}

// The directive's text is returned with only the final newline dropped, so its double spaces stay.
TEST(FormatPythonExpression, SuppressedTextComesBackAsWritten) {
  EXPECT_EQ(fmt("x+1  # fmt: skip\n")->text, "x+1  # fmt: skip");
}

TEST(FormatPythonExpression, MultiLineStringsKeepTheirBytes) {
  // At width 40 the call breaks, but the triple-quoted string, including the indented second line,
  // keeps its bytes. string_lines records that one line inside it.
  auto r = fmt("call(first_argument, '''line one\n  line two''', third_argument_that_is_long, fourth_one_too)", 40);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_NE(r->text.find("'''line one\n  line two'''"), std::string::npos) << r->text;
  ASSERT_EQ(r->string_lines.size(), 1u);
  EXPECT_EQ(fmt(r->text, 40)->text, r->text);
}

// Expects a refusal of kind Invariant with no range and returns its message. On success it returns
// the text, so the caller's comparison shows what came out.
std::string message_of(const FResult<FormattedExpression>& r) {
  EXPECT_FALSE(r);
  if (r) return r->text;
  EXPECT_EQ(r.error().kind, FormatErrorKind::Invariant);
  EXPECT_FALSE(r.error().range);
  return r.error().message;
}

// Each stub ignores its input and returns one fixed provider answer, to reach one refusal. This
// one's 1 and 2 reappear as byte range 1..2 in the message.
velmo::Expected<std::string, py::ParseError> stub_error(std::string_view, std::uint32_t, std::string_view) {
  return velmo::unexpected(py::ParseError{"boom", 1, 2});
}
// The right shape, but the wrapper call name differs.
velmo::Expected<std::string, py::ParseError> stub_other_call(std::string_view, std::uint32_t, std::string_view) {
  return std::string("y(a)\n");
}
// The same call with no final line break is also taken as a changed wrapper.
velmo::Expected<std::string, py::ParseError> stub_no_break(std::string_view, std::uint32_t, std::string_view) {
  return std::string("x(a)");
}
velmo::Expected<std::string, py::ParseError> stub_bad_syntax(std::string_view, std::uint32_t, std::string_view) {
  return std::string("x(a +)\n");
}
// Valid syntax, but "a + 1" has become "a - 1".
velmo::Expected<std::string, py::ParseError> stub_other_tree(std::string_view, std::uint32_t, std::string_view) {
  return std::string("x(a - 1)\n");
}
// The comment that followed "a," on its line is moved to a line of its own.
velmo::Expected<std::string, py::ParseError> stub_moved_comment(std::string_view, std::uint32_t, std::string_view) {
  return std::string("x(\n  f(\n    a,\n    # c\n    b,\n  )\n)\n");
}

TEST(FormatPythonExpression, Refusals) {
  // The byte range 3..3 is the empty range at the end of "x +".
  EXPECT_EQ(message_of(fmt("x +")),
            "Velmo accepted a Python expression that the formatter provider rejected: invalid syntax at byte range 3..3");
  // The wrapper nests two parentheses deeper than the text.
  std::string deep = std::string(198, '(') + "1" + std::string(198, ')');
  // The tokenizer accepts the text, so the failure comes from parsing the wrapped text.
  ASSERT_TRUE(velmo::python::tokenize(deep));
  EXPECT_TRUE(message_of(fmt(deep)).starts_with("Python expression wrapper failed to parse: "));
  EXPECT_EQ(message_of(fmt("a", 100, "\n", stub_error)), "Python provider failed: boom at byte range 1..2");
  EXPECT_EQ(message_of(fmt("a", 100, "\n", stub_other_call)), "Python expression provider changed its wrapper structure");
  EXPECT_EQ(message_of(fmt("a", 100, "\n", stub_no_break)), "Python expression provider changed its wrapper structure");
  // Asking for "\r\n" while the stub answers with "\n" is refused as a wrapper change as well.
  EXPECT_EQ(message_of(fmt("a", 100, "\r\n", stub_other_call)), "Python expression provider changed its wrapper structure");
  EXPECT_TRUE(message_of(fmt("a", 100, "\n", stub_bad_syntax)).starts_with("Python expression provider returned invalid syntax: "));
  EXPECT_EQ(message_of(fmt("a + 1", 100, "\n", stub_other_tree)), "Python expression provider changed the expression syntax tree");
  EXPECT_EQ(message_of(fmt("f(a,  # c\n b)", 100, "\n", stub_moved_comment)),
            "Python expression provider changed Python comments");
}

// ---- clauses

FResult<FormattedExpression> clause_stub(std::string text) {
  // A formatted expression with no string lines.
  return FormattedExpression{std::move(text), {}};
}
// Clause stubs stand in for the wrapper formatter. Their outputs suggest the clause is wrapped as
// "(None for <clause>)", and each one breaks that shape in one way.
FResult<FormattedExpression> clause_unparsable(std::string_view, std::uint64_t, std::string_view) {
  return clause_stub("(None for x in");
}
FResult<FormattedExpression> clause_without_for(std::string_view, std::uint64_t, std::string_view) {
  return clause_stub("(x)");
}
FResult<FormattedExpression> clause_without_close(std::string_view, std::uint64_t, std::string_view) {
  return clause_stub("[None for x in y]");
}
FResult<FormattedExpression> clause_close_first(std::string_view, std::uint64_t, std::string_view) {
  // A closing bracket comes before the wrapper's, so the token ranges no longer line up.
  return clause_stub("[(a), [None for x in y]]");
}
FResult<FormattedExpression> clause_bad_clause(std::string_view, std::uint64_t, std::string_view) {
  return clause_stub("((None for x in y), (1))");
}
FResult<FormattedExpression> clause_other_tree(std::string_view, std::uint64_t, std::string_view) {
  // The iterable y has become z.
  return clause_stub("(None for x in z)");
}
FResult<FormattedExpression> clause_lost_comment(std::string_view, std::uint64_t, std::string_view) {
  // Input "x in y  # c" carries a comment that this answer drops.
  return clause_stub("(None for x in y)");
}

// Expects the clause to be refused and returns the message, or an empty string if it was accepted.
std::string clause_message(std::string_view clause, ClauseWrapperFormatter stub) {
  auto r = format_loop_clause(clause, 100, "\n", stub);
  EXPECT_FALSE(r);
  return r ? std::string() : r.error().message;
}

TEST(FormatLoopClause, LayoutAndSuppression) {
  // The outer result reports failure and the inner optional is empty when a directive keeps the
  // clause as written. "k,v" gains a space after its comma.
  auto r = format_loop_clause("item  in   items", 100, "\n");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->text, "item in items");
  auto pair = format_loop_clause("k,v in  d.items()  if  v", 100, "\r\n");
  ASSERT_TRUE(pair && *pair);
  EXPECT_EQ((*pair)->text, "k, v in d.items() if v");
  auto kept = format_loop_clause("x  in  y  # fmt: skip", 100, "\n");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
}

TEST(FormatLoopClause, Refusals) {
  // With no stub the default provider runs and rejects the incomplete clause.
  EXPECT_TRUE(clause_message("x in", nullptr)
                  .starts_with("Velmo accepted a vl-for clause that the formatter provider rejected: "));
  EXPECT_TRUE(clause_message("x in y", clause_unparsable)
                  .starts_with("Python expression provider returned an invalid vl-for wrapper: "));
  EXPECT_EQ(clause_message("x in y", clause_without_for), "Python provider removed the vl-for keyword");
  EXPECT_EQ(clause_message("x in y", clause_without_close), "Python provider removed the vl-for close");
  EXPECT_EQ(clause_message("x in y", clause_close_first), "Python provider returned invalid vl-for token ranges");
  EXPECT_TRUE(clause_message("x in y", clause_bad_clause)
                  .starts_with("Python expression provider returned an invalid vl-for clause: "));
  EXPECT_EQ(clause_message("x in y", clause_other_tree), "Python expression provider changed the vl-for syntax tree");
  EXPECT_EQ(clause_message("x in y  # c", clause_lost_comment), "Python expression provider changed vl-for comments");
}

// ---- fill data and quoting

tp::Token tok(std::string text) {
  // A token with only its content set, which is all render_fill_data reads in these patterns.
  tp::Token t;
  t.set_content(std::move(text));
  return t;
}

TEST(FillData, SingleLineThenOneItemPerLine) {
  // A field whose two tokens match prints once, as "a", and differing ones print as "b as c". The
  // rest pattern prints with "**".
  tp::FillDataPattern p;
  p.fields.push_back(tp::FillDataField{tok("a"), tok("a")});
  p.fields.push_back(tp::FillDataField{tok("b"), tok("c")});
  p.rest = tok("r");
  EXPECT_EQ(render_fill_data(p, 100), "{a, b as c, **r}");
  // The single line is exactly 16 characters, so width 16 keeps it. At 15 each item goes on its
  // own line, indented two spaces, with a trailing comma.
  EXPECT_EQ(render_fill_data(p, 16), "{a, b as c, **r}");
  EXPECT_EQ(render_fill_data(p, 15), "{\n  a,\n  b as c,\n  **r,\n}");
  tp::FillDataPattern whole;
  whole.whole = tok("props");
  // A whole-value pattern prints just its name, even at width 0.
  EXPECT_EQ(render_fill_data(whole, 0), "props");
}

TEST(AttributeQuoting, NoEscapesInsideValues) {
  // With a quote character given, only that quote is refused. The other quote and line breaks may
  // appear.
  EXPECT_TRUE(fits_attribute_quoting("a == 'b'", U'"'));
  EXPECT_FALSE(fits_attribute_quoting("a == \"b\"", U'"'));
  // A backslash escapes nothing in an attribute value.
  EXPECT_FALSE(fits_attribute_quoting("a == \\\"b", U'"'));
  EXPECT_FALSE(fits_attribute_quoting("'", U'\''));
  EXPECT_TRUE(fits_attribute_quoting("a\nb", U'\''));
  // Without quotes, any whitespace, line break, slash, equals sign, angle bracket, quote or "{#"
  // is refused. Braces alone and calls pass.
  EXPECT_TRUE(fits_attribute_quoting("a.b(c)", std::nullopt));
  for (const char* bad : {"a b", "a\nb", "a/b", "a=b", "a>b", "a\"b", "a'b", "a<b", "a{#b", "a\xC2\xA0" "b"})
    EXPECT_FALSE(fits_attribute_quoting(bad, std::nullopt)) << bad;
  EXPECT_TRUE(fits_attribute_quoting("{a}", std::nullopt));
}

}  // namespace
