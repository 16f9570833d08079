#include "platform/python/format_builder.h"

#include <algorithm>
#include <string>

#include "platform/python/format_builder_impl.h"
#include "platform/text/white_space.h"
#include "platform/work_counter.h"

namespace velmo::python {

namespace format_detail {

namespace {

// Binding power of a binary operator: higher binds tighter.
int operator_precedence(Operator op) {
  switch (op) {
    case Operator::BitOr: return 1;
    case Operator::BitXor: return 2;
    case Operator::BitAnd: return 3;
    case Operator::LShift: case Operator::RShift: return 4;
    case Operator::Add: case Operator::Sub: return 5;
    case Operator::Pow: return 7;
    default: return 6;  // * / // % @
  }
}

}  // namespace

// The wrapper "x((" text "))" around the text's own tree: the call's
// parentheses and the argument's are written here, not read from tokens.
void Builder::wrapper() {
  NodeId root = t_.root;
  set_layers(root, kNone);
  text("x");
  bracketed(kNone, kNone, false, false, [&] {
    const Node& n = t_[root];
    if (n.kind == Kind::GeneratorExp) {
      // Its own parentheses stand for the argument's.
      layers_[root] = 0;
      expr(root);
    } else if (n.kind == Kind::Tuple && !own_parens(root) && raw_layers_[root] == 0) {
      // The wrapper's parentheses are the tuple's own.
      collection(root);
    } else {
      // The wrapper's parentheses and those written around the text become one pair.
      // A comment that ends the line of the text's own "(" follows the wrapper's.
      std::uint32_t own_open = raw_layers_[root] ? first_of(root) - 1 : kNone;
      layers_[root] = 0;
      parenthesized(kNone, [&] {
        if (next_comment_ < comments_.size()) flush_before(lead_end(root, Own::Skip), true);
        bare(root);
      }, kNone, own_open);
    }
  });
}

// ---- tokens -----------------------------------------------------------
void Builder::index_tokens() {
  sig_.reserve(toks_.size());
  for (std::uint32_t i = 0; i < toks_.size(); ++i)
    if (toks_[i].kind != Tok::Comment) sig_.push_back(i);
  match_.assign(sig_.size(), kNone);
  std::vector<std::uint32_t>& open = open_;
  open.clear();
  for (std::uint32_t s = 0; s < sig_.size(); ++s) {
    Tok k = tok(s).kind;
    // Implicitly joined strings: two string tokens one after the other.
    if ((k == Tok::String || k == Tok::FStringStart) && s > 0 &&
        (kind_at(s - 1) == Tok::String || kind_at(s - 1) == Tok::FStringEnd))
      joined_strings_ = true;
    if (k == Tok::LPar || k == Tok::LSqb || k == Tok::LBrace) {
      open.push_back(s);
    } else if ((k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace) && !open.empty()) {
      match_[s] = open.back();
      match_[open.back()] = s;
      open.pop_back();
    }
  }
}

// Parentheses around each node that belong to it rather than to its parent.
void Builder::compute_layers() {
  first_.assign(t_.nodes.size(), 0);
  last_.assign(t_.nodes.size(), 0);
  for (NodeId id = 0; id < t_.nodes.size(); ++id) {
    if (!has_range(t_[id].kind)) continue;
    first_[id] = sig_starting(t_[id].start);
    last_[id] = sig_ending(t_[id].end);
  }
  raw_layers_.assign(t_.nodes.size(), 0);
  layers_.assign(t_.nodes.size(), 0);
  std::vector<NodeId>& stack = stack_;
  stack.assign(1, t_.root);
  while (!stack.empty()) {
    NodeId p = stack.back();
    stack.pop_back();
    const Node& n = t_[p];
    if (n.kind == Kind::JoinedStr || n.kind == Kind::TemplateStr) continue;  // written as source
    std::uint32_t limit = kNone;
    if (n.kind == Kind::Call) limit = match_[last_of(p)];
    for_each_child(n, [&](NodeId c) {
      bool limited = n.kind == Kind::Call && c != n.a;
      set_layers(c, limited ? limit : kNone);
      stack.push_back(c);
    });
  }
}

// ---- comments -----------------------------------------------------------
void Builder::index_comments() {
  for (const Token& t : toks_) {
    if (t.kind != Tok::Comment) continue;
    std::uint32_t p = t.start;
    bool own_line = true;
    while (p > 0) {
      char c = src_[p - 1];
      if (c == '\n' || c == '\r') break;
      if (c != ' ' && c != '\t' && c != '\f') {
        own_line = false;
        break;
      }
      --p;
    }
    comments_.push_back({t.start, t.end, own_line});
  }
}

// The comment as the reference writes it: trailing white space dropped,
// and a space after "#" unless the text already starts with a space, "!",
// ":", "#" or a quote. A no-break space there becomes that space, except
// before "type:", where the space goes before it. Nothing else changes.
std::string Builder::comment_text(const Comment& c) const {
  std::string_view s = velmo::text::trim_white_space(src_.substr(c.start, c.end - c.start));
  std::string_view body = s.substr(1);
  if (body.empty() || std::string_view(" !:#'").find(body.front()) != std::string_view::npos) return std::string(s);
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  if (body.starts_with(kNoBreakSpace) && !velmo::text::trim_white_space(body.substr(2)).starts_with("type:"))
    body.remove_prefix(kNoBreakSpace.size());
  std::string out = "# ";
  out += body;
  return out;
}

// Whether a comment's text from a "#" on is a tool directive ("noqa" in
// any letter case).
bool Builder::is_pragma(std::string_view from_hash) {
  std::string_view body = velmo::text::trim_white_space(from_hash.substr(1));
  if (velmo::text::starts_with_ascii_ci(body, "noqa")) return true;
  for (std::string_view p : {"type:", "pyright:", "pylint:", "nosec", "isort:", "ruff:", "flake8:"})
    if (body.starts_with(p)) return true;
  return false;
}

// The width a comment at a line's end reserves, its two spaces included:
// none for a directive, and for one after other text ("# note # noqa")
// only that text's.
std::uint32_t Builder::reserved_width(std::string_view text) {
  for (std::size_t p = 0; p != std::string_view::npos; p = text.find('#', p + 1))
    if (is_pragma(text.substr(p)))
      return p == 0 ? 0 : layout::text_width(velmo::text::trim_white_space(text.substr(0, p))) + 2;
  return layout::text_width(text) + 2;
}

// `whole`: the comment reserves its whole width, a directive's too.
void Builder::end_of_line_comment(const Comment& c, bool whole) {
  std::string t = comment_text(c);
  doc_.begin_suffix(whole ? layout::text_width(t) + 2 : reserved_width(t));
  doc_.text("  ");
  doc_.text(t);
  doc_.end_suffix();
  doc_.expand_parent();
}

// The index of the first comment that starts after `offset` (the comments
// are in source order). Lookups ask about the comments near those being
// written: the search gallops out from the next one to write, then halves,
// so a lookup costs the logarithm of that distance, not a scan of every
// comment of the expression. (Out of line, and the checks below inlined:
// most expressions have no comments, and the checks then cost a compare.)
[[gnu::noinline]] std::size_t Builder::first_comment_after(std::uint32_t offset) const {
  const std::size_t n = comments_.size(), from = std::min(next_comment_, n);
  std::size_t lo, hi, probes = 0;  // the answer lies in [lo, hi]
  if (from < n && comments_[from].start <= offset) {
    std::size_t step = 1;
    lo = from + 1;
    while (from + step < n && (++probes, comments_[from + step].start <= offset)) {
      lo = from + step + 1;
      step *= 2;
    }
    hi = std::min(from + step, n);
  } else {
    std::size_t step = 1;
    hi = from;
    while (step <= from && (++probes, comments_[from - step].start > offset)) {
      hi = from - step;
      step *= 2;
    }
    lo = step <= from ? from - step + 1 : 0;
  }
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    ++probes;
    if (comments_[mid].start <= offset) lo = mid + 1;
    else hi = mid;
  }
  work::count(probes + 1);
  return lo;
}

// ---- expressions ------------------------------------------------------
// `operand`: the node is an operand of an operator chain, where the
// comments after the innermost of its redundant parentheses follow the
// pair written for them.
void Builder::expr(NodeId id, bool operand) {
  const std::uint32_t depth = layers_[id] ? raw_layers_[id] : 0;
  // Own-line comments before the node lead it, outside its groups.
  if (next_comment_ < comments_.size()) flush_before(lead_end(id, operand ? Own::Inner : Own::Outer), true);
  if (depth) {
    parenthesized(outer_first(id), [&] {
      if (next_comment_ < comments_.size()) flush_before(lead_end(id, Own::Skip), true);
      bare(id);
    }, outer_last(id), depth > 1 ? first_of(id) - 1 : kNone, depth > 1 && operand ? last_of(id) + 1 : kNone);
    return;
  }
  bare(id);
}

void Builder::bare(NodeId id) {
  const Node& n = t_[id];
  switch (n.kind) {
    case Kind::Name: emit(first_of(id)); return;
    case Kind::Constant: constant(id); return;
    case Kind::JoinedStr: case Kind::TemplateStr: strings(id); return;
    case Kind::BinOp: case Kind::BoolOp: case Kind::Compare: binary(id); return;
    case Kind::UnaryOp: unary(id); return;
    case Kind::Attribute: case Kind::Call: case Kind::Subscript: chain(id); return;
    case Kind::List: case Kind::Set: case Kind::Tuple: collection(id); return;
    case Kind::Dict: dict(id); return;
    case Kind::ListComp: case Kind::SetComp: case Kind::GeneratorExp: case Kind::DictComp: comprehension(id); return;
    case Kind::IfExp: conditional(id); return;
    case Kind::Lambda: lambda(id); return;
    case Kind::NamedExpr:
      // Only the break before ":=" is a group: it stays on the line when
      // the line fits up to the value's first break ("name := [").
      begin_group();
      expr(n.a);
      // Own-line comments before ":=" stand on lines of their own.
      if (own_line_comment_before(tok(outer_last(n.a) + 1).start)) hard();
      else soft_or_space();
      doc_.end_group();
      emit(outer_last(n.a) + 1);
      if (eol_comment_pending()) {
        // A comment after ":=" ends its line; it keeps its whole width
        // there, a directive's too.
        while (pending_eol_ < next_comment_) end_of_line_comment(comments_[pending_eol_++], true);
        hard();
      } else {
        operand_space(n.b);
      }
      expr(n.b);
      return;
    case Kind::Starred:
      emit(first_of(id));
      expr(n.a);
      return;
    case Kind::Await:
      emit(first_of(id));
      if (layers_[n.a] && eol_comment_pending()) {
        // A comment that ends the line of "await" follows it after one
        // space; the operand starts the next line, in its parentheses.
        doc_.text(" ");
        while (pending_eol_ < next_comment_) {
          doc_.text(comment_text(comments_[pending_eol_++]));
          doc_.hard();
        }
        expr(n.a);
        return;
      }
      text(" ");
      await_operand(n.a);
      return;
    case Kind::Yield:
      emit(first_of(id));
      if (n.a != kNoNode) {
        text(" ");
        yield_value(n.a);
      }
      return;
    case Kind::YieldFrom:
      emit(first_of(id));
      text(" ");
      emit(first_of(id) + 1);
      text(" ");
      expr(n.a);
      return;
    case Kind::Keyword:
      emit(first_of(id));
      if (n.flag) emit(first_of(id) + 1);
      expr(n.a);
      return;
    case Kind::Slice: slice(id); return;
    default:
      failed_ = true;
      return;
  }
}

// Parentheses added around an operand that has none of its own: comments
// before it lead them, and a comment that ends the line of the operand's end
// follows the ")".
void Builder::added_parentheses(NodeId v) {
  if (next_comment_ < comments_.size()) flush_before(tok(first_of(v)).start, true);
  begin_group();
  text("(");
  doc_.begin_indent();
  soft();
  bare(v);
  doc_.end_indent();
  doc_.soft();
  doc_.text(")");
  doc_.end_group();
}

// The operand of "await": an atom (a name, a literal, a display or
// comprehension, a call, subscript or attribute) leaves the parentheses
// around it, unless comments lead it inside them or stand on lines of
// their own after it or between its links; a generator expression and
// such links gain a pair.
void Builder::await_operand(NodeId v) {
  Kind k = t_[v].kind;
  if (!layers_[v]) {
    if (k != Kind::GeneratorExp && !own_line_comment_between_links(v)) {
      bare(v);
      return;
    }
    added_parentheses(v);
    return;
  }
  bool atom = k == Kind::Name || k == Kind::Constant || k == Kind::JoinedStr || k == Kind::TemplateStr ||
              k == Kind::Attribute || k == Kind::Call || k == Kind::Subscript || k == Kind::List ||
              k == Kind::Tuple || k == Kind::Set || k == Kind::Dict || k == Kind::ListComp ||
              k == Kind::SetComp || k == Kind::DictComp;
  if (atom && !comments_in_opening_layers(v) && !comments_in_closing_layers(v, true) &&
      !own_line_comment_between_links(v))
    without_layers(v);
  else
    expr(v);
}

// Whether comments on lines of their own stand before a ".", "(" or "["
// of a chain (outside parenthesized values, whose comments are theirs).
bool Builder::own_line_comment_between_links(NodeId v) const {
  while (true) {
    Kind k = t_[v].kind;
    if (k != Kind::Attribute && k != Kind::Call && k != Kind::Subscript) return false;
    NodeId value = t_[v].a;
    std::uint32_t l = outer_last(value);
    if (comment_in(tok(l).end, tok(l + 1).start, true)) return true;
    if (layers_[value]) return false;
    v = value;
  }
}

void Builder::yield_value(NodeId v) {
  if (t_[v].kind == Kind::Tuple && !own_parens(v) && layers_[v] == 0) {
    bare_tuple(v);
    return;
  }
  expr(v);
}

// ---- atoms ------------------------------------------------------------
void Builder::constant(NodeId id) {
  const Node& n = t_[id];
  auto k = ConstantKind(n.op);
  if (k == ConstantKind::Int || k == ConstantKind::Float || k == ConstantKind::Complex) {
    // A number next to a comment keeps its spelling: the comment's
    // neighbours are compared as written.
    std::uint32_t f = first_of(id);
    bool beside_comment = comments_between(f > 0 ? tok(f - 1).end : 0, tok(f).start) ||
                          comments_between(tok(f).end, f + 1 < sig_.size() ? tok(f + 1).start : kNone);
    std::string number = beside_comment ? std::string(source_of(id)) : normalized_number(source_of(id));
    emit(f, number);
    return;
  }
  if (k == ConstantKind::Str || k == ConstantKind::Bytes) {
    strings(id);
    return;
  }
  emit(first_of(id));
}

// Number literals in one case: lower-case prefixes, exponents and
// imaginary suffixes, upper-case hexadecimal digits, no "+" in exponents,
// a zero on each side of the point.
std::string Builder::normalized_number(std::string_view s) {
  std::string out(s);
  if (out.size() > 1 && out[0] == '0' && std::string_view("xXoObB").find(out[1]) != std::string_view::npos) {
    out[1] = char(out[1] | 0x20);
    if (out[1] == 'x')
      for (std::size_t i = 2; i < out.size(); ++i)
        if (out[i] >= 'a' && out[i] <= 'f') out[i] = char(out[i] - 32);
    return out;
  }
  std::string r;
  r.reserve(out.size() + 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == 'E' || c == 'J') c = char(c | 0x20);
    if (c == '+' && !r.empty() && r.back() == 'e') continue;
    if (c == '.' && r.empty()) r.push_back('0');
    r.push_back(c);
    if (c == '.' && (i + 1 == out.size() || !(out[i + 1] >= '0' && out[i + 1] <= '9'))) r.push_back('0');
  }
  return r;
}

