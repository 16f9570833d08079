// The Python backend's expression check: the sandbox transform, keeping its
// reports and dropping the rewritten expression.
#include <utility>

#include "python_safe_eval/transformer.h"
#include "velmo_template_parser/lang/language.h"

namespace velmo::lang {

LangResult<ExpressionAnalysis> python_parse_expression(std::string_view text) {
  // The rewritten expression is not wanted here, only the verdict and the reports.
  auto out = safe_eval::transform_expression(text, safe_eval::TransformMode::kAnalysisOnly);
  VELMO_TRY(out);
  ExpressionAnalysis analysis;
  analysis.used_variables = std::move(out->used_variables);
  analysis.assigned_variables = std::move(out->assigned_variables);
  analysis.comments = std::move(out->comments);
  return analysis;
}

}  // namespace velmo::lang
