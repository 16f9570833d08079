// Helpers shared by the analyses.
#pragma once
#include "platform/javascript/ast.h"

namespace velmo::browser_analysis {

// Removes any number of parentheses around an expression.
js::NodeId strip_parens(const js::Ast& ast, js::NodeId id);

}  // namespace velmo::browser_analysis
