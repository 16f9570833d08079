// Early validation of regular-expression literals: flags and pattern syntax,
// with the legacy (web-compatible) grammar when neither `u` nor `v` is set.
#pragma once
#include <string>
#include <string_view>

namespace velmo::js {

// Returns an empty string when the literal is valid, otherwise the message.
std::string validate_regexp(std::string_view pattern, std::string_view flags);

}  // namespace velmo::js
