// Number input over hand-built symbols: the checks in their order, the
// exponent rules, the typed-space rules, bidi mark removal and the result JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/writer.h"
#include "platform/unicode/utf8.h"
#include "velmo_i18n/format/frame.h"
#include "velmo_i18n/format/number_format.h"
#include "velmo_i18n/format/number_input.h"

using namespace velmo::i18n;

namespace {

// Digit i sits at index i in both tables; kArab is ten consecutive code points starting at 0x660.
constexpr std::array<char32_t, 10> kLatn = {U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9'};
constexpr std::array<char32_t, 10> kArab = {0x660, 0x661, 0x662, 0x663, 0x664, 0x665, 0x666, 0x667, 0x668, 0x669};

// The aggregate is positional, so these initializers must follow the member order of
// NumberSymbols. Defaults are the ASCII minus and plus as prefixes, with empty suffixes.
NumberSymbols make(std::string decimal, std::string grouping, uint8_t primary = 3, uint8_t secondary = 3) {
  return NumberSymbols{std::move(decimal), std::move(grouping), "-", "", "+", "", "latn", kLatn, primary, secondary};
}

const NumberSymbols kEn = make(".", ",");
const NumberSymbols kDe = make(",", ".");
// The narrow no-break space acts as the space-like separator in the typed-space tests.
const NumberSymbols kFr = make(",", "\u202F");
const NumberSymbols kIndian = make(".", ",", 3, 2);
// Group sizes of zero mean any grouping separator is refused as grouping_not_allowed.
const NumberSymbols kNoGrouping = make(".", ",", 0, 0);

NumberSymbols arab() {
  NumberSymbols s = make("\u066B", "\u066C");
  s.minus_prefix = "\u061C-";
  s.plus_prefix = "\u061C+";
  s.numbering_system = "arab";
  s.digits = kArab;
  return s;
}

NumberSymbols bidi_minus() {
  NumberSymbols s = make(".", ",");
  s.minus_prefix = "\u200E-";
  s.plus_prefix = "\u200E+";
  return s;
}

NumberSymbols minus_suffix() {
  return NumberSymbols{".", ",", "", "-", "+", "", "latn", kLatn, 3, 3};
}

struct Case {
  const char* input;
  ParseState state;
  const char* expected;  // the value when valid, else the issue
};

// The scientific path also reads plain mantissas ("12" stays valid). A valid result must carry a
// value and no issue; any other state must carry an issue code and no value.
void expect_cases(const NumberSymbols& symbols, const std::vector<Case>& cases, bool scientific = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    NumberParseResult r =
        scientific ? apply_scientific_exponent(symbols, c.input) : parse_localized_number(symbols, c.input);
    EXPECT_EQ(r.state, c.state);
    if (c.state == ParseState::Valid) {
      ASSERT_TRUE(r.value.has_value());
      EXPECT_EQ(*r.value, c.expected);
      EXPECT_TRUE(r.issue.empty());
    } else {
      EXPECT_FALSE(r.value.has_value());
      EXPECT_EQ(r.issue, c.expected);
    }
  }
}

// One-letter aliases keep the case tables narrow.
constexpr auto V = ParseState::Valid;
constexpr auto I = ParseState::Incomplete;
constexpr auto X = ParseState::Invalid;

// Leading or trailing whitespace is refused outright, not treated as still being typed. An inner
// space is a foreign character for "en", whose separator is ','.
TEST(NumberInput, EmptyAndWhitespace) {
  expect_cases(kEn, {{"", I, "empty"},
                     {" 1", X, "whitespace"},
                     {"1 ", X, "whitespace"},
                     {"\t1", X, "whitespace"},
                     {"1\u2003", X, "whitespace"},
                     {"1 2", X, "foreign_or_invalid_digit"}});
}

TEST(NumberInput, Signs) {
  expect_cases(kEn, {{"-", I, "sign_without_digits"},
                     {"+", I, "sign_without_digits"},
                     {"+7", V, "7"},
                     {"-7", V, "-7"},
                     {"-0", V, "-0"},
                     {"--7", X, "foreign_or_invalid_digit"}});
  // The locale's minus carries a bidi mark; the plain ASCII sign still works.
  expect_cases(bidi_minus(), {{"\u200E-7", V, "-7"},
                              {"-7", V, "-7"},
                              {"\u200E+7", V, "7"},
                              {"\u200E-", I, "sign_without_digits"},
                              {"\u200E", X, "foreign_or_invalid_digit"}});
  expect_cases(minus_suffix(), {{"7-", V, "-7"}, {"-7", V, "-7"}, {"-", I, "sign_without_digits"}});
}

// Results come back with '.' as the decimal point and no grouping, keeping leading and trailing
// zeros. Inputs that more typing could finish are Incomplete; the rest are Invalid.
TEST(NumberInput, DecimalSeparator) {
  expect_cases(kEn, {{"1.2.3", X, "multiple_decimal_separators"},
                     {".5", I, "missing_integer_digits"},
                     {"5.", I, "missing_fraction_digits"},
                     {"-.5", I, "missing_integer_digits"},
                     {"0012.50", V, "0012.50"},
                     {"1.2,3", X, "grouping_in_fraction"},
                     {"1a", X, "foreign_or_invalid_digit"},
                     {"1.a", X, "foreign_or_invalid_digit"}});
  expect_cases(kDe, {{"0012,50", V, "0012.50"}, {"1.234,5", V, "1234.5"}, {"-1.234.567,25", V, "-1234567.25"}});
}

// Counting from the point, the first group must match the primary size and later groups the
// secondary. The leftmost group may be shorter but not longer. A short final group ("1,23") reads
// as a group still being typed. Indian "123,456" fails because its leftmost group exceeds the
// secondary size of 2.
TEST(NumberInput, Grouping) {
  expect_cases(kEn, {{"12,345", V, "12345"},
                     {"1,234.5", V, "1234.5"},
                     {"1,234,567", V, "1234567"},
                     {"1,23", I, "unfinished_group"},
                     {"1,", I, "unfinished_group"},
                     {",123", X, "empty_group"},
                     {"1,,234", X, "empty_group"},
                     {"1,2345", X, "wrong_primary_group"},
                     {"1,23,456", X, "wrong_secondary_group"},
                     {"1234,567", X, "wrong_leading_group"},
                     {"1,2a3", X, "foreign_or_invalid_digit"}});
  expect_cases(kIndian, {{"12,34,567", V, "1234567"},
                         {"1,234", V, "1234"},
                         {"123,456", X, "wrong_leading_group"},
                         {"1,234,567", X, "wrong_secondary_group"}});
  expect_cases(kNoGrouping, {{"1234567", V, "1234567"}, {"1,234", X, "grouping_not_allowed"}});
}

// Only the locale's digits count, so ASCII digits are foreign under arab.
TEST(NumberInput, LocaleDigitsOnly) {
  expect_cases(arab(), {{"12", X, "foreign_or_invalid_digit"},
                        {"\u0661\u0662", V, "12"},
                        {"\u0661\u066C\u0662\u0663\u0664\u066B\u0665", V, "1234.5"},
                        {"\u061C-\u0661", V, "-1"},
                        {"-\u0661", V, "-1"}});
}

// 40000 digits are out of range. The fraction of 32768 digits, the cap seen in
// ExactDecimal.Limits, comes back unchanged.
TEST(NumberInput, OutOfRange) {
  std::string huge(40000, '1');
  expect_cases(kNoGrouping, {{huge.c_str(), X, "number_out_of_range"}});
  std::string fraction = "0." + std::string(32768, '5');
  expect_cases(kNoGrouping, {{fraction.c_str(), V, fraction.c_str()}});
}

// A white-space grouping separator at the end is a group being typed.
TEST(NumberInput, TrailingSpaceSeparatorIsUnfinished) {
  // A separator at the end opens a group, but one at the start, alone, or followed by another
  // space is whitespace.
  expect_cases(kFr, {{"1\u202F", I, "unfinished_group"},
                     {"1\u202F234", V, "1234"},
                     {"1\u202F23", I, "unfinished_group"},
                     {"\u202F1", X, "whitespace"},
                     {" 1", X, "whitespace"},
                     {"\u202F", X, "whitespace"},
                     {"1\u202F ", X, "whitespace"}});
  expect_cases(kEn, {{"1\u00A0", X, "whitespace"}});
}

// Where the locale writes a space-like separator, any of the three spaces
// typed in its place matches; nothing else is loosened.
TEST(NumberInput, TypedSpacesMatchSpaceSeparators) {
  // ASCII space, U+00A0 and U+202F match one another only where the locale's separator or affix is
  // one of them; U+2009 never matches.
  expect_cases(kFr, {{"1 234,5", V, "1234.5"},
                     {"1\u00A0234,5", V, "1234.5"},
                     {"1\u202F234,5", V, "1234.5"},
                     {"1 234\u00A0567", V, "1234567"},
                     {"1 ", I, "unfinished_group"},
                     {"1\u2009234", X, "foreign_or_invalid_digit"}});
  NumberSymbols nbsp = make(",", "\u00A0");
  expect_cases(nbsp, {{"1\u202F234", V, "1234"}, {"1 234", V, "1234"}});
  expect_cases(kEn, {{"1 234", X, "foreign_or_invalid_digit"}, {"1\u00A0234", X, "foreign_or_invalid_digit"}});
  NumberSymbols spaced_minus = make(".", ",");
  spaced_minus.minus_prefix = "-\u00A0";
  expect_cases(spaced_minus, {{"- 5", V, "-5"}, {"-\u202F5", V, "-5"}});
}

// The exponent moves the point and keeps the mantissa's digits ("1.50e1" becomes "15.0"). Unlike
// parse_exact_decimal, it accepts a '+' exponent sign, but refuses "1e-32768". An exponent of
// magnitude 32768 or more fails before any shift. "10e32767" and "0.00e-32767" fail afterwards,
// because their results would exceed the digit cap.
TEST(NumberInput, ScientificExponent) {
  expect_cases(kEn,
               {{"1.5e3", V, "1500"},
                {"1.50e1", V, "15.0"},
                {"12e-3", V, "0.012"},
                {"-2.5E2", V, "-250"},
                {"5e-3", V, "0.005"},
                {"1.2e3", V, "1200"},
                {"1e+2", V, "100"},
                {"1e0005", V, "100000"},
                {"1,234e1", V, "12340"},
                {"12", V, "12"},
                {"1e", I, "missing_exponent_digits"},
                {"1e-", I, "missing_exponent_digits"},
                {"1e+", I, "missing_exponent_digits"},
                {"1e5e2", X, "multiple_exponents"},
                {"1e5E", X, "multiple_exponents"},
                {"e5", I, "empty"},
                {"1,2e5", I, "unfinished_group"},
                {"1e40000", X, "exponent_out_of_range"},
                {"1e32768", X, "exponent_out_of_range"},
                {"1ex", X, "foreign_or_invalid_exponent_digit"},
                {"1e--2", X, "foreign_or_invalid_exponent_digit"},
                {"10e32767", X, "number_out_of_range"},
                {"1e32766", V, ("1" + std::string(32766, '0')).c_str()},
                {"1e-32768", X, "exponent_out_of_range"},
                {"0.00e-32767", X, "number_out_of_range"}},
               true);
  // Without the scientific step the marker is an ordinary foreign character.
  expect_cases(kEn, {{"1e5", X, "foreign_or_invalid_digit"}});
  // Exponent digits are the locale's own.
  expect_cases(arab(), {{"\u0661e\u0662", V, "100"}, {"\u0661e2", X, "foreign_or_invalid_exponent_digit"}}, true);
}

// Only the three marks in the first string are removed; the embedding and isolate controls in the
// second survive.
TEST(NumberInput, StripBidiMarks) {
  EXPECT_EQ(strip_bidi_marks("\u200E-1\u200F2\u061C3"), "-123");
  EXPECT_EQ(strip_bidi_marks("\u202A1\u2066"), "\u202A1\u2066");
  EXPECT_EQ(strip_bidi_marks(""), "");
  EXPECT_EQ(strip_bidi_marks("\u0661\u066A"), "\u0661\u066A");
}

// "state" is written in lower case, "value" is a string or null, and the issue sits under "error",
// null when there is none.
TEST(NumberInput, ResultJson) {
  EXPECT_EQ(number_parse_result_json(parse_localized_number(kEn, "1,234.5")),
            R"({"state":"valid","value":"1234.5","error":null})");
  EXPECT_EQ(number_parse_result_json(parse_localized_number(kEn, "")),
            R"({"state":"incomplete","value":null,"error":"empty"})");
  EXPECT_EQ(number_parse_result_json(parse_localized_number(kEn, "1,23")),
            R"({"state":"incomplete","value":null,"error":"unfinished_group"})");
  EXPECT_EQ(number_parse_result_json(parse_localized_number(kEn, "1x")),
            R"({"state":"invalid","value":null,"error":"foreign_or_invalid_digit"})");
}

// The field writers add members to an object the caller has opened; an empty issue is written as
// null.
TEST(NumberInput, FieldWritersFollowOtherMembers) {
  std::string out;
  velmo::json::Writer w(out);
  w.begin_object();
  write_parse_state(w, ParseState::Ambiguous);
  w.key("value");
  w.null();
  write_issue_field(w, "");
  w.end_object();
  EXPECT_EQ(out, R"({"state":"ambiguous","value":null,"error":null})");
}

// Years take the full signed 32-bit range, whether the field comes first, follows other members,
// or sits in a nested object.
TEST(NumberInput, YearFieldFirstOrLaterTakesTheSignedRange) {
  std::string out;
  velmo::json::Writer w(out);
  w.begin_object();
  write_year_field(w, INT32_MIN);
  w.key("month");
  w.uint(2);
  w.end_object();
  EXPECT_EQ(out, R"({"year":-2147483648,"month":2})");
  out.clear();
  velmo::json::Writer later(out);
  later.begin_object();
  write_parse_state(later, ParseState::Valid);
  later.key("value");
  later.begin_object();
  write_year_field(later, 2024);
  later.end_object();
  write_year_field(later, INT32_MAX);
  later.end_object();
  EXPECT_EQ(out, R"({"state":"valid","value":{"year":2024},"year":2147483647})");
}

}  // namespace

