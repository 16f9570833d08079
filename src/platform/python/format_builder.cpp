#include "platform/python/format_builder.h"

#include <algorithm>
#include <string>

namespace velmo::python {

namespace {

using layout::Doc;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;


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

class Builder {
 public:
  Builder(std::string_view src, const Tree& tree, const std::vector<Token>& tokens)
      : src_(src), t_(tree), toks_(tokens) {}

  Doc run() {
    index_tokens();
    compute_layers();
    // Parentheses around a generator expression that is the wrapper's only
    // argument are dropped: its own ones stay.
    const Node& root = t_[t_.root];
    if (root.kind == Kind::Call && root.items.size() == 1 && t_[root.items[0]].kind == Kind::GeneratorExp)
      layers_[root.items[0]] = 0;
    expr(t_.root);
    return std::move(doc_);
  }

 private:
  // ---- tokens -----------------------------------------------------------
  void index_tokens() {
    for (std::uint32_t i = 0; i < toks_.size(); ++i)
      if (toks_[i].kind != Tok::Comment) sig_.push_back(i);
    match_.assign(sig_.size(), kNone);
    std::vector<std::uint32_t> open;
    for (std::uint32_t s = 0; s < sig_.size(); ++s) {
      Tok k = tok(s).kind;
      if (k == Tok::LPar || k == Tok::LSqb || k == Tok::LBrace) {
        open.push_back(s);
      } else if ((k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace) && !open.empty()) {
        match_[s] = open.back();
        match_[open.back()] = s;
        open.pop_back();
      }
    }
  }
  const Token& tok(std::uint32_t s) const { return toks_[sig_[s]]; }
  Tok kind_at(std::uint32_t s) const { return s < sig_.size() ? tok(s).kind : Tok::EndMarker; }
  std::string_view tok_text(std::uint32_t s) const { return src_.substr(tok(s).start, tok(s).end - tok(s).start); }
  // The significant token that starts at `offset` / ends at `offset`.
  std::uint32_t sig_starting(std::uint32_t offset) const {
    auto it = std::lower_bound(sig_.begin(), sig_.end(), offset,
                               [&](std::uint32_t i, std::uint32_t off) { return toks_[i].start < off; });
    return std::uint32_t(it - sig_.begin());
  }
  std::uint32_t sig_ending(std::uint32_t offset) const {
    auto it = std::lower_bound(sig_.begin(), sig_.end(), offset,
                               [&](std::uint32_t i, std::uint32_t off) { return toks_[i].end < off; });
    return std::uint32_t(it - sig_.begin());
  }
  std::uint32_t first_of(NodeId id) const { return sig_starting(t_[id].start); }
  std::uint32_t last_of(NodeId id) const { return sig_ending(t_[id].end); }
  std::uint32_t outer_last(NodeId id) const { return last_of(id) + raw_layers_[id]; }
  std::uint32_t outer_first(NodeId id) const { return first_of(id) - raw_layers_[id]; }
  std::string_view source_of(NodeId id) const { return src_.substr(t_[id].start, t_[id].end - t_[id].start); }

