/*
 * Tests the checks run on a request after it has been read. checks() runs check_request_version
 * and then check_request_locales, and turns the first failure into "CODE: message". It also
 * asserts that locale errors carry no location, message id or related entries. project() builds a
 * request from raw JSON parts. Further tests pin the sort order compare_catalog_order gives and
 * the empty-name errors of check_request_names. That includes names from linked catalogs, which
 * are checked after the request's own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "velmo_i18n/compiler/request_checks.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// Reports a read failure but still returns a default request, so the calling test can go on.
CompileRequest request(std::string_view text) {
  auto r = read_compile_request(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? std::move(r).value() : CompileRequest{};
}

// "" when both checks pass, otherwise "CODE: message".
std::string checks(std::string_view text, std::span<const LinkedCatalogLocale> linked = {}) {
  CompileRequest r = request(text);
  // The version is checked first, so a bad version hides every locale error.
  auto version = check_request_version(r);
  if (!version) return std::string(version.error().code) + ": " + version.error().message;
  auto locales = check_request_locales(r, linked);
  if (!locales) {
    const I18nError& e = locales.error();
    // Locale errors belong to the request as a whole, so none of the location fields is set.
    EXPECT_FALSE(e.path || e.start || e.line || e.message_id) << e.message;
    EXPECT_TRUE(e.related.empty());
    return std::string(e.code) + ": " + e.message;
  }
  return "";
}

// By default there are no fallbacks, one package app with source locale en, and no catalogs; each
// argument is spliced in as raw JSON.
std::string project(std::string_view active, std::string_view fallbacks = "{}",
                    std::string_view packages = R"([["app","en"]])", std::string_view catalogs = "[]") {
  return R"({"schema_version":1,"active_locales":)" + std::string(active) + R"(,"fallbacks":)" +
         std::string(fallbacks) + R"(,"packages":)" + std::string(packages) + R"(,"catalogs":)" +
         std::string(catalogs) + "}";
}

TEST(RequestChecks, VersionComesFirst) {
  // Both requests have no active locales, but only the version-1 request gets as far as the locale
  // check.
  EXPECT_EQ(checks(R"({"schema_version":2,"active_locales":[],"packages":[],"catalogs":[]})"),
            "I18N_SCHEMA_VERSION: expected schema_version 1, got 2");
  EXPECT_EQ(checks(R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[]})"),
            "I18N_NO_ACTIVE_LOCALES: active_locales must not be empty");
}

TEST(RequestChecks, ActiveLocales) {
  EXPECT_EQ(checks(project(R"(["en","de"])")), "");
  EXPECT_EQ(checks(project(R"(["en","de","en"])")),
            "I18N_ACTIVE_LOCALE_DUPLICATE: active locale \"en\" is declared more than once");
  // The non-canonical spelling fails the canonical check before the duplicate check.
  std::string e = checks(project(R"(["en-US","en-us"])"));
  // rfind with position 0 tests for a prefix; only the code and the label are pinned, not the rest
  // of the message.
  EXPECT_EQ(e.rfind("I18N_LOCALE_NONCANONICAL: active_locales ", 0), 0u) << e;
  e = checks(project(R"(["en","a_b"])"));
  EXPECT_EQ(e.rfind("I18N_LOCALE_INVALID: active_locales ", 0), 0u) << e;
}

TEST(RequestChecks, LabelsOfPackageAndCatalogLocales) {
  // A package's source_locale is checked for canonical form too, and its label names the package.
  std::string e = checks(project(R"(["en"])", "{}", R"([["app","en-us"]])"));
  EXPECT_EQ(e.rfind("I18N_LOCALE_NONCANONICAL: package \"app\" source_locale ", 0), 0u) << e;
  // A catalog locale is checked even when it is never active.
  e = checks(project(R"(["en"])", "{}", R"([["app","en"]])", R"([["a.ftl","app","base",0,"de-de",""]])"));
  EXPECT_EQ(e.rfind("I18N_LOCALE_NONCANONICAL: catalog \"a.ftl\" locale ", 0), 0u) << e;
  // Linked catalogs come after the request's own.
  LinkedCatalogLocale linked[] = {{"l.ftl", "fr-fr"}};
  e = checks(project(R"(["en"])"), linked);
  EXPECT_EQ(e.rfind("I18N_LOCALE_NONCANONICAL: catalog \"l.ftl\" locale ", 0), 0u) << e;
}

TEST(RequestChecks, Fallbacks) {
  // A key that is only a package's source locale is declared.
  EXPECT_EQ(checks(project(R"(["de"])", R"({"de":["en"]})")), "");
  // "fr" is neither active nor a package source locale, so it is undeclared as a key.
  EXPECT_EQ(checks(project(R"(["de"])", R"({"fr":["de"]})")),
            "I18N_FALLBACK_UNKNOWN_LOCALE: fallback graph names undeclared locale \"fr\"");
  EXPECT_EQ(checks(project(R"(["de"])", R"({"de":["en","it"]})")),
            "I18N_FALLBACK_UNKNOWN_LOCALE: fallback graph names undeclared locale \"it\"");
  // The same fallback target repeated for one key is an error of its own.
  EXPECT_EQ(checks(project(R"(["de-AT","de"])", R"({"de-AT":["de","de"]})")),
            "I18N_FALLBACK_DUPLICATE: fallback \"de\" is repeated for \"de-AT\"");
  // Keys in byte order: "de" is judged before "en".
  EXPECT_EQ(checks(project(R"(["en"])", R"({"en":["xx"],"de":["yy"]})")),
            "I18N_FALLBACK_UNKNOWN_LOCALE: fallback graph names undeclared locale \"de\"");
  std::string e = checks(project(R"(["de"])", R"({"de-de":[]})"));
  EXPECT_EQ(e.rfind("I18N_LOCALE_NONCANONICAL: fallback locale ", 0), 0u) << e;
  // A bad value inside a list is labelled with its key, as fallbacks["de"], while a bad key is
  // labelled "fallback locale".
  e = checks(project(R"(["de"])", R"({"de":["EN"]})"));
  EXPECT_EQ(e.rfind("I18N_LOCALE_NONCANONICAL: fallbacks[\"de\"] ", 0), 0u) << e;
}

TEST(RequestChecks, CatalogOrder) {
  // Each catalog array gives path, package, layer, precedence, locale and source.
  CompileRequest r = request(project(R"(["en"])", "{}", R"([])",
                                     R"([["1","b","l",0,"de",""],["2","a","l",10,"en",""],["3","a","l",-5,"en",""],)"
                                     R"(["4","a","l",-5,"de",""],["6","a","m",-5,"en",""],["5","a","m",-5,"en",""],)"
                                     R"(["7","a","m",-5,"en",""],["0","ab","l",0,"a",""]])"));
  std::vector<CatalogSpec> sorted = r.catalogs;
  std::stable_sort(sorted.begin(), sorted.end(), compare_catalog_order);
  std::string order;
  for (const CatalogSpec& c : sorted) order += c.path;
  // The order runs by package, then precedence ascending, then layer, then locale, then path.
  // Package a comes before ab and b; -5 comes before 10, which puts 2 last in a; within -5, layer
  // l comes before m; de comes before en, which puts 4 before 3; paths 5, 6, 7 break the remaining
  // tie.
  EXPECT_EQ(order, "43567201");
  // Equal on all five keys: request order kept.
  r.catalogs[5].path = r.catalogs[4].path;
  EXPECT_FALSE(compare_catalog_order(r.catalogs[4], r.catalogs[5]));
  EXPECT_FALSE(compare_catalog_order(r.catalogs[5], r.catalogs[4]));
}

TEST(RequestChecks, EmptyOwnershipNames) {
  // Runs check_request_names on a project with the given packages and catalogs, giving "" or
  // "CODE: message".
  auto names = [](std::string_view packages, std::string_view catalogs, std::span<const CheckedCatalog> linked = {}) {
    auto s = check_request_names(request(project(R"(["en"])", "{}", packages, catalogs)), linked);
    return s ? std::string() : std::string(s.error().code) + ": " + s.error().message;
  };
  EXPECT_EQ(names(R"([["app","en"]])", R"([["a.ftl","app","base",0,"en",""]])"), "");
  // The empty package name is rejected even though a valid package comes before it.
  EXPECT_EQ(names(R"([["app","en"],["","en"]])", "[]"), "I18N_EMPTY_NAME: package name must not be empty");
  EXPECT_EQ(names(R"([["app","en"]])", R"([["","app","base",0,"en",""]])"),
            "I18N_EMPTY_NAME: catalog path must not be empty");
  EXPECT_EQ(names(R"([["app","en"]])", R"([["a.ftl","","base",0,"en",""]])"),
            "I18N_EMPTY_NAME: catalog \"a.ftl\" package must not be empty");
  EXPECT_EQ(names(R"([["app","en"]])", R"([["a.ftl","app","",0,"en",""]])"),
            "I18N_EMPTY_NAME: catalog \"a.ftl\" layer must not be empty");
  std::vector<CheckedCatalog> linked(1);
  // A linked catalog with an empty layer is rejected just like one from the request.
  linked[0].spec = CatalogSpec{"l.ftl", "lib", "", 0, "en", "", MissingParamTypePolicy::Warning, {}};
  EXPECT_EQ(names(R"([["app","en"]])", "[]", linked), "I18N_EMPTY_NAME: catalog \"l.ftl\" layer must not be empty");
}

}  // namespace
