// Link units: the checked parses of one compile's catalogs, written as JSON so
// that another compile takes them in place of the authored sources. The unit
// crosses a trust boundary, so reading it checks every slice against the
// catalog's diagnostic layout and the import checks every syntax node
// against what the catalog parser can produce.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/json/reader.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/cache.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/request.h"

namespace velmo::i18n {

inline constexpr std::string_view kLinkCompilerVersion = "0.1.0";
inline constexpr uint32_t kLinkUnitSchemaVersion = 1;

// One catalog of a unit. Exported, `parsed` is the cache's own parse (shared);
// read from JSON, it is a parse whose source is the diagnostic layout with
// every slice's text laid over its own byte range, so offsets, line breaks and
// texts all hold as they did in the authored source.
struct LinkCatalog {
  std::string path;
  std::string package;
  std::string locale;
  std::string source_digest;
  std::string diagnostic_layout;
  MissingParamTypePolicy missing_param_type = MissingParamTypePolicy::Warning;
  std::shared_ptr<const ParsedCatalog> parsed;
};

struct LinkUnit {
  uint32_t schema_version = kLinkUnitSchemaVersion;
  std::string compiler_version;
  std::string revision;
  std::vector<PackageSpec> packages;
  std::vector<LinkCatalog> catalogs;
};

// ---- writing ----

// The layout of a source: same bytes per character and the same line breaks,
// quotes, parentheses and backslashes; other ASCII becomes a space, longer
// characters U+00E9, U+20AC or U+10000 by their UTF-8 length.
std::string diagnostic_layout(std::string_view source);

// Appends one record as compact JSON. `depth` is the nesting level of the
// array the record stands in; deeper than the reader's limit sets `too_deep`.
void write_package_spec(std::string& out, const PackageSpec& package);
void write_link_catalog(std::string& out, const LinkCatalog& catalog, std::size_t depth, bool& too_deep);

// The unit's text, or the JSON writer's error text ("recursion limit
// exceeded" when a syntax tree nests deeper than a reader would read).
Expected<std::string, std::string> write_link_unit_json(const LinkUnit& unit);

// SHA-256 over ["0.1.0", packages, catalogs]; I18N_LINK_UNIT_JSON when that
// text cannot be written.
Expected<std::string, I18nError> link_unit_revision(std::span<const PackageSpec> packages,
                                                    std::span<const LinkCatalog> catalogs);

// ---- reading ----

// The whole text as one unit, or the reader's error.
Expected<LinkUnit, json::ReadError> read_link_unit(std::string_view text);

// ---- export and import ----

// True when a's catalog key sorts strictly before b's (bytes, prefix first).
bool compare_catalog_keys(const CatalogSpec& a, const CatalogSpec& b);

// The request's catalogs in key order as link catalogs, taken from the cache;
// two catalogs with one key are refused before anything is built.
Expected<std::vector<LinkCatalog>, I18nError> export_link_unit_catalogs(std::span<const CatalogSpec> catalogs,
                                                                        const ParserCache& cache);

// The link-unit text of a request whose compile has just filled the cache.
Expected<std::string, I18nError> export_link_unit(const CompileRequest& request, const ParserCache& cache);

// The bidi check of a catalog's compiled text, then the syntax-node check.
Status<I18nError> import_link_catalog(const LinkCatalog& catalog);

// Phase 3 of the compile driver: reads and checks every unit of `inputs` in
// order, appends its packages to `packages` and its catalogs to `linked`.
Status<I18nError> import_link_units(std::vector<LinkUnitInput> inputs, std::vector<PackageSpec>& packages,
                                    std::vector<CheckedCatalog>& linked);

}  // namespace velmo::i18n
