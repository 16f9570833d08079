/*
 * Serializes a compile result to compact JSON and reads it back. Each nested record type is
 * described once by a constexpr table of key and member-pointer pairs, and put_record and
 * read_record visit that pointer variant to write or read each field in table order. Writing goes
 * through Out straight into a json::Buffer, and the public write_* functions hand those bytes to a
 * json::Writer as one raw value. The revision is the SHA-256 hex of a seven-value JSON array, and
 * write_sealed_artifact hashes those values from byte spans of the artifact text itself before
 * patching the digest into it.
 */
#include "velmo_i18n/catalog/artifact.h"

#include <array>
#include <span>
#include <variant>

#include "platform/digest/sha256.h"
#include "platform/json/record.h"
#include "velmo_i18n/common/format_registry.h"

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
  // The JSON key; its position in the table is both the write order and the index read_record
  // dispatches on.
  std::string_view key;
  Field field;
};

// The order here is the written key order and the member order of the array form.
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
// The manifest, source-map and diagnostic tables also shape the revision input, so reordering them
// changes every revision.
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
// Stats are written into the artifact but not into the revision input.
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

// Merges the lambdas into one visitor so std::visit can pick the overload for the member pointer's
// type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// ---- writing ----

// Compact JSON straight into a byte buffer: the very bytes json::Writer
// gives for the same values, without its container bookkeeping and without
// growing a string by the worst-case escape size of every value.
class Out {
 public:
  // Only a reference is kept, so the buffer must outlive the Out.
  explicit Out(json::Buffer& b) : b_(b) {}
  void put(char c) { b_.put(c); }
  void raw(std::string_view s) { b_.append(s); }
  void string(std::string_view s) { json::append_string(b_, s); }
  void uint(uint64_t v) { json::append_uint(b_, v); }
  // key("a") writes `"a":`.
  void key(std::string_view k) {
    string(k);
    put(':');
  }

 private:
  json::Buffer& b_;
};

template <class R, std::size_t N>
void put_record(Out& o, const R& record, const Member<R> (&members)[N]);

// Named element writers so put_list and put_map can take them as functions.
void put_declaration(Out& o, const ParameterDeclarationMetadata& d) { put_record(o, d, kDeclarationMembers); }
void put_parameter(Out& o, const ParameterMetadata& p) { put_record(o, p, kParameterMembers); }
void put_text(Out& o, const std::string& value) { o.string(value); }

template <class T, class F>
void put_list(Out& o, const std::vector<T>& list, F&& element) {
  o.put('[');
  bool first = true;
  for (const auto& item : list) {
    if (!first) o.put(',');
    first = false;
    element(o, item);
  }
  o.put(']');
}

template <class V, class F>
void put_map(Out& o, const KeyedMap<V>& map, F&& value) {
  o.put('{');
  bool first = true;
  // Entries go out in the map's own iteration order, which the revision depends on.
  for (const auto& [key, item] : map) {
    if (!first) o.put(',');
    first = false;
    o.key(key);
    value(o, item);
  }
  o.put('}');
}

template <class R, std::size_t N>
void put_record(Out& o, const R& record, const Member<R> (&members)[N]) {
  o.put('{');
  for (std::size_t i = 0; i < N; ++i) {
    if (i) o.put(',');
    o.key(members[i].key);
    // Picks the writer by member type: strings and numbers go through the json helpers, booleans
    // as bare words.
    std::visit(Overloaded{[&](std::string R::*f) { o.string(record.*f); },
                          [&](uint64_t R::*f) { o.uint(record.*f); },
                          [&](bool R::*f) { o.raw(record.*f ? "true" : "false"); },
                          [&](std::optional<std::string> R::*f) {
                            // An absent optional is written as null, and optional_text reads null
                            // back as absent.
                            if (record.*f)
                              o.string(*(record.*f));
                            else
                              o.raw("null");
                          },
                          [&](TextMap R::*f) { put_map(o, record.*f, put_text); },
                          [&](KeyedMap<ParameterMetadata> R::*f) { put_map(o, record.*f, put_parameter); },
                          [&](std::vector<ParameterDeclarationMetadata> R::*f) {
                            put_list(o, record.*f, put_declaration);
                          }},
               members[i].field);
  }
  o.put('}');
}

