// The value-formatting cores over a hand-built registry: exact decimals, the
// decimal rendering, the number, percent, currency, unit, list and
// relative-day methods, their error records and the order of their checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmo_i18n/format/decimal.h"
#include "velmo_i18n/format/locale_id.h"
#include "velmo_i18n/format/number_format.h"
#include "velmo_i18n/format/symbols.h"

using namespace velmo::i18n;

namespace {

FormatRegistrySpec registry() {
  FormatRegistrySpec r;
  r.number["plain"] = {};
  r.number["sci"] = {NumberInputProfile{NumberNotation::DecimalOrScientific}};
  r.percent["pct"] = {};
  r.currency["money"] = {};
  r.unit["long"] = {UnitWidth::Long};
  r.unit["short"] = {UnitWidth::Short};
  r.unit["narrow"] = {UnitWidth::Narrow};
  r.list["and"] = {ListKind::And, ListLength::Wide};
  r.list["or"] = {ListKind::Or, ListLength::Wide};
  r.relative_time["days"] = {};
  return r;
}

// Built once during static initialization and only read afterwards, so every test shares the same
// profiles.
const FormatRegistrySpec kRegistry = registry();

// "text" on success, "CODE: message" on failure.
std::string show(const FormatResult<std::string>& r) {
  // Folding success and failure into one string lets a single EXPECT_EQ check the value, the error
  // code and the message together.
  return r ? *r : std::string(r.error().code) + ": " + r.error().message;
}

// A parse followed by a plain write shows exactly which digits the parser keeps, e.g. "1.5e3"
// becomes "1500". On a failed parse it returns the decimal error's text instead.
std::string plain(std::string_view text) {
  auto d = parse_exact_decimal(text);
  return d ? write_plain_decimal(*d) : std::string(decimal_error_text(d.error()));
}

}  // namespace

// Written digits survive: leading zeros and trailing fraction zeros stay. The exponent moves the
// point and pads with zeros rather than normalizing. Traced: "-.25e1" first gains an integer zero
// ("0.25"), then moving one place gives "-02.5". "120e-4" moves four places left to "0.0120", and
// "0e5" is the zero followed by five padding zeros.
TEST(ExactDecimal, GrammarAndDisplayRange) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.5", "0.5"},     {".5", "0.5"},         {"007", "007"},     {"1.5e3", "1500"},  {"15e-1", "1.5"},
      {"1.e5", "100000"}, {"+5", "+5"},          {"-0", "-0"},       {"1234.50", "1234.50"},
      {"1e-", "1"},       {"0.000", "0.000"},    {"1E2", "100"},     {"-.25e1", "-02.5"}, {"120e-4", "0.0120"},
      {"0e5", "000000"},  {"+.5E-", "+0.5"},     {"0.e-2", "0.00"},  {"-0e-", "-0"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(plain(in), out) << in;
  // Every refusal, from surrounding spaces and a '+' exponent sign to non-ASCII digits, hex and a
  // lone dot, gives the same message. This list therefore cannot tell which rule refused an input.
  for (const char* bad : {"", "-", "+", "5.", "1.2.3", "1e", "1e+3", "e5", " 5", "5 ", "1e5.0", "1e5e3", "--1",
                          "1-", "١", "0x10", ".", "1e--3",
                          // The mantissa has no digit of its own.
                          ".e5", "+.e1", "-.e5", ".E3", ".e-", "-.E-", ".e0", "-.", ".e", "e-"})
    EXPECT_EQ(plain(bad), "Failed to parse the input string") << bad;
}

// The digit cap is 32768, and the integer and fraction sides reach it alike. "0." plus 32768 ones
// prints 32770 characters. "1e-32768" becomes "0." plus 32767 zeros and a one, also 32770.
// "1e32768" and "10e32767" would both need 32769 digits. A twenty-digit exponent is refused rather
// than wrapping.
TEST(ExactDecimal, Limits) {
  EXPECT_EQ(plain(std::string(32768, '1')).size(), 32768u);
  EXPECT_EQ(plain(std::string(32769, '1')), "Magnitude or number of digits exceeded");
  EXPECT_EQ(plain("0." + std::string(32768, '1')).size(), 32770u);
  EXPECT_EQ(plain("0." + std::string(32769, '1')), "Magnitude or number of digits exceeded");
  EXPECT_EQ(plain("1e32768"), "Magnitude or number of digits exceeded");
  EXPECT_EQ(plain("1e99999999999999999999"), "Magnitude or number of digits exceeded");
  EXPECT_EQ(plain("1e-32768").size(), 32770u);
  EXPECT_EQ(plain("10e32767"), "Magnitude or number of digits exceeded");
}

