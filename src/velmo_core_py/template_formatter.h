// The formatter's errors as the Python exception TemplateFormatError; shared
// by every binding of the template_formatter submodule.
#pragma once
#include <string_view>

#include "velmo_core_py/pyapi/ref.h"
#include "velmo_template_formatter/format_error.h"

namespace velmo::py {

// The exception object to raise for a formatter refusal (the error is
// consumed). When setting an attribute fails, that failure's exception is
// returned instead.
Ref format_error_to_python(template_formatter::FormatError&& error);
// A refusal of a provider's reply: code "velmo.format.provider-invalid".
Ref provider_invalid_error_to_python(std::string_view message);

}  // namespace velmo::py
