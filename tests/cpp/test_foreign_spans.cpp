#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "velmo_template_parser/foreign_spans.h"

using namespace velmo::template_parser;
using namespace velmo::template_parser::foreign;

namespace {

ForeignSpan span(uint64_t s, uint64_t e, std::string provider = "p", uint64_t ordinal = 0) {
  return ForeignSpan{s, e, std::move(provider), ordinal, false};
}

ParseOptions opts(std::vector<ForeignSpan> spans, uint64_t offset = 0,
                  std::optional<std::string> root = std::nullopt) {
  return ParseOptions{std::move(spans), offset, std::move(root)};
}

std::string error_of(const ParseOptions& o, std::string_view source) {
  auto r = check_claims(o, source);
  return r ? std::string("<ok>") : r.error();
}

struct ClaimCase {
  const char* name;
  ParseOptions options;
  std::string source;
  std::string message;
};

// Each row breaks one rule; where two are broken the row says which wins.
const std::vector<ClaimCase>& claim_cases() {
  static const std::vector<ClaimCase> cases = {
      {"offset_without_root", opts({}, 3), "0123456789", "Projected template range 3..13 is invalid for 10 root-source bytes"},
      {"offset_inside_character", opts({}, 1, "\xC3\xA9" "abc"), "abc",
       "Projected template range 1..4 is invalid for 5 root-source bytes"},
      {"end_inside_character", opts({}, 0, "ab\xC3\xA9"), "ab\xC3",
       "Projected template range 0..3 is invalid for 4 root-source bytes"},
      {"end_past_root", opts({}, 2, "abcd"), "cde", "Projected template range 2..5 is invalid for 4 root-source bytes"},
      {"bytes_differ", opts({}, 1, "xabcy"), "abd", "Projected template input does not match root_source bytes 1..4"},
      {"overflow", opts({span(0, 1)}, UINT64_MAX, "ab"), "ab", "Projected template source range overflows usize"},
      {"empty_provider", opts({span(1, 2, "")}), "abcd", "Foreign span provider must be a non-empty string"},
      {"empty_range", opts({span(2, 2)}), "abcd", "Foreign span for provider p must satisfy start_byte < end_byte, got 2..2"},
      {"reversed_range", opts({span(3, 1)}), "abcd", "Foreign span for provider p must satisfy start_byte < end_byte, got 3..1"},
      // The empty provider is tested before the range.
      {"empty_provider_wins_over_range", opts({span(3, 1, "")}), "abcd", "Foreign span provider must be a non-empty string"},
      {"out_of_bounds", opts({span(2, 30)}), "abcd", "Foreign span for provider p is out of bounds for 4 source bytes: 2..30"},
      // Bounds before boundaries: 31 is past the end and also not a boundary.
      {"bounds_win_over_boundary", opts({span(1, 31)}), "a\xC3\xA9" "b", "Foreign span for provider p is out of bounds for 4 source bytes: 1..31"},
      {"start_off_boundary", opts({span(2, 4)}), "a\xC3\xA9" "b", "Foreign span for provider p must begin and end on UTF-8 boundaries: 2..4"},
      {"end_off_boundary", opts({span(0, 2)}), "a\xC3\xA9" "b", "Foreign span for provider p must begin and end on UTF-8 boundaries: 0..2"},
      {"outside_window_before", opts({span(0, 2)}, 2, "xxabcd"), "abcd",
       "Foreign span for provider p falls outside projected template bytes 2..6: 0..2"},
      {"outside_window_after", opts({span(1, 5)}, 0, "abcdef"), "abcd",
       "Foreign span for provider p falls outside projected template bytes 0..4: 1..5"},
      {"duplicate_identity", opts({span(0, 1, "a", 3), span(2, 3, "a", 3)}), "abcd",
       "Foreign span claim ID is duplicated for provider a, ordinal 3"},
      // Every per-claim test runs before the overlap test.
      {"duplicate_wins_over_overlap", opts({span(0, 3, "a"), span(1, 2, "a")}), "abcd",
       "Foreign span claim ID is duplicated for provider a, ordinal 0"},
      {"overlap", opts({span(5, 9, "a"), span(8, 12, "b")}), "0123456789abcdef",
       "Foreign spans overlap: provider a owns 5..9, provider b owns 8..12"},
      // Reported in sorted order, whatever the input order.
      {"overlap_sorted", opts({span(8, 12, "b"), span(5, 9, "a")}), "0123456789abcdef",
       "Foreign spans overlap: provider a owns 5..9, provider b owns 8..12"},
      {"first_faulty_in_sorted_order", opts({span(7, 30, "late"), span(1, 1, "early")}), "0123456789",
       "Foreign span for provider early must satisfy start_byte < end_byte, got 1..1"},
      // The window is checked before any claim.
      {"window_wins_over_claims", opts({span(0, 0, "")}, 5), "abc", "Projected template range 5..8 is invalid for 3 root-source bytes"},
  };
  return cases;
}

}  // namespace