// A string literal, possibly made of several implicitly joined parts.
void Builder::strings(NodeId id) {
  if (!joined_strings_ || !is_implicit_concatenation(id)) {
    emit_range(first_of(id), last_of(id), source_of(id), true);
    return;
  }
  begin_group(keeps_parts_apart(id));
  string_parts(id);
  doc_.end_group();
}

// The first and last token of each part of implicitly joined strings.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Builder::string_part_tokens(NodeId id) const {
  std::uint32_t f = first_of(id), l = last_of(id);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
  std::uint32_t s = f;
  while (s <= l) {
    if (kind_at(s) == Tok::FStringStart) {
      int depth = 0;
      std::uint32_t e = s;
      for (; e <= l; ++e) {
        if (kind_at(e) == Tok::FStringStart) ++depth;
        else if (kind_at(e) == Tok::FStringEnd && --depth == 0) break;
      }
      parts.emplace_back(s, std::min(e, l));
      s = e + 1;
    } else {
      parts.emplace_back(s, s);
      ++s;
    }
  }
  return parts;
}

// The parts of implicitly joined strings, a possible line break between each two.
void Builder::string_parts(NodeId id) {
  auto parts = string_part_tokens(id);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) soft_or_space();
    auto [a, b] = parts[i];
    emit_range(a, b, src_.substr(tok(a).start, tok(b).end - tok(a).start), true);
  }
}

