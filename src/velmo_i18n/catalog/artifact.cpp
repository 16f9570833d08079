#include "velmo_i18n/catalog/artifact.h"

#include <array>
#include <span>
#include <variant>

#include "platform/digest/sha256.h"
#include "platform/json/record.h"
#include "velmo_i18n/compiler/format_registry.h"

namespace velmo::i18n {

namespace {

using json::Field;
using json::Reader;
using json::RecordShape;
using json::Writer;

// Every nested record is described once, by a table of its members in
// record order: the key and where the value lives. The writer, both reader
// shapes and the reader's dispatch all follow that one table.
template <class R>
struct Member {
  using Field = std::variant<std::string R::*, uint64_t R::*, bool R::*, std::optional<std::string> R::*,
                             TextMap R::*, KeyedMap<ParameterMetadata> R::*,
                             std::vector<ParameterDeclarationMetadata> R::*>;
  std::string_view key;
  Field field;
};

constexpr Member<ParameterDeclarationMetadata> kDeclarationMembers[] = {
    {"path", &ParameterDeclarationMetadata::path},
    {"start", &ParameterDeclarationMetadata::start},
    {"end", &ParameterDeclarationMetadata::end},
    {"line", &ParameterDeclarationMetadata::line},
    {"column", &ParameterDeclarationMetadata::column},
    {"description", &ParameterDeclarationMetadata::description},
    {"annotated", &ParameterDeclarationMetadata::annotated}};
constexpr Member<ParameterMetadata> kParameterMembers[] = {{"type_name", &ParameterMetadata::type_name},
                                                           {"direct", &ParameterMetadata::direct},
                                                           {"declarations", &ParameterMetadata::declarations}};
constexpr Member<ManifestEntry> kEntryMembers[] = {{"owner", &ManifestEntry::owner},
                                                   {"owner_source_locale", &ManifestEntry::owner_source_locale},
                                                   {"definition_path", &ManifestEntry::definition_path},
                                                   {"definition_start", &ManifestEntry::definition_start},
                                                   {"definition_end", &ManifestEntry::definition_end},
                                                   {"definition_line", &ManifestEntry::definition_line},
                                                   {"definition_column", &ManifestEntry::definition_column},
                                                   {"bundle_locale", &ManifestEntry::bundle_locale},
                                                   {"internal_id", &ManifestEntry::internal_id},
                                                   {"contract", &ManifestEntry::contract},
                                                   {"interface", &ManifestEntry::interface},
                                                   {"selected_layer", &ManifestEntry::selected_layer},
                                                   {"selected_path", &ManifestEntry::selected_path}};
constexpr Member<SourceMapEntry> kSourceMapMembers[] = {{"output", &SourceMapEntry::output},
                                                        {"internal_id", &SourceMapEntry::internal_id},
                                                        {"authored_path", &SourceMapEntry::authored_path},
                                                        {"authored_start", &SourceMapEntry::authored_start},
                                                        {"authored_end", &SourceMapEntry::authored_end},
                                                        {"authored_line", &SourceMapEntry::authored_line},
                                                        {"authored_column", &SourceMapEntry::authored_column},
                                                        {"generated_locale", &SourceMapEntry::generated_locale},
                                                        {"generated_start", &SourceMapEntry::generated_start},
                                                        {"generated_end", &SourceMapEntry::generated_end},
                                                        {"generated_line", &SourceMapEntry::generated_line},
                                                        {"generated_column", &SourceMapEntry::generated_column},
                                                        {"kind", &SourceMapEntry::kind},
                                                        {"detail", &SourceMapEntry::detail}};
constexpr Member<CompileStats> kStatsMembers[] = {{"parsed_catalogs", &CompileStats::parsed_catalogs},
                                                  {"reused_catalogs", &CompileStats::reused_catalogs},
                                                  {"invalidated_catalogs", &CompileStats::invalidated_catalogs},
                                                  {"evicted_catalogs", &CompileStats::evicted_catalogs},
                                                  {"linked_outputs", &CompileStats::linked_outputs}};
constexpr Member<CompilerDiagnostic> kDiagnosticMembers[] = {{"code", &CompilerDiagnostic::code},
                                                             {"severity", &CompilerDiagnostic::severity},
                                                             {"message", &CompilerDiagnostic::message},
                                                             {"path", &CompilerDiagnostic::path},
                                                             {"start", &CompilerDiagnostic::start},
                                                             {"end", &CompilerDiagnostic::end},
                                                             {"line", &CompilerDiagnostic::line},
                                                             {"column", &CompilerDiagnostic::column},
                                                             {"message_id", &CompilerDiagnostic::message_id}};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// ---- writing ----

template <class R, std::size_t N>
void write_record(Writer& w, const R& record, const Member<R> (&members)[N]);

void write_declaration(Writer& w, const ParameterDeclarationMetadata& d) { write_record(w, d, kDeclarationMembers); }
void write_parameter(Writer& w, const ParameterMetadata& p) { write_record(w, p, kParameterMembers); }

template <class T, class F>
void write_list(Writer& w, const std::vector<T>& list, F&& element) {
  w.begin_array();
  for (const auto& item : list) element(w, item);
  w.end_array();
}

template <class V, class F>
void write_map(Writer& w, const KeyedMap<V>& map, F&& value) {
  w.begin_object();
  for (const auto& [key, item] : map) {
    w.key(key);
    value(w, item);
  }
  w.end_object();
}

template <class R, std::size_t N>
void write_record(Writer& w, const R& record, const Member<R> (&members)[N]) {
  w.begin_object();
  for (const Member<R>& m : members) {
    w.key(m.key);
    std::visit(Overloaded{[&](std::string R::*f) { w.string(record.*f); },
                          [&](uint64_t R::*f) { w.uint(record.*f); },
                          [&](bool R::*f) { w.boolean(record.*f); },
                          [&](std::optional<std::string> R::*f) {
                            if (record.*f)
                              w.string(*(record.*f));
                            else
                              w.null();
                          },
                          [&](TextMap R::*f) { write_text_map(w, record.*f); },
                          [&](KeyedMap<ParameterMetadata> R::*f) { write_map(w, record.*f, write_parameter); },
                          [&](std::vector<ParameterDeclarationMetadata> R::*f) {
                            write_list(w, record.*f, write_declaration);
                          }},
               m.field);
  }
  w.end_object();
}

// ---- reading ----

// The reader shape of a member table. An optional text may be left out of
// the object form; the array form takes every member (`all_required`).
template <class R, std::size_t N>
constexpr std::array<Field, N> fields_of(const Member<R> (&members)[N], bool all_required) {
  std::array<Field, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    bool optional = std::holds_alternative<std::optional<std::string> R::*>(members[i].field);
    out[i] = Field{members[i].key, all_required || !optional};
  }
  return out;
}

template <class R, std::size_t N>
struct Shapes {
  const Member<R> (&members)[N];
  std::array<Field, N> object_fields;
  std::array<Field, N> array_fields;
  std::string_view name;
};

template <class R, std::size_t N>
constexpr Shapes<R, N> shapes(std::string_view name, const Member<R> (&members)[N]) {
  return {members, fields_of(members, false), fields_of(members, true), name};
}

constexpr auto kDeclarationShapes = shapes("ParameterDeclarationMetadata", kDeclarationMembers);
constexpr auto kParameterShapes = shapes("ParameterMetadata", kParameterMembers);
constexpr auto kEntryShapes = shapes("ManifestEntry", kEntryMembers);
constexpr auto kSourceMapShapes = shapes("SourceMapEntry", kSourceMapMembers);
constexpr auto kStatsShapes = shapes("CompileStats", kStatsMembers);
constexpr auto kDiagnosticShapes = shapes("CompilerDiagnostic", kDiagnosticMembers);
constexpr Field kResultFields[] = {{"schema_version"}, {"compiler_version"}, {"revision"}, {"artifacts"},
                                   {"manifest"},       {"source_maps"},      {"stats"},    {"formats"},
                                   {"formats_revision"}, {"diagnostics"}};
constexpr RecordShape kResultShape{"CompileResult", kResultFields, true};

bool text(Reader& r, std::string& out) { return r.read_string(out, "a string"); }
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

template <class R, std::size_t N>
bool read_record(Reader& r, R& record, const Shapes<R, N>& s);

bool read_declaration(Reader& r, ParameterDeclarationMetadata& d) { return read_record(r, d, kDeclarationShapes); }
bool read_parameter(Reader& r, ParameterMetadata& p) { return read_record(r, p, kParameterShapes); }

template <class R, std::size_t N>
bool read_record(Reader& r, R& record, const Shapes<R, N>& s) {
  bool array = r.peek() == json::ValueKind::Array;
  RecordShape shape{s.name, array ? std::span<const Field>(s.array_fields) : std::span<const Field>(s.object_fields),
                    true};
  return json::read_record(r, shape, [&](Reader& rr, std::size_t i) {
    return std::visit(Overloaded{[&](std::string R::*f) { return text(rr, record.*f); },
                                 [&](uint64_t R::*f) { return rr.read_u64(record.*f, "usize"); },
                                 [&](bool R::*f) { return rr.read_bool(record.*f, "a boolean"); },
                                 [&](std::optional<std::string> R::*f) { return optional_text(rr, record.*f); },
                                 [&](TextMap R::*f) { return read_map(rr, record.*f, text); },
                                 [&](KeyedMap<ParameterMetadata> R::*f) {
                                   return read_map(rr, record.*f, read_parameter);
                                 },
                                 [&](std::vector<ParameterDeclarationMetadata> R::*f) {
                                   return read_list(rr, record.*f, read_declaration);
                                 }},
                      s.members[i].field);
  });
}

bool read_entry(Reader& r, ManifestEntry& e) { return read_record(r, e, kEntryShapes); }
bool read_source_map(Reader& r, SourceMapEntry& e) { return read_record(r, e, kSourceMapShapes); }
bool read_diagnostic(Reader& r, CompilerDiagnostic& d) { return read_record(r, d, kDiagnosticShapes); }

}  // namespace

