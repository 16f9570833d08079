// The static name of a property key: the text that the key denotes when it
// is fixed at parse time (computed keys included).
#pragma once
#include <optional>
#include <string>

#include "platform/javascript/ast.h"

namespace velmo::js {

// `computed` tells whether the key was written in brackets.
std::optional<std::string> static_key_name(const Ast& ast, NodeId key, bool computed);

// A number in plain decimal notation with the fewest digits that read back
// to the same value (no exponent): 0x10 -> "16", 1.50 -> "1.5", 1e3 -> "1000".
std::string plain_decimal(double value);

}  // namespace velmo::js
