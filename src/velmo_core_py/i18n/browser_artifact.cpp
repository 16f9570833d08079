// CompiledCatalog.browser_artifact_json: the catalog's part that a browser
// runtime needs for a chosen set of outputs of one locale.
#include "velmo_core_py/i18n/compile_error.h"
#include "velmo_core_py/i18n/compiled_catalog.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_i18n/catalog/browser_artifact.h"

namespace velmo::py {
namespace {

const Param kParams[] = {{"locale"}, {"request_json"}};
const Signature kSignature{"browser_artifact_json()", kParams, 2, 2};

// Reads locale and request_json as str, then builds the browser artifact from the receiver's
// loaded catalog state. A refusal is raised through raise_compile_error as I18nCompileError; on
// success the artifact text is returned as a str. compiled_catalog_of throws InternalFault if
// `self` is not a CompiledCatalog.
PyObject* browser_artifact_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<2>(kSignature, args, nargsf, kwnames);
    std::string_view locale = argument("locale", [&] { return str_view(bound[0]); });
    std::string_view request = argument("request_json", [&] { return str_view(bound[1]); });
    auto artifact = i18n::build_browser_artifact(compiled_catalog_of(self).state, locale, request);
    if (!artifact) raise_compile_error(std::move(artifact).error());
    return from_str(*artifact);
  });
}

PyMethodDef kMethods[] = {
    fastcall_method("browser_artifact_json", browser_artifact_json, "browser_artifact_json($self, locale, request_json)\n--\n\n"),
};
VELMO_REGISTER_CLASS_METHODS("CompiledCatalog", kMethods);

}  // namespace
}  // namespace velmo::py