// Implicitly joined strings written over several lines stay one part per
// line where the reference keeps their tokens: a raw or triple-quoted
// part, or one that spans lines, keeps it from merging them into one
// literal. (Parts that it merges stay as written here: merging would
// change the tokens.)
bool Builder::keeps_parts_apart(NodeId id) const {
  auto parts = string_part_tokens(id);
  bool written_apart = false, unmergeable = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto [a, b] = parts[i];
    std::string_view part = src_.substr(tok(a).start, tok(b).end - tok(a).start);
    std::size_t quote = part.find_first_of("'\"");
    if (quote == std::string_view::npos) continue;
    std::string_view prefix = part.substr(0, quote), body = part.substr(quote);
    if (prefix.find_first_of("rR") != std::string_view::npos || body.starts_with("'''") ||
        body.starts_with("\"\"\"") || part.find_first_of("\r\n") != std::string_view::npos)
      unmergeable = true;
    if (i > 0) {
      std::uint32_t gap = tok(parts[i - 1].second).end;
      if (src_.substr(gap, tok(a).start - gap).find_first_of("\r\n") != std::string_view::npos) written_apart = true;
    }
  }
  return written_apart && unmergeable;
}

bool Builder::is_implicit_concatenation(NodeId id) const {
  Kind k = t_[id].kind;
  bool str = k == Kind::JoinedStr || k == Kind::TemplateStr ||
             (k == Kind::Constant && (ConstantKind(t_[id].op) == ConstantKind::Str ||
                                      ConstantKind(t_[id].op) == ConstantKind::Bytes));
  if (!str) return false;
  std::uint32_t f = first_of(id), l = last_of(id);
  if (f == l) return false;
  if (kind_at(f) != Tok::FStringStart) return true;
  return match_fstring_end(f) != l;
}

