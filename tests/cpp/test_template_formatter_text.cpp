// The formatter's pure services: line breaks, columns, expression layout,
// fragment values, nested options, source edits and span remapping.
#include <gtest/gtest.h>

#include <random>

#include <algorithm>
#include <string>
#include <vector>

#include "velmo_template_formatter/format_error.h"
#include "velmo_template_formatter/format_pass.h"
#include "velmo_template_formatter/protected_lookup.h"
#include "velmo_template_formatter/source_edits.h"
#include "velmo_template_formatter/text_layout.h"

using namespace velmo::template_formatter;
namespace tp = velmo::template_parser;

namespace {

// detect_newline reports the first break in the text, where a CR directly followed by LF is one
// CRLF break. In "a\nb\r\n" the LF at 1 comes first, so the answer is "\n". A CR at the very end
// is still a break ("\r"), and text with no break at all falls back to "\n".
TEST(FormatterNewlines, DetectTakesTheFirstBreak) {
  EXPECT_EQ(detect_newline("a\r\nb\nc"), "\r\n");
  EXPECT_EQ(detect_newline("a\rb"), "\r");
  EXPECT_EQ(detect_newline("abc\r"), "\r");
  EXPECT_EQ(detect_newline("abc"), "\n");
  EXPECT_EQ(detect_newline("a\nb\r\n"), "\n");
}

TEST(FormatterNewlines, NormalizeCopiesOnlyWithCarriageReturns) {
  std::string buffer;
  // A CRLF pair collapses to one LF and a lone CR becomes an LF, so "a\r\n\rb" gives two LFs.
  EXPECT_EQ(normalize_newlines("a\r\n\rb", buffer), "a\n\nb");
  std::string_view plain = "a\nb";
  std::string_view same = normalize_newlines(plain, buffer);
  // Text without a CR is not copied into `buffer`: the returned view points at the input's own
  // bytes.
  EXPECT_EQ(same.data(), plain.data());
}

// Columns count characters, not bytes, from the last line start. The start is just after an LF or
// after a lone CR ("x\ry" at 2 gives 0).
TEST(FormatterColumns, CountCharactersFromTheLineStart) {
  std::string_view s = "ab\nc\xC3\xA9";
  EXPECT_EQ(*char_column(s, 3), 0u);
  // Offset 6 is the end, after 'c' and one two-byte character, so the column is 2.
  EXPECT_EQ(*char_column(s, 6), 2u);
  EXPECT_EQ(*char_column("x\ry", 2), 0u);
  // Offset 5 falls between the two bytes of that character, so it fails with a Source error whose
  // range is the empty point 5..5.
  auto inside = char_column(s, 5);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().message, "layout position is not valid UTF-8 source");
  EXPECT_EQ(inside.error().kind, FormatErrorKind::Source);
  EXPECT_EQ(inside.error().range, (ByteRange{5, 5}));
  // Offset 7 lies past the end of the 6-byte text, so it fails too.
  EXPECT_FALSE(char_column(s, 7));
  // line_suffix_width counts characters from the offset to the line end. From 1 in
  // "a"+two-byte+"z\nq" that is the two-byte character and 'z', which makes 2.
  EXPECT_EQ(*line_suffix_width("a\xC3\xA9z\nq", 1), 2u);
  EXPECT_EQ(line_suffix_width("\xC3\xA9", 1).error().message, "expression suffix is not valid UTF-8 source");
}