  // Parentheses around each node that belong to it rather than to its parent.
  void compute_layers() {
    raw_layers_.assign(t_.nodes.size(), 0);
    layers_.assign(t_.nodes.size(), 0);
    std::vector<NodeId> stack{t_.root};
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
  void set_layers(NodeId c, std::uint32_t limit) {
    if (!has_range(t_[c].kind)) return;
    std::uint32_t f = first_of(c), l = last_of(c), k = 0;
    while (f > 0 && l + 1 < sig_.size() && kind_at(f - 1) == Tok::LPar && kind_at(l + 1) == Tok::RPar &&
           match_[f - 1] == l + 1 && f - 1 != limit) {
      --f;
      ++l;
      ++k;
    }
    raw_layers_[c] = k;
    layers_[c] = k > 0 ? 1 : 0;
  }

  // Whether the node's own text is enclosed by its own brackets.
  bool own_parens(NodeId id) const {
    std::uint32_t f = first_of(id);
    return kind_at(f) == Tok::LPar && match_[f] == last_of(id);
  }

  // A trailing comma right before the bracket that closes after `last_item`.
  bool trailing_comma_after(NodeId last_item) const {
    std::uint32_t l = outer_last(last_item);
    return kind_at(l + 1) == Tok::Comma;
  }

  // ---- document helpers -------------------------------------------------
  void text(std::string_view s) { doc_.text(s); }
  template <class F>
  void parenthesized(std::string_view open, F&& inner, std::string_view close) {
    doc_.begin_group();
    text(open);
    doc_.begin_indent();
    doc_.soft();
    inner();
    doc_.end_indent();
    doc_.soft();
    text(close);
    doc_.end_group();
  }

  // Bracketed items: one per line with a trailing comma when the items do not
  // fit on the line of their own. `single_comma`: a one-item tuple keeps its comma.
  // `own_group`: the items try one line of their own before going one per
  // line (call arguments).
  template <class F>
  void sequence(std::string_view open, std::string_view close, std::size_t count, F&& item, bool magic,
                bool single_comma, bool own_group = false) {
    if (count == 0) {
      text(open);
      text(close);
      return;
    }
    doc_.begin_group(magic);
    text(open);
    doc_.begin_indent();
    doc_.soft();
    items(count, item, magic, single_comma, own_group);
    doc_.end_indent();
    doc_.soft();
    text(close);
    doc_.end_group();
  }
  template <class F>
  void items(std::size_t count, F&& item, bool magic, bool single_comma, bool own_group) {
    if (count == 1) {
      item(0);
      if (single_comma || magic) text(",");
      return;
    }
    std::uint32_t g = own_group ? doc_.begin_group(magic) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) {
        text(",");
        doc_.soft_or_space();
      }
      item(i);
    }
    doc_.begin_if_breaks(g);
    text(",");
    doc_.end_if_breaks();
    if (own_group) doc_.end_group();
  }

  // ---- expressions ------------------------------------------------------
  void expr(NodeId id) {
    if (layers_[id]) {
      parenthesized("(", [&] { bare(id); }, ")");
      return;
    }
    bare(id);
  }

  void bare(NodeId id) {
    const Node& n = t_[id];
    switch (n.kind) {
      case Kind::Name: text(source_of(id)); return;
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
        doc_.begin_group();
        expr(n.a);
        doc_.soft_or_space();
        text(":= ");
        expr(n.b);
        doc_.end_group();
        return;
      case Kind::Starred:
        text("*");
        expr(n.a);
        return;
      case Kind::Await:
        text("await ");
        expr(n.a);
        return;
      case Kind::Yield:
        text("yield");
        if (n.a != kNoNode) {
          text(" ");
          yield_value(n.a);
        }
        return;
      case Kind::YieldFrom:
        text("yield from ");
        expr(n.a);
        return;
      case Kind::Keyword:
        if (n.flag) {
          text(n.text);
          text("=");
        } else {
          text("**");
        }
        expr(n.a);
        return;
      case Kind::Slice: slice(id); return;
      default:
        // Never reached for a parsed expression: keep the text as written.
        text(source_of(id));
        return;
    }
  }

  void yield_value(NodeId v) {
    if (t_[v].kind == Kind::Tuple && !own_parens(v) && layers_[v] == 0) {
      bare_tuple(v);
      return;
    }
    expr(v);
  }

  // ---- atoms ------------------------------------------------------------
  void constant(NodeId id) {
    const Node& n = t_[id];
    auto k = ConstantKind(n.op);
    if (k == ConstantKind::Int || k == ConstantKind::Float || k == ConstantKind::Complex) {
      text(normalized_number(source_of(id)));
      return;
    }
    if (k == ConstantKind::Str || k == ConstantKind::Bytes) {
      strings(id);
      return;
    }
    text(source_of(id));
  }

  // Number literals in one case: lower-case prefixes, exponents and
  // imaginary suffixes, upper-case hexadecimal digits, no "+" in exponents,
  // a zero on each side of the point.
  static std::string normalized_number(std::string_view s) {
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
  void strings(NodeId id) {
    if (!is_implicit_concatenation(id)) {
      text(source_of(id));
      return;
    }
    doc_.begin_group();
    string_parts(id);
    doc_.end_group();
  }

  // The parts of implicitly joined strings, a possible line break between each two.
  void string_parts(NodeId id) {
    std::uint32_t f = first_of(id), l = last_of(id);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;  // byte ranges
    std::uint32_t s = f;
    while (s <= l) {
      if (kind_at(s) == Tok::FStringStart) {
        int depth = 0;
        std::uint32_t e = s;
        for (; e <= l; ++e) {
          if (kind_at(e) == Tok::FStringStart) ++depth;
          else if (kind_at(e) == Tok::FStringEnd && --depth == 0) break;
        }
        parts.emplace_back(tok(s).start, tok(std::min(e, l)).end);
        s = e + 1;
      } else {
        parts.emplace_back(tok(s).start, tok(s).end);
        ++s;
      }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) doc_.soft_or_space();
      text(src_.substr(parts[i].first, parts[i].second - parts[i].first));
    }
  }

