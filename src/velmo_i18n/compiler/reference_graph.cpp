/*
 * Walks Fluent patterns to collect the message, term and variable references that the reference
 * checks follow, and finds an output's pattern, definition span and owner source catalog. Every
 * collector shares walk_pattern and walk_inline, which call a visitor on each reference in one
 * fixed order and stop when it returns false. ReferencePath tracks the nodes of one reference
 * walk: callers push with enter and pop with leave around each visited node, so that a repeated
 * node becomes a cycle error and a long chain a depth error.
 */
#include "velmo_i18n/compiler/reference_graph.h"

#include <algorithm>

#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/work_counter.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/compiler/graph_messages.h"

namespace velmo::i18n {
namespace {

// These errors carry a code and a message but no source location.
I18nError plain(std::string_view code, std::string message) { return I18nError(code, std::move(message)); }

// Calls `visit` for every message, term and variable reference of the
// pattern in walk order; `visit` returns false to stop the walk. The parser
// bounds the nesting, so recursion stays shallow.
template <class Visit>
bool walk_pattern(const fluent::Pattern& pattern, Visit& visit);

template <class Visit>
bool walk_inline(const fluent::InlineExpression& e, Visit& visit) {
  // Only message, term and variable references reach `visit`; a function call is not visited
  // itself, only its arguments.
  switch (e.kind) {
    case fluent::InlineKind::MessageReference:
    case fluent::InlineKind::VariableReference: return visit(e);
    case fluent::InlineKind::TermReference:
      if (!visit(e)) return false;
      // A term reference falls through, so its call arguments are walked after the term itself,
      // positional before named.
      [[fallthrough]];
    case fluent::InlineKind::FunctionReference:
      if (e.arguments) {
        for (const auto& a : e.arguments->positional)
          if (!walk_inline(a, visit)) return false;
        for (const auto& a : e.arguments->named)
          if (!walk_inline(a.value, visit)) return false;
      }
      return true;
    case fluent::InlineKind::Placeable: {
      // A placeable walks its inner expression or selector first, then every variant pattern.
      const fluent::Expression& inner = *e.expression;
      if (!walk_inline(inner.inline_expression, visit)) return false;
      for (const auto& v : inner.variants)
        if (!walk_pattern(v.value, visit)) return false;
      return true;
    }
    case fluent::InlineKind::StringLiteral:
    case fluent::InlineKind::NumberLiteral: return true;
  }
  // Reached only for a kind outside the listed enumerators, which walks nothing.
  return true;
}

// Counts the elements it visits: walking a pattern once per variable or per
// output of a message shows as growth faster than the message.
template <class Visit>
bool walk_pattern(const fluent::Pattern& pattern, Visit& visit) {
  // `visited` counts this level's elements, text included, up to where the walk stopped; nested
  // patterns count their own.
  std::size_t visited = 0;
  bool whole = true;
  for (const fluent::PatternElement& el : pattern.elements) {
    ++visited;
    if (el.is_text) continue;
    whole = walk_inline(el.expression->inline_expression, visit);
    for (std::size_t i = 0; whole && i < el.expression->variants.size(); ++i)
      whole = walk_pattern(el.expression->variants[i].value, visit);
    // A false from the visitor stops every enclosing walk, because each level returns it at once.
    if (!whole) break;
  }
  work::count(visited);
  return whole;
}

}  // namespace

std::string display_key(const OutputKey& output) {
  // Example: message menu with attribute title gives "menu.title".
  return output.attribute ? output.message + "." + *output.attribute : output.message;
}

Status<I18nError> ReferencePath::enter(ReferenceNode node) {
  // Below kIndexedPath nodes the set stays empty and the vector is scanned; once built, the set
  // mirrors the vector until leave empties it.
  const bool on_path = on_path_.empty() ? std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end()
                                        : on_path_.contains(node);
  // Cycles are checked before depth, so a repeated node is reported as a cycle even on a full
  // path.
  if (on_path) {
    if (node.kind == ReferenceNode::Kind::Output)
      return unexpected(plain(codes::kReferenceCycle, format(texts::kPublicReferenceCycle, text::quoted(display_key(node.output)))));
    return unexpected(plain(codes::kReferenceCycle, format(texts::kTermReferenceCycle, text::quoted("-" + node.term))));
  }
  // The new node would be number kMaxReferenceDepth + 1, so a path holds at most
  // kMaxReferenceDepth nodes.
  if (nodes_.size() >= limits::kMaxReferenceDepth) {
    std::string name = node.kind == ReferenceNode::Kind::Output ? display_key(node.output) : "-" + node.term;
    return unexpected(plain(codes::kReferenceDepth, format(texts::kReferenceDepth, limits::kMaxReferenceDepth, text::quoted(name))));
  }
  // When the 32nd node is entered, every node already on the path is copied into the set, and each
  // later node is added too, keeping the set equal to the path.
  if (nodes_.size() + 1 == kIndexedPath) on_path_.insert(nodes_.begin(), nodes_.end());
  if (!on_path_.empty() || nodes_.size() + 1 == kIndexedPath) on_path_.insert(node);
  nodes_.push_back(std::move(node));
  return Ok{};
}

const fluent::Pattern* message_output_pattern(const ParsedCatalog& catalog, const fluent::Message& m,
                                              const OutputKey& key) {
  // With no attribute, a message without a value has no output.
  if (!key.attribute) return m.value ? &*m.value : nullptr;
  const fluent::Attribute* a = catalog.find_attribute(m, *key.attribute);
  return a ? &a->value : nullptr;
}

const fluent::Pattern* find_output_pattern(const CheckedCatalog& catalog, const OutputKey& key) {
  const fluent::Message* found = catalog.parsed->find_message(key.message);
  return found ? message_output_pattern(*catalog.parsed, *found, key) : nullptr;
}

SourceSpan output_definition_span(const CheckedCatalog& catalog, const OutputKey& key) {
  const fluent::Message& m = catalog.parsed->message_at(key.message);
  if (key.attribute)
    if (const fluent::Attribute* a = catalog.parsed->find_attribute(m, *key.attribute)) return {a->id.start, a->id.end};
  return {m.id.start, m.id.end};
}

std::vector<OutputKey> collect_message_references(const fluent::Pattern& pattern, const fluent::Resource& resource) {
  std::vector<OutputKey> out;
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == fluent::InlineKind::MessageReference) {
      // Repeats are kept, so a message referenced twice appears twice, in walk order.
      OutputKey key{std::string(resource.text(e.value)), std::nullopt};
      if (e.attribute) key.attribute = std::string(resource.text(*e.attribute));
      out.push_back(std::move(key));
    }
    return true;
  };
  walk_pattern(pattern, visit);
  return out;
}

