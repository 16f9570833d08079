// Percent input and the parse methods over a hand-built registry: the learned
// affix pairs, both roads, the ratio conversion, bidi handling, typed spaces,
// the order of the checks, and the round trip through our percent writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode/utf8.h"
#include "velmo_i18n/format/input_methods.h"
#include "velmo_i18n/format/number_format.h"
#include "velmo_i18n/format/percent_input.h"
#include "velmo_i18n/format/symbols.h"

using namespace velmo::i18n;

namespace {

// Two number profiles (plain, and sci with DecimalOrScientific notation) and two percent profiles:
// pct with defaults, which acts as the required-affix road here, and bare with the Omit affix
// policy.
FormatRegistrySpec registry() {
  FormatRegistrySpec r;
  r.number["plain"] = {};
  r.number["sci"] = {NumberInputProfile{NumberNotation::DecimalOrScientific}};
  r.percent["pct"] = {};
  r.percent["bare"] = {PercentInputProfile{PercentAffixPolicy::Omit}};
  return r;
}

// Built once and shared by every test.
const FormatRegistrySpec kRegistry = registry();

// Turns success into the JSON text and failure into "code: message", so a single string comparison
// covers both outcomes.
std::string show(const FormatResult<std::string>& r) {
  return r ? *r : std::string(r.error().code) + ": " + r.error().message;
}

// These build the exact JSON shapes the parse methods return; the argument is pasted in unescaped,
// so callers pass plain values only.
std::string valid(std::string_view value) { return R"({"state":"valid","value":")" + std::string(value) + R"(","error":null})"; }
std::string incomplete(std::string_view issue) {
  return R"({"state":"incomplete","value":null,"error":")" + std::string(issue) + R"("})";
}
std::string invalid(std::string_view issue) {
  return R"({"state":"invalid","value":null,"error":")" + std::string(issue) + R"("})";
}

// Parses with the required-affix pct profile unless another is named.
std::string percent(std::string_view locale, std::string_view input, std::string_view profile = "pct") {
  return show(parse_percent_json(kRegistry, locale, profile, input));
}

// Builds a required-affix parser directly so tests can read the pairs it learned from the locale.
PercentParser parser_of(std::string_view locale) {
  auto data = resolve_format_locale(locale);
  EXPECT_TRUE(data);
  auto parser = build_percent_parser(**data, "pct", PercentAffixPolicy::Required);
  EXPECT_TRUE(parser) << parser.error().message;
  return *parser;
}

}  // namespace

// Each parser learns three pairs in the order negative, positive, unsigned, and only the first is
// marked negative.
TEST(PercentInput, LearnedPairsInTheirOrder) {
  struct Case {
    const char* locale;
    std::array<std::pair<std::string, std::string>, 3> pairs;
  };
  const Case cases[] = {
      {"en", {{{"-", "%"}, {"+", "%"}, {"", "%"}}}},
      {"de", {{{"-", "\u00A0%"}, {"+", "\u00A0%"}, {"", "\u00A0%"}}}},
      {"fr", {{{"-", "\u00A0%"}, {"+", "\u00A0%"}, {"", "\u00A0%"}}}},
      // The minus and plus signs carry bidi marks; the pairs do not.
      {"he", {{{"-", "%"}, {"+", "%"}, {"", "%"}}}},
      {"ar", {{{"-", "\u066A"}, {"+", "\u066A"}, {"", "\u066A"}}}},
      // The percent signs "\u200E%\u200E" and "\u066A\u061C" lose their marks too.
      {"ar-AE", {{{"-", "%"}, {"+", "%"}, {"", "%"}}}},
      {"sd", {{{"-", "\u066A"}, {"+", "\u066A"}, {"", "\u066A"}}}},
      {"ur-IN", {{{"-", "\u066A"}, {"+", "\u066A"}, {"", "\u066A"}}}},
  };
  for (const Case& c : cases) {
    PercentParser p = parser_of(c.locale);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(p.pairs[i].prefix, c.pairs[i].first) << c.locale << " " << i;
      EXPECT_EQ(p.pairs[i].suffix, c.pairs[i].second) << c.locale << " " << i;
      EXPECT_EQ(p.pairs[i].negative, i == 0);
    }
  }
}

