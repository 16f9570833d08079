/*
 * Tests the Python expression tokenizer, parser, literal repr helpers and unparse. kinds reduces
 * tokenize output to token kinds, and error_of turns a parse into its rendered error or
 * "<accepted>". The depth test runs the deepest inputs the limits allow on a 1 MB thread stack,
 * then checks that much deeper inputs are refused with an error.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "platform/limits.h"
#include "platform/python/dump.h"
#include "platform/python/generator.h"
#include "platform/python/literals.h"
#include "platform/python/parser.h"
#include "platform/python/tokenizer.h"

using namespace velmo;
using namespace velmo::python;

namespace {

std::vector<Tok> kinds(std::string_view src) {
  auto toks = tokenize(src);
  // A failed tokenize is recorded here and yields an empty vector, so the caller's comparison
  // fails as well.
  EXPECT_TRUE(toks.has_value()) << (toks ? "" : toks.error().render());
  std::vector<Tok> out;
  if (toks)
    for (const Token& t : *toks) out.push_back(t.kind);
  return out;
}

std::string error_of(std::string_view src) {
  auto tree = parse_expression(src);
  // "<accepted>" makes a test that expects an error fail with readable output when the input
  // parses.
  return tree ? std::string("<accepted>") : tree.error().render();
}

// Runs f on a thread with a 1 MB stack: the deepest input the limits admit must fit.
void on_small_stack(std::function<void()> f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create needs.
  auto trampoline = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &f), 0);
  // Joining before returning keeps f, passed by address, alive while the thread runs it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

TEST(PythonTokenizer, OperatorsAndKeywords) {
  // Each sequence ends with Newline and EndMarker. "**=" is taken as one AugAssign token.
  EXPECT_EQ(kinds("a**=b"), (std::vector<Tok>{Tok::Name, Tok::AugAssign, Tok::Name, Tok::Newline, Tok::EndMarker}));
  EXPECT_EQ(kinds("x...y"), (std::vector<Tok>{Tok::Name, Tok::Ellipsis, Tok::Name, Tok::Newline, Tok::EndMarker}));
  EXPECT_EQ(kinds("not in is"), (std::vector<Tok>{Tok::KwNot, Tok::KwIn, Tok::KwIs, Tok::Newline, Tok::EndMarker}));
  EXPECT_EQ(kinds("a:=b"), (std::vector<Tok>{Tok::Name, Tok::ColonEqual, Tok::Name, Tok::Newline, Tok::EndMarker}));
}

TEST(PythonTokenizer, NumbersEndOnlyAtKeywords) {
  // A letter right after a number is refused unless it begins a keyword.
  EXPECT_EQ(kinds("1if x else 2").size(), 7u);
  // f is a hex digit, so the number is "0x1f" and the remaining "or" is the keyword.
  EXPECT_EQ(kinds("0x1for"), (std::vector<Tok>{Tok::Number, Tok::KwOr, Tok::Newline, Tok::EndMarker}));
  EXPECT_EQ(error_of("1abc"), "invalid decimal literal at byte range 0..2");
  EXPECT_EQ(error_of("0b12"), "invalid digit '2' in binary literal at byte range 3..4");
  EXPECT_EQ(error_of("1__0"), "invalid decimal literal at byte range 0..2");
}

TEST(PythonTokenizer, LinesAndContinuations) {
  // Both \n and \r\n inside brackets are dropped, leaving the five bracketed tokens plus Newline
  // and EndMarker.
  EXPECT_EQ(kinds("(a\n+\r\nb)").size(), 7u);  // newlines inside brackets vanish
  EXPECT_EQ(kinds("a \\\n+ b").size(), 5u);
  EXPECT_EQ(error_of("a \\ b"), "unexpected character after line continuation character at byte range 3..4");
  EXPECT_EQ(error_of("a \\"), "unexpected EOF while parsing at byte range 2..3");
  EXPECT_EQ(error_of(" a"), "unexpected indent at byte range 0..1");
  // Blank and comment-only lines give no tokens, so only x, Newline and EndMarker remain.
  EXPECT_EQ(kinds("\n# c\n  \nx # d").size(), 3u);
}

TEST(PythonTokenizer, StringsAndFStrings) {
  EXPECT_EQ(kinds("rb'\\''"), (std::vector<Tok>{Tok::String, Tok::Newline, Tok::EndMarker}));
  EXPECT_EQ(kinds("f'a{b!r:>{c}}d'"),
            (std::vector<Tok>{Tok::FStringStart, Tok::FStringMiddle, Tok::LBrace, Tok::Name, Tok::Exclamation,
                              Tok::Name, Tok::Colon, Tok::FStringMiddle, Tok::LBrace, Tok::Name, Tok::RBrace,
                              Tok::RBrace, Tok::FStringMiddle, Tok::FStringEnd, Tok::Newline, Tok::EndMarker}));
  // A quote of the enclosing kind inside a field starts a nested string (3.12).
  EXPECT_EQ(kinds("f'{'a'}'").size(), 7u);
  EXPECT_EQ(error_of("'abc"), "unterminated string literal (detected at line 1) at byte range 0..4");
  // The quote at byte 4 opens a nested string inside the field, so that is the unterminated one
  // reported.
  EXPECT_EQ(error_of("f'{x'"), "unterminated string literal (detected at line 1) at byte range 4..5");
  EXPECT_EQ(error_of("b'\xC3\xA9'"), "bytes can only contain ASCII literal characters at byte range 0..5");
}

TEST(PythonTokenizer, IdentifiersAreCheckedAndNormalised) {
  // The full-width letters normalise to "foo", while end still counts the 9 source bytes.
  auto tree = parse_expression("\xEF\xBD\x86\xEF\xBD\x8F\xEF\xBD\x8F");  // full-width "foo"
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ((*tree)[tree->root].text, "foo");
  EXPECT_EQ((*tree)[tree->root].end, 9u);
  EXPECT_EQ(error_of("a\xE2\x82\xAC"), "invalid character '\xE2\x82\xAC' (U+20AC) at byte range 1..4");
  EXPECT_EQ(error_of("\xC2\xA0x"), "invalid non-printable character U+00A0 at byte range 0..2");
  EXPECT_EQ(error_of(std::string("a\0", 2)), "source code cannot contain null bytes at byte range 1..2");
  EXPECT_EQ(error_of("\xFF"), "invalid UTF-8 in source code at byte range 0..1");
}

TEST(PythonLiterals, Reprs) {
  // Exponent form starts at 1e16 and below 1e-4, as the Python repr does.
  EXPECT_EQ(float_repr(1e16), "1e+16");
  EXPECT_EQ(float_repr(1e15), "1000000000000000.0");
  EXPECT_EQ(float_repr(0.0001), "0.0001");
  EXPECT_EQ(float_repr(0.00001), "1e-05");
  EXPECT_EQ(float_repr(0.1), "0.1");
  EXPECT_EQ(float_repr(5e-324), "5e-324");
  EXPECT_EQ(imaginary_repr(1.0), "1j");
  EXPECT_EQ(imaginary_repr(1e16), "1e+16j");
  // Twenty hex f's are 2^80 - 1.
  EXPECT_EQ(integer_to_decimal("ffffffffffffffffffff", 16), "1208925819614629174706175");
  EXPECT_EQ(integer_to_decimal("0000", 10), "0");
  EXPECT_EQ(str_repr("it's"), "\"it's\"");
  EXPECT_EQ(str_repr("\xED\xA0\x80"), "'\\ud800'");  // a lone surrogate
  EXPECT_EQ(bytes_repr(std::string("\0'\x7f", 3)), "b\"\\x00'\\x7f\"");
}

TEST(PythonGenerator, KeepsOnlyNeededParentheses) {
  // Only parentheses that change meaning survive. ** groups to the right and binds tighter than
  // unary minus, so "(-1)" stays. An overflowing literal comes back as written.
  for (auto [src, want] : std::vector<std::pair<std::string, std::string>>{
           {"(a + b) * c", "(a + b) * c"}, {"a + (b * c)", "a + b * c"}, {"(a ** b) ** c", "(a ** b) ** c"},
           {"a ** (b ** c)", "a ** b ** c"}, {"(-1) ** 2", "(-1) ** 2"}, {"(lambda: x)()", "(lambda: x)()"},
           {"(yield)", "(yield)"}, {"1e309", "1e309"}, {"x[(1, 2)]", "x[1, 2]"}, {"(x := 1)", "(x := 1)"},
           {"not (a and b)", "not (a and b)"}, {"''", "''"}, {"()", "()"}}) {
    auto tree = parse_expression(src);
    ASSERT_TRUE(tree.has_value()) << src;
    EXPECT_EQ(unparse(*tree, tree->root).value(), want) << src;
  }
}

TEST(PythonDepth, DeepestAdmittedInputFitsInOneMegabyte) {
  // Just under the nesting limit, so this input must be admitted.
  std::size_t n = limits::kMaxPythonNesting - 2;
  std::string parens = std::string(n, '(') + "-x" + std::string(n, ')');
  std::string unary = std::string(n, '-') + "x";
  std::string chain = "x";
  // The chain gets kMaxPythonTreeDepth - 2 attribute links.
  for (std::size_t i = 0; i + 2 < limits::kMaxPythonTreeDepth; ++i) chain += ".a";
  std::string fstring = "f'{";
  // 61 nested f-string openings that are never closed: the parse must fail without exhausting the
  // stack.
  for (std::size_t i = 0; i < 60; ++i) fstring += "f'{";
  on_small_stack([&] {
    for (const std::string* src : {&parens, &unary, &chain, &fstring}) {
      auto tree = parse_expression(*src);
      if (src == &fstring) {
        EXPECT_FALSE(tree.has_value());
        continue;
      }
      ASSERT_TRUE(tree.has_value()) << tree.error().render();
      EXPECT_TRUE(unparse(*tree, tree->root).has_value());
      EXPECT_FALSE(dump(*tree, tree->root).empty());
    }
  });
  // The error is raised at byte 200, well before the end of the 100000 brackets.
  EXPECT_EQ(error_of(std::string(100000, '(')), "too many nested parentheses at byte range 200..201");
  EXPECT_EQ(error_of(std::string(100000, '-') + "x"), "too many nested expressions at byte range 199..200");
  std::string long_chain = "x";
  for (int i = 0; i < 100000; ++i) long_chain += ".a";
  EXPECT_NE(error_of(long_chain).find("expression is too deeply nested"), std::string::npos);
}
