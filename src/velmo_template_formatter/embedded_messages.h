// The fixed codes and texts of the embedded-body classification.
#pragma once
#include <string_view>

namespace velmo::template_formatter::embedded_messages {

// Code of the notice for a body that overlaps a protected range; classification runs this test
// before any other.
inline constexpr std::string_view kSuppressedCode = "velmo.format.embedded-suppressed";
// Shared by three notices: a body language other than JavaScript or CSS, a multiline
// whitespace-sensitive token, and a leading language sentinel.
inline constexpr std::string_view kLanguageUnsupportedCode = "velmo.format.embedded-language-unsupported";
inline constexpr std::string_view kInterpolationUnsupportedCode = "velmo.format.embedded-interpolation-unsupported";

inline constexpr std::string_view kSuppressed = "embedded body is protected by a formatter directive";
inline constexpr std::string_view kAlternateLanguage = "embedded body has an alternate or dynamic language";
// Used for a source error, not a notice: classification stops at once when a body range is not
// well-formed UTF-8.
inline constexpr std::string_view kNotValidSource = "embedded body is not valid UTF-8 source";
inline constexpr std::string_view kInterpolation =
    "embedded body contains Velmo interpolation or comment syntax without a context-safe placeholder adapter";
inline constexpr std::string_view kMultilineToken =
    "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely";
inline constexpr std::string_view kLanguageSentinel =
    "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely";

}  // namespace velmo::template_formatter::embedded_messages

namespace velmo::template_formatter::embedded_messages {

// Code of the notice added for each reply with status unavailable; the notice's message is the
// reply's own.
inline constexpr std::string_view kProviderUnavailableCode = "velmo.format.provider-unavailable";

// Reply shapes.
inline constexpr std::string_view kFormattedWithMessage = "a formatted embedded result cannot carry an error message";
inline constexpr std::string_view kFormattedWithoutText = "a formatted embedded result requires text";
inline constexpr std::string_view kUnchangedWithOutput = "an unchanged embedded result cannot carry output fields";
inline constexpr std::string_view kUnavailableWithOutput = "an unavailable embedded result cannot carry formatted output";
inline constexpr std::string_view kUnavailableWithoutMessage = "an unavailable embedded result requires a message";
inline constexpr std::string_view kErrorWithOutput = "an error embedded result cannot carry formatted output";
inline constexpr std::string_view kErrorWithoutMessage = "an error embedded result requires a message";
// The placeholder is filled by format with the status string exactly as it was received.
inline constexpr std::string_view kUnknownStatus = "unknown embedded result status {}";

// Matching replies to requests.
inline constexpr std::string_view kCountMismatch = "embedded result count {} does not match request count {}";
inline constexpr std::string_view kOtherPlan = "embedded result belongs to a different plan";
inline constexpr std::string_view kUnknownRegion = "unknown embedded region ID {}";
inline constexpr std::string_view kDuplicateResult = "duplicate embedded result for {}";
inline constexpr std::string_view kMissingResult = "missing result for {}";
// Filled with the region ID and the reply's message; this refusal carries the request's range.
inline constexpr std::string_view kProviderFailed = "provider failed for {}: {}";

// Provider texts and the composition.
inline constexpr std::string_view kForbiddenDelimiter = "provider output for {} contains forbidden delimiter {}";
inline constexpr std::string_view kForbiddenVelmoDelimiter = "provider output for {} contains forbidden Velmo delimiter {}";
inline constexpr std::string_view kUnsafeLanguageBytes =
    "provider output for {} contains language bytes that cannot be reframed safely";
// Raised when two formatted requests' ranges intersect once they are sorted by start.
inline constexpr std::string_view kOverlap = "embedded replacement ranges overlap";
inline constexpr std::string_view kRevalidationFailed = "composed embedded output failed Velmo validation: {}";
// Raised when formatting the composed text again does not give it back unchanged.
inline constexpr std::string_view kLayoutChanged = "composed embedded output changed the stable outer Velmo layout";

}  // namespace velmo::template_formatter::embedded_messages
