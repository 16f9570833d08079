// The language tag reader's ordering of variants, attributes, keywords and
// transform fields: canonical order, the first value of a repeated key, a
// repeated variant refused, and tags of thousands of subtags in reverse order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/locale/language_tag.h"

using velmo::locale::parse_language_tag;
using velmo::locale::TagError;

namespace {

std::string canonical(const std::string& text) {
  auto tag = parse_language_tag(text);
  return tag ? velmo::locale::to_string(*tag) : std::string("error");
}

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : "-") + p;
  return s;
}

// Every three-letter subtag from "aaa" up, count of them.
std::vector<std::string> three_letter(std::size_t count) {
  std::vector<std::string> out;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z'; ++c)
        if (out.size() < count) out.push_back({a, b, c});
  return out;
}

}  // namespace

TEST(LanguageTag, OrderAndRepeats) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  for (const Case& c : std::vector<Case>{
           {"de-1996-1901", "de-1901-1996"},
           {"de-1996-1901-1996", "error"},
           {"en-u-zz-bbb-ca-ccc-aa-ddd", "en-u-aa-ddd-ca-ccc-zz-bbb"},
           {"en-u-ca-first-nu-latn-ca-second", "en-u-ca-first-nu-latn"},
           {"en-u-ccc-bbb-aaa-bbb", "en-u-aaa-bbb-ccc"},
           {"en-u-bbb-aaa-ca-xyz", "en-u-aaa-bbb-ca-xyz"},
           {"en-t-m0-abc-h0-xyz-m0-def", "en-t-h0-xyz-m0-abc"},
           {"en-t-en-latn-k0-one-h0-two", "en-t-en-latn-h0-two-k0-one"},
       })
    EXPECT_EQ(canonical(c.text), c.canonical) << c.text;
  auto repeated = parse_language_tag("en-variant-1901-variant");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), TagError::InvalidSubtag);
}

TEST(LanguageTag, ThousandsOfSubtagsInReverseOrder) {
  std::vector<std::string> attributes = three_letter(8000);
  std::vector<std::string> reversed(attributes.rbegin(), attributes.rend());
  EXPECT_EQ(canonical("en-u-" + joined(reversed) + "-" + joined(reversed)), "en-u-" + joined(attributes));

  // Every key of a letter and a digit, each given twice: the first value stays.
  std::vector<std::string> keys, first, second;
  for (char a = 'z'; a >= 'a'; --a)
    for (char d = '9'; d >= '0'; --d) {
      std::string key{d, a};
      keys.push_back(key);
      first.push_back(key + "-one");
      second.push_back(key + "-two");
    }
  std::vector<std::string> expected;
  std::vector<std::string> sorted_keys = keys;
  std::sort(sorted_keys.begin(), sorted_keys.end());
  for (const std::string& k : sorted_keys) expected.push_back(k + "-one");
  EXPECT_EQ(canonical("en-u-" + joined(first) + "-" + joined(second)), "en-u-" + joined(expected));

  std::vector<std::string> variants;
  for (std::size_t n = 0; n < 3000; ++n) variants.push_back("v" + std::to_string(1000000 + n));
  std::vector<std::string> variants_reversed(variants.rbegin(), variants.rend());
  EXPECT_EQ(canonical("en-" + joined(variants_reversed)), "en-" + joined(variants));
  variants_reversed.push_back(variants[1500]);
  EXPECT_EQ(canonical("en-" + joined(variants_reversed)), "error");
}