std::uint32_t Builder::match_fstring_end(std::uint32_t s) const {
  int depth = 0;
  for (; s < sig_.size(); ++s) {
    if (kind_at(s) == Tok::FStringStart) ++depth;
    else if (kind_at(s) == Tok::FStringEnd && --depth == 0) return s;
  }
  return s;
}

// One triple-quoted string literal over lines (an f-string too), without
// parentheses of its own.
bool Builder::is_multiline_string(NodeId id) const {
  Kind k = t_[id].kind;
  bool str = k == Kind::JoinedStr || k == Kind::TemplateStr ||
             (k == Kind::Constant && (ConstantKind(t_[id].op) == ConstantKind::Str ||
                                      ConstantKind(t_[id].op) == ConstantKind::Bytes));
  if (!str || layers_[id] || is_implicit_concatenation(id)) return false;
  std::string_view s = source_of(id);
  std::string_view body = s.substr(std::min(s.find_first_of("'\""), s.size()));
  return (body.starts_with("\"\"\"") || body.starts_with("'''")) && s.find_first_of("\r\n") != std::string_view::npos;
}

// ---- operators --------------------------------------------------------
// A name, a number, True, False or None, under unary operators but "not"
// and before attribute links; parentheses count only around the whole.
bool Builder::is_simple_power_operand(NodeId id) const {
  if (layers_[id]) return false;
  while (true) {
    const Node& n = t_[id];
    switch (n.kind) {
      case Kind::Name: return true;
      case Kind::Constant: {
        auto k = ConstantKind(n.op);
        return k != ConstantKind::Str && k != ConstantKind::Bytes && k != ConstantKind::Ellipsis;
      }
      case Kind::UnaryOp:
        if (UnaryOperator(n.op) == UnaryOperator::Not) return false;
        id = n.a;
        break;
      case Kind::Attribute: id = n.a; break;
      default: return false;
    }
  }
}

// The operand next to "**" on its right: in a**b**c, b.
NodeId Builder::leftmost_power_operand(NodeId id) const {
  while (t_[id].kind == Kind::BinOp && !layers_[id] && Operator(t_[id].op) == Operator::Pow) id = t_[id].a;
  return id;
}