void put_text_map(Out& o, const TextMap& map) { put_map(o, map, put_text); }

void put_manifest(Out& o, const Manifest& manifest) {
  put_map(o, manifest, [](Out& oo, const KeyedMap<ManifestEntry>& outputs) {
    put_map(oo, outputs, [](Out& o3, const ManifestEntry& e) { put_record(o3, e, kEntryMembers); });
  });
}

void put_source_maps(Out& o, const std::vector<SourceMapEntry>& entries) {
  put_list(o, entries, [](Out& oo, const SourceMapEntry& e) { put_record(oo, e, kSourceMapMembers); });
}

void put_diagnostics(Out& o, const std::vector<CompilerDiagnostic>& diagnostics) {
  put_list(o, diagnostics, [](Out& oo, const CompilerDiagnostic& d) { put_record(oo, d, kDiagnosticMembers); });
}

void put_formats(Out& o, const FormatRegistrySpec& formats) {
  // The registry is written by its own json::Writer into a temporary string and appended as raw
  // bytes, so its layout is whatever write_format_registry produces.
  std::string text;
  Writer w(text);
  write_format_registry(w, formats);
  o.raw(text);
}

// Appends what `put` writes to a json::Writer as one value.
template <class F>
void through_buffer(Writer& w, F&& put) {
  // Collects the compact bytes first, then hands them to the writer as a single raw value.
  json::Buffer b;
  Out o(b);
  put(o);
  w.raw(b.view());
}

// ---- reading ----

// The reader shape of a member table. An optional text may be left out of
// the object form; the array form takes every member (`all_required`).
template <class R, std::size_t N>
constexpr std::array<Field, N> fields_of(const Member<R> (&members)[N], bool all_required) {
  // An optional<string> member is marked not required in the object shape and required in the
  // array shape; every other member is required in both.
  std::array<Field, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    bool optional = std::holds_alternative<std::optional<std::string> R::*>(members[i].field);
    out[i] = Field{members[i].key, all_required || !optional};
  }
  return out;
}

template <class R, std::size_t N>
struct Shapes {
  // A reference to the static member table, so the shapes and the writer share one list.
  const Member<R> (&members)[N];
  std::array<Field, N> object_fields;
  std::array<Field, N> array_fields;
  std::string_view name;
};

template <class R, std::size_t N>
constexpr Shapes<R, N> shapes(std::string_view name, const Member<R> (&members)[N]) {
  // Object shape first, array shape second, matching the choice read_record makes.
  return {members, fields_of(members, false), fields_of(members, true), name};
}

// Built at compile time, one per record type; the name goes into the RecordShape the reader is
// given.
constexpr auto kDeclarationShapes = shapes("ParameterDeclarationMetadata", kDeclarationMembers);
constexpr auto kParameterShapes = shapes("ParameterMetadata", kParameterMembers);
constexpr auto kEntryShapes = shapes("ManifestEntry", kEntryMembers);
constexpr auto kSourceMapShapes = shapes("SourceMapEntry", kSourceMapMembers);
constexpr auto kStatsShapes = shapes("CompileStats", kStatsMembers);
constexpr auto kDiagnosticShapes = shapes("CompilerDiagnostic", kDiagnosticMembers);
// The index of each key here is the case number read_compile_result switches on; diagnostics, at
// 9, is the default branch.
constexpr Field kResultFields[] = {{"schema_version"}, {"compiler_version"}, {"revision"}, {"artifacts"},
                                   {"manifest"},       {"source_maps"},      {"stats"},    {"formats"},
                                   {"formats_revision"}, {"diagnostics"}};
constexpr RecordShape kResultShape{"CompileResult", kResultFields, true};

