// Text helpers of the template parser: the shared White_Space, ASCII folding
// and NFKC pieces under the parser's names, and the grammar's ASCII trim.
#pragma once
#include <string_view>

#include "platform/text/white_space.h"
#include "platform/unicode/nfkc.h"

namespace velmo::template_parser {

using text::ascii_iequals;
using text::ascii_lower;
using text::ascii_lowercase;
using text::is_blank;
using text::is_white_space;
using text::starts_with_ascii_ci;
using text::trim_white_space;
using unicode::nfkc;

// Only space, tab, line feed and carriage return (the grammar's whitespace
// and the loop directive's trim).
std::string_view trim_ascii_space(std::string_view s) noexcept;

}  // namespace velmo::template_parser
