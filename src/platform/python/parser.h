// The Python expression parser (the eval-mode grammar of Python 3.14: every
// expression form, f-strings with the 3.12 grammar, t-strings). Identifiers
// come out in NFKC form; every node carries the interpreter's byte range.
// Nesting is bounded (limits.h): deep input gives a ParseError, never a deep
// recursion.
#pragma once
#include <string_view>

#include "platform/expected.h"
#include "platform/python/parse_error.h"
#include "platform/python/syntax.h"
#include "platform/python/tokenizer.h"

namespace velmo::python {

// Parses `source` as `ast.parse(source, mode="eval")` does. The tree's root is
// the body of the Expression.
Expected<Tree, ParseError> parse_expression(std::string_view source);
// The same over the tokens that `tokenize` gave for `source`.
Expected<Tree, ParseError> parse_expression(std::string_view source, std::vector<Token> tokens);

// The interpreter's description of an expression kind in "cannot assign to
// {}" messages ("function call", "literal", "True"...).
std::string_view expression_description(const Tree& tree, NodeId id);

}  // namespace velmo::python