// Flattens the operands and operators of one priority level; operands of
// another level are groups of their own. `id` is the top of a chain:
// chains inside it are written by binary_level.
void Builder::binary(NodeId id) {
  if (joined_strings_ && t_[id].kind != Kind::BoolOp && joined_string_operand(id)) {
    binary_with_joined_strings(id);
    return;
  }
  begin_group();
  binary_level(id);
  doc_.end_group();
}

void Builder::binary_level(NodeId id) {
  const Node& n = t_[id];
  if (n.kind == Kind::BoolOp) {
    for (std::size_t i = 0; i < n.items.size(); ++i) {
      NodeId v = n.items[i];
      if (i > 0) chain_operator(outer_last(n.items[i - 1]) + 1, false, v, false);
      if (t_[v].kind == Kind::BoolOp && !layers_[v]) binary_level(v);
      else operand(v);
    }
    return;
  }
  if (n.kind == Kind::Compare) {
    operand(n.a);
    for (std::size_t i = 0; i < n.items.size(); ++i) {
      auto cmp = CmpOperator(n.items2[i]);
      chain_operator(outer_last(i == 0 ? n.a : n.items[i - 1]) + 1,
                     cmp == CmpOperator::NotIn || cmp == CmpOperator::IsNot, n.items[i], false);
      operand(n.items[i]);
    }
    return;
  }
  // BinOp: walk the left spine of the same priority (kept on the shared
  // stack above `top`, read by index: operands nest further chains).
  int prec = operator_precedence(Operator(n.op));
  const std::size_t top = top_;
  push(id);
  if (Operator(n.op) != Operator::Pow) {
    NodeId cur = n.a;
    while (t_[cur].kind == Kind::BinOp && !layers_[cur] && operator_precedence(Operator(t_[cur].op)) == prec) {
      push(cur);
      cur = t_[cur].a;
    }
  }
  operand(t_[stack_[top_ - 1]].a);
  for (std::size_t k = top_; k-- > top;) {
    const Node& b = t_[stack_[k]];
    bool hug = Operator(b.op) == Operator::Pow && hugs(b.a, leftmost_power_operand(b.b));
    chain_operator(outer_last(b.a) + 1, false, b.b, hug);
    if (hug) {
      operand(b.b);
      continue;
    }
    NodeId r = b.b;
    if (Operator(b.op) == Operator::Pow && t_[r].kind == Kind::BinOp && !layers_[r] &&
        Operator(t_[r].op) == Operator::Pow) {
      binary_level(r);
    } else {
      operand(r);
    }
  }
  top_ = top;
}

// ---- chains with implicitly joined strings ------------------------------
// The reference reads a chain of operators and comparisons (not boolean
// operators) as one list of operands. Where implicitly joined strings are
// among them, their parts split first: the whole chain is one group, the
// strings' parts break with it, and the operands between two strings,
// with the operators next to them, are groups of their own.
bool Builder::flattened(NodeId v) const {
  Kind k = t_[v].kind;
  return !layers_[v] && (k == Kind::BinOp || k == Kind::Compare);
}

// Out of line: rare, and kept out of the hot callers.
[[gnu::noinline]] bool Builder::joined_string_operand(NodeId root) {
  const std::size_t top = top_;
  push(root);
  bool found = false;
  while (top_ > top && !found) {
    NodeId v = stack_[--top_];
    const Node& n = t_[v];
    if (v == root || flattened(v)) {
      push(n.a);
      if (n.kind == Kind::BinOp) push(n.b);
      else for (NodeId c : n.items) push(c);
    } else {
      found = !layers_[v] && is_implicit_concatenation(v);
    }
  }
  top_ = top;
  return found;
}

Builder::FlatChain Builder::flatten(NodeId root) const {
  FlatChain f;
  // Operands to read, each with the priority of the operator written
  // before it (-1: none; -2: a comparison of two words), and whether its
  // parent's operator follows it (`left`) or stands before it (`right`).
  struct Pending {
    NodeId v;
    int before;
    bool left, right;
  };
  std::vector<Pending> stack{{root, -1, false, false}};
  while (!stack.empty()) {
    auto [v, before, left, right] = stack.back();
    stack.pop_back();
    const Node& n = t_[v];
    if (v == root || flattened(v)) {
      if (n.kind == Kind::BinOp) {
        stack.push_back({n.b, operator_precedence(Operator(n.op)), false, true});
      } else {
        for (std::size_t i = n.items.size(); i-- > 0;) {
          auto cmp = CmpOperator(n.items2[i]);
          stack.push_back({n.items[i], cmp == CmpOperator::NotIn || cmp == CmpOperator::IsNot ? -2 : 0,
                           i + 1 < n.items.size(), true});
        }
      }
      stack.push_back({n.a, before, true, false});
      continue;
    }
    if (!f.operands.empty())
      f.ops.push_back({outer_last(f.operands.back()) + 1, before == -2 ? 0 : before, before == -2});
    f.operands.push_back(v);
    f.owns_next.push_back(left);
    f.owned_by_prev.push_back(right);
  }
  return f;
}

void Builder::flat_operator(const FlatChain& f, std::size_t i) {
  const FlatChain::Op& op = f.ops[i];
  emit(op.token);
  if (op.two_words) {
    text(" ");
    emit(op.token + 1);
  }
}