void write_text_map(Writer& w, const TextMap& map) {
  write_map(w, map, [](Writer& ww, const std::string& value) { ww.string(value); });
}

void write_manifest_entry(Writer& w, const Manifest& manifest) {
  write_map(w, manifest, [](Writer& ww, const KeyedMap<ManifestEntry>& outputs) {
    write_map(ww, outputs, [](Writer& w3, const ManifestEntry& e) { write_record(w3, e, kEntryMembers); });
  });
}

void write_source_map_entry(Writer& w, const std::vector<SourceMapEntry>& entries) {
  write_list(w, entries, [](Writer& ww, const SourceMapEntry& e) { write_record(ww, e, kSourceMapMembers); });
}

void write_compiler_diagnostic(Writer& w, const std::vector<CompilerDiagnostic>& diagnostics) {
  write_list(w, diagnostics, [](Writer& ww, const CompilerDiagnostic& d) { write_record(ww, d, kDiagnosticMembers); });
}

namespace {

// Writes the revision input; with `spans`, notes where each nested value lies.
std::string write_revision_input(std::string_view compiler_version, const TextMap& artifacts,
                                 const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                 const std::vector<CompilerDiagnostic>& diagnostics,
                                 const FormatRegistrySpec& formats, std::string_view formats_revision,
                                 RevisionInput* spans) {
  std::string out;
  out.reserve(128);
  Writer w(out);
  auto piece = [&](RevisionInput::Piece p, auto&& write) {
    // The comma before a value belongs to the separator, not the value.
    if (spans) spans->begin[p] = out.size() + 1;
    write();
    if (spans) spans->end[p] = out.size();
  };
  w.begin_array();
  w.string(compiler_version);
  piece(RevisionInput::kArtifacts, [&] { write_text_map(w, artifacts); });
  piece(RevisionInput::kManifest, [&] { write_manifest_entry(w, manifest); });
  piece(RevisionInput::kSourceMaps, [&] { write_source_map_entry(w, source_maps); });
  piece(RevisionInput::kDiagnostics, [&] { write_compiler_diagnostic(w, diagnostics); });
  piece(RevisionInput::kFormats, [&] { write_format_registry(w, formats); });
  w.string(formats_revision);
  w.end_array();
  return out;
}

}  // namespace

