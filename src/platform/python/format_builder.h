// Builds the layout document of a parsed expression: one function per node
// kind, reading parentheses, trailing commas and comments from the token
// stream (tokens with comments, as tokenize_with_comments gives them).
#pragma once
#include <string_view>
#include <vector>

#include "platform/python/format_doc.h"
#include "platform/python/syntax.h"
#include "platform/python/tokenizer.h"

namespace velmo::python {

// False when a comment could not be kept next to its tokens (the caller then
// keeps the text as written).
bool build_layout(std::string_view source, const Tree& tree, const std::vector<Token>& tokens, layout::Doc& out);

}  // namespace velmo::python