// The cursors answer as the one-off measures do, for positions asked in any
// order: forwards along a line, across line breaks, back, and at every
// position of texts with multi-byte characters and each kind of line break.
TEST(FormatterColumns, CursorsAgreeWithOneOffMeasures) {
  // The texts mix LF, CR and CRLF with multi-byte characters, and add the empty text, breaks only,
  // and a text with no break.
  const std::string_view texts[] = {"a\xC3\xA9z\nq\xC3\xA9\r\n\r  x\ry", "\xE2\x82\xAC\xE2\x82\xAC{{ x }}  {{ y }}", "",
                                    "\n\n", "abc"};
  for (std::string_view s : texts) {
    std::vector<std::uint64_t> order;
    for (std::uint64_t p = 0; p <= s.size(); ++p) order.push_back(p);
    // `p-- > 0` decrements after the test, so this visits size down to 0: a backward sweep.
    for (std::uint64_t p = s.size() + 1; p-- > 0;) order.push_back(p);
    for (std::uint64_t p = 0; p <= s.size(); p += 3) order.push_back(p);
    // One offset past the end, which both measures must reject.
    order.push_back(s.size() + 1);
    // One set of cursors serves every query in `order`, so it must cope with jumps backwards and
    // across lines.
    LineCursors cursors(s);
    for (std::uint64_t p : order) {
      auto column = cursors.column.column(p);
      auto suffix = cursors.suffix.width(p);
      auto want_column = char_column(s, p);
      auto want_suffix = line_suffix_width(s, p);
      ASSERT_EQ(column.has_value(), want_column.has_value()) << s << " at " << p;
      ASSERT_EQ(suffix.has_value(), want_suffix.has_value()) << s << " at " << p;
      if (want_column) {
        EXPECT_EQ(*column, *want_column) << s << " at " << p;
      }
      if (want_suffix) {
        EXPECT_EQ(*suffix, *want_suffix) << s << " at " << p;
      } else {
        // Column errors are only compared for presence, but suffix errors must also carry the same
        // message.
        EXPECT_EQ(suffix.error().message, want_suffix.error().message);
      }
    }
  }
}

// A cursor started at a known column (a child body's, at its element's start)
// answers as char_column for every later position.
TEST(FormatterColumns, SeededCursorAgreesWithCharColumn) {
  const std::string_view s = "ab\xC3\xA9<b>x</b>\r\n  <i>\xE2\x82\xAC</i>\rz";
  for (std::uint64_t seed = 0; seed <= s.size(); ++seed) {
    auto at_seed = char_column(s, seed);
    // Offsets inside a multi-byte character have no column, so a cursor cannot be seeded there.
    if (!at_seed) continue;
    ColumnCursor cursor(s, seed, *at_seed);
    // A seeded cursor is only asked about positions at or after its seed.
    for (std::uint64_t p = seed; p <= s.size(); ++p) {
      auto want = char_column(s, p);
      auto got = cursor.column(p);
      ASSERT_EQ(got.has_value(), want.has_value()) << seed << " " << p;
      if (want) {
        EXPECT_EQ(*got, *want) << seed << " " << p;
      }
    }
  }
}

// One layout case: the formatted expression text, the indent column of the opening braces, the
// newline to emit, whether to force the multi-line form, and the expected output.
struct LayoutCase {
  const char* formatted;
  std::uint64_t indent;
  const char* newline;
  bool force;
  const char* expected;
};

// Single-line text is trimmed of surrounding whitespace, including multi-byte White_Space. Forced
// or multi-line output puts each line at indent+2 and the closing braces at the indent: at 4, "x +
// 1" gets 6 spaces and "}}" gets 4. Input CRLFs are normalised and a trailing newline is dropped,
// but a blank line still receives the prefix. Lines are then joined with the given newline.
TEST(FormatterLayoutExpression, Table) {
  const LayoutCase cases[] = {
      {"x + 1", 4, "\n", false, "{{ x + 1 }}"},
      {"  x + 1\t", 4, "\n", false, "{{ x + 1 }}"},
      {"\xC2\xA0x\xC2\xA0", 0, "\n", false, "{{ x }}"},
      {"x + 1", 4, "\n", true, "{{\n      x + 1\n    }}"},
      {"f(\n    a,\n)", 2, "\r\n", false, "{{\r\n    f(\r\n        a,\r\n    )\r\n  }}"},
      {"a\r\n\r\nb\n", 0, "\n", false, "{{\n  a\n  \n  b\n}}"},
  };
  for (const LayoutCase& c : cases)
    EXPECT_EQ(layout_expression(c.formatted, c.indent, c.newline, c.force), c.expected) << c.formatted;
}

TEST(FormatterLayoutExpression, LeavesGivenLinesUnprefixed) {
  const std::size_t verbatim[] = {1, 2};
  EXPECT_EQ(layout_expression("f('''a\nb\n''')", 0, "\n", false, verbatim), "{{\n  f('''a\nb\n''')\n}}");
}

