#include "velmo_i18n/compiler/reference_checks.h"

#include <algorithm>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/compiler/graph_messages.h"
#include "velmo_i18n/compiler/params.h"

namespace velmo::i18n {

using text::quoted;

void fallback_closure(const ProjectGraph& graph, std::string_view locale, std::vector<std::string>& list) {
  // An explicit stack: a chain of fallbacks may be as long as the request.
  struct Frame {
    const std::vector<std::string>* next;
    std::size_t at;
  };
  std::set<std::string, std::less<>> listed(list.begin(), list.end());
  std::vector<Frame> stack;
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
    const std::string& f = (*top.next)[top.at++];
    if (!listed.insert(f).second) continue;
    list.push_back(f);
    enter(f);
  }
}

ReferenceChecks::ReferenceChecks(SourceInterfaces& interfaces) : interfaces_(interfaces), graph_(interfaces.graph()) {
  for (std::size_t i = 0; i < graph_.catalogs.size(); ++i) by_locale_[graph_.catalogs[i].spec.locale].push_back(i);
}

Expected<CandidateGraph, I18nError> ReferenceChecks::check_public_references(std::string_view locale,
                                                                            const OutputKey& key) {
  auto owner = graph_.owners.find(key.message);
  if (owner == graph_.owners.end())
    return unexpected(I18nError(codes::kUnknownPublicMessage, format(texts::kUnknownMessage, quoted(key.message))));
  const std::string& source_locale = graph_.packages.at(owner->second).source_locale;
  std::vector<std::string> candidates{std::string(locale)};
  fallback_closure(graph_, locale, candidates);
  if (std::find(candidates.begin(), candidates.end(), source_locale) == candidates.end())
    candidates.push_back(source_locale);
  std::optional<I18nError> incomplete;
  for (const std::string& c : candidates) {
    CandidateGraph g;
    g.selected_locale = c;
    ReferencePath path;
    auto done = complete_output(key, g, path);
    if (done) return g;
    if (done.error().code != codes::kCandidateIncomplete) return unexpected(std::move(done).error());
    incomplete = std::move(done).error();
  }
  return unexpected(std::move(*incomplete));
}

Status<I18nError> ReferenceChecks::complete_output(const OutputKey& key, CandidateGraph& g, ReferencePath& path) {
  VELMO_TRY(path.enter(ReferenceNode::of_output(key)));
  if (g.outputs.contains(key)) {
    path.leave();
    return Ok{};
  }
  std::optional<std::size_t> selected;
  auto in_locale = by_locale_.find(g.selected_locale);
  if (in_locale != by_locale_.end())
    for (std::size_t i : in_locale->second) {
      if (!find_output_pattern(graph_.catalogs[i], key)) continue;
      if (!selected || !definition_wins(graph_.catalogs[*selected].spec, graph_.catalogs[i].spec)) selected = i;
    }
  if (!selected)
    return unexpected(I18nError(codes::kCandidateIncomplete, format(texts::kLocaleMissingOutput,
                                                                     quoted(g.selected_locale), quoted(display_key(key)))));
  const CheckedCatalog& s = graph_.catalogs[*selected];
  const fluent::Resource& res = *s.parsed->resource;
  const fluent::Pattern& pattern = *find_output_pattern(s, key);
  auto contract = interfaces_.build_definition_graph(key);
  VELMO_TRY(contract);
  for (std::string_view v : pattern_variables(pattern, s.spec.source)) {
    if ((*contract)->contains(v)) continue;
    SourceSpan use = *first_variable_use(pattern, res, v);
    return unexpected(diagnostic_in_message(codes::kTranslationVariableAdded,
                                            format(texts::kTranslationVariableAdded, quoted(display_key(key)), v),
                                            s.ref(), use.start, use.end, key.message));
  }
  g.outputs.emplace(key, *selected);
  for (const OutputKey& r : collect_message_references(pattern, res)) VELMO_TRY(complete_output(r, g, path));
  for (const std::string& t : collect_term_references(pattern, res))
    VELMO_TRY(complete_term(*selected, t, g, path, key.message));
  path.leave();
  return Ok{};
}

Status<I18nError> ReferenceChecks::complete_term(std::size_t catalog, const std::string& term, CandidateGraph& g,
                                                 ReferencePath& path, std::string_view message_id) {
  VELMO_TRY(path.enter(ReferenceNode::of_term(term, catalog)));
  if (g.terms.contains(std::pair(catalog, term))) {
    path.leave();
    return Ok{};
  }
  const CheckedCatalog& c = graph_.catalogs[catalog];
  auto found = c.parsed->terms.find(term);
  if (found == c.parsed->terms.end())
    return unexpected(I18nError(codes::kCandidateIncomplete, format(texts::kLocaleMissingTerm, quoted(g.selected_locale),
                                                                     quoted(c.spec.layer), term)));
  const fluent::Pattern& value = found->second->value;
  if (!pattern_variables(value, c.spec.source).empty())
    return unexpected(diagnostic_at_message(codes::kUnsupportedTermVariable,
                                            format(texts::kUnsupportedTermVariable, term), c.ref(), message_id));
  g.terms.emplace(catalog, term);
  const fluent::Resource& res = *c.parsed->resource;
  for (const OutputKey& r : collect_message_references(value, res)) VELMO_TRY(complete_output(r, g, path));
  for (const std::string& t : collect_term_references(value, res))
    VELMO_TRY(complete_term(catalog, t, g, path, message_id));
  path.leave();
  return Ok{};
}

Status<I18nError> ReferenceChecks::check_translation_reference_types(const OutputKey& key, const CandidateGraph& g,
                                                                     const Contract& contract) {
  for (const auto& [r, catalog] : g.outputs) {
    auto reached = interfaces_.build_definition_graph(r);
    VELMO_TRY(reached);
    for (const auto& [v, type] : **reached) {
      auto mine = contract.find(v);
      if (mine != contract.end() && mine->second == type) continue;
      std::string message =
          mine == contract.end()
              ? format(texts::kTranslationReferenceArgumentAdded, quoted(display_key(key)), v, quoted(display_key(r)))
              : format(texts::kTranslationReferenceTypeConflict, quoted(display_key(key)), v, type, mine->second);
      std::string_view code = mine == contract.end() ? codes::kTranslationReferenceArgumentAdded
                                                     : codes::kTranslationReferenceTypeConflict;
      return unexpected(diagnostic_at_message(code, std::move(message), graph_.catalogs[catalog].ref(), r.message));
    }
  }
  return Ok{};
}

}  // namespace velmo::i18n
