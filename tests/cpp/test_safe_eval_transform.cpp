// The expression transform's reports (used and assigned variables, comments)
// and the Python backend's loop-clause analysis.
#include <gtest/gtest.h>

#include "python_safe_eval/transformer.h"
#include "velmo_template_parser/lang/language.h"

using namespace velmo;
using lang::ExpressionVariable;

namespace {

// Builds the record the analysis reports: name, start and end byte offsets (end exclusive), then a
// 1-based line and a 1-based column that counts characters, not bytes.
ExpressionVariable var(const char* name, std::uint64_t s, std::uint64_t e, std::uint64_t line, std::uint64_t col) {
  return {name, s, e, line, col};
}

// On a refusal this records a non-fatal failure and returns an empty analysis, so the test goes on
// and the later expectations fail by value.
lang::ExpressionAnalysis analyse(std::string_view text) {
  auto r = lang::python_parse_expression(text);
  if (!r) ADD_FAILURE() << "refused: " << r.error();
  return r ? *r : lang::ExpressionAnalysis{};
}

// The reverse of analyse: an accepted text is a failure and yields an empty message.
std::string refusal(std::string_view text) {
  auto r = lang::python_parse_expression(text);
  if (r) {
    ADD_FAILURE() << "accepted: " << text;
    return {};
  }
  return r.error();
}

// Same pattern as analyse, for the loop-clause entry point.
lang::LoopVariables loop(std::string_view clause) {
  auto r = lang::python_extract_loop_variables(clause);
  if (!r) ADD_FAILURE() << "refused: " << r.error();
  return r ? *r : lang::LoopVariables{};
}

// Same pattern as refusal, for the loop-clause entry point.
std::string loop_refusal(std::string_view clause) {
  auto r = lang::python_extract_loop_variables(clause);
  if (r) {
    ADD_FAILURE() << "accepted: " << clause;
    return {};
  }
  return r.error();
}

using Vars = std::vector<ExpressionVariable>;

}  // namespace

TEST(PythonExpression, UsedAndAssignedVariables) {
  auto a = analyse("x + y");
  // "y" starts at byte 4, the fifth character, so its column is 5.
  EXPECT_EQ(a.used_variables, (Vars{var("x", 0, 1, 1, 1), var("y", 4, 5, 1, 5)}));
  EXPECT_TRUE(a.assigned_variables.empty());
  EXPECT_TRUE(a.comments.empty());

  // A walrus target goes to assigned_variables, not used_variables, with the span of the name
  // alone: byte 1 inside the parenthesis.
  a = analyse("(y := 1)");
  EXPECT_TRUE(a.used_variables.empty());
  EXPECT_EQ(a.assigned_variables, (Vars{var("y", 1, 2, 1, 2)}));

  // Keyword names, attribute names and lambda parameters are not reads.
  a = analyse("f(k=v).attr + (lambda p: p + q)(0)");
  // Counting bytes, "q" sits at 29, after the lambda whose "p" is never reported; the keyword "k"
  // and the name "attr" are skipped too.
  EXPECT_EQ(a.used_variables, (Vars{var("f", 0, 1, 1, 1), var("v", 4, 5, 1, 5), var("q", 29, 30, 1, 30)}));

  // Two reads of a name are two records; positions follow lines and characters.
  a = analyse("a +\n  \xC3\xA9 + a");
  EXPECT_EQ(a.used_variables, (Vars{var("a", 0, 1, 1, 1), var("\xC3\xA9", 6, 8, 2, 3), var("a", 11, 12, 2, 7)}));

  // The first iterable of a comprehension is read outside it.
  a = analyse("[x for x in x]");
  // The element "x" and the target "x" refer to the bound name and are not reported; only the
  // iterable at byte 12 is.
  EXPECT_EQ(a.used_variables, (Vars{var("x", 12, 13, 1, 13)}));
  a = analyse("[y for x in items]");
  // "y" is not bound by the comprehension, so the element's read is reported.
  EXPECT_EQ(a.used_variables, (Vars{var("y", 1, 2, 1, 2), var("items", 12, 17, 1, 13)}));

  // A reported name is the text as written, even where the parser normalises it.
  a = analyse("\xEF\xBD\x98");  // fullwidth x
  EXPECT_EQ(a.used_variables, (Vars{var("\xEF\xBD\x98", 0, 3, 1, 1)}));

  // Sorted by start: the call's callee is recorded before its arguments anyway,
  // but a dict comprehension visits its clause before its key.
  a = analyse("{k: v for k in ks}");
  // "k" is bound by the clause, so only "v" and "ks" are reported, and they come out in order of
  // start, 4 then 15.
  EXPECT_EQ(a.used_variables, (Vars{var("v", 4, 5, 1, 5), var("ks", 15, 17, 1, 16)}));
}

