// i18n.CatalogCompiler: the object that keeps a project's checked catalog
// parses between compiles, and analyze_source, which reads one catalog for an
// editor without touching that state.
#include <memory>

#include "velmo_core_py/i18n/compile_error.h"
#include "velmo_core_py/i18n/compiled_catalog.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_i18n/compiler/analysis.h"
#include "velmo_i18n/compiler/driver.h"
#include "velmo_i18n/compiler/link_unit.h"
#include "velmo_i18n/compiler/link_unit_messages.h"
#include "velmo_i18n/compiler/state_lock.h"

namespace velmo::py {
namespace {

// The parser cache lives behind the state lock. The lock is held only around
// core work: never while the request is read, the artifact loaded, an error
// raised or a Python object made, and the interpreter lock is never given up
// inside it. analyze_source never takes it.
struct CatalogCompiler {
  std::unique_ptr<i18n::StateLock<i18n::ParserCache>> state;
};

i18n::StateLock<i18n::ParserCache>& state_of(PyObject* self) { return *record<CatalogCompiler>(self).state; }

const Signature kNewSignature{"CatalogCompiler()", nullptr, 0, 0};

PyObject* compiler_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&] {
    bind<0>(kNewSignature, args, kwargs);
    return wrap<CatalogCompiler>(type,
                                 CatalogCompiler{std::make_unique<i18n::StateLock<i18n::ParserCache>>()});
  });
}

const Param kCompileParams[] = {{"request_json"}};
const Signature kCompileSignature{"compile()", kCompileParams, 1, 1};

PyObject* compiler_compile(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kCompileSignature, args, nargsf, kwnames);
    std::string_view text = argument("request_json", [&] { return str_view(bound[0]); });
    auto request = i18n::read_compile_request(text);
    if (!request) raise_compile_error(i18n::request_json_error(request.error()));
    // The artifact is written under the lock; its text and the records it
    // was written from leave it, so the load need not read them back.
    std::string artifact;
    auto result = state_of(self).run([&](i18n::ParserCache& cache) {
      return i18n::compile_catalogs(cache, std::move(request).value(), &artifact);
    });
    if (!result) raise_compile_error(std::move(result).error());
    return make_compiled_catalog(std::move(artifact), std::move(result).value());
  });
}

const Signature kLinkUnitSignature{"compile_link_unit()", kCompileParams, 1, 1};

PyObject* compiler_compile_link_unit(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kLinkUnitSignature, args, nargsf, kwnames);
    std::string_view text = argument("request_json", [&] { return str_view(bound[0]); });
    auto request = i18n::read_compile_request(text);
    if (!request) raise_compile_error(i18n::request_json_error(request.error()));
    // Decided before the lock, so even a poisoned compiler answers it.
    if (!request->link_units.empty())
      raise_compile_error(i18n::I18nError(i18n::codes::kLinkUnitNested, std::string(i18n::texts::kLinkUnitNested)));
    auto unit = state_of(self).run([&](i18n::ParserCache& cache) -> Expected<std::string, i18n::I18nError> {
      // The driver consumes its request; the unit is built from the one read.
      auto result = i18n::compile_catalogs(cache, *request);
      VELMO_TRY(result);
      return i18n::export_link_unit(*request, cache);
    });
    if (!unit) raise_compile_error(std::move(unit).error());
    return from_str(*unit);
  });
}

PyObject* compiler_clear(PyObject* self, PyObject*) {
  return guard([&] {
    auto cleared = state_of(self).run([](i18n::ParserCache& cache) -> Status<i18n::I18nError> {
      cache.clear();
      return Ok{};
    });
    if (!cleared) raise_compile_error(std::move(cleared).error());
    return none();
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
    .methods = {fastcall_method("compile", compiler_compile, "compile($self, request_json)\n--\n\n"),
                fastcall_method("compile_link_unit", compiler_compile_link_unit,
                                "compile_link_unit($self, request_json)\n--\n\n"),
                fastcall_method("analyze_source", compiler_analyze_source, "analyze_source($self, path, source)\n--\n\n"),
                noargs_method("clear", compiler_clear, "clear($self)\n--\n\n")},
};
VELMO_REGISTER_CLASS(catalog_compiler_class);

}  // namespace
}  // namespace velmo::py