TEST(FormatterFragments, SplitAsTheParserSplits) {
  // The second field is the byte where the fragment's content starts: two spaces plus "<>" make 4.
  // The third is the content's length: "<p>a</p>" is 8. A value without fragment delimiters is
  // reported as not a fragment, covering all 8 bytes from 0.
  EXPECT_EQ(split_fragment_value("  <><p>a</p></>\n"), (FragmentSplit{true, 4, 8}));
  EXPECT_EQ(split_fragment_value("<></>"), (FragmentSplit{true, 2, 0}));
  EXPECT_EQ(split_fragment_value("<p>a</p>"), (FragmentSplit{false, 0, 8}));
  // Unicode White_Space around the delimiters, as the parser trims it.
  EXPECT_EQ(split_fragment_value("\xC2\xA0<><b>x</b></>\xC2\xA0"), (FragmentSplit{true, 4, 8}));
}

// Builds a foreign span from `s` to `e` with the given ordinal. The other fields are fixed, so
// tests compare only bounds and ordinal.
tp::ForeignSpan span(std::uint64_t s, std::uint64_t e, std::uint64_t ordinal = 0) {
  return tp::ForeignSpan{s, e, "p", ordinal, true};
}

TEST(FormatterNestedOptions, KeepsInnerSpansRelative) {
  // The nested range starts at 10 and is 10 long. Span 1..3 lies before it and 30..31 after it, so
  // both are dropped. Span 12..14 is kept, rebased to 2..4, with its ordinal 1.
  auto inner = nested_template_options({span(1, 3), span(12, 14, 1), span(30, 31, 2)}, 10, 10);
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->foreign_spans.size(), 1u);
  EXPECT_EQ(inner->foreign_spans[0], (tp::ForeignSpan{2, 4, "p", 1, true}));
  EXPECT_EQ(inner->source_offset, 0u);
  EXPECT_FALSE(inner->root_source);

  // Span 8..12 straddles the nested start at 10, so it is rejected, and the error names its range.
  auto crossing = nested_template_options({span(8, 12)}, 10, 10);
  ASSERT_FALSE(crossing);
  EXPECT_EQ(crossing.error().message, "foreign span crosses a nested template boundary");
  EXPECT_EQ(crossing.error().range, (ByteRange{8, 12}));

  // A start at the largest value plus length 2 would wrap, so it is refused without a range.
  auto overflow = nested_template_options({}, ~std::uint64_t{0}, 2);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message, "nested template range overflows source offsets");
  EXPECT_FALSE(overflow.error().range);
}

TEST(FormatterErrors, ParseErrorsKeepTheirDiagnostic) {
  auto parsed = parse_for_formatter("<div", tp::ParseOptions{});
  ASSERT_FALSE(parsed);
  // A syntax failure keeps the parser's diagnostic. Its message is the parser's rendered display,
  // and its range starts at the diagnostic's start index.
  FormatError e = wrap_parse_error(parsed.error());
  EXPECT_EQ(e.kind, FormatErrorKind::Syntax);
  EXPECT_EQ(format_error_code(e.kind), "velmo.format.syntax");
  ASSERT_TRUE(e.diagnostic);
  EXPECT_EQ(e.diagnostic->code, "velmo.parse.syntax");
  EXPECT_EQ(e.message, e.diagnostic->message);
  EXPECT_EQ(e.message, display_parse_error(parsed.error()));
  EXPECT_TRUE(e.message.starts_with("Parse error: "));
  // The rendered form, not the bare grammar message.
  EXPECT_NE(e.message, "Parse error: " + parsed.error().text());
  ASSERT_TRUE(e.range);
  EXPECT_EQ(e.range->start, *e.diagnostic->start_index);

  // Value errors carry no position, so they have no range; the message is only the prefix and the
  // text.
  FormatError value = wrap_parse_error(tp::ParseError::value("bad claim"));
  EXPECT_EQ(value.message, "Parse error: bad claim");
  EXPECT_FALSE(value.range);
  EXPECT_EQ(value.diagnostic->code, "velmo.parse.value");
  // Source and Invariant errors share one public code.
  EXPECT_EQ(format_error_code(FormatErrorKind::Source), "velmo.format.invariant");
  EXPECT_EQ(format_error_code(FormatErrorKind::Invariant), "velmo.format.invariant");
  EXPECT_EQ(format_error_code(FormatErrorKind::Suppression), "velmo.format.suppression");
  EXPECT_EQ(format_error_code(FormatErrorKind::ProviderInvalid), "velmo.format.provider-invalid");
}

