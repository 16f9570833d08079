// Unicode NFKC normalisation of UTF-8 text (ICU), the form in which the
// Python and template languages compare identifiers.
#pragma once
#include <string>
#include <string_view>

namespace velmo::unicode {

// `text` (valid UTF-8) in NFKC form; ASCII passes through unchanged.
std::string nfkc(std::string_view text);

}  // namespace velmo::unicode
