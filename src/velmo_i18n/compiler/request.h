// The compile request: the records a project hands to the compiler and their
// strict reader. The reader checks shape and types only; every rule about the
// values belongs to the compile driver, which gets the records as read.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/json/reader.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/common/registry.h"

namespace velmo::i18n {

enum class MissingParamTypePolicy : uint8_t { Ignore, Warning, Error };

struct PackageSpec {
  std::string name;
  std::string source_locale;
  std::vector<std::string> exports;
};

struct CatalogSpec {
  std::string path;
  std::string package;
  std::string layer;
  int32_t precedence = 0;
  std::string locale;
  std::string source;
  MissingParamTypePolicy missing_param_type = MissingParamTypePolicy::Warning;
  // Filled by the driver, never read from JSON.
  EntryIndex index;
};

struct LinkUnitInput {
  std::string artifact_json;
  std::string layer;
  int32_t precedence = 0;
};

using FallbackMap = std::map<std::string, std::vector<std::string>, std::less<>>;

struct CompileRequest {
  uint32_t schema_version = 0;
  std::vector<std::string> active_locales;
  FallbackMap fallbacks;
  std::vector<PackageSpec> packages;
  std::vector<CatalogSpec> catalogs;
  std::vector<LinkUnitInput> link_units;
  FormatRegistrySpec formats;
};

// The whole text as one request, or the reader's error
// ("{} at line {} column {}" through ReadError::text()).
Expected<CompileRequest, json::ReadError> read_compile_request(std::string_view text);

// The member readers, shared with the records of link units.
bool read_package_specs(json::Reader& r, std::vector<PackageSpec>& out);
bool read_catalog_specs(json::Reader& r, std::vector<CatalogSpec>& out);
bool read_link_unit_inputs(json::Reader& r, std::vector<LinkUnitInput>& out);
bool read_policy(json::Reader& r, MissingParamTypePolicy& out);

// I18N_REQUEST_JSON "invalid compile request: {}" for a reader error.
I18nError request_json_error(const json::ReadError& error);

}  // namespace velmo::i18n