TEST(ForeignSpanClaims, EachRuleGivesItsMessage) {
  for (const ClaimCase& c : claim_cases()) EXPECT_EQ(error_of(c.options, c.source), c.message) << c.name;
}

TEST(ForeignSpanClaims, AcceptedClaimsAreSortedAndTheRootCopied) {
  std::string src = "0123456789abcdef";
  auto r = check_claims(opts({span(9, 12, "b"), span(5, 9, "a"), span(0, 2, "z"), span(2, 3, "z", 1)}), src);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->root, src);
  std::vector<std::pair<uint64_t, std::string>> order;
  for (const auto& c : r->claims) order.emplace_back(c.start_byte, c.provider);
  // Touching claims (5..9, 9..12) do not overlap.
  EXPECT_EQ(order, (std::vector<std::pair<uint64_t, std::string>>{{0, "z"}, {2, "z"}, {5, "a"}, {9, "b"}}));
}

TEST(ForeignSpanClaims, EqualRangesOrderByProviderBytes) {
  // Equal ranges always overlap; the message shows the order: providers
  // compare as bytes, so "z" (0x7A) comes before "\xC3\xA9" and "B" before "b".
  auto r = check_claims(opts({span(1, 2, "\xC3\xA9"), span(1, 2, "z")}), "abc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Foreign spans overlap: provider z owns 1..2, provider \xC3\xA9 owns 1..2");
  r = check_claims(opts({span(1, 2, "b"), span(1, 2, "B")}), "abc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Foreign spans overlap: provider B owns 1..2, provider b owns 1..2");
}

TEST(ForeignSpanClaims, ProjectedWindow) {
  std::string root = "\xC3\xA9<p>x</p>";
  auto r = check_claims(opts({span(5, 6)}, 2, root), root.substr(2));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->root, root);
  // The root equal to the source with offset 0 is a valid projection.
  EXPECT_TRUE(check_claims(opts({}, 0, "abc"), "abc"));
  // An empty piece at the end of the root.
  EXPECT_TRUE(check_claims(opts({}, 3, "abc"), ""));
}

TEST(ForeignSpanMask, NoClaimsOrNoneInsideGiveNoCopy) {
  auto r = mask_claims({}, 0, "abc");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  r = mask_claims({span(0, 2), span(10, 12)}, 3, "defghij");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

TEST(ForeignSpanMask, KeepsLengthAndLineBreaks) {
  // letter, tab, letter, CR, LF, letter -> space, space, space, CR, LF, space
  std::string text = "<p>a\tb\r\nc</p>";
  auto r = mask_claims({span(3, 9)}, 0, text);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, "<p>   \r\n </p>");
  // A two-byte character becomes two spaces; a base shifts the claim.
  std::string t2 = "x\xC3\xA9y";
  r = mask_claims({span(101, 103)}, 100, t2);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, "x  y");
}

TEST(ForeignSpanMask, ClaimCrossingTheTextFails) {
  auto r = mask_claims({span(2, 6, "j")}, 4, "abcdef");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Foreign span for provider j crosses a nested template boundary: 2..6 versus 4..10");
  r = mask_claims({span(8, 12, "j")}, 4, "abcdef");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Foreign span for provider j crosses a nested template boundary: 8..12 versus 4..10");
}