// Rounding works on the exact digits, so "1.005" gives "1.01" with no binary error. The sign stays
// even when the result is zero ("-0.001" becomes "-0.00"). A carry can lengthen the integer
// ("9.995" becomes "10.00") or flow into written zeros ("007.5" becomes "008"), and short
// fractions are padded ("5" becomes "5.00").
TEST(ExactDecimal, RoundingHalfAwayFromZero) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"1.005", 2, "1.01"}, {"-1.005", 2, "-1.01"}, {"1.004", 2, "1.00"},   {"5", 2, "5.00"},
      {"1234.5", 0, "1235"}, {"9.995", 2, "10.00"},  {"-0.001", 2, "-0.00"}, {"0.5", 0, "1"},
      {"0.05", 1, "0.1"},    {"0.04", 1, "0.0"},     {"99.99", 0, "100"},    {"007.5", 0, "008"},
  };
  // round_half_away_from_zero changes the decimal in place; its second argument is the number of
  // fraction digits to keep.
  for (auto [in, digits, out] : cases) {
    auto d = parse_exact_decimal(in);
    ASSERT_TRUE(d) << in;
    round_half_away_from_zero(*d, digits);
    EXPECT_EQ(write_plain_decimal(*d), out) << in;
  }
}

// Grouping applies to the integer digits as written, leading zeros included ("0001234" becomes
// "0,001,234"). "es" leaves four-digit numbers ungrouped, and "hi" groups 3 then 2. A "nu" keyword
// picks the digits, while an unknown one keeps the default digits. Tags match case-insensitively,
// and "xx" and "und-DE" fall to root data.
TEST(FormatNumber, RenderingPerLocale) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"en", "1234.50", "1,234.50"},
      {"en", "0.5", "0.5"},
      {"en", "007", "007"},
      {"en", "1.5e3", "1,500"},
      {"en", "15e-1", "1.5"},
      {"en", "+5", "+5"},
      {"en", "-0", "-0"},
      {"en", "0001234", "0,001,234"},
      {"de", "-1234567.891", "-1.234.567,891"},
      {"es", "1234", "1234"},  // minimum grouping digits 2
      {"es", "12345", "12.345"},
      {"hi", "1234567", "12,34,567"},
      {"en-u-nu-arab", "12", "\u0661\u0662"},
      {"ar", "-1.5", "\u061c-\u0661\u066b\u0665"},
      {"ar-u-nu-latn", "1234", "1,234"},
      {"fa", "-12", "\u200e\u2212\u06f1\u06f2"},
      {"th-u-nu-thai", "10", "\u0e51\u0e50"},
      {"en-u-nu-bogus", "12", "12"},
      {"EN-us", "1000", "1,000"},
      {"xx", "1000", "1,000"},  // root data, whatever the process's default locale
      {"und-DE", "-1234.5", "-1,234.5"},
      {"de-CH", "1234.5", "1\u2019234.5"},
  };
  // Only the number map is passed here, not the whole registry.
  for (auto [locale, value, out] : cases)
    EXPECT_EQ(show(format_number_value(kRegistry.number, locale, "plain", value)), out) << locale << " " << value;
  // Every profile formats alike.
  EXPECT_EQ(show(format_number_value(kRegistry.number, "en", "sci", "1e3")), "1,000");
}