TEST(FormatterPass, ProtectedRangesMerge) {
  // Overlapping or touching ranges merge. A range lying inside another keeps the outer range's
  // flag, and the touching pair 5..10 and 10..12 comes out as 5..12 not from skip. In the last
  // case the gap from 9 to 11 keeps two ranges apart.
  EXPECT_EQ(merge_protected_ranges({{5, 10, false}, {8, 10, true}}), (std::vector<ProtectedRange>{{5, 10, false}}));
  EXPECT_EQ(merge_protected_ranges({{5, 10, true}, {10, 12, false}}), (std::vector<ProtectedRange>{{5, 12, false}}));
  EXPECT_EQ(merge_protected_ranges({{1, 9, true}, {2, 4, false}, {11, 12, true}}),
            (std::vector<ProtectedRange>{{1, 9, true}, {11, 12, true}}));
}

TEST(FormatterPass, CommentTokenMustMatchItsSource) {
  tp::Template document;
  tp::Comment comment;
  // The token claims "{# x #}" at bytes 0..7, but the source there holds "{# y #}", so the pass
  // refuses with that span.
  comment.token = tp::Token{"{# x #}", 0, 7, {1, 1}};
  document.comments.append(std::vector<tp::Comment>{comment});
  auto plan = run_format_pass("{# y #}", document, {});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().kind, FormatErrorKind::Source);
  EXPECT_EQ(plan.error().message, "comment span does not match its source content");
  EXPECT_EQ(plan.error().range, (ByteRange{0, 7}));
}

TEST(FormatterEdits, RemapShiftsSpansByEditsBeforeThem) {
  // Inserting "x" at 0 adds 1 and deleting 3..5 removes 2. Span 5..9 follows both edits, so it
  // moves by -1 to 4..8. Span 0..2 follows only the insertion, which ends at 0, so it moves to
  // 1..3.
  std::vector<Replacement> edits = {{"x", 0, 0}, {"", 3, 5}};
  auto moved = remap_foreign_spans({span(5, 9), span(0, 2)}, edits);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)[0].start_byte, 4u);
  EXPECT_EQ((*moved)[0].end_byte, 8u);
  EXPECT_EQ((*moved)[1].start_byte, 1u);
  EXPECT_EQ((*moved)[1].end_byte, 3u);
  // Both edits end at or before 3: the deletion removes 3 and the empty insertion adds 0. So span
  // 3..4 starts at 0.
  auto below = remap_foreign_spans({span(3, 4)}, {{"", 0, 3}, {"", 3, 3}});
  ASSERT_TRUE(below);
  EXPECT_EQ((*below)[0].start_byte, 0u);
}

// Each span moves by the edits before the first one that ends past its start:
// the search over the edits' ends agrees with walking them, for ordered
// non-overlapping edits (insertions at one place included) and for a list
// whose ends do not ascend.
TEST(FormatterEdits, RemapAgreesWithWalkingTheEdits) {
  // A fixed seed makes any failing round reproducible.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<Replacement> edits;
    std::uint64_t at = 0;
    const int count = static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) {
      // `at` may stay put, so several insertions can sit at one place, and each edit starts where
      // the last ended or later.
      at += rng() % 4;
      const std::uint64_t end = at + rng() % 3;
      edits.push_back(Replacement{std::string(rng() % 5, 'x'), at, end});
      at = end;
    }
    // Every tenth round swaps the first and last edits, so their ends no longer ascend.
    if (round % 10 == 0 && edits.size() >= 2) std::swap(edits.front(), edits.back());
    std::vector<tp::ForeignSpan> spans;
    for (int i = 0; i < 6; ++i) {
      // Span starts range up to two bytes past the last edit.
      const std::uint64_t start = rng() % (at + 3);
      spans.push_back(span(start, start + 1 + rng() % 3));
    }
    auto moved = remap_foreign_spans(spans, edits);
    ASSERT_TRUE(moved);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      std::int64_t shift = 0;
      for (const Replacement& e : edits) {
        // The reference walk stops at the first edit ending past the span's start. Each edit
        // before it shifts the span by its text length minus the bytes it removed.
        if (e.end > spans[i].start_byte) break;
        shift += static_cast<std::int64_t>(e.text.size()) - static_cast<std::int64_t>(e.end - e.start);
      }
      EXPECT_EQ((*moved)[i].start_byte, spans[i].start_byte + shift) << round;
      EXPECT_EQ((*moved)[i].end_byte, spans[i].end_byte + shift) << round;
    }
  }
}

