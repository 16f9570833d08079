// The compile driver's checks of a request before any catalog is read: the
// version, the active locales, the canonical form of every locale named, the
// fallback map, and the order in which the request's catalogs are processed.
// None of them touches the parser cache.
#pragma once
#include <span>
#include <string_view>

#include "platform/expected.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/cache.h"
#include "velmo_i18n/compiler/request.h"

namespace velmo::i18n {

// The path and locale of a catalog that joined the project from a link unit.
struct LinkedCatalogLocale {
  std::string_view path;
  std::string_view locale;
};

// schema_version is 1, and at least one active locale is named.
Status<I18nError> check_request_version(const CompileRequest& request);

// Every locale in canonical form (active locales once each, package source
// locales, the request's catalogs, then the linked ones), then the fallback
// map over the locales so declared.
Status<I18nError> check_request_locales(const CompileRequest& request,
                                        std::span<const LinkedCatalogLocale> linked = {});

// Every name that the artifact records as an output's owner or origin is
// given: package names, and the path, package and layer of every catalog
// (the request's, then the linked ones). The loader refuses a manifest entry
// with an empty one, so the compile refuses it first.
Status<I18nError> check_request_names(const CompileRequest& request, std::span<const CheckedCatalog> linked = {});

// True when `a` is processed before `b`: package, locale, precedence, layer, path.
bool compare_catalog_order(const CatalogSpec& a, const CatalogSpec& b);

}  // namespace velmo::i18n
