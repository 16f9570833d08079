/*
 * Runs the compile driver's checks on a parsed CompileRequest, together with the catalogs that
 * joined it from link units. Each check returns the first error it meets as an I18nError and Ok
 * otherwise. Locale checking builds one set of declared locales: active locales, then package
 * source locales, then catalog locales. The fallback map is then checked against that set.
 * compare_catalog_order gives the strict ordering of catalog specs by package, locale, precedence,
 * layer and path.
 */
#include "velmo_i18n/compiler/request_checks.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/format/locale_id.h"

namespace velmo::i18n {

Status<I18nError> check_request_version(const CompileRequest& request) {
  if (request.schema_version != 1)
    return unexpected(I18nError(codes::kSchemaVersion, format(texts::kSchemaVersion, 1, request.schema_version)));
  if (request.active_locales.empty())
    return unexpected(I18nError(codes::kNoActiveLocales, std::string(texts::kNoActiveLocales)));
  return Ok{};
}

Status<I18nError> check_request_locales(const CompileRequest& request,
                                        std::span<const LinkedCatalogLocale> linked) {
  // Every declared locale passed the canonical check; the check depends on the
  // text alone, so a text met again (a project names few locales many times)
  // is not checked twice.
  std::set<std::string_view, std::less<>> declared;
  for (const std::string& locale : request.active_locales) {
    // A repeated active locale skips the canonical check, because its first occurrence already
    // passed it, and then fails as a duplicate on the insert below.
    if (!declared.contains(locale)) VELMO_TRY(check_canonical_locale(locale, texts::kLabelActiveLocales));
    if (!declared.insert(locale).second)
      return unexpected(
          I18nError(codes::kActiveLocaleDuplicate, format(texts::kActiveLocaleDuplicate, text::quoted(locale))));
  }
  // Source and catalog locales may repeat freely. They are only checked for canonical form the
  // first time and then join the declared set.
  for (const PackageSpec& package : request.packages) {
    if (declared.contains(package.source_locale)) continue;
    VELMO_TRY(check_canonical_locale(package.source_locale,
                                     format(texts::kLabelPackageSourceLocale, text::quoted(package.name))));
    declared.insert(package.source_locale);
  }
  // The set holds views into the request's and linked catalogs' strings, which stay alive for this
  // call.
  auto catalog_locale = [&](std::string_view path, std::string_view locale) -> Status<I18nError> {
    if (declared.contains(locale)) return Ok{};
    VELMO_TRY(check_canonical_locale(locale, format(texts::kLabelCatalogLocale, text::quoted(path))));
    declared.insert(locale);
    return Ok{};
  };
  for (const CatalogSpec& catalog : request.catalogs) VELMO_TRY(catalog_locale(catalog.path, catalog.locale));
  for (const LinkedCatalogLocale& catalog : linked) VELMO_TRY(catalog_locale(catalog.path, catalog.locale));

  auto undeclared = [](std::string_view locale) {
    return I18nError(codes::kFallbackUnknownLocale, format(texts::kFallbackUnknownLocale, text::quoted(locale)));
  };
  for (const auto& [key, list] : request.fallbacks) {
    // An undeclared key is checked for canonical form first. A malformed locale therefore reports
    // the canonical-form error, and a well-formed but undeclared one reports
    // kFallbackUnknownLocale.
    if (!declared.contains(key)) {
      VELMO_TRY(check_canonical_locale(key, texts::kLabelFallbackLocale));
      return unexpected(undeclared(key));
    }
    const std::string label = format(texts::kLabelFallbackList, text::quoted(key));
    // Duplicates are tracked per key, so the same locale may appear in the lists of two different
    // keys but not twice in one list.
    std::unordered_set<std::string_view> listed;
    for (const std::string& fallback : list) {
      if (!declared.contains(fallback)) {
        VELMO_TRY(check_canonical_locale(fallback, label));
        return unexpected(undeclared(fallback));
      }
      if (!listed.insert(fallback).second)
        return unexpected(I18nError(codes::kFallbackDuplicate, format(texts::kFallbackDuplicate,
                                                                      text::quoted(fallback), text::quoted(key))));
    }
  }
  return Ok{};
}

Status<I18nError> check_request_names(const CompileRequest& request, std::span<const CheckedCatalog> linked) {
  // Package names are checked before any catalog, so an empty package name is reported ahead of
  // every catalog problem.
  for (const PackageSpec& package : request.packages)
    if (package.name.empty()) return unexpected(I18nError(codes::kEmptyName, std::string(texts::kEmptyPackageName)));
  auto check = [](const CatalogSpec& c) -> Status<I18nError> {
    if (c.path.empty()) return unexpected(I18nError(codes::kEmptyName, std::string(texts::kEmptyCatalogPath)));
    // Within one catalog the path is tested first, then package, then layer, and the first empty
    // one is reported with the catalog's quoted path.
    for (auto [field, value] : {std::pair<std::string_view, std::string_view>{"package", c.package}, {"layer", c.layer}})
      if (value.empty())
        return unexpected(I18nError(codes::kEmptyName, format(texts::kEmptyCatalogField, text::quoted(c.path), field)));
    return Ok{};
  };
  for (const CatalogSpec& c : request.catalogs) VELMO_TRY(check(c));
  // Linked catalogs are checked through their spec with the same rules, after all of the request's
  // own catalogs.
  for (const CheckedCatalog& c : linked) VELMO_TRY(check(c.spec));
  return Ok{};
}

bool compare_catalog_order(const CatalogSpec& a, const CatalogSpec& b) {
  // Strings compare by std::string::compare, byte by byte. For example, two catalogs of package
  // "app" and locale "en" with precedences 1 and 2 order by precedence alone, whatever their
  // layers.
  if (int c = a.package.compare(b.package)) return c < 0;
  if (int c = a.locale.compare(b.locale)) return c < 0;
  if (a.precedence != b.precedence) return a.precedence < b.precedence;
  if (int c = a.layer.compare(b.layer)) return c < 0;
  // Identical keys give false both ways, so the ordering stays strict.
  return a.path < b.path;
}

}  // namespace velmo::i18n