  bool is_implicit_concatenation(NodeId id) const {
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
  std::uint32_t match_fstring_end(std::uint32_t s) const {
    int depth = 0;
    for (; s < sig_.size(); ++s) {
      if (kind_at(s) == Tok::FStringStart) ++depth;
      else if (kind_at(s) == Tok::FStringEnd && --depth == 0) return s;
    }
    return s;
  }

  bool is_multiline_string(NodeId id) const {
    Kind k = t_[id].kind;
    bool str = k == Kind::JoinedStr || k == Kind::TemplateStr ||
               (k == Kind::Constant && (ConstantKind(t_[id].op) == ConstantKind::Str ||
                                        ConstantKind(t_[id].op) == ConstantKind::Bytes));
    if (!str || layers_[id]) return false;
    std::string_view s = source_of(id);
    return s.find_first_of("\r\n") != std::string_view::npos && first_of(id) == last_of(id);
  }

  // ---- operators --------------------------------------------------------
  bool is_simple_power_operand(NodeId id) const {
    const Node& n = t_[id];
    if (layers_[id]) return false;
    switch (n.kind) {
      case Kind::Name: return true;
      case Kind::Constant: {
        auto k = ConstantKind(n.op);
        return k == ConstantKind::Int || k == ConstantKind::Float || k == ConstantKind::Complex;
      }
      case Kind::UnaryOp:
        return UnaryOperator(n.op) != UnaryOperator::Not && is_simple_power_operand(n.a);
      case Kind::Attribute: {
        NodeId v = n.a;
        while (t_[v].kind == Kind::Attribute && !layers_[v]) v = t_[v].a;
        return t_[v].kind == Kind::Name && !layers_[v];
      }
      default: return false;
    }
  }

  // Flattens the operands and operators of one priority level; operands of
  // another level are groups of their own.
  void binary(NodeId id) {
    doc_.begin_group();
    binary_level(id);
    doc_.end_group();
  }

  void binary_level(NodeId id) {
    const Node& n = t_[id];
    if (n.kind == Kind::BoolOp) {
      for (std::size_t i = 0; i < n.items.size(); ++i) {
        NodeId v = n.items[i];
        if (i > 0) {
          doc_.soft_or_space();
          text(BoolOperator(n.op) == BoolOperator::And ? "and " : "or ");
        }
        if (t_[v].kind == Kind::BoolOp && !layers_[v]) binary_level(v);
        else expr(v);
      }
      return;
    }
    if (n.kind == Kind::Compare) {
      expr(n.a);
      for (std::size_t i = 0; i < n.items.size(); ++i) {
        doc_.soft_or_space();
        text(cmp_symbol(CmpOperator(n.items2[i])));
        text(" ");
        expr(n.items[i]);
      }
      return;
    }
    // BinOp: walk the left spine of the same priority.
    int prec = operator_precedence(Operator(n.op));
    std::vector<NodeId> spine{id};
    if (Operator(n.op) != Operator::Pow) {
      NodeId cur = n.a;
      while (t_[cur].kind == Kind::BinOp && !layers_[cur] && operator_precedence(Operator(t_[cur].op)) == prec) {
        spine.push_back(cur);
        cur = t_[cur].a;
      }
    }
    NodeId first = t_[spine.back()].a;
    // Implicitly joined strings on the left: their parts split first, the
    // rest of the chain forms a group after the last part.
    bool joined_head = !layers_[first] && is_implicit_concatenation(first);
    if (joined_head) string_parts(first);
    else expr(first);
    if (joined_head) doc_.begin_group();
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
      const Node& b = t_[*it];
      if (Operator(b.op) == Operator::Pow && is_simple_power_operand(b.a) && is_simple_power_operand(b.b)) {
        // Simple operands hug the operator while the line holds.
        doc_.soft();
        text("**");
        doc_.begin_if_breaks();
        text(" ");
        doc_.end_if_breaks();
        expr(b.b);
        continue;
      }
      doc_.soft_or_space();
      text(operator_symbol(Operator(b.op)));
      text(" ");
      NodeId r = b.b;
      if (Operator(b.op) == Operator::Pow && t_[r].kind == Kind::BinOp && !layers_[r] &&
          Operator(t_[r].op) == Operator::Pow) {
        binary_level(r);
      } else {
        expr(r);
      }
    }
    if (joined_head) doc_.end_group();
  }