TEST(PythonExpression, LineEnds) {
  auto a = analyse("a +\r\nb +\rc");
  EXPECT_EQ(a.used_variables, (Vars{var("a", 0, 1, 1, 1), var("b", 5, 6, 2, 1), var("c", 9, 10, 3, 1)}));
}

// A comment is reported twice: token with its '#', and value without it, one byte and one column
// later.
TEST(PythonExpression, Comments) {
  auto a = analyse("# note");
  ASSERT_EQ(a.comments.size(), 1u);
  EXPECT_EQ(a.comments[0].token, (safe_eval::PositionedText{"# note", 0, 6, 1, 1}));
  EXPECT_EQ(a.comments[0].value, (safe_eval::PositionedText{" note", 1, 6, 1, 2}));

  a = analyse("x  # c");
  EXPECT_EQ(a.used_variables, (Vars{var("x", 0, 1, 1, 1)}));
  ASSERT_EQ(a.comments.size(), 1u);
  // The comment is found beside an ordinary read, and its position is unchanged by it.
  EXPECT_EQ(a.comments[0].token, (safe_eval::PositionedText{"# c", 3, 6, 1, 4}));

  a = analyse("f('#', \"\"\"it's # \"\"\")  # one\n + 1 # two");
  ASSERT_EQ(a.comments.size(), 2u);
  EXPECT_EQ(a.comments[0].value.text, " one");
  EXPECT_EQ(a.comments[1].token, (safe_eval::PositionedText{"# two", 34, 39, 2, 6}));
}

// Empty and whitespace-only text is accepted (analyse would flag a refusal) and reports nothing.
TEST(PythonExpression, EmptyAndWhitespace) {
  for (std::string_view text : {"", "  ", "\n\n", " \t\n"}) {
    auto a = analyse(text);
    EXPECT_TRUE(a.used_variables.empty());
    EXPECT_TRUE(a.comments.empty());
  }
}

TEST(PythonExpression, Refusals) {
  // rfind with position 0 checks a prefix: the message begins with the refused node's printed
  // form, whose rest is not pinned down.
  EXPECT_EQ(refusal("await x").rfind("Validation Error: Unsupported expression: Await(", 0), 0u);
  // A walrus may not rebind a name that the enclosing comprehension iterates over.
  EXPECT_EQ(refusal("[x := 1 for x in z]"),
            "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'");
  EXPECT_EQ(refusal("lambda a: (a := 1)"), "SyntaxError: assignment expression cannot rebind lambda parameter 'a'");
  // The lambda parameter rule still applies from inside a nested comprehension.
  EXPECT_EQ(refusal("lambda a: [(a := 1) for b in c]"),
            "SyntaxError: assignment expression cannot rebind lambda parameter 'a'");
  // The inner comprehension's walrus is checked against the outer comprehension's iteration
  // variable as well.
  EXPECT_EQ(refusal("[[(a := 1) for b in c] for a in d]"),
            "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'a'");
  EXPECT_EQ(refusal("[b async for b in c]"), "Validation Error: Async comprehensions are not allowed for security reasons");
  // The same malformed input gives the same refusal each time.
  EXPECT_EQ(refusal("(a b"), refusal("(a b"));
  EXPECT_EQ(refusal("a b").rfind("Parse error: ", 0), 0u);
  // The parse error's byte range counts from the start of the expression text and carries an
  // excerpt of those bytes.
  EXPECT_NE(refusal("a b").find("byte range 2..3: 'b'"), std::string::npos);
}

