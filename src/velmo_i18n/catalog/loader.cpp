/*
 * Turns compiled artifact records into a LoadedCatalog through a fixed chain of checks, each
 * returning the first error it meets. The chain covers the schema and compiler versions, the
 * format registry's revision, the artifact revision digest and the manifest. It then builds one
 * parsed LocaleBundle per bundle locale and confirms every output's internal message. Only after
 * all of these pass are the records moved into the result and the output index built over them.
 * Both public entry points share this path, and the sealed one skips only the digest
 * recomputation.
 */
#include "velmo_i18n/catalog/loader.h"

#include <memory>

#include "platform/digest/sha256.h"
#include "platform/fluent/parser.h"
#include "platform/limits.h"
#include "platform/strings.h"
#include "velmo_i18n/catalog/messages.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/common/format_registry.h"
#include "velmo_i18n/format/locale_id.h"

namespace velmo::i18n {
namespace {

I18nError manifest_error(std::string message) { return I18nError(codes::kArtifactManifest, std::move(message)); }

// The contract names each parameter of the interface with its type name.
bool contract_matches_interface(const ManifestEntry& e) {
  // Both maps are walked together in their own order, so the sizes must be equal and the names and
  // type names must match pair by pair; an interface parameter `count` of type name Number needs
  // the contract pair (count, Number).
  if (e.contract.size() != e.interface.size()) return false;
  auto c = e.contract.begin();
  for (const auto& [name, metadata] : e.interface) {
    if (c->first != name || c->second != metadata.type_name) return false;
    ++c;
  }
  return true;
}

bool ownership_complete(const ManifestEntry& e) {
  // A zero-length definition range, where start equals end, counts as incomplete, the same as any
  // empty field.
  return !e.owner.empty() && !e.owner_source_locale.empty() && !e.definition_path.empty() &&
         e.definition_start < e.definition_end && !e.internal_id.empty() && !e.selected_layer.empty() &&
         !e.selected_path.empty();
}

Status<I18nError> check_manifest(const Manifest& manifest, const TextMap& artifacts) {
  for (const auto& [locale, outputs] : manifest) {
    VELMO_TRY(check_canonical_locale(locale, texts::kManifestLocaleLabel));
    for (const auto& [output, entry] : outputs) {
      if (!artifacts.contains(entry.bundle_locale))
        return unexpected(manifest_error(format(texts::kMissingBundle, output, entry.bundle_locale)));
      if (!contract_matches_interface(entry))
        return unexpected(I18nError(codes::kArtifactInterface, format(texts::kConflictingContract, output)));
      if (!ownership_complete(entry))
        return unexpected(manifest_error(format(texts::kIncompleteOwnership, output)));
    }
  }
  return Ok{};
}

std::string join_bundle_texts(const TextMap& artifacts) {
  std::string out;
  bool first = true;
  for (const auto& [locale, text] : artifacts) {
    // Separators go only between texts: bundles "a" and "b" join as a, one line feed, b, with no
    // trailing line feed.
    if (!first) out.push_back('\n');
    first = false;
    out += text;
  }
  return out;
}

// A bracketed list of texts joined with ", ".
std::string bracketed(const std::vector<std::string>& items) {
  // The items ["x", "y"] become "[x, y]", and an empty list gives "[]".
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  out += "]";
  return out;
}

Expected<LocaleBundle, I18nError> load_bundle(const std::string& locale_text, const std::string& source,
                                              const FormatRegistry& registry) {
  auto tag = locale::parse_language_tag(locale_text);
  if (!tag)
    return unexpected(I18nError(codes::kArtifactLocale,
                                format(texts::kArtifactLocale, locale_text, locale::tag_error_text(tag.error()))));
  // The Fluent bundle takes the language identifier only; plural rules and
  // NUMBER take the whole locale, extensions included.
  std::string language = locale::to_string(tag->id);
  // Only the language identifier is reparsed, to build the bundle's Fluent locale, while the full
  // `tag` with its extensions goes to build_locale_bundle.
  auto fluent_locale = locale::parse_language_tag(language);
  if (!fluent_locale)
    return unexpected(I18nError(codes::kArtifactLocale, format(texts::kFluentLocale, locale_text,
                                                               locale::tag_error_text(fluent_locale.error()))));
  LocaleBundle bundle(locale::to_string(fluent_locale->id));
  // Isolation is off for every loaded bundle, so the resolver adds no U+2068/U+2069 around
  // placeables; VELMO_TEXT and NUMBER still add their own.
  bundle.set_use_isolating(false);
  VELMO_TRY(build_locale_bundle(bundle, *tag, registry));
  auto resource =
      fluent::parse_resource(std::make_shared<const std::string>(source), limits::kMaxFluentCompiledNesting);
  if (!resource) {
    const fluent::ParseError& e = resource.error();
    // parse_resource yields a single error, which is wrapped as a one-item list in the same
    // bracketed form as the conflicts.
    std::vector<std::string> errors{format(texts::kSourceErrorItem, e.message(), e.range.start, e.range.end)};
    return unexpected(I18nError(codes::kArtifactSource, format(texts::kArtifactSource, bracketed(errors))));
  }
  auto conflicts = bundle.add_resource(std::make_shared<const fluent::Resource>(std::move(*resource)));
  // Any conflict fails the load, even though add_resource has already kept the first claimant of
  // each id.
  if (!conflicts.empty())
    return unexpected(I18nError(codes::kArtifactConflict, format(texts::kArtifactConflict, bracketed(conflicts))));
  return bundle;
}

Status<I18nError> check_internal_messages(const Manifest& manifest, const KeyedMap<LocaleBundle>& bundles) {
  for (const auto& [locale, outputs] : manifest) {
    for (const auto& [output, entry] : outputs) {
      auto bundle = bundles.find(entry.bundle_locale);
      const fluent::Message* m = bundle == bundles.end() ? nullptr : bundle->second.message(entry.internal_id);
      // A message without a value (attributes only) counts as missing, the same as an absent
      // message or bundle.
      if (!m || !m->value)
        return unexpected(manifest_error(format(texts::kMissingInternalMessage, output, locale, entry.internal_id)));
    }
  }
  return Ok{};
}

}  // namespace

I18nError internal_json_error(const json::ReadError& error) { return I18nError(codes::kInternalJson, error.text()); }

namespace {

// Steps after the read. `sealed`: the records are those the revision was
// just computed over (write_sealed_artifact), so the rebuilt input would be
// those very bytes and its digest the revision itself.
Expected<LoadedCatalog, I18nError> load_records(CompileResult r, bool sealed) {
  if (r.schema_version != kArtifactSchemaVersion)
    return unexpected(I18nError(codes::kArtifactVersion,
                                format(texts::kArtifactVersion, kArtifactSchemaVersion, r.schema_version)));
  if (r.compiler_version != kCompilerVersion)
    return unexpected(I18nError(codes::kCompilerVersionMismatch,
                                format(texts::kCompilerVersionMismatch, r.compiler_version, kCompilerVersion)));
  auto registry = build_format_registry(r.formats);
  VELMO_TRY(registry);
  // The rebuilt registry's revision must equal the recorded one; the artifact digest below is then
  // computed over that revision.
  if (registry->revision != r.formats_revision)
    return unexpected(I18nError(codes::kFormatRevision, std::string(texts::kFormatRevision)));
  if (!sealed) {
    std::string input = artifact_revision_input(r.compiler_version, r.artifacts, r.manifest, r.source_maps,
                                                r.diagnostics, r.formats, registry->revision);
    if (digest::sha256_hex(input) != r.revision)
      return unexpected(I18nError(codes::kArtifactRevision, std::string(texts::kArtifactRevision)));
  }
  VELMO_TRY(check_manifest(r.manifest, r.artifacts));

  LoadedCatalog out;
  out.joined_bundle_text = join_bundle_texts(r.artifacts);
  for (const auto& [locale, source] : r.artifacts) {
    auto bundle = load_bundle(locale, source, *registry);
    VELMO_TRY(bundle);
    // A failing bundle returns at once, dropping `out` and the bundles built so far.
    out.bundles.emplace(locale, std::move(*bundle));
  }
  VELMO_TRY(check_internal_messages(r.manifest, out.bundles));
  out.revision = std::move(r.revision);
  out.format_registry = std::move(*registry);
  out.manifest = std::move(r.manifest);
  out.artifacts = std::move(r.artifacts);
  // The index is built last, once the manifest and bundles sit in `out`, because it refers into
  // those maps and not into `r`.
  out.outputs = build_output_index(out.manifest, out.bundles);
  return out;
}

}  // namespace

Expected<LoadedCatalog, I18nError> load_compiled_artifact(std::string_view text) {
  auto read = read_compile_result(text);
  // Only reader failures carry I18N_ARTIFACT_JSON; every step after the read reports its own code.
  if (!read) return unexpected(I18nError(codes::kArtifactJson, format(texts::kArtifactJson, read.error().text())));
  return load_records(std::move(*read), false);
}

Expected<LoadedCatalog, I18nError> load_written_artifact(CompileResult written) {
  return load_records(std::move(written), true);
}

}  // namespace velmo::i18n
