// A diagnostic dump of syntax-tree nodes in the interpreter's vocabulary,
// laid out as `ast.dump(node)` of CPython 3.11 lays it out: it begins with
// the node kind and an opening parenthesis ("Await(value=Name(id='x',
// ctx=Load()))"); absent optional fields are left out, lists always shown.
#pragma once
#include <string>

#include "platform/python/syntax.h"

namespace velmo::python {

std::string dump(const Tree& tree, NodeId id);
// "Expression(body=...)" for the tree's root.
std::string dump_expression(const Tree& tree);
// The repr() of a Constant's value ("1", "'a'", "b'x'", "1e+16", "None").
std::string constant_repr(const Node& constant);

}  // namespace velmo::python
