#include "velmo_i18n/catalog/artifact.h"

#include "platform/digest/sha256.h"
#include "platform/json/record.h"
#include "velmo_i18n/compiler/format_registry.h"

namespace velmo::i18n {

namespace {

using json::Field;
using json::Reader;
using json::RecordShape;
using json::Writer;

// ---- writing ----

void member(Writer& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.string(text);
}
void member(Writer& w, std::string_view key, uint64_t count) {
  w.key(key);
  w.uint(count);
}
void member(Writer& w, std::string_view key, bool flag) {
  w.key(key);
  w.boolean(flag);
}
void nullable_member(Writer& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  if (text)
    w.string(*text);
  else
    w.null();
}

void write_declaration(Writer& w, const ParameterDeclarationMetadata& d) {
  w.begin_object();
  member(w, "path", d.path);
  member(w, "start", d.start);
  member(w, "end", d.end);
  member(w, "line", d.line);
  member(w, "column", d.column);
  nullable_member(w, "description", d.description);
  member(w, "annotated", d.annotated);
  w.end_object();
}

void write_parameter(Writer& w, const ParameterMetadata& p) {
  w.begin_object();
  member(w, "type_name", p.type_name);
  member(w, "direct", p.direct);
  w.key("declarations");
  w.begin_array();
  for (const auto& d : p.declarations) write_declaration(w, d);
  w.end_array();
  w.end_object();
}

void write_entry(Writer& w, const ManifestEntry& e) {
  w.begin_object();
  member(w, "owner", e.owner);
  member(w, "owner_source_locale", e.owner_source_locale);
  member(w, "definition_path", e.definition_path);
  member(w, "definition_start", e.definition_start);
  member(w, "definition_end", e.definition_end);
  member(w, "definition_line", e.definition_line);
  member(w, "definition_column", e.definition_column);
  member(w, "bundle_locale", e.bundle_locale);
  member(w, "internal_id", e.internal_id);
  w.key("contract");
  write_text_map(w, e.contract);
  w.key("interface");
  w.begin_object();
  for (const auto& [name, p] : e.interface) {
    w.key(name);
    write_parameter(w, p);
  }
  w.end_object();
  member(w, "selected_layer", e.selected_layer);
  member(w, "selected_path", e.selected_path);
  w.end_object();
}

void write_stats(Writer& w, const CompileStats& s) {
  w.begin_object();
  member(w, "parsed_catalogs", s.parsed_catalogs);
  member(w, "reused_catalogs", s.reused_catalogs);
  member(w, "invalidated_catalogs", s.invalidated_catalogs);
  member(w, "evicted_catalogs", s.evicted_catalogs);
  member(w, "linked_outputs", s.linked_outputs);
  w.end_object();
}

// ---- reading ----

// Records whose optional member may be left out of the object form take every
// member in the array form, so they have a second, all-required shape.
constexpr Field kDeclarationFields[] = {{"path"}, {"start"}, {"end"}, {"line"}, {"column"},
                                        {"description", false}, {"annotated"}};
constexpr Field kDeclarationArrayFields[] = {{"path"}, {"start"}, {"end"}, {"line"},
                                             {"column"}, {"description"}, {"annotated"}};
constexpr RecordShape kDeclarationShape{"ParameterDeclarationMetadata", kDeclarationFields, true};
constexpr RecordShape kDeclarationArrayShape{"ParameterDeclarationMetadata", kDeclarationArrayFields, true};
constexpr Field kParameterFields[] = {{"type_name"}, {"direct"}, {"declarations"}};
constexpr RecordShape kParameterShape{"ParameterMetadata", kParameterFields, true};
constexpr Field kEntryFields[] = {{"owner"},          {"owner_source_locale"}, {"definition_path"},
                                  {"definition_start"}, {"definition_end"},    {"definition_line"},
                                  {"definition_column"}, {"bundle_locale"},    {"internal_id"},
                                  {"contract"},         {"interface"},         {"selected_layer"},
                                  {"selected_path"}};
constexpr RecordShape kEntryShape{"ManifestEntry", kEntryFields, true};
constexpr Field kSourceMapFields[] = {{"output"},          {"internal_id"},     {"authored_path"},
                                      {"authored_start"},  {"authored_end"},    {"authored_line"},
                                      {"authored_column"}, {"generated_locale"}, {"generated_start"},
                                      {"generated_end"},   {"generated_line"},  {"generated_column"},
                                      {"kind"},            {"detail", false}};
constexpr Field kSourceMapArrayFields[] = {{"output"},          {"internal_id"},     {"authored_path"},
                                           {"authored_start"},  {"authored_end"},    {"authored_line"},
                                           {"authored_column"}, {"generated_locale"}, {"generated_start"},
                                           {"generated_end"},   {"generated_line"},  {"generated_column"},
                                           {"kind"},            {"detail"}};
constexpr RecordShape kSourceMapShape{"SourceMapEntry", kSourceMapFields, true};
constexpr RecordShape kSourceMapArrayShape{"SourceMapEntry", kSourceMapArrayFields, true};
constexpr Field kStatsFields[] = {{"parsed_catalogs"}, {"reused_catalogs"}, {"invalidated_catalogs"},
                                  {"evicted_catalogs"}, {"linked_outputs"}};
constexpr RecordShape kStatsShape{"CompileStats", kStatsFields, true};
constexpr Field kDiagnosticFields[] = {{"code"}, {"severity"}, {"message"}, {"path"},      {"start"},
                                       {"end"},  {"line"},     {"column"},  {"message_id"}};
constexpr RecordShape kDiagnosticShape{"CompilerDiagnostic", kDiagnosticFields, true};
constexpr Field kResultFields[] = {{"schema_version"}, {"compiler_version"}, {"revision"}, {"artifacts"},
                                   {"manifest"},       {"source_maps"},      {"stats"},    {"formats"},
                                   {"formats_revision"}, {"diagnostics"}};
constexpr RecordShape kResultShape{"CompileResult", kResultFields, true};

bool text(Reader& r, std::string& out) { return r.read_string(out, "a string"); }
bool count(Reader& r, uint64_t& out) { return r.read_u64(out, "usize"); }
bool flag(Reader& r, bool& out) { return r.read_bool(out, "a boolean"); }
bool optional_text(Reader& r, std::optional<std::string>& out) {
  if (r.peek() == json::ValueKind::Null) {
    out.reset();
    return r.read_null();
  }
  std::string value;
  if (!text(r, value)) return false;
  out = std::move(value);
  return true;
}

template <class F>
bool read_with_array_shape(Reader& r, const RecordShape& object_shape, const RecordShape& array_shape, F&& f) {
  return json::read_record(r, r.peek() == json::ValueKind::Array ? array_shape : object_shape, f);
}

// A map keeps the later value of a repeated key.
template <class V, class F>
bool read_map(Reader& r, KeyedMap<V>& out, F&& value) {
  if (!r.begin_object("a map")) return false;
  std::string key;
  while (true) {
    bool more = false;
    if (!r.next_key(key, more)) return false;
    if (!more) break;
    V v{};
    if (!r.colon() || !value(r, v)) return false;
    out.insert_or_assign(std::move(key), std::move(v));
  }
  return r.end_object();
}

template <class T, class F>
bool read_list(Reader& r, std::vector<T>& out, F&& element) {
  if (!r.begin_array("a sequence")) return false;
  while (true) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) break;
    T v{};
    if (!element(r, v)) return false;
    out.push_back(std::move(v));
  }
  return r.end_array();
}

