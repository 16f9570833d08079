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
  Char,
  Bool,
};

struct PNode {
  PKind kind = PKind::Unit;
  bool flag = false;
  char32_t ch = 0;
  std::string_view name;                  // static: record, unit and wrap names
  std::string text;                       // Text
  std::vector<std::string_view> fields;  // Record: static field names
  std::vector<PId> children;
};

class ProjectionArena {
 public:
  PId record(std::string_view name, std::initializer_list<std::pair<std::string_view, PId>> fields);
  PId unit(std::string_view name);
  PId wrap(std::string_view name, PId value);
  PId some(PId value) { return wrap("Some", value); }
  PId none() { return unit("None"); }
  PId list(std::vector<PId> items);
  PId pair(PId a, PId b);
  PId text(std::string value);
  PId character(char32_t c);
  PId boolean(bool b);

  const PNode& operator[](PId id) const noexcept { return nodes_[id]; }
  std::size_t size() const noexcept { return nodes_.size(); }

  // Single-line and pretty renderings (the pretty one opens at `indent`).
  std::string render(PId id) const;
  std::string render_pretty(PId id, std::size_t indent = 0) const;

 private:
  PId push(PNode node);
  std::vector<PNode> nodes_;
};

// Structural equality of two values, possibly of different arenas.
bool projection_equal(const ProjectionArena& a, PId x, const ProjectionArena& b, PId y);

// A text in double quotes (`quote` '"') or a character in single quotes,
// escaped as the renderings write them.
void append_quoted(std::string& out, std::string_view text, char quote);

}  // namespace velmo::template_formatter
