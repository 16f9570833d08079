// The compiled artifact: the records of a compiled project catalog, their
// exact compact JSON, the revision computed over their content, and the
// reader that turns an artifact text back into the records.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "velmo_i18n/common/registry.h"

namespace velmo::i18n {

inline constexpr uint32_t kArtifactSchemaVersion = 1;
inline constexpr std::string_view kCompilerVersion = "0.1.0";

// Keys ordered by their bytes.
template <class V>
using KeyedMap = std::map<std::string, V, std::less<>>;
using TextMap = KeyedMap<std::string>;

struct ParameterDeclarationMetadata {
  std::string path;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t line = 0;
  uint64_t column = 0;
  std::optional<std::string> description;
  bool annotated = false;
};

struct ParameterMetadata {
  std::string type_name;
  bool direct = false;
  std::vector<ParameterDeclarationMetadata> declarations;
};

struct ManifestEntry {
  std::string owner;
  std::string owner_source_locale;
  std::string definition_path;
  uint64_t definition_start = 0;
  uint64_t definition_end = 0;
  uint64_t definition_line = 0;
  uint64_t definition_column = 0;
  std::string bundle_locale;
  std::string internal_id;
  TextMap contract;
  KeyedMap<ParameterMetadata> interface;
  std::string selected_layer;
  std::string selected_path;
};

// Locale to (output key to entry).
using Manifest = KeyedMap<KeyedMap<ManifestEntry>>;

struct SourceMapEntry {
  std::string output;
  std::string internal_id;
  std::string authored_path;
  uint64_t authored_start = 0;
  uint64_t authored_end = 0;
  uint64_t authored_line = 0;
  uint64_t authored_column = 0;
  std::string generated_locale;
  uint64_t generated_start = 0;
  uint64_t generated_end = 0;
  uint64_t generated_line = 0;
  uint64_t generated_column = 0;
  std::string kind;
  std::optional<std::string> detail;
};

struct CompileStats {
  uint64_t parsed_catalogs = 0;
  uint64_t reused_catalogs = 0;
  uint64_t invalidated_catalogs = 0;
  uint64_t evicted_catalogs = 0;
  uint64_t linked_outputs = 0;
};

struct CompilerDiagnostic {
  std::string code;
  std::string severity;
  std::string message;
  std::string path;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t line = 0;
  uint64_t column = 0;
  std::string message_id;
};

struct CompileResult {
  uint32_t schema_version = kArtifactSchemaVersion;
  std::string compiler_version{kCompilerVersion};
  std::string revision;
  TextMap artifacts;  // bundle locale to compiled Fluent text
  Manifest manifest;
  std::vector<SourceMapEntry> source_maps;
  CompileStats stats;
  FormatRegistrySpec formats;
  std::string formats_revision;
  std::vector<CompilerDiagnostic> diagnostics;
};

// The nested values, each appended as one JSON value.
void write_text_map(json::Writer& w, const TextMap& map);
void write_manifest_entry(json::Writer& w, const Manifest& manifest);
void write_source_map_entry(json::Writer& w, const std::vector<SourceMapEntry>& entries);
void write_compiler_diagnostic(json::Writer& w, const std::vector<CompilerDiagnostic>& diagnostics);

// The canonical array whose SHA-256 is the artifact revision: version,
// bundles, manifest, source maps, diagnostics, registry, registry revision.
std::string artifact_revision_input(std::string_view compiler_version, const TextMap& artifacts,
                                    const Manifest& manifest, const std::vector<SourceMapEntry>& source_maps,
                                    const std::vector<CompilerDiagnostic>& diagnostics,
                                    const FormatRegistrySpec& formats, std::string_view formats_revision);
// SHA-256 of artifact_revision_input over the result's content.
std::string artifact_revision(const CompileResult& result);

// The whole artifact text, compact, keys in record order.
std::string write_compile_result(const CompileResult& result);

// The artifact text of a finished result, written once: its revision is the
// SHA-256 of the revision input, hashed from the very bytes of the nested
// values in the text, in the input's order. Sets `result.revision` (equal to
// artifact_revision) and returns the text that write_compile_result gives.
std::string write_sealed_artifact(CompileResult& result);

// Reads an artifact text; extra keys inside records are skipped (within the
// reader's nesting limit). The error is the reader's.
Expected<CompileResult, json::ReadError> read_compile_result(std::string_view text);

}  // namespace velmo::i18n
