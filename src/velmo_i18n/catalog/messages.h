// The codes and message texts of loading a compiled artifact and equipping
// its locale bundles. `{}` marks the place of the inserted value
// (velmo::format); values are inserted as they are.
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
// Used when read_compile_result refuses the text; kArtifactJson then carries the reader's own
// error text.
inline constexpr std::string_view kArtifactJson = "I18N_ARTIFACT_JSON";
inline constexpr std::string_view kArtifactVersion = "I18N_ARTIFACT_VERSION";
inline constexpr std::string_view kCompilerVersionMismatch = "I18N_COMPILER_VERSION";
inline constexpr std::string_view kFormatRevision = "I18N_FORMAT_REVISION";
// Reported when the SHA-256 of the rebuilt revision input differs from the recorded revision; a
// sealed load skips that digest, so it never reports this.
inline constexpr std::string_view kArtifactRevision = "I18N_ARTIFACT_REVISION";
inline constexpr std::string_view kArtifactManifest = "I18N_ARTIFACT_MANIFEST";
// The one manifest failure with its own code, a contract that does not pair with the interface;
// missing bundles and incomplete ownership use I18N_ARTIFACT_MANIFEST.
inline constexpr std::string_view kArtifactInterface = "I18N_ARTIFACT_INTERFACE";
// Covers both the full artifact locale and its reparsed language identifier, which kArtifactLocale
// and kFluentLocale tell apart.
inline constexpr std::string_view kArtifactLocale = "I18N_ARTIFACT_LOCALE";
inline constexpr std::string_view kPluralData = "I18N_PLURAL_DATA";
inline constexpr std::string_view kArtifactSource = "I18N_ARTIFACT_SOURCE";
inline constexpr std::string_view kArtifactConflict = "I18N_ARTIFACT_CONFLICT";
}  // namespace codes

namespace texts {
inline constexpr std::string_view kArtifactJson = "invalid compiled artifact: {}";  // reader text
// The expected version comes first, then the version found in the artifact.
inline constexpr std::string_view kArtifactVersion = "expected compiled schema {}, got {}";
// The artifact's compiler version comes first, then the runtime's kCompilerVersion.
inline constexpr std::string_view kCompilerVersionMismatch = "artifact compiler version {} does not match runtime version {}";
inline constexpr std::string_view kFormatRevision = "compiled format registry revision does not match its contents";
inline constexpr std::string_view kArtifactRevision =
    "compiled artifact revision does not match its semantic contents";
// Not a message but the label handed to check_canonical_locale for manifest locales.
inline constexpr std::string_view kManifestLocaleLabel = "artifact manifest locale";
inline constexpr std::string_view kMissingBundle = "manifest output {} selects missing bundle {}";
inline constexpr std::string_view kConflictingContract = "manifest output {} has conflicting contract metadata";
inline constexpr std::string_view kIncompleteOwnership = "manifest output {} has incomplete ownership metadata";
inline constexpr std::string_view kArtifactLocale = "invalid artifact locale {}: {}";
inline constexpr std::string_view kFluentLocale = "invalid Fluent locale {}: {}";
inline constexpr std::string_view kCardinalPluralData = "could not load cardinal plural rules for {}: {}";
inline constexpr std::string_view kOrdinalPluralData = "could not load ordinal plural rules for {}: {}";
// Always filled with one parse error inside brackets, such as "[<description> at bytes 3..7]".
inline constexpr std::string_view kArtifactSource = "invalid linked artifact: {}";  // list of parse errors
inline constexpr std::string_view kArtifactConflict = "artifact resource conflict: {}";  // list of conflicts
inline constexpr std::string_view kMissingInternalMessage = "manifest output {} for {} selects missing internal message {}";

// One element of those lists.
inline constexpr std::string_view kSourceErrorItem = "{} at bytes {}..{}";  // description, range
// The newcomer comes first, then the entry that kept the id, as in "term -brand conflicts with
// message brand".
inline constexpr std::string_view kConflictItem = "{} {} conflicts with {} {}";  // kind, id, kind, id
}  // namespace texts

}  // namespace velmo::i18n
