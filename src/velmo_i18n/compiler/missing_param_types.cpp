/*
 * Collects compile warnings for variables that a public message uses without declaring them in an
 * @param line. Only messages whose owner source catalog sets its missing-param-type policy to
 * Warning are checked. A failure in finding the owner catalog or in parsing declarations ends the
 * whole check with that error.
 */
#include "velmo_i18n/compiler/missing_param_types.h"

#include <algorithm>
#include <tuple>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/compiler/graph_messages.h"
#include "velmo_i18n/compiler/line_indexes.h"
#include "velmo_i18n/compiler/params.h"
#include "velmo_i18n/compiler/reference_graph.h"

namespace velmo::i18n {

Expected<std::vector<CompilerDiagnostic>, I18nError> check_param_type_declarations(const ProjectGraph& graph) {
  std::vector<CompilerDiagnostic> out;
  LineIndexes lines;
  for (const auto& [id, owner] : graph.owners) {
    auto found = find_owner_source_catalog(graph, id);
    VELMO_TRY(found);
    const CheckedCatalog& catalog = graph.catalogs[*found];
    // Under any other policy, the message's undeclared variables produce no finding here.
    if (catalog.spec.missing_param_type != MissingParamTypePolicy::Warning) continue;
    const fluent::Message& message = catalog.parsed->message_at(id);
    auto declared = collect_param_declarations(message, catalog.ref());
    VELMO_TRY(declared);
    // Each used variable arrives with a span; a variable with no declaration gets one warning,
    // located at the start and end of that span.
    for (const auto& [v, span] : first_variable_uses(message, *catalog.parsed->resource).sorted) {
      if (declared->contains(v)) continue;
      LineColumn lc = lines.at(catalog.spec.source, span.start);
      out.push_back(CompilerDiagnostic{std::string(codes::kMissingParamType), "warning",
                                       format(texts::kMissingParamType, text::quoted(id), v), catalog.spec.path,
                                       span.start, span.end, lc.line, lc.column, id});
    }
  }
  // A stable sort keeps the order of discovery for findings that tie on path, start and message
  // identifier.
  std::stable_sort(out.begin(), out.end(), [](const CompilerDiagnostic& a, const CompilerDiagnostic& b) {
    return std::tie(a.path, a.start, a.message_id) < std::tie(b.path, b.start, b.message_id);
  });
  return out;
}

}  // namespace velmo::i18n
