// The message texts of TextCatalog's errors. `{}` marks the place of the
// inserted value (velmo::format); "quoted" says the value takes the quoted form.
#pragma once
#include <string_view>

namespace velmo::i18n::texts {

inline constexpr std::string_view kTextInvalidLocale = "invalid Fluent locale {}: {}";  // quoted locale, reason
inline constexpr std::string_view kTextInvalidSource = "invalid Fluent source in {}: {}";  // origin, detail
inline constexpr std::string_view kTextUnsupportedExpression =
    "unsupported Fluent expression in {}, message {}{}; TextCatalog accepts only text values and attributes";
inline constexpr std::string_view kTextUnsupportedTerm =
    "unsupported Fluent term {} in {}; use CatalogCompiler for linked terms";  // quoted id, origin
inline constexpr std::string_view kTextDuplicateMessage = "duplicate Fluent message ID {} in {}";  // quoted id, origin
inline constexpr std::string_view kTextDuplicateAttribute =
    "duplicate Fluent attribute {} on message {} in {}";  // quoted name, quoted id, origin
inline constexpr std::string_view kTextBidiControl = "authored bidi-control character in {}, message {}{}";
inline constexpr std::string_view kTextInstallFailed = "could not install Fluent source {}: {}";  // origin, detail
inline constexpr std::string_view kTextUnknownMessage = "unknown Fluent message ID {}";  // quoted id
inline constexpr std::string_view kTextMissingPart = "message {} has no {}";  // quoted id, part
inline constexpr std::string_view kTextFormatFailed = "could not format Fluent message {}: {}";  // quoted id, detail

inline constexpr std::string_view kTextMainValue = "main value";
inline constexpr std::string_view kTextAttributePart = "attribute {}";  // quoted name
// The reason when the bundle refuses its locale.
inline constexpr std::string_view kTextBundleLocaleReason = "Parser error: {}";
// One parse error of a detail list: description, its range, the entry it spoiled.
inline constexpr std::string_view kTextSourceError = "{} at bytes {}..{} in entry {}..{}";

}  // namespace velmo::i18n::texts
