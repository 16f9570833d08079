// template_formatter.python_expression_provider(): the pinned identity of the
// built-in Python expression formatter. The build id is the start of the
// SHA-256 of the formatter's sources (CMake computes it), so it changes
// whenever the formatter does.
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/registry.h"

#ifndef VELMO_PYTHON_FORMATTER_BUILD_ID
#error "VELMO_PYTHON_FORMATTER_BUILD_ID is defined by the build"
#endif

namespace velmo::py {
namespace {

// Bump the version whenever the formatter's style changes.
constexpr std::string_view kProvider = "velmo_python_format@1.0.0+" VELMO_PYTHON_FORMATTER_BUILD_ID;

const Signature kSignature{"python_expression_provider()", nullptr, 0, 0};

PyObject* provider_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    bind<0>(kSignature, args, nargsf, kwnames);
    return from_str(kProvider);
  });
}

PyMethodDef kProviderDef = {
    "python_expression_provider",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(provider_entry)),
    METH_FASTCALL | METH_KEYWORDS,
    "python_expression_provider()\n--\n\nReturn the pinned identity of the built-in Python expression formatter.",
};
VELMO_REGISTER_FUNCTION(kProviderDef);

}  // namespace
}  // namespace velmo::py
