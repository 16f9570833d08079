// The values a contract projection is made of: records, variants, lists,
// optionals, pairs, texts, characters and truth values, kept in one arena so
// that building, comparing, rendering and dropping a projection of any depth
// never recurse on the C stack.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::template_formatter {

using PId = std::uint32_t;

enum class PKind : std::uint8_t {
  Record,  // name { field: value, ... } (also a variant with named fields)
  Unit,    // a variant without content, or None
  Wrap,    // name(value): a variant with one value, or Some(value)
  List,
  Pair,
  Text,
  // A text that is the single-line rendering of its one child. It renders
  // and compares as that text; renderings are one-to-one, so comparing the
  // children gives the same answer without writing either.
  RenderedText,
  Char,
  Bool,
};

struct PNode {
  PKind kind = PKind::Unit;
  bool flag = false;
  std::uint16_t name = 0;  // Record, Unit, Wrap: index into the arena's names
  char32_t ch = 0;
  std::uint32_t first = 0;  // children: links [first, first + count); Text: its index in the texts
  std::uint32_t count = 0;
};

class ProjectionArena {
 public:
  PId record(std::string_view name, std::initializer_list<std::pair<std::string_view, PId>> fields);
  // Units and truth values are shared: one node per name or value.
  PId unit(std::string_view name);
  PId wrap(std::string_view name, PId value);
  PId some(PId value) { return wrap("Some", value); }
  PId none() { return unit("None"); }
  PId list(const std::vector<PId>& items) { return list(items.data(), items.size()); }
  PId list(const PId* items, std::size_t count);
  PId pair(PId a, PId b);
  PId text(std::string value);
  // text(render(value)), rendered only when the projection is written out.
  PId rendered_text(PId value);
  PId character(char32_t c);
  PId boolean(bool b);

  const PNode& operator[](PId id) const noexcept { return nodes_[id]; }
  PId child(const PNode& n, std::size_t i) const noexcept { return links_[n.first + i]; }
  std::string_view name(const PNode& n) const noexcept { return names_[n.name].name; }
  // The content of a Text node.
  const std::string& text_of(const PNode& n) const noexcept { return texts_[n.first]; }
  // A record's field names (its name decides them).
  const std::vector<std::string_view>& fields(const PNode& n) const noexcept { return names_[n.name].fields; }
  std::size_t size() const noexcept { return nodes_.size(); }
  void reserve(std::size_t nodes) {
    nodes_.reserve(nodes);
    links_.reserve(nodes);
    texts_.reserve(nodes / 2);
  }

  // Single-line and pretty renderings (the pretty one opens at `indent`).
  std::string render(PId id) const;
  std::string render_pretty(PId id, std::size_t indent = 0) const;

 private:
  // Names are static texts; each is kept once, found by its address first.
  struct Name {
    std::string_view name;
    std::vector<std::string_view> fields;  // records only
    PId unit = 0;                          // the shared unit node, when made
    bool has_unit = false;
    bool has_fields = false;
  };
  std::uint16_t name_index(std::string_view name);
  std::uint16_t find_name(std::string_view name);
  PId push(PNode node);
  PId push_with(PNode node, const PId* children, std::size_t count);
  std::vector<PNode> nodes_;
  std::vector<PId> links_;  // every node's children, each node's in one run
  std::vector<std::string> texts_;  // the contents of the Text nodes
  std::vector<Name> names_;
  // The index of a name by its address, a direct-mapped cache.
  static constexpr std::size_t kNameCache = 64;
  std::pair<const char*, std::uint16_t> name_cache_[kNameCache] = {};
  PId booleans_[2] = {0, 0};
  bool has_boolean_[2] = {false, false};
};

// Structural equality of two values, possibly of different arenas.
bool projection_equal(const ProjectionArena& a, PId x, const ProjectionArena& b, PId y);

// A text in double quotes (`quote` '"') or a character in single quotes,
// escaped as the renderings write them.
void append_quoted(std::string& out, std::string_view text, char quote);

}  // namespace velmo::template_formatter
