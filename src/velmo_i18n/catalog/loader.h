// Loading a compiled artifact: the text is read, its versions, format
// registry, revision and manifest are checked, and every bundle locale gets
// a LocaleBundle with its parsed resource. Nothing of a failed load remains.
#pragma once
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/json/reader.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/bundle.h"
#include "velmo_i18n/catalog/output_index.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/common/registry.h"

namespace velmo::i18n {

// The state of a CompiledCatalog besides its artifact text; read-only once
// loaded. Maps are ordered by the bytes of their keys.
struct LoadedCatalog {
  LoadedCatalog() = default;
  // Moved, never copied: `outputs` points into the maps it travels with.
  LoadedCatalog(LoadedCatalog&&) = default;
  LoadedCatalog& operator=(LoadedCatalog&&) = default;
  LoadedCatalog(const LoadedCatalog&) = delete;
  LoadedCatalog& operator=(const LoadedCatalog&) = delete;

  std::string revision;
  // The bundle texts in bundle-locale order, one line feed between them.
  std::string joined_bundle_text;
  FormatRegistry format_registry;
  Manifest manifest;
  TextMap artifacts;
  KeyedMap<LocaleBundle> bundles;
  // Resolution's lookups into the two maps above, made once.
  OutputIndex outputs;
};

// The first failed check ends the load; the error carries a code and a
// message only.
Expected<LoadedCatalog, I18nError> load_compiled_artifact(std::string_view text);

// The load of the text that write_sealed_artifact has just made of
// `written`, by the compile that wrote it. Reading that text back gives
// exactly these records and rebuilding its revision input gives the bytes
// its revision was computed over, so those two steps take the records and
// the revision as they are; every other check runs as for any text.
Expected<LoadedCatalog, I18nError> load_written_artifact(CompileResult written);

// I18N_INTERNAL_JSON carrying the JSON error's text.
I18nError internal_json_error(const json::ReadError& error);

}  // namespace velmo::i18n
