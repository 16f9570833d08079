// Parsing an ECMAScript module (strict mode code, `import`/`export` and
// top-level `await`, no JSX, no TypeScript) into a syntax tree whose nodes
// carry exact UTF-8 byte spans, with the early errors that the grammar's
// context decides. Binding-level early errors (redeclarations, undeclared
// exports) are checked by the scope analysis.
#pragma once
#include <string_view>

#include "platform/expected.h"
#include "platform/javascript/ast.h"
#include "platform/javascript/error.h"

namespace velmo::js {

// The returned tree refers to `source`, which must outlive it.
Expected<Ast, SyntaxError> parse_module(std::string_view source);

}  // namespace velmo::js
