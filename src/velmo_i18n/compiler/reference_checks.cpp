/*
 * Finds, for each (active locale, output) pair, the first candidate locale that defines the
 * output's whole reference closure, then checks the variable types the closure needs against the
 * output's contract. check_public_references builds the candidate list once per active locale
 * through fallback_closure. It then calls complete_output, which recurses through complete_term
 * into referenced outputs and terms and records heights, references and incompleteness in the
 * Found of that locale. check_translation_reference_types must run on a graph returned by
 * check_public_references. It reads those kept results through output_uses and term_uses, which
 * cache per locale the (variable, type) pairs each closure needs.
 */
#include "velmo_i18n/compiler/reference_checks.h"

#include <algorithm>
#include <tuple>

#include "platform/limits.h"

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/compiler/graph_messages.h"
#include "velmo_i18n/compiler/params.h"

namespace velmo::i18n {

using text::quoted;

// Locales already in `list` are seeded into `listed`, so they are never appended again, and a
// chain that loops back to one of them ends there. Example: locale x with fallbacks [y, z], and y
// with fallbacks [w], called with list [x], appends y, w, z.
void fallback_closure(const ProjectGraph& graph, std::string_view locale, std::vector<std::string>& list) {
  // An explicit stack: a chain of fallbacks may be as long as the request.
  struct Frame {
    const std::vector<std::string>* next;
    std::size_t at;
  };
  std::set<std::string, std::less<>> listed(list.begin(), list.end());
  std::vector<Frame> stack;
  // Pushes a frame only for a locale that has a fallback entry; a locale without one adds nothing,
  // and the loop moves on to the next sibling.
  auto enter = [&](std::string_view l) {
    auto it = graph.fallbacks.find(l);
    if (it != graph.fallbacks.end()) stack.push_back(Frame{&it->second, 0});
  };
  enter(locale);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.at == top.next->size()) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before enter may push, because a push can reallocate the stack and
    // leave `top` dangling.
    const std::string& f = (*top.next)[top.at++];
    // A fallback reached more than once is listed only at its first, preorder position, and its
    // own fallbacks are not entered again.
    if (!listed.insert(f).second) continue;
    list.push_back(f);
    enter(f);
  }
}

ReferenceChecks::ReferenceChecks(SourceInterfaces& interfaces) : interfaces_(interfaces), graph_(interfaces.graph()) {}

Expected<CandidateGraph, I18nError> ReferenceChecks::check_public_references(std::string_view locale,
                                                                            const OutputKey& key) {
  // An output whose message has no owner package fails at once, before any candidate is tried.
  auto owner = graph_.owners.find(key.message);
  if (owner == graph_.owners.end())
    return unexpected(I18nError(codes::kUnknownPublicMessage, format(texts::kUnknownMessage, quoted(key.message))));
  const std::string& source_locale = graph_.packages.at(owner->second).source_locale;
  // The active locale and its fallbacks, once per active locale; then the
  // owner's source locale.
  auto listed = candidates_.find(locale);
  // The Found pointers kept here stay valid because found_ is a std::map, whose elements never
  // move on insertion.
  if (listed == candidates_.end()) {
    std::vector<std::string> names{std::string(locale)};
    fallback_closure(graph_, locale, names);
    std::vector<Found*> list;
    for (const std::string& name : names) list.push_back(&found_in(name));
    listed = candidates_.emplace(std::string(locale), std::move(list)).first;
  }
  Found* source = &found_in(source_locale);
  const std::vector<Found*>& list = listed->second;
  // The source locale is tried last, and only when the active locale's list does not already hold
  // it, so no Found is a candidate twice in one call.
  const bool source_listed = std::find(list.begin(), list.end(), source) != list.end();
  std::optional<I18nError> incomplete;
  for (std::size_t i = 0; i < list.size() + (source_listed ? 0 : 1); ++i) {
    Found& found = i < list.size() ? *list[i] : *source;
    // Each candidate starts from an empty path, but results kept by earlier calls still count, and
    // known_complete checks them against this path.
    ReferencePath path;
    auto done = complete_output(key, found, path);
    // The flag is set only when a kept node would pass the bound on this path; the walk then
    // failed with kReferenceDepth, which is never kept as incompleteness.
    if (found.too_deep) {
      // Walked again from nothing kept, as the bound is counted along one
      // walk; what it completes holds for later walks too.
      found.too_deep = false;
      Found fresh;
      fresh.locale = found.locale;
      ReferencePath again;
      done = complete_output(key, fresh, again);
      if (done) {
        // merge moves only the entries whose keys `found` lacks; the others stay in `fresh`, which
        // is dropped.
        found.outputs.merge(fresh.outputs);
        found.terms.merge(fresh.terms);
        // The walk set reached_ into `fresh`, so it is pointed at the entry that `found` now
        // holds.
        reached_ = &found.outputs.at(key);
      }
    }
    if (done) return CandidateGraph{found.locale, &found.outputs, reached_};
    // Only incompleteness moves the search on to the next candidate; a cycle, a depth error or a
    // diagnostic such as an added variable ends it in this candidate.
    if (done.error().code != codes::kCandidateIncomplete) return unexpected(std::move(done).error());
    incomplete = std::move(done).error();
  }
  // The list always holds the active locale, so reaching here means every iteration stored an
  // incompleteness; the last candidate's is returned.
  return unexpected(std::move(*incomplete));
}

