// Special members and equality of the recursive records. Everything that
// walks the nesting Template -> element -> WithBody -> body does so with an
// explicit work list, so the depth of a tree never reaches the C stack.
#include "velmo_template_parser/ast.h"
#include "velmo_template_parser/internal/parser_text.h"

namespace velmo::template_parser {
namespace {

// A copy of an element that leaves the body of a WithBody node empty; the
// caller copies the body's content itself.
TemplateElement shallow_copy(const TemplateElement& e) {
  const Node* n = e.node();
  const Node::WithBody* wb = n ? n->with_body() : nullptr;
  if (!wb) return e;  // nothing nested below
  Node::WithBody c;
  c.start_tag = wb->start_tag;
  c.end_tag = wb->end_tag;
  c.used_variables = wb->used_variables;
  c.introduced_variables = wb->introduced_variables;
  c.comments = wb->comments;
  c.contains_fills = wb->contains_fills;
  return TemplateElement{Node{std::move(c)}};
}

using CopyWork = std::vector<std::pair<Template*, const Template*>>;

// Copies the flat fields and the elements of `src` into the empty `dst`,
// queueing every nested body for later.
void copy_level(Template& dst, const Template& src, CopyWork& work) {
  dst.comments = src.comments;
  dst.used_variables = src.used_variables;
  dst.slots = src.slots;
  // Exact reservation: the addresses of the new elements stay put, so the
  // queued body pointers remain valid.
  dst.elements.reserve(src.elements.size());
  for (const TemplateElement& e : src.elements) {
    dst.elements.push_back(shallow_copy(e));
    const Node* n = e.node();
    const Node::WithBody* wb = n ? n->with_body() : nullptr;
    if (wb) work.emplace_back(&dst.elements.back().node()->with_body()->body, &wb->body);
  }
}

// A node whose release is left to its arena (see Owned), body and all.
bool released_with_arena(const TemplateElement& e) {
  const auto* owned = std::get_if<Owned<Node>>(&e.value);
  return owned && owned->arena_only();
}

// Moves every non-empty body out of the elements of `t` into `out` and
// releases each node right away, while it is still in the cache: a large
// tree does not fit there, and a second visit to every node would miss again.
void detach_bodies(Template& t, std::vector<Template>& out) {
  for (TemplateElement& e : t.elements) {
    auto* owned = std::get_if<Owned<Node>>(&e.value);
    if (!owned || owned->arena_only()) continue;
    Node::WithBody* wb = (*owned)->with_body();
    if (wb && !wb->body.elements.empty()) out.push_back(std::move(wb->body));
    Owned<Node> released = std::move(*owned);
  }
}

bool has_nested_body(const Template& t) {
  for (const TemplateElement& e : t.elements) {
    if (released_with_arena(e)) continue;
    const Node* n = e.node();
    const Node::WithBody* wb = n ? n->with_body() : nullptr;
    if (wb && !wb->body.elements.empty()) return true;
  }
  return false;
}

bool flat_fields_equal(const Node::WithBody& a, const Node::WithBody& b, SharedListMemo& memo) {
  return a.start_tag == b.start_tag && a.end_tag == b.end_tag && a.used_variables.equal(b.used_variables, memo) &&
         a.introduced_variables == b.introduced_variables && a.comments.equal(b.comments, memo) &&
         a.contains_fills == b.contains_fills;
}

bool flat_fields_equal(const Node::SelfClosing& a, const Node::SelfClosing& b, SharedListMemo& memo) {
  return a.start_tag == b.start_tag && a.used_variables.equal(b.used_variables, memo) &&
         a.introduced_variables == b.introduced_variables && a.comments.equal(b.comments, memo) &&
         a.contains_fills == b.contains_fills;
}

using CompareWork = std::vector<std::pair<const Template*, const Template*>>;

// Compares two elements without descending into bodies, which are queued.
bool shallow_equal(const TemplateElement& a, const TemplateElement& b, CompareWork& work, SharedListMemo& memo) {
  if (a.value.index() != b.value.index()) return false;
  const Node* na = a.node();
  if (!na) return a.value == b.value;
  const Node* nb = b.node();
  if (na->value.index() != nb->value.index()) return false;
  const Node::WithBody* wa = na->with_body();
  if (!wa) return flat_fields_equal(*na->self_closing(), *nb->self_closing(), memo);
  const Node::WithBody* wb = nb->with_body();
  if (!flat_fields_equal(*wa, *wb, memo)) return false;
  work.emplace_back(&wa->body, &wb->body);
  return true;
}

}  // namespace

std::string exclusion_key(const Token& t) { return nfkc(t.content()); }

Template::Template() noexcept = default;

Template::Template(const Template& other) {
  // The lists of every level refer to the ones below: each shared part is
  // copied once for the whole tree.
  SharedListCopyScope lists;
  CopyWork work;
  copy_level(*this, other, work);
  while (!work.empty()) {
    auto [dst, src] = work.back();
    work.pop_back();
    copy_level(*dst, *src, work);
  }
}

Template::Template(Template&& other) noexcept = default;

Template& Template::operator=(const Template& other) {
  if (this != &other) {
    Template copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Template& Template::operator=(Template&& other) noexcept {
  if (this != &other) {
    Template old(std::move(*this));  // released iteratively by its destructor
    arena = std::move(other.arena);
    elements = std::move(other.elements);
    comments = std::move(other.comments);
    used_variables = std::move(other.used_variables);
    slots = std::move(other.slots);
  }
  return *this;
}

Template::~Template() {
  if (!has_nested_body(*this)) return;
  // Flatten: every body is moved onto a pending list before its owner dies,
  // so each destructor in the chain only ever meets empty bodies.
  std::vector<Template> pending;
  // A body that holds an arena may hold the records of bodies still pending.
  std::vector<std::unique_ptr<RecordArena>> arenas;
  try {
    detach_bodies(*this, pending);
    while (!pending.empty()) {
      Template t = std::move(pending.back());
      pending.pop_back();
      if (t.arena) arenas.push_back(std::move(t.arena));
      detach_bodies(t, pending);
    }
  } catch (...) {
    // Growing the pending list failed: nothing sensible is left but to let
    // the remaining nesting unwind the ordinary way.
  }
}

bool Template::operator==(const Template& other) const {
  SharedListMemo memo;
  CompareWork work;
  work.emplace_back(this, &other);
  while (!work.empty()) {
    auto [a, b] = work.back();
    work.pop_back();
    if (a->elements.size() != b->elements.size()) return false;
    for (std::size_t i = 0; i < a->elements.size(); ++i)
      if (!shallow_equal(a->elements[i], b->elements[i], work, memo)) return false;
    if (!a->comments.equal(b->comments, memo) || !a->used_variables.equal(b->used_variables, memo) ||
        !a->slots.equal(b->slots, memo))
      return false;
  }
  return true;
}

bool Node::WithBody::operator==(const WithBody& other) const {
  SharedListMemo memo;
  return flat_fields_equal(*this, other, memo) && body == other.body;
}

const HtmlStartTag& Node::start_tag() const noexcept {
  if (const WithBody* wb = with_body()) return wb->start_tag;
  return std::get_if<SelfClosing>(&value)->start_tag;
}

}  // namespace velmo::template_parser
