// The browser artifact's refusals that a loaded catalog never reaches (a
// bundle text that does not parse, a manifest naming a missing bundle) and
// the walk over a locale's output keys.
#include <gtest/gtest.h>

#include <string>

#include "velmo_i18n/catalog/browser_artifact.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// Builds a catalog whose "en" manifest maps output greet to internal message m0 in bundle "en",
// and stores `text` as the bundle of `bundle_locale`. Passing any locale other than "en" leaves
// the manifest pointing at a bundle that is absent. The two revisions are 64-character strings of
// one repeated letter.
LoadedCatalog catalog_with(std::string bundle_locale, std::string text) {
  LoadedCatalog c;
  c.revision = std::string(64, 'a');
  c.format_registry.revision = std::string(64, 'b');
  ManifestEntry e;
  e.bundle_locale = "en";
  e.internal_id = "m0";
  c.manifest["en"]["greet"] = e;
  c.artifacts[std::move(bundle_locale)] = std::move(text);
  return c;
}

// Exports locale "en" selecting output greet and flattens the result to "ok" or "CODE: message",
// so each test compares a single string.
std::string refusal(const LoadedCatalog& c) {
  auto out = build_browser_artifact(c, "en", R"({"outputs":["greet"]})");
  if (out) return "ok";
  return std::string(out.error().code) + ": " + out.error().message;
}

TEST(BrowserExport, BundleThatDoesNotParse) {
  EXPECT_EQ(refusal(catalog_with("en", "m0 = { $n\n")),
            "I18N_BROWSER_BUNDLE: could not parse checked browser bundle: "
            "[Expected a token starting with \"}\" at bytes 10..11]");
}

TEST(BrowserExport, PartitionWithoutBundle) {
  EXPECT_EQ(refusal(catalog_with("de", "m0 = x\n")),
            "I18N_BROWSER_BUNDLE: browser partition refers to missing bundle en");
}

TEST(BrowserExport, SelectedMessageMissingFromItsBundle) {
  EXPECT_EQ(refusal(catalog_with("en", "m1 = x\n")),
            "I18N_BROWSER_BUNDLE: browser bundle closure refers to missing internal message m0");
}

// With 100 nested braces around the reference the bundle parses, and the export carries m1 along
// with m0. With 101 it no longer parses, so the limit lies between the two.
TEST(BrowserExport, DeepReferencesStayWithinTheParserLimit) {
  std::string text = "m0 = " + std::string(100, '{') + " m1 " + std::string(100, '}') + "\nm1 = x\n";
  auto out = build_browser_artifact(catalog_with("en", text), "en", R"({"outputs":["greet"]})");
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("m1 = x"), std::string::npos);
  std::string deeper = "m0 = " + std::string(101, '{') + " m1 " + std::string(101, '}') + "\n";
  EXPECT_EQ(refusal(catalog_with("en", deeper)).rfind("I18N_BROWSER_BUNDLE: could not parse", 0), 0u);
}

// Only the prefix itself and keys continuing it with '.' count. "checkout-total" and "checkoutx"
// share the prefix but are skipped, and after the last match the walk runs the iterator on to
// cend.
TEST(BrowserExport, NextMessageOutputWalksOnlyMatchingKeys) {
  KeyedMap<ManifestEntry> outputs;
  for (const char* k : {"a", "checkout", "checkout-total", "checkout.a", "checkout.title", "checkoutx", "z"})
    outputs[k] = ManifestEntry{};
  std::vector<std::string> found;
  auto it = outputs.cbegin();
  while (auto key = next_message_output(it, outputs.cend(), "checkout")) found.push_back(*key);
  EXPECT_EQ(found, (std::vector<std::string>{"checkout", "checkout.a", "checkout.title"}));
  EXPECT_TRUE(it == outputs.cend());
  it = outputs.cbegin();
  // A prefix that matches no key yields nothing on the first call.
  EXPECT_FALSE(next_message_output(it, outputs.cend(), "b"));
}

}  // namespace
