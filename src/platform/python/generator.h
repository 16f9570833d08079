// The source generator: writes an expression tree back as Python source in
// canonical form. Parentheses come from a precedence table (a node is wrapped
// only when its precedence is below what its position demands), spacing is
// fixed, and literals are written exactly: integers of any size, shortest
// round-trip floats, 1e309 for infinity, strings and bytes as repr() writes
// them (lone surrogates escaped), f-strings and t-strings with the 3.12 rules.
// The output equals what `ast.unparse` of CPython 3.13 writes for the tree,
// except where that text would not parse back to the same tree: identifiers
// that normalise to keywords, and t-string interpolations (written with their
// expression's text as written).
#pragma once
#include <string>

#include "platform/expected.h"
#include "platform/python/syntax.h"

namespace velmo::python {

// Source of the expression rooted at `id`, at the outermost level (not a
// statement). Fails only for a tree deeper than the output limit or a node
// that cannot stand where it stands (such as a non-str constant in an f-string).
Expected<std::string, std::string> unparse(const Tree& tree, NodeId id);

}  // namespace velmo::python
