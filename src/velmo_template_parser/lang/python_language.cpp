#include "velmo_template_parser/lang/language.h"

namespace velmo::lang {

LangResult<ExpressionAnalysis> python_parse_expression(std::string_view) {
  return unexpected(std::string("Python expressions are not supported yet"));
}

}  // namespace velmo::lang
