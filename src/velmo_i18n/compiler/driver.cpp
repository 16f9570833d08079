#include "velmo_i18n/compiler/driver.h"

#include "velmo_i18n/compiler/format_registry.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/request_checks.h"

namespace velmo::i18n {

Expected<CompileResult, I18nError> compile_catalogs(ParserCache& cache, CompileRequest request) {
  VELMO_TRY(check_request_version(request));
  // Link units are read here once they can be exported; until then the list
  // is only taken out of the request.
  std::vector<LinkUnitInput> link_units = std::move(request.link_units);
  std::vector<CheckedCatalog> checked;
  VELMO_TRY(check_request_locales(request));
  auto registry = build_format_registry(request.formats);
  VELMO_TRY(registry);

  CompileResult result;
  VELMO_TRY(run_cache_pass(cache, std::move(request.catalogs), checked, result.stats));
  auto graph = build_project_graph(std::move(request.packages), std::move(request.fallbacks), std::move(checked));
  VELMO_TRY(graph);

  // Every active locale has a manifest map, empty while no output is compiled.
  for (const std::string& locale : request.active_locales) result.manifest.try_emplace(locale);
  result.formats = std::move(request.formats);
  result.formats_revision = std::move(registry->revision);
  result.revision = artifact_revision(result);
  return result;
}

}  // namespace velmo::i18n