std::vector<std::string> collect_term_references(const fluent::Pattern& pattern, const fluent::Resource& resource) {
  std::vector<std::string> out;
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == fluent::InlineKind::TermReference) out.emplace_back(resource.text(e.value));
    return true;
  };
  walk_pattern(pattern, visit);
  return out;
}

std::optional<SourceSpan> first_variable_use(const fluent::Pattern& pattern, const fluent::Resource& resource,
                                             std::string_view name) {
  std::optional<SourceSpan> found;
  auto visit = [&](const fluent::InlineExpression& e) {
    // Returning false at the first match stops the walk, so later uses are never visited.
    if (e.kind != fluent::InlineKind::VariableReference || resource.text(e.value) != name) return true;
    found = SourceSpan{e.value.start, e.value.end};
    return false;
  };
  walk_pattern(pattern, visit);
  return found;
}

std::optional<SourceSpan> VariableUses::find(std::string_view name) const {
  // Binary search by name, so `sorted` must be in byte order of the names, with one entry per
  // name.
  auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                             [](const VariableUse& u, std::string_view n) { return u.name < n; });
  if (it == sorted.end() || it->name != name) return std::nullopt;
  return it->span;
}

namespace {

// Appends every use of a variable of the pattern to `uses`, in walk order.
void collect_variable_uses(const fluent::Pattern& pattern, const fluent::Resource& resource,
                           std::vector<VariableUse>& uses) {
  auto visit = [&](const fluent::InlineExpression& e) {
    if (e.kind == fluent::InlineKind::VariableReference)
      uses.push_back({resource.text(e.value), SourceSpan{e.value.start, e.value.end}});
    return true;
  };
  walk_pattern(pattern, visit);
}

// Sorts uses taken in walk order by name and keeps the first of each.
VariableUses first_of_each(std::vector<VariableUse> uses) {
  // stable_sort keeps walk order among equal names, so unique keeps the first use. Example: $b at
  // 10, $a at 20 and $b at 30 sort to a@20, b@10, b@30, which leaves a@20 and b@10.
  std::stable_sort(uses.begin(), uses.end(), [](const VariableUse& a, const VariableUse& b) { return a.name < b.name; });
  uses.erase(std::unique(uses.begin(), uses.end(), [](const VariableUse& a, const VariableUse& b) { return a.name == b.name; }),
             uses.end());
  return VariableUses{std::move(uses)};
}

}  // namespace

VariableUses first_variable_uses(const fluent::Pattern& pattern, const fluent::Resource& resource) {
  std::vector<VariableUse> uses;
  collect_variable_uses(pattern, resource, uses);
  return first_of_each(std::move(uses));
}

VariableUses first_variable_uses(const fluent::Message& message, const fluent::Resource& resource) {
  std::vector<VariableUse> uses;
  if (message.value) collect_variable_uses(*message.value, resource, uses);
  // Value and attributes go into one list, so a variable keeps its first use across the whole
  // message.
  for (const fluent::Attribute& a : message.attributes) collect_variable_uses(a.value, resource, uses);
  return first_of_each(std::move(uses));
}

Expected<std::size_t, I18nError> check_owner_source_outputs(const ProjectGraph& graph, const OutputKey& key) {
  auto owner = graph.owners.find(key.message);
  // A message without an owner package fails with kUnknownPublicMessage.
  if (owner == graph.owners.end())
    return unexpected(plain(codes::kUnknownPublicMessage, format(texts::kUnknownPublicMessage, text::quoted(key.message))));
  const PackageSpec& package = graph.packages.at(owner->second);
  std::optional<std::size_t> best;
  // The catalogs of the owner in its source locale that define the message, in catalog order.
  for (const ProjectGraph::Definition& d : graph.defining(package.source_locale, key.message)) {
    const CheckedCatalog& c = graph.catalogs[d.catalog];
    // Only catalogs of the owner's own package that have this output's pattern compete; a catalog
    // of another package that defines the message in that locale is skipped.
    if (c.spec.package != owner->second || !message_output_pattern(*c.parsed, *d.message, key)) continue;
    // A later catalog replaces the current best unless the best's spec wins under definition_wins,
    // the same rule that complete_output uses to select among candidates.
    if (!best || !definition_wins(graph.catalogs[*best].spec, c.spec)) best = d.catalog;
  }
  if (!best)
    return unexpected(plain(codes::kOwnerSourceOutputMissing, format(texts::kOwnerSourceOutputMissing, text::quoted(display_key(key)))));
  // The result is the chosen catalog's index into graph.catalogs.
  return *best;
}

}  // namespace velmo::i18n