std::string artifact_revision_input(std::string_view compiler_version, const TextMap& artifacts,
                                    const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                    const std::vector<CompilerDiagnostic>& diagnostics,
                                    const FormatRegistrySpec& formats, std::string_view formats_revision) {
  return write_revision_input(compiler_version, artifacts, manifest, source_maps, diagnostics, formats,
                              formats_revision, nullptr);
}

RevisionInput sealed_revision_input(const CompileResult& r) {
  RevisionInput input;
  input.text = write_revision_input(r.compiler_version, r.artifacts, r.manifest, r.source_maps, r.diagnostics,
                                    r.formats, r.formats_revision, &input);
  input.digest = digest::sha256_hex(input.text);
  return input;
}

std::string artifact_revision(const CompileResult& r) { return sealed_revision_input(r).digest; }

std::string write_compile_result(const CompileResult& r, const RevisionInput* known) {
  std::string out;
  out.reserve(known ? known->text.size() + 512 : 256);
  Writer w(out);
  auto piece = [&](RevisionInput::Piece p, auto&& write) {
    if (known)
      w.raw(known->piece(p));
    else
      write();
  };
  w.begin_object();
  w.key("schema_version");
  w.uint(r.schema_version);
  w.key("compiler_version");
  w.string(r.compiler_version);
  w.key("revision");
  w.string(r.revision);
  w.key("artifacts");
  piece(RevisionInput::kArtifacts, [&] { write_text_map(w, r.artifacts); });
  w.key("manifest");
  piece(RevisionInput::kManifest, [&] { write_manifest_entry(w, r.manifest); });
  w.key("source_maps");
  piece(RevisionInput::kSourceMaps, [&] { write_source_map_entry(w, r.source_maps); });
  w.key("stats");
  write_record(w, r.stats, kStatsMembers);
  w.key("formats");
  piece(RevisionInput::kFormats, [&] { write_format_registry(w, r.formats); });
  w.key("formats_revision");
  w.string(r.formats_revision);
  w.key("diagnostics");
  piece(RevisionInput::kDiagnostics, [&] { write_compiler_diagnostic(w, r.diagnostics); });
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
      case 6: return read_record(rr, result.stats, kStatsShapes);
      case 7: return read_format_registry(rr, result.formats);
      case 8: return text(rr, result.formats_revision);
      default: return read_list(rr, result.diagnostics, read_diagnostic);
    }
  });
  if (!ok || !r.finish()) return unexpected(r.error());
  return result;
}

}  // namespace velmo::i18n
