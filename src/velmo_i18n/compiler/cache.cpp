/*
 * Runs the parser cache pass of a compile. It keys every requested catalog, drops the cache
 * entries no key names, then walks the catalogs in compare_catalog_order. A cached parse is reused
 * when its digest equals the SHA-256 of the catalog's source; otherwise the source is parsed and
 * stored. Each catalog is appended to `checked` together with its shared parse.
 */
#include "velmo_i18n/compiler/cache.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "platform/digest/sha256.h"
#include "velmo_i18n/compiler/catalog_key.h"
#include "velmo_i18n/compiler/request_checks.h"

namespace velmo::i18n {

Status<I18nError> run_cache_pass(ParserCache& cache, std::vector<CatalogSpec> catalogs,
                                 std::vector<CheckedCatalog>& checked, CompileStats& stats) {
  // Keys are indexed like `catalogs`, so the sorted walk below can reach a catalog's key by its
  // index.
  std::vector<std::string> keys;
  keys.reserve(catalogs.size());
  for (const CatalogSpec& c : catalogs) keys.push_back(catalog_key(c));

  // Eviction comes before any parse, so it stands even when a parse fails.
  {
    // Views into `keys`; the set ends with this block, before any key is moved out below.
    std::set<std::string_view> requested(keys.begin(), keys.end());
    for (auto it = cache.begin(); it != cache.end();) {
      if (requested.contains(it->first)) {
        ++it;
      } else {
        it = cache.erase(it);
        ++stats.evicted_catalogs;
      }
    }
  }

  std::vector<std::size_t> order(catalogs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // stable_sort keeps request order among catalogs that compare equal.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compare_catalog_order(catalogs[a], catalogs[b]); });

  checked.reserve(checked.size() + catalogs.size());
  for (std::size_t i : order) {
    CatalogSpec& spec = catalogs[i];
    std::string digest = digest::sha256_hex(spec.source);
    auto it = cache.find(keys[i]);
    std::shared_ptr<const ParsedCatalog> parsed;
    if (it != cache.end() && it->second->digest == digest) {
      parsed = it->second;
      ++stats.reused_catalogs;
    } else {
      // A key that is present with another digest counts as invalidated before it is parsed again.
      if (it != cache.end()) ++stats.invalidated_catalogs;
      auto fresh = parse_catalog_source(spec.path, spec.source);
      VELMO_TRY(fresh);
      parsed = std::make_shared<const ParsedCatalog>(std::move(fresh).value());
      ++stats.parsed_catalogs;
      // A stale entry is replaced in place. A new entry takes its key by move, which empties
      // keys[i]; each index is visited once.
      if (it != cache.end()) it->second = parsed;
      else cache.emplace(std::move(keys[i]), parsed);
    }
    if (spec.index.empty()) spec.index = index_catalog_entries(*parsed);
    checked.push_back(CheckedCatalog{std::move(spec), std::move(parsed)});
  }
  return Ok{};
}

}  // namespace velmo::i18n
