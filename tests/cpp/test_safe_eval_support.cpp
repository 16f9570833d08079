// The parser-independent pieces of the sandbox transform and the language backends.
#include <gtest/gtest.h>

#include "python_safe_eval/comments.h"
#include "python_safe_eval/parse_error.h"
#include "velmo_template_parser/lang/language.h"

using namespace velmo;
using safe_eval::CommentSpan;

// scan_comments returns each comment as a byte span from its '#' up to, but not including, the
// line break or the end of the text; '#' bytes inside string literals of any quoting are skipped.
TEST(SafeEvalComments, Scan) {
  using V = std::vector<CommentSpan>;
  // The '#' sits at byte 3 and the text is 6 bytes long, so the span is {3, 6}.
  EXPECT_EQ(safe_eval::scan_comments("x  # c"), (V{{3, 6}}));
  // Both "\n" and "\r\n" end a comment before the break: "# two" starts at byte 10 and stops at
  // 15, where the '\r' is.
  EXPECT_EQ(safe_eval::scan_comments("a # one\nb # two\r\nc"), (V{{2, 7}, {10, 15}}));
  EXPECT_EQ(safe_eval::scan_comments("'#' \"#\""), V{});
  // A single quote inside a triple-quoted string does not close it, so the first '#' is string
  // content; the string ends at byte 16 and the real comment runs 17..22.
  EXPECT_EQ(safe_eval::scan_comments("'''it's # not''' # yes"), (V{{17, 22}}));
  // The backslash-escaped quote keeps the string open, so it closes only at byte 5 and the comment
  // starts at 6.
  EXPECT_EQ(safe_eval::scan_comments("'\\'#' # c"), (V{{6, 9}}));
  // Two adjacent quotes are an empty string, not the start of a triple quote, so the '#' after
  // them is a comment.
  EXPECT_EQ(safe_eval::scan_comments("'' # c"), (V{{3, 6}}));
  // An unterminated string runs to the end of the text and hides any '#' inside it.
  EXPECT_EQ(safe_eval::scan_comments("'open # hidden"), V{});
  // Two quotes inside a triple-quoted string do not close it; the string spans bytes 0..10, and a
  // lone '#' at the end gives a one-byte span 11..12.
  EXPECT_EQ(safe_eval::scan_comments("\"\"\"a\"\"b\"\"\" #"), (V{{11, 12}}));
  // The scanner must not read past the end when a string ends in a backslash.
  EXPECT_EQ(safe_eval::scan_comments("'\\"), V{});  // a final backslash inside a string
}

// repair_byte_ranges subtracts the third argument from both ends of each "byte range N..M" in a
// message, stopping at zero, and appends the source excerpt when the repaired range lies inside
// the source and is not empty: 4..5 becomes 2..3, which is "b" in "a b".
TEST(SafeEvalParseError, RepairsRanges) {
  EXPECT_EQ(safe_eval::repair_byte_ranges("bad at byte range 4..5", "a b", 2), "bad at byte range 2..3: 'b'");
  // 0 - 2 stops at 0 and so does 1 - 2, giving the empty range 0..0, which gets no excerpt.
  EXPECT_EQ(safe_eval::repair_byte_ranges("e byte range 0..1", "x", 2), "e byte range 0..0");
  // 3..6 becomes 1..4, which runs past the 2-byte source, so no excerpt is added.
  EXPECT_EQ(safe_eval::repair_byte_ranges("e byte range 3..6", "x+", 2), "e byte range 1..4");
  EXPECT_EQ(safe_eval::repair_byte_ranges("no range here", "x", 2), "no range here");
  // Every occurrence in the message is repaired on its own, each with its own excerpt.
  EXPECT_EQ(safe_eval::repair_byte_ranges("byte range 2..3 and byte range 3..4", "ab", 2),
            "byte range 0..1: 'a' and byte range 1..2: 'b'");
  // A start too large for the number type comes out as 0, while the end 3 becomes 1.
  EXPECT_EQ(safe_eval::repair_byte_ranges("byte range 99999999999999999999999..3", "abc", 2),
            "byte range 0..1: 'a'");
  // Text lacking either number or one of the two dots is left as it is.
  EXPECT_EQ(safe_eval::repair_byte_ranges("byte range ..3 byte range 2.3", "abc", 2), "byte range ..3 byte range 2.3");
  // Non-ASCII decimal digits match the pattern but count as 0.
  EXPECT_EQ(safe_eval::repair_byte_ranges("byte range \xD9\xA3..4", "abc", 2), "byte range 0..2: 'ab'");
  // A range inside a multibyte character is written without its excerpt.
  EXPECT_EQ(safe_eval::repair_byte_ranges("byte range 3..4", "\xC3\xA9", 2), "byte range 1..2");
}

