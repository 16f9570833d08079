/*
 * Builds the ProjectGraph: it indexes catalogs by package, locale and message, assigns an owning
 * package to each public message, and runs the checks that need every catalog in a fixed order,
 * where the first failure ends the build. Whenever several catalogs define one message,
 * definition_wins picks the winner. The same rule serves owner lookup, @param placement and the
 * output index. Most queries go through ProjectGraph::defining, so index_definitions must have run
 * on the current catalogs.
 */
#include "velmo_i18n/compiler/project_graph.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <span>
#include <tuple>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/work_counter.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/compiler/params.h"

namespace velmo::i18n {

namespace {

using text::quoted;

// Builds an error that carries only a code and a message, with no source location.
I18nError plain_error(std::string_view code, std::string message) { return I18nError(code, std::move(message)); }

// The catalogs of a package in a locale (none when it has no catalog there).
std::span<const std::size_t> catalogs_of(const ProjectGraph& graph, std::string_view package,
                                         std::string_view locale) {
  auto p = graph.by_package.find(package);
  if (p == graph.by_package.end()) return {};
  auto l = p->second.find(locale);
  if (l == p->second.end()) return {};
  return l->second;
}

std::optional<std::size_t> select_among(const std::vector<CheckedCatalog>& catalogs,
                                        std::span<const std::size_t> candidates, std::string_view id) {
  std::optional<std::size_t> best;
  for (std::size_t i : candidates) {
    if (!catalogs[i].parsed->find_message(id)) continue;
    // best is replaced unless it beats candidate i. On a complete tie, the later candidate
    // therefore wins. Example: best has precedence 1 and i has 2, so definition_wins(best, i) is
    // false and best becomes i.
    if (!best || !definition_wins(catalogs[*best].spec, catalogs[i].spec)) best = i;
  }
  return best;
}

std::optional<std::size_t> select_in_graph(const ProjectGraph& graph, std::string_view id, const PackageSpec& owner) {
  std::optional<std::size_t> best;
  for (const ProjectGraph::Definition& d : graph.defining(owner.source_locale, id)) {
    const CatalogSpec& spec = graph.catalogs[d.catalog].spec;
    // A catalog of another package in the owner's source locale never counts as an owner source.
    if (spec.package != owner.name) continue;
    if (!best || !definition_wins(graph.catalogs[*best].spec, spec)) best = d.catalog;
  }
  return best;
}

std::string decimal(int32_t value) {
  // Sixteen bytes hold any int32_t, since the longest is the 11 characters of "-2147483648". This
  // is why the result of to_chars can be ignored.
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  return std::string(digits, end);
}

Status<I18nError> check_packages(const std::vector<PackageSpec>& packages, ProjectGraph& graph) {
  for (const PackageSpec& package : packages) {
    // Packages are registered in list order, and a repeated package name ends the build.
    if (!graph.packages.emplace(package.name, package).second)
      return unexpected(plain_error(codes::kDuplicatePackage, format(texts::kDuplicatePackage, quoted(package.name))));
    if (!package.exports.empty()) {
      for (const std::string& id : package.exports) {
        // An export claimed earlier fails here. This includes an identifier implicitly taken by an
        // earlier package without exports, which also gives the duplicate-owner error.
        auto [it, fresh] = graph.owners.emplace(id, package.name);
        if (!fresh)
          return unexpected(plain_error(codes::kDuplicateOwner, format(texts::kDuplicateOwner, quoted(id),
                                                                      quoted(it->second), quoted(package.name))));
      }
    } else {
      // A package with no exports implicitly owns every message of its source-locale catalogs.
      // catalogs_of reads by_package, so index_definitions must run first.
      for (std::size_t c : catalogs_of(graph, package.name, package.source_locale))
        for (const auto& entry : graph.catalogs[c].parsed->messages)
          graph.owners.emplace(entry.first, package.name);  // an earlier owner keeps it
    }
  }
  return Ok{};
}

// Every catalog must name a package registered by check_packages.
Status<I18nError> check_catalog_packages(const ProjectGraph& graph) {
  for (const CheckedCatalog& c : graph.catalogs)
    if (!graph.packages.contains(c.spec.package))
      return unexpected(plain_error(codes::kUnknownPackage,
                                    format(texts::kUnknownPackage, quoted(c.spec.path), quoted(c.spec.package))));
  return Ok{};
}

Status<I18nError> check_one_definition_per_layer(const ProjectGraph& graph) {
  // Catalogs of one locale, precedence and layer share one map of message
  // identifiers. A catalog alone in its group cannot collide (a catalog
  // defines each message once), so only shared groups are filled; visiting
  // catalogs in list order still meets the first collision first.
  using Group = std::tuple<std::string_view, int32_t, std::string_view>;
  // catalogs counts the members of a group, and messages maps each identifier to the first catalog
  // index that defined it.
  struct Defined {
    std::size_t catalogs = 0;
    std::map<std::string_view, std::size_t> messages;
  };
  std::map<Group, Defined> groups;
  // group_of[c] points at catalog c's group. Pointers to std::map values stay valid as more groups
  // are inserted.
  std::vector<Defined*> group_of;
  group_of.reserve(graph.catalogs.size());
  for (const CheckedCatalog& c : graph.catalogs) {
    Defined& d = groups[Group{c.spec.locale, c.spec.precedence, c.spec.layer}];
    ++d.catalogs;
    group_of.push_back(&d);
  }
  for (std::size_t c = 0; c < graph.catalogs.size(); ++c) {
    // A group of one catalog is skipped; this is the case the comment above describes.
    if (group_of[c]->catalogs < 2) continue;
    const CheckedCatalog& later = graph.catalogs[c];
    for (const auto& [id, message] : later.parsed->messages) {
      // If the identifier is already present, two catalogs of the same locale, precedence and
      // layer define it. The error points at the later one and adds a note at the earlier one.
      auto [it, fresh] = group_of[c]->messages.emplace(id, c);
      if (fresh) continue;
      const CheckedCatalog& earlier = graph.catalogs[it->second];
      const fluent::Message& previous = earlier.parsed->message_at(id);
      I18nError e(codes::kDuplicateLayerOutput,
                  format(texts::kDuplicateLayerOutput, quoted(id), quoted(later.spec.locale), quoted(later.spec.layer),
                         decimal(later.spec.precedence)));
      e = diagnostic_at_span(std::move(e), later.spec.path, later.spec.source, message->id.start, message->id.end);
      e = diagnostic_with_message_id(std::move(e), id);
      return unexpected(diagnostic_with_related(
          std::move(e), related_note(std::string(texts::kPreviousDefinition), earlier.ref(), previous.id.start,
                                     previous.id.end)));
    }
  }
  return Ok{};
}

Status<I18nError> check_owner_sources(const ProjectGraph& graph) {
  for (const auto& [id, owner] : graph.owners) {
    const PackageSpec& package = graph.packages.at(owner);
    // Every owned identifier needs a definition in a catalog of its owner package in that
    // package's source locale.
    if (!select_in_graph(graph, id, package))
      return unexpected(plain_error(codes::kOwnerSourceMissing, format(texts::kExportWithoutSource, quoted(owner),
                                                                      quoted(id), quoted(package.source_locale))));
  }
  return Ok{};
}

Status<I18nError> check_param_placement(const ProjectGraph& graph) {
  for (std::size_t c = 0; c < graph.catalogs.size(); ++c) {
    const CheckedCatalog& catalog = graph.catalogs[c];
    const CatalogRef ref = catalog.ref();
    for (const auto& [id, message] : catalog.parsed->messages) {
      auto declared = collect_param_declarations(*message, ref);
      VELMO_TRY(declared);
      // A message with no @param lines may stand in any catalog.
      if (declared->empty()) continue;
      // A message that declares parameters but has no owner ends the build here with the
      // unknown-public-message error.
      auto o = find_owner_source_catalog(graph, id);
      VELMO_TRY(o);
      // The owner source catalog itself is where declarations belong.
      if (*o == c) continue;
      const CheckedCatalog& source = graph.catalogs[*o];
      auto owned = collect_param_declarations(source.parsed->message_at(id), source.ref());
      VELMO_TRY(owned);
      // The lookup cannot miss, because find_owner_source_catalog above has already found this
      // owner.
      const PackageSpec& owner = graph.packages.at(graph.owners.find(id)->second);
      // Elsewhere, declarations are accepted only in the owner's source locale, and only when the
      // names and type names are identical to the owner source's. Descriptions are not compared.
      if (catalog.spec.locale == owner.source_locale && *declared == *owned) continue;
      I18nError e(codes::kTranslationParamDeclaration, format(texts::kTranslationParamDeclaration, quoted(id)));
      e = diagnostic_at_span(std::move(e), catalog.spec.path, catalog.spec.source, message->id.start,
                             message->id.end);
      return unexpected(diagnostic_with_message_id(std::move(e), id));
    }
  }
  return Ok{};
}

}  // namespace

std::vector<std::string_view> owner_source_message_ids(const std::vector<CheckedCatalog>& catalogs,
                                                       const PackageSpec& package) {
  std::vector<std::string_view> ids;
  for (const CheckedCatalog& c : catalogs)
    if (c.spec.package == package.name && c.spec.locale == package.source_locale)
      for (const auto& entry : c.parsed->messages) ids.push_back(entry.first);
  return ids;
}

std::optional<std::size_t> select_owner_source_catalog(const std::vector<CheckedCatalog>& catalogs,
                                                       std::string_view id, std::string_view package,
                                                       std::string_view locale) {
  // Unlike select_in_graph, this filters the whole list linearly and does not use the graph's
  // indexes.
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < catalogs.size(); ++i)
    if (catalogs[i].spec.package == package && catalogs[i].spec.locale == locale) candidates.push_back(i);
  return select_among(catalogs, candidates, id);
}

