// The non-fatal findings of a compile: variables that owned messages use
// without an @param declaration, where the owner source catalog's policy is
// "warning".
#pragma once
#include <vector>

#include "platform/expected.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/project_graph.h"

namespace velmo::i18n {

// One finding per undeclared variable of each owned message, sorted by path,
// start, then message identifier.
Expected<std::vector<CompilerDiagnostic>, I18nError> check_param_type_declarations(const ProjectGraph& graph);

}  // namespace velmo::i18n