  void unary(NodeId id) {
    const Node& n = t_[id];
    auto op = UnaryOperator(n.op);
    text(unary_symbol(op));
    if (op == UnaryOperator::Not) text(" ");
    expr(n.a);
  }

  void conditional(NodeId id) {
    doc_.begin_group();
    NodeId cur = id;
    while (true) {
      const Node& n = t_[cur];
      expr(n.b);
      doc_.soft_or_space();
      text("if ");
      expr(n.a);
      doc_.soft_or_space();
      text("else ");
      if (t_[n.c].kind == Kind::IfExp && !layers_[n.c]) {
        cur = n.c;
        continue;
      }
      expr(n.c);
      break;
    }
    doc_.end_group();
  }

  // ---- lambda -------------------------------------------------------------
  void lambda(NodeId id) {
    const Node& n = t_[id];
    text("lambda");
    const Node& args = t_[n.a];
    if (!args.items.empty()) {
      text(" ");
      bool star_written = false;
      for (std::size_t i = 0; i < args.items.size(); ++i) {
        const Node& a = t_[args.items[i]];
        auto role = ArgRole(a.op);
        if (i > 0) text(", ");
        if (role == ArgRole::KeywordOnly && !star_written) {
          text("*, ");
          star_written = true;
        }
        if (role == ArgRole::VarArgs) {
          text("*");
          star_written = true;
        }
        if (role == ArgRole::VarKeywords) text("**");
        text(a.text);
        if (a.a != kNoNode) {
          text("=");
          expr(a.a);
        }
        if (role == ArgRole::PositionalOnly &&
            (i + 1 == args.items.size() || ArgRole(t_[args.items[i + 1]].op) != ArgRole::PositionalOnly))
          text(", /");
      }
      // A trailing comma after the parameters stays.
      NodeId last = args.items.back();
      std::uint32_t end = t_[last].a != kNoNode ? outer_last(t_[last].a) : last_of(last);
      if (ArgRole(t_[last].op) == ArgRole::PositionalOnly) end += 2;  // ", /"
      if (kind_at(end + 1) == Tok::Comma) text(",");
    }
    text(": ");
    NodeId body = n.b;
    if (ends_with_brackets(body) && best_fit_depth_ < kMaxBestFitNesting) {
      // On one line; else split in the body's last brackets when the line
      // up to them fits; else in parentheses of its own.
      ++best_fit_depth_;
      doc_.begin_best_fit();
      doc_.begin_variant();
      expr(body);
      doc_.end_variant();
      doc_.begin_variant();
      expr(body);
      doc_.end_variant();
      doc_.begin_variant();
      text("(");
      doc_.begin_indent();
      doc_.soft();
      expr(body);
      doc_.end_indent();
      doc_.soft();
      text(")");
      doc_.end_variant();
      doc_.end_best_fit();
      --best_fit_depth_;
      return;
    }
    if (!has_own_brackets(body)) {
      std::uint32_t g = doc_.begin_group();
      doc_.begin_if_breaks(g);
      text("(");
      doc_.end_if_breaks();
      doc_.begin_indent();
      doc_.soft();
      expr(body);
      doc_.end_indent();
      doc_.soft();
      doc_.begin_if_breaks(g);
      text(")");
      doc_.end_if_breaks();
      doc_.end_group();
      return;
    }
    expr(body);
  }

  // A call or subscript, possibly at the end of an attribute chain.
  bool ends_with_brackets(NodeId id) const {
    Kind k = t_[id].kind;
    return !layers_[id] && (k == Kind::Call || k == Kind::Subscript);
  }

  // Whether the node's text begins and ends with its own brackets.
  bool has_own_brackets(NodeId id) const {
    if (layers_[id]) return true;
    switch (t_[id].kind) {
      case Kind::List: case Kind::Set: case Kind::Dict: case Kind::ListComp: case Kind::SetComp:
      case Kind::DictComp: case Kind::GeneratorExp:
        return true;
      case Kind::Tuple: return own_parens(id);
      default: return false;
    }
  }

