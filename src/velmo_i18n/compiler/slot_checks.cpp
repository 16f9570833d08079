/*
 * Checks that each Slot variable in an output's contract appears as a placeable of its own in the
 * selected translation, on every path through its select variants, and refuses slots used as
 * selectors, as function arguments or inside nested placeables. SlotChecks keeps a map of finished
 * counts per selected locale and hands it to a SlotWalk for each checked output. The walk asks
 * SourceInterfaces for the contract of each output it enters and walks that output's pattern in
 * the candidate's catalog. Counts add up across a pattern's elements and take the minimum across
 * variants, so a slot missing from one variant counts zero.
 */
#include "velmo_i18n/compiler/slot_checks.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/graph_messages.h"

namespace velmo::i18n {
namespace {

// Clamps at the maximum instead of wrapping; e.g. a = max - 1 and b = 5 gives max - 1 > max - 5,
// so max is returned.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// operator[] inserts a missing name at 0, so a name found only in `more` takes its count
// unchanged; this sums the counts of successive pattern elements.
void add_counts(SlotCounts& into, const SlotCounts& more) {
  for (const auto& [name, n] : more) {
    uint64_t& c = into[name];
    c = saturating_add(c, n);
  }
}

// The walk of one pair. The counts of each output are kept once made: a
// completed count met no cycle, and an output referenced twice at every
// level of a chain is counted once. References are followed on an explicit
// stack, not by recursion, so that a long chain of messages, each nesting
// its reference deep in placeables, cannot exhaust the native stack: a
// pattern walk that meets a reference without counts stops, the reference
// is counted first, and the pattern is walked again from its start (the
// part before the reference had no error, and gives the same counts).
class SlotWalk {
 public:
  // `done` belongs to SlotChecks and is shared by every walk of the same locale, so counts made
  // here serve later checks.
  SlotWalk(const ProjectGraph& graph, const CandidateGraph& candidate, SourceInterfaces& interfaces,
           std::map<OutputKey, SlotCounts>& done)
      : graph_(graph), candidate_(candidate), interfaces_(interfaces), done_(done) {}

  // The top of the stack is walked; if the walk stopped at an uncounted reference, that output is
  // pushed and the loop walks it first, otherwise its counts are stored and it is popped. E.g. A
  // references B: stack [A], A stops at B, stack [A, B], B completes and pops, then A is walked
  // again and finds B in done_.
  Expected<const SlotCounts*, I18nError> output_counts(const OutputKey& key) {
    if (auto known = done_.find(key); known != done_.end()) return &known->second;
    // path_ holds the outputs currently being walked; entering one already on it is where a
    // reference cycle ends the call with an error.
    VELMO_TRY(path_.enter(ReferenceNode::of_output(key)));
    std::vector<OutputKey> stack{key};
    while (!stack.empty()) {
      const OutputKey r = stack.back();
      // Each walked output uses its own contract, so is_slot judges a variable by the output whose
      // pattern holds it.
      auto contract = interfaces_.build_definition_graph(r);
      VELMO_TRY(contract);
      Place place{r, graph_.catalogs[candidate_.catalog_of(r)], **contract};
      SlotCounts counts;
      // Cleared before each pass so a reference left from the previous output's walk does not stop
      // this one.
      needed_.reset();
      // When needed_ is set after this call, `counts` is partial and thrown away; the pattern is
      // walked again later.
      VELMO_TRY(pattern_counts(*find_output_pattern(place.catalog, r), place, counts));
      if (needed_) {
        VELMO_TRY(path_.enter(ReferenceNode::of_output(*needed_)));
        stack.push_back(std::move(*needed_));
        needed_.reset();
        continue;
      }
      // Stored only after a full walk, which met no cycle, and never replaced.
      done_.emplace(r, std::move(counts));
      path_.leave();
      stack.pop_back();
    }
    // `key` was pushed first and is popped last, so it is in done_ by now; the pointer stays valid
    // because std::map nodes do not move.
    return &done_.at(key);
  }

 private:
  // The output being walked and its selected catalog, where errors point.
  struct Place {
    // Refers to the loop's local OutputKey and to the contract held by SourceInterfaces.
    const OutputKey& output;
    const CheckedCatalog& catalog;
    const Contract& contract;  // the output's definition contract
  };

  // Only a bare variable reference whose name maps to "Slot" in the contract counts; a variable
  // absent from the contract is not a slot.
  static bool is_slot(const fluent::InlineExpression& e, const Place& place) {
    if (e.kind != fluent::InlineKind::VariableReference) return false;
    auto it = place.contract.find(place.catalog.parsed->text(e.value));
    return it != place.contract.end() && it->second == "Slot";
  }

  // A failing span returns its own error first; otherwise the diagnostic covers the span's byte
  // range inside the walked output's message.
  Status<I18nError> refuse(std::string_view code, std::string_view message, Expected<SourceSpan, I18nError> span,
                           const Place& place) const {
    VELMO_TRY(span);
    return unexpected(diagnostic_in_message(code, std::string(message), place.catalog.ref(), span->start, span->end,
                                            place.output.message));
  }

  Status<I18nError> pattern_counts(const fluent::Pattern& pattern, const Place& place, SlotCounts& out) {
    for (const fluent::PatternElement& el : pattern.elements) {
      if (el.is_text) continue;
      SlotCounts counts;
      VELMO_TRY(expression_counts(*el.expression, place, counts));
      // Stops at the first uncounted reference, leaving `out` partial for the caller to discard.
      if (needed_) return Ok{};
      add_counts(out, counts);
    }
    return Ok{};
  }

