// The parsing-expression-grammar runtime: attempt tracking on small toy
// grammars, node recording, line/column and the rendering of errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/peg/error.h"
#include "platform/peg/matcher.h"

using namespace velmo::peg;

namespace {

std::string_view toy_name(RuleId r) {
  static const char* names[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
  return r < 10 ? names[r] : "?";
}

// Toy rules over a Matcher; each is "rule N matches literal L".
struct Toy : Matcher {
  using Matcher::Matcher;
  bool lit(RuleId r, std::string_view s) {
    return rule(r, [&] { return literal(s); });
  }
  bool atomic_lit(RuleId r, std::string_view s) {
    return rule(r, [&] { return atomic(Atomicity::Atomic, [&] { return literal(s); }); });
  }
  bool compound_lit(RuleId r, std::string_view s) {
    return atomic(Atomicity::CompoundAtomic, [&] { return rule(r, [&] { return literal(s); }); });
  }
  Failure failure() { return take_failure(); }
};

std::vector<RuleId> ids(std::initializer_list<int> l) {
  std::vector<RuleId> v;
  for (int i : l) v.push_back(static_cast<RuleId>(i));
  return v;
}

}  // namespace

TEST(PegTracking, FurthestPositionWinsAndListsAreSorted) {
  Toy m("ab");
  // r0 = r3:"a" ~ (r2:"x" | r1:"y")  fails at 1 with r1, r2 expected there.
  bool ok = m.rule(0, [&] { return m.lit(3, "a") && (m.lit(2, "x") || m.lit(1, "y")); });
  EXPECT_FALSE(ok);
  Failure f = m.failure();
  EXPECT_EQ(f.position, 1u);
  EXPECT_EQ(f.expected, ids({1, 2}));
  EXPECT_TRUE(f.unexpected.empty());
  EXPECT_EQ(m.pos(), 0u);
}

TEST(PegTracking, SingleInnerAttemptExplainsTheRule) {
  Toy m("z");
  // r0 = r1:"a": one attempt inside r0 at its own position stays.
  EXPECT_FALSE(m.rule(0, [&] { return m.lit(1, "a"); }));
  EXPECT_EQ(m.failure().expected, ids({1}));
}

TEST(PegTracking, SeveralInnerAttemptsGiveWayToTheRule) {
  Toy m("z");
  // r0 = r1:"a" | r2:"b": two attempts at r0's position are replaced by r0.
  EXPECT_FALSE(m.rule(0, [&] { return m.lit(1, "a") || m.lit(2, "b"); }));
  EXPECT_EQ(m.failure().expected, ids({0}));
}

TEST(PegTracking, EarlierAttemptsAtTheSamePositionAreKept) {
  Toy m("z");
  // r5:"q" fails first, then r0 = r1 | r2 replaces only its own attempts.
  EXPECT_FALSE(m.lit(5, "q"));
  EXPECT_FALSE(m.rule(0, [&] { return m.lit(1, "a") || m.lit(2, "b"); }));
  EXPECT_EQ(m.failure().expected, ids({0, 5}));
}

TEST(PegTracking, NegativeLookaheadRecordsSuccessesAsUnexpected) {
  Toy m("ab");
  // !r4:"a" fails because r4 succeeded inside a negative lookahead.
  bool ok = m.lookahead(false, [&] { return m.lit(4, "a"); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(m.pos(), 0u);
  Failure f = m.failure();
  EXPECT_EQ(f.unexpected, ids({4}));
  EXPECT_TRUE(f.expected.empty());
}

TEST(PegTracking, DoubleNegationTracksFailuresAsExpected) {
  Toy m("ab");
  // !!r4:"x": inside, the state is positive again, so r4's failure counts.
  bool ok = m.lookahead(false, [&] { return m.lookahead(false, [&] { return m.lit(4, "x"); }); });
  EXPECT_FALSE(ok);
  Failure f = m.failure();
  EXPECT_EQ(f.expected, ids({4}));
  EXPECT_TRUE(f.unexpected.empty());
}

TEST(PegTracking, FailureInsideNegativeLookaheadIsNotTracked) {
  Toy m("ab");
  EXPECT_TRUE(m.lookahead(false, [&] { return m.lit(4, "x"); }));
  Failure f = m.failure();
  EXPECT_TRUE(f.expected.empty());
  EXPECT_TRUE(f.unexpected.empty());
}

TEST(PegTracking, AtomicContextHidesRulesButCompoundAtomicIsTracked) {
  Toy m("z");
  // Inside an atomic body, a normal rule's failure is not tracked, but a
  // compound-atomic rule sets its own context and is.
  m.atomic(Atomicity::Atomic, [&] { return m.lit(1, "a"); });
  EXPECT_TRUE(m.failure().expected.empty());
  Toy m2("z");
  m2.atomic(Atomicity::Atomic, [&] { return m2.compound_lit(2, "a"); });
  EXPECT_EQ(m2.failure().expected, ids({2}));
  // An atomic rule itself is handled in its caller's context: tracked.
  Toy m3("z");
  m3.atomic_lit(3, "a");
  EXPECT_EQ(m3.failure().expected, ids({3}));
}

TEST(PegNodes, RecordedInPreorderAndDiscardedOnFailure) {
  Toy m("abc");
  // r0 = (r1:"a" ~ r2:"x") | (r1:"a" ~ r3:"b") ; then atomic r4 holding r5.
  bool ok = m.atomic(Atomicity::CompoundAtomic, [&] {
    return m.rule(0, [&] {
      return m.sequence([&] { return m.lit(1, "a") && m.lit(2, "x"); }) ||
             m.sequence([&] { return m.lit(1, "a") && m.lit(3, "b"); });
    });
  });
  ASSERT_TRUE(ok);
  ok = m.rule(4, [&] { return m.atomic(Atomicity::Atomic, [&] { return m.lit(5, "c"); }); });
  ASSERT_TRUE(ok);
  const auto& n = m.nodes();
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0].rule, 0);
  EXPECT_EQ(n[0].start, 0u);
  EXPECT_EQ(n[0].end, 2u);
  EXPECT_EQ(n[0].next, 3u);
  EXPECT_EQ(n[1].rule, 1);
  EXPECT_EQ(n[2].rule, 3);
  EXPECT_EQ(n[2].next, 3u);
  EXPECT_EQ(n[3].rule, 4);  // r5 made no node: atomic body
  EXPECT_EQ(n[3].next, 4u);
}

TEST(PegNodes, NoNodesInsideLookahead) {
  Toy m("a");
  EXPECT_TRUE(m.lookahead(true, [&] { return m.lit(1, "a"); }));
  EXPECT_TRUE(m.nodes().empty());
  EXPECT_EQ(m.pos(), 0u);
}

TEST(PegTerminals, InsensitiveLiteralAndAny) {
  Toy m("ScRiPt\xC3\xA9");
  EXPECT_TRUE(m.literal_insensitive("script"));
  EXPECT_EQ(m.pos(), 6u);
  EXPECT_TRUE(m.any());
  EXPECT_EQ(m.pos(), 8u);  // one whole two-byte character
  EXPECT_FALSE(m.any());
  Toy k("K");
  EXPECT_FALSE(k.literal_insensitive("\xE2\x84\xAA"));  // no folding beyond ASCII
}

TEST(PegMessages, ListsAndVariants) {
  struct Case {
    std::vector<RuleId> expected, unexpected;
    std::string message;
  } cases[] = {
      {{}, {}, "unknown parsing error"},
      {ids({1}), {}, "expected r1"},
      {ids({2, 1}), {}, "expected r1 or r2"},
      {ids({3, 1, 2, 1}), {}, "expected r1, r2, or r3"},
      {ids({1, 2, 3, 4}), {}, "expected r1, r2, r3, or r4"},
      {{}, ids({5}), "unexpected r5"},
      {ids({1}), ids({6, 5}), "unexpected r5 or r6; expected r1"},
  };
  for (const Case& c : cases) {
    Error e = Error::parsing("x", 0, c.expected, c.unexpected, &toy_name);
    EXPECT_EQ(e.message(), c.message);
  }
  EXPECT_EQ(Error::custom_at("x", 0, "custom text").message(), "custom text");
}

struct DisplayCase {
  const char* label;
  std::string text;
  std::size_t start, end;  // end == npos: a position
  std::string display;
};

class PegDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(PegDisplay, RendersByteForByte) {
  const DisplayCase& c = GetParam();
  Error e = c.end == std::string::npos ? Error::custom_at(c.text, c.start, "M")
                                       : Error::custom_span(c.text, c.start, c.end, "M");
  EXPECT_EQ(e.display(), c.display);
}

static std::string twelve_lines() {
  std::string s;
  for (int i = 0; i < 11; ++i) s += "l\n";
  return s + "twelve";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PegDisplay,
    ::testing::Values(
        DisplayCase{"position_col5", "a = <b", 4, std::string::npos,
                    " --> 1:5\n  |\n1 | a = <b\n  |     ^---\n  |\n  = M"},
        DisplayCase{"line12_pad2", twelve_lines(), 22 + 3, std::string::npos,
                    "  --> 12:4\n   |\n12 | twelve\n   |    ^---\n   |\n   = M"},
        DisplayCase{"on_lf_visible", "ab\ncd", 2, std::string::npos,
                    " --> 1:3\n  |\n1 | ab\xE2\x90\x8A\n  |   ^---\n  |\n  = M"},
        DisplayCase{"on_cr_visible", "ab\r\ncd", 2, std::string::npos,
                    " --> 1:3\n  |\n1 | ab\xE2\x90\x8D\xE2\x90\x8A\n  |   ^---\n  |\n  = M"},
        DisplayCase{"crlf_stripped", "ab\r\ncd", 0, std::string::npos,
                    " --> 1:1\n  |\n1 | ab\n  | ^---\n  |\n  = M"},
        DisplayCase{"end_after_lf", "ab\n", 3, std::string::npos, " --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = M"},
        DisplayCase{"empty_text", "", 0, std::string::npos, " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = M"},
        DisplayCase{"tab_kept", "\tx\ty", 3, std::string::npos,
                    " --> 1:4\n  |\n1 | \tx\ty\n  | \t \t^---\n  |\n  = M"},
        DisplayCase{"multibyte_column", "\xC3\xA9\xC3\xA9x", 4, std::string::npos,
                    " --> 1:3\n  |\n1 | \xC3\xA9\xC3\xA9x\n  |   ^---\n  |\n  = M"},
        DisplayCase{"span_3_to_8", "abcdefghij", 2, 7, " --> 1:3\n  |\n1 | abcdefghij\n  |   ^---^\n  |\n  = M"},
        DisplayCase{"span_one_char", "abcdef", 2, 3, " --> 1:3\n  |\n1 | abcdef\n  |   ^\n  |\n  = M"},
        DisplayCase{"span_empty", "abcdef", 2, 2, " --> 1:3\n  |\n1 | abcdef\n  |   ^\n  |\n  = M"},
        DisplayCase{"span_two_chars", "abcdef", 2, 4, " --> 1:3\n  |\n1 | abcdef\n  |   ^^\n  |\n  = M"},
        DisplayCase{"span_at_zero", "abc", 0, 0, " --> 1:1\n  |\n1 | abc\n  | ^\n  |\n  = M"},
        // Ends after an LF: end points at the break (line 1, column 4), and
        // the next line is still collected as the continued line, kept as is.
        DisplayCase{"span_ending_in_lf", "ab\ncd", 0, 3,
                    " --> 1:1\n  |\n1 | ab\xE2\x90\x8A\n1 | cd\n  | ^-^\n  |\n  = M"},
        DisplayCase{"span_two_lines", "abcdef\nxy", 4, 8,
                    " --> 1:5\n  |\n1 | abcdef\n2 | xy\n  | ^---^\n  |\n  = M"},
        DisplayCase{"span_line_gap", "a\nb\nc\nd", 0, 5,
                    " --> 1:1\n  |\n1 | a\n  | ...\n3 | c\xE2\x90\x8A\n  | ^\n  |\n  = M"},
        DisplayCase{"span_visible_keeps_continued_breaks", "\nab\ncd\n", 0, 5,
                    " --> 1:1\n  |\n1 | \xE2\x90\x8A\n  | ...\n3 | cd\n\n  | ^\n  |\n  = M"},
        DisplayCase{"span_width_from_end_line", "1\n2\n3\n4\n5\n6\n7\n8\nnine\nten", 16, 22,
                    "  --> 9:1\n   |\n 9 | nine\n10 | ten\n   | ^\n   |\n   = M"},
        DisplayCase{"span_end_at_line_start", "1\n2\n3\n4\n5\n6\n7\n8\nnine\nten", 16, 21,
                    " --> 9:1\n  |\n9 | nine\xE2\x90\x8A\n9 | ten\n  | ^---^\n  |\n  = M"}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.label); });