bool read_declaration(Reader& r, ParameterDeclarationMetadata& d) {
  return read_with_array_shape(r, kDeclarationShape, kDeclarationArrayShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return text(rr, d.path);
      case 1: return count(rr, d.start);
      case 2: return count(rr, d.end);
      case 3: return count(rr, d.line);
      case 4: return count(rr, d.column);
      case 5: return optional_text(rr, d.description);
      default: return flag(rr, d.annotated);
    }
  });
}

bool read_parameter(Reader& r, ParameterMetadata& p) {
  return json::read_record(r, kParameterShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return text(rr, p.type_name);
      case 1: return flag(rr, p.direct);
      default: return read_list(rr, p.declarations, read_declaration);
    }
  });
}

bool read_entry(Reader& r, ManifestEntry& e) {
  return json::read_record(r, kEntryShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return text(rr, e.owner);
      case 1: return text(rr, e.owner_source_locale);
      case 2: return text(rr, e.definition_path);
      case 3: return count(rr, e.definition_start);
      case 4: return count(rr, e.definition_end);
      case 5: return count(rr, e.definition_line);
      case 6: return count(rr, e.definition_column);
      case 7: return text(rr, e.bundle_locale);
      case 8: return text(rr, e.internal_id);
      case 9: return read_map(rr, e.contract, text);
      case 10: return read_map(rr, e.interface, read_parameter);
      case 11: return text(rr, e.selected_layer);
      default: return text(rr, e.selected_path);
    }
  });
}

bool read_source_map(Reader& r, SourceMapEntry& s) {
  return read_with_array_shape(r, kSourceMapShape, kSourceMapArrayShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return text(rr, s.output);
      case 1: return text(rr, s.internal_id);
      case 2: return text(rr, s.authored_path);
      case 3: return count(rr, s.authored_start);
      case 4: return count(rr, s.authored_end);
      case 5: return count(rr, s.authored_line);
      case 6: return count(rr, s.authored_column);
      case 7: return text(rr, s.generated_locale);
      case 8: return count(rr, s.generated_start);
      case 9: return count(rr, s.generated_end);
      case 10: return count(rr, s.generated_line);
      case 11: return count(rr, s.generated_column);
      case 12: return text(rr, s.kind);
      default: return optional_text(rr, s.detail);
    }
  });
}

bool read_stats(Reader& r, CompileStats& s) {
  uint64_t* fields[] = {&s.parsed_catalogs, &s.reused_catalogs, &s.invalidated_catalogs, &s.evicted_catalogs,
                        &s.linked_outputs};
  return json::read_record(r, kStatsShape, [&](Reader& rr, std::size_t i) { return count(rr, *fields[i]); });
}

