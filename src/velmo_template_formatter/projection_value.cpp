/*
 * Builds projection values in one flat arena. Each builder pushes a PNode and copies its
 * children's ids into one contiguous run of links_, so a node's children are links_[first, first +
 * count). Names are stored once per distinct text, and units and truth values are shared.
 * Rendering and equality walk an explicit stack instead of recursing, so a deep value costs heap,
 * not C stack. Rendering writes leaves directly and gives each open container a frame that tracks
 * which child comes next.
 */
#include "velmo_template_formatter/projection_value.h"

#include <utility>

#include "platform/unicode/utf8.h"

namespace velmo::template_formatter {

// The id is the node's index in nodes_, so ids are dense and mean something only within this
// arena.
PId ProjectionArena::push(PNode node) {
  nodes_.push_back(std::move(node));
  return static_cast<PId>(nodes_.size() - 1);
}

// The children are appended before push so that `first` marks where their run begins.
PId ProjectionArena::push_with(PNode node, const PId* children, std::size_t count) {
  node.first = static_cast<std::uint32_t>(links_.size());
  node.count = static_cast<std::uint32_t>(count);
  links_.insert(links_.end(), children, children + count);
  return push(std::move(node));
}

// The slot is chosen by the name's address shifted by 2, modulo 64. A hit needs both the same
// address and the same length, because two names can start at one address with different lengths.
// A miss overwrites the slot.
std::uint16_t ProjectionArena::name_index(std::string_view name) {
  auto& slot = name_cache_[(reinterpret_cast<std::uintptr_t>(name.data()) >> 2) % kNameCache];
  if (slot.first == name.data() && names_[slot.second].name.size() == name.size()) return slot.second;
  const std::uint16_t index = find_name(name);
  slot = {name.data(), index};
  return index;
}

// The first pass matches by address and length, which is cheap. The second matches by content, so
// equal texts at different addresses share one index. A name found by neither pass is appended.
std::uint16_t ProjectionArena::find_name(std::string_view name) {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i].name.data() == name.data() && names_[i].name.size() == name.size()) return static_cast<std::uint16_t>(i);
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i].name == name) return static_cast<std::uint16_t>(i);
  names_.push_back(Name{name, {}});
  return static_cast<std::uint16_t>(names_.size() - 1);
}

// Field names are stored only by the first record of a name; fields() then answers for every
// record of that name. Up to 8 children are staged on the stack, and more go in a vector.
PId ProjectionArena::record(std::string_view name, std::initializer_list<std::pair<std::string_view, PId>> fields) {
  PNode n;
  n.kind = PKind::Record;
  n.name = name_index(name);
  if (Name& entry = names_[n.name]; !entry.has_fields) {
    entry.has_fields = true;
    for (const auto& field : fields) entry.fields.push_back(field.first);
  }
  std::vector<PId> many;
  PId few[8];
  PId* children = fields.size() <= 8 ? few : (many.resize(fields.size()), many.data());
  std::size_t count = 0;
  for (const auto& field : fields) children[count++] = field.second;
  return push_with(std::move(n), children, count);
}

// One node per name: later calls return the id stored in the Name entry. The node keeps the
// default kind, Unit.
PId ProjectionArena::unit(std::string_view name) {
  const std::uint16_t index = name_index(name);
  if (names_[index].has_unit) return names_[index].unit;
  PNode n;
  n.name = index;
  const PId id = push(std::move(n));
  names_[index].unit = id;
  names_[index].has_unit = true;
  return id;
}

PId ProjectionArena::wrap(std::string_view name, PId value) {
  PNode n;
  n.kind = PKind::Wrap;
  n.name = name_index(name);
  return push_with(std::move(n), &value, 1);
}

PId ProjectionArena::list(const PId* items, std::size_t count) {
  PNode n;
  n.kind = PKind::List;
  return push_with(std::move(n), items, count);
}

PId ProjectionArena::pair(PId a, PId b) {
  PNode n;
  n.kind = PKind::Pair;
  const PId both[] = {a, b};
  return push_with(std::move(n), both, 2);
}

// Here `first` indexes texts_, not links_, and count stays 0, so walks never visit children of a
// text.
PId ProjectionArena::text(std::string value) {
  PNode n;
  n.kind = PKind::Text;
  n.first = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(std::move(value));
  return push(n);
}

// The child is rendered only when this node is written out. Equality compares the child
// structurally.
PId ProjectionArena::rendered_text(PId value) {
  PNode n;
  n.kind = PKind::RenderedText;
  return push_with(std::move(n), &value, 1);
}

PId ProjectionArena::character(char32_t c) {
  PNode n;
  n.kind = PKind::Char;
  n.ch = c;
  return push(std::move(n));
}

// The cache is indexed by the bool itself (0 or 1), so each truth value gets one node.
PId ProjectionArena::boolean(bool b) {
  if (has_boolean_[b]) return booleans_[b];
  PNode n;
  n.kind = PKind::Bool;
  n.flag = b;
  booleans_[b] = push(std::move(n));
  has_boolean_[b] = true;
  return booleans_[b];
}

// Decodes one code point at a time, so escapes apply per code point; any other character is copied
// as its original bytes. Control characters (below 0x20, 0x7f, and 0x80 to 0x9f) that have no
// short escape are written as lowercase hex with no leading zeros.
void append_quoted(std::string& out, std::string_view s, char quote) {
  out.push_back(quote);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    char32_t cp = utf8::decode(s, i);  // advances i
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '\0': out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (cp == static_cast<char32_t>(quote)) {
      out.push_back('\\');
      out.push_back(quote);
    } else if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string digits;
      for (std::uint32_t v = static_cast<std::uint32_t>(cp); v != 0 || digits.empty(); v >>= 4)
        digits.insert(digits.begin(), kHex[v & 0xf]);
      out += "\\u{" + digits + "}";
    } else {
      out.append(s.substr(at, i - at));
    }
  }
  out.push_back(quote);
}

