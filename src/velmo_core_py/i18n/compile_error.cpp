/*
 * Turns an I18nError record into a raised I18nCompileError instance that carries its code and
 * diagnostic JSON.
 */
#include "velmo_core_py/i18n/compile_error.h"

#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/registry.h"

namespace velmo::py {

Ref compile_error(i18n::I18nError error) {
  PyObject* type = get_exception_type(i18n_compile_error_exception());
  Ref message = from_str(error.message);
  // The instance is built with the message as its only argument, and the two attributes are set
  // afterwards; a failure at any step ends the build through Ref::check or check_status.
  Ref exc = Ref::check(PyObject_CallFunctionObjArgs(type, message.get(), nullptr));
  Ref code = from_str(error.code);
  check_status(PyObject_SetAttrString(exc.get(), "code", code.get()));
  Ref json = from_str(i18n::diagnostic_json(error));
  check_status(PyObject_SetAttrString(exc.get(), "diagnostic_json", json.get()));
  return exc;
}

void raise_compile_error(i18n::I18nError error) {
  Ref exc = compile_error(std::move(error));
  raise_object(exc.get());
}

}  // namespace velmo::py
