/*
 * Parses the JSON text of a compile request into a CompileRequest, checking only the shape and
 * types of each record. Each record reader passes read_record a field table and a callback, and
 * the callback is switched on the field's position in that table. Lists go through one generic
 * array loop. Every reader returns false at the first failure, and the top-level function then
 * takes the error from the shared Reader. The package, catalog, link-unit and policy readers are
 * public so that other record readers can reuse them.
 */
#include "velmo_i18n/compiler/request.h"

#include "platform/json/record.h"
#include "platform/strings.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/common/format_registry.h"

namespace velmo::i18n {

namespace {

using json::Field;
using json::Reader;
using json::RecordShape;

// The position of each entry here is the index handed to the read_record callback in
// read_compile_request, so the switch cases there must follow this order; reordering either side
// sends values into the wrong members.
constexpr Field kRequestFields[] = {{"schema_version"}, {"active_locales"}, {"fallbacks", false}, {"packages"},
                                    {"catalogs"},       {"link_units", false}, {"formats", false}};
constexpr RecordShape kRequestShape{"CompileRequest", kRequestFields};
constexpr Field kPackageFields[] = {{"name"}, {"source_locale"}, {"exports", false}};
constexpr RecordShape kPackageShape{"PackageSpec", kPackageFields};
constexpr Field kCatalogFields[] = {{"path"},   {"package"}, {"layer"}, {"precedence"},
                                    {"locale"}, {"source"},  {"missing_param_type", false}};
constexpr RecordShape kCatalogShape{"CatalogSpec", kCatalogFields};
constexpr Field kLinkUnitFields[] = {{"artifact_json"}, {"layer"}, {"precedence"}};
constexpr RecordShape kLinkUnitShape{"LinkUnitInput", kLinkUnitFields};
// The order must match MissingParamTypePolicy, because read_policy casts the matched index
// straight to the enum.
constexpr std::string_view kPolicyNames[] = {"ignore", "warning", "error"};

// Appends to `out` without clearing it. The first failing element or delimiter returns false, and
// any elements read before it stay in `out`.
template <class T, class F>
bool read_list(Reader& r, std::vector<T>& out, F&& element) {
  if (!r.begin_array("a sequence")) return false;
  while (true) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) break;
    T value;
    if (!element(r, value)) return false;
    out.push_back(std::move(value));
  }
  return r.end_array();
}

bool read_strings(Reader& r, std::vector<std::string>& out) {
  return read_list(r, out, [](Reader& rr, std::string& s) { return rr.read_string(s, "a string"); });
}

// Keys sorted by bytes; a key given twice keeps its later list.
bool read_fallbacks(Reader& r, FallbackMap& out) {
  if (!r.begin_object("a map")) return false;
  std::string key;
  while (true) {
    bool more = false;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    std::vector<std::string> list;
    if (!r.colon() || !read_strings(r, list)) return false;
    out.insert_or_assign(std::move(key), std::move(list));
  }
  return r.end_object();
}

bool read_package(Reader& r, PackageSpec& p) {
  // `i` is the field's position in kPackageFields, so the default branch is index 2, exports.
  return json::read_record(r, kPackageShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_string(p.name, "a string");
      case 1: return rr.read_string(p.source_locale, "a string");
      default: return read_strings(rr, p.exports);
    }
  });
}

bool read_catalog(Reader& r, CatalogSpec& c) {
  return json::read_record(r, kCatalogShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_string(c.path, "a string");
      case 1: return rr.read_string(c.package, "a string");
      case 2: return rr.read_string(c.layer, "a string");
      case 3: return rr.read_i32(c.precedence, "i32");
      case 4: return rr.read_string(c.locale, "a string");
      case 5: return rr.read_string(c.source, "a string");
      // The default branch is index 6, missing_param_type, the last entry of kCatalogFields.
      default: return read_policy(rr, c.missing_param_type);
    }
  });
}

bool read_link_unit(Reader& r, LinkUnitInput& u) {
  return json::read_record(r, kLinkUnitShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_string(u.artifact_json, "a string");
      case 1: return rr.read_string(u.layer, "a string");
      default: return rr.read_i32(u.precedence, "i32");
    }
  });
}

}  // namespace

// For example "error" matches index 2 and becomes MissingParamTypePolicy::Error. A name outside
// the table fails inside read_enum and leaves `out` unchanged.
bool read_policy(Reader& r, MissingParamTypePolicy& out) {
  std::size_t index = 0;
  if (!json::read_enum(r, kPolicyNames, index)) return false;
  out = static_cast<MissingParamTypePolicy>(index);
  return true;
}

// These wrappers give the list form of each record reader to callers outside this file through the
// same array loop.
bool read_package_specs(Reader& r, std::vector<PackageSpec>& out) { return read_list(r, out, read_package); }
bool read_catalog_specs(Reader& r, std::vector<CatalogSpec>& out) { return read_list(r, out, read_catalog); }
bool read_link_unit_inputs(Reader& r, std::vector<LinkUnitInput>& out) {
  return read_list(r, out, read_link_unit);
}

// The request is filled in place while reading. On any failure the partly filled record is dropped
// and only the reader's error is returned.
Expected<CompileRequest, json::ReadError> read_compile_request(std::string_view text) {
  CompileRequest request;
  Reader r(text);
  bool ok = json::read_record(r, kRequestShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_u32(request.schema_version, "u32");
      case 1: return read_strings(rr, request.active_locales);
      case 2: return read_fallbacks(rr, request.fallbacks);
      case 3: return read_package_specs(rr, request.packages);
      case 4: return read_catalog_specs(rr, request.catalogs);
      case 5: return read_link_unit_inputs(rr, request.link_units);
      default: return read_format_registry(rr, request.formats);
    }
  });
  // finish runs only after the record parsed, so text left after the closing brace still turns the
  // whole read into an error.
  if (!ok || !r.finish()) return unexpected(r.error());
  return request;
}

I18nError request_json_error(const json::ReadError& error) {
  return I18nError(codes::kRequestJson, format(texts::kInvalidRequest, error.text()));
}

}  // namespace velmo::i18n
