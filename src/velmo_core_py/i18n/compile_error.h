// The one conversion of an I18nError into the Python exception
// I18nCompileError: the message as its argument, the attributes `code` and
// `diagnostic_json` (the whole record as compact JSON).
#pragma once
#include "velmo_core_py/pyapi/ref.h"
#include "velmo_i18n/common/error.h"

namespace velmo::py {

// The exception instance for one record (consumed).
Ref compile_error(i18n::I18nError error);
// Sets that exception and throws ErrorAlreadySet.
[[noreturn]] void raise_compile_error(i18n::I18nError error);

}  // namespace velmo::py