// Operands lo to hi as the chain of their own: split at their lowest
// priority, each part of several operands a group (at most one level per
// priority deep).
void Builder::flat_slice(const FlatChain& f, std::size_t lo, std::size_t hi) {
  int low = 99;
  for (std::size_t i = lo; i < hi; ++i) low = std::min(low, f.ops[i].precedence);
  std::size_t start = lo;
  for (std::size_t i = lo; i <= hi; ++i) {
    if (i < hi && f.ops[i].precedence != low) continue;
    if (start == i) {
      operand(f.operands[i]);
      // The comment that ends its line is written before the groups
      // around it close (and breaks them).
      if (f.owns_next[i]) settle();
    } else {
      // Own-line comments that lead the part stand before its group,
      // unless they are its first operand's own.
      if (!f.owned_by_prev[start] && next_comment_ < comments_.size())
        flush_before(tok(outer_first(f.operands[start])).start, true);
      begin_group();
      flat_slice(f, start, i);
      doc_.end_group();
    }
    if (i == hi) break;
    NodeId l = f.operands[i], r = f.operands[i + 1];
    chain_operator(f.ops[i].token, f.ops[i].two_words, r, low == operator_precedence(Operator::Pow) && hugs(l, r));
    start = i + 1;
  }
}

[[gnu::noinline]] void Builder::binary_with_joined_strings(NodeId id) {
  FlatChain f = flatten(id);
  auto joined = [&](std::size_t k) {
    NodeId v = f.operands[k];
    return !layers_[v] && is_implicit_concatenation(v);
  };
  bool apart = false;
  for (std::size_t k = 0; k < f.operands.size(); ++k)
    if (joined(k) && keeps_parts_apart(f.operands[k])) apart = true;
  begin_group(apart);
  // The group of the operands since the last string and the operator
  // before the next one.
  bool open = !joined(0);
  if (open) begin_group();
  std::size_t left = 0;
  for (std::size_t k = 0; k < f.operands.size(); ++k) {
    if (!joined(k)) continue;
    NodeId v = f.operands[k];
    if (k > 0) {
      if (left < k) {
        flat_slice(f, left, k - 1);
        soft_or_space();
        flat_operator(f, k - 1);
        // A comment after the operator breaks the group it ends.
        bool commented = eol_comment_pending();
        settle();
        doc_.end_group();
        if (commented) hard();
        else operand_space(v);
      } else {
        doc_.end_group();  // only the operator since the last string
      }
      open = false;
    }
    string_parts(v);
    if (k + 1 == f.operands.size()) break;
    // Comments after a string that is not the first operand end its line
    // before the operator (which keeps the space before it).
    bool ended = k > 0 && (eol_comment_pending() || own_line_comment_before(tok(f.ops[k].token).start));
    if (ended) {
      flush_before(tok(f.ops[k].token).start, false);
      hard();
    }
    // An operand led by comments on lines of their own keeps the operator
    // on the string's line (with the comment that may end it).
    bool led = false;
    std::uint32_t after = tok(f.ops[k].token + f.ops[k].two_words).end;
    std::size_t c = next_comment_;
    for (std::uint32_t end = tok(outer_first(f.operands[k + 1])).start;
         c < comments_.size() && comments_[c].start < end && !led; ++c)
      led = comments_[c].own_line && comments_[c].start > after;
    work::count(c - next_comment_);
    std::uint32_t g = begin_group();
    open = true;
    if (led) {
      text(" ");
    } else if (ended) {
      doc_.begin_if_breaks(g, false);
      doc_.text(" ");
      doc_.end_if_breaks();
    } else {
      soft_or_space();
    }
    flat_operator(f, k);
    if (led || eol_comment_pending()) hard();
    else text(" ");
    left = k + 1;
  }
  if (open) {
    flat_slice(f, left, f.operands.size() - 1);
    doc_.end_group();
  }
  doc_.end_group();
}

void Builder::unary(NodeId id) {
  const Node& n = t_[id];
  auto op = UnaryOperator(n.op);
  emit(first_of(id));
  NodeId v = n.a;
  if (own_line_comment_before(tok(outer_first(v)).start)) hard();
  else if (op == UnaryOperator::Not) text(" ");
  if (t_[v].kind == Kind::BinOp && !layers_[v] && Operator(t_[v].op) == Operator::Pow) {
    // A power under a unary operator gains parentheses: -(x**2).
    added_parentheses(v);
    return;
  }
  expr(v);
}

void Builder::conditional(NodeId id) {
  begin_group();
  NodeId cur = id;
  while (true) {
    const Node& n = t_[cur];
    expr(n.b);
    soft_or_space();
    emit(outer_last(n.b) + 1);
    text(" ");
    expr(n.a);
    soft_or_space();
    emit(outer_last(n.a) + 1);
    text(" ");
    if (t_[n.c].kind == Kind::IfExp && !layers_[n.c]) {
      cur = n.c;
      continue;
    }
    expr(n.c);
    break;
  }
  doc_.end_group();
}

