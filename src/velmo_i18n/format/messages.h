// Every message text and code of locale formatting, in one table.
#pragma once
#include <string_view>

namespace velmo::i18n::msg {

inline constexpr std::string_view kLocaleEmpty = "locale must not be empty";
inline constexpr std::string_view kLocaleInvalid = "invalid Unicode locale identifier {}: {}";

}  // namespace velmo::i18n::msg
