/*
 * Tests the platform helpers: Unicode property lookups, UTF-8 validation, decoding and encoding,
 * SHA-256 both in one call and streamed through a reused hasher, UTF-8 to UTF-16 conversion with
 * an ordering prefix, the Expected and Status result types with their early-return macros, and
 * format. Each test builds its input and checks it against literal results, so the expected
 * strings and numbers are the specification.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/digest/sha256.h"
#include "platform/expected.h"
#include "platform/strings.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf16.h"
#include "platform/unicode/utf8.h"

using namespace velmo;

TEST(Unicode, GeneralCategories) {
  EXPECT_EQ(unicode::general_category(U'A'), unicode::GeneralCategory::Lu);
  EXPECT_EQ(unicode::general_category(U'a'), unicode::GeneralCategory::Ll);
  EXPECT_EQ(unicode::general_category(U'\0'), unicode::GeneralCategory::Cc);
  EXPECT_EQ(unicode::general_category(0xA0), unicode::GeneralCategory::Zs);
  EXPECT_EQ(unicode::general_category(0xD800), unicode::GeneralCategory::Cs);
  // U+10FFFF is reported as Cn, and so is 0x110000, which is past the code point range, rather
  // than causing a failure.
  EXPECT_EQ(unicode::general_category(0x10FFFF), unicode::GeneralCategory::Cn);
  EXPECT_EQ(unicode::general_category(0x110000), unicode::GeneralCategory::Cn);
}

TEST(Unicode, IdentifierAndExtendProperties) {
  EXPECT_TRUE(unicode::is_xid_start(U'a'));
  EXPECT_FALSE(unicode::is_xid_start(U'1'));
  EXPECT_TRUE(unicode::is_xid_continue(U'1'));
  EXPECT_TRUE(unicode::is_xid_continue(U'_'));
  EXPECT_FALSE(unicode::is_xid_start(U'_'));
  EXPECT_TRUE(unicode::is_grapheme_extend(0x0301));
  EXPECT_FALSE(unicode::is_grapheme_extend(U'e'));
  EXPECT_TRUE(unicode::is_printable(U' '));
  // NBSP is not printable even though it is Zs like the space, and U+200B is refused as well,
  // while a letter such as U+00E9 passes.
  EXPECT_FALSE(unicode::is_printable(0xA0));
  EXPECT_TRUE(unicode::is_printable(0xE9));
  EXPECT_FALSE(unicode::is_printable(0x200B));
}

TEST(Utf8, ValidationAndDecoding) {
  EXPECT_TRUE(utf8::is_valid("h\xC3\xA9llo"));
  // first_invalid returns the byte offset where the offending sequence starts, not where it is
  // detected. That is why the truncated case at the start gives 0.
  EXPECT_EQ(utf8::first_invalid("ab\xC0\x80"), 2u);       // overlong
  EXPECT_EQ(utf8::first_invalid("\xED\xA0\x80"), 0u);     // surrogate
  EXPECT_EQ(utf8::first_invalid("a\xF4\x90\x80\x80"), 1u);  // above U+10FFFF
  EXPECT_EQ(utf8::first_invalid("\xE2\x82"), 0u);         // truncated
  std::string_view s = "\xC3\xA9\xF0\x9F\x98\x80";
  std::size_t i = 0;
  EXPECT_EQ(utf8::decode(s, i), 0xE9u);
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(utf8::decode(s, i), 0x1F600u);
  EXPECT_EQ(i, 6u);
  EXPECT_TRUE(utf8::is_boundary(s, 2));
  // Offset 1 is inside the two-byte sequence for U+00E9. Offset 7 is past the six-byte string, so
  // it is not a boundary either.
  EXPECT_FALSE(utf8::is_boundary(s, 1));
  EXPECT_FALSE(utf8::is_boundary(s, 7));
  EXPECT_EQ(utf8::count_chars(s), 2u);
  std::string out;
  for (char32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) utf8::append(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Digest, Sha256KnownVectors) {
  EXPECT_EQ(digest::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks after padding, and a million bytes.
  EXPECT_EQ(digest::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(digest::sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  auto raw = digest::sha256("abc");
  EXPECT_EQ(digest::to_hex(raw.data(), raw.size()), digest::sha256_hex("abc"));
  // The output is lowercase and zero bytes keep both digits.
  EXPECT_EQ(digest::to_hex(reinterpret_cast<const uint8_t*>("\x00\x0f\xf0\xff"), 4), "000ff0ff");
}

TEST(Digest, Sha256StreamsInPiecesAndRestarts) {
  std::string text(200, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  digest::Sha256 hasher;
  // The steps straddle the 64-byte block size on both sides. Step 200 passes the whole text in one
  // update.
  for (std::size_t step : {1u, 7u, 63u, 64u, 65u, 200u}) {
    hasher.begin();
    for (std::size_t i = 0; i < text.size(); i += step) hasher.update(std::string_view(text).substr(i, step));
    // A null, zero-length update must change nothing.
    hasher.update(nullptr, 0);
    EXPECT_EQ(hasher.finish_hex(), digest::sha256_hex(text)) << step;
  }
  // begin restarts after finish_hex. With no updates, finish equals the hash of the empty string.
  hasher.begin();
  EXPECT_EQ(hasher.finish(), digest::sha256(""));
}

TEST(Utf16, UnitsFromUtf8) {
  EXPECT_EQ(utf16::from_utf8(""), u"");
  EXPECT_EQ(utf16::from_utf8("a\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"), u"a\u00E9\u20AC\uFFFF");
  // Above U+FFFF: a surrogate pair (U+1F600 is D83D DE00, U+10FFFF is DBFF DFFF).
  EXPECT_EQ(utf16::from_utf8("\xF0\x9F\x98\x80x\xF4\x8F\xBF\xBF"), std::u16string({0xD83D, 0xDE00, u'x', 0xDBFF, 0xDFFF}));
  std::u16string out = u"k";
  utf16::append_from_utf8(out, "\xF0\x90\x80\x80");
  EXPECT_EQ(out, std::u16string({u'k', 0xD800, 0xDC00}));
}

TEST(Utf16, OrderPrefixAgreesWithUnitOrder) {
  // Every text of up to three characters from a set whose UTF-8 order
  // disagrees with UTF-16 order in places; prefixes of up to 8 bytes hold any
  // mix of 1- to 4-byte characters, cut anywhere.
  const char* chars[] = {"", "a", "\x00", "\x7F", "\xC3\xA9", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
                         "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "abcd"};
  std::vector<std::string> texts;
  for (const char* x : chars)
    for (const char* y : chars)
      for (const char* z : chars) texts.push_back(std::string(x) + y + z);
  std::vector<std::u16string> units;
  std::vector<uint64_t> prefixes;
  for (const std::string& a : texts) {
    // The prefix is the first 8 bytes, big-endian, zero-padded, with 0xEE/0xEF moved up by 8.
    uint64_t expected = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      unsigned c = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
      // 0xEE and 0xEF lead U+E000..U+FFFF, which in UTF-16 sort above the surrogates used for
      // 4-byte characters (lead bytes 0xF0..0xF4). Adding 8 moves them to 0xF6 and 0xF7, above
      // 0xF4. For example, "a" gives 0x6100000000000000.
      expected = (expected << 8) | (c == 0xEE || c == 0xEF ? c + 8 : c);
    }
    ASSERT_EQ(utf16::order_prefix(a), expected) << a;
    units.push_back(utf16::from_utf8(a));
    prefixes.push_back(expected);
  }
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = 0; j < texts.size(); ++j)
      if (prefixes[i] != prefixes[j]) {
        ASSERT_EQ(prefixes[i] < prefixes[j], units[i] < units[j]) << texts[i] << " vs " << texts[j];
      }
}

TEST(Expected, ValueAndError) {
  Expected<int, std::string> ok = 3;
  Expected<int, std::string> bad = unexpected(std::string("boom"));
  EXPECT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "boom");
  // value() on an error throws InternalFault instead of returning.
  EXPECT_THROW(bad.value(), InternalFault);
}

namespace {

struct Wider {
  std::string text;
  explicit Wider(std::string t) : text("wider: " + std::move(t)) {}
};

Expected<int, std::string> half(int v) {
  if (v % 2) return unexpected(std::string("odd"));
  return v / 2;
}

// Quarter of v through two steps; the error of either passes up unchanged.
Expected<int, std::string> quarter(int v) {
  // On an error the macro returns it from quarter at once. quarter(6) fails at the second step
  // because half(6) is 3, and quarter(7) fails at the first.
  VELMO_TRY_ASSIGN(int h, half(v));
  VELMO_TRY_ASSIGN(int q, half(h));
  return q;
}

Status<Wider> check_even(int v) {
  auto h = half(v);
  VELMO_TRY(h);  // converted to the enclosing error type
  // *h * 2 is always even, so this step never fails once the first has passed.
  VELMO_TRY(half(*h * 2));
  return Ok{};
}

}  // namespace

TEST(Expected, TryPassesErrorsUp) {
  EXPECT_EQ(*quarter(12), 3);
  EXPECT_EQ(quarter(6).error(), "odd");
  EXPECT_EQ(quarter(7).error(), "odd");
  EXPECT_TRUE(check_even(4));
  // The string error is converted through Wider's explicit constructor, which adds the prefix.
  EXPECT_EQ(check_even(3).error().text, "wider: odd");
}

TEST(Format, FillsPlaceholders) {
  EXPECT_EQ(format("{} takes {} but {}", "f()", 2, 'x'), "f() takes 2 but x");
  EXPECT_EQ(format("no args"), "no args");
}