  // ---- attribute, call and subscript chains -------------------------------
  void chain(NodeId id) {
    // Links from the outermost inwards, stopping at parenthesized values.
    std::vector<NodeId> links{id};
    NodeId cur = id;
    while (true) {
      const Node& n = t_[cur];
      NodeId v = n.a;
      Kind vk = t_[v].kind;
      if (layers_[v] || !(vk == Kind::Attribute || vk == Kind::Call || vk == Kind::Subscript)) break;
      links.push_back(v);
      cur = v;
    }
    int calls_after = 0;
    for (NodeId l : links) {
      if (t_[l].kind != Kind::Attribute) continue;
      NodeId v = t_[l].a;
      if ((t_[v].kind == Kind::Call || t_[v].kind == Kind::Subscript) && !layers_[v]) ++calls_after;
    }
    bool fluent = calls_after >= 2;
    if (fluent) doc_.begin_group();
    NodeId base = t_[links.back()].a;
    numeric_attribute_value(base, t_[links.back()].kind == Kind::Attribute);
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      const Node& n = t_[*it];
      switch (n.kind) {
        case Kind::Attribute: {
          NodeId v = n.a;
          if (fluent && (t_[v].kind == Kind::Call || t_[v].kind == Kind::Subscript) && !layers_[v]) doc_.soft();
          text(".");
          text(n.text.empty() ? std::string_view() : attr_text(*it));
          break;
        }
        case Kind::Call: call_arguments(*it); break;
        case Kind::Subscript: subscript(*it); break;
        default: break;
      }
    }
    if (fluent) doc_.end_group();
  }

  // The attribute name as written (the tree holds its NFKC form).
  std::string_view attr_text(NodeId id) const { return tok_text(last_of(id)); }

  // An integer or float literal before ".attr" needs parentheses; they stay
  // on one line, written or added.
  void numeric_attribute_value(NodeId v, bool before_dot) {
    const Node& n = t_[v];
    if (before_dot && n.kind == Kind::Constant) {
      auto k = ConstantKind(n.op);
      std::string_view s = source_of(v);
      bool radix = s.size() > 1 && s[0] == '0' && std::string_view("xXoObB").find(s[1]) != std::string_view::npos;
      if ((k == ConstantKind::Int && !radix) || k == ConstantKind::Float || k == ConstantKind::Complex ||
          (layers_[v] && k != ConstantKind::Str && k != ConstantKind::Bytes)) {
        text("(");
        constant(v);
        text(")");
        return;
      }
    }
    expr(v);
  }

  void call_arguments(NodeId id) {
    const Node& n = t_[id];
    std::vector<NodeId> args(n.items.begin(), n.items.end());
    args.insert(args.end(), n.items2.begin(), n.items2.end());
    std::sort(args.begin(), args.end(), [&](NodeId x, NodeId y) { return t_[x].start < t_[y].start; });
    if (args.size() == 1) {
      NodeId a = args[0];
      // A generator expression that is the only argument shares the call's parentheses.
      if (t_[a].kind == Kind::GeneratorExp && !layers_[a] && first_of(a) == match_[last_of(id)]) {
        expr(a);
        return;
      }
      if (is_multiline_string(a)) {
        text("(");
        expr(a);
        text(")");
        return;
      }
    }
    bool magic = !args.empty() && trailing_comma_after(args.back());
    sequence("(", ")", args.size(), [&](std::size_t i) { expr(args[i]); }, magic, false, true);
  }

  void subscript(NodeId id) {
    const Node& n = t_[id];
    NodeId s = n.b;
    if (t_[s].kind == Kind::Tuple && !own_parens(s) && !layers_[s]) {
      const Node& tup = t_[s];
      bool magic = tup.items.size() > 1 && trailing_comma_after(tup.items.back());
      bool single = tup.items.size() == 1;
      if (tup.items.empty()) {
        text("[");
        text(source_of(s));
        text("]");
        return;
      }
      sequence("[", "]", tup.items.size(), [&](std::size_t i) { expr(tup.items[i]); }, magic, single, true);
      return;
    }
    parenthesized("[", [&] { expr(s); }, "]");
  }

  bool is_simple_slice_part(NodeId id) const {
    const Node& n = t_[id];
    if (layers_[id]) return false;
    if (n.kind == Kind::Name || n.kind == Kind::Constant) return true;
    if (n.kind == Kind::UnaryOp) return is_simple_slice_part(n.a);
    return false;
  }