Expected<std::size_t, I18nError> find_owner_source_catalog(const ProjectGraph& graph, std::string_view id) {
  auto owner = graph.owners.find(id);
  // An identifier that no package owns is not a public message.
  if (owner == graph.owners.end())
    return unexpected(plain_error(codes::kUnknownPublicMessage, format(texts::kUnknownPublicMessage, quoted(id))));
  const PackageSpec& package = graph.packages.at(owner->second);
  auto found = select_in_graph(graph, id, package);
  if (!found)
    return unexpected(plain_error(codes::kOwnerSourceMissing, format(texts::kOwnerSourceMissing, quoted(id))));
  return *found;
}

Status<I18nError> check_fallback_cycles(const FallbackMap& fallbacks) {
  // Depth first on an explicit stack: a chain of fallbacks may be as long as
  // the request is large.
  struct Frame {
    std::string_view locale;
    const std::vector<std::string>* next;  // nullptr for a leaf
    std::size_t at;
  };
  // on_path holds the locales on the current chain, and finished holds those whose every
  // descendant was already explored without a cycle.
  std::set<std::string_view> on_path, finished;
  std::vector<Frame> stack;
  auto enter = [&](std::string_view locale) -> Status<I18nError> {
    // Meeting a locale already on the path closes a cycle. Example: with {a: [b], b: [a]}, a then
    // b are entered, and b's child a fails this insert, so "a" is reported.
    if (!on_path.insert(locale).second)
      return unexpected(plain_error(codes::kFallbackCycle, format(texts::kFallbackCycle, quoted(locale))));
    // A finished locale is fully checked, so it is not explored again.
    if (finished.contains(locale)) {
      on_path.erase(locale);
      return Ok{};
    }
    auto it = fallbacks.find(locale);
    stack.push_back(Frame{locale, it == fallbacks.end() ? nullptr : &it->second, 0});
    return Ok{};
  };
  // A key that is already finished returns without pushing a frame, so the inner loop is skipped.
  for (const auto& entry : fallbacks) {
    VELMO_TRY(enter(entry.first));
    while (!stack.empty()) {
      Frame& top = stack.back();
      // Each visit advances the frame's cursor before entering the child, so each fallback is
      // tried once.
      if (top.next && top.at < top.next->size()) {
        std::string_view child = (*top.next)[top.at++];
        VELMO_TRY(enter(child));
        continue;
      }
      // All children are done: the locale leaves the path and is marked finished.
      on_path.erase(top.locale);
      finished.insert(top.locale);
      stack.pop_back();
    }
  }
  return Ok{};
}

