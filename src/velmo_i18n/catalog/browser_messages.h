// The codes and message texts of the browser artifact of a compiled catalog.
// `{}` marks the place of the inserted value (velmo::format); values are
// inserted as they are, without quotes.
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
inline constexpr std::string_view kBrowserRequestJson = "I18N_BROWSER_REQUEST_JSON";
inline constexpr std::string_view kBrowserLocale = "I18N_BROWSER_LOCALE";
inline constexpr std::string_view kBrowserOutput = "I18N_BROWSER_OUTPUT";
inline constexpr std::string_view kBrowserMessage = "I18N_BROWSER_MESSAGE";
inline constexpr std::string_view kBrowserBundle = "I18N_BROWSER_BUNDLE";
}  // namespace codes

namespace texts {
inline constexpr std::string_view kBrowserRuntime = "@fluent/bundle@0.19.1";
inline constexpr std::string_view kBrowserRequestJson = "invalid browser artifact request: {}";  // reader text
inline constexpr std::string_view kBrowserLocale = "browser artifact locale {} is not compiled";
inline constexpr std::string_view kBrowserOutputRepeated = "browser output {} is empty or repeated";
inline constexpr std::string_view kBrowserMessageRepeated = "browser message {} is empty or repeated";
inline constexpr std::string_view kBrowserMessageUnknown = "unknown browser message {} for locale {}";
inline constexpr std::string_view kBrowserOutputUnknown = "unknown browser output {} for locale {}";
inline constexpr std::string_view kBrowserBundleMissing = "browser partition refers to missing bundle {}";
inline constexpr std::string_view kBrowserBundleParse = "could not parse checked browser bundle: {}";  // error list
inline constexpr std::string_view kBrowserBundleEntry = "checked browser bundle contains a non-message entry";
inline constexpr std::string_view kBrowserClosureMissing =
    "browser bundle closure refers to missing internal message {}";
}  // namespace texts

}  // namespace velmo::i18n
