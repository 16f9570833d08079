// The compile driver: one request in, the compiled result or the first error
// out. The caller holds the compiler's state lock and lends the parser cache.
#pragma once
#include "platform/expected.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/cache.h"
#include "velmo_i18n/compiler/request.h"

namespace velmo::i18n {

// Request version and active locales, locale and fallback checks, the format
// registry, the cache pass and the project graph, in that order. Nothing
// before the cache pass touches the cache.
// The revision is computed while the artifact text is written; with
// `artifact_text`, that text is kept there.
Expected<CompileResult, I18nError> compile_catalogs(ParserCache& cache, CompileRequest request,
                                                    std::string* artifact_text = nullptr);

}  // namespace velmo::i18n
