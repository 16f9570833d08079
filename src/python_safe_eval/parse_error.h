// Moving the byte ranges of a parse-error message from wrapped-text
// coordinates back to the caller's text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::safe_eval {

// Rewrites every "byte range A..B" (A and B runs of decimal digits) of
// `message`, left to right and without overlap: both numbers lose `prefix`
// (saturating at 0), and when the moved range is non-empty and lies inside
// `inner` its text is appended in single quotes.
std::string repair_byte_ranges(std::string_view message, std::string_view inner, std::size_t prefix);

}  // namespace velmo::safe_eval
