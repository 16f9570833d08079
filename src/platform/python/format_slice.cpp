// The layout builder's subscripts and slices.
#include "platform/python/format_builder_impl.h"

namespace velmo::python::format_detail {

// ---- subscripts and slices ----------------------------------------------
void Builder::subscript(NodeId id) {
  const Node& n = t_[id];
  NodeId s = n.b;
  if (t_[s].kind == Kind::Tuple && !own_parens(s) && !layers_[s]) {
    const Node& tup = t_[s];
    bool magic = tup.items.size() > 1 && trailing_comma_after(tup.items.back());
    bool single = tup.items.size() == 1;
    sequence(outer_last(n.a) + 1, last_of(id), tup.items.size(), [&](std::size_t i) { expr(tup.items[i]); },
             [&](std::size_t i) { return outer_last(tup.items[i]); }, magic, single, true);
    return;
  }
  // A tuple in parentheses of its own is written in those alone (unless
  // comments among the others would then follow or precede the brackets).
  if (t_[s].kind == Kind::Tuple && layers_[s] && own_parens(s) && !comments_in_opening_layers(s) &&
      !comments_in_closing_layers(s)) {
    parenthesized(outer_last(n.a) + 1, [&] { without_layers(s); }, last_of(id));
    return;
  }
  parenthesized(outer_last(n.a) + 1, [&] { expr(s); }, last_of(id));
}

// A bound that keeps its colons tight: a name or a literal other than an
// f-string, under any unary operator but "not", parentheses read through.
bool Builder::is_simple_slice_part(NodeId id) const {
  while (t_[id].kind == Kind::UnaryOp && UnaryOperator(t_[id].op) != UnaryOperator::Not) id = t_[id].a;
  Kind k = t_[id].kind;
  return k == Kind::Name || k == Kind::Constant;
}

void Builder::slice(NodeId id) {
  const Node& n = t_[id];
  NodeId parts[3] = {n.a, n.b, n.c};
  bool complex = false;
  for (NodeId p : parts)
    if (p != kNoNode && !is_simple_slice_part(p)) complex = true;
  // The colons: the one after the lower bound, and the second when written
  // (found after the bounds, which may hold colons of their own: lambdas).
  std::uint32_t colon[2] = {n.a != kNoNode ? outer_last(n.a) + 1 : first_of(id), kNone};
  std::uint32_t second = n.b != kNoNode ? outer_last(n.b) + 1 : colon[0] + 1;
  if (second <= last_of(id) && kind_at(second) == Tok::Colon) colon[1] = second;
  if (kind_at(colon[0]) != Tok::Colon) {
    failed_ = true;
    return;
  }
  if (n.a != kNoNode) bound_before(n.a, colon[0]);
  before_slice_colon(colon[0], complex && n.a != kNoNode);
  slice_colon(colon[0], n.b, complex, true);
  // A complex slice spaces its second colon after an upper bound, and
  // where the colon ends the slice ("a.b : :").
  if (colon[1] != kNone) {
    before_slice_colon(colon[1], complex && (n.b != kNoNode || n.c == kNoNode));
    slice_colon(colon[1], n.c, complex, false);
  }
}

// A slice's lower or upper bound, before the token `next`: comments in
// between keep the line of the bound's end, whose groups then break.
void Builder::bound_before(NodeId bound, std::uint32_t next) {
  expr(bound);
  if (eol_comment_pending() || own_line_comment_before(tok(next).start)) doc_.no_fit();
}

// The space before a slice's colon, if any. A comment before the colon
// ends its line or stands on lines of its own; the colon (with that
// space) starts the next.
void Builder::before_slice_colon(std::uint32_t colon, bool space) {
  if (eol_comment_pending() || own_line_comment_before(tok(colon).start)) {
    hard();
    flush_before(tok(colon).start, true);
  }
  if (space) text(" ");
}

// A slice's colon and the bound after it, if any. A comment after the
// colon ends its line, and comments on lines of their own lead the bound
// (also inside its redundant parentheses): it starts a line. A complex
// slice keeps the space after its colon there too, before the comment that
// ends the colon's line. A comment that ends the line of the bound's "("
// leads it too, and keeps it on the colon's line two spaces further.
void Builder::slice_colon(std::uint32_t colon, NodeId bound, bool complex, bool upper) {
  emit(colon);
  if (bound == kNoNode) return;
  std::uint32_t content = tok(first_of(bound) - (layers_[bound] ? 0 : raw_layers_[bound])).start;
  bool leading = next_comment_ < comments_.size() && comments_[next_comment_].start < content;
  if (eol_comment_pending() || (leading && comments_[next_comment_].own_line)) {
    if (complex) doc_.kept_space();  // written before the pending comment
    hard();
  } else if (leading) {
    text(complex ? "   " : "  ");
  } else if (complex) {
    text(" ");
  }
  if (upper) bound_before(bound, outer_last(bound) + 1);
  else expr(bound);
}

}  // namespace velmo::python::format_detail
