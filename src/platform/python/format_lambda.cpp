// The layout builder's lambdas: parameters on one line, and a body that
// splits in its last brackets or in parentheses of its own.
#include <algorithm>
#include <string>

#include "platform/python/format_builder_impl.h"

namespace velmo::python::format_detail {

// ---- lambda -------------------------------------------------------------
void Builder::lambda(NodeId id) {
  const Node& n = t_[id];
  NodeId body = n.b;
  std::uint32_t kw = first_of(id), colon = outer_first(body) - 1;
  emit(kw);
  // The parameters token by token: one space after each comma, defaults
  // laid out as expressions. They stay on one line: their groups never
  // break (a magic trailing comma in a default is dropped, still breaking
  // the groups around the lambda), unless comments stand among them.
  const std::uint32_t enclosing_end = enclosing_body_end_;
  enclosing_body_end_ = kNone;  // a lambda among the defaults ends no body
  std::vector<std::pair<std::uint32_t, NodeId>>& defaults = lambda_defaults_;
  const std::size_t first_default = defaults.size();
  for (NodeId a : t_[n.a].items)
    if (t_[a].a != kNoNode) defaults.emplace_back(outer_first(t_[a].a), t_[a].a);
  std::sort(defaults.begin() + first_default, defaults.end());
  // Before a parameter: a line break where a comment ends the line or
  // comments on lines of their own lead it.
  auto broken_before = [&](std::uint32_t p) {
    return eol_comment_pending() || own_line_comment_before(tok(p).start);
  };
  // Comments before the first parameter stand between "lambda" and it;
  // those on lines of their own, or any among the parameters, let the
  // parameters break like call arguments.
  const bool has_parameters = kw + 1 < colon;
  const bool commented = has_parameters && (own_line_comment_before(tok(kw + 1).start) ||
                                            comments_between(tok(kw + 1).start, tok(colon).start));
  if (has_parameters) {
    if (broken_before(kw + 1)) {
      hard();
      flush_before(tok(kw + 1).start, true);
    } else {
      text(" ");
    }
  }
  settle();
  const std::size_t flat_from = doc_.size();
  const bool flat = has_parameters && !commented;
  if (commented) begin_group();
  else if (flat) ++flat_parameters_;
  std::size_t next_default = first_default;
  for (std::uint32_t p = kw + 1; p < colon;) {
    if (commented && p > kw + 1 && kind_at(p - 1) != Tok::Comma && broken_before(p)) hard();
    if (next_default < defaults.size() && defaults[next_default].first == p) {
      NodeId d = defaults[next_default++].second;
      expr(d);
      p = outer_last(d) + 1;
      continue;
    }
    emit(p);
    if (kind_at(p) == Tok::Comma && p + 1 < colon) {
      if (!commented) text(" ");
      else if (broken_before(p + 1)) hard();
      else soft_or_space();
    }
    ++p;
  }
  defaults.resize(first_default);
  if (commented) {
    doc_.end_group();
  } else if (flat && --flat_parameters_ == 0) {
    settle();
    doc_.flatten(flat_from);
  }
  emit(colon);
  text(" ");
  // Parentheses around the body are the reference's to place: it drops
  // them, unless they are what the body needs or a comment sits against them.
  const bool dropped = layers_[body] && !keeps_body_parentheses(body);
  if (dropped) layers_[body] = 0;
  // A comment that ends the body's line follows the parentheses that the
  // body may gain, unless it followed no ")" (then, to keep its
  // neighbours, it comes before them, and the comma that the last item of
  // items one per line gains follows them). Either way it breaks the groups
  // around the lambda once they close, not those parentheses.
  // (A lambda that ends the body of another leaves it to that one.)
  const bool after_close = kind_at(last_of(body)) == Tok::RPar;
  const bool ends_enclosing = enclosing_end == last_of(id);
  const bool owes_comma = comma_after_lambda_ == last_of(id);
  bool commented_end = false;
  auto end_comment = [&] {
    if (dropped) flush_end_of_line(outer_last(body));  // the comment after the dropped ")"
    if (ends_enclosing || !eol_comment_pending()) return;
    commented_end = true;
    if (!after_close) body_end_comments();
  };
  enclosing_body_end_ = has_own_brackets(body) ? kNone : last_of(body);
  if (ends_with_brackets(body) && !fluent_chain(body) && best_fit_depth_ < kMaxBestFitNesting) {
    // On one line; else split in the body's last brackets when the line
    // up to them fits; else in parentheses of its own. Each variant
    // writes the body's comments again.
    ++best_fit_depth_;
    begin_best_fit();
    std::size_t comment = next_comment_, pending = pending_eol_, written = written_eol_;
    for (int v = 0; v < 2; ++v) {
      begin_variant();
      expr(body);
      end_comment();
      doc_.end_variant();
      next_comment_ = comment;
      pending_eol_ = pending;
      written_eol_ = written;
    }
    begin_variant();
    text("(");
    doc_.begin_indent();
    soft();
    expr(body);
    end_comment();
    doc_.end_indent();
    doc_.soft();
    doc_.text(commented_end && !after_close && owes_comma ? ")," : ")");
    doc_.end_variant();
    doc_.end_best_fit();
    --best_fit_depth_;
  } else if (!has_own_brackets(body)) {
    std::uint32_t g = begin_group();
    begin_if_breaks(g);
    text("(");
    doc_.end_if_breaks();
    doc_.begin_indent();
    soft();
    expr(body);
    end_comment();
    doc_.end_indent();
    doc_.soft();
    doc_.begin_if_breaks(g);
    doc_.text(commented_end && !after_close && owes_comma ? ")," : ")");
    doc_.end_if_breaks();
    doc_.end_group();
  } else {
    expr(body);
  }
  enclosing_body_end_ = enclosing_end;
}

// The comments that end the line of a lambda's body, written before the
// parentheses it may gain close: their width counts on that line, and they
// break no group there. They stay pending: the groups around break where
// the outermost node ending with them closes.
void Builder::body_end_comments() {
  for (std::size_t k = std::max(pending_eol_, written_eol_); k < next_comment_; ++k) {
    std::string t = comment_text(comments_[k]);
    doc_.begin_suffix(reserved_width(t));
    doc_.text("  ");
    doc_.text(t);
    doc_.end_suffix();
  }
  written_eol_ = next_comment_;
}

// Whether the parentheses written around a lambda's body stay: around a
// body that has brackets of its own or needs them (a tuple, a named
// expression, a yield), and where a comment stands next to one of them
// (inside them, or where it would change neighbours).
bool Builder::keeps_body_parentheses(NodeId body) const {
  switch (t_[body].kind) {
    case Kind::Tuple: case Kind::NamedExpr: case Kind::Yield: case Kind::YieldFrom: case Kind::List:
    case Kind::Set: case Kind::Dict: case Kind::ListComp: case Kind::SetComp: case Kind::DictComp:
    case Kind::GeneratorExp:
      return true;
    default: break;
  }
  // A comment after ")" keeps its neighbours without them only where the
  // body ends with a ")" too.
  std::uint32_t f = outer_first(body), l = outer_last(body);
  std::uint32_t after = l + 1 < sig_.size() ? tok(l + 1).start : kNone;
  // So do comments on lines of their own between the links of a chain.
  return comments_between(tok(f - 1).end, tok(first_of(body)).start) ||
         comments_between(tok(last_of(body)).end, tok(l).start) ||
         (kind_at(last_of(body)) != Tok::RPar && comments_between(tok(l).end, after)) ||
         own_line_comment_between_links(body);
}

// A chain of two or more calls, subscripts or parenthesized values each
// followed by ".name" (read as chain() reads it): it splits at its dots.
bool Builder::fluent_chain(NodeId id) const {
  int calls_after = 0;
  for (NodeId cur = id;;) {
    const Node& n = t_[cur];
    Kind k = n.kind;
    if (k != Kind::Attribute && k != Kind::Call && k != Kind::Subscript) return false;
    NodeId v = n.a;
    Kind vk = t_[v].kind;
    bool link = !layers_[v] && (vk == Kind::Attribute || vk == Kind::Call || vk == Kind::Subscript);
    if (k == Kind::Attribute && (layers_[v] || (link && vk != Kind::Attribute)) && ++calls_after >= 2) return true;
    if (!link) return false;
    cur = v;
  }
}

// A call or subscript, possibly at the end of an attribute chain.
bool Builder::ends_with_brackets(NodeId id) const {
  Kind k = t_[id].kind;
  return !layers_[id] && (k == Kind::Call || k == Kind::Subscript);
}

// Whether the node's text begins and ends with its own brackets.
bool Builder::has_own_brackets(NodeId id) const {
  if (layers_[id]) return true;
  switch (t_[id].kind) {
    case Kind::List: case Kind::Set: case Kind::Dict: case Kind::ListComp: case Kind::SetComp:
    case Kind::DictComp: case Kind::GeneratorExp:
      return true;
    case Kind::Tuple: return own_parens(id);
    default: return false;
  }
}

}  // namespace velmo::python::format_detail
