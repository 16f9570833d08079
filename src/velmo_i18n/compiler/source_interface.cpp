/*
 * Builds the interface of an output, meaning every variable it needs with its type, by walking its
 * pattern in the owner catalog chosen by check_owner_source_outputs and then each message and term
 * that pattern references. Variables met in the pattern itself are marked direct; those merged
 * from reached outputs and terms are not. A ReferencePath passed down the recursion is entered
 * before each output or term and left after it, and each public call starts a fresh path, so
 * entries left by an early error return go with it. Completed interfaces, term interfaces,
 * contracts, owners and per-message declaration data are kept in maps and handed back on later
 * requests.
 */
#include "velmo_i18n/compiler/source_interface.h"

#include <algorithm>
#include <tuple>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/compiler/graph_messages.h"
#include "velmo_i18n/compiler/params.h"

namespace velmo::i18n {
namespace {

// Path, start, end, then the description (absent first).
bool declaration_before(const ParameterDeclarationMetadata& a, const ParameterDeclarationMetadata& b) {
  // std::optional compares an empty description below any present one, so undescribed declarations
  // sort first among equal spans.
  return std::tie(a.path, a.start, a.end, a.description) < std::tie(b.path, b.start, b.end, b.description);
}

// Compares more fields than the sort key, so after sorting only entries equal in every field,
// line, column and annotated included, collapse into one.
bool same_declaration(const ParameterDeclarationMetadata& a, const ParameterDeclarationMetadata& b) {
  return a.path == b.path && a.start == b.start && a.end == b.end && a.line == b.line && a.column == b.column &&
         a.description == b.description && a.annotated == b.annotated;
}

ParameterDeclarationMetadata declaration_at(LineIndexes& lines, const CheckedCatalog& catalog, std::size_t start,
                                            std::size_t end, std::optional<std::string> description, bool annotated) {
  // Turns the byte offset `start` into line and column through the LineIndexes cache for this
  // catalog's source.
  LineColumn lc = lines.at(catalog.spec.source, start);
  return {catalog.spec.path, start, end, lc.line, lc.column, std::move(description), annotated};
}

// Merges every variable of a reached interface, as not used directly.
Status<I18nError> merge_reached(Interface& into, const Interface& reached, const CheckedCatalog& catalog,
                                std::string_view message_id) {
  for (const auto& [name, metadata] : reached) {
    // Every reached entry goes in with direct false; a variable also used directly stays direct
    // because the merge ors the flag.
    ParameterMetadata entry{metadata.type_name, false, metadata.declarations};
    VELMO_TRY(merge_interface_entry(into, name, entry, catalog, message_id));
  }
  return Ok{};
}

}  // namespace

Contract interface_contract(const Interface& interface) {
  Contract out;
  // The interface iterates its names in byte order, so hinting at the end places each insert after
  // the previous one.
  for (const auto& [name, metadata] : interface) out.emplace_hint(out.end(), name, metadata.type_name);
  return out;
}

Status<I18nError> merge_interface_entry(Interface& interface, const std::string& name, const ParameterMetadata& entry,
                                        const CheckedCatalog& catalog, std::string_view message_id) {
  auto it = interface.find(name);
  if (it == interface.end()) {
    interface.emplace(name, entry);
    return Ok{};
  }
  ParameterMetadata& present = it->second;
  // The conflict is reported at the merging message, not at the output that declared the other
  // type.
  if (present.type_name != entry.type_name)
    return unexpected(diagnostic_at_message(
        codes::kTransitiveTypeConflict, format(texts::kTransitiveTypeConflict, name, present.type_name, entry.type_name),
        catalog.ref(), message_id));
  present.direct = present.direct || entry.direct;
  auto& list = present.declarations;
  // E.g. present [a@10] and entry [a@5, a@10]: appended [a@10, a@5, a@10], sorted [a@5, a@10,
  // a@10], deduplicated [a@5, a@10].
  list.insert(list.end(), entry.declarations.begin(), entry.declarations.end());
  std::stable_sort(list.begin(), list.end(), declaration_before);
  list.erase(std::unique(list.begin(), list.end(), same_declaration), list.end());
  return Ok{};
}

SourceInterfaces::MessageParams& SourceInterfaces::message_params(const CheckedCatalog& catalog,
                                                                 const fluent::Message& message) {
  // Keyed by the message's address, so the value and every attribute of one message share one
  // record.
  auto known = messages_.find(&message);
  if (known != messages_.end()) return known->second;
  auto declared = parse_param_declarations(message, catalog.ref());
  // The unused check runs only when the declarations parsed; a parse error is kept and returned by
  // every later output of the message.
  Status<I18nError> unused = Ok{};
  if (declared) {
    ReducedParamDeclarations reduced;
    for (const auto& [name, d] : *declared) reduced.emplace_hint(reduced.end(), name, d.type_name);
    unused = check_unused_params(message, reduced, catalog.ref());
  }
  return messages_.emplace(&message, MessageParams{std::move(declared), std::move(unused), std::nullopt}).first->second;
}

Expected<const Interface*, I18nError> SourceInterfaces::build_message_reference_graph(const OutputKey& key) {
  ReferencePath path;
  return build_output_interface(key, path);
}

Expected<const Contract*, I18nError> SourceInterfaces::build_definition_graph(const OutputKey& key) {
  auto known = contracts_.find(key);
  // Derived once from the interface and kept, so repeated calls return the same pointer.
  if (known != contracts_.end()) return &known->second;
  auto interface = build_message_reference_graph(key);
  VELMO_TRY(interface);
  return &contracts_.emplace(key, interface_contract(**interface)).first->second;
}

Expected<const Interface*, I18nError> SourceInterfaces::build_output_interface(const OutputKey& key,
                                                                              ReferencePath& path) {
  // A kept interface was completed without meeting a cycle, so it cannot be
  // on the current path either.
  auto known = outputs_.find(key);
  if (known != outputs_.end()) return &known->second;
  // Entered before the owner check, so a reference back onto the current walk fails here with the
  // path's error.
  VELMO_TRY(path.enter(ReferenceNode::of_output(key)));
  auto owner = check_owner_source_outputs(graph_, key);
  VELMO_TRY(owner);
  const CheckedCatalog& q = graph_.catalogs[*owner];
  const fluent::Resource& res = *q.parsed->resource;
  const fluent::Pattern& pattern = *find_output_pattern(q, key);
  const fluent::Message& message = q.parsed->message_at(key.message);
  const std::string& m = key.message;

  MessageParams& params = message_params(q, message);
  // Copied, not moved: the record stays for the message's other outputs.
  if (!params.declared) return unexpected(params.declared.error());
  if (!params.unused) return unexpected(params.unused.error());
  const ParamDeclarations& declared = *params.declared;

  Interface interface;
  // A declared variable takes its declared type and an annotated declaration; an undeclared one is
  // refused under the Error policy, otherwise typed "scalar" with its first use as an unannotated
  // declaration.
  for (std::string_view v : pattern_variables(pattern, q.spec.source)) {
    ParameterMetadata entry;
    entry.direct = true;
    auto d = declared.find(v);
    if (d != declared.end()) {
      entry.type_name = d->second.type_name;
      entry.declarations.push_back(declaration_at(lines_, q, d->second.start, d->second.end, d->second.description, true));
    } else if (q.spec.missing_param_type == MissingParamTypePolicy::Error) {
      return unexpected(diagnostic_at_message(codes::kParamMissing, format(texts::kParamMissing, text::quoted(m), v),
                                              q.ref(), m));
    } else {
      entry.type_name = "scalar";
      // First uses are computed once per message, and only when some variable lacks a declaration.
      if (!params.uses) params.uses = first_variable_uses(message, res);
      SourceSpan use = *params.uses->find(v);
      entry.declarations.push_back(declaration_at(lines_, q, use.start, use.end, std::nullopt, false));
    }
    VELMO_TRY(merge_interface_entry(interface, std::string(v), entry, q, m));
  }
  // Referenced outputs are built recursively, or taken from outputs_, and merged as not direct; a
  // type conflict is reported at this message.
  for (const OutputKey& r : collect_message_references(pattern, res)) {
    auto reached = build_output_interface(r, path);
    VELMO_TRY(reached);
    VELMO_TRY(merge_reached(interface, **reached, q, m));
  }
  for (const std::string& t : collect_term_references(pattern, res)) {
    // Terms are looked up in this output's owner catalog, with errors placed at this message.
    auto reached = build_term_interface(*owner, t, path, m);
    VELMO_TRY(reached);
    VELMO_TRY(merge_reached(interface, **reached, q, m));
  }
  // The path is left and the result stored only after every reference succeeded, so outputs_ and
  // owners_ hold completed walks only.
  path.leave();
  owners_.emplace(key, *owner);
  return &outputs_.emplace(key, std::move(interface)).first->second;
}

Expected<const Interface*, I18nError> SourceInterfaces::build_term_interface(std::size_t catalog,
                                                                            const std::string& term,
                                                                            ReferencePath& path,
                                                                            std::string_view message_id) {
  // Keyed by catalog and term name, since the same term name can stand in different catalogs.
  auto known = terms_.find(std::pair(catalog, term));
  if (known != terms_.end()) return &known->second;
  VELMO_TRY(path.enter(ReferenceNode::of_term(term, catalog)));
  const CheckedCatalog& c = graph_.catalogs[catalog];
  auto found = c.parsed->terms.find(term);
  // A missing term is reported with the owner-source code at `message_id`, the message that
  // started the chain.
  if (found == c.parsed->terms.end())
    return unexpected(diagnostic_at_message(codes::kOwnerSourceOutputMissing, format(texts::kMissingPrivateTerm, term),
                                            c.ref(), message_id));
  const fluent::Pattern& value = found->second->value;
  // A term with any variable of its own is refused, so its interface holds only variables from the
  // messages it reaches.
  if (!pattern_variables(value, c.spec.source).empty())
    return unexpected(diagnostic_at_message(codes::kUnsupportedTermVariable,
                                            format(texts::kUnsupportedTermVariable, term), c.ref(), message_id));
  const fluent::Resource& res = *c.parsed->resource;
  Interface interface;
  for (const OutputKey& r : collect_message_references(value, res)) {
    auto reached = build_output_interface(r, path);
    VELMO_TRY(reached);
    VELMO_TRY(merge_reached(interface, **reached, c, message_id));
  }
  for (const std::string& t : collect_term_references(value, res)) {
    // Nested terms are looked up in the same catalog and keep the same `message_id` for their
    // errors.
    auto reached = build_term_interface(catalog, t, path, message_id);
    VELMO_TRY(reached);
    VELMO_TRY(merge_reached(interface, **reached, c, message_id));
  }
  path.leave();
  return &terms_.emplace(std::pair(catalog, term), std::move(interface)).first->second;
}

}  // namespace velmo::i18n
