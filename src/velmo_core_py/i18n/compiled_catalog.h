// i18n.CompiledCatalog: a loaded compiled artifact, read-only for its whole
// life. Instances are made only through make_compiled_catalog.
#pragma once
#include <string>

#include "velmo_core_py/pyapi/ref.h"
#include "velmo_i18n/catalog/loader.h"

namespace velmo::py {

struct CompiledCatalog {
  std::string artifact_json;  // exactly the text that was loaded
  i18n::LoadedCatalog state;
};

// Loads the artifact text that write_sealed_artifact made of `written`
// (load_written_artifact) and returns a new CompiledCatalog holding the text
// and the loaded state. A refusal is raised as I18nCompileError (throws
// ErrorAlreadySet). Call it with the interpreter lock held and no compiler
// state lock held.
Ref make_compiled_catalog(std::string artifact_json, i18n::CompileResult written);

// The state of an instance; `self` must be a CompiledCatalog.
const CompiledCatalog& compiled_catalog_of(PyObject* self);

}  // namespace velmo::py