namespace {

// An empty list counts as a leaf, so it renders as "[]" with no opener, closer or blank pretty
// lines.
bool is_container(const PNode& n) noexcept {
  switch (n.kind) {
    case PKind::Record:
    case PKind::Wrap:
    case PKind::Pair: return true;
    case PKind::List: return n.count != 0;
    default: return false;
  }
}

void append_leaf(std::string& out, const ProjectionArena& arena, const PNode& n) {
  switch (n.kind) {
    case PKind::Unit: out += arena.name(n); break;
    case PKind::List: out += "[]"; break;
    case PKind::Text: append_quoted(out, arena.text_of(n), '"'); break;
    // Its child holds no rendered text: this recursion is one level deep.
    case PKind::RenderedText: append_quoted(out, arena.render(arena.child(n, 0)), '"'); break;
    case PKind::Char: {
      std::string c;
      utf8::append(c, n.ch);
      append_quoted(out, c, '\'');
      break;
    }
    case PKind::Bool: out += n.flag ? "true" : "false"; break;
    default: break;
  }
}

std::string_view opener(const PNode& n, bool pretty) noexcept {
  switch (n.kind) {
    // A record's opener starts with a space because the name comes right before it, as in "R { ".
    case PKind::Record: return pretty ? " {\n" : " { ";
    case PKind::Wrap: return pretty ? "(\n" : "(";
    case PKind::Pair: return pretty ? "(\n" : "(";
    default: return pretty ? "[\n" : "[";
  }
}

std::string_view closer(const PNode& n, bool pretty) noexcept {
  switch (n.kind) {
    case PKind::Record: return pretty ? "}" : " }";
    case PKind::Wrap:
    case PKind::Pair: return ")";
    default: return "]";
  }
}

// A frame holds a container, the index of its next child, and the indentation of the line that
// holds its opener. Each iteration writes a separator, then either the closer or the next child's
// prefix and the child itself. Single-line: "R { a: true, b: false }". Pretty: every child is on
// its own line at indent + 4, followed by ",\n", the last one included. So a pair of true and
// false at indent 0 gives "(\n    true,\n    false,\n)".
std::string render_value(const ProjectionArena& arena, PId root, bool pretty, std::size_t indent) {
  std::string out;
  struct Frame {
    PId node;
    std::size_t next;
    std::size_t indent;
  };
  std::vector<Frame> stack;
  auto open = [&](PId id, std::size_t at) {
    const PNode& n = arena[id];
    if (!is_container(n)) return append_leaf(out, arena, n);
    if (n.kind == PKind::Record || n.kind == PKind::Wrap) out += arena.name(n);
    out += opener(n, pretty);
    stack.push_back(Frame{id, 0, at});
  };
  open(root, indent);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const PNode& n = arena[f.node];
    if (f.next > 0 && pretty) out += ",\n";
    if (f.next == n.count) {
      if (pretty) out.append(f.indent, ' ');
      out += closer(n, pretty);
      stack.pop_back();
      continue;
    }
    if (pretty) out.append(f.indent + 4, ' ');
    else if (f.next > 0) out += ", ";
    if (n.kind == PKind::Record) {
      out += arena.fields(n)[f.next];
      out += ": ";
    }
    // `next` is advanced before open, because open may push a frame and invalidate the reference
    // `f`.
    const PId child = arena.child(n, f.next++);
    open(child, f.indent + 4);  // may grow the stack: `f` is not used past here
  }
  return out;
}

}  // namespace

std::string ProjectionArena::render(PId id) const { return render_value(*this, id, false, 0); }

std::string ProjectionArena::render_pretty(PId id, std::size_t indent) const {
  return render_value(*this, id, true, indent);
}

// Within one arena, equal ids are equal without looking, which covers shared units and booleans.
// Names are compared by text. Field lists are compared only across arenas, because within one
// arena an equal name means the same entry and so the same fields. A RenderedText is compared
// through its child.
bool projection_equal(const ProjectionArena& a, PId x, const ProjectionArena& b, PId y) {
  std::vector<std::pair<PId, PId>> stack{{x, y}};
  while (!stack.empty()) {
    auto [i, j] = stack.back();
    stack.pop_back();
    if (&a == &b && i == j) continue;  // a shared node
    const PNode& p = a[i];
    const PNode& q = b[j];
    // `flag` and `ch` keep their zero defaults except in Bool and Char nodes, so comparing them
    // for every kind is harmless. `first` is an arena position and is not compared.
    if (p.kind != q.kind || p.flag != q.flag || p.ch != q.ch || p.count != q.count) return false;
    if (p.kind == PKind::Text && a.text_of(p) != b.text_of(q)) return false;
    if ((p.kind == PKind::Record || p.kind == PKind::Unit || p.kind == PKind::Wrap) && a.name(p) != b.name(q))
      return false;
    if (p.kind == PKind::Record && &a != &b && a.fields(p) != b.fields(q)) return false;
    for (std::size_t k = 0; k < p.count; ++k) stack.emplace_back(a.child(p, k), b.child(q, k));
  }
  return true;
}

}  // namespace velmo::template_formatter