// The lookup answers as a walk over every range would, while ranges keep
// coming: in order, behind the others (more than it reads one by one, so that
// they are merged in), nested, empty, from "fmt: skip" or not.
TEST(ProtectedLookup, AnswersAsAWalkOverTheRanges) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    std::vector<ProtectedRange> ranges;
    // The lookup is built once and is queried after every push without being rebuilt.
    ProtectedLookup lookup(ranges);
    std::uint64_t ahead = 0;
    for (int step = 0; step < 200; ++step) {
      // One range in three starts anywhere, usually behind the others. The rest start at an
      // ascending `ahead`.
      const std::uint64_t start = rng() % 3 == 0 ? rng() % 120 : (ahead += rng() % 4);
      // Lengths run from 0 to 5, so empty ranges occur, and the skip flag is random.
      ranges.push_back(ProtectedRange{start, start + rng() % 6, rng() % 2 == 0});
      for (int q = 0; q < 4; ++q) {
        const std::uint64_t a = rng() % 130, b = a + rng() % 4;
        bool overlaps = false, contains = false, blocks = false;
        for (const ProtectedRange& r : ranges) {
          overlaps = overlaps || (r.start < b && a < r.end);
          contains = contains || (r.start <= a && b <= r.end);
          // A non-empty query is blocked by any overlap. An empty query at `a` is blocked from a
          // range's start through its end, but the end only counts for ranges not from "fmt:
          // skip". So {2,5,false} blocks 5..5 and {2,5,true} does not.
          blocks = blocks || (a == b ? r.start <= a && (a < r.end || (a == r.end && !r.from_skip))
                                     : r.start < b && a < r.end);
        }
        ASSERT_EQ(lookup.overlaps(a, b), overlaps) << round << " " << step << " " << a << ".." << b;
        ASSERT_EQ(lookup.contains(a, b), contains) << round << " " << step << " " << a << ".." << b;
        ASSERT_EQ(lookup.blocks(a, b), blocks) << round << " " << step << " " << a << ".." << b;
      }
    }
  }
}

