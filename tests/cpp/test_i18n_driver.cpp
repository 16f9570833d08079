/*
 * Tests of the compile driver: which error wins when a project has several, the shape of a
 * successful result, and how the parser cache is reused, invalidated and evicted across compiles.
 * Helpers wrap compile_project and report either "CODE: message" or the four cache counters of a
 * successful compile, which Stats compares as one value. A test can pass the same cache to several
 * compiles of the same or an edited project. Entries are keyed by catalog_key, which joins a
 * catalog's package, layer, precedence, locale and path.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n_project_util.h"
#include "platform/digest/sha256.h"
#include "velmo_i18n/compiler/catalog_key.h"

using namespace velmo;
using namespace velmo::i18n;
using velmo::i18n::testing_util::Cat;
using velmo::i18n::testing_util::Pkg;
using velmo::i18n::testing_util::Project;

namespace {

using velmo::i18n::testing_util::compile_project;

auto compile(ParserCache& cache, const Project& project) { return compile_project(cache, project); }

// "CODE: message", or "" on success.
std::string error_of(ParserCache& cache, const Project& project) {
  auto r = compile(cache, project);
  return r ? "" : std::string(r.error().code) + ": " + r.error().message;
}

// A fresh cache per call, so nothing carries over between calls.
std::string error_of(const Project& project) {
  ParserCache cache;
  return error_of(cache, project);
}

struct Stats {
  uint64_t parsed, reused, invalidated, evicted;
  friend bool operator==(const Stats&, const Stats&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Stats& s) {
    return os << "{parsed " << s.parsed << ", reused " << s.reused << ", invalidated " << s.invalidated
              << ", evicted " << s.evicted << "}";
  }
};

Stats stats_of(ParserCache& cache, const Project& project) {
  auto r = compile(cache, project);
  EXPECT_TRUE(r.has_value()) << (r ? "" : diagnostic_json(r.error()));
  // The 99s make the comparison fail visibly after the EXPECT above has already printed the
  // diagnostic.
  if (!r) return Stats{99, 99, 99, 99};
  return Stats{r->stats.parsed_catalogs, r->stats.reused_catalogs, r->stats.invalidated_catalogs,
               r->stats.evicted_catalogs};
}

// Two packages in locales en and de. lib has no de catalog, so de's output b must be served from
// another bundle.
Project three_catalogs() {
  Project p;
  p.active = {"en", "de"};
  p.packages = {Pkg{"app", "en"}, Pkg{"lib", "en"}};
  p.catalogs = {Cat{"app/en.ftl", "app", "en", "a = A\n"}, Cat{"app/de.ftl", "app", "de", "a = Ä\n"},
                Cat{"lib/en.ftl", "lib", "en", "b = B\n"}};
  return p;
}

// ---- which error wins ----

TEST(CompileDriver, RequestChecksComeFirst) {
  // Every field starts out broken and is then fixed one per step. Each expectation thus shows the
  // next check in order: schema version, active locales, catalog locale, fallback graph, format
  // registry, FTL syntax.
  Project p;
  p.schema_version = 2;
  p.active = {};
  p.formats = R"({"number":{"bad name":{}}})";
  // "EN" is noncanonical and "a = {" is a syntax error; both stay until their checks are reached.
  p.catalogs = {Cat{"a.ftl", "app", "EN", "a = {"}};
  EXPECT_EQ(error_of(p), "I18N_SCHEMA_VERSION: expected schema_version 1, got 2");
  p.schema_version = 1;
  EXPECT_EQ(error_of(p), "I18N_NO_ACTIVE_LOCALES: active_locales must not be empty");
  p.active = {"en"};
  // Locales (phase 4) before the format registry (6) before the catalogs (7).
  EXPECT_EQ(error_of(p).rfind("I18N_LOCALE_NONCANONICAL: catalog \"a.ftl\" locale must use canonical locale", 0), 0u)
      << error_of(p);
  p.catalogs[0].locale = "en";
  p.fallbacks = {{"de", {"en"}}};
  EXPECT_EQ(error_of(p), "I18N_FALLBACK_UNKNOWN_LOCALE: fallback graph names undeclared locale \"de\"");
  p.fallbacks = {};
  EXPECT_EQ(error_of(p).rfind("I18N_FORMAT_PROFILE_NAME: ", 0), 0u) << error_of(p);
  p.formats = "{}";
  EXPECT_EQ(error_of(p).rfind("I18N_FTL_SYNTAX: ", 0), 0u) << error_of(p);
}

TEST(CompileDriver, CatalogErrorsBeforeProjectErrors) {
  Project p;
  // The duplicate package is a project error. It is only reported once both catalog errors are
  // gone.
  p.packages = {Pkg{"app", "en"}, Pkg{"app", "en"}};
  p.catalogs = {Cat{"b.ftl", "app", "en", "b = \u200e\n"}, Cat{"a.ftl", "app", "en", "a = {\n"}};
  // a.ftl sorts first, so its syntax error is met before b.ftl's bidi control.
  EXPECT_EQ(error_of(p).rfind("I18N_FTL_SYNTAX: ", 0), 0u) << error_of(p);
  p.catalogs.pop_back();
  // With a.ftl removed, b.ftl's bidi control still outranks the duplicate package.
  EXPECT_EQ(error_of(p), "I18N_BIDI_CONTROL_CATALOG: authored catalog contains a prohibited bidi-control character");
  p.catalogs[0].source = "b = B\n";
  EXPECT_EQ(error_of(p), "I18N_DUPLICATE_PACKAGE: package \"app\" is declared more than once");
}

TEST(CompileDriver, ResultOfTwoPackagesInTwoLocales) {
  Project p = three_catalogs();
  p.formats = R"({"number":{"n":{}}})";
  ParserCache cache;
  auto r = compile(cache, p);
  ASSERT_TRUE(r.has_value()) << diagnostic_json(r.error());
  EXPECT_EQ(r->schema_version, 1u);
  EXPECT_EQ(r->compiler_version, "0.1.0");
  // b has no de definition: de's output b is served from en.
  ASSERT_EQ(r->artifacts.size(), 2u);
  // The de artifact holds the translated message, "Ä" encoded in UTF-8.
  EXPECT_EQ(r->artifacts.at("de").find(" = \xC3\x84\n") != std::string::npos, true);
  EXPECT_EQ(r->manifest.at("de").at("b").bundle_locale, "en");
  EXPECT_EQ(r->manifest.at("de").at("b").internal_id, r->manifest.at("en").at("b").internal_id);
  EXPECT_EQ(r->manifest.at("de").at("a").bundle_locale, "de");
  // Four outputs: a and b in each of the two active locales.
  EXPECT_EQ(r->stats.linked_outputs, 4u);
  EXPECT_TRUE(r->source_maps.empty() && r->diagnostics.empty());
  EXPECT_EQ(r->formats.number.count("n"), 1u);
  EXPECT_EQ(r->formats_revision.size(), 64u);
  // The revision is the SHA-256 hex of an input built from all the other result fields shown here.
  EXPECT_EQ(r->revision, digest::sha256_hex(artifact_revision_input(r->compiler_version, r->artifacts, r->manifest,
                                                                    r->source_maps, r->diagnostics, r->formats,
                                                                    r->formats_revision)));
  // A warm cache gives the same revision.
  auto again = compile(cache, p);
  EXPECT_EQ(again->revision, r->revision);
}

TEST(CompileDriver, NoPublicOutputs) {
  Project p;
  p.active = {"en", "de"};
  // The only catalog is lib's de catalog, and it yields no output. Each active locale still gets a
  // manifest, and both are empty.
  p.packages = {Pkg{"app", "en", {}}, Pkg{"lib", "fr", {}}};
  p.catalogs = {Cat{"lib/de.ftl", "lib", "de", "a = A\n"}};
  ParserCache cache;
  auto r = compile(cache, p);
  ASSERT_TRUE(r.has_value()) << diagnostic_json(r.error());
  EXPECT_TRUE(r->artifacts.empty() && r->source_maps.empty());
  ASSERT_EQ(r->manifest.size(), 2u);
  EXPECT_TRUE(r->manifest.at("de").empty() && r->manifest.at("en").empty());
  EXPECT_EQ(r->stats.linked_outputs, 0u);
}

// ---- the parser cache ----

TEST(ParserCachePass, FirstSameEditedRemoved) {
  Project p = three_catalogs();
  ParserCache cache;
  // Counters are in the order parsed, reused, invalidated, evicted.
  EXPECT_EQ(stats_of(cache, p), (Stats{3, 0, 0, 0}));
  std::vector<const ParsedCatalog*> before;
  // The entry pointers are recorded so the warm compile can be shown to keep the very same
  // ParsedCatalog objects.
  for (const auto& entry : cache) before.push_back(entry.second.get());
  EXPECT_EQ(stats_of(cache, p), (Stats{0, 3, 0, 0}));
  std::vector<const ParsedCatalog*> after;
  for (const auto& entry : cache) after.push_back(entry.second.get());
  EXPECT_EQ(before, after);  // no parse ran
  p.catalogs[1].source = "a = Ä!\n";
  // Editing one source reparses it and counts its old entry as invalidated; the other two are
  // reused.
  EXPECT_EQ(stats_of(cache, p), (Stats{1, 2, 1, 0}));
  p.catalogs.erase(p.catalogs.begin());
  // Removing app/en.ftl evicts its entry, leaving two in the cache.
  EXPECT_EQ(stats_of(cache, p), (Stats{0, 2, 0, 1}));
  EXPECT_EQ(cache.size(), 2u);
}

TEST(ParserCachePass, EvictionStandsWhenTheCompileFails) {
  Project p = three_catalogs();
  ParserCache cache;
  stats_of(cache, p);
  Project broken = p;
  // broken drops lib/en.ftl and duplicates package app. The cache pass evicts lib's key before the
  // project check fails, and the eviction is kept.
  broken.catalogs.pop_back();
  broken.packages.push_back(Pkg{"app", "en"});
  EXPECT_EQ(error_of(cache, broken), "I18N_DUPLICATE_PACKAGE: package \"app\" is declared more than once");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.contains(catalog_key(read_compile_request(p.json())->catalogs[2])));
  // Restoring the project parses lib/en.ftl again and reuses the other two.
  EXPECT_EQ(stats_of(cache, p), (Stats{1, 2, 0, 0}));
}

TEST(ParserCachePass, RequestErrorsLeaveTheCacheAlone) {
  Project p = three_catalogs();
  ParserCache cache;
  stats_of(cache, p);
  Project other = p;
  other.catalogs = {Cat{"new.ftl", "app", "en", "n = N\n"}};
  other.formats = R"({"number":{"bad name":{}}})";
  // The format registry is checked before the catalogs, so no cache pass runs. new.ftl is not
  // added and the three entries are not evicted.
  EXPECT_EQ(error_of(cache, other).rfind("I18N_FORMAT_PROFILE_NAME", 0), 0u);
  EXPECT_EQ(stats_of(cache, p), (Stats{0, 3, 0, 0}));
}

class NewKey : public testing::TestWithParam<void (*)(Cat&)> {};

TEST_P(NewKey, ParsesAgainAndEvictsTheOldKey) {
  Project p = three_catalogs();
  // The extra package lets the case that moves the catalog to package "other" pass the project
  // checks.
  p.packages.push_back(Pkg{"other", "de"});
  ParserCache cache;
  stats_of(cache, p);
  GetParam()(p.catalogs[1]);
  // A changed key field means the entry is not found under the new key. The catalog is parsed
  // afresh and the old key is evicted, with no invalidation counted.
  EXPECT_EQ(stats_of(cache, p), (Stats{1, 2, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryKeyField, NewKey,
    testing::Values([](Cat& c) { c.path = "moved.ftl"; }, [](Cat& c) { c.package = "other"; },
                    [](Cat& c) { c.layer = "site"; }, [](Cat& c) { c.locale = "fr"; },
                    [](Cat& c) { c.precedence = -1; }));

TEST(ParserCachePass, FailedParseReplacesNothing) {
  Project p;
  p.catalogs = {Cat{"1.ftl", "app", "en", "a = 1\n"}, Cat{"2.ftl", "app", "en", "b = 1\n"},
                Cat{"3.ftl", "app", "en", "c = 1\n"}};
  ParserCache cache;
  stats_of(cache, p);
  const ParsedCatalog* third = cache.at(catalog_key(read_compile_request(p.json())->catalogs[2])).get();

  Project edited = p;
  edited.catalogs[0].source = "a = 2\n";
  edited.catalogs[1].source = "b = 2\n";
  edited.catalogs[2].source = "c = {\n";
  // The first two edited sources were already stored when the third failed to parse. The third
  // keeps its previous entry.
  EXPECT_EQ(error_of(cache, edited).rfind("I18N_FTL_SYNTAX", 0), 0u);
  auto keys = read_compile_request(edited.json())->catalogs;
  EXPECT_EQ(cache.at(catalog_key(keys[0]))->source(), "a = 2\n");
  EXPECT_EQ(cache.at(catalog_key(keys[1]))->source(), "b = 2\n");
  EXPECT_EQ(cache.at(catalog_key(keys[2])).get(), third);
  // The next compile of the fixed request parses only the third.
  edited.catalogs[2].source = "c = 2\n";
  // Only the third is parsed, which counts as invalidating its old entry.
  EXPECT_EQ(stats_of(cache, edited), (Stats{1, 2, 1, 0}));

  // On a fresh cache the failing key gets no entry.
  ParserCache fresh;
  edited.catalogs[2].source = "c = {\n";
  (void)error_of(fresh, edited);
  // The two good catalogs are stored, and the failing key gets no entry.
  EXPECT_EQ(fresh.size(), 2u);
}

TEST(ParserCachePass, TwoCatalogsWithOneKey) {
  // Terms only, so the duplicate key passes the project checks.
  Project p;
  p.catalogs = {Cat{"a.ftl", "app", "en", "-t = 1\n"}, Cat{"a.ftl", "app", "en", "-t = 1\n"}};
  ParserCache cache;
  // Same key and source: the first parses and the second reuses what the first stored.
  EXPECT_EQ(stats_of(cache, p), (Stats{1, 1, 0, 0}));
  EXPECT_EQ(cache.size(), 1u);

  // Different sources: the second replaces the entry, the first checked
  // catalog keeps the parse of its own source.
  ParserCache other;
  auto request = read_compile_request(
      Project{.catalogs = {Cat{"a.ftl", "app", "en", "-t = 1\n"}, Cat{"a.ftl", "app", "en", "-u = 2\n"}}}.json());
  std::vector<CheckedCatalog> checked;
  CompileStats stats;
  // run_cache_pass is called directly so that the checked catalogs can be inspected.
  ASSERT_TRUE(run_cache_pass(other, request->catalogs, checked, stats).has_value());
  EXPECT_EQ(stats.parsed_catalogs, 2u);
  // The second catalog's source differs, so it is reparsed, and its entry replacing the first's
  // counts as one invalidation.
  EXPECT_EQ(stats.invalidated_catalogs, 1u);
  ASSERT_EQ(checked.size(), 2u);
  EXPECT_TRUE(checked[0].parsed->terms.contains("t"));
  EXPECT_TRUE(checked[1].parsed->terms.contains("u"));
  // The cache ends up holding the second catalog's parse.
  EXPECT_EQ(other.begin()->second, checked[1].parsed);
  EXPECT_EQ(checked[1].spec.index.count("-u"), 1u);
}

TEST(ParserCachePass, CatalogOrderAndIndexes) {
  Project p;
  p.packages = {Pkg{"b", "en"}, Pkg{"a", "en"}, Pkg{"a-b", "en"}};
  p.active = {"en", "de"};
  p.catalogs = {Cat{"1", "b", "de", "x1 = 1\n"}, Cat{"2", "a", "en", "x2 = 1\n", "l", 10},
                Cat{"3", "a", "en", "x3 = 1\n", "l", -5}, Cat{"4", "a-b", "de", "x4 = 1\n"},
                Cat{"5", "a", "de", "x5 = 1\n"}};
  auto request = read_compile_request(p.json());
  ParserCache cache;
  std::vector<CheckedCatalog> checked;
  CompileStats stats;
  ASSERT_TRUE(run_cache_pass(cache, request->catalogs, checked, stats).has_value());
  std::string order;
  for (const CheckedCatalog& c : checked) order += c.spec.path;
  // Package comes first, "a" before "a-b" before "b". Within package a, catalog 5 leads, and 3
  // (precedence -5) precedes 2 (precedence 10).
  EXPECT_EQ(order, "53241");
  // The index gives the byte range of the name x5 at the start of its source.
  EXPECT_EQ(checked[0].spec.index.at("x5"), (std::pair<std::size_t, std::size_t>{0, 2}));
}

TEST(CatalogKey, Text) {
  CatalogSpec c;
  c.package = "p";
  c.layer = "l";
  c.precedence = -12;
  c.locale = "en";
  c.path = std::string("a\0b", 3);  // nothing is escaped
  // Parts are joined by NUL bytes, and a NUL inside the path is kept as it is. That makes 17
  // bytes: 2+1+1+1+1+1+3+1+2+1+3.
  EXPECT_EQ(catalog_key(c), std::string("v1\0p\0l\0-12\0en\0a\0b", 17));
  c.precedence = 0;
  c.path = "x";
  // The literal is split so that "\0" followed by '0' is not read as a single octal escape; 13
  // bytes in all.
  EXPECT_EQ(catalog_key(c), std::string("v1\0p\0l\0" "0\0en\0x", 13));
}

}  // namespace