// Creates a locale's Found on first use; the returned reference stays valid for the whole compile,
// because std::map never relocates its elements.
ReferenceChecks::Found& ReferenceChecks::found_in(std::string_view locale) {
  auto at = found_.find(locale);
  if (at == found_.end()) {
    at = found_.emplace(std::string(locale), Found{}).first;
    at->second.locale = locale;
  }
  return at->second;
}

// The flag is sticky: once it is set, every later hit on a kept node of this Found fails until
// check_public_references clears it and walks again. Example: a path of 3 nodes reaching a kept
// node of height 5 makes a chain of 8, which sets the flag when the bound is below 8.
bool ReferenceChecks::known_complete(std::size_t height, const ReferencePath& path, Found& found) {
  if (path.nodes().size() + height > limits::kMaxReferenceDepth) found.too_deep = true;
  return !found.too_deep;
}

Status<I18nError> ReferenceChecks::complete_output(const OutputKey& key, Found& found, ReferencePath& path) {
  // A kept complete output ends the recursion here; reached_ is set even when the depth check then
  // fails.
  if (auto known = found.outputs.find(key); known != found.outputs.end()) {
    reached_ = &known->second;
    if (known_complete(known->second.height, path, found)) return Ok{};
    return unexpected(I18nError(codes::kReferenceDepth, {}));
  }
  // Only kCandidateIncomplete errors are ever kept, so a cycle or depth error is found again by
  // each walk that reaches the node.
  if (!found.incomplete.empty())
    if (auto known = found.incomplete.find(key); known != found.incomplete.end()) return unexpected(known->second);
  // A cycle or depth error from enter is returned as is, without being kept as this output's.
  VELMO_TRY(path.enter(ReferenceNode::of_output(key)));
  // An incompleteness found below is this output's too.
  auto keep = [&](I18nError e) -> Status<I18nError> {
    if (e.code == codes::kCandidateIncomplete) found.incomplete.emplace(key, e);
    return unexpected(std::move(e));
  };
  std::optional<std::size_t> selected;
  const fluent::Pattern* pattern = nullptr;
  // A later definition replaces the selected one unless the selected one's spec wins under
  // definition_wins. Definitions without the output's pattern, such as a message lacking this
  // attribute or a value, are skipped.
  for (const ProjectGraph::Definition& d : graph_.defining(found.locale, key.message)) {
    const fluent::Pattern* p = message_output_pattern(*graph_.catalogs[d.catalog].parsed, *d.message, key);
    if (!p) continue;
    if (!selected || !definition_wins(graph_.catalogs[*selected].spec, graph_.catalogs[d.catalog].spec)) {
      selected = d.catalog;
      pattern = p;
    }
  }
  // No catalog of this locale defines the output, so the locale is incomplete for it and for every
  // output that reaches it.
  if (!selected)
    return keep(I18nError(codes::kCandidateIncomplete,
                          format(texts::kLocaleMissingOutput, quoted(found.locale), quoted(display_key(key)))));
  const CheckedCatalog& s = graph_.catalogs[*selected];
  const fluent::Resource& res = *s.parsed->resource;
  auto contract = interfaces_.build_definition_graph(key);
  VELMO_TRY(contract);
  // Every variable that the selected translation uses must be in the output's definition contract.
  // The first one missing yields a diagnostic at its first use, and since that error is not kept,
  // it stops the search over candidates.
  for (std::string_view v : pattern_variables(*pattern, s.spec.source)) {
    if ((*contract)->contains(v)) continue;
    SourceSpan use = *first_variable_use(*pattern, res, v);
    return unexpected(diagnostic_in_message(codes::kTranslationVariableAdded,
                                            format(texts::kTranslationVariableAdded, quoted(display_key(key)), v),
                                            s.ref(), use.start, use.end, key.message));
  }
  SelectedOutput node;
  node.references = {*selected, collect_message_references(*pattern, res), collect_term_references(*pattern, res)};
  // References are completed in walk order, and the first failure stops the loop; an
  // incompleteness below becomes this output's through keep.
  for (const OutputKey& r : node.references.outputs) {
    auto done = complete_output(r, found, path);
    if (!done) return keep(std::move(done).error());
    node.height = std::max(node.height, found.outputs.at(r).height);
  }
  for (const std::string& t : node.references.terms) {
    auto done = complete_term(*selected, t, found, path, key.message);
    if (!done) return keep(std::move(done).error());
    node.height = std::max(node.height, found.terms.at(TermNode(*selected, t)).height);
  }
  // The height is one more than the highest child, so a leaf has height 1; for a → b → c, c is 1,
  // b is 2 and a is 3.
  ++node.height;
  // reached_ points into an unordered_map entry, which stays valid when later insertions rehash
  // the table.
  reached_ = &found.outputs.emplace(key, std::move(node)).first->second;
  // The path is left only on success; each walk started by check_public_references uses a new
  // path.
  path.leave();
  return Ok{};
}