// A clause is "target in iterable", optionally followed by further "for ... in ..." clauses and
// "if" filters; loop_variables lists the targets and used_variables lists the other reads in order
// of start.
TEST(PythonLoop, Clauses) {
  auto l = loop("item in items");
  EXPECT_EQ(l.loop_variables, (Vars{var("item", 0, 4, 1, 1)}));
  EXPECT_EQ(l.used_variables, (Vars{var("items", 8, 13, 1, 9)}));

  l = loop("x in range(3) for y in range(2) if x > y");
  // "x" and "y" read in the filter are bound by the clause and are left out, so only the two
  // "range" reads remain.
  EXPECT_EQ(l.loop_variables, (Vars{var("x", 0, 1, 1, 1), var("y", 18, 19, 1, 19)}));
  EXPECT_EQ(l.used_variables, (Vars{var("range", 5, 10, 1, 6), var("range", 23, 28, 1, 24)}));

  l = loop("x in x");
  // The iterable "x" is read before the loop binds it, so it is reported.
  EXPECT_EQ(l.used_variables, (Vars{var("x", 5, 6, 1, 6)}));

  l = loop("(a, *rest) in pairs");
  // Parenthesised and starred targets are unpacked; "rest" is reported with the span of the name
  // alone, 5..9, leaving out the '*'.
  EXPECT_EQ(l.loop_variables, (Vars{var("a", 1, 2, 1, 2), var("rest", 5, 9, 1, 6)}));
  l = loop("a, b in pairs");
  EXPECT_EQ(l.loop_variables, (Vars{var("a", 0, 1, 1, 1), var("b", 3, 4, 1, 4)}));

  // The walrus target "y" is not a read and "x" is bound, so only "xs" and "f" are reported.
  l = loop("x in xs if (y := f(x))");
  EXPECT_EQ(l.used_variables, (Vars{var("xs", 5, 7, 1, 6), var("f", 17, 18, 1, 18)}));

  // A trailing comment does not disturb the clause.
  l = loop("x in xs  # note");
  EXPECT_EQ(l.loop_variables, (Vars{var("x", 0, 1, 1, 1)}));

  l = loop("a in b\n  if a > c");
  EXPECT_EQ(l.used_variables, (Vars{var("b", 5, 6, 1, 6), var("c", 16, 17, 2, 10)}));

  // NFKC for the bound name; the read keeps its spelling and is not filtered.
  l = loop("\xEF\xBD\x98 in xs if \xEF\xBD\x98");
  // The bound name is reported as "x", yet its span still covers the three bytes as written.
  EXPECT_EQ(l.loop_variables, (Vars{var("x", 0, 3, 1, 1)}));
  // The read in the filter keeps its written spelling, so it is not matched against the bound "x"
  // and is reported.
  EXPECT_EQ(l.used_variables, (Vars{var("xs", 7, 9, 1, 6), var("\xEF\xBD\x98", 13, 16, 1, 12)}));
}

// Loop refusals use fixed messages, some of which name the tag and attribute they belong to.
TEST(PythonLoop, Refusals) {
  EXPECT_EQ(loop_refusal("() in xs"),
            "Tag '<vl-for>' 'each' attribute: each 'for ... in ...' clause must have at least one loop variable.");
  const char* invalid =
      "Invalid expression type in loop variable: expected variable name, tuple, or starred expression, but found: ";
  // The tail names the refused target's kind as a discriminant number printed by the backend.
  EXPECT_EQ(loop_refusal("[a, b] in pairs"), std::string(invalid) + "Discriminant(29)");
  EXPECT_EQ(loop_refusal("obj.field in xs"), std::string(invalid) + "Discriminant(25)");
  EXPECT_EQ(loop_refusal("row[0] in xs"), std::string(invalid) + "Discriminant(26)");
  // Targets of every clause are checked before any iterable.
  EXPECT_EQ(loop_refusal("x in (await y) for [a] in z"), std::string(invalid) + "Discriminant(29)");
  const char* not_comprehension =
      "Tag '<vl-for>' 'each' attribute must be a comprehension expression (e.g., 'target in iterable' or "
      "'x in range(3) for y in range(2) if x > y').";
  // Text that closes a bracket mid-clause and reopens one later is refused as not a comprehension,
  // not as a parse error.
  EXPECT_EQ(loop_refusal("x in y) + (z"), not_comprehension);
  // A well-formed clause can still fail validation of its iterable.
  EXPECT_EQ(loop_refusal("x in (await y)").rfind("Validation Error: Unsupported expression: Await(", 0), 0u);
  // An incomplete clause is a parse error.
  EXPECT_EQ(loop_refusal("x in").rfind("Parse error: ", 0), 0u);
}

// Input that is 100,000 levels deep, whether nested parentheses or a chain of attribute accesses,
// yields a failed result instead of ending the process.
TEST(PythonSafeEval, DeepInputIsAnError) {
  std::string deep(100000, '(');
  deep += std::string(100000, ')');
  EXPECT_FALSE(safe_eval::safe_eval(deep));
  std::string chain = "a";
  for (int i = 0; i < 100000; ++i) chain += ".b";
  EXPECT_FALSE(safe_eval::safe_eval(chain));
}