// Checks run in order: profile, then locale, then value, so each line breaks one more thing than
// the one before. Underscores, an empty "-u" extension and a trailing tab are all invalid locales.
// Messages escape the quoted locale and profile (\t, \") but embed the raw value unquoted.
TEST(FormatNumber, ErrorsInCheckOrder) {
  EXPECT_EQ(show(format_number_value(kRegistry.number, "en_US", "Plain", "x")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown number format profile \"Plain\"");
  EXPECT_EQ(show(format_number_value(kRegistry.number, "en_US", "plain", "x")),
            "I18N_FORMAT_LOCALE: invalid format locale \"en_US\": The given language subtag is invalid");
  EXPECT_EQ(show(format_number_value(kRegistry.number, "en-u", "plain", "1")),
            "I18N_FORMAT_LOCALE: invalid format locale \"en-u\": Invalid extension");
  EXPECT_EQ(show(format_number_value(kRegistry.number, "en\t", "plain", "1")),
            "I18N_FORMAT_LOCALE: invalid format locale \"en\\t\": The given language subtag is invalid");
  EXPECT_EQ(show(format_number_value(kRegistry.number, "en", "plain", "1e+3")),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal 1e+3: Failed to parse the input string");
  EXPECT_EQ(show(format_number_value(kRegistry.number, "en", "pl\"ain", "1")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown number format profile \"pl\\\"ain\"");
}

// Scaling moves the point two places right and keeps the written fraction zeros ("0.250" becomes
// "25.0%"). Leading integer zeros drop to one digit ("007" becomes "700%", "0.0025" becomes
// "0.25%"). Where the sign goes and what separates it is the locale's choice ("de" uses a no-break
// space, "tr" a prefix).
TEST(FormatPercent, ScalingKeepsWrittenDigitsOnly) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"en", "0.25", "25%"},      {"en", "0.0025", "0.25%"}, {"en", "0", "0%"},
      {"en", "-0.5", "-50%"},     {"en", "0.250", "25.0%"},  {"en", "007", "700%"},
      {"en", "1", "100%"},        {"en", "0.125", "12.5%"},  {"en", "+0.25", "+25%"},
      {"en", "-0", "-0%"},        {"en", "123.45", "12,345%"},
      {"de", "0.25", "25\u00a0%"}, {"tr", "0.25", "%25"},
      // The locale's own percent sign, marks included; a bare "%" under
      // arab and arabext (ur-IN) is written as U+066A.
      {"ar", "0.25", "\u0662\u0665\u066a\u061c"},
      {"ar", "-0.25", "\u061c-\u0662\u0665\u066a\u061c"},
      {"ar-AE", "0.25", "25\u200e%\u200e"},
      {"ur-IN", "0.25", "\u06f2\u06f5\u066a"},
      {"fa", "-0.5", "\u200e\u2212\u06f5\u06f0\u066a"},
      {"ar-u-nu-latn", "0.25", "25\u200e%\u200e"},
  };
  for (auto [locale, value, out] : cases)
    EXPECT_EQ(show(format_percent(kRegistry, locale, "pct", value)), out) << locale << " " << value;
  // Scaling 1e32766 would need 32769 digits, one past the cap. Scaling 1e32765 gives 32768 digits,
  // which take 10922 en grouping separators plus one "%" sign. A zero with a huge exponent is not
  // refused, because its zeros collapse to "0".
  EXPECT_EQ(show(format_percent(kRegistry, "en", "pct", "1e32766")),
            "I18N_PERCENT_VALUE: percent ratio is too large to multiply by 100");
  EXPECT_EQ(format_percent(kRegistry, "en", "pct", "1e32765")->size(), 32768u + 10922u + 1u);
  EXPECT_EQ(show(format_percent(kRegistry, "en", "pct", "0e32767")), "0%");
}

