// i18n.CompiledCatalog: the loaded artifact, its revisions and its text.
#include "velmo_core_py/i18n/compiled_catalog.h"

#include "velmo_core_py/i18n/compile_error.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"

namespace velmo::py {
namespace {

// The value is the compile-time constant kArtifactSchemaVersion, identical for every instance, so
// the receiver is not read.
PyObject* get_schema_version(PyObject*, void*) {
  return guard([] { return from_u64(i18n::kArtifactSchemaVersion); });
}

// Each getter reads the loaded state of the receiver, so a wrong receiver ends in
// compiled_catalog_of's InternalFault.
PyObject* get_revision(PyObject* self, void*) {
  return guard([&] { return from_str(compiled_catalog_of(self).state.revision); });
}

PyObject* get_formats_revision(PyObject* self, void*) {
  return guard([&] { return from_str(compiled_catalog_of(self).state.format_registry.revision); });
}

// Returns the stored text unchanged: the same string the compile wrote, whose digest is
// `revision`.
PyObject* artifact_json(PyObject* self, PyObject*) {
  return guard([&] { return from_str(compiled_catalog_of(self).artifact_json); });
}

// Every getset entry has a nullptr setter, so schema_version, revision and formats_revision are
// read-only from Python.
ClassDef compiled_catalog_class{
    .name = "CompiledCatalog",
    .module = "velmo_core.i18n",
    .doc = "Immutable checked project catalog and runtime.",
    .basicsize = sizeof(Box<CompiledCatalog>),
    .slots = {{Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<CompiledCatalog>)}},
    .methods = {noargs_method("artifact_json", artifact_json, "artifact_json($self)\n--\n\n"
        "Return the compiled artifact as JSON text, exactly as the compile wrote it.\n\n"
        "**Returns:**\n\n"
        "- str: the artifact; its digest is `revision`.")},
    .getset = {PyGetSetDef{"schema_version", get_schema_version, nullptr, nullptr, nullptr},
               PyGetSetDef{"revision", get_revision, nullptr, nullptr, nullptr},
               PyGetSetDef{"formats_revision", get_formats_revision, nullptr, nullptr, nullptr}},
};
VELMO_REGISTER_CLASS(compiled_catalog_class);

}  // namespace

// The artifact is loaded before any instance exists; on refusal raise_compile_error throws, so no
// CompiledCatalog is made over state that failed to load.
Ref make_compiled_catalog(std::string artifact_json, i18n::CompileResult written) {
  auto loaded = i18n::load_written_artifact(std::move(written));
  if (!loaded) raise_compile_error(std::move(loaded).error());
  return wrap(compiled_catalog_class, CompiledCatalog{std::move(artifact_json), std::move(*loaded)});
}

const CompiledCatalog& compiled_catalog_of(PyObject* self) {
  // The type check comes before record<>, so the cast only ever reads a CompiledCatalog's storage.
  if (!is_instance(self, compiled_catalog_class)) throw InternalFault("receiver is not a CompiledCatalog");
  return record<CompiledCatalog>(self);
}

}  // namespace velmo::py
