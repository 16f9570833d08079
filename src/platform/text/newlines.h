// Line-end normalisation of source text, as the JavaScript and Python lexers
// define it for raw template text and string literals.
#pragma once
#include <string>
#include <string_view>

namespace velmo::text {

// `s` with every CR LF pair and every lone CR replaced by one LF.
std::string normalize_newlines(std::string_view s);

}  // namespace velmo::text
