#include "velmo_i18n/compiler/driver.h"

#include "velmo_i18n/compiler/driver_outputs.h"
#include "velmo_i18n/compiler/format_registry.h"
#include "velmo_i18n/compiler/missing_param_types.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/request_checks.h"

namespace velmo::i18n {
namespace {

// Bundles, the format gate and the source maps, the revision.
Status<I18nError> finish_result(CompiledOutputs outputs, const FormatRegistrySpec& formats, CompileResult& result) {
  KeyedMap<std::map<std::string, std::size_t, std::less<>>> value_offsets;
  result.artifacts = join_bundles(outputs.bundle_lines, value_offsets);
  auto maps = finish_source_maps(outputs.pending, result.artifacts, value_offsets, formats);
  VELMO_TRY(maps);
  result.source_maps = std::move(*maps);
  result.manifest = std::move(outputs.manifest);
  result.stats.linked_outputs = outputs.linked_outputs;
  return Ok{};
}

}  // namespace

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

  auto diagnostics = check_param_type_declarations(*graph);
  VELMO_TRY(diagnostics);
  result.diagnostics = std::move(*diagnostics);
  CompiledOutputs outputs;
  VELMO_TRY(compile_outputs(*graph, request.active_locales, outputs));
  VELMO_TRY(finish_result(std::move(outputs), registry->spec, result));

  result.formats = std::move(request.formats);
  result.formats_revision = std::move(registry->revision);
  result.revision = artifact_revision(result);
  return result;
}

}  // namespace velmo::i18n