  void slice(NodeId id) {
    const Node& n = t_[id];
    NodeId parts[3] = {n.a, n.b, n.c};
    bool complex = false;
    for (NodeId p : parts)
      if (p != kNoNode && !is_simple_slice_part(p)) complex = true;
    // Whether the second colon is written.
    bool second_colon = n.c != kNoNode;
    if (!second_colon) {
      std::uint32_t f = first_of(id), l = last_of(id);
      int colons = 0, depth = 0;
      for (std::uint32_t s = f; s <= l && s < sig_.size(); ++s) {
        Tok k = kind_at(s);
        if (k == Tok::LPar || k == Tok::LSqb || k == Tok::LBrace) ++depth;
        else if (k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace) --depth;
        else if (k == Tok::Colon && depth == 0) ++colons;
      }
      second_colon = colons >= 2;
    }
    if (n.a != kNoNode) expr(n.a);
    if (complex && n.a != kNoNode) text(" ");
    text(":");
    if (complex && n.b != kNoNode) text(" ");
    if (n.b != kNoNode) expr(n.b);
    if (second_colon) {
      if (complex && n.b != kNoNode) text(" ");
      text(":");
      if (complex && n.c != kNoNode) text(" ");
      if (n.c != kNoNode) expr(n.c);
    }
  }

  // ---- collections ------------------------------------------------------
  void collection(NodeId id) {
    const Node& n = t_[id];
    bool magic = !n.items.empty() && trailing_comma_after(n.items.back());
    auto item = [&](std::size_t i) { expr(n.items[i]); };
    if (n.kind == Kind::List) {
      sequence("[", "]", n.items.size(), item, magic, false);
    } else if (n.kind == Kind::Set) {
      sequence("{", "}", n.items.size(), item, magic, false);
    } else if (own_parens(id)) {
      bool single = n.items.size() == 1;
      sequence("(", ")", n.items.size(), item, magic && !single, single);
    } else {
      bare_tuple(id);
    }
  }

  // A tuple without parentheses (comprehension targets, yield values).
  void bare_tuple(NodeId id) {
    const Node& n = t_[id];
    for (std::size_t i = 0; i < n.items.size(); ++i) {
      if (i > 0) text(", ");
      expr(n.items[i]);
    }
    if (n.items.size() == 1 || trailing_comma_after(n.items.back())) text(",");
  }

  void dict(NodeId id) {
    const Node& n = t_[id];
    bool magic = !n.items2.empty() && trailing_comma_after(n.items2.back());
    sequence("{", "}", n.items2.size(), [&](std::size_t i) { dict_item(n.items[i], n.items2[i]); }, magic, false);
  }

  void dict_item(NodeId key, NodeId value) {
    if (key == kNoNode) {
      text("**");
      expr(value);
      return;
    }
    doc_.begin_group();
    expr(key);
    text(": ");
    expr(value);
    doc_.end_group();
  }

  void comprehension(NodeId id) {
    const Node& n = t_[id];
    std::string_view open = n.kind == Kind::ListComp ? "[" : n.kind == Kind::GeneratorExp ? "(" : "{";
    std::string_view close = n.kind == Kind::ListComp ? "]" : n.kind == Kind::GeneratorExp ? ")" : "}";
    doc_.begin_group();
    text(open);
    doc_.begin_indent();
    doc_.soft();
    doc_.begin_group();
    if (n.kind == Kind::DictComp) dict_item(n.a, n.b);
    else expr(n.a);
    for (NodeId g : n.items) {
      const Node& c = t_[g];
      doc_.soft_or_space();
      text(c.flag ? "async for " : "for ");
      if (t_[c.a].kind == Kind::Tuple && !own_parens(c.a) && !layers_[c.a]) bare_tuple(c.a);
      else expr(c.a);
      text(" in ");
      expr(c.b);
      for (NodeId cond : c.items) {
        doc_.soft_or_space();
        text("if ");
        expr(cond);
      }
    }
    doc_.end_group();
    doc_.end_indent();
    doc_.soft();
    text(close);
    doc_.end_group();
  }

  std::string_view src_;
  const Tree& t_;
  const std::vector<Token>& toks_;
  std::vector<std::uint32_t> sig_;
  std::vector<std::uint32_t> match_;
  std::vector<std::uint8_t> raw_layers_, layers_;
  Doc doc_;
  // Best-fit choices repeat their content: nested ones are bounded.
  static constexpr int kMaxBestFitNesting = 4;
  int best_fit_depth_ = 0;
};

}  // namespace

layout::Doc build_layout(std::string_view source, const Tree& tree, const std::vector<Token>& tokens) {
  return Builder(source, tree, tokens).run();
}

}  // namespace velmo::python
