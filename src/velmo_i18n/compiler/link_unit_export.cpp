// Exporting link units: the checked parses of a request's catalogs, taken
// from the parser cache by catalog key once the request has compiled.
#include <algorithm>
#include <map>
#include <numeric>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/compiler/catalog_key.h"
#include "velmo_i18n/compiler/link_unit.h"
#include "velmo_i18n/compiler/link_unit_messages.h"

namespace velmo::i18n {

// Compares the full key strings with std::string's operator<, so the order is bytewise and a key
// that is a prefix of another sorts first.
bool compare_catalog_keys(const CatalogSpec& a, const CatalogSpec& b) { return catalog_key(a) < catalog_key(b); }

Expected<std::vector<LinkCatalog>, I18nError> export_link_unit_catalogs(std::span<const CatalogSpec> catalogs,
                                                                        const ParserCache& cache) {
  // Each key is computed once and reused for the duplicate check, the sort and the cache lookup.
  std::vector<std::string> keys;
  keys.reserve(catalogs.size());
  for (const CatalogSpec& c : catalogs) keys.push_back(catalog_key(c));
  // The key names one cache entry: two catalogs under one key would both be
  // exported with the same parse, and one's messages would be lost.
  {
    // Maps each key to the index of its first catalog. On a repeat, the error quotes the earlier
    // path, then the later one: catalogs 0 and 2 sharing a key report path 0, then path 2.
    std::map<std::string_view, std::size_t> first;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto [it, fresh] = first.emplace(keys[i], i);
      if (!fresh)
        return unexpected(I18nError(codes::kLinkUnitCatalogKey,
                                    format(texts::kLinkUnitCatalogKey, text::quoted(catalogs[it->second].path),
                                           text::quoted(catalogs[i].path))));
    }
  }
  // Sorts indexes rather than specs, so `catalogs` keeps its order and `keys[i]` still matches
  // `catalogs[i]`.
  std::vector<std::size_t> order(catalogs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  std::vector<LinkCatalog> out;
  out.reserve(catalogs.size());
  for (std::size_t i : order) {
    const CatalogSpec& spec = catalogs[i];
    // Export stops at the first catalog, in key order, that has no cache entry.
    auto entry = cache.find(keys[i]);
    if (entry == cache.end())
      return unexpected(I18nError(codes::kLinkUnitCache, format(texts::kLinkUnitCache, text::quoted(spec.path))));
    LinkCatalog& c = out.emplace_back();
    c.path = spec.path;
    c.package = spec.package;
    c.locale = spec.locale;
    c.source_digest = entry->second->digest;
    // The layout comes from the spec's own source, while the digest and the parse come from the
    // cache entry.
    c.diagnostic_layout = diagnostic_layout(spec.source);
    c.missing_param_type = spec.missing_param_type;
    c.parsed = entry->second;
  }
  return out;
}

Expected<std::string, I18nError> export_link_unit(const CompileRequest& request, const ParserCache& cache) {
  LinkUnit unit;
  // The catalogs are exported first because the revision is computed over them together with the
  // request's packages.
  VELMO_TRY_ASSIGN(unit.catalogs, export_link_unit_catalogs(request.catalogs, cache));
  VELMO_TRY_ASSIGN(unit.revision, link_unit_revision(request.packages, unit.catalogs));
  unit.compiler_version = std::string(kLinkCompilerVersion);
  unit.packages = request.packages;
  auto text = write_link_unit_json(unit);
  // The writer's error text becomes the message of a link-unit JSON error.
  if (!text) return unexpected(I18nError(codes::kLinkUnitJson, std::move(text).error()));
  return std::move(text).value();
}

}  // namespace velmo::i18n
