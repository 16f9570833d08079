// The codes and message texts of message resolution and rich resolution.
// `{}` marks the place of the inserted value (velmo::format).
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
// Returned when either the locale or the output key is absent; the text is filled with the key,
// then the locale.
inline constexpr std::string_view kOutputMissing = "I18N_OUTPUT_MISSING";
// Used only after both the plain scanner and the full reader reject the arguments, or in rich
// resolution when the full reader fails.
inline constexpr std::string_view kArgumentJson = "I18N_ARGUMENT_JSON";
// The argument names must equal the contract's names exactly. The text shows both sets, for
// example {"a", "b"}.
inline constexpr std::string_view kArgumentSet = "I18N_ARGUMENT_SET";
// Raised for a parameter whose declared type is none of the six known source type names.
inline constexpr std::string_view kArgumentTypeUnsupported = "I18N_ARGUMENT_TYPE_UNSUPPORTED";
// Raised when the wire type differs from the one the source type accepts; a scalar parameter
// accepts decimal, str or int.
inline constexpr std::string_view kArgumentTag = "I18N_ARGUMENT_TAG";
// The bidi and paragraph checks run only when a value is not entirely printable ASCII.
inline constexpr std::string_view kArgumentBidi = "I18N_ARGUMENT_BIDI";
inline constexpr std::string_view kArgumentParagraph = "I18N_ARGUMENT_PARAGRAPH";
// The syntax check runs last, after the tag and character checks have passed.
inline constexpr std::string_view kArgumentValue = "I18N_ARGUMENT_VALUE";
// The three artifact codes are checked only after all arguments have passed.
inline constexpr std::string_view kArtifactBundle = "I18N_ARTIFACT_BUNDLE";
inline constexpr std::string_view kArtifactMessage = "I18N_ARTIFACT_MESSAGE";
inline constexpr std::string_view kArtifactValue = "I18N_ARTIFACT_VALUE";
inline constexpr std::string_view kFormat = "I18N_FORMAT";
// Each of the rich codes is raised by rich resolution before any message is formatted.
inline constexpr std::string_view kSlotNamesJson = "I18N_SLOT_NAMES_JSON";
inline constexpr std::string_view kSlotSet = "I18N_SLOT_SET";
inline constexpr std::string_view kSlotArgumentCollision = "I18N_SLOT_ARGUMENT_COLLISION";
inline constexpr std::string_view kRandom = "I18N_RANDOM";
inline constexpr std::string_view kSlotMarkerCollision = "I18N_SLOT_MARKER_COLLISION";
// The code of the compiler's path check too; this is the check of a resolved text.
inline constexpr std::string_view kResolvedSlotMissing = "I18N_REQUIRED_SLOT_MISSING";
}  // namespace codes

namespace texts {
inline constexpr std::string_view kOutputMissing = "no compiled output {} for {}";  // output key, locale
inline constexpr std::string_view kArgumentJson = "invalid message args: {}";      // reader text
inline constexpr std::string_view kArgumentSet = "message {} expected args {}, got {}";  // key, two name sets
// The "$" placed before a `{}` prints the parameter as "$name".
inline constexpr std::string_view kArgumentTypeUnsupported = "unsupported source type {} for ${}";
inline constexpr std::string_view kArgumentScalarTag = "${} expects a safe scalar wire type, got {}";
inline constexpr std::string_view kArgumentTag = "${} expects wire type {}, got {}";
inline constexpr std::string_view kArgumentBidi = "${} contains a prohibited bidi-control character";
inline constexpr std::string_view kArgumentParagraph = "${} contains a paragraph boundary";
inline constexpr std::string_view kArgumentValue = "${} has an invalid {} wire value";  // name, source type
inline constexpr std::string_view kArtifactBundle = "manifest points to a missing bundle";
inline constexpr std::string_view kArtifactMessage = "manifest points to a missing message";
inline constexpr std::string_view kArtifactValue = "linked internal message has no value";
inline constexpr std::string_view kFormat = "message format failed: {}";  // the error list
inline constexpr std::string_view kSlotNamesJson = "invalid Slot-name set: {}";  // reader text
inline constexpr std::string_view kSlotSet = "message {} expected Slots {}, got {}";
inline constexpr std::string_view kSlotArgumentCollision = "Slot names must not also appear in scalar message arguments";
inline constexpr std::string_view kRandom = "could not create a Slot marker: {}";
// Formatted first and then nested into kRandom's place.
inline constexpr std::string_view kRandomOsError = "OS Error: {}";  // errno
inline constexpr std::string_view kSlotMarkerCollision = "could not create a collision-free Slot marker";
inline constexpr std::string_view kResolvedSlotMissing = "resolved rich message omitted required Slot ${}";
}  // namespace texts

}  // namespace velmo::i18n
