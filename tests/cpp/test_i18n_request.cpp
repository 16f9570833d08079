/*
 * Tests read_compile_request, which parses the JSON compile request. A table of parameterized
 * cases pins the exact error text, including line and column, for malformed input. Further tests
 * check defaults for absent optional members, the positional array forms of the request and its
 * parts, the accepted forms of the missing-parameter policy, duplicate fallback keys, free key
 * order, and the I18nError that request_json_error builds from a reader error. The error texts are
 * compared as whole strings, so any change in wording or position counting breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "velmo_i18n/compiler/request.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// Gives "" on success and the error text otherwise, so each table case compares a single string.
std::string request_error(std::string_view text) {
  auto r = read_compile_request(text);
  if (r) return "";
  return r.error().text();
}

// Records a failure with the reader's text but still returns a default request, so the calling
// test can go on.
CompileRequest read_ok(std::string_view text) {
  auto r = read_compile_request(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? std::move(r).value() : CompileRequest{};
}

// A complete request around one catalog, package or member text.
std::string with_catalog(std::string_view catalog) {
  // The prefix before the catalog is 66 bytes long, so a catalog's text starts at column 67, as
  // the with_catalog("7") case expects.
  return R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[)" + std::string(catalog) + "]}";
}
std::string with_package(std::string_view package) {
  return R"({"schema_version":1,"active_locales":[],"packages":[)" + std::string(package) + R"(],"catalogs":[]})";
}
// 72 bytes long, so anything appended starts at column 73: "x" fails there, and " {}" fails at
// column 74 after the space.
constexpr std::string_view kMinimal = R"({"schema_version":1,"active_locales":["en"],"packages":[],"catalogs":[]})";

// An input text and the exact error text it must produce.
struct ErrorCase {
  std::string text;
  std::string expected;
};

class RequestErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(RequestErrors, Text) { EXPECT_EQ(request_error(GetParam().text), GetParam().expected); }

// The catalog keys in the order the unknown-field error lists them.
const std::string kCatalogKeys =
    "one of `path`, `package`, `layer`, `precedence`, `locale`, `source`, `missing_param_type`";

// The table shows several rules. Empty input reports column 0. Missing fields are reported in
// declaration order. Integers outside u32 or i32 are rejected, and so are floats and strings.
// Array forms are checked against the struct's element count. The policy accepts a known lowercase
// variant name, or a single-key map whose value is null. Any text after the value is rejected.
INSTANTIATE_TEST_SUITE_P(
    Reader, RequestErrors,
    testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"  \n ", "EOF while parsing a value at line 2 column 1"},
        ErrorCase{"{}", "missing field `schema_version` at line 1 column 2"},
        ErrorCase{R"({"schema_version":1})", "missing field `active_locales` at line 1 column 20"},
        ErrorCase{R"({"schema_version":1,"active_locales":[]})", "missing field `packages` at line 1 column 40"},
        ErrorCase{R"({"schema_version":1,"active_locales":[],"packages":[]})",
                  "missing field `catalogs` at line 1 column 54"},
        ErrorCase{R"({"schema_version":1,"catalogs":[],"bogus":1})",
                  "unknown field `bogus`, expected one of `schema_version`, `active_locales`, `fallbacks`, "
                  "`packages`, `catalogs`, `link_units`, `formats` at line 1 column 41"},
        ErrorCase{R"({"schema_version":1,"schema_version":1})", "duplicate field `schema_version` at line 1 column 36"},
        ErrorCase{R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        ErrorCase{R"({"schema_version":4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        ErrorCase{R"({"schema_version":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 21"},
        ErrorCase{R"({"schema_version":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 21"},
        ErrorCase{R"({"schema_version":1,"active_locales":[[]]})",
                  "invalid type: sequence, expected a string at line 1 column 38"},
        ErrorCase{R"({"schema_version":1,"active_locales":{}})", "invalid type: map, expected a sequence at line 1 column 37"},
        ErrorCase{R"({"schema_version":1,"active_locales":[],"fallbacks":[]})",
                  "invalid type: sequence, expected a map at line 1 column 52"},
        ErrorCase{"[1,[\"en\"]]", "invalid length 3, expected struct CompileRequest with 7 elements at line 1 column 10"},
        ErrorCase{"[1,[],{},[],[],[],{},5]", "trailing characters at line 1 column 22"},
        ErrorCase{"[1,[],{},[],[],]", "trailing comma at line 1 column 16"},
        ErrorCase{"null", "invalid type: null, expected struct CompileRequest at line 1 column 4"},
        ErrorCase{std::string(kMinimal) + " {}", "trailing characters at line 1 column 74"},
        ErrorCase{std::string(kMinimal) + "x", "trailing characters at line 1 column 73"},
        // Catalogs.
        ErrorCase{with_catalog(R"({"path":"a","oops":1})"),
                  "unknown field `oops`, expected " + kCatalogKeys + " at line 1 column 84"},
        ErrorCase{with_catalog(R"({"path":"a"})"), "missing field `package` at line 1 column 78"},
        ErrorCase{with_catalog(R"({"precedence":2147483648})"),
                  "invalid value: integer `2147483648`, expected i32 at line 1 column 90"},
        ErrorCase{with_catalog(R"(["a","p","l",0,"en","s",null])"), "expected value at line 1 column 91"},
        ErrorCase{with_catalog(R"(["a","p","l",0,"en","s","Warning"])"),
                  "unknown variant `Warning`, expected one of `ignore`, `warning`, `error` at line 1 column 99"},
        ErrorCase{with_catalog(R"(["a","p","l",0,"en","s",{"error":1}])"),
                  "invalid type: integer `1`, expected unit at line 1 column 100"},
        ErrorCase{with_catalog(R"(["a","p","l",0,"en","s",{"error":null,"x":null}])"),
                  "expected value at line 1 column 103"},
        ErrorCase{with_catalog(R"(["a","p","l",0,"en"])"),
                  "invalid length 5, expected struct CatalogSpec with 7 elements at line 1 column 86"},
        ErrorCase{with_catalog("7"), "invalid type: integer `7`, expected struct CatalogSpec at line 1 column 67"},
        // Packages and link units.
        ErrorCase{with_package(R"({"name":"p","exports":[],"x":1})"),
                  "unknown field `x`, expected one of `name`, `source_locale`, `exports` at line 1 column 80"},
        ErrorCase{with_package(R"(["p"])"),
                  "invalid length 1, expected struct PackageSpec with 3 elements at line 1 column 57"},
        ErrorCase{R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[],"link_units":[{"layer":"x","extra":0}]})",
                  "unknown field `extra`, expected one of `artifact_json`, `layer`, `precedence` at line 1 column 102"},
        ErrorCase{R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[],"link_units":[{"artifact_json":"{}","layer":"x"}]})",
                  "missing field `precedence` at line 1 column 116"},
        ErrorCase{R"({"schema_version":1,"active_locales":[],
"packages":[],
  "catalogs":[], "formats": {"list": {"a": {"kind": "and"}}}})",
                  "missing field `length` at line 3 column 58"}));

TEST(CompileRequestReader, DefaultsWhenOptionalMembersAreAbsent) {
  // precedence takes the smallest i32, and an absent missing_param_type becomes Warning.
  CompileRequest r = read_ok(with_catalog(R"({"path":"a.ftl","package":"app","layer":"base","precedence":-2147483648,"locale":"en","source":"x = 1"})"));
  EXPECT_EQ(r.schema_version, 1u);
  EXPECT_TRUE(r.fallbacks.empty());
  EXPECT_TRUE(r.link_units.empty());
  EXPECT_TRUE(r.formats.number.empty() && r.formats.unit.empty() && r.formats.date.empty());
  ASSERT_EQ(r.catalogs.size(), 1u);
  EXPECT_EQ(r.catalogs[0].precedence, INT32_MIN);
  EXPECT_EQ(r.catalogs[0].missing_param_type, MissingParamTypePolicy::Warning);
  EXPECT_EQ(r.catalogs[0].source, "x = 1");
}

TEST(CompileRequestReader, ArrayForms) {
  // Array form with only the first five elements: schema_version, active_locales, fallbacks,
  // packages and catalogs; link_units and formats are left out.
  CompileRequest r = read_ok(R"([1,["en"],{},[],[]])");
  EXPECT_EQ(r.active_locales, std::vector<std::string>{"en"});
  EXPECT_TRUE(r.packages.empty() && r.catalogs.empty() && r.link_units.empty());

  // A package array with name and source_locale only gets empty exports.
  r = read_ok(with_package(R"(["app","en"])"));
  ASSERT_EQ(r.packages.size(), 1u);
  EXPECT_EQ(r.packages[0].name, "app");
  EXPECT_EQ(r.packages[0].source_locale, "en");
  EXPECT_TRUE(r.packages[0].exports.empty());

  // A six-element catalog array leaves out the policy, which defaults to Warning.
  r = read_ok(with_catalog(R"(["a","p","l",3,"en","s"])"));
  ASSERT_EQ(r.catalogs.size(), 1u);
  EXPECT_EQ(r.catalogs[0].precedence, 3);
  EXPECT_EQ(r.catalogs[0].missing_param_type, MissingParamTypePolicy::Warning);

  // The full seven-element form, with a link unit given as artifact_json, layer and precedence,
  // and a unit format whose width is given in array form.
  r = read_ok(R"([1,[],{},[],[],[["{}","x",-4]],{"unit":{"u":["narrow"]}}])");
  ASSERT_EQ(r.link_units.size(), 1u);
  EXPECT_EQ(r.link_units[0].artifact_json, "{}");
  EXPECT_EQ(r.link_units[0].precedence, -4);
  EXPECT_EQ(r.formats.unit.at("u").width, UnitWidth::Narrow);
}

TEST(CompileRequestReader, PolicyForms) {
  // The policy may be a bare string or a single-key map with a null value, and whitespace inside
  // the map is allowed.
  for (auto [text, expected] : {std::pair{R"("ignore")", MissingParamTypePolicy::Ignore},
                                std::pair{R"({"error":null})", MissingParamTypePolicy::Error},
                                std::pair{R"( { "warning" : null } )", MissingParamTypePolicy::Warning}}) {
    CompileRequest r = read_ok(with_catalog(std::string(R"(["a","p","l",0,"en","s",)") + text + "]"));
    ASSERT_EQ(r.catalogs.size(), 1u);
    EXPECT_EQ(r.catalogs[0].missing_param_type, expected) << text;
  }
}

TEST(CompileRequestReader, FallbacksKeepTheLaterDuplicateAndSortByBytes) {
  // "de" appears twice and the later list wins; the map iterates keys in byte order, so "ab" comes
  // first. The reader itself accepts schema_version 2.
  CompileRequest r = read_ok(
      R"({"schema_version":2,"active_locales":[],"fallbacks":{"de":["en"],"ab":[],"de":["fr"]},"packages":[],"catalogs":[]})");
  EXPECT_EQ(r.schema_version, 2u);
  ASSERT_EQ(r.fallbacks.size(), 2u);
  EXPECT_EQ(r.fallbacks.begin()->first, "ab");
  EXPECT_EQ(r.fallbacks.at("de"), std::vector<std::string>{"fr"});
}

TEST(CompileRequestReader, KeysInAnyOrderAndExportsKept) {
  // Keys may come in any order, and the largest u32 is accepted as schema_version.
  CompileRequest r = read_ok(
      R"({"catalogs":[],"packages":[{"exports":["a","b"],"source_locale":"en","name":"app"}],"active_locales":["en","de"],"schema_version":4294967295})");
  EXPECT_EQ(r.schema_version, 4294967295u);
  EXPECT_EQ(r.active_locales, (std::vector<std::string>{"en", "de"}));
  ASSERT_EQ(r.packages.size(), 1u);
  EXPECT_EQ(r.packages[0].exports, (std::vector<std::string>{"a", "b"}));
}

TEST(CompileRequestReader, WrappedError) {
  auto r = read_compile_request(R"({"schema_version":1,"active_locales":[],"packages":[]})");
  ASSERT_FALSE(r.has_value());
  // The wrapper adds a code and a prefix to the reader text, but sets no path or line even though
  // the text names a line and column.
  I18nError e = request_json_error(r.error());
  EXPECT_EQ(e.code, "I18N_REQUEST_JSON");
  EXPECT_EQ(e.message, "invalid compile request: missing field `catalogs` at line 1 column 54");
  EXPECT_FALSE(e.path.has_value());
  EXPECT_FALSE(e.line.has_value());
}

}  // namespace