Expected<ProjectGraph, I18nError> build_project_graph(std::vector<PackageSpec> packages, FallbackMap fallbacks,
                                                      std::vector<CheckedCatalog> catalogs) {
  ProjectGraph graph;
  graph.catalogs = std::move(catalogs);
  // This must run after the catalogs are moved in, because the index keys and message pointers
  // refer into graph.catalogs. check_packages relies on by_package.
  index_definitions(graph);
  // This fills packages and owners, which every later check reads.
  VELMO_TRY(check_packages(packages, graph));
  VELMO_TRY(check_catalog_packages(graph));
  VELMO_TRY(check_fallback_cycles(fallbacks));
  VELMO_TRY(check_one_definition_per_layer(graph));
  // Once this passes, every owned identifier has an owner source, which check_param_placement
  // relies on.
  VELMO_TRY(check_owner_sources(graph));
  VELMO_TRY(check_param_placement(graph));
  // Fallbacks are stored only after they pass the cycle check.
  graph.fallbacks = std::move(fallbacks);
  return graph;
}

std::vector<OutputKey> index_owner_sources(const ProjectGraph& graph) {
  // Owners come in identifier order, so only the outputs of one message at a
  // time need sorting: its value first, then its attributes.
  std::vector<OutputKey> outputs;
  std::vector<std::string_view> attributes;
  for (const auto& [id, owner] : graph.owners) {
    const PackageSpec& package = graph.packages.at(owner);
    bool value = false;
    attributes.clear();
    for (const ProjectGraph::Definition& d : graph.defining(package.source_locale, id)) {
      const CheckedCatalog& c = graph.catalogs[d.catalog];
      if (c.spec.package != owner) continue;
      // A value from any owner source catalog of the package is enough to produce a value output.
      value = value || d.message->value.has_value();
      for (const fluent::Attribute& a : d.message->attributes) attributes.push_back(c.parsed->text(a.id));
    }
    // The value output is pushed before the attributes, matching the OutputKey order in which an
    // absent attribute sorts first.
    if (value) outputs.push_back(OutputKey{id, std::nullopt});
    // Sorting and deduplicating merge attributes that several owner source catalogs define under
    // the same name.
    std::sort(attributes.begin(), attributes.end());
    attributes.erase(std::unique(attributes.begin(), attributes.end()), attributes.end());
    for (std::string_view a : attributes) outputs.push_back(OutputKey{id, std::string(a)});
  }
  return outputs;
}