bool read_diagnostic(Reader& r, CompilerDiagnostic& d) {
  return json::read_record(r, kDiagnosticShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return text(rr, d.code);
      case 1: return text(rr, d.severity);
      case 2: return text(rr, d.message);
      case 3: return text(rr, d.path);
      case 4: return count(rr, d.start);
      case 5: return count(rr, d.end);
      case 6: return count(rr, d.line);
      case 7: return count(rr, d.column);
      default: return text(rr, d.message_id);
    }
  });
}

}  // namespace

void write_text_map(Writer& w, const TextMap& map) {
  w.begin_object();
  for (const auto& [key, value] : map) member(w, key, value);
  w.end_object();
}

void write_manifest_entry(Writer& w, const Manifest& manifest) {
  w.begin_object();
  for (const auto& [locale, outputs] : manifest) {
    w.key(locale);
    w.begin_object();
    for (const auto& [output, entry] : outputs) {
      w.key(output);
      write_entry(w, entry);
    }
    w.end_object();
  }
  w.end_object();
}

void write_source_map_entry(Writer& w, const std::vector<SourceMapEntry>& entries) {
  w.begin_array();
  for (const auto& s : entries) {
    w.begin_object();
    member(w, "output", s.output);
    member(w, "internal_id", s.internal_id);
    member(w, "authored_path", s.authored_path);
    member(w, "authored_start", s.authored_start);
    member(w, "authored_end", s.authored_end);
    member(w, "authored_line", s.authored_line);
    member(w, "authored_column", s.authored_column);
    member(w, "generated_locale", s.generated_locale);
    member(w, "generated_start", s.generated_start);
    member(w, "generated_end", s.generated_end);
    member(w, "generated_line", s.generated_line);
    member(w, "generated_column", s.generated_column);
    member(w, "kind", s.kind);
    nullable_member(w, "detail", s.detail);
    w.end_object();
  }
  w.end_array();
}

void write_compiler_diagnostic(Writer& w, const std::vector<CompilerDiagnostic>& diagnostics) {
  w.begin_array();
  for (const auto& d : diagnostics) {
    w.begin_object();
    member(w, "code", d.code);
    member(w, "severity", d.severity);
    member(w, "message", d.message);
    member(w, "path", d.path);
    member(w, "start", d.start);
    member(w, "end", d.end);
    member(w, "line", d.line);
    member(w, "column", d.column);
    member(w, "message_id", d.message_id);
    w.end_object();
  }
  w.end_array();
}

std::string artifact_revision_input(std::string_view compiler_version, const TextMap& artifacts,
                                    const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                    const std::vector<CompilerDiagnostic>& diagnostics,
                                    const FormatRegistrySpec& formats, std::string_view formats_revision) {
  std::string out;
  out.reserve(128);
  Writer w(out);
  w.begin_array();
  w.string(compiler_version);
  write_text_map(w, artifacts);
  write_manifest_entry(w, manifest);
  write_source_map_entry(w, source_maps);
  write_compiler_diagnostic(w, diagnostics);
  write_format_registry(w, formats);
  w.string(formats_revision);
  w.end_array();
  return out;
}

std::string artifact_revision(const CompileResult& r) {
  return digest::sha256_hex(artifact_revision_input(r.compiler_version, r.artifacts, r.manifest, r.source_maps,
                                                    r.diagnostics, r.formats, r.formats_revision));
}

std::string write_compile_result(const CompileResult& r) {
  std::string out;
  out.reserve(256);
  Writer w(out);
  w.begin_object();
  w.key("schema_version");
  w.uint(r.schema_version);
  member(w, "compiler_version", r.compiler_version);
  member(w, "revision", r.revision);
  w.key("artifacts");
  write_text_map(w, r.artifacts);
  w.key("manifest");
  write_manifest_entry(w, r.manifest);
  w.key("source_maps");
  write_source_map_entry(w, r.source_maps);
  w.key("stats");
  write_stats(w, r.stats);
  w.key("formats");
  write_format_registry(w, r.formats);
  member(w, "formats_revision", r.formats_revision);
  w.key("diagnostics");
  write_compiler_diagnostic(w, r.diagnostics);
  w.end_object();
  return out;
}

Expected<CompileResult, json::ReadError> read_compile_result(std::string_view text_in) {
  CompileResult result;
  Reader r(text_in);
  bool ok = json::read_record(r, kResultShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_u32(result.schema_version, "u32");
      case 1: return text(rr, result.compiler_version);
      case 2: return text(rr, result.revision);
      case 3: return read_map(rr, result.artifacts, text);
      case 4:
        return read_map(rr, result.manifest,
                        [](Reader& r2, KeyedMap<ManifestEntry>& m) { return read_map(r2, m, read_entry); });
      case 5: return read_list(rr, result.source_maps, read_source_map);
      case 6: return read_stats(rr, result.stats);
      case 7: return read_format_registry(rr, result.formats);
      case 8: return text(rr, result.formats_revision);
      default: return read_list(rr, result.diagnostics, read_diagnostic);
    }
  });
  if (!ok || !r.finish()) return unexpected(r.error());
  return result;
}

}  // namespace velmo::i18n
