/*
 * Covers the format registry, named profiles grouped under nine kinds, through three steps. The
 * JSON is read into a FormatRegistrySpec, written back in canonical form, and built, which checks
 * profile names and year starts and yields a revision. read_error requires both a successful read
 * and the reader reaching the end of its input. The tests pin the canonical bytes and revisions
 * and show that array forms, reordered keys and omitted defaults canonicalize to the same bytes.
 * They also list reader and build errors with their exact text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "velmo_i18n/common/format_registry.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// Reads a registry text: "" with the registry record filled in, or the reader's error text.
std::string read_error(std::string_view text, FormatRegistrySpec* out = nullptr) {
  json::Reader r(text);
  FormatRegistrySpec spec;
  // finish() refuses any input left after the registry, and the error text carries a line and a
  // column. spec is copied out only when both steps pass.
  if (!read_format_registry(r, spec) || !r.finish()) return r.error().text();
  if (out) *out = std::move(spec);
  return "";
}

FormatRegistrySpec read_ok(std::string_view text) {
  FormatRegistrySpec spec;
  // EXPECT rather than ASSERT, so a failed read is reported and the test goes on with an empty
  // spec.
  EXPECT_EQ(read_error(text, &spec), "");
  return spec;
}

std::string canonical(const FormatRegistrySpec& spec) {
  std::string out;
  json::Writer w(out);
  // The writer appends to out, which starts empty, so out holds exactly one registry.
  write_format_registry(w, spec);
  return out;
}

// Revisions computed with Python's hashlib.sha256 over the canonical bytes.
constexpr std::string_view kEmpty =
    R"({"number":{},"percent":{},"currency":{},"date":{},"time":{},"datetime":{},"relative_time":{},"list":{},"unit":{}})";
constexpr std::string_view kEmptyRevision = "76fea0a6e5ec9b50e86e2442808194247ae49094aaefa7e3233336b1e69ee57b";
constexpr std::string_view kFull =
    R"({"number":{"n":{"input":{"notation":"decimal"}}},"percent":{"p":{"input":{"affix":"omit"}}},)"
    R"("currency":{"c":{}},"date":{"-":{"fields":"year_month_day","length":"short","input":null},)"
    R"("d":{"fields":"month","length":"long","input":{"mode":"segments","two_digit_year_start":9900}}},)"
    R"("time":{"t":{"length":"medium","input":{"mode":"strict_text"}}},)"
    R"("datetime":{"dt":{"length":"long","time_zone_name":"short","input":{"mode":"segments","two_digit_year_start":null}}},)"
    R"("relative_time":{"r":{"unit":"day"}},"list":{"l":{"kind":"or","length":"narrow"}},"unit":{"u":{"width":"short"}}})";
constexpr std::string_view kFullRevision = "ca864c4dee195c80772bd3009dd067b85867943c44ee6109ed5458da56b74034";

TEST(FormatRegistry, EmptyRegistryCanonicalTextAndRevision) {
  // An empty object reads as every kind empty, yet the canonical text still lists all nine kinds
  // in a fixed order.
  FormatRegistrySpec spec = read_ok("{}");
  EXPECT_EQ(canonical(spec), kEmpty);
  // Pinning the length catches a change in spacing or kind order separately from the revision.
  EXPECT_EQ(kEmpty.size(), 113u);
  // Building takes the spec by value and hands back the spec together with its revision.
  auto built = build_format_registry(std::move(spec));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->revision, kEmptyRevision);
}

TEST(FormatRegistry, CanonicalTextRoundTrips) {
  FormatRegistrySpec spec = read_ok(kFull);
  // kFull already spells out every default and lists the kinds in canonical order, so a read
  // followed by a write returns it unchanged.
  EXPECT_EQ(canonical(spec), kFull);
  auto built = build_format_registry(std::move(spec));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->revision, kFullRevision);
}

TEST(FormatRegistry, LayoutDoesNotChangeTheRevision) {
  // Other spacing and key order, omitted defaults, array and one-member-object forms.
  constexpr std::string_view kLoose = R"( [ {"n": {}}, {"p": [["omit"]]}, {"c": []},
      {"d": {"input": {"two_digit_year_start": 9900, "mode": {"segments": null}}, "length": "long", "fields": "month"},
       "-": ["year_month_day", "short"]},
      {"t": {"input": ["strict_text"], "length": "medium"}},
      {"dt": ["long", "short", {"mode": "segments"}]},
      {"r": ["day"]}, {"l": {"length": "narrow", "kind": {"or": null}}}, {"u": ["short"]} ] )";
  // The top level is an array of the nine kinds in order. A struct may be an array of its fields,
  // as in "p": [["omit"]], and an enum an object with one key, as in "segments": null. Omitted
  // defaults, such as the number input and the datetime year start, come back filled in.
  FormatRegistrySpec spec = read_ok(kLoose);
  EXPECT_EQ(canonical(spec), kFull);
  EXPECT_EQ(build_format_registry(std::move(spec))->revision, kFullRevision);
}

TEST(FormatRegistry, DefaultsAreWrittenOut) {
  FormatRegistrySpec spec = read_ok(R"({"number":{"x":{}},"date":{"d":{"length":"short"}}})");
  std::string text = canonical(spec);
  // An empty number profile gains its default input, decimal notation.
  EXPECT_NE(text.find(R"("number":{"x":{"input":{"notation":"decimal"}}})"), std::string::npos) << text;
  // A date profile without fields gains year_month_day, and its absent input is written as null.
  EXPECT_NE(text.find(R"("date":{"d":{"fields":"year_month_day","length":"short","input":null}})"),
            std::string::npos)
      << text;
}

TEST(FormatRegistry, SameNameTwiceKeepsTheLaterProfile) {
  // Repeated profile names within one kind are not an error. Repeated fields inside one profile,
  // by contrast, are refused by the reader.
  FormatRegistrySpec spec = read_ok(R"({"unit":{"u":{"width":"long"},"u":{"width":"narrow"}}})");
  ASSERT_EQ(spec.unit.size(), 1u);
  EXPECT_EQ(spec.unit.at("u").width, UnitWidth::Narrow);
}

struct ErrorCase {
  std::string text;
  std::string expected;
};
class RegistryReadErrors : public testing::TestWithParam<ErrorCase> {};
// Each case compares the full error text, position included.
TEST_P(RegistryReadErrors, Text) { EXPECT_EQ(read_error(GetParam().text), GetParam().expected); }

// A profile with no fields reads an array as zero elements, so [1] leaves trailing characters.
// Number and percent inputs may not be null, and percent input has no default. A time input holds
// only mode. Field names are matched case-sensitively. Integers must fit in i32, so 2147483648 is
// one too many, and floats are refused. A field repeated inside one profile is refused.
INSTANTIATE_TEST_SUITE_P(
    Reader, RegistryReadErrors,
    testing::Values(
        ErrorCase{R"({"numbers":{}})",
                  "unknown field `numbers`, expected one of `number`, `percent`, `currency`, `date`, `time`, "
                  "`datetime`, `relative_time`, `list`, `unit` at line 1 column 10"},
        ErrorCase{R"({"currency":{"c":{"x":1}}})", "unknown field `x`, there are no fields at line 1 column 21"},
        ErrorCase{R"({"currency":{"c":[1]}})", "trailing characters at line 1 column 19"},
        ErrorCase{R"({"number":null})", "invalid type: null, expected a map at line 1 column 14"},
        ErrorCase{R"({"number":{"n":{"input":null}}})",
                  "invalid type: null, expected struct NumberInputProfile at line 1 column 28"},
        ErrorCase{R"({"percent":{"p":{"input":null}}})",
                  "invalid type: null, expected struct PercentInputProfile at line 1 column 29"},
        ErrorCase{R"({"percent":{"p":{}}})", "missing field `input` at line 1 column 18"},
        ErrorCase{R"({"percent":{"p":[]}})",
                  "invalid length 0, expected struct PercentProfile with 1 element at line 1 column 18"},
        ErrorCase{R"({"date":{"d":["year"]}})",
                  "invalid length 1, expected struct DateProfile with 3 elements at line 1 column 21"},
        ErrorCase{R"({"time":{"t":{"length":"short","input":{"mode":"segments","two_digit_year_start":50}}}})",
                  "unknown field `two_digit_year_start`, expected `mode` at line 1 column 80"},
        ErrorCase{R"({"list":{"l":{"kind":"and"}}})", "missing field `length` at line 1 column 27"},
        ErrorCase{R"({"relative_time":{"r":{"unit":"week"}}})",
                  "unknown variant `week`, expected `day` at line 1 column 36"},
        ErrorCase{R"({"list":{"l":{"kind":"xor","length":"wide"}}})",
                  "unknown variant `xor`, expected `and` or `or` at line 1 column 26"},
        ErrorCase{R"({"unit":{"u":{"width":3}}})", "expected value at line 1 column 23"},
        ErrorCase{R"({"date":{"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":1.5}}}})",
                  "invalid type: floating point `1.5`, expected i32 at line 1 column 84"},
        ErrorCase{R"({"date":{"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":2147483648}}}})",
                  "invalid value: integer `2147483648`, expected i32 at line 1 column 91"},
        ErrorCase{R"({"unit":{"u":{"width":"long","width":"short"}}})",
                  "duplicate field `width` at line 1 column 36"},
        ErrorCase{R"({"unit":{"u":{"Width":"long"}}})",
                  "unknown field `Width`, expected `width` at line 1 column 21"}));

struct BuildCase {
  std::string text;
  std::string code;
  std::string message;
};
class RegistryBuildErrors : public testing::TestWithParam<BuildCase> {};
// Build errors carry only a code and a message: no path, line, message id or related notes.
TEST_P(RegistryBuildErrors, CodeAndMessage) {
  FormatRegistrySpec spec = read_ok(GetParam().text);
  auto built = build_format_registry(std::move(spec));
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().code, GetParam().code);
  EXPECT_EQ(built.error().message, GetParam().message);
  EXPECT_FALSE(built.error().path.has_value());
  EXPECT_FALSE(built.error().line.has_value());
  EXPECT_FALSE(built.error().message_id.has_value());
  EXPECT_TRUE(built.error().related.empty());
}

const std::string kNameRule = " must use only ASCII letters, digits, '-' and '_'";
// Empty, dotted, spaced, non-ASCII and tab names all fail, and the tab is escaped as \t in the
// message. With several faults only one is reported. Kinds are checked in canonical order, number
// before unit and date before datetime, and names in sorted order, "a." before "z.". Every name is
// checked before any year start, since unit's bad name beats date's year start 0. Year starts must
// lie in 1 through 9900, and datetime input is checked as well.
INSTANTIATE_TEST_SUITE_P(
    Build, RegistryBuildErrors,
    testing::Values(
        BuildCase{R"({"number":{"":{}}})", "I18N_FORMAT_PROFILE_NAME", "number format profile name \"\"" + kNameRule},
        BuildCase{R"({"relative_time":{"a.b":["day"]}})", "I18N_FORMAT_PROFILE_NAME",
                  "relative_time format profile name \"a.b\"" + kNameRule},
        BuildCase{R"({"unit":{"a b":["long"]},"number":{"\u00e9":{}}})", "I18N_FORMAT_PROFILE_NAME",
                  "number format profile name \"\u00e9\"" + kNameRule},
        BuildCase{R"({"list":{"z.":["and","wide"],"a.":["and","wide"]}})", "I18N_FORMAT_PROFILE_NAME",
                  "list format profile name \"a.\"" + kNameRule},
        BuildCase{R"({"number":{"tab\t":{}}})", "I18N_FORMAT_PROFILE_NAME",
                  "number format profile name \"tab\\t\"" + kNameRule},
        BuildCase{R"({"date":{"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":0}}},"unit":{"?":["long"]}})",
                  "I18N_FORMAT_PROFILE_NAME", "unit format profile name \"?\"" + kNameRule},
        BuildCase{R"({"date":{"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":9901}}}})",
                  "I18N_FORMAT_PROFILE", "date format profile \"d\" has two_digit_year_start outside 1 through 9900"},
        BuildCase{R"({"datetime":{"x":["long","none",{"mode":"segments","two_digit_year_start":-5}]},)"
                  R"("date":{"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":0}}}})",
                  "I18N_FORMAT_PROFILE", "date format profile \"d\" has two_digit_year_start outside 1 through 9900"},
        BuildCase{R"({"datetime":{"x":["long","none",["segments",-5]]}})", "I18N_FORMAT_PROFILE",
                  "datetime format profile \"x\" has two_digit_year_start outside 1 through 9900"}));

TEST(FormatRegistry, AcceptedNamesAndYearStarts) {
  // Accepts boundary cases: names made only of '-' or '_', a leading digit, mixed case, year
  // starts 1 and 9900, a null year start and a null input.
  auto built = build_format_registry(read_ok(
      R"({"number":{"-":{},"_":{},"9lives":{},"Az-_09":{}},)"
      R"("date":{"a":["year","short",["segments",1]],"b":["year","short",["segments",9900]],"c":["year","short",["segments",null]],"e":["year","short",null]}})"));
  ASSERT_TRUE(built.has_value()) << built.error().message;
  EXPECT_EQ(built->spec.number.size(), 4u);
  // The revision text is 64 characters long.
  EXPECT_EQ(built->revision.size(), 64u);
}

}  // namespace
