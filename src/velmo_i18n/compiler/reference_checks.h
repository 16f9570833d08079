// The reference checks of one (active locale, output) pair: the first
// candidate locale that defines the output's whole reference closure, and
// the check that the closure needs no variable outside the output's source
// interface.
//
// What a walk learns in a candidate locale is kept for the whole compile: an
// output whose closure is complete there keeps its catalog, one that is not
// keeps its error, so each output is walked once per locale however many
// outputs reach it (a chain of n messages costs n steps, not n * n).
#pragma once
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/reference_graph.h"
#include "velmo_i18n/compiler/source_interface.h"

namespace velmo::i18n {

using TermNode = std::pair<std::size_t, std::string>;  // catalog index, identifier without "-"

// The graph of one output in its selected locale: every output of its
// closure is in `outputs`, with the others found complete there so far;
// `output` is its own. The compile keeps each output's internal id there
// once it lowered it.
struct CandidateGraph {
  std::string selected_locale;
  SelectedOutputs* outputs = nullptr;
  SelectedOutput* output = nullptr;

  std::size_t catalog_of(const OutputKey& key) const { return outputs->at(key).references.catalog; }
};

// Appends the fallbacks of `locale` that `list` lacks, depth first in
// preorder (a fallback's own fallbacks before the next one).
void fallback_closure(const ProjectGraph& graph, std::string_view locale, std::vector<std::string>& list);

// What the checks share across the pairs of one compile: the source
// interfaces and what the walks found in each candidate locale.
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

  using References = ClosureReferences;
  // What a complete term of the graph's locale refers to.
  const References& term_references(const CandidateGraph& g, const TermNode& term) const;

 private:
  // (variable, type) to the least output of a closure whose definition
  // contract has it; the texts are those of the kept contracts and outputs.
  using TypeUses = std::map<std::pair<std::string_view, std::string_view>, const OutputKey*>;

  // A complete term.
  struct Node {
    std::size_t height = 0;  // the nodes of its longest reference chain, itself included
    References references;
  };

  // What the walks found in one candidate locale.
  struct Found {
    std::string locale;
    SelectedOutputs outputs;
    std::map<TermNode, Node> terms;
    // The incompleteness of nodes that are not complete.
    std::unordered_map<OutputKey, I18nError, OutputKeyHash> incomplete;
    std::map<TermNode, I18nError> incomplete_terms;
    std::unordered_map<OutputKey, TypeUses, OutputKeyHash> output_uses;
    std::map<TermNode, TypeUses> term_uses;
    // A walk met a complete node so low on its path that the chain below
    // passes the depth bound: the walk is made again without what is kept.
    bool too_deep = false;
  };

  const Found& found(const CandidateGraph& g) const { return found_.find(g.selected_locale)->second; }
  Found& found(const CandidateGraph& g) { return found_.find(g.selected_locale)->second; }
  Status<I18nError> complete_output(const OutputKey& key, Found& found, ReferencePath& path);
  Status<I18nError> complete_term(std::size_t catalog, const std::string& term, Found& found, ReferencePath& path,
                                  std::string_view message_id);
  // Whether the node completed earlier, and when it did, whether the path
  // above it and its longest chain together pass the depth bound.
  bool known_complete(std::size_t height, const ReferencePath& path, Found& found);
  Expected<const TypeUses*, I18nError> output_uses(Found& found, const OutputKey& key);
  Expected<const TypeUses*, I18nError> term_uses(Found& found, const TermNode& term);
  // Adds the uses of every output and term of `refs`' closures.
  Status<I18nError> add_reached_uses(Found& found, const References& refs, TypeUses& uses);

  SourceInterfaces& interfaces_;
  const ProjectGraph& graph_;
  Found& found_in(std::string_view locale);

  std::map<std::string, Found, std::less<>> found_;
  // Active locale to the candidates of its own and its fallbacks, in order.
  std::map<std::string, std::vector<Found*>, std::less<>> candidates_;
  SelectedOutput* reached_ = nullptr;  // the output of the last walk that completed
};

}  // namespace velmo::i18n