// A bare number or a lone sign is incomplete because a percent sign could still be typed, but a
// sign in the wrong place is invalid; "1,23%" is incomplete because the group is not finished.
TEST(PercentInput, RequiredAffixRoad) {
  const std::pair<const char*, std::string> cases[] = {
      {"25%", valid("0.25")},
      {"-5%", valid("-0.05")},
      {"+5%", valid("0.05")},
      {"--5%", valid("-0.05")},  // a minus read inside the negative pair stays single
      {"50%", valid("0.50")},
      {"0%", valid("0.00")},
      {"-0%", valid("-0.00")},
      {"12.5%", valid("0.125")},
      {"1,234.5%", valid("12.345")},
      {"0.001%", valid("0.00001")},
      {"25", incomplete("missing_percent_affix")},
      {"", incomplete("missing_percent_affix")},
      {"-", incomplete("missing_percent_affix")},
      {"%25", invalid("wrong_percent_affix")},
      {"2%5", invalid("wrong_percent_affix")},
      {"25\u066A", invalid("wrong_percent_affix")},
      {"-%", incomplete("empty")},
      {"%", incomplete("empty")},
      {"1,23%", incomplete("unfinished_group")},
      {" 25%", invalid("whitespace")},
      {"25 %", invalid("whitespace")},
      {"x%", invalid("foreign_or_invalid_digit")},
      // Bidi marks are removed before matching; other controls refuse the text.
      {"\u200F25%\u200F", valid("0.25")},
      {"\u200E-5\u200E%", valid("-0.05")},
      {"\u206625%\u2069", invalid("bidi_control")},
      {"25\u202B%", invalid("bidi_control")},
      {"\u202E", invalid("bidi_control")},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent("en", input), expected) << input;
}

// Without affixes the text is read as a plain number, so "%" and every bidi mark count as foreign
// characters.
TEST(PercentInput, OmitRoadReadsTheTextAsTyped) {
  const std::pair<const char*, std::string> cases[] = {
      {"25", valid("0.25")},      {"50", valid("0.50")},
      {"-3", valid("-0.03")},     {"12.5", valid("0.125")},
      {"25%", invalid("foreign_or_invalid_digit")},
      {"", incomplete("empty")},
      // No bidi cleaning on this road: a mark is a foreign character.
      {"\u200F25", invalid("foreign_or_invalid_digit")},
      {"\u202E25", invalid("foreign_or_invalid_digit")},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent("en", input, "bare"), expected) << input;
}

TEST(PercentInput, ArabicDigitsAndSign) {
  // Arabic-Indic digits with U+066A parse, and the leading U+061C is dropped as a bidi mark; an
  // ASCII "%" is the wrong affix for ar.
  EXPECT_EQ(percent("ar", "\u0662\u0665\u066A"), valid("0.25"));
  EXPECT_EQ(percent("ar", "\u061C-\u0665\u066A"), valid("-0.05"));
  EXPECT_EQ(percent("ar", "25%"), invalid("wrong_percent_affix"));
  EXPECT_EQ(percent("ar", "\u0662\u0665%"), invalid("wrong_percent_affix"));
  // The -u-nu- extension switches the digits and the percent sign in either direction.
  EXPECT_EQ(percent("ar-u-nu-latn", "25%"), valid("0.25"));
  EXPECT_EQ(percent("en-u-nu-arab", "\u0662\u0665\u066A"), valid("0.25"));
}

TEST(PercentInput, TypedSpacesMatchTheLocalesSpace) {
  // fr writes U+00A0 before the sign and groups with U+202F.
  for (const char* space : {" ", "\u00A0", "\u202F"}) {
    SCOPED_TRACE(space);
    // fr accepts a plain space, U+00A0 or U+202F both as the group separator and before the sign.
    EXPECT_EQ(percent("fr", std::string("1") + space + "234,5" + space + "%"), valid("12.345"));
    EXPECT_EQ(percent("fr", std::string("-25") + space + "%"), valid("-0.25"));
  }
  // Without the space, fr sees the wrong affix; a trailing space alone is incomplete.
  EXPECT_EQ(percent("fr", "25%"), invalid("wrong_percent_affix"));
  EXPECT_EQ(percent("fr", "25\u00A0"), incomplete("missing_percent_affix"));
  // en writes no space: a space typed before the sign is not an affix.
  EXPECT_EQ(percent("en", "25\u00A0%"), invalid("whitespace"));
}

TEST(PercentInput, RatioConversion) {
  // The conversion moves the point two places left, for example "1234.5" becomes "12.345"; the
  // negative flag yields one minus even when the value already has one.
  auto ratio = [](const char* value, bool negative) {
    NumberParseResult r = percent_value_from_number(NumberParseResult::valid(value), negative);
    return r.value ? *r.value : std::string(r.issue);
  };
  EXPECT_EQ(ratio("25", false), "0.25");
  EXPECT_EQ(ratio("1234.5", false), "12.345");
  EXPECT_EQ(ratio("5", true), "-0.05");
  EXPECT_EQ(ratio("-5", true), "-0.05");
  // Typed leading zeros move with the point like every written position.
  EXPECT_EQ(ratio("0012.50", false), "00.1250");
  // Adding two fraction digits to a value this long is reported as number_out_of_range.
  EXPECT_EQ(ratio(("0." + std::string(32766, '0') + "1").c_str(), false), "number_out_of_range");
  // An incomplete result passes through with its issue unchanged.
  NumberParseResult open = percent_value_from_number(NumberParseResult::incomplete("unfinished_group"), true);
  EXPECT_EQ(open.state, ParseState::Incomplete);
  EXPECT_EQ(open.issue, "unfinished_group");
}

