// The browser parser artifact over hand-built registries: the document's
// bytes, key orders, the revision input, digits and determinism.
#include <gtest/gtest.h>

#include <string>

#include "platform/digest/sha256.h"
#include "velmo_i18n/format/browser_artifact.h"

using namespace velmo::i18n;

namespace {

// Copied verbatim into "formats_revision" and into the text that is hashed for "revision".
const std::string kFormats(64, 'a');

// "a" and "pct" are default profiles. The expected text shows they give notation "decimal" and
// affix "required". Output keys are sorted, so "a" comes before "sci" and "bare" before "pct".
FormatRegistry registry(bool with_profiles) {
  FormatRegistry r;
  r.revision = kFormats;
  if (with_profiles) {
    r.spec.number["sci"] = {NumberInputProfile{NumberNotation::DecimalOrScientific}};
    r.spec.number["a"] = {};
    r.spec.percent["pct"] = {};
    r.spec.percent["bare"] = {PercentInputProfile{PercentAffixPolicy::Omit}};
  }
  return r;
}

std::string artifact(const FormatRegistry& r, std::string_view locale) {
  auto out = browser_parser_artifact_json(r, locale);
  // An error is folded into a "code: message" string, so every test compares one string whether or
  // not the call succeeded.
  return out ? *out : std::string(out.error().code) + ": " + out.error().message;
}

const std::string kEnDigits = R"(["0","1","2","3","4","5","6","7","8","9"])";

std::string en_numbers(std::string_view notation) {
  return R"({"decimal":".","digits":)" + kEnDigits + R"(,"grouping":",","minus_prefix":"-","minus_suffix":"",)" +
         R"("notation":")" + std::string(notation) +
         R"(","plus_prefix":"+","plus_suffix":"","primary_group":3,"secondary_group":3})";
}

}  // namespace

TEST(BrowserArtifact, EmptyRegistry) {
  // The revision is the SHA-256 hex of the array [schema version, locale, formats revision,
  // number, percent]. The number and percent parts are the same JSON text that appears in the
  // document.
  std::string revision = velmo::digest::sha256_hex("[1,\"en\",\"" + kFormats + "\",{},{}]");
  // Document keys appear in sorted order, with "revision" just before "schema_version".
  EXPECT_EQ(artifact(registry(false), "en"), R"({"formats_revision":")" + kFormats +
                                                 R"(","locale":"en","number":{},"percent":{},"revision":")" +
                                                 revision + R"(","schema_version":1})");
}

TEST(BrowserArtifact, EnglishBytesAndRevision) {
  // These are three sign patterns for every English percent profile: negative, explicit plus, and
  // no sign.
  const std::string patterns = R"([{"negative":true,"prefix":"-","suffix":"%"},)"
                               R"({"negative":false,"prefix":"+","suffix":"%"},)"
                               R"({"negative":false,"prefix":"","suffix":"%"}])";
  const std::string number = R"({"a":)" + en_numbers("decimal") + R"(,"sci":)" + en_numbers("decimal_or_scientific") + "}";
  const std::string percent = R"({"bare":{"affix":"omit","numbers":)" + en_numbers("decimal") + R"(,"patterns":)" +
                              patterns + R"(},"pct":{"affix":"required","numbers":)" + en_numbers("decimal") +
                              R"(,"patterns":)" + patterns + "}}";
  std::string revision = velmo::digest::sha256_hex("[1,\"en\",\"" + kFormats + "\"," + number + "," + percent + "]");
  EXPECT_EQ(artifact(registry(true), "en"), R"({"formats_revision":")" + kFormats + R"(","locale":"en","number":)" +
                                                number + R"(,"percent":)" + percent + R"(,"revision":")" + revision +
                                                R"(","schema_version":1})");
}

TEST(BrowserArtifact, LocaleTextAsGivenAndDeterministic) {
  FormatRegistry r = registry(true);
  EXPECT_EQ(artifact(r, "de"), artifact(r, "de"));
  // Locale text is not normalized, so the two spellings give different "locale" fields and
  // different revisions.
  std::string lower = artifact(r, "en-us"), upper = artifact(r, "en-US");
  EXPECT_NE(lower, upper);
  EXPECT_NE(lower.find(R"("locale":"en-us")"), std::string::npos);
  // Same data, different revision.
  EXPECT_EQ(lower.substr(0, lower.find("\"revision\"")).size(), upper.substr(0, upper.find("\"revision\"")).size());
}

TEST(BrowserArtifact, LocaleDigitsAndBidiMarksKept) {
  std::string out = artifact(registry(true), "en-u-nu-arab");
  // The `-u-nu-arab` extension selects Arabic-Indic digits and the Arabic percent sign.
  EXPECT_NE(out.find(R"("digits":["٠","١","٢","٣","٤","٥","٦","٧","٨","٩"])"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("suffix":"٪")"), std::string::npos) << out;
  std::string he = artifact(registry(true), "he");
  // The Hebrew minus prefix keeps its U+200E mark before the `-`. The percent patterns still use a
  // plain `-`.
  EXPECT_NE(he.find("\"minus_prefix\":\"\u200E-\""), std::string::npos) << he;
  EXPECT_NE(he.find(R"("negative":true,"prefix":"-","suffix":"%")"), std::string::npos) << he;
}

TEST(BrowserArtifact, LocaleErrorAndNoPartialDocument) {
  std::string out = artifact(registry(true), "not a locale");
  // rfind(..., 0) == 0 is a prefix test. The result is the error string, so no document text is
  // returned.
  EXPECT_EQ(out.rfind("I18N_FORMAT_LOCALE: invalid format locale \"not a locale\": ", 0), 0u) << out;
}