// The order is the same as for numbers: profile, then locale, then value.
TEST(FormatPercent, ErrorsInCheckOrder) {
  EXPECT_EQ(show(format_percent(kRegistry, "!", "nope", "x")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown percent format profile \"nope\"");
  EXPECT_EQ(show(format_percent(kRegistry, "!", "pct", "x")),
            "I18N_FORMAT_LOCALE: invalid format locale \"!\": The given language subtag is invalid");
  EXPECT_EQ(show(format_percent(kRegistry, "en", "pct", "5.")),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal 5.: Failed to parse the input string");
}

// Each currency code sets its fraction digits (JPY 0, KWD 3, CLF 4, RSD 0, COP 2), and rounding is
// half away from zero. Traced: "1.5" in RSD rounds to "2", and "1234.5" in JPY to "1,235". An
// explicit '+' and a negative zero keep their signs.
TEST(FormatCurrency, DigitsRoundingAndSign) {
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"en", "5", "USD", "$5.00"},
      {"en", "1234.5", "JPY", "\u00a51,235"},
      {"en", "1.005", "USD", "$1.01"},
      {"en", "-1.005", "USD", "-$1.01"},
      {"en", "-0.001", "USD", "-$0.00"},
      {"en", "+2", "USD", "+$2.00"},
      {"en", "5", "XYZ", "XYZ5.00"},  // unlisted: two digits, the code as symbol, no spacing
      {"en", "1.2345", "KWD", "KWD1.235"},
      {"en", "1", "CLF", "CLF1.0000"},
      {"en", "1.5", "RSD", "RSD2"},
      {"en", "1.234", "COP", "COP1.23"},
      {"de", "1234.5", "EUR", "1.234,50\u00a0\u20ac"},
      {"nl", "-7.5", "EUR", "-\u20ac\u00a07,50"},  // sign around the whole
      {"de-CH", "-7.5", "CHF", "-CHF\u00a07.50"},
      {"ja", "1000", "JPY", "\uffe51,000"},
  };
  for (auto [locale, value, code, out] : cases)
    EXPECT_EQ(show(format_currency(kRegistry, locale, "money", value, code)), out) << locale << " " << value << code;
}