Status<I18nError> ReferenceChecks::complete_term(std::size_t catalog, const std::string& term, Found& found,
                                                 ReferencePath& path, std::string_view message_id) {
  // Terms are keyed by the catalog that refers to them, so one identifier in two catalogs gives
  // two separate nodes.
  TermNode at(catalog, term);
  if (auto known = found.terms.find(at); known != found.terms.end()) {
    if (known_complete(known->second.height, path, found)) return Ok{};
    return unexpected(I18nError(codes::kReferenceDepth, {}));
  }
  if (auto known = found.incomplete_terms.find(at); known != found.incomplete_terms.end())
    return unexpected(known->second);
  VELMO_TRY(path.enter(ReferenceNode::of_term(term, catalog)));
  auto keep = [&](I18nError e) -> Status<I18nError> {
    if (e.code == codes::kCandidateIncomplete) found.incomplete_terms.emplace(at, e);
    return unexpected(std::move(e));
  };
  // The term must be defined in that same catalog; otherwise the locale is incomplete, and the
  // message names the catalog's layer.
  const CheckedCatalog& c = graph_.catalogs[catalog];
  auto defined = c.parsed->terms.find(term);
  if (defined == c.parsed->terms.end())
    return keep(I18nError(codes::kCandidateIncomplete,
                          format(texts::kLocaleMissingTerm, quoted(found.locale), quoted(c.spec.layer), term)));
  const fluent::Pattern& value = defined->second->value;
  // Terms may not use variables; the diagnostic points at message_id, the message whose output
  // started this chain of terms, not at the term.
  if (!pattern_variables(value, c.spec.source).empty())
    return unexpected(diagnostic_at_message(codes::kUnsupportedTermVariable,
                                            format(texts::kUnsupportedTermVariable, term), c.ref(), message_id));
  const fluent::Resource& res = *c.parsed->resource;
  Node node;
  node.references = {catalog, collect_message_references(value, res), collect_term_references(value, res)};
  for (const OutputKey& r : node.references.outputs) {
    auto done = complete_output(r, found, path);
    if (!done) return keep(std::move(done).error());
    node.height = std::max(node.height, found.outputs.at(r).height);
  }
  // Nested terms resolve in the same catalog, while outputs that a term refers to are completed in
  // the locale of `found`.
  for (const std::string& t : node.references.terms) {
    auto done = complete_term(catalog, t, found, path, message_id);
    if (!done) return keep(std::move(done).error());
    node.height = std::max(node.height, found.terms.at(TermNode(catalog, t)).height);
  }
  ++node.height;
  found.terms.emplace(std::move(at), std::move(node));
  path.leave();
  return Ok{};
}

const ReferenceChecks::References& ReferenceChecks::term_references(const CandidateGraph& g,
                                                                    const TermNode& term) const {
  // The term must be one kept complete in the graph's locale, since terms.at throws for any other.
  return found(g).terms.at(term).references;
}

namespace {

// Keeps the least output for each (variable, type) of `more`.
template <class Uses>
void merge_uses(Uses& into, const Uses& more) {
  // The compared pointers point at keys kept in found.outputs, so the least output is chosen by
  // OutputKey order, not by address.
  for (const auto& [use, output] : more) {
    auto [it, fresh] = into.try_emplace(use, output);
    if (!fresh && *output < *it->second) it->second = output;
  }
}

}  // namespace