bool text(Reader& r, std::string& out) { return r.read_string(out, "a string"); }
bool optional_text(Reader& r, std::optional<std::string>& out) {
  // Null leaves the value empty; anything else must be a string.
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
  // Reads `{key: value, ...}`; each value starts default-constructed and is filled by `value`.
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
  // Elements are appended in input order; the first failing element stops the read.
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
  // An array value is read positionally with every member required; anything else is read through
  // the object shape, where optional strings may be absent.
  bool array = r.peek() == json::ValueKind::Array;
  RecordShape shape{s.name, array ? std::span<const Field>(s.array_fields) : std::span<const Field>(s.object_fields),
                    true};
  // json::read_record passes the index of the field it reached, which selects the same table
  // entry's member pointer.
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

// The public writers emit the same compact bytes the revision input uses for these values.
void write_text_map(Writer& w, const TextMap& map) {
  through_buffer(w, [&](Out& o) { put_text_map(o, map); });
}

// Writes the whole two-level manifest, not a single entry.
void write_manifest_entry(Writer& w, const Manifest& manifest) {
  through_buffer(w, [&](Out& o) { put_manifest(o, manifest); });
}

void write_source_map_entry(Writer& w, const std::vector<SourceMapEntry>& entries) {
  through_buffer(w, [&](Out& o) { put_source_maps(o, entries); });
}

void write_compiler_diagnostic(Writer& w, const std::vector<CompilerDiagnostic>& diagnostics) {
  through_buffer(w, [&](Out& o) { put_diagnostics(o, diagnostics); });
}

namespace {

// The revision input's own framing around its nested values.
void put_revision_input(Out& o, std::string_view compiler_version, const TextMap& artifacts,
                        const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                        const std::vector<CompilerDiagnostic>& diagnostics, const FormatRegistrySpec& formats,
                        std::string_view formats_revision) {
  // The order here is version, artifacts, manifest, source maps, diagnostics, registry, registry
  // revision; write_sealed_artifact hashes its spans in this same order.
  o.put('[');
  o.string(compiler_version);
  o.put(',');
  put_text_map(o, artifacts);
  o.put(',');
  put_manifest(o, manifest);
  o.put(',');
  put_source_maps(o, source_maps);
  o.put(',');
  put_diagnostics(o, diagnostics);
  o.put(',');
  put_formats(o, formats);
  o.put(',');
  o.string(formats_revision);
  o.put(']');
}

// Where a nested value lies in an artifact text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The artifact text; `revision` is written as given. With `spans`, notes
// where each value of the revision input lies, in the input's order:
// version, bundles, manifest, source maps, diagnostics, registry, registry
// revision.
void put_compile_result(Out& o, json::Buffer& b, const CompileResult& r, std::string_view revision,
                        Span* spans, std::size_t* revision_at) {
  // Piece indices follow the revision input's order, not the artifact's key order, so spans can be
  // hashed in input order.
  enum { kVersion, kArtifacts, kManifest, kSourceMaps, kDiagnostics, kFormats, kFormatsRevision };
  auto value = [&](int piece, auto&& put) {
    // Offsets are taken from b, so b must be the buffer o writes into.
    if (spans) spans[piece].begin = b.size();
    put();
    if (spans) spans[piece].end = b.size();
  };
  o.raw("{\"schema_version\":");
  o.uint(r.schema_version);
  o.raw(",\"compiler_version\":");
  value(kVersion, [&] { o.string(r.compiler_version); });
  o.raw(",\"revision\":");
  // The +1 skips the opening quote, so revision_at points at the first hex digit; this holds
  // because the zeros and hex digits need no escaping.
  if (revision_at) *revision_at = b.size() + 1;
  o.string(revision);
  o.raw(",\"artifacts\":");
  value(kArtifacts, [&] { put_text_map(o, r.artifacts); });
  o.raw(",\"manifest\":");
  value(kManifest, [&] { put_manifest(o, r.manifest); });
  o.raw(",\"source_maps\":");
  value(kSourceMaps, [&] { put_source_maps(o, r.source_maps); });
  o.raw(",\"stats\":");
  // Schema version, revision and stats have no span: they are not part of the revision input.
  put_record(o, r.stats, kStatsMembers);
  o.raw(",\"formats\":");
  value(kFormats, [&] { put_formats(o, r.formats); });
  o.raw(",\"formats_revision\":");
  // The formats revision comes before diagnostics in the text, but after them in the revision
  // input.
  value(kFormatsRevision, [&] { o.string(r.formats_revision); });
  o.raw(",\"diagnostics\":");
  value(kDiagnostics, [&] { put_diagnostics(o, r.diagnostics); });
  o.put('}');
}

// The number of values in the revision input, and of spans recorded.
constexpr std::size_t kPieces = 7;

}  // namespace

std::string artifact_revision_input(std::string_view compiler_version, const TextMap& artifacts,
                                    const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                    const std::vector<CompilerDiagnostic>& diagnostics,
                                    const FormatRegistrySpec& formats, std::string_view formats_revision) {
  json::Buffer b;
  Out o(b);
  put_revision_input(o, compiler_version, artifacts, manifest, source_maps, diagnostics, formats, formats_revision);
  return std::string(b.view());
}

std::string artifact_revision(const CompileResult& r) {
  // The revision is the SHA-256 hex of exactly the bytes artifact_revision_input returns.
  return digest::sha256_hex(artifact_revision_input(r.compiler_version, r.artifacts, r.manifest, r.source_maps,
                                                    r.diagnostics, r.formats, r.formats_revision));
}

std::string write_compile_result(const CompileResult& r) {
  json::Buffer b;
  Out o(b);
  // The stored revision is written as it is, without being recomputed or checked.
  put_compile_result(o, b, r, r.revision, nullptr, nullptr);
  return std::string(b.view());
}

std::string write_sealed_artifact(CompileResult& r) {
  json::Buffer b;
  Out o(b);
  // The revision's 64 hex digits are patched in once the text is hashed.
  const std::string placeholder(64, '0');
  Span spans[kPieces];
  std::size_t revision_at = 0;
  // Writes the artifact once with the placeholder, recording each piece's span and where the
  // revision's digits start.
  put_compile_result(o, b, r, placeholder, spans, &revision_at);
  std::string text(b.view());
  b.release();
  // The revision input is the array of the same bytes in its own order.
  std::string_view view(text);
  digest::Sha256 sha;
  sha.begin();
  // Hashing `[`, piece 0, `,`, piece 1 and so on up to `]` feeds the same bytes
  // artifact_revision_input would build, since each piece comes from the same put functions; so
  // the digest equals artifact_revision(r) without writing the values twice.
  for (std::size_t i = 0; i < kPieces; ++i) {
    sha.update(i == 0 ? "[" : ",");
    sha.update(view.substr(spans[i].begin, spans[i].end - spans[i].begin));
  }
  sha.update("]");
  // The caller's result is updated with the new revision.
  r.revision = sha.finish_hex();
  // The digest has as many characters as the placeholder, so the replacement keeps every other
  // byte in place.
  text.replace(revision_at, placeholder.size(), r.revision);
  return text;
}

Expected<CompileResult, json::ReadError> read_compile_result(std::string_view text_in) {
  CompileResult result;
  Reader r(text_in);
  // json::read_record calls back with the index in kResultFields of each field it reaches.
  bool ok = json::read_record(r, kResultShape, [&](Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_u32(result.schema_version, "u32");
      case 1: return text(rr, result.compiler_version);
      case 2: return text(rr, result.revision);
      case 3: return read_map(rr, result.artifacts, text);
      case 4:
        // The manifest is a map of maps: each outer key holds a map of entries.
        return read_map(rr, result.manifest,
                        [](Reader& r2, KeyedMap<ManifestEntry>& m) { return read_map(r2, m, read_entry); });
      case 5: return read_list(rr, result.source_maps, read_source_map);
      case 6: return read_record(rr, result.stats, kStatsShapes);
      case 7: return read_format_registry(rr, result.formats);
      case 8: return text(rr, result.formats_revision);
      default: return read_list(rr, result.diagnostics, read_diagnostic);
    }
  });
  // A failure while reading a value or in r.finish() returns the reader's stored error.
  if (!ok || !r.finish()) return unexpected(r.error());
  return result;
}

}  // namespace velmo::i18n