// The code is checked after the profile but before the locale, so "!" goes unnoticed here. The
// message appends the code as given, so an empty code leaves the message ending in "got ".
TEST(FormatCurrency, ErrorsInCheckOrder) {
  EXPECT_EQ(show(format_currency(kRegistry, "!", "nope", "x", "usd")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown currency format profile \"nope\"");
  for (const char* code : {"usd", "US", "USDX", "U$D", ""})
    EXPECT_EQ(show(format_currency(kRegistry, "!", "money", "x", code)),
              std::string("I18N_CURRENCY_CODE: currency code must be exactly three uppercase ASCII letters; got ") +
                  code);
  EXPECT_EQ(show(format_currency(kRegistry, "!", "money", "x", "USD")),
            "I18N_FORMAT_LOCALE: invalid format locale \"!\": The given language subtag is invalid");
  EXPECT_EQ(show(format_currency(kRegistry, "en", "money", "x", "USD")),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal x: Failed to parse the input string");
}

// The plural form is chosen from the value as written. "1" takes "meter" but "1.0" takes "meters",
// because its fraction digit is visible. Width picks the pattern: long, short, or narrow with no
// space.
TEST(FormatUnit, PatternsPerWidthAndPlural) {
  const std::tuple<const char*, const char*, const char*, const char*, const char*> cases[] = {
      {"en", "long", "3", "meter", "3 meters"},
      {"en", "long", "1", "meter", "1 meter"},
      {"en", "long", "1.0", "meter", "1.0 meters"},
      {"en", "short", "3", "meter", "3 m"},
      {"en", "narrow", "3", "meter", "3m"},
      {"en", "long", "-2", "meter", "-2 meters"},
      {"en", "long", "+1", "meter", "+1 meter"},
      {"en", "long", "1234.50", "meter", "1,234.50 meters"},
      {"en", "short", "60", "kilometer-per-hour", "60 km/h"},
      {"ru", "long", "3", "meter", "3 \u043c\u0435\u0442\u0440\u0430"},
      // The Arabic "one" and "two" forms carry the number in the word ...
      {"ar", "long", "1", "meter", "\u0645\u062a\u0631"},
      {"ar", "long", "2", "meter", "\u0645\u062a\u0631\u0627\u0646"},
      // ... but a negative value keeps its sign through the numbered form.
      {"ar", "long", "-2", "meter", "\u061c-\u0662 \u0645\u062a\u0631"},
  };
  for (auto [locale, profile, value, unit, out] : cases)
    EXPECT_EQ(show(format_unit(kRegistry, locale, profile, value, unit)), out) << locale << " " << value;
}

// The unit ID's syntax is checked right after the profile, ahead of the locale "!". A well-formed
// but unknown unit passes those checks and fails later as I18N_FORMAT_DATA; rfind(…, 0) == 0
// checks only the message's prefix.
TEST(FormatUnit, ErrorsInCheckOrder) {
  EXPECT_EQ(show(format_unit(kRegistry, "!", "nope", "x", "Meter")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown unit format profile \"nope\"");
  for (const char* unit : {"Meter", "meter_per_second", "m\u00e8tre", ""})
    EXPECT_EQ(show(format_unit(kRegistry, "!", "long", "x", unit)),
              std::string("I18N_UNIT_ID: unit ID ") + unit + " must use lowercase ASCII letters, digits, and '-'");
  EXPECT_EQ(show(format_unit(kRegistry, "en", "long", "x", "meter")),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal x: Failed to parse the input string");
  auto unknown = format_unit(kRegistry, "en", "long", "3", "furlongs");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, "I18N_FORMAT_DATA");
  EXPECT_EQ(unknown.error().message.rfind("could not construct unit profile \"long\": ", 0), 0u);
}

// An empty list gives an empty string, and a single item comes back as is. Items are neither
// escaped nor quoted, so an item's own comma is indistinguishable from a separator. Spanish swaps
// its conjunction before certain words: "e" before "Isabel" and "hijo", "u" before "ocho".
TEST(FormatList, JoinsWithPatternsAndSpecialCases) {
  using V = std::vector<std::string>;
  const std::tuple<const char*, const char*, V, const char*> cases[] = {
      {"en", "and", V{}, ""},
      {"en", "and", V{"a"}, "a"},
      {"en", "and", V{"a", "b"}, "a and b"},
      {"en", "and", V{"a", "b", "c"}, "a, b, and c"},
      {"en", "or", V{"a", "b", "c"}, "a, b, or c"},
      {"es", "and", V{"Pablo", "Isabel"}, "Pablo e Isabel"},
      {"es", "and", V{"a", "b", "hijo"}, "a, b e hijo"},
      {"es", "or", V{"siete", "ocho"}, "siete u ocho"},
      {"en", "and", V{"<b>", "a, b", "\u202e"}, "<b>, a, b, and \u202e"},
  };
  for (auto [locale, profile, items, out] : cases)
    EXPECT_EQ(show(format_list(kRegistry, locale, profile, items)), out) << locale;
  // Both strings are built with explicit lengths (3 and 9), so the NUL is carried through rather
  // than ending the item.
  EXPECT_EQ(*format_list(kRegistry, "en", "and", {std::string("a\0b", 3), "c"}), std::string("a\0b and c", 9));
  // An empty list still goes through the profile and locale checks before anything is joined.
  EXPECT_EQ(show(format_list(kRegistry, "!", "nope", {})),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown list format profile \"nope\"");
  EXPECT_EQ(show(format_list(kRegistry, "!", "and", {})),
            "I18N_FORMAT_LOCALE: invalid format locale \"!\": The given language subtag is invalid");
}

// Values are always written as numbers ("in 1 day", never a word for the day). The sign picks the
// direction: "0" reads as future and "-0" as past. Fractions and exponents are rendered with
// grouping, like numbers.
TEST(FormatRelativeTime, AlwaysNumeric) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"en", "3", "in 3 days"},    {"en", "-2", "2 days ago"},        {"en", "1", "in 1 day"},
      {"en", "0", "in 0 days"},    {"en", "-0", "0 days ago"},        {"en", "+1", "in 1 day"},
      {"en", "1.5", "in 1.5 days"}, {"en", "-1234.5", "1,234.5 days ago"}, {"en", "1e3", "in 1,000 days"},
      {"de", "-1", "vor 1 Tag"},   {"ru", "2", "\u0447\u0435\u0440\u0435\u0437 2 \u0434\u043d\u044f"},
  };
  for (auto [locale, value, out] : cases)
    EXPECT_EQ(show(format_relative_time(kRegistry, locale, "days", value, "day")), out) << locale << " " << value;
}

