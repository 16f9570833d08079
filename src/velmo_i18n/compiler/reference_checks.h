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
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/reference_graph.h"
#include "velmo_i18n/compiler/source_interface.h"

namespace velmo::i18n {

using TermNode = std::pair<std::size_t, std::string>;  // catalog index, identifier without "-"

// The outputs complete in one candidate locale, with the catalog that
// defines each there, and the private terms complete there.
struct LocaleClosures {
  std::map<OutputKey, std::size_t> outputs;
  std::set<TermNode> terms;
};

// The graph of one output in its selected locale: every output of its
// closure is in `closures->outputs` (with the others found complete there
// so far), every term it reaches in `closures->terms`.
struct CandidateGraph {
  std::string selected_locale;
  const LocaleClosures* closures = nullptr;

  std::size_t catalog_of(const OutputKey& key) const { return closures->outputs.at(key); }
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

  // The outputs and terms that the selected definition of an output (or a
  // term) refers to, in walk order with repeats; terms are those of the
  // catalog that refers to them.
  struct References {
    std::size_t catalog = 0;
    std::vector<OutputKey> outputs;
    std::vector<std::string> terms;
  };
  References output_references(const CandidateGraph& g, const OutputKey& key) const;
  References term_references(const TermNode& term) const;

 private:
  // (variable, type) to the least output of a closure whose definition
  // contract has it.
  using TypeUses = std::map<std::pair<std::string, std::string>, OutputKey>;

  // What the walks found in one candidate locale.
  struct Found {
    std::string locale;
    LocaleClosures closures;
    // The nodes of the longest reference chain from each complete node, itself included.
    std::map<OutputKey, std::size_t> output_heights;
    std::map<TermNode, std::size_t> term_heights;
    // The incompleteness of nodes that are not complete.
    std::map<OutputKey, I18nError> incomplete;
    std::map<TermNode, I18nError> incomplete_terms;
    std::map<OutputKey, TypeUses> output_uses;
    std::map<TermNode, TypeUses> term_uses;
    // A walk met a complete node so low on its path that the chain below
    // passes the depth bound: the walk is made again without what is kept.
    bool too_deep = false;
  };

  Status<I18nError> complete_output(const OutputKey& key, Found& found, ReferencePath& path);
  Status<I18nError> complete_term(std::size_t catalog, const std::string& term, Found& found, ReferencePath& path,
                                  std::string_view message_id);
  // Whether the node completed earlier, and when it did, whether the path
  // above it and its longest chain together pass the depth bound.
  bool known_complete(std::size_t height, const ReferencePath& path, Found& found);
  Expected<const TypeUses*, I18nError> output_uses(const CandidateGraph& g, const OutputKey& key);
  Expected<const TypeUses*, I18nError> term_uses(const CandidateGraph& g, const TermNode& term);

  SourceInterfaces& interfaces_;
  const ProjectGraph& graph_;
  std::map<std::string, Found, std::less<>> found_;
};

}  // namespace velmo::i18n