TEST(ForeignSpanMask, ClaimOffBoundaryIsReportedNotCorrupted) {
  // Only reachable with unchecked claims: the copy would not be UTF-8.
  auto r = mask_claims({span(1, 2)}, 0, "a\xC3\xA9");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Internal error while masking foreign spans as UTF-8: ", 0), 0u);
}

TEST(ForeignSpanLookup, OverlapsAndFirstEndingAfter) {
  std::vector<ForeignSpan> claims = {span(2, 4), span(6, 9)};
  EXPECT_EQ(first_claim_ending_after(claims, 0), 0u);
  EXPECT_EQ(first_claim_ending_after(claims, 4), 1u);
  EXPECT_EQ(first_claim_ending_after(claims, 9), 2u);
  EXPECT_FALSE(overlaps_any(claims, 0, 2));
  EXPECT_TRUE(overlaps_any(claims, 0, 3));
  EXPECT_FALSE(overlaps_any(claims, 4, 6));
  EXPECT_TRUE(overlaps_any(claims, 8, 20));
  EXPECT_FALSE(overlaps_any({}, 0, 100));
}

TEST(ForeignSpanMessages, Texts) {
  EXPECT_EQ(unplaced_message(span(3, 7, "jinja")),
            "FOREIGN_SPAN_UNSUPPORTED_POSITION: provider jinja span 3..7 has no supported Velmo source owner");
  EXPECT_EQ(tag_name_message(span(3, 7, "jinja")),
            "FOREIGN_SPAN_UNSUPPORTED_POSITION: provider jinja span 3..7 cannot own a tag name");
}

TEST(ForeignSpanTagName, Rule) {
  struct Row {
    std::string text;
    uint64_t start, end;
    bool owns;
  };
  const std::vector<Row> rows = {
      {"<!-- <div x -->", 7, 9, true},    // after "<d": inside the name "div"
      {"<!-- <div x -->", 10, 11, false},  // after the name
      {"<!-- <div> x -->", 11, 12, false}, // the tag is closed
      {"<!-- </div x -->", 8, 9, true},    // end tags have names too
      {"<!-- </ x -->", 7, 8, false},      // no letter after "</"
      {"x < y", 4, 5, false},              // "<" then a space: no name
      {"abc", 1, 2, false},                // no "<" at all
      {"<ab", 1, 2, true},                 // the part owns the first letter
      {"</ab", 1, 3, true},                // covers the "/" and the first letter
      {"</ab", 1, 2, false},               // ends at the name's start
      {"<abc\tdef", 5, 6, false},          // tab ends the name
  };
  for (const Row& r : rows) {
    EXPECT_EQ(owns_tag_name_scan(r.text, r.start, r.end), r.owns) << r.text << " " << r.start;
    TagNameIndex idx(r.text);
    EXPECT_EQ(idx.owns_tag_name(r.start, r.end), r.owns) << r.text << " " << r.start;
  }
}

TEST(ForeignSpanTagName, IndexAgreesWithDirectSearch) {
  std::mt19937 rng(12345);
  const char alphabet[] = "<>/ \tab\nZ-";
  for (int round = 0; round < 400; ++round) {
    std::string s(rng() % 24, ' ');
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    TagNameIndex idx(s);
    for (uint64_t a = 0; a <= s.size(); ++a)
      for (uint64_t b = a + 1; b <= s.size(); ++b)
        ASSERT_EQ(idx.owns_tag_name(a, b), owns_tag_name_scan(s, a, b)) << '"' << s << "\" " << a << ".." << b;
  }
}

TEST(ForeignSpanTagName, LongTextStaysLinear) {
  // One long name, then many parts: direct search would rescan the name for
  // each part; the index answers each in logarithmic time.
  std::string s = "<" + std::string(1 << 20, 'a') + " ";
  s += std::string(1 << 20, 'x');
  TagNameIndex idx(s);
  for (uint64_t p = (1 << 20) + 2; p < s.size(); p += 64) ASSERT_FALSE(idx.owns_tag_name(p, p + 1));
  EXPECT_TRUE(idx.owns_tag_name(5, 6));
}
