// The fixed texts of the sandbox rewrite and the parse step. `{}` marks the
// place of the inserted value (velmo::format).
#pragma once
#include <string_view>

namespace velmo::safe_eval::messages {

inline constexpr std::string_view kParseError = "Parse error: {}";
inline constexpr std::string_view kUnsupportedExpression = "Validation Error: Unsupported expression: {}";
inline constexpr std::string_view kNamedExpressionTarget =
    "Validation Error: Named expression target must be a simple variable name";
inline constexpr std::string_view kRebindComprehensionVariable =
    "SyntaxError: assignment expression cannot rebind comprehension iteration variable '{}'";
inline constexpr std::string_view kRebindLambdaParameter =
    "SyntaxError: assignment expression cannot rebind lambda parameter '{}'";
inline constexpr std::string_view kAsyncComprehension =
    "Validation Error: Async comprehensions are not allowed for security reasons";
inline constexpr std::string_view kUnsupportedComprehensionTarget =
    "Validation Error: Unsupported target type in comprehension: {}";
// A rewrite deeper than the rewriter walks, or whose text nests brackets
// deeper than the interpreter reads.
inline constexpr std::string_view kNestedTooDeeply = "Validation Error: Expression is nested too deeply";
// A binding that would capture a name the rewritten code itself calls
// (`context`, `source` or a helper) inside its scope.
inline constexpr std::string_view kShadowingLambdaParameter =
    "Validation Error: Lambda parameter '{}' shadows a name that the sandboxed expression uses";
inline constexpr std::string_view kShadowingComprehensionTarget =
    "Validation Error: Comprehension target '{}' shadows a name that the sandboxed expression uses";

}  // namespace velmo::safe_eval::messages
