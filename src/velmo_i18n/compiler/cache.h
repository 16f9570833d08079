// The parser cache of a compiler and its pass: a project is compiled again
// and again with few changes, so the checked parse of every catalog of the
// last request is kept by catalog key and reused while the catalog's source
// digest is unchanged. The pass also yields the checked catalogs that every
// later step of a compile reads.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/request.h"

namespace velmo::i18n {

// Catalog key text to the shared parse of that catalog's source. An entry
// stays valid for a compile that holds it even after the cache drops it.
using ParserCache = std::map<std::string, std::shared_ptr<const ParsedCatalog>, std::less<>>;

// One catalog of a compile: the request's record (its entry index filled)
// and its shared parse, whose source bytes equal `spec.source`.
struct CheckedCatalog {
  CatalogSpec spec;
  std::shared_ptr<const ParsedCatalog> parsed;

  CatalogRef ref() const noexcept { return CatalogRef{spec.path, spec.source, &spec.index}; }
};

// Evicts what `catalogs` no longer names, then reuses or parses each catalog
// in catalog order and appends it to `checked`. Counts parsed, reused,
// invalidated and evicted catalogs into `stats`. On a parse error the
// evictions and the parses stored before it stay in the cache.
Status<I18nError> run_cache_pass(ParserCache& cache, std::vector<CatalogSpec> catalogs,
                                 std::vector<CheckedCatalog>& checked, CompileStats& stats);

}  // namespace velmo::i18n
