// The reference checks of one (active locale, output) pair: the first
// candidate locale that defines the output's whole reference closure, and
// the check that the closure needs no variable outside the output's source
// interface.
#pragma once
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/reference_graph.h"
#include "velmo_i18n/compiler/source_interface.h"

namespace velmo::i18n {

// The complete graph of one output in one candidate locale: the catalog
// that defines each output of the closure there, and every private term
// reached (catalog index, identifier without "-").
struct CandidateGraph {
  std::string selected_locale;
  std::map<OutputKey, std::size_t> outputs;
  std::set<std::pair<std::size_t, std::string>> terms;
};

// Appends the fallbacks of `locale` that `list` lacks, depth first in
// preorder (a fallback's own fallbacks before the next one).
void fallback_closure(const ProjectGraph& graph, std::string_view locale, std::vector<std::string>& list);

// What the checks share across the pairs of one compile: the source
// interfaces and each locale's catalogs in catalog order.
class ReferenceChecks {
 public:
  explicit ReferenceChecks(SourceInterfaces& interfaces);

  // The graph of the first candidate locale (the active locale, its
  // fallbacks, the owner's source locale) that is complete for `key`; when
  // none is, the incompleteness of the last one.
  Expected<CandidateGraph, I18nError> check_public_references(std::string_view locale, const OutputKey& key);

  // Every output of the graph needs only variables of `contract` (the
  // checked output's), with the same types.
  Status<I18nError> check_translation_reference_types(const OutputKey& key, const CandidateGraph& graph,
                                                      const Contract& contract);

 private:
  Status<I18nError> complete_output(const OutputKey& key, CandidateGraph& g, ReferencePath& path);
  Status<I18nError> complete_term(std::size_t catalog, const std::string& term, CandidateGraph& g,
                                  ReferencePath& path, std::string_view message_id);

  SourceInterfaces& interfaces_;
  const ProjectGraph& graph_;
  std::map<std::string, std::vector<std::size_t>, std::less<>> by_locale_;
};

}  // namespace velmo::i18n