TEST(FormatterEdits, ProtectionAndNoOps) {
  std::vector<Replacement> edits;
  std::string_view text = "abcdefghij";
  // Unchanged text adds nothing.
  ASSERT_TRUE(push_source_edit(text, {}, edits, 1, 3, "bc"));
  EXPECT_TRUE(edits.empty());
  std::vector<ProtectedRange> off = {{2, 5, false}};
  std::vector<ProtectedRange> skip = {{2, 5, true}};
  ASSERT_TRUE(push_source_edit(text, off, edits, 3, 4, "X"));  // inside
  ASSERT_TRUE(push_source_edit(text, off, edits, 5, 5, "X"));  // at the end of "fmt: off"
  EXPECT_TRUE(edits.empty());
  ASSERT_TRUE(push_source_edit(text, skip, edits, 5, 5, "X"));  // at the end of "fmt: skip"
  // 5..7 starts at the end of 2..5 and so does not overlap it, which means the edit is kept.
  ASSERT_TRUE(push_source_edit(text, off, edits, 5, 7, "Y"));   // touching
  EXPECT_EQ(edits.size(), 2u);
  // Byte 1 falls inside the two-byte character, so the span is refused with its range.
  auto bad = push_source_edit("\xC3\xA9", {}, edits, 1, 2, "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "formatter source span is not on UTF-8 boundaries");
  EXPECT_EQ(bad.error().range, (ByteRange{1, 2}));
}

TEST(FormatterEdits, ValidateAndApply) {
  // Two empty-range edits sit at 0, one with empty text. "bc" becomes "Z" and "d" is removed, so
  // "abcdef" becomes "<aZef".
  std::vector<Replacement> edits = {{"<", 0, 0}, {"", 0, 0}, {"Z", 1, 3}, {"", 3, 4}};
  EXPECT_TRUE(validate_source_edits("abcdef", edits, {}));
  EXPECT_EQ(apply_source_edits("abcdef", edits), "<aZef");
  // 1..3 and 2..4 share byte 2, so validation rejects them, with no range.
  std::vector<Replacement> overlapping = {{"", 1, 3}, {"", 2, 4}};
  auto r = validate_source_edits("abcdef", overlapping, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "formatter produced overlapping source edits");
  EXPECT_FALSE(r.error().range);
}

// A start tag at `indent` with the items of `text` laid out by hand.
std::string lay_out(std::string_view text, const StartTagLayout& tag) {
  std::vector<Replacement> edits;
  // No protected ranges and LF breaks. Edits are sorted by start, then end, before they are
  // applied; the stable sort keeps the emitted order of edits at one place.
  auto status = layout_start_tag(text, tag, {}, "\n", edits);
  EXPECT_TRUE(status);
  std::stable_sort(edits.begin(), edits.end(), [](const Replacement& a, const Replacement& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  return apply_source_edits(text, edits);
}

StartTagLayoutItem with_value(std::string_view text, std::string_view key, std::string_view value) {
  // The key must first occur in `text` at the attribute itself, and the value is searched for
  // after it. The item spans from the key's start to the value's end.
  std::uint64_t k = text.find(key);
  std::uint64_t v = text.find(value, k + key.size());
  return {StartTagItemKind::WithValue, {v, v + value.size()}, {k, v + value.size()}, {k, k + key.size()}};
}

StartTagLayout tag_of(std::string_view text, std::uint64_t name_len, std::vector<StartTagLayoutItem> items,
                      std::uint64_t indent = 0) {
  // The delimiter is the "/" when the text ends in "/>", otherwise the final ">". For "<br />" (6
  // bytes) "/" is at 4, so the delimiter is 4.
  std::uint64_t delimiter = text.rfind('/') == text.size() - 2 ? text.size() - 2 : text.size() - 1;
  // The name follows the opening "<", so it occupies 1..1+name_len.
  return {0, {}, std::move(items), {0, text.size()}, {1, 1 + name_len}, delimiter, indent};
}

TEST(FormatterStartTags, OneLineWhenItFits) {
  std::string_view text = "<div  class = \"a\"   id=\"b\" >";
  // Runs of spaces collapse to one space between items. The space around "=" and before ">" is
  // removed.
  EXPECT_EQ(lay_out(text, tag_of(text, 3, {with_value(text, "class", "\"a\""), with_value(text, "id", "\"b\"")})),
            "<div class=\"a\" id=\"b\">");
  // A self-closing tag loses the space before "/>".
  EXPECT_EQ(lay_out("<br />", tag_of("<br />", 2, {})), "<br/>");
}

TEST(FormatterStartTags, WidthLimitCountsCharactersAndIndent) {
  // At indent 4 the tag is exactly 100 wide when the value holds 90
  // characters, 42 of them two bytes long.
  for (std::size_t extra : {0u, 1u}) {
    std::string value = "\"" + std::string(46, 'x');
    for (int i = 0; i < 42; ++i) value += "\xC3\xA9";
    value += std::string(extra, 'y') + "\"";
    std::string text = "<p a=" + value + ">";
    StartTagLayout tag = tag_of(text, 1, {with_value(text, "a", value)}, 4);
    // The text is 138 bytes long, so counting bytes would break even the first case.
    std::string out = lay_out(text, tag);
    if (extra == 0) {
      EXPECT_EQ(out, text);
    } else {
      // At 101 characters the tag breaks. Each item goes on its own line at indent+2 (6 spaces),
      // and ">" goes on its own line at the indent.
      EXPECT_EQ(out, "<p\n      a=" + value + "\n    >");
    }
  }
}

TEST(FormatterStartTags, LongItemsAndLineBreaksBreakTheTag) {
  std::string long_value = "\"" + std::string(49, 'v') + "\"";  // a=" + 49 + " is 53 characters
  std::string text = "<i a=" + long_value + " b=\"c\">";
  // The whole tag is only 63 characters, yet it breaks, because a 53-character item stands among
  // several items.
  EXPECT_EQ(lay_out(text, tag_of(text, 1, {with_value(text, "a", long_value), with_value(text, "b", "\"c\"")})),
            "<i\n  a=" + long_value + "\n  b=\"c\"\n>");
  std::string single = "<i a=" + std::string(80, 'v') + ">";
  // A lone item of 82 characters stays on one line.
  EXPECT_EQ(lay_out(single, tag_of(single, 1, {with_value(single, "a", std::string(80, 'v'))})), single);
  std::string broken = "<i a=\"x\ny\">";
  // A value holding a line break forces the broken form, and the value itself is kept as it
  // stands.
  EXPECT_EQ(lay_out(broken, tag_of(broken, 1, {with_value(broken, "a", "\"x\ny\"")})), "<i\n  a=\"x\ny\"\n>");
}

}  // namespace
