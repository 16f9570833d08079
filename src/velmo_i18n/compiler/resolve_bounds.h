// The resolver's limits, checked at compile: whatever an output's compiled
// message resolves to, with any arguments and any variant chosen, it enters
// at most kMaxFluentResolveDepth expression levels at once, resolves at
// most kMaxFluentResolvePlaceables placeables and writes at most
// kMaxFluentResolveBytes bytes of catalog text, so a catalog that compiles
// formats. (The arguments' own texts count towards the byte budget only
// when they are formatted.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/expected.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/reference_checks.h"

namespace velmo::i18n {

// The most that resolving a compiled pattern can take, counted as the
// resolver counts: expression levels entered at once, placeables resolved
// and bytes of catalog text written, the last two saturating.
struct ResolveCost {
  std::size_t depth = 0;
  uint64_t placeables = 0;
  uint64_t bytes = 0;
};

// Costs of the outputs and terms of one compile, each counted once per
// selected locale.
class ResolveBounds {
 public:
  explicit ResolveBounds(const ProjectGraph& graph) : graph_(graph) {}

  // I18N_FORMAT, located at the output's selected definition, when resolving
  // it in the graph's locale could pass one of the resolver's limits.
  // `references`: what its selected definition refers to.
  Status<I18nError> check(const OutputKey& key, const CandidateGraph& g, const ReferenceChecks::References& references);

 private:
  struct Walk;
  // The costs counted in one selected locale.
  struct Costs {
    std::unordered_map<OutputKey, ResolveCost, OutputKeyHash> outputs;
    std::map<TermNode, ResolveCost> terms;
  };
  // None: deeper than the bound, counting from `level`.
  std::optional<ResolveCost> output_cost(const CandidateGraph& g, Costs& costs, const OutputKey& key,
                                         std::size_t level);
  std::optional<ResolveCost> term_cost(const CandidateGraph& g, Costs& costs, const TermNode& term, std::size_t level);

  const ProjectGraph& graph_;
  std::unordered_map<std::string, Costs> costs_;  // by selected locale
};

}  // namespace velmo::i18n
