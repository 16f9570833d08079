// The Python backend's code generation: the function text of python_render.
#include <utility>

#include "velmo_template_parser/lang/language.h"
#include "velmo_template_parser/lang/python_render.h"

namespace velmo::lang {

std::string python_generate_code(std::vector<GeneratedValue> values) {
  return render_python_function(std::move(values));
}

}  // namespace velmo::lang