// The PHP, JavaScript, Go and Rust backends refuse parsing, loop extraction and code generation
// with fixed messages.
TEST(Languages, RefusingBackends) {
  // The three messages one backend is expected to give, one for each operation.
  struct Case {
    lang::LanguageIndex index;
    const char* parse;
    const char* loop;
    const char* generate;
  };
  const Case cases[] = {
      {lang::kPhp, "PHP expression parsing is not yet implemented",
       "PHP foreach loop variable extraction is not yet implemented", "PHP code generation is not yet implemented"},
      {lang::kJavaScript, "JavaScript/TypeScript expression parsing is not yet implemented",
       "JavaScript for-loop variable extraction is not yet implemented",
       "JavaScript code generation is not yet implemented"},
      {lang::kGo,
       "Go expression parsing is not yet implemented. Expressions use Expr or CEL-Go syntax, not raw Go code.",
       "Go for-loop variable extraction is not yet implemented. Expressions use Expr or CEL-Go syntax, not raw Go "
       "code.",
       "Go code generation is not yet implemented"},
      {lang::kRust,
       "Rust expression parsing is not yet implemented. Expressions use CEL-Rust, fasteval, or evalexpr syntax, "
       "not raw Rust code.",
       "Rust for-loop variable extraction is not yet implemented. Expressions use CEL-Rust, fasteval, or evalexpr "
       "syntax, not raw Rust code.",
       "Rust code generation is not yet implemented"},
  };
  for (const auto& c : cases) {
    auto handle = lang::language_provider_for(c.index);
    // The same message comes back for empty, plain and loop-shaped text, so the refusal does not
    // depend on the input.
    for (std::string_view text : {"", "a + b", "x in xs"}) {
      auto p = handle->parse_expression(text);
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error(), c.parse);
      auto l = handle->extract_loop_variables(text);
      ASSERT_FALSE(l);
      EXPECT_EQ(l.error(), c.loop);
    }
    // Generation is refused even for a single string value.
    std::vector<lang::GeneratedValue> values;
    values.push_back(lang::GeneratedValue::str("x"));
    auto g = handle->generate_code(std::move(values));
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), c.generate);
  }
  // Two calls for the same language give handles that compare unequal.
  EXPECT_NE(lang::language_provider_for(lang::kGo), lang::language_provider_for(lang::kGo));
}

// The Python backend writes the values as one list literal inside generate_template(): strings as
// triple-quoted literals, code verbatim, quoted names in double quotes, and calls as name(args);
// every element of a list or tuple is followed by a comma, so the one-element tuple stays
// ("name",).
TEST(Languages, PythonGeneratesCode) {
  using GV = lang::GeneratedValue;
  auto handle = lang::language_provider_for(lang::kPython);
  std::vector<GV> values;
  values.push_back(GV::str("Hi "));
  std::vector<GV> span;
  span.push_back(GV::int_(3));
  span.push_back(GV::int_(13));
  std::vector<GV> names;
  names.push_back(GV::quoted_name("name"));
  std::vector<GV> args;
  args.push_back(GV::code("source"));
  args.push_back(GV::tuple(std::move(span)));
  args.push_back(GV::str("name "));
  args.push_back(GV::tuple(std::move(names)));
  values.push_back(GV::call("ExprNode", std::move(args)));
  values.push_back(GV::str("!"));
  auto out = handle->generate_code(std::move(values));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "def generate_template():\n"
            "    body = [\"\"\"Hi \"\"\", ExprNode(source, (3, 13,), \"\"\"name \"\"\", (\"name\",)), \"\"\"!\"\"\",]\n"
            "    return body\n");
  // No values give an empty list.
  EXPECT_EQ(*handle->generate_code({}), "def generate_template():\n    body = []\n    return body\n");
  std::vector<GV> odd;
  // Escaping doubles each backslash, puts a backslash before every double quote and writes '\r' as
  // the escape "\r", but keeps '\n' as a real line break inside the triple-quoted literal.
  odd.push_back(GV::str("a\\\"\r\n\"\"\""));
  // A call with no arguments is written as f(), and the boolean as Python's True.
  odd.push_back(GV::call("f", {}));
  odd.push_back(GV::bool_(true));
  EXPECT_EQ(*handle->generate_code(std::move(odd)),
            "def generate_template():\n    body = [\"\"\"a\\\\\\\"\\r\n\\\"\\\"\\\"\"\"\", f(), True,]\n    return body\n");
}
