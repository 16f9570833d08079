#include "velmo_i18n/compiler/resolve_bounds.h"

#include <algorithm>
#include <limits>

#include "platform/fluent/resolver.h"
#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/catalog/resolve_messages.h"
#include "velmo_i18n/compiler/graph_messages.h"

namespace velmo::i18n {
namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

void add(ResolveCost& into, const ResolveCost& more, std::size_t depth_offset) {
  into.depth = std::max(into.depth, depth_offset + more.depth);
  into.placeables = saturating_add(into.placeables, more.placeables);
  into.bytes = saturating_add(into.bytes, more.bytes);
}

}  // namespace

// One pattern walk, in the shape lowering gives the compiled message: a
// continuation line's own indentation becomes a string-literal placeable,
// variables and formatting functions become calls that enter no level, a
// selector is evaluated one level below its select.
struct ResolveBounds::Walk {
  ResolveBounds& bounds;
  const CandidateGraph& g;
  Costs& costs;
  std::size_t catalog_index;
  const CheckedCatalog& catalog;

  const fluent::Resource& res() const { return *catalog.parsed->resource; }

  // The pattern resolved at `level` (the levels entered around it).
  std::optional<ResolveCost> pattern(const fluent::Pattern& p, std::size_t level) {
    ResolveCost cost;
    bool in_line = false;  // where lowering stands: inside a line, or at a line's (or the pattern's) start
    for (const fluent::PatternElement& el : p.elements) {
      if (el.is_text) {
        std::string_view t = res().text(el.span);
        cost.bytes = saturating_add(cost.bytes, t.size());
        while (!t.empty()) {
          std::size_t nl = t.find('\n');
          std::string_view line = t.substr(0, nl);
          if (!in_line && !line.empty() && line[0] == ' ' &&
              (nl == std::string_view::npos || line.find_first_not_of(' ') != std::string_view::npos)) {
            // The indentation as a placeable of its own, one level in.
            if (level + 1 > limits::kMaxFluentResolveDepth) return std::nullopt;
            cost.depth = std::max<std::size_t>(cost.depth, 1);
            cost.placeables = saturating_add(cost.placeables, 1);
          }
          if (!line.empty()) in_line = true;
          if (nl == std::string_view::npos) break;
          in_line = false;
          t.remove_prefix(nl + 1);
        }
        continue;
      }
      in_line = true;
      auto inner = expression(*el.expression, level + 1);
      if (!inner) return std::nullopt;
      cost.placeables = saturating_add(cost.placeables, 1);
      add(cost, *inner, 0);
    }
    return cost;
  }

  // The expression of a placeable, entered at `level`: its cost counts
  // that level.
  std::optional<ResolveCost> expression(const fluent::Expression& e, std::size_t level) {
    if (level > limits::kMaxFluentResolveDepth) return std::nullopt;
    if (!e.is_select) {
      auto inner = inline_expression(e.inline_expression, level);
      if (!inner) return std::nullopt;
      inner->depth += 1;
      return inner;
    }
    // The selector's value one level in; then the costliest variant.
    if (level + 1 > limits::kMaxFluentResolveDepth) return std::nullopt;
    ResolveCost cost{2, 0, 0};
    for (const fluent::Variant& v : e.variants) {
      auto variant = pattern(v.value, level);
      if (!variant) return std::nullopt;
      cost.depth = std::max(cost.depth, 1 + variant->depth);
      cost.placeables = std::max(cost.placeables, variant->placeables);
      cost.bytes = std::max(cost.bytes, variant->bytes);
    }
    return cost;
  }

  // An inline expression at `level`; its cost counts the levels below it.
  std::optional<ResolveCost> inline_expression(const fluent::InlineExpression& x, std::size_t level) {
    switch (x.kind) {
      case fluent::InlineKind::Placeable: return expression(*x.expression, level + 1);
      case fluent::InlineKind::MessageReference: {
        OutputKey key{std::string(res().text(x.value)), std::nullopt};
        if (x.attribute) key.attribute = std::string(res().text(*x.attribute));
        return bounds.output_cost(g, costs, key, level);
      }
      case fluent::InlineKind::TermReference:
        return bounds.term_cost(g, costs, TermNode(catalog_index, std::string(res().text(x.value))), level);
      case fluent::InlineKind::StringLiteral:
      case fluent::InlineKind::NumberLiteral:
        // The raw text bounds the decoded one; a number may gain a sign and a point.
        return ResolveCost{0, 0, res().text(x.value).size() + 2};
      case fluent::InlineKind::VariableReference:
      case fluent::InlineKind::FunctionReference: return ResolveCost{};
    }
    return ResolveCost{};
  }
};

std::optional<ResolveCost> ResolveBounds::output_cost(const CandidateGraph& g, Costs& costs, const OutputKey& key,
                                                      std::size_t level) {
  if (auto known = costs.outputs.find(key); known != costs.outputs.end()) return known->second;
  const std::size_t index = g.catalog_of(key);
  const CheckedCatalog& c = graph_.catalogs[index];
  Walk walk{*this, g, costs, index, c};
  auto cost = walk.pattern(*find_output_pattern(c, key), level);
  if (cost) costs.outputs.emplace(key, *cost);
  return cost;
}

std::optional<ResolveCost> ResolveBounds::term_cost(const CandidateGraph& g, Costs& costs, const TermNode& term,
                                                    std::size_t level) {
  if (auto known = costs.terms.find(term); known != costs.terms.end()) return known->second;
  const CheckedCatalog& c = graph_.catalogs[term.first];
  Walk walk{*this, g, costs, term.first, c};
  auto cost = walk.pattern(c.parsed->terms.at(term.second)->value, level);
  if (cost) costs.terms.emplace(term, *cost);
  return cost;
}

// Source bytes below which a pattern that refers to nothing stays within
// every limit: the parser bounds its nesting far below the depth limit, a
// placeable (or an indented line) takes at least two bytes of it, and the
// text it writes is at most its source.
constexpr std::size_t kSmallPattern = 2 * limits::kMaxFluentResolvePlaceables;
static_assert(kSmallPattern < limits::kMaxFluentResolveBytes &&
              2 * limits::kMaxFluentNesting + 1 < limits::kMaxFluentResolveDepth);

Status<I18nError> ResolveBounds::check(const OutputKey& key, const CandidateGraph& g,
                                       const ReferenceChecks::References& references) {
  if (references.outputs.empty() && references.terms.empty()) {
    const fluent::Pattern& p = *find_output_pattern(graph_.catalogs[references.catalog], key);
    if (p.elements.empty() || p.elements.back().span.end - p.elements.front().span.start < kSmallPattern)
      return Ok{};
  }
  auto cost = output_cost(g, costs_[g.selected_locale], key, 0);
  std::optional<fluent::ResolveErrorKind> passed;
  if (!cost || cost->depth > limits::kMaxFluentResolveDepth)
    passed = fluent::ResolveErrorKind::TooDeep;
  else if (cost->placeables > limits::kMaxFluentResolvePlaceables)
    passed = fluent::ResolveErrorKind::TooManyPlaceables;
  else if (cost->bytes > limits::kMaxFluentResolveBytes)
    passed = fluent::ResolveErrorKind::TooLong;
  if (!passed) return Ok{};
  std::string why = fluent::ResolveError{*passed, {}}.text();
  return unexpected(diagnostic_at_message(codes::kFormat,
                                          format(texts::kResolveBound, text::quoted(display_key(key)), why),
                                          graph_.catalogs[g.catalog_of(key)].ref(), key.message));
}

}  // namespace velmo::i18n
