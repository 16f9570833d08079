#include "velmo_i18n/compiler/driver.h"

#include "velmo_i18n/common/format_registry.h"
#include "velmo_i18n/compiler/driver_outputs.h"
#include "velmo_i18n/compiler/link_unit.h"
#include "velmo_i18n/compiler/missing_param_types.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/request_checks.h"

namespace velmo::i18n {
namespace {

// Bundles, the format gate and the source maps, the revision.
Status<I18nError> finish_result(CompiledOutputs outputs, const FormatRegistrySpec& formats, CompileResult& result) {
  ValueOffsets value_offsets;
  result.artifacts = join_bundles(outputs.bundle_lines, value_offsets);
  auto maps = finish_source_maps(outputs.pending, result.artifacts, value_offsets, formats);
  VELMO_TRY(maps);
  result.source_maps = std::move(*maps);
  result.manifest = std::move(outputs.manifest);
  result.stats.linked_outputs = outputs.linked_outputs;
  return Ok{};
}

// Phase 3: the link units, each read and checked whole before its packages
// and catalogs join the request; the linked catalogs lead the checked list.
// Then the locale checks, which name the linked catalogs' locales last, and
// the names the manifest will record.
Status<I18nError> link_units_and_locales(CompileRequest& request, std::vector<CheckedCatalog>& checked) {
  VELMO_TRY(import_link_units(std::move(request.link_units), request.packages, checked));
  std::vector<LinkedCatalogLocale> linked;
  linked.reserve(checked.size());
  for (const CheckedCatalog& c : checked) linked.push_back({c.spec.path, c.spec.locale});
  VELMO_TRY(check_request_locales(request, linked));
  return check_request_names(request, checked);
}

}  // namespace

Expected<CompileResult, I18nError> compile_catalogs(ParserCache& cache, CompileRequest request,
                                                    std::string* artifact_text) {
  VELMO_TRY(check_request_version(request));
  std::vector<CheckedCatalog> checked;
  VELMO_TRY(link_units_and_locales(request, checked));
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
  std::string text = write_sealed_artifact(result);
  if (artifact_text) *artifact_text = std::move(text);
  return result;
}

}  // namespace velmo::i18n
