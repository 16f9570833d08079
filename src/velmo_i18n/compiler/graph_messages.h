// The codes and message texts of the reference walks, the checks over them
// and the compile driver's last phases. `{}` marks the place of the inserted
// value (velmo::format); "quoted" says the value takes the quoted form.
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
inline constexpr std::string_view kOwnerSourceOutputMissing = "I18N_OWNER_SOURCE_OUTPUT_MISSING";
inline constexpr std::string_view kReferenceCycle = "I18N_REFERENCE_CYCLE";
inline constexpr std::string_view kReferenceDepth = "I18N_REFERENCE_DEPTH";
inline constexpr std::string_view kParamMissing = "I18N_PARAM_MISSING";
inline constexpr std::string_view kTransitiveTypeConflict = "I18N_TRANSITIVE_TYPE_CONFLICT";
inline constexpr std::string_view kUnsupportedTermVariable = "I18N_UNSUPPORTED_TERM_VARIABLE";
inline constexpr std::string_view kCandidateIncomplete = "I18N_CANDIDATE_INCOMPLETE";
inline constexpr std::string_view kTranslationVariableAdded = "I18N_TRANSLATION_VARIABLE_ADDED";
inline constexpr std::string_view kTranslationReferenceArgumentAdded = "I18N_TRANSLATION_REFERENCE_ARGUMENT_ADDED";
inline constexpr std::string_view kTranslationReferenceTypeConflict = "I18N_TRANSLATION_REFERENCE_TYPE_CONFLICT";
inline constexpr std::string_view kSlotSelector = "I18N_SLOT_SELECTOR";
inline constexpr std::string_view kSlotFunction = "I18N_SLOT_FUNCTION";
inline constexpr std::string_view kSlotNested = "I18N_SLOT_NESTED";
inline constexpr std::string_view kRequiredSlotMissing = "I18N_REQUIRED_SLOT_MISSING";
inline constexpr std::string_view kInternalIdCollision = "I18N_INTERNAL_ID_COLLISION";
inline constexpr std::string_view kFormatUnratified = "I18N_FORMAT_UNRATIFIED";
inline constexpr std::string_view kMissingParamType = "velmo.i18n.missing-param-type";
}  // namespace codes

namespace texts {
inline constexpr std::string_view kOwnerSourceOutputMissing = "owner source is missing output {}";
inline constexpr std::string_view kPublicReferenceCycle = "public reference cycle reaches {}";
inline constexpr std::string_view kTermReferenceCycle = "message/term reference cycle reaches {}";
// The bound, then the node that would pass it (quoted).
inline constexpr std::string_view kReferenceDepth = "reference chain is deeper than {} references at {}";

// Source interfaces.
inline constexpr std::string_view kParamMissing = "message {} uses ${} without an @param declaration";  // quoted id
inline constexpr std::string_view kTransitiveTypeConflict = "${} is inherited as both {} and {}";
inline constexpr std::string_view kMissingPrivateTerm = "source message references missing private term -{}";
inline constexpr std::string_view kUnsupportedTermVariable =
    "private term -{} uses variables; parameterized private terms are not supported yet";

// Reference checks (outputs and locales quoted).
inline constexpr std::string_view kUnknownMessage = "unknown message {}";
inline constexpr std::string_view kLocaleMissingOutput = "locale {} is missing {}";
inline constexpr std::string_view kLocaleMissingTerm = "locale {} layer {} is missing private term -{}";
inline constexpr std::string_view kTranslationVariableAdded = "translation of {} introduces undeclared variable ${}";
inline constexpr std::string_view kTranslationReferenceArgumentAdded =
    "translation graph for {} introduces ${} through public reference {}";
inline constexpr std::string_view kTranslationReferenceTypeConflict =
    "translation graph for {} needs ${} as {}, but its source interface declares {}";

// Slot checks.
inline constexpr std::string_view kSlotSelector = "Slot values cannot be selectors";
inline constexpr std::string_view kSlotFunction = "Slot values cannot be passed to authored Fluent functions";
inline constexpr std::string_view kSlotNested = "Slot values must be direct standalone placeables";
inline constexpr std::string_view kRequiredSlotMissing = "translation of {} omits required Slot ${} on a reachable path";

// Missing parameter types (a warning, not an error).
inline constexpr std::string_view kMissingParamType = "Message {} uses ${} without an @param type declaration.";

// The resolver's limits at compile: the output (quoted), then the
// resolver's own text of the limit.
inline constexpr std::string_view kResolveBound = "output {} can fail to format: {}";

// Bundles, the format gate and source maps.
inline constexpr std::string_view kMessageIdCollision = "internal ID {} identifies different messages";  // quoted
inline constexpr std::string_view kTermIdCollision = "internal term ID {} identifies different terms";   // quoted
inline constexpr std::string_view kDatetimeUnratified =
    "DATETIME in Fluent messages is not available until time-zone conversion and browser parity are checked";
inline constexpr std::string_view kNumberWithoutProfile = "number operation omitted its profile";
inline constexpr std::string_view kGeneratedRange = "generated operation range {}..{} is invalid";
}  // namespace texts

}  // namespace velmo::i18n
