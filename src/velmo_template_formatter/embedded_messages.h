// The fixed codes and texts of the embedded-body classification.
#pragma once
#include <string_view>

namespace velmo::template_formatter::embedded_messages {

inline constexpr std::string_view kSuppressedCode = "velmo.format.embedded-suppressed";
inline constexpr std::string_view kLanguageUnsupportedCode = "velmo.format.embedded-language-unsupported";
inline constexpr std::string_view kInterpolationUnsupportedCode = "velmo.format.embedded-interpolation-unsupported";

inline constexpr std::string_view kSuppressed = "embedded body is protected by a formatter directive";
inline constexpr std::string_view kAlternateLanguage = "embedded body has an alternate or dynamic language";
inline constexpr std::string_view kNotValidSource = "embedded body is not valid UTF-8 source";
inline constexpr std::string_view kInterpolation =
    "embedded body contains Velmo interpolation or comment syntax without a context-safe placeholder adapter";
inline constexpr std::string_view kMultilineToken =
    "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely";
inline constexpr std::string_view kLanguageSentinel =
    "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely";

}  // namespace velmo::template_formatter::embedded_messages
