/*
 * Tests the JSON form of a compile result: the compact text write_compile_result produces,
 * artifact_revision over its contents, and read_compile_result. A sample with every member set
 * must write to one exact text and read back to it. The revision member and the statistics stay
 * out of the revision hash. The reader accepts reordered keys, array-form records, unknown extra
 * keys and duplicate map keys, where the later value wins. It refuses malformed values with errors
 * that carry a line and column.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/digest/sha256.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/common/format_registry.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// The formats revision expected for empty formats tables. It is taken as given and appears
// verbatim in the expected text.
constexpr std::string_view kEmptyFormatsRevision = "76fea0a6e5ec9b50e86e2442808194247ae49094aaefa7e3233336b1e69ee57b";

// A small artifact with every kind of member; its text and revision were
// computed with Python's json.dumps (compact, ensure_ascii off) and hashlib.
CompileResult sample() {
  CompileResult r;
  r.artifacts = {{"en", "a = \"q\"\x1f/\x7f\xc3\xa9\n"}, {"de", "x = 1\n"}};
  ManifestEntry e;
  e.owner = "app";
  e.owner_source_locale = "en";
  e.definition_path = "app/en.ftl";
  e.definition_end = 12;
  // definition_start is left at its default, which the expected text writes as 0.
  e.definition_line = e.definition_column = 1;
  e.bundle_locale = "en";
  e.internal_id = "m0";
  e.contract = {{"n", "int"}};
  // The positional fields follow the key order of the written interface: type_name, direct, then
  // declarations, each of path, start, end, line, column, description and annotated.
  e.interface["n"] = ParameterMetadata{"int", true, {{"app/en.ftl", 3, 20, 1, 4, std::nullopt, true}}};
  e.selected_layer = "base";
  e.selected_path = "app/en.ftl";
  r.manifest["en"]["greet"] = e;
  // The two records differ in detail, one null and one "profile", so both forms of that optional
  // member are written.
  r.source_maps = {{"greet", "m0", "app/en.ftl", 8, 10, 1, 9, "en", 5, 7, 1, 6, "scalar", std::nullopt},
                   {"greet", "m0", "app/en.ftl", 1, 2, 1, 2, "en", 1, 2, 1, 2, "number", "profile"}};
  // In written order: parsed, reused, invalidated, evicted, linked.
  r.stats = {2, 1, 0, 3, 0};
  r.formats_revision = std::string(kEmptyFormatsRevision);
  r.diagnostics = {{"velmo.i18n.missing-param-type", "warning", "m \"q\"", "app/en.ftl", 0, 4, 1, 1, "greet"}};
  // The revision is computed last, once every member it covers has been set.
  r.revision = artifact_revision(r);
  return r;
}

constexpr std::string_view kSampleRevision = "59a888cfd3a9fa31a6291ca3392f5b920fdbc3905d59e06d4ae16ab099fe8779";
// Members appear in a fixed order, and artifacts are written with de before en although en was
// inserted first. Byte 0x7f is spliced between raw pieces as an ordinary literal, because the
// writer emits it unescaped.
constexpr std::string_view kSampleText =
    R"json({"schema_version":1,"compiler_version":"0.1.0")json"
    R"json(,"revision":"59a888cfd3a9fa31a6291ca3392f5b920fdbc3905d59e06d4ae16ab099fe8779")json"
    R"json(,"artifacts":{"de":"x = 1\n","en":"a = \"q\"\u001f/)json"
    "\x7f"
    R"json(é\n"},"manifest":{"en":{"greet":{"owner":"app","owner_source_locale":"en")json"
    R"json(,"definition_path":"app/en.ftl","definition_start":0,"definition_end":12,"definition_line":1)json"
    R"json(,"definition_column":1,"bundle_locale":"en","internal_id":"m0","contract":{"n":"int"})json"
    R"json(,"interface":{"n":{"type_name":"int","direct":true,"declarations":[{"path":"app/en.ftl")json"
    R"json(,"start":3,"end":20,"line":1,"column":4,"description":null,"annotated":true}]}})json"
    R"json(,"selected_layer":"base","selected_path":"app/en.ftl"}}},"source_maps":[{"output":"greet")json"
    R"json(,"internal_id":"m0","authored_path":"app/en.ftl","authored_start":8,"authored_end":10)json"
    R"json(,"authored_line":1,"authored_column":9,"generated_locale":"en","generated_start":5)json"
    R"json(,"generated_end":7,"generated_line":1,"generated_column":6,"kind":"scalar","detail":null})json"
    R"json(,{"output":"greet","internal_id":"m0","authored_path":"app/en.ftl","authored_start":1)json"
    R"json(,"authored_end":2,"authored_line":1,"authored_column":2,"generated_locale":"en")json"
    R"json(,"generated_start":1,"generated_end":2,"generated_line":1,"generated_column":2,"kind":"number")json"
    R"json(,"detail":"profile"}],"stats":{"parsed_catalogs":2,"reused_catalogs":1,"invalidated_catalogs":0)json"
    R"json(,"evicted_catalogs":3,"linked_outputs":0},"formats":{"number":{},"percent":{},"currency":{})json"
    R"json(,"date":{},"time":{},"datetime":{},"relative_time":{},"list":{},"unit":{}})json"
    R"json(,"formats_revision":"76fea0a6e5ec9b50e86e2442808194247ae49094aaefa7e3233336b1e69ee57b")json"
    R"json(,"diagnostics":[{"code":"velmo.i18n.missing-param-type","severity":"warning")json"
    R"json(,"message":"m \"q\"","path":"app/en.ftl","start":0,"end":4,"line":1,"column":1)json"
    R"json(,"message_id":"greet"}]})json";

// Returns an empty string when reading succeeds, so the error cases compare the whole error text.
std::string read_error(std::string_view text) {
  auto r = read_compile_result(text);
  return r ? "" : r.error().text();
}

TEST(CompiledArtifact, ExactTextAndRevision) {
  CompileResult r = sample();
  EXPECT_EQ(r.revision, kSampleRevision);
  EXPECT_EQ(write_compile_result(r), kSampleText);
}

TEST(CompiledArtifact, EmptyProjectRevision) {
  CompileResult r;
  r.formats_revision = std::string(kEmptyFormatsRevision);
  // The stats change below leaves this value unchanged, which shows the statistics do not feed the
  // revision.
  EXPECT_EQ(artifact_revision(r), "a2ae4af9d69a767b2a00575f9b4b0c66a0eddac8271a1c457e8a53b6ecc70b40");
  // Statistics are not part of the revision.
  r.stats.parsed_catalogs = 9;
  EXPECT_EQ(artifact_revision(r), "a2ae4af9d69a767b2a00575f9b4b0c66a0eddac8271a1c457e8a53b6ecc70b40");
}

TEST(CompiledArtifact, ReadsBackToTheSameTextAndRevision) {
  auto read = read_compile_result(kSampleText);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // Reading and writing again gives the same bytes, so nothing in the sample is lost or reordered
  // by the reader.
  EXPECT_EQ(write_compile_result(*read), kSampleText);
  EXPECT_EQ(artifact_revision(*read), kSampleRevision);
}

TEST(CompiledArtifact, LayoutAndExtraKeysKeepTheRevision) {
  // Pretty-printed, reordered, extra keys of any shape, omitted optional
  // members, array-form records.
  constexpr std::string_view kLoose = R"({
    "diagnostics": [["velmo.i18n.missing-param-type", "warning", "m \"q\"", "app/en.ftl", 0, 4, 1, 1, "greet"]],
    "extra": {"deep": [[[{"x": null}]]]},
    "schema_version": 1, "compiler_version": "0.1.0", "revision": "r",
    "artifacts": {"en": "stale", "de": "x = 1\n", "en": "a = \"q\"\u001f/\u007f\u00e9\n"},
    "manifest": {"en": {"greet": {"selected_path": "app/en.ftl", "selected_layer": "base",
       "interface": {"n": ["int", true, [{"path": "app/en.ftl", "start": 3, "end": 20, "line": 1, "column": 4,
                                          "annotated": true, "note": 1.5}]]},
       "contract": {"n": "int"}, "internal_id": "m0", "bundle_locale": "en", "definition_column": 1,
       "definition_line": 1, "definition_end": 12, "definition_start": 0, "definition_path": "app/en.ftl",
       "owner_source_locale": "en", "owner": "app"}}},
    "source_maps": [
      {"output": "greet", "internal_id": "m0", "authored_path": "app/en.ftl", "authored_start": 8,
       "authored_end": 10, "authored_line": 1, "authored_column": 9, "generated_locale": "en",
       "generated_start": 5, "generated_end": 7, "generated_line": 1, "generated_column": 6, "kind": "scalar"},
      ["greet", "m0", "app/en.ftl", 1, 2, 1, 2, "en", 1, 2, 1, 2, "number", "profile"]],
    "stats": [0, 0, 0, 0, 0],
    "formats": {}, "formats_revision": "76fea0a6e5ec9b50e86e2442808194247ae49094aaefa7e3233336b1e69ee57b"
  })";
  // The revision member is kept as read ("r"), yet the recomputed revision equals the sample's.
  // The stats [0,0,0,0,0] and the formats {} differ from the sample without changing the revision
  // either.
  auto read = read_compile_result(kLoose);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->revision, "r");
  EXPECT_EQ(artifact_revision(*read), kSampleRevision);
  EXPECT_EQ(read->artifacts.at("en"), "a = \"q\"\x1f/\x7f\xc3\xa9\n");
}

struct ErrorCase {
  std::string text;
  std::string expected;
};
class ArtifactReadErrors : public testing::TestWithParam<ErrorCase> {};
TEST_P(ArtifactReadErrors, Text) { EXPECT_EQ(read_error(GetParam().text), GetParam().expected); }

// Wraps one interface parameter n in a minimal manifest, so the reported column points into the
// parameter value.
std::string with_param(std::string_view parameter) {
  return R"({"manifest":{"en":{"m":{"interface":{"n":)" + std::string(parameter) + "}}}}}";
}
// The prefix is 43 bytes, so "-1" ends at column 45 and "1.0" at column 46: value errors point at
// the value's last character.
std::string with_entry_start(std::string_view value) {
  return R"({"manifest":{"en":{"m":{"definition_start":)" + std::string(value) + "}}}}";
}

// Missing fields are reported at the end of the object ("{}" gives column 2), and empty input at
// column 0. Unknown top-level keys are skipped, yet a truncated extra value is still refused.
// formats accepts only its nine named tables.
INSTANTIATE_TEST_SUITE_P(
    Reader, ArtifactReadErrors,
    testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"{}", "missing field `schema_version` at line 1 column 2"},
        ErrorCase{R"({"schema_version":4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        ErrorCase{with_entry_start("-1"), "invalid value: integer `-1`, expected usize at line 1 column 45"},
        ErrorCase{with_entry_start("1.0"), "invalid type: floating point `1.0`, expected usize at line 1 column 46"},
        ErrorCase{with_param(R"(["int",true])"),
                  "invalid length 2, expected struct ParameterMetadata with 3 elements at line 1 column 53"},
        ErrorCase{with_param(R"(["int",true,[],1])"), "trailing characters at line 1 column 57"},
        ErrorCase{with_param(R"(["int",true,[["p",0,1,1,1,null]]])"),
                  "invalid length 6, expected struct ParameterDeclarationMetadata with 7 elements at line 1 column 72"},
        ErrorCase{with_param(R"({"type_name":"int","type_name":"str"})"),
                  "duplicate field `type_name` at line 1 column 71"},
        ErrorCase{R"({"artifacts":{"en":null}})", "invalid type: null, expected a string at line 1 column 23"},
        ErrorCase{R"({"artifacts":[]})", "invalid type: sequence, expected a map at line 1 column 13"},
        ErrorCase{R"({"extra":{"a":[1,)", "EOF while parsing a value at line 1 column 17"},
        ErrorCase{R"({"formats":{"x":{}}})",
                  "unknown field `x`, expected one of `number`, `percent`, `currency`, `date`, `time`, "
                  "`datetime`, `relative_time`, `list`, `unit` at line 1 column 15"}));

TEST(CompiledArtifact, DeepExtraValueIsRefusedWithoutCrashing) {
  // 100000 nested arrays under an unknown key must fail with the recursion-limit error instead of
  // overflowing the stack.
  std::string deep = R"({"extra":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::string error = read_error(deep);
  EXPECT_EQ(error.rfind("recursion limit exceeded at line 1 column ", 0), 0u) << error;
  // Within the limit an extra value is skipped whatever its depth.
  std::string ok = R"({"extra":)" + std::string(120, '[') + std::string(120, ']') + "}";
  // At 120 levels the extra value is skipped, and the first error is the missing schema_version at
  // the end of the input, column ok.size().
  EXPECT_EQ(read_error(ok), "missing field `schema_version` at line 1 column " + std::to_string(ok.size()));
}

}  // namespace