  Status<I18nError> expression_counts(const fluent::Expression& e, const Place& place, SlotCounts& out) {
    std::string_view source = place.catalog.spec.source;
    // A slot selector is refused before any variant is walked.
    if (e.is_select) {
      if (is_slot(e.inline_expression, place))
        return refuse(codes::kSlotSelector, texts::kSlotSelector, expression_source_span(e.inline_expression, source),
                      place);
      // A slot counts only as often as the variant that shows it least.
      for (std::size_t i = 0; i < e.variants.size(); ++i) {
        // E.g. variants {x:2} and {x:1, y:1}: the first sets out = {x:2}, the second lowers x to
        // 1, and y is ignored because it is not in out, giving {x:1}. With no variants `out` stays
        // as the caller passed it.
        SlotCounts variant;
        VELMO_TRY(pattern_counts(e.variants[i].value, place, variant));
        if (needed_) return Ok{};
        if (i == 0) {
          out = std::move(variant);
          continue;
        }
        // A name absent from this variant has a minimum of 0, so it is erased instead of kept at
        // 0.
        for (auto it = out.begin(); it != out.end();) {
          auto there = variant.find(it->first);
          if (there == variant.end()) {
            it = out.erase(it);
            continue;
          }
          it->second = std::min(it->second, there->second);
          ++it;
        }
      }
      return Ok{};
    }
    return inline_counts(e.inline_expression, place, out);
  }

  Status<I18nError> inline_counts(const fluent::InlineExpression& e, const Place& place, SlotCounts& out) {
    switch (e.kind) {
      case fluent::InlineKind::VariableReference:
        // Set, not added: each pattern element starts a fresh map, and pattern_counts does the
        // summing.
        if (is_slot(e, place)) out[std::string(place.catalog.parsed->text(e.value))] = 1;
        return Ok{};
      case fluent::InlineKind::MessageReference: {
        OutputKey key{std::string(place.catalog.parsed->text(e.value)), std::nullopt};
        // With an attribute the reference counts that attribute's output, not the message value.
        if (e.attribute) key.attribute = std::string(place.catalog.parsed->text(*e.attribute));
        auto known = done_.find(key);
        if (known == done_.end()) {
          needed_ = std::move(key);  // counted first, then this pattern again
          return Ok{};
        }
        // The referencing element takes the referenced output's counts, so slots shown through a
        // message reference count for the caller.
        out = known->second;
        return Ok{};
      }
      case fluent::InlineKind::FunctionReference: {
        std::string_view source = place.catalog.spec.source;
        // The first slot argument found, positional before named, is the one reported.
        for (const fluent::InlineExpression& a : e.arguments->positional)
          if (is_slot(a, place))
            return refuse(codes::kSlotFunction, texts::kSlotFunction, expression_source_span(a, source), place);
        for (const fluent::NamedArgument& a : e.arguments->named)
          if (is_slot(a.value, place))
            return refuse(codes::kSlotFunction, texts::kSlotFunction, expression_source_span(a.value, source), place);
        return Ok{};
      }
      // A slot reached through a nested placeable, directly, by reference or through a select
      // whose minimum is positive, is refused; zero counts pass.
      case fluent::InlineKind::Placeable: {
        SlotCounts inner;
        VELMO_TRY(expression_counts(*e.expression, place, inner));
        if (needed_) return Ok{};
        for (const auto& [name, n] : inner)
          if (n > 0)
            return refuse(codes::kSlotNested, texts::kSlotNested,
                          placeable_source_span(*e.expression, place.catalog.spec.source), place);
        return Ok{};
      }
      // Terms and literals add no slot counts.
      case fluent::InlineKind::TermReference:
      case fluent::InlineKind::StringLiteral:
      case fluent::InlineKind::NumberLiteral: return Ok{};
    }
    return Ok{};
  }

  const ProjectGraph& graph_;
  const CandidateGraph& candidate_;
  SourceInterfaces& interfaces_;
  // One path per walk, spanning all outputs entered by output_counts.
  ReferencePath path_;
  std::map<OutputKey, SlotCounts>& done_;
  std::optional<OutputKey> needed_;  // the reference that stopped the pattern walk
};

}  // namespace

Status<I18nError> SlotChecks::check_interface_slot_parameters(const OutputKey& key, const CandidateGraph& candidate,
                                                              const Contract& contract) {
  // With no Slot entry there is nothing to show, so no walk is made.
  if (std::none_of(contract.begin(), contract.end(), [](const auto& e) { return e.second == "Slot"; })) return Ok{};
  const ProjectGraph& graph = graph_;
  auto done = done_.find(candidate.selected_locale);
  // The per-locale map is created on the first check for that locale and kept for the rest of the
  // compile.
  if (done == done_.end()) done = done_.emplace(candidate.selected_locale, std::map<OutputKey, SlotCounts>{}).first;
  SlotWalk walk(graph, candidate, interfaces_, done->second);
  auto counts = walk.output_counts(key);
  VELMO_TRY(counts);
  // The first slot, in the contract's order, with no positive count is reported at the checked
  // message in its selected catalog.
  for (const auto& [name, type] : contract) {
    if (type != "Slot") continue;
    auto it = (*counts)->find(name);
    if (it != (*counts)->end() && it->second > 0) continue;
    const CheckedCatalog& selected = graph.catalogs[candidate.catalog_of(key)];
    return unexpected(diagnostic_at_message(codes::kRequiredSlotMissing,
                                            format(texts::kRequiredSlotMissing, text::quoted(display_key(key)), name),
                                            selected.ref(), key.message));
  }
  return Ok{};
}

}  // namespace velmo::i18n
