/*
 * Tests the JSON output code: append_string escaping into a std::string or a json::Buffer, and its
 * UTF-16 variant; the Writer, which emits values inside object and array structure and throws
 * InternalFault on misuse; the canonical UTF-16 order comparisons; and write_uint's digit
 * conversion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/buffer.h"
#include "platform/json/canonical.h"
#include "platform/json/writer.h"

using namespace velmo;

namespace {
std::string escaped(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}
std::string from_units(std::u16string_view u) {
  std::string out;
  json::append_string_utf16(out, u.data(), u.size());
  return out;
}
// Reduces a comparison result to -1, 0 or 1, so only its sign is checked.
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControls) {
  EXPECT_EQ(escaped(""), "\"\"");
  EXPECT_EQ(escaped("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(escaped("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
  EXPECT_EQ(escaped(std::string_view("\x00\x01\x1f", 3)), "\"\\u0000\\u0001\\u001f\"");
  // /, DEL, non-ASCII text and U+2028 pass through unescaped.
  EXPECT_EQ(escaped("/\x7f\xc3\xa9\xe2\x80\xa8"), "\"/\x7f\xc3\xa9\xe2\x80\xa8\"");
}

TEST(JsonWriter, BufferStringsOfEveryShortLengthWithOneOddByteAnywhere) {
  // Short strings are checked and copied by overlapping words: every length
  // up to 20, with a byte that needs an escape (or a plain or non-ASCII one)
  // at each position, against the byte-by-byte writer.
  const std::string odd[] = {"\"", "\\", std::string(1, '\0'), "\x1f", "\n", "x", "\xc3\xa9", "\xf0\x9f\x98\x80"};
  for (std::size_t n = 0; n <= 20; ++n)
    for (const std::string& o : odd)
      for (std::size_t at = 0; at <= n; ++at) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i));
        s.insert(at, o);
        json::Buffer out;
        // A leading byte makes the string start after existing content in the buffer, and the view
        // must keep that byte.
        out.append("<", 1);
        json::append_string(out, s);
        ASSERT_EQ(out.view(), "<" + escaped(s)) << n << " " << at;
      }
}

TEST(JsonWriter, Utf16UnitsCombinePairsAndEscapeLoneSurrogates) {
  EXPECT_EQ(from_units(u"a\"\x1f"), "\"a\\\"\\u001f\"");
  // A \x escape takes every following hex digit, so \x800 is the single unit 0x800, written as
  // three UTF-8 bytes.
  EXPECT_EQ(from_units(u"\xe9\x800\xffff"), "\"\xc3\xa9\xe0\xa0\x80\xef\xbf\xbf\"");
  const char16_t pair[] = {0xD83D, 0xDE00};
  EXPECT_EQ(from_units({pair, 2}), "\"\xf0\x9f\x98\x80\"");
  const char16_t lone[] = {0xD800, 0x41, 0xDFFF, 0xDC00, 0xD83D};
  EXPECT_EQ(from_units({lone, 5}), "\"\\ud800A\\udfff\\udc00\\ud83d\"");
}

TEST(JsonWriter, StructureAndMisuse) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.uint(18446744073709551615ull);
  w.integer(-5);
  w.boolean(true);
  w.null();
  w.string("s");
  w.raw("{}");
  w.end_array();
  w.key("b");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_TRUE(w.complete());
  EXPECT_EQ(out, "{\"a\":[18446744073709551615,-5,true,null,\"s\",{}],\"b\":{}}");

  std::string o2;
  json::Writer bad(o2);
  bad.begin_object();
  // Inside an object, a value without a key throws InternalFault, and so does closing an array.
  EXPECT_THROW(bad.uint(1), InternalFault);
  EXPECT_THROW(bad.end_array(), InternalFault);
}

TEST(JsonCanonical, Utf16Order) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Strings compare by UTF-16 code units, not code points: characters above U+FFFF become
  // surrogates in 0xD800 to 0xDFFF, which sort below U+E000 to U+FFFF.
  const Case cases[] = {
      {"", "", 0},
      {"a", "aa", -1},
      {"aa", "b", -1},
      {"B", "a", -1},
      {"\xf0\x9f\x98\x80", "\xef\xbf\xbf", -1},  // U+1F600 < U+FFFF by units
      {"\xee\x80\x80", "\xf4\x8f\xbf\xbf", 1},   // U+E000 > U+10FFFF
      {"\xed\x9f\xbf", "\xf0\x90\x80\x80", -1},  // U+D7FF < U+10000
      {"\xc3\xa9", "\xe0\xa0\x80", -1},
      {"x\xf0\x9f\x98\x80", "x\xf0\x9f\x98\x81", -1},
      {"\xef\xbf\xbe", "\xef\xbf\xbf", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(json::compare_utf16_order(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(json::compare_utf16_order(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
  const char16_t x[] = {0xD800}, y[] = {0xD800, 0x1}, z[] = {0xE000};
  // A shorter prefix sorts first, and 0xD800 sorts below 0xE000 at the first unit.
  EXPECT_LT(json::compare_utf16_units(x, 1, y, 2), 0);
  EXPECT_LT(json::compare_utf16_units(y, 2, z, 1), 0);
  EXPECT_EQ(json::compare_utf16_units(y, 2, y, 2), 0);
}

TEST(JsonWriter, UnsignedIntegersAtEveryDigitCount) {
  std::vector<uint64_t> values = {0, 1, 9, UINT64_MAX};
  // Collects p - 1, p and p + 1 for each power of ten; the break stops before p * 10 would
  // overflow, so the last p is 10^19.
  for (uint64_t p = 10; p <= 10000000000000000000ull; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1});
    if (p > UINT64_MAX / 10) break;
  }
  for (uint64_t v : values) {
    // Twenty bytes hold all 20 digits of UINT64_MAX.
    char buf[20];
    EXPECT_EQ(std::string(buf, json::write_uint(buf, v)), std::to_string(v));
  }
}