void index_definitions(ProjectGraph& graph) {
  // Clearing first lets a repeated call rebuild the indexes rather than append to them.
  graph.by_package.clear();
  graph.definitions.clear();
  std::size_t messages = 0;
  for (const CheckedCatalog& c : graph.catalogs) messages += c.parsed->messages.size();
  // Reserving the total message count sizes definitions for at most one key per message.
  graph.definitions.reserve(messages);
  for (std::size_t i = 0; i < graph.catalogs.size(); ++i) {
    const CheckedCatalog& c = graph.catalogs[i];
    auto& locales = graph.by_package.try_emplace(c.spec.package).first->second;
    locales.try_emplace(c.spec.locale).first->second.push_back(i);
    for (const auto& [id, message] : c.parsed->messages)
      graph.definitions[ProjectGraph::DefinitionKey{c.spec.locale, id}].push_back({i, message});
  }
}

std::span<const ProjectGraph::Definition> ProjectGraph::defining(std::string_view locale, std::string_view id) const {
  auto it = definitions.find(DefinitionKey{locale, id});
  // Each lookup reports to work::count: one unit on a miss, and one per definition on a hit.
  if (it == definitions.end()) {
    work::count();
    return {};
  }
  work::count(it->second.size());
  return it->second.span();
}

bool definition_wins(const CatalogSpec& a, const CatalogSpec& b) {
  // Precedence decides first: a catalog with precedence 3 beats one with precedence 2 whatever
  // their layers.
  if (a.precedence != b.precedence) return a.precedence > b.precedence;
  if (int c = a.layer.compare(b.layer)) return c > 0;
  // With equal paths the result is false both ways, so a caller's own order breaks the tie.
  return a.path.compare(b.path) > 0;
}

}  // namespace velmo::i18n
