// The shared text pieces: line index, quoted form, line-end normalisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/line_index.h"
#include "platform/text/newlines.h"
#include "platform/text/quoted.h"
#include "platform/unicode/utf8.h"

using namespace velmo;
using text::LineBreaks;
using text::LineCol;

namespace {

// Both line-break policies, so each check runs under each.
const LineBreaks kBoth[] = {LineBreaks::kLf, LineBreaks::kLfCrCrLf};

}  // namespace

TEST(TextLineIndex, BreaksAndColumns) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    LineBreaks breaks;
    LineCol expected;
  } cases[] = {
      {"", 0, LineBreaks::kLf, {1, 1}},
      {"abc", 2, LineBreaks::kLf, {1, 3}},
      {"a\nb", 2, LineBreaks::kLf, {2, 1}},
      {"a\r\nb", 3, LineBreaks::kLf, {2, 1}},
      {"a\r\nb", 2, LineBreaks::kLf, {1, 3}},  // the LF is not before the offset: CR counts
      {"a\rb", 3, LineBreaks::kLf, {1, 4}},    // a lone CR is an ordinary character
      {"a in b\n  if a > c", 16, LineBreaks::kLf, {2, 10}},
      {"\xC3\xA9t\xC3\xA9", 5, LineBreaks::kLf, {1, 4}},
      {"\xC3\xA9\xE2\x82\xAC x", 6, LineBreaks::kLf, {1, 4}},
      {"x\n\n", 3, LineBreaks::kLf, {3, 1}},
      {"abc", 99, LineBreaks::kLf, {1, 4}},
      {"a\nb\rc\r\nd", 0, LineBreaks::kLfCrCrLf, {1, 1}},
      {"a\nb\rc\r\nd", 2, LineBreaks::kLfCrCrLf, {2, 1}},
      {"a\nb\rc\r\nd", 4, LineBreaks::kLfCrCrLf, {3, 1}},
      {"a\nb\rc\r\nd", 5, LineBreaks::kLfCrCrLf, {3, 2}},  // the CR of the pair
      {"a\nb\rc\r\nd", 6, LineBreaks::kLfCrCrLf, {3, 3}},  // between CR and LF: still the pair's line
      {"a\nb\rc\r\nd", 7, LineBreaks::kLfCrCrLf, {4, 1}},
      {"a\nb\rc\r\nd", 99, LineBreaks::kLfCrCrLf, {4, 2}},  // clamped to the end
      {"a\r", 2, LineBreaks::kLfCrCrLf, {2, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::line_col(c.text, c.offset, c.breaks), c.expected) << c.text << " @" << c.offset;
    // The free function and the index must give the same answer for each case.
    text::LineIndex index(c.text, c.breaks);
    EXPECT_EQ(index.at(c.offset), c.expected) << c.text << " @" << c.offset;
  }
}

// The index agrees with the plain scan at every offset, forwards, backwards
// and in strides, for both policies; long lines take the checkpoint path.
TEST(TextLineIndex, IndexAgreesWithScan) {
  std::string mixed = "a\xC3\xA9\r\n\rb\n\nxyz\xF0\x9F\x98\x80q\n";
  std::string long_text;
  for (int i = 0; i < 2000; ++i)
    long_text += (i % 7 == 0) ? "\n" : (i % 5 == 0 ? "\xC3\xA9" : (i % 11 == 0 ? "\r\n" : "ab"));
  std::string one_line;
  for (int i = 0; i < 900; ++i) one_line += i % 3 ? "x" : "\xE2\x82\xAC";
  // Six hundred 'x's and three hundred three-byte characters, twice over, joined by a CR. That
  // makes one very long line under kLf and two lines under the other policy.
  one_line += "\r" + one_line;
  for (const std::string* t : {&mixed, &long_text, &one_line}) {
    for (LineBreaks breaks : kBoth) {
      text::LineIndex index(*t, breaks);
      text::LineIndex shared(*t, breaks);  // read without its remembered position
      // After share() the index is read only through find, with no remembered position or with a
      // caller's cursor.
      shared.share();
      for (int pass = 0; pass < 3; ++pass) {
        // A fresh cursor each pass is then carried across every offset of that pass.
        text::LineIndex::Cursor cursor;
        for (std::size_t k = 0; k <= t->size(); ++k) {
          // Passes run forward, backward, and in strides of 977 modulo the size plus one, which
          // jump around the text.
          std::size_t o = pass == 0 ? k : pass == 1 ? t->size() - k : (k * 977) % (t->size() + 1);
          // Only character boundaries are queried.
          if (!utf8::is_boundary(*t, o)) continue;
          const text::LineCol expected = text::line_col(*t, o, breaks);
          ASSERT_EQ(index.at(o), expected) << o << " pass " << pass;
          ASSERT_EQ(shared.find(o), expected) << o << " pass " << pass;
          ASSERT_EQ(shared.find(o, cursor), expected) << o << " pass " << pass;
        }
      }
    }
  }
}