// ---- attribute, call and subscript chains -------------------------------
void Builder::chain(NodeId id) {
  // Links from the outermost inwards, stopping at parenthesized values
  // (kept on the shared stack above `top`, read by index: arguments nest
  // further chains).
  const std::size_t top = top_;
  push(id);
  NodeId cur = id;
  int calls_after = 0;
  while (true) {
    const Node& n = t_[cur];
    NodeId v = n.a;
    Kind vk = t_[v].kind;
    bool link = !layers_[v] && (vk == Kind::Attribute || vk == Kind::Call || vk == Kind::Subscript);
    // A parenthesized head, "(a + b).c", is a link of its own, as a call is.
    if (n.kind == Kind::Attribute && (layers_[v] || (link && vk != Kind::Attribute))) ++calls_after;
    if (!link) break;
    push(v);
    cur = v;
  }
  NodeId innermost = stack_[top_ - 1];
  // So is a number that gains parentheses, "1 .c": once written they are
  // one, and counting them now keeps the layout a fixed point.
  bool gained = t_[innermost].kind == Kind::Attribute && gains_parentheses(t_[innermost].a);
  if (gained) ++calls_after;
  bool fluent = calls_after >= 2;
  if (fluent) begin_group();
  numeric_attribute_value(t_[innermost].a, t_[innermost].kind == Kind::Attribute);
  for (std::size_t k = top_; k-- > top;) {
    NodeId link = stack_[k];
    const Node& n = t_[link];
    switch (n.kind) {
      case Kind::Attribute: {
        NodeId v = n.a;
        std::uint32_t dot = outer_last(v) + 1;
        // Own-line comments before "." stand on lines of their own, the
        // dot and its name after them; so does a comment that ends the
        // line of a parenthesized value's ")".
        if (own_line_comment_before(tok(dot).start) || (layers_[v] && eol_comment_pending())) hard();
        else if (fluent && (layers_[v] || t_[v].kind == Kind::Call || t_[v].kind == Kind::Subscript ||
                            (gained && link == innermost)))
          soft();
        emit(dot);
        // A comment after "." ends its line; the name starts the next.
        if (comments_between(tok(dot).end, tok(last_of(link)).start)) hard();
        emit(last_of(link));
        break;
      }
      case Kind::Call: {
        // Own-line comments before "(" stand on lines of their own, before
        // the arguments' group (which they do not break).
        std::uint32_t open = match_[last_of(link)];
        if (own_line_comment_before(tok(open).start)) {
          hard();
          flush_before(tok(open).start, true);
        }
        call_arguments(link);
        break;
      }
      case Kind::Subscript: subscript(link); break;
      default: break;
    }
  }
  top_ = top;
  if (fluent) doc_.end_group();
}

// A number that needs parentheses before ".attr" where it has none of its
// own: "1 .real" (not "0x1.real" or "1j.real", which read as they stand).
bool Builder::gains_parentheses(NodeId v) const {
  const Node& n = t_[v];
  if (n.kind != Kind::Constant || layers_[v]) return false;
  auto k = ConstantKind(n.op);
  std::string_view s = source_of(v);
  bool radix = s.size() > 1 && s[0] == '0' && std::string_view("xXoObB").find(s[1]) != std::string_view::npos;
  return (k == ConstantKind::Int && !radix) || k == ConstantKind::Float;
}

// The value before a chain's first link. A number before ".attr" gains
// parentheses, which split as written ones do.
void Builder::numeric_attribute_value(NodeId v, bool before_dot) {
  if (before_dot && gains_parentheses(v)) {
    begin_group();
    text("(");
    doc_.begin_indent();
    soft();
    constant(v);
    doc_.end_indent();
    soft();
    text(")");
    doc_.end_group();
    return;
  }
  expr(v);
}

void Builder::call_arguments(NodeId id) {
  const Node& n = t_[id];
  // Positional and keyword arguments in source order.
  std::vector<NodeId> merged;
  if (!n.items2.empty()) {
    merged.assign(n.items.begin(), n.items.end());
    merged.insert(merged.end(), n.items2.begin(), n.items2.end());
    std::sort(merged.begin(), merged.end(), [&](NodeId x, NodeId y) { return t_[x].start < t_[y].start; });
  }
  const std::vector<NodeId>& args = n.items2.empty() ? n.items : merged;
  if (args.size() == 1) {
    NodeId a = args[0];
    // A generator expression that is the only argument shares the call's parentheses.
    if (t_[a].kind == Kind::GeneratorExp && !layers_[a] && first_of(a) == match_[last_of(id)]) {
      expr(a);
      return;
    }
    // A sole multi-line string hugs the parentheses where it was written
    // on the line of the opening one (and without a magic comma).
    std::uint32_t open = match_[last_of(id)];
    if (is_multiline_string(a) && !trailing_comma_after(a) &&
        !comments_between(tok(open).end, tok(last_of(id)).start) &&
        src_.substr(tok(open).end, t_[a].start - tok(open).end).find_first_of("\r\n") == std::string_view::npos) {
      emit(open);
      expr(a);
      emit(last_of(id));
      return;
    }
  }
  bool magic = !args.empty() && trailing_comma_after(args.back());
  // A sole generator expression in parentheses of its own is written in
  // those alone (unless comments among the closing ones would then
  // precede a trailing comma).
  bool sole_generator = args.size() == 1 && t_[args[0]].kind == Kind::GeneratorExp && layers_[args[0]] &&
                        !(magic && comments_in_closing_layers(args[0]));
  sequence(match_[last_of(id)], last_of(id), args.size(),
           [&](std::size_t i) {
             if (sole_generator) without_layers(args[i]);
             else expr(args[i]);
           },
           [&](std::size_t i) { return outer_last(args[i]); }, magic, false, true, args.size() > 1);
}

// Whether comments stand among the parentheses before / after a node's
// own text (`own_line`: comments on lines of their own).
bool Builder::comments_in_opening_layers(NodeId id) const {
  return comment_in(tok(outer_first(id)).end, tok(first_of(id)).start, false);
}

