// The sandbox transform of one Python expression: parse, rewrite every read,
// call, attribute access, subscript, slice, `:=`, f-string and t-string into
// a helper call, refuse what cannot be made safe, and report the variables,
// assignments and comments with positions in the caller's text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/python/syntax.h"
#include "python_safe_eval/records.h"

namespace velmo::safe_eval {

struct TransformOutput {
  std::vector<ExpressionVariable> used_variables;
  std::vector<ExpressionVariable> assigned_variables;
  std::vector<ExpressionComment> comments;
  python::Tree expr;  // the rewritten expression (expr.root); empty in analysis mode
};

// kAnalysisOnly makes the same checks and reports (the same lists, the same
// message for every failure) without building the rewritten expression, for
// callers that only want to know whether the expression is valid and what it
// reads, assigns and holds as comments.
enum class TransformMode { kFull, kAnalysisOnly };

// Parses `wrapped` as one expression; on failure the message is
// "Parse error: {}" with byte ranges moved back into `inner` by `prefix`.
Expected<python::Tree, std::string> parse_wrapped_expression(std::string_view wrapped, std::string_view inner,
                                                              std::size_t prefix);

Expected<TransformOutput, std::string> transform_expression(std::string_view source,
                                                            TransformMode mode = TransformMode::kFull);

// The rewritten expression as Python source, or the parse error / refusal.
Expected<std::string, std::string> safe_eval(std::string_view source);

}  // namespace velmo::safe_eval
