/*
 * Tests loading a compiled artifact. Its JSON text is read into a compile result, checked step by
 * step, and turned into one bundle per locale with Fluent functions, plural rules and number
 * formatting. project() builds a valid two-locale result, and sealed() recomputes the format
 * registry and artifact revisions before writing. edited() changes sealed text without resealing,
 * so each refusal case breaks just the check it names. refusal() returns the code and message of a
 * failed load and also checks that load errors carry no location. Other tests cover pretty-printed
 * text, stats left out of the revision, plural data fallback and nesting limits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/limits.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/common/format_registry.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// Builds a manifest entry that passes the ownership checks. It has an owner, a non-empty
// definition range 0..9, a selected path, and a contract that matches the interface's single int
// parameter n. The refusal cases break each of these.
ManifestEntry entry(std::string bundle_locale, std::string internal_id) {
  ManifestEntry e;
  e.owner = "app";
  e.owner_source_locale = "en";
  e.definition_path = "app/en.ftl";
  // definition_start must stay below definition_end; moving the start to 9 empties the range and
  // is refused.
  e.definition_start = 0;
  e.definition_end = 9;
  e.definition_line = e.definition_column = 1;
  e.bundle_locale = std::move(bundle_locale);
  e.internal_id = std::move(internal_id);
  e.contract = {{"n", "int"}};
  // The contract and interface must name the same parameters with the same types. Clearing the
  // contract or making n a str is refused.
  e.interface["n"] = ParameterMetadata{"int", true, {}};
  e.selected_layer = "base";
  e.selected_path = "app/en.ftl";
  return e;
}

// A valid project of two bundles whose en entry "greet" falls back nowhere.
CompileResult project() {
  CompileResult r;
  r.artifacts = {{"en", "m0 = Hello { $n }\n"}, {"de", "m0 = Hallo { $n }\n"}};
  r.manifest["en"]["greet"] = entry("en", "m0");
  r.manifest["de"]["greet"] = entry("de", "m0");
  return r;
}

// The artifact text of `r` with both revisions computed from its content.
std::string sealed(CompileResult r) {
  // Both revisions are recomputed from the content after any change, so a sealed result can fail
  // only on checks other than the revisions.
  r.formats_revision = format_registry_revision(r.formats);
  r.revision = artifact_revision(r);
  return write_compile_result(r);
}

// Applies change to a fresh project before sealing, so the edit reaches the later checks instead
// of tripping the revision check.
std::string sealed_with(const std::function<void(CompileResult&)>& change) {
  CompileResult r = project();
  change(r);
  return sealed(std::move(r));
}

struct Refusal {
  std::string code;
  std::string message;
};

Refusal refusal(std::string_view text) {
  auto loaded = load_compiled_artifact(text);
  // A successful load reports an empty code and message, which the table's expectations compare
  // against.
  if (loaded) return {"", ""};
  const I18nError& e = loaded.error();
  EXPECT_FALSE(e.path || e.start || e.line || e.message_id) << "a load error carries a code and a message only";
  EXPECT_TRUE(e.related.empty());
  return {std::string(e.code), e.message};
}

void replace_once(std::string& s, std::string_view from, std::string_view to) {
  auto at = s.find(from);
  // An ASSERT inside a void helper ends only this helper, but it still marks the test failed when
  // the text is absent.
  ASSERT_NE(at, std::string::npos) << from;
  // Only the first occurrence is replaced.
  s.replace(at, from.size(), to);
}

TEST(ArtifactLoader, LoadsTheProject) {
  std::string text = sealed(project());
  auto loaded = load_compiled_artifact(text);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The loaded revision equals one recomputed from records re-read from the same text.
  EXPECT_EQ(loaded->revision, artifact_revision(*read_compile_result(text)));
  // The project sets no formats, so the registry is the empty one.
  EXPECT_EQ(loaded->format_registry.revision, format_registry_revision(FormatRegistrySpec{}));
  // Bundles are joined in locale order, de before en, with one "\n" between them, which yields the
  // blank line.
  EXPECT_EQ(loaded->joined_bundle_text, "m0 = Hallo { $n }\n\nm0 = Hello { $n }\n");
  ASSERT_EQ(loaded->bundles.size(), 2u);
  const LocaleBundle& en = loaded->bundles.at("en");
  EXPECT_EQ(en.fluent_locale(), "en");
  // Isolation is off, so formatted values are not wrapped in isolation marks.
  EXPECT_FALSE(en.use_isolating());
  EXPECT_EQ(en.functions(), (std::vector<BundleFunction>{BundleFunction::VelmoText, BundleFunction::Slot,
                                                         BundleFunction::Number, BundleFunction::VelmoPlural}));
  ASSERT_NE(en.message("m0"), nullptr);
  // Functions are entries of their own kind, which is why messages or terms named like them
  // conflict.
  EXPECT_EQ(en.entry("NUMBER")->kind, BundleEntry::Kind::Function);
  EXPECT_EQ(loaded->manifest.at("de").at("greet").bundle_locale, "de");
  EXPECT_EQ(loaded->artifacts.at("en"), "m0 = Hello { $n }\n");
}

TEST(ArtifactLoader, EmptyProjectAndJoinedText) {
  // A result with nothing in it seals and loads with no bundles.
  auto empty = load_compiled_artifact(sealed(CompileResult{}));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->bundles.empty());
  EXPECT_EQ(empty->joined_bundle_text, "");

  CompileResult r;
  // Bundles without manifest entries still load. The separator goes only between texts, so no
  // trailing newline is added.
  r.artifacts = {{"en", "y = 2"}, {"de", "x = 1"}};
  auto two = load_compiled_artifact(sealed(r));
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(two->joined_bundle_text, "x = 1\ny = 2");
}

TEST(ArtifactLoader, PrettyPrintedTextKeepsItsRevision) {
  std::string compact = sealed(project());
  // Line breaks and indentation between every token outside strings.
  std::string pretty;
  // in_string tracks whether the scan is inside a JSON string. After a backslash the next
  // character is copied unchanged, so an escaped quote does not end the string.
  bool in_string = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    pretty.push_back(c);
    if (in_string) {
      if (c == '\\') pretty.push_back(compact[++i]);
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[' || c == ',') {
      // Whitespace after '{', '[', ',' and ':' is insignificant in JSON, so the revision must not
      // change.
      pretty += "\n   ";
    } else if (c == ':') {
      pretty += " \t";
    }
  }
  auto a = load_compiled_artifact(compact);
  auto b = load_compiled_artifact(pretty);
  ASSERT_TRUE(a && b) << (b ? "" : b.error().message);
  EXPECT_EQ(a->revision, b->revision);
}

TEST(ArtifactLoader, LocaleExtensionsReachPluralRulesAndNumber) {
  CompileResult r;
  // One tag with a Unicode extension and one regional tag.
  r.artifacts = {{"de-DE-u-co-phonebk", "m0 = x\n"}, {"en-GB", "m0 = y\n"}};
  auto loaded = load_compiled_artifact(sealed(r));
  ASSERT_TRUE(loaded) << loaded.error().message;
  const LocaleBundle& de = loaded->bundles.at("de-DE-u-co-phonebk");
  // Fluent gets the tag without its -u- extension, while number formatting keeps the full tag.
  EXPECT_EQ(de.fluent_locale(), "de-DE");
  ASSERT_TRUE(de.number && de.plural);
  EXPECT_EQ(de.number->locale, "de-DE-u-co-phonebk");
  EXPECT_EQ(de.number->registry.revision, loaded->format_registry.revision);
  // Regional locales take the rules of their language.
  EXPECT_EQ(de.plural->cardinal.data_locale, "de");
  const LocaleBundle& gb = loaded->bundles.at("en-GB");
  EXPECT_EQ(gb.plural->ordinal.data_locale, "en");
  // English ordinals put 2 in Two, as in 2nd.
  EXPECT_EQ(gb.plural->ordinal.rules->select("2"), locale::PluralCategory::Two);
  EXPECT_EQ(gb.plural->cardinal.rules->select("1"), locale::PluralCategory::One);
  // 1.0 has a visible fraction digit, so English cardinals put it in Other rather than One.
  EXPECT_EQ(gb.plural->cardinal.rules->select("1.0"), locale::PluralCategory::Other);
}

// The plural data's chain ends with the root's entry, "other" for every
// number: a language with cardinal data of its own and none for ordinals
// (mt), one with neither (agq) and one that ICU does not know (xx) all load.
TEST(ArtifactLoader, LocalesWithoutPluralDataOfTheirOwnTakeTheRoots) {
  using locale::PluralCategory;
  CompileResult r;
  r.artifacts = {{"mt", "m0 = x\n"}, {"agq-CM", "m0 = y\n"}, {"xx", "m0 = z\n"}};
  auto loaded = load_compiled_artifact(sealed(r));
  ASSERT_TRUE(loaded) << loaded.error().message;
  const LocaleBundle& mt = loaded->bundles.at("mt");
  ASSERT_TRUE(mt.plural);
  EXPECT_EQ(mt.plural->cardinal.data_locale, "mt");
  EXPECT_EQ(mt.plural->ordinal.data_locale, "root");
  // Cardinals follow mt's own data, while each ordinal comes from the root and is Other.
  const std::pair<const char*, PluralCategory> cardinals[] = {
      {"0", PluralCategory::Few},   {"1", PluralCategory::One},    {"2", PluralCategory::Two},
      {"11", PluralCategory::Many}, {"20", PluralCategory::Other}, {"103", PluralCategory::Few}};
  for (const auto& [value, want] : cardinals) {
    EXPECT_EQ(mt.plural->cardinal.rules->select(value), want) << value;
    EXPECT_EQ(mt.plural->ordinal.rules->select(value), PluralCategory::Other) << value;
  }
  for (const char* tag : {"agq-CM", "xx"}) {
    const LocaleBundle& b = loaded->bundles.at(tag);
    ASSERT_TRUE(b.plural) << tag;
    EXPECT_EQ(b.plural->cardinal.data_locale, "root") << tag;
    EXPECT_EQ(b.plural->ordinal.data_locale, "root") << tag;
    // Negative and fractional values also map to Other under the root rules.
    for (const char* value : {"0", "1", "1.0", "2", "-1"}) {
      EXPECT_EQ(b.plural->cardinal.rules->select(value), PluralCategory::Other) << tag << " " << value;
      EXPECT_EQ(b.plural->ordinal.rules->select(value), PluralCategory::Other) << tag << " " << value;
    }
  }
}

TEST(ArtifactLoader, StatsAreNotPartOfTheRevision) {
  std::string text = sealed(project());
  // The edited stats count leaves the revision valid, so the load succeeds.
  replace_once(text, R"("parsed_catalogs":0)", R"("parsed_catalogs":7)");
  EXPECT_EQ(refusal(text).code, "");
}

// The compile path writes the artifact once, hashing the revision input
// from the text's own bytes, and loads the records it wrote from: the text
// must match the plain writer byte for byte, the revision the one computed
// over the content, and the load agree with a load of the text itself.
TEST(ArtifactLoader, SealedArtifactIsThePlainTextAndLoadsAlike) {
  CompileResult r = project();
  // The fr text holds quotes, a backslash, a 2-byte character, a tab and a control byte, all of
  // which the writer must escape.
  r.artifacts["fr"] = "m0 = \"q\" \\ caf\xc3\xa9\n    \ttab \x01 { $n }\n";
  r.manifest["fr"]["greet"] = entry("fr", "m0");
  SourceMapEntry map;
  map.output = "greet \"q\"\n";
  map.kind = "message";
  map.detail = "tab\there";
  // Two identical map entries, plus a third one without detail.
  r.source_maps = {map, map};
  map.detail.reset();
  r.source_maps.push_back(map);
  CompilerDiagnostic d;
  d.code = "W";
  d.message = "caf\xc3\xa9 \x01";
  r.diagnostics = {d};
  // A count wider than 32 bits must survive writing and reading.
  r.stats.parsed_catalogs = 12345678901234ull;
  r.formats.number["n"] = {};
  r.formats_revision = format_registry_revision(r.formats);
  // The stale value is overwritten, because write_sealed_artifact stores the recomputed revision
  // back into r.
  r.revision = "stale";
  std::string text = write_sealed_artifact(r);
  EXPECT_EQ(r.revision, artifact_revision(r));
  EXPECT_EQ(text, write_compile_result(r));
  auto from_text = load_compiled_artifact(text);
  ASSERT_TRUE(from_text) << from_text.error().message;
  auto read = read_compile_result(text);
  ASSERT_TRUE(read);
  // Reading then writing reproduces the text byte for byte.
  EXPECT_EQ(write_compile_result(*read), text);
  // load_written_artifact loads from the records rather than from text. It must agree with the
  // text load on revision, joined text, artifacts, registry revision and bundle count.
  auto written = load_written_artifact(std::move(r));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->revision, from_text->revision);
  EXPECT_EQ(written->joined_bundle_text, from_text->joined_bundle_text);
  EXPECT_EQ(written->artifacts, from_text->artifacts);
  EXPECT_EQ(written->format_registry.revision, from_text->format_registry.revision);
  EXPECT_EQ(written->bundles.size(), from_text->bundles.size());

  std::string edited = text;
  // An edit to bundle text after sealing is caught by the revision check.
  replace_once(edited, "Hello", "Howdy");
  auto refused = load_compiled_artifact(edited);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "I18N_ARTIFACT_REVISION");
}

// The written records still pass every check but the revision's.
TEST(ArtifactLoader, WrittenRecordsAreChecked) {
  CompileResult r = project();
  r.formats_revision = format_registry_revision(r.formats);
  r.manifest["en"]["greet"].internal_id = "m9";
  // The returned text is discarded; the call matters only because it sets r.revision to match the
  // broken manifest.
  write_sealed_artifact(r);
  auto refused = load_written_artifact(std::move(r));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "I18N_ARTIFACT_MANIFEST");
  EXPECT_EQ(refused.error().message, "manifest output greet for en selects missing internal message m9");
}

TEST(ArtifactLoader, DeepUnknownValueIsAJsonError) {
  std::string text = sealed(project());
  // The unknown field holds 100000 nested arrays. The reader applies its recursion limit even to a
  // value it does not keep, and this surfaces as a JSON error.
  replace_once(text, "{\"schema_version\"",
               "{\"extra\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"schema_version\"");
  Refusal r = refusal(text);
  EXPECT_EQ(r.code, "I18N_ARTIFACT_JSON");
  // Only the message prefix is pinned, not the column.
  EXPECT_EQ(r.message.rfind("invalid compiled artifact: recursion limit exceeded at line 1 column ", 0), 0u)
      << r.message;
}

// Each refusal, in the order of the checks: an artifact that breaks a later
// check as well still gets the earlier one's error.
struct Case {
  const char* name;
  std::function<std::string()> text;
  std::string code;
  std::string message;
};

// Edits sealed text without resealing, so any edit covered by a revision is refused by that
// revision's check.
std::string edited(std::string_view from, std::string_view to) {
  std::string text = sealed(project());
  replace_once(text, from, to);
  return text;
}

// RecordsBeforeSchema shows that a missing field is a JSON error before the schema value is
// compared. Schema also changes the compiler version, yet the schema error wins.
// FormatRegistryBuild is sealed, so only the build step fails. AttributesOnly shows that a message
// with only attributes counts as missing.
const Case kCases[] = {
    {"TrailingCharacters", [] { return sealed(project()) + " x"; }, "I18N_ARTIFACT_JSON", ""},
    {"RecordsBeforeSchema", [] { return std::string(R"({"schema_version":2})"); }, "I18N_ARTIFACT_JSON",
     "invalid compiled artifact: missing field `compiler_version` at line 1 column 20"},
    {"Schema", [] { return edited(R"("schema_version":1,"compiler_version":"0.1.0")",
                                  R"("schema_version":2,"compiler_version":"0.1.1")"); },
     "I18N_ARTIFACT_VERSION", "expected compiled schema 1, got 2"},
    {"CompilerVersion", [] { return edited(R"("compiler_version":"0.1.0")", R"("compiler_version":"0.1.1")"); },
     "I18N_COMPILER_VERSION", "artifact compiler version 0.1.1 does not match runtime version 0.1.0"},
    {"FormatRegistryBuild",
     [] { return sealed_with([](CompileResult& r) { r.formats.list["bad name"] = {}; }); },
     "I18N_FORMAT_PROFILE_NAME", "list format profile name \"bad name\" must use only ASCII letters, digits, '-' and '_'"},
    {"FormatRevision", [] { return edited(R"("unit":{}})", R"("unit":{"u":{"width":"short"}}})"); }, "I18N_FORMAT_REVISION",
     "compiled format registry revision does not match its contents"},
    {"Revision", [] { return edited("Hello", "Hullo"); }, "I18N_ARTIFACT_REVISION",
     "compiled artifact revision does not match its semantic contents"},
    {"RevisionOfDiagnostics",
     [] {
       CompileResult r = project();
       // A diagnostic aimed at greet with severity warning, included in the sealed revision.
       r.diagnostics.push_back({"c", "warning", "m", "p", 0, 1, 1, 1, "greet"});
       std::string text = sealed(r);
       // Severity is part of the revision input, so changing it without resealing is refused.
       replace_once(text, R"("severity":"warning")", R"("severity":"error")");
       return text;
     },
     "I18N_ARTIFACT_REVISION", "compiled artifact revision does not match its semantic contents"},
    {"InvalidManifestLocale",
     [] { return sealed_with([](CompileResult& r) { r.manifest["e"] = r.manifest["en"]; }); },
     "I18N_LOCALE_INVALID", "artifact manifest locale contains invalid locale \"e\": The given language subtag is invalid"},
    {"NoncanonicalManifestLocale",
     [] { return sealed_with([](CompileResult& r) { r.manifest["EN-us"] = r.manifest["en"]; }); },
     "I18N_LOCALE_NONCANONICAL", "artifact manifest locale must use canonical locale \"en-US\", got \"EN-us\""},
    {"MissingBundle",
     [] { return sealed_with([](CompileResult& r) { r.manifest["en"]["greet"].bundle_locale = "fr"; }); },
     "I18N_ARTIFACT_MANIFEST", "manifest output greet selects missing bundle fr"},
    {"ContractLacksParameter",
     [] { return sealed_with([](CompileResult& r) { r.manifest["en"]["greet"].contract.clear(); }); },
     "I18N_ARTIFACT_INTERFACE", "manifest output greet has conflicting contract metadata"},
    {"ContractOtherType",
     [] { return sealed_with([](CompileResult& r) { r.manifest["en"]["greet"].contract["n"] = "str"; }); },
     "I18N_ARTIFACT_INTERFACE", "manifest output greet has conflicting contract metadata"},
    {"EmptyDefinitionRange",
     [] { return sealed_with([](CompileResult& r) { r.manifest["en"]["greet"].definition_start = 9; }); },
     "I18N_ARTIFACT_MANIFEST", "manifest output greet has incomplete ownership metadata"},
    {"EmptySelectedPath",
     [] { return sealed_with([](CompileResult& r) { r.manifest["en"]["greet"].selected_path.clear(); }); },
     "I18N_ARTIFACT_MANIFEST", "manifest output greet has incomplete ownership metadata"},
    {"ManifestBeforeBundles",
     [] {
       // Both the bundle syntax and the manifest owner are broken, and the manifest ownership
       // error is the one reported.
       return sealed_with([](CompileResult& r) {
         r.artifacts["en"] = "m0 = {";
         r.manifest["en"]["greet"].owner.clear();
       });
     },
     "I18N_ARTIFACT_MANIFEST", "manifest output greet has incomplete ownership metadata"},
    {"BundleLocale", [] { return sealed_with([](CompileResult& r) { r.artifacts["en_US"] = ""; }); },
     "I18N_ARTIFACT_LOCALE", "invalid artifact locale en_US: The given language subtag is invalid"},
    {"Syntax", [] { return sealed_with([](CompileResult& r) { r.artifacts["en"] = "m0 = {"; }); },
     "I18N_ARTIFACT_SOURCE", ""},
    {"MessageTwice", [] { return sealed_with([](CompileResult& r) { r.artifacts["en"] += "m0 = again\n"; }); },
     "I18N_ARTIFACT_CONFLICT", "artifact resource conflict: [message m0 conflicts with message m0]"},
    {"MessageAndTerm", [] { return sealed_with([](CompileResult& r) { r.artifacts["en"] += "-m0 = t\nx = 1\n-x = 2\n"; }); },
     "I18N_ARTIFACT_CONFLICT",
     "artifact resource conflict: [term -m0 conflicts with message m0, term -x conflicts with message x]"},
    {"MessageNamedLikeAFunction",
     [] { return sealed_with([](CompileResult& r) { r.artifacts["en"] += "NUMBER = n\n-VELMO_TEXT = t\n"; }); },
     "I18N_ARTIFACT_CONFLICT",
     "artifact resource conflict: [message NUMBER conflicts with function NUMBER, "
     "term -VELMO_TEXT conflicts with function VELMO_TEXT]"},
    {"AttributesOnly",
     [] { return sealed_with([](CompileResult& r) { r.artifacts["de"] = "m0 =\n    .title = t\n"; }); },
     "I18N_ARTIFACT_MANIFEST", "manifest output greet for de selects missing internal message m0"},
    {"MissingInternalMessage",
     [] { return sealed_with([](CompileResult& r) { r.manifest["en"]["greet"].internal_id = "m9"; }); },
     "I18N_ARTIFACT_MANIFEST", "manifest output greet for en selects missing internal message m9"},
};

// gtest prints a parameter through PrintTo, so failures name the case instead of dumping its
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LoaderRefusals : public testing::TestWithParam<Case> {};

TEST_P(LoaderRefusals, CodeAndMessage) {
  Refusal r = refusal(GetParam().text());
  EXPECT_EQ(r.code, GetParam().code);
  // Cases whose message carries parser detail leave it empty in the table, and only their code is
  // compared.
  if (!GetParam().message.empty()) {
    EXPECT_EQ(r.message, GetParam().message);
  }
}

// Each instantiated test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Loader, LoaderRefusals, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ArtifactLoader, ListedMessagesOfSourceErrors) {
  Refusal trailing = refusal(sealed(project()) + " x");
  // Only the prefix is pinned; the column is left open.
  EXPECT_EQ(trailing.message.rfind("invalid compiled artifact: trailing characters at line 1 column ", 0), 0u);
  Refusal syntax = refusal(sealed_with([](CompileResult& r) { r.artifacts["en"] = "m0 = {"; }));
  // "m0 = {" is 6 bytes, so the parser's error range 6..7 sits at the end of input; errors are
  // listed inside brackets.
  EXPECT_EQ(syntax.message, "invalid linked artifact: [Expected an inline expression at bytes 6..7]");
}

// Lowering wraps a variable in VELMO_TEXT(...), one level below the deepest
// placeable: a catalog at the source limit compiles to bundle text one level
// deeper, which loads; one more level is refused.
TEST(ArtifactLoader, BundleTextNestsOneLevelPastTheSourceLimit) {
  // Builds a message whose value wraps VELMO_TEXT($n) in the given number of nested placeables.
  auto nested = [](std::size_t placeables) {
    std::string text = "m0 = ";
    for (std::size_t i = 0; i < placeables; ++i) text += "{ ";
    text += "VELMO_TEXT($n)";
    for (std::size_t i = 0; i < placeables; ++i) text += " }";
    return text + "\n";
  };
  // At the source limit the text loads with no refusal.
  EXPECT_EQ(refusal(sealed_with([&](CompileResult& r) { r.artifacts["en"] = nested(limits::kMaxFluentNesting); }))
                .message,
            "");
  Refusal deeper =
      refusal(sealed_with([&](CompileResult& r) { r.artifacts["en"] = nested(limits::kMaxFluentNesting + 1); }));
  // One more level is refused by the Fluent parser, and only the message prefix is pinned.
  EXPECT_EQ(deeper.message.rfind("invalid linked artifact: [Expressions are nested more than 101 levels deep at ", 0),
            0u)
      << deeper.message;
}

TEST(ArtifactLoader, InternalJsonError) {
  // The reader's message, line and column become one message ending in "at line L column C", under
  // the internal JSON code.
  I18nError e = internal_json_error({"EOF while parsing a value", 3, 7});
  EXPECT_EQ(e.code, "I18N_INTERNAL_JSON");
  EXPECT_EQ(e.message, "EOF while parsing a value at line 3 column 7");
}

}  // namespace
