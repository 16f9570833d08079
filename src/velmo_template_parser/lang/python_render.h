// Python source text of the compiler's runtime values.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_parser/lang/generated_value.h"

namespace velmo::lang {

// Appends the Python source of one value. Str values become triple-quoted
// literals and QuotedName values double-quoted ones; both are escaped so that
// the literal holds exactly the value's text whatever it contains.
void render_python_value(std::string& out, const GeneratedValue& value);

// The `generate_template()` function returning the list of `values`.
std::string render_python_function(std::vector<GeneratedValue> values);

}  // namespace velmo::lang
