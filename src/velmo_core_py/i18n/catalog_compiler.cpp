// i18n.CatalogCompiler: the object that keeps a project's checked catalog
// parses between compiles, and analyze_source, which reads one catalog for an
// editor without touching that state.
#include <memory>
#include <mutex>

#include "velmo_core_py/i18n/compile_error.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_i18n/compiler/analysis.h"

namespace velmo::py {
namespace {

// The state lock with its poison mark, guarding the parser cache of the
// compile (which lives behind the lock; analyze_source never takes it).
struct CompilerState {
  std::mutex lock;
  bool poisoned = false;
};

struct CatalogCompiler {
  std::unique_ptr<CompilerState> state;
};

const Signature kNewSignature{"CatalogCompiler()", nullptr, 0, 0};

PyObject* compiler_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&] {
    bind<0>(kNewSignature, args, kwargs);
    return wrap<CatalogCompiler>(type, CatalogCompiler{std::make_unique<CompilerState>()});
  });
}

const Param kAnalyzeParams[] = {{"path"}, {"source"}};
const Signature kAnalyzeSignature{"analyze_source()", kAnalyzeParams, 2, 2};

PyObject* compiler_analyze_source(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<2>(kAnalyzeSignature, args, nargsf, kwnames);
    std::string_view path = argument("path", [&] { return str_view(bound[0]); });
    std::string_view source = argument("source", [&] { return str_view(bound[1]); });
    auto result = i18n::analyze_source(path, source);
    if (!result) raise_compile_error(std::move(result).error());
    return from_str(*result);
  });
}

ClassDef catalog_compiler_class{
    .name = "CatalogCompiler",
    .module = "velmo_core.i18n",
    .doc = "CatalogCompiler()\n--\n\nStateful parser cache for one complete project catalog graph.",
    .basicsize = sizeof(Box<CatalogCompiler>),
    .slots = {{Py_tp_new, reinterpret_cast<void*>(compiler_new)},
              {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<CatalogCompiler>)}},
    .methods = {fastcall_method("analyze_source", compiler_analyze_source, "analyze_source($self, path, source)\n--\n\n")},
};
VELMO_REGISTER_CLASS(catalog_compiler_class);

}  // namespace
}  // namespace velmo::py