TEST(TextQuoted, MessageForm) {
  auto q = [](std::string_view s) { return text::quoted(s); };
  EXPECT_EQ(q(""), "\"\"");
  EXPECT_EQ(q("div"), "\"div\"");
  // Only the double quote and backslash are escaped; the single quote stays.
  EXPECT_EQ(q("a'b\"c\\d"), "\"a'b\\\"c\\\\d\"");
  EXPECT_EQ(q(std::string("\0\t\r\n", 4)), "\"\\0\\t\\r\\n\"");
  EXPECT_EQ(q("\x01\x7f"), "\"\\u{1}\\u{7f}\"");
  EXPECT_EQ(q("a b\xc3\xa9"), "\"a b\xc3\xa9\"");                // space and é stay
  EXPECT_EQ(q("\xc2\xa0"), "\"\\u{a0}\"");                        // no-break space (Zs)
  EXPECT_EQ(q("e\xcc\x81"), "\"e\\u{301}\"");                     // Grapheme_Extend
  EXPECT_EQ(q("\xe2\x80\xa8"), "\"\\u{2028}\"");                  // Zl
  EXPECT_EQ(q("\xf3\xa0\x80\x81"), "\"\\u{e0001}\"");             // Cf
  EXPECT_EQ(q("\xf4\x8f\xbf\xbf"), "\"\\u{10ffff}\"");            // Cn, largest code point
}

TEST(TextQuoted, ControlsOnlyAndSingleQuotes) {
  text::QuoteStyle controls{.escapes = text::Escapes::kControls};
  // With kControls only control characters are escaped: the two-byte space stays, while 0x85 and
  // 0x1f do not. The double quote is still escaped.
  EXPECT_EQ(text::quoted("my tag\xc2\xa0\xc2\x85\x1f\"", controls), "\"my tag\xc2\xa0\\u{85}\\u{1f}\\\"\"");
  EXPECT_EQ(text::quoted("e\xcc\x81", controls), "\"e\xcc\x81\"");

  std::string c;
  text::QuoteStyle single{.quote = '\''};
  // Each call appends one character wrapped in the style's quote. The single quote is escaped, the
  // double quote is not, and the combining mark is escaped.
  text::append_quoted_char(c, U'\'', single);
  text::append_quoted_char(c, U'"', single);
  text::append_quoted_char(c, 0x301, single);
  EXPECT_EQ(c, "'\\'''\"''\\u{301}'");
}

TEST(TextNewlines, EveryLineEndBecomesLf) {
  EXPECT_EQ(text::normalize_newlines(""), "");
  EXPECT_EQ(text::normalize_newlines("a\r\nb\rc\nd\r"), "a\nb\nc\nd\n");
  // A CR, a CRLF pair and an LF make three LFs.
  EXPECT_EQ(text::normalize_newlines("\r\r\n\n"), "\n\n\n");
  EXPECT_EQ(text::normalize_newlines("plain"), "plain");
}
