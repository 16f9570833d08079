// The expression-language name lookup shared by parse_template and
// compile_template.
#pragma once
#include "velmo_core_py/pyapi/ref.h"
#include "velmo_template_parser/lang/language.h"

namespace velmo::py {

// None or absent (nullptr) gives Python; otherwise the exact names python,
// php, js, javascript, go, rust. Raises ValueError for any other text and the
// "argument 'lang'" TypeError for a non-str.
lang::LanguageIndex parse_language_name(PyObject* lang);

}  // namespace velmo::py