Status<I18nError> ReferenceChecks::add_reached_uses(Found& found, const References& refs, TypeUses& uses) {
  // Each reached output and term comes from its own cache, so a closure shared by many references
  // is computed once per locale.
  for (const OutputKey& r : refs.outputs) {
    auto more = output_uses(found, r);
    VELMO_TRY(more);
    merge_uses(uses, **more);
  }
  for (const std::string& t : refs.terms) {
    auto more = term_uses(found, TermNode(refs.catalog, t));
    VELMO_TRY(more);
    merge_uses(uses, **more);
  }
  return Ok{};
}

Expected<const ReferenceChecks::TypeUses*, I18nError> ReferenceChecks::output_uses(Found& found,
                                                                                   const OutputKey& key) {
  // Called only for outputs already completed in `found`, so `node` is expected to be there; its
  // key gives the stable address recorded as each use's output.
  if (auto known = found.output_uses.find(key); known != found.output_uses.end()) return &known->second;
  auto node = found.outputs.find(key);
  TypeUses uses;
  auto contract = interfaces_.build_definition_graph(key);
  VELMO_TRY(contract);
  // The views point into the contract that the interfaces return and into the key held by
  // found.outputs, so both must outlive the cached uses.
  for (const auto& [v, type] : **contract) uses.emplace(std::pair(std::string_view(v), std::string_view(type)), &node->first);
  const References& refs = node->second.references;
  VELMO_TRY(add_reached_uses(found, refs, uses));
  // The result is stored only after all reached uses are merged, and the returned pointer stays
  // valid as output_uses grows. The recursion ends because completion already rejected reference
  // cycles.
  return &found.output_uses.emplace(key, std::move(uses)).first->second;
}

Expected<const ReferenceChecks::TypeUses*, I18nError> ReferenceChecks::term_uses(Found& found, const TermNode& term) {
  // Completion rejects terms that use variables, so a term's uses are only those of what it
  // reaches.
  if (auto known = found.term_uses.find(term); known != found.term_uses.end()) return &known->second;
  TypeUses uses;
  const References& refs = found.terms.at(term).references;
  VELMO_TRY(add_reached_uses(found, refs, uses));
  return &found.term_uses.emplace(term, std::move(uses)).first->second;
}

Status<I18nError> ReferenceChecks::check_translation_reference_types(const OutputKey& key, const CandidateGraph& g,
                                                                     const Contract& contract) {
  // The first offending (output, variable) of the closure in that order.
  // The output's own definition contract is `contract`: only what it
  // reaches can offend.
  Found& f = found(g);
  const References& refs = g.output->references;
  // `first` points at an entry of a TypeUses map cached in the Found, so it is still valid after
  // the scan.
  const std::pair<std::string_view, std::string_view>* first = nullptr;
  const OutputKey* first_output = nullptr;
  auto scan = [&](const TypeUses& uses) {
    for (const auto& [use, r] : uses) {
      auto mine = contract.find(use.first);
      // A use passes only when the contract has the variable with exactly the same type text.
      if (mine != contract.end() && mine->second == use.second) continue;
      // Ties on output are broken by variable name, so the result does not depend on scan order.
      // Example: offending uses from outputs b and a report the one from a.
      if (!first || std::tie(*r, use.first) < std::tie(*first_output, first->first)) {
        first = &use;
        first_output = r;
      }
    }
  };
  for (const OutputKey& r : refs.outputs) {
    auto uses = output_uses(f, r);
    VELMO_TRY(uses);
    scan(**uses);
  }
  for (const std::string& t : refs.terms) {
    auto uses = term_uses(f, TermNode(refs.catalog, t));
    VELMO_TRY(uses);
    scan(**uses);
  }
  if (!first) return Ok{};
  const auto& [v, type] = *first;
  const OutputKey& r = *first_output;
  auto mine = contract.find(v);
  // A variable missing from the contract is reported as an added argument that names the reached
  // output; a variable present with another type reports both types, the reached one first.
  std::string message =
      mine == contract.end()
          ? format(texts::kTranslationReferenceArgumentAdded, quoted(display_key(key)), v, quoted(display_key(r)))
          : format(texts::kTranslationReferenceTypeConflict, quoted(display_key(key)), v, type, mine->second);
  std::string_view code =
      mine == contract.end() ? codes::kTranslationReferenceArgumentAdded : codes::kTranslationReferenceTypeConflict;
  // The diagnostic points at the reached output's message, in the catalog selected for it in this
  // graph.
  return unexpected(diagnostic_at_message(code, std::move(message), graph_.catalogs[g.catalog_of(r)].ref(), r.message));
}

}  // namespace velmo::i18n