// The order is profile, then unit, then locale, then value. The "days" profile accepts only the
// exact unit "day": case, plural and other units are all refused.
TEST(FormatRelativeTime, ErrorsInCheckOrder) {
  EXPECT_EQ(show(format_relative_time(kRegistry, "!", "nope", "x", "week")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown relative_time format profile \"nope\"");
  for (const char* unit : {"days", "Day", "week", ""})
    EXPECT_EQ(show(format_relative_time(kRegistry, "!", "days", "x", unit)),
              std::string("I18N_RELATIVE_TIME_UNIT: relative-time profile days requires unit 'day'; got ") + unit);
  EXPECT_EQ(show(format_relative_time(kRegistry, "!", "days", "x", "day")),
            "I18N_FORMAT_LOCALE: invalid format locale \"!\": The given language subtag is invalid");
  EXPECT_EQ(show(format_relative_time(kRegistry, "en", "days", "x", "day")),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal x: Failed to parse the input string");
}

// Both results are dereferenced without a check, so each tag here must parse and load.
TEST(NumberSymbols, LoadedPerNumberingSystem) {
  auto load = [](const char* text) {
    auto tag = velmo::locale::parse_language_tag(text);
    return *load_number_symbols(*tag, "p");
  };
  NumberSymbols en = load("en");
  EXPECT_EQ(en.decimal, ".");
  EXPECT_EQ(en.grouping, ",");
  EXPECT_EQ(en.minus_prefix, "-");
  EXPECT_EQ(en.minus_suffix, "");
  EXPECT_EQ(en.plus_prefix, "+");
  EXPECT_EQ(en.numbering_system, "latn");
  EXPECT_EQ(en.digits[0], U'0');
  // English uses groups of three throughout, so its secondary size equals the primary.
  EXPECT_EQ(en.primary_group, 3);
  EXPECT_EQ(en.secondary_group, 3);
  NumberSymbols hi = load("hi");
  EXPECT_EQ(hi.primary_group, 3);
  EXPECT_EQ(hi.secondary_group, 2);
  NumberSymbols ar = load("ar");
  EXPECT_EQ(ar.numbering_system, "arab");
  EXPECT_EQ(ar.digits[9], U'\u0669');
  EXPECT_EQ(ar.decimal, "\u066b");
  EXPECT_EQ(ar.minus_prefix, "\u061c-");
  EXPECT_EQ(load("ar-u-nu-latn").numbering_system, "latn");
  EXPECT_EQ(load("en-u-nu-arabext").numbering_system, "arabext");
  // "roman" is an algorithmic system with no digit set, so the locale default is kept.
  EXPECT_EQ(load("en-u-nu-roman").numbering_system, "latn");  // algorithmic: the default
  EXPECT_EQ(load("de-CH").grouping, "\u2019");
}

// An identifier that fails to parse is I18N_LOCALE_INVALID. One that parses but differs from its
// canonical form is I18N_LOCALE_NONCANONICAL, and that message names the expected form, for
// instance the alias "iw" replaced by "he". The second argument is the wording placed at the front
// of the message.
TEST(CheckCanonicalLocale, InvalidAndNoncanonical) {
  auto show_status = [](const velmo::Status<I18nError>& s) {
    return s ? std::string("ok") : std::string(s.error().code) + ": " + s.error().message;
  };
  EXPECT_EQ(show_status(check_canonical_locale("en-Latn-US", "active_locales")), "ok");
  EXPECT_EQ(show_status(check_canonical_locale("de-CH-u-nu-latn", "fallback locale")), "ok");
  EXPECT_EQ(show_status(check_canonical_locale("en_US", "active_locales")),
            "I18N_LOCALE_INVALID: active_locales contains invalid locale \"en_US\": "
            "The given language subtag is invalid");
  EXPECT_EQ(show_status(check_canonical_locale("", "fallbacks[0]")),
            "I18N_LOCALE_INVALID: fallbacks[0] contains invalid locale \"\": The given language subtag is invalid");
  EXPECT_EQ(show_status(check_canonical_locale("EN-us", "catalog \"a.ftl\" locale")),
            "I18N_LOCALE_NONCANONICAL: catalog \"a.ftl\" locale must use canonical locale \"en-US\", got \"EN-us\"");
  EXPECT_EQ(show_status(check_canonical_locale("iw", "active_locales")),
            "I18N_LOCALE_NONCANONICAL: active_locales must use canonical locale \"he\", got \"iw\"");
}