namespace {

// Our own formatter is the oracle: what it writes reads back as the value,
// and no proper prefix of it (outside a sign affix) is called invalid.
TEST(NumberInput, FormattedValuesRoundTripAndPrefixesStayOpen) {
  // The formatter's output must parse back to the exact input value. Each shorter prefix, cut on a
  // UTF-8 boundary, must stay Valid or Incomplete.
  ProfileMap<NumberProfile> profiles;
  profiles["plain"] = {};
  const char* locales[] = {"en", "de", "fr", "es", "ar", "ar-u-nu-latn", "fa", "hi", "he", "ja", "th"};
  const char* values[] = {"1234567.89", "-1234567.89", "0.5", "-0.05", "12", "1000", "-98765"};
  for (const char* locale : locales) {
    auto tag = parse_format_locale(locale);
    ASSERT_TRUE(tag) << locale;
    auto symbols = load_number_symbols(*tag, "plain");
    ASSERT_TRUE(symbols) << locale;
    for (const char* value : values) {
      auto text = format_number_value(profiles, locale, "plain", value);
      ASSERT_TRUE(text) << locale << " " << value;
      SCOPED_TRACE(std::string(locale) + " " + *text);
      NumberParseResult whole = parse_localized_number(*symbols, *text);
      ASSERT_EQ(whole.state, ParseState::Valid) << whole.issue;
      EXPECT_EQ(*whole.value, value);
      bool negative = value[0] == '-';
      // Cuts up to the end of the minus prefix are skipped, since part of an affix, such as a lone
      // mark, is legitimately invalid.
      std::size_t skip_below = negative ? symbols->minus_prefix.size() : 0;
      for (std::size_t cut = 1; cut < text->size(); ++cut) {
        // Cuts inside a multi-byte character are skipped; they would only test the decoder.
        if (cut <= skip_below || !velmo::utf8::is_boundary(*text, cut)) continue;
        NumberParseResult r = parse_localized_number(*symbols, std::string_view(*text).substr(0, cut));
        EXPECT_NE(r.state, ParseState::Invalid) << std::string_view(*text).substr(0, cut) << " " << r.issue;
      }
    }
  }
}

}  // namespace