bool Builder::comments_in_closing_layers(NodeId id, bool own_line) const {
  return comment_in(tok(last_of(id)).end, tok(outer_last(id)).start, own_line);
}

// Whether a comment starts between the offsets (one on a line of its own,
// with `own_line`).
bool Builder::comment_in(std::uint32_t from, std::uint32_t to, bool own_line) const {
  auto it = std::lower_bound(comments_.begin(), comments_.end(), from,
                             [](const Comment& c, std::uint32_t offset) { return c.start < offset; });
  for (; it != comments_.end() && it->start < to; ++it)
    if (!own_line || it->own_line) return true;
  return false;
}

// A node without the parentheses around it: comments among the opening
// ones lead it, and a comment that ends the line of the last ")" ends
// the node's.
// Out of line: rare, and kept out of the hot callers.
[[gnu::noinline]] void Builder::without_layers(NodeId id) {
  if (next_comment_ < comments_.size()) flush_before(tok(first_of(id)).start, true);
  bare(id);
  flush_end_of_line(outer_last(id));
}

// ---- collections ------------------------------------------------------
void Builder::collection(NodeId id) {
  const Node& n = t_[id];
  bool magic = !n.items.empty() && trailing_comma_after(n.items.back());
  auto item = [&](std::size_t i) { expr(n.items[i]); };
  auto last = [&](std::size_t i) { return outer_last(n.items[i]); };
  if (n.kind == Kind::List || n.kind == Kind::Set) {
    sequence(first_of(id), last_of(id), n.items.size(), item, last, magic, false);
  } else if (own_parens(id) || id == t_.root) {
    // The text's own tuple without parentheses takes the wrapper's.
    bool own = own_parens(id);
    bool single = n.items.size() == 1;
    sequence(own ? first_of(id) : kNone, own ? last_of(id) : kNone, n.items.size(), item, last,
             magic && !single, single);
  } else {
    bare_tuple(id);
  }
}

// A tuple without parentheses (comprehension targets, yield values).
void Builder::bare_tuple(NodeId id) {
  const Node& n = t_[id];
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    expr(n.items[i]);
    std::uint32_t l = outer_last(n.items[i]);
    if (kind_at(l + 1) == Tok::Comma) emit(l + 1);
    if (i + 1 < n.items.size()) text(" ");
  }
}

void Builder::dict(NodeId id) {
  const Node& n = t_[id];
  bool magic = !n.items2.empty() && trailing_comma_after(n.items2.back());
  sequence(first_of(id), last_of(id), n.items2.size(), [&](std::size_t i) { dict_item(n.items[i], n.items2[i]); },
           [&](std::size_t i) { return outer_last(n.items2[i]); }, magic, false);
}

void Builder::dict_item(NodeId key, NodeId value) {
  if (key == kNoNode) {
    emit(outer_first(value) - 1);
    expr(value);
    return;
  }
  begin_group();
  expr(key);
  emit(outer_last(key) + 1);
  if (eol_comment_pending()) hard();  // a comment after ":" ends its line
  else operand_space(value);
  expr(value);
  doc_.end_group();
}

void Builder::comprehension(NodeId id) {
  const Node& n = t_[id];
  std::uint32_t open = first_of(id), close = last_of(id);
  begin_group();
  emit(open);
  doc_.begin_indent();
  soft();
  begin_group();
  NodeId prev = n.kind == Kind::DictComp ? n.b : n.a;
  if (n.kind == Kind::DictComp) dict_item(n.a, n.b);
  else expr(n.a);
  for (NodeId g : n.items) {
    const Node& c = t_[g];
    soft_or_space();
    std::uint32_t s = outer_last(prev) + 1;
    if (kind_at(s) == Tok::KwAsync) {
      emit(s++);
      text(" ");
    }
    emit(s);
    operand_space(c.a);
    if (t_[c.a].kind == Kind::Tuple && !own_parens(c.a) && !layers_[c.a]) bare_tuple(c.a);
    else expr(c.a);
    std::uint32_t in = outer_last(c.a) + 1;
    if (kind_at(in) == Tok::Comma) ++in;  // "for a, in b"
    // Own-line comments before "in" stand on lines of their own.
    if (own_line_comment_before(tok(in).start)) hard();
    else text(" ");
    emit(in);
    operand_space(c.b);
    expr(c.b);
    prev = c.b;
    for (NodeId cond : c.items) {
      soft_or_space();
      emit(outer_last(prev) + 1);
      operand_space(cond);
      expr(cond);
      prev = cond;
    }
  }
  // A comment after the last clause, at its line's end or on lines of its
  // own, puts the clauses on lines of their own.
  if (eol_comment_pending() ||
      (next_comment_ < comments_.size() && comments_[next_comment_].start < tok(close).start))
    doc_.expand_parent();
  doc_.end_group();
  flush_before(start_of(close), false);
  doc_.end_indent();
  soft();
  emit(close);
  doc_.end_group();
}

}  // namespace format_detail

bool build_layout(std::string_view source, const Tree& tree, const std::vector<Token>& tokens, layout::Doc& out) {
  thread_local format_detail::BuilderLists lists;
  out.clear();
  format_detail::Builder builder(source, tree, tokens, out, lists);
  builder.run();
  lists.trim();
  return !builder.failed();
}

}  // namespace velmo::python