TEST(PercentInput, SplitSample) {
  // The bidi marks are dropped and the text around the localized number "1,234" becomes the prefix
  // "-" and suffix "%".
  auto pair = split_percent_sample("\u200E-1,234%\u200F", "1,234", true, "p");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->prefix, "-");
  EXPECT_EQ(pair->suffix, "%");
  // When the sample does not contain the number, the error names the profile, JSON-quoted with
  // inner quotes escaped.
  auto lost = split_percent_sample("1.234%", "1,234", false, "odd \"name\"");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().code, "I18N_PERCENT_PARSE_DATA");
  EXPECT_EQ(lost.error().message, "percent profile \"odd \\\"name\\\"\" did not preserve its localized number");
}

TEST(ParseMethods, ChecksInOrder) {
  // The profile is checked before the locale, so the bad locale "!" is never reported; percent and
  // number profiles live in separate maps.
  EXPECT_EQ(show(parse_number_json(kRegistry, "!", "nope", "1")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown number format profile \"nope\"");
  EXPECT_EQ(show(parse_percent_json(kRegistry, "!", "plain", "1")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown percent format profile \"plain\"");
  // Only the message prefix is checked; the underscore form "en_US" is rejected as a locale.
  EXPECT_EQ(show(parse_number_json(kRegistry, "en_US", "plain", "1")).rfind("I18N_FORMAT_LOCALE: invalid format locale \"en_US\": ", 0), 0u);
  EXPECT_EQ(show(parse_percent_json(kRegistry, "", "pct", "1")).rfind("I18N_FORMAT_LOCALE: invalid format locale \"\": ", 0), 0u);
}

TEST(ParseMethods, NotationDecidesTheExponentStep) {
  // Only the scientific notation profile reads an exponent, and "e5" with no mantissa is
  // incomplete.
  EXPECT_EQ(show(parse_number_json(kRegistry, "en", "plain", "1e5")), invalid("foreign_or_invalid_digit"));
  EXPECT_EQ(show(parse_number_json(kRegistry, "en", "sci", "1e5")), valid("100000"));
  EXPECT_EQ(show(parse_number_json(kRegistry, "en", "sci", "e5")), incomplete("empty"));
  // de groups with "." and uses "," as the decimal separator; the result keeps the typed trailing
  // zero.
  EXPECT_EQ(show(parse_number_json(kRegistry, "de", "plain", "1.234,50")), valid("1234.50"));
  // Number input is read as typed: a bidi mark is a foreign character.
  EXPECT_EQ(show(parse_number_json(kRegistry, "en", "plain", "\u200E5")), invalid("foreign_or_invalid_digit"));
  // he's minus sign carries U+200E, so the mark is part of the sign there.
  EXPECT_EQ(show(parse_number_json(kRegistry, "he", "plain", "\u200E-5")), valid("-5"));
}

// Our percent writer is the oracle: what it writes reads back as the ratio,
// and no proper prefix of it is invalid.
TEST(PercentInput, FormattedPercentagesRoundTrip) {
  FormatRegistrySpec r = kRegistry;
  const char* locales[] = {"en", "de", "fr", "es", "ar", "ar-u-nu-latn", "fa", "hi", "he", "ja", "th", "en-u-nu-arab",
                           "ar-AE", "sd", "ur-IN"};
  const char* ratios[] = {"0.25", "-0.05", "12.34567", "-1234.5678", "0.00", "0.001", "100.00"};
  for (const char* locale : locales) {
    for (const char* ratio : ratios) {
      // The formatted text must parse back to the exact ratio string, scale included, so "0.00"
      // returns "0.00".
      auto text = format_percent(r, locale, "pct", ratio);
      ASSERT_TRUE(text) << locale << " " << ratio;
      SCOPED_TRACE(std::string(locale) + " " + *text);
      EXPECT_EQ(show(parse_percent_json(r, locale, "pct", *text)), valid(ratio));
      // Each proper prefix cut on a UTF-8 boundary must be valid or incomplete, so typing the text
      // one character at a time never passes through an invalid state.
      for (std::size_t cut = 1; cut < text->size(); ++cut) {
        if (!velmo::utf8::is_boundary(*text, cut)) continue;
        std::string got = show(parse_percent_json(r, locale, "pct", text->substr(0, cut)));
        EXPECT_EQ(got.find("\"invalid\""), std::string::npos) << text->substr(0, cut) << " " << got;
      }
    }
  }
}
