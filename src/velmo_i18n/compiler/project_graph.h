// The project as a whole: which package owns each public message, the
// checks that need every catalog at once, and the list of public outputs.
#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "platform/small_vector.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/cache.h"
#include "velmo_i18n/compiler/request.h"

namespace velmo::i18n {

// A public output: a message's value (no attribute) or one of its attributes.
// Ordered by identifier bytes, the value before the attributes, then by
// attribute bytes.
struct OutputKey {
  std::string message;
  std::optional<std::string> attribute;

  friend auto operator<=>(const OutputKey&, const OutputKey&) = default;
};

// For the per-compile memos, whose order nobody sees.
struct OutputKeyHash {
  std::size_t operator()(const OutputKey& k) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(k.message);
    if (k.attribute) h = (h ^ std::hash<std::string_view>{}(*k.attribute)) * 0x9E3779B97F4A7C15ull + 1;
    return h;
  }
};

struct ProjectGraph {
  std::vector<CheckedCatalog> catalogs;  // by catalog index
  std::map<std::string, PackageSpec, std::less<>> packages;
  std::map<std::string, std::string, std::less<>> owners;  // message identifier to package name
  FallbackMap fallbacks;
  // Catalog indexes by package, then locale, in list order.
  std::map<std::string, std::map<std::string, std::vector<std::size_t>, std::less<>>, std::less<>> by_package;

  // The catalogs that define each message, by locale and identifier, in list
  // order (index_definitions): a selection among the catalogs of a locale or
  // of a package looks at these alone, so that a project of n catalogs costs
  // a compile n lookups, not n squared.
  struct DefinitionKey {
    std::string_view locale;
    std::string_view id;
    friend bool operator==(const DefinitionKey&, const DefinitionKey&) = default;
  };
  struct DefinitionKeyHash {
    std::size_t operator()(const DefinitionKey& k) const noexcept {
      // Locales are short: mixed in inline rather than hashed apart.
      std::size_t h = std::hash<std::string_view>{}(k.id);
      for (char c : k.locale) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
      return h;
    }
  };
  struct Definition {
    std::size_t catalog;
    const fluent::Message* message;
  };
  std::unordered_map<DefinitionKey, SmallVector<Definition, 1>, DefinitionKeyHash> definitions;

  // The catalogs of `locale` that define message `id`, in list order.
  std::span<const Definition> defining(std::string_view locale, std::string_view id) const;
};

// Fills `by_package` and `definitions` from `catalogs`.
void index_definitions(ProjectGraph& graph);

// Packages and owners, catalog packages, fallback cycles, one definition per
// locale, layer and precedence, owner sources, and where @param may stand:
// the first failure ends the build.
Expected<ProjectGraph, I18nError> build_project_graph(std::vector<PackageSpec> packages, FallbackMap fallbacks,
                                                      std::vector<CheckedCatalog> catalogs);

// True when catalog `a` wins over `b` as a definition: greater precedence,
// then greater layer, then greater path (a complete tie goes to neither).
bool definition_wins(const CatalogSpec& a, const CatalogSpec& b);

// The catalog of `package` in `locale` that defines message `id` and wins by
// precedence, then layer, then path (the later one on a complete tie).
std::optional<std::size_t> select_owner_source_catalog(const std::vector<CheckedCatalog>& catalogs,
                                                       std::string_view id, std::string_view package,
                                                       std::string_view locale);

// The owner source definition of a public message.
Expected<std::size_t, I18nError> find_owner_source_catalog(const ProjectGraph& graph, std::string_view id);

// The identifiers of every message of `package` in its source locale, catalog
// by catalog (an identifier defined twice comes twice).
std::vector<std::string_view> owner_source_message_ids(const std::vector<CheckedCatalog>& catalogs,
                                                       const PackageSpec& package);

// Visits every key of the map in order, depth first; the first locale met
// again on the current path names the cycle.
Status<I18nError> check_fallback_cycles(const FallbackMap& fallbacks);

// Every output that some owner source catalog of an owned message defines.
std::vector<OutputKey> index_owner_sources(const ProjectGraph& graph);

}  // namespace velmo::i18n
