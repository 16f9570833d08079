#include "platform/python/parser.h"

#include "platform/python/literals.h"
#include "platform/python/parser_impl.h"
#include "platform/strings.h"

namespace velmo::python {

namespace detail {

namespace {

// Binary operator precedence levels: | ^ & shifts arithmetic term.
int binary_level(Tok k) {
  switch (k) {
    case Tok::VBar: return 1;
    case Tok::CircumFlex: return 2;
    case Tok::Amper: return 3;
    case Tok::LeftShift: case Tok::RightShift: return 4;
    case Tok::Plus: case Tok::Minus: return 5;
    case Tok::Star: case Tok::Slash: case Tok::DoubleSlash: case Tok::Percent: case Tok::At: return 6;
    default: return 0;
  }
}

Operator binary_operator(Tok k) {
  switch (k) {
    case Tok::VBar: return Operator::BitOr;
    case Tok::CircumFlex: return Operator::BitXor;
    case Tok::Amper: return Operator::BitAnd;
    case Tok::LeftShift: return Operator::LShift;
    case Tok::RightShift: return Operator::RShift;
    case Tok::Plus: return Operator::Add;
    case Tok::Minus: return Operator::Sub;
    case Tok::Star: return Operator::Mult;
    case Tok::Slash: return Operator::Div;
    case Tok::DoubleSlash: return Operator::FloorDiv;
    case Tok::Percent: return Operator::Mod;
    default: return Operator::MatMult;
  }
}

}  // namespace

void Parser::fail(std::uint32_t a, std::uint32_t b, std::string msg) const {
  throw SyntaxFailure{ParseError{std::move(msg), a, b}};
}

bool Parser::starts_expression(Tok k) const {
  switch (k) {
    case Tok::Name: case Tok::Number: case Tok::String: case Tok::FStringStart: case Tok::LPar:
    case Tok::LSqb: case Tok::LBrace: case Tok::Minus: case Tok::Plus: case Tok::Tilde:
    case Tok::Ellipsis: case Tok::KwNot: case Tok::KwLambda: case Tok::KwAwait: case Tok::KwTrue:
    case Tok::KwFalse: case Tok::KwNone:
      return true;
    default:
      return false;
  }
}

void Parser::fail_unexpected() const {
  const Token& t = tok();
  if (p_ > 0 && starts_expression(t.kind)) {
    Tok pk = prev().kind;
    bool prev_ends = pk == Tok::Name || pk == Tok::Number || pk == Tok::String || pk == Tok::FStringEnd ||
                     pk == Tok::RPar || pk == Tok::RSqb || pk == Tok::RBrace || pk == Tok::KwTrue ||
                     pk == Tok::KwFalse || pk == Tok::KwNone || pk == Tok::Ellipsis;
    if (prev_ends) fail_at(t, "invalid syntax. Perhaps you forgot a comma?");
  }
  if (t.kind == Tok::EndMarker || t.kind == Tok::Newline) fail(t.start, t.end, "invalid syntax: unexpected end of input");
  if (t.kind == Tok::Semi) fail_at(t, "invalid syntax: statements are not allowed in an expression");
  if (t.kind == Tok::Equal) fail_at(t, "invalid syntax: assignment is not allowed in an expression; perhaps you meant '=='?");
  if (t.kind == Tok::AugAssign) fail_at(t, "invalid syntax: augmented assignment is not allowed in an expression");
  if (t.kind == Tok::KwOther || t.kind == Tok::KwYield)
    fail_at(t, format("invalid syntax: keyword '{}' cannot start or continue an expression here", text(t)));
  fail_at(t, "invalid syntax");
}

const Token& Parser::expect(Tok k, std::string_view what) {
  if (kind() != k) {
    if (k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace) fail_unexpected();
    fail_at(tok(), format("expected {}", what));
  }
  return toks_[p_++];
}

NodeId Parser::add(Node n) {
  NodeId id = tree_.add(std::move(n));
  if (tree_[id].depth > limits::kMaxPythonTreeDepth)
    fail(tree_[id].start, tree_[id].end, "expression is too deeply nested");
  return id;
}

std::string Parser::identifier(const Token& t) const { return nfkc(text(t)); }

NodeId Parser::name_node(const Token& t, Context ctx) {
  Node n;
  n.kind = Kind::Name;
  n.op = std::uint8_t(ctx);
  n.start = t.start;
  n.end = t.end;
  n.text = identifier(t);
  return add(std::move(n));
}

NodeId Parser::parse_eval() {
  NodeId e = expressions();
  while (kind() == Tok::Newline) ++p_;
  if (kind() != Tok::EndMarker) fail_unexpected();
  return e;
}

NodeId Parser::expressions() {
  const std::uint32_t entry = tok().start;
  NodeId first = expression();
  if (kind() != Tok::Comma) return first;
  Node t;
  t.kind = Kind::Tuple;
  t.items.push_back(first);
  std::uint32_t end = 0;
  while (accept(Tok::Comma)) {
    end = prev().end;
    if (!starts_expression(kind()) && kind() != Tok::KwYield) break;
    t.items.push_back(expression());
    end = prev().end;
  }
  t.start = entry;
  t.end = end;
  return add(std::move(t));
}

NodeId Parser::expression() {
  Nest guard(*this);
  const std::uint32_t entry = tok().start;
  if (kind() == Tok::KwLambda) return lambdef();
  NodeId body = disjunction();
  if (kind() != Tok::KwIf) return body;
  ++p_;
  NodeId test = disjunction();
  if (!accept(Tok::KwElse)) fail_at(tok(), "expected 'else' after 'if' expression");
  NodeId orelse = expression();
  Node n;
  n.kind = Kind::IfExp;
  n.a = test;
  n.b = body;
  n.c = orelse;
  n.start = entry;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::disjunction() {
  const std::uint32_t entry = tok().start;
  NodeId first = conjunction();
  if (kind() != Tok::KwOr) return first;
  Node n;
  n.kind = Kind::BoolOp;
  n.op = std::uint8_t(BoolOperator::Or);
  n.items.push_back(first);
  while (accept(Tok::KwOr)) n.items.push_back(conjunction());
  n.start = entry;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::conjunction() {
  const std::uint32_t entry = tok().start;
  NodeId first = inversion();
  if (kind() != Tok::KwAnd) return first;
  Node n;
  n.kind = Kind::BoolOp;
  n.op = std::uint8_t(BoolOperator::And);
  n.items.push_back(first);
  while (accept(Tok::KwAnd)) n.items.push_back(inversion());
  n.start = entry;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::inversion() {
  if (kind() != Tok::KwNot) return comparison();
  Nest guard(*this);
  std::uint32_t start = tok().start;
  ++p_;
  NodeId operand = inversion();
  Node n;
  n.kind = Kind::UnaryOp;
  n.op = std::uint8_t(UnaryOperator::Not);
  n.a = operand;
  n.start = start;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::comparison() {
  const std::uint32_t entry = tok().start;
  NodeId left = binary(1);
  Node n;
  n.kind = Kind::Compare;
  while (true) {
    CmpOperator op;
    switch (kind()) {
      case Tok::EqEqual: op = CmpOperator::Eq; ++p_; break;
      case Tok::NotEqual: op = CmpOperator::NotEq; ++p_; break;
      case Tok::Less: op = CmpOperator::Lt; ++p_; break;
      case Tok::LessEqual: op = CmpOperator::LtE; ++p_; break;
      case Tok::Greater: op = CmpOperator::Gt; ++p_; break;
      case Tok::GreaterEqual: op = CmpOperator::GtE; ++p_; break;
      case Tok::KwIn: op = CmpOperator::In; ++p_; break;
      case Tok::KwNot:
        if (peek().kind != Tok::KwIn) goto done;
        op = CmpOperator::NotIn;
        p_ += 2;
        break;
      case Tok::KwIs:
        ++p_;
        op = accept(Tok::KwNot) ? CmpOperator::IsNot : CmpOperator::Is;
        break;
      default: goto done;
    }
    n.items2.push_back(NodeId(op));
    n.items.push_back(binary(1));
  }
done:
  if (n.items.empty()) return left;
  n.a = left;
  n.start = entry;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::binary(int min_level) {
  const std::uint32_t entry = tok().start;
  NodeId left = factor();
  while (true) {
    int level = binary_level(kind());
    if (level == 0 || level < min_level) return left;
    Operator op = binary_operator(kind());
    ++p_;
    NodeId right = binary(level + 1);
    Node n;
    n.kind = Kind::BinOp;
    n.op = std::uint8_t(op);
    n.a = left;
    n.b = right;
    n.start = entry;
    n.end = prev().end;
    left = add(std::move(n));
  }
}

NodeId Parser::factor() {
  UnaryOperator op;
  switch (kind()) {
    case Tok::Plus: op = UnaryOperator::UAdd; break;
    case Tok::Minus: op = UnaryOperator::USub; break;
    case Tok::Tilde: op = UnaryOperator::Invert; break;
    default: return power();
  }
  Nest guard(*this);
  std::uint32_t start = tok().start;
  ++p_;
  NodeId operand = factor();
  Node n;
  n.kind = Kind::UnaryOp;
  n.op = std::uint8_t(op);
  n.a = operand;
  n.start = start;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::power() {
  const std::uint32_t entry = tok().start;
  NodeId left;
  if (kind() == Tok::KwAwait) {
    std::uint32_t start = tok().start;
    ++p_;
    NodeId value = primary();
    Node n;
    n.kind = Kind::Await;
    n.a = value;
    n.start = start;
    n.end = prev().end;
    left = add(std::move(n));
  } else {
    left = primary();
  }
  if (kind() != Tok::DoubleStar) return left;
  Nest guard(*this);  // ** is right-associative: each one recurses
  ++p_;
  NodeId right = factor();
  Node n;
  n.kind = Kind::BinOp;
  n.op = std::uint8_t(Operator::Pow);
  n.a = left;
  n.b = right;
  n.start = entry;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::primary() {
  const std::uint32_t entry = tok().start;
  NodeId e = atom();
  while (true) {
    switch (kind()) {
      case Tok::Dot: {
        ++p_;
        if (kind() != Tok::Name) fail_at(tok(), "invalid syntax: expected an attribute name after '.'");
        const Token& name = tok();
        ++p_;
        Node n;
        n.kind = Kind::Attribute;
        n.a = e;
        n.text = identifier(name);
        n.start = entry;
        n.end = name.end;
        e = add(std::move(n));
        break;
      }
      case Tok::LPar: e = call(e, entry); break;
      case Tok::LSqb: e = subscript(e, entry); break;
      default: return e;
    }
  }
}

NodeId Parser::atom() {
  const Token& t = tok();
  auto constant = [&](ConstantKind k) {
    ++p_;
    Node n;
    n.kind = Kind::Constant;
    n.op = std::uint8_t(k);
    n.start = t.start;
    n.end = t.end;
    return add(std::move(n));
  };
  switch (t.kind) {
    case Tok::Name: ++p_; return name_node(t, Context::Load);
    case Tok::KwTrue: return constant(ConstantKind::True);
    case Tok::KwFalse: return constant(ConstantKind::False);
    case Tok::KwNone: return constant(ConstantKind::None);
    case Tok::Ellipsis: return constant(ConstantKind::Ellipsis);
    case Tok::Number: ++p_; return number(t);
    case Tok::String: case Tok::FStringStart: return strings();
    case Tok::LPar: return paren_atom();
    case Tok::LSqb: return list_atom();
    case Tok::LBrace: return brace_atom();
    case Tok::Star: fail_at(t, "cannot use starred expression here");
    case Tok::DoubleStar: fail_at(t, "cannot use double starred expression here");
    default: fail_unexpected();
  }
}

NodeId Parser::walrus() {
  const Token& name = tok();
  p_ += 2;
  NodeId target = name_node(name, Context::Store);
  NodeId value = expression();
  Node n;
  n.kind = Kind::NamedExpr;
  n.a = target;
  n.b = value;
  n.start = name.start;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::named_expression() {
  if (kind() == Tok::Name && peek().kind == Tok::ColonEqual) return walrus();
  NodeId e = expression();
  if (kind() == Tok::ColonEqual)
    fail(start_of(e), tok().end, format("cannot use assignment expressions with {}", expression_description(tree_, e)));
  return e;
}

NodeId Parser::star_named_expression() {
  if (kind() != Tok::Star) return named_expression();
  std::uint32_t start = tok().start;
  ++p_;
  NodeId value = binary(1);
  Node n;
  n.kind = Kind::Starred;
  n.a = value;
  n.start = start;
  n.end = prev().end;
  return add(std::move(n));
}

// star_expressions: an unparenthesised tuple of expressions or starred bitwise_or.
NodeId Parser::star_expressions() {
  const std::uint32_t entry = tok().start;
  auto one = [&]() -> NodeId {
    if (kind() != Tok::Star) return expression();
    std::uint32_t start = tok().start;
    ++p_;
    NodeId value = binary(1);
    Node n;
    n.kind = Kind::Starred;
    n.a = value;
    n.start = start;
    n.end = prev().end;
    return add(std::move(n));
  };
  NodeId first = one();
  if (kind() != Tok::Comma) return first;
  Node t;
  t.kind = Kind::Tuple;
  t.items.push_back(first);
  std::uint32_t end = 0;
  while (accept(Tok::Comma)) {
    end = prev().end;
    if (!starts_expression(kind()) && kind() != Tok::Star) break;
    t.items.push_back(one());
    end = prev().end;
  }
  t.start = entry;
  t.end = end;
  return add(std::move(t));
}

NodeId Parser::yield_expr() {
  const Token& y = tok();
  ++p_;
  Node n;
  n.start = y.start;
  if (accept(Tok::KwFrom)) {
    n.kind = Kind::YieldFrom;
    n.a = expression();
    n.end = prev().end;
    return add(std::move(n));
  }
  n.kind = Kind::Yield;
  if (starts_expression(kind()) || kind() == Tok::Star) {
    n.a = star_expressions();
    n.end = prev().end;
  } else {
    n.end = y.end;
  }
  return add(std::move(n));
}

NodeId Parser::lambdef() {
  const Token& lam = tok();
  ++p_;
  Node args;
  args.kind = Kind::Arguments;
  args.start = tok().start;
  bool seen_default = false, seen_slash = false, seen_star = false, bare_star = false, seen_kwargs = false;
  std::size_t kwonly_count = 0;
  std::uint32_t star_pos = 0;
  std::vector<std::string> names;
  while (kind() != Tok::Colon) {
    if (seen_kwargs) fail_at(tok(), "arguments cannot follow var-keyword argument");
    if (kind() == Tok::Slash) {
      if (args.items.empty() || seen_star) fail_at(tok(), seen_star ? "/ must be ahead of *" : "at least one argument must precede /");
      if (seen_slash) fail_at(tok(), "/ may appear only once");
      seen_slash = true;
      for (NodeId a : args.items) node(a).op = std::uint8_t(ArgRole::PositionalOnly);
      ++p_;
    } else if (kind() == Tok::Star) {
      if (seen_star) fail_at(tok(), "* argument may appear only once");
      seen_star = true;
      star_pos = tok().start;
      ++p_;
      if (kind() == Tok::Name) {
        Node a;
        a.kind = Kind::Arg;
        a.op = std::uint8_t(ArgRole::VarArgs);
        a.text = identifier(tok());
        a.start = tok().start;
        a.end = tok().end;
        ++p_;
        if (kind() == Tok::Equal) fail_at(tok(), "var-positional argument cannot have default value");
        args.items.push_back(add(std::move(a)));
      } else {
        bare_star = true;
        if (kind() != Tok::Comma) fail(star_pos, tok().end, "named arguments must follow bare *");
      }
    } else if (kind() == Tok::DoubleStar) {
      ++p_;
      if (kind() != Tok::Name) fail_unexpected();
      Node a;
      a.kind = Kind::Arg;
      a.op = std::uint8_t(ArgRole::VarKeywords);
      a.text = identifier(tok());
      a.start = tok().start;
      a.end = tok().end;
      ++p_;
      if (kind() == Tok::Equal) fail_at(tok(), "var-keyword argument cannot have default value");
      args.items.push_back(add(std::move(a)));
      seen_kwargs = true;
    } else if (kind() == Tok::Name) {
      Node a;
      a.kind = Kind::Arg;
      a.text = identifier(tok());
      a.start = tok().start;
      a.end = tok().end;
      ++p_;
      if (accept(Tok::Equal)) a.a = expression();
      if (seen_star) {
        a.op = std::uint8_t(ArgRole::KeywordOnly);
        ++kwonly_count;
      } else {
        a.op = std::uint8_t(ArgRole::Positional);
        if (a.a != kNoNode) seen_default = true;
        else if (seen_default) fail(a.start, a.end, "parameter without a default follows parameter with a default");
      }
      args.items.push_back(add(std::move(a)));
    } else {
      fail_unexpected();
    }
    if (kind() == Tok::Comma) {
      ++p_;
      continue;
    }
    if (kind() != Tok::Colon) fail_unexpected();
  }
  if (bare_star && kwonly_count == 0) fail(star_pos, tok().end, "named arguments must follow bare *");
  args.end = prev().end;
  if (args.items.empty()) args.start = args.end = lam.end;
  NodeId args_id = add(std::move(args));
  ++p_;  // ':'
  NodeId body = expression();
  Node n;
  n.kind = Kind::Lambda;
  n.a = args_id;
  n.b = body;
  n.start = lam.start;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::paren_atom() {
  const Token& lp = tok();
  ++p_;
  if (kind() == Tok::RPar) {
    ++p_;
    Node n;
    n.kind = Kind::Tuple;
    n.start = lp.start;
    n.end = prev().end;
    return add(std::move(n));
  }
  if (kind() == Tok::KwYield) {
    NodeId y = yield_expr();
    expect(Tok::RPar, "')'");
    return y;
  }
  NodeId first = star_named_expression();
  bool starred = node(first).kind == Kind::Starred;
  if (kind() == Tok::KwFor || (kind() == Tok::KwAsync && peek().kind == Tok::KwFor)) {
    if (starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
    std::vector<NodeId> gens = for_if_clauses();
    expect(Tok::RPar, "')'");
    Node n;
    n.kind = Kind::GeneratorExp;
    n.a = first;
    n.items = std::move(gens);
    n.start = lp.start;
    n.end = prev().end;
    return add(std::move(n));
  }
  if (kind() == Tok::RPar) {
    if (starred) fail_node(first, "cannot use starred expression here");
    ++p_;
    return first;
  }
  if (kind() != Tok::Comma) fail_unexpected();
  Node t;
  t.kind = Kind::Tuple;
  t.items.push_back(first);
  while (accept(Tok::Comma)) {
    if (kind() == Tok::RPar) break;
    t.items.push_back(star_named_expression());
  }
  expect(Tok::RPar, "')'");
  t.start = lp.start;
  t.end = prev().end;
  return add(std::move(t));
}

NodeId Parser::list_atom() {
  const Token& lb = tok();
  ++p_;
  Node n;
  n.start = lb.start;
  if (kind() == Tok::RSqb) {
    ++p_;
    n.kind = Kind::List;
    n.end = prev().end;
    return add(std::move(n));
  }
  NodeId first = star_named_expression();
  if (kind() == Tok::KwFor || (kind() == Tok::KwAsync && peek().kind == Tok::KwFor)) {
    if (node(first).kind == Kind::Starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
    n.kind = Kind::ListComp;
    n.a = first;
    n.items = for_if_clauses();
    expect(Tok::RSqb, "']'");
    n.end = prev().end;
    return add(std::move(n));
  }
  n.kind = Kind::List;
  n.items.push_back(first);
  while (accept(Tok::Comma)) {
    if (kind() == Tok::RSqb) break;
    n.items.push_back(star_named_expression());
  }
  expect(Tok::RSqb, "']'");
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::brace_atom() {
  const Token& lb = tok();
  ++p_;
  Node n;
  n.start = lb.start;
  if (kind() == Tok::RBrace) {
    ++p_;
    n.kind = Kind::Dict;
    n.end = prev().end;
    return add(std::move(n));
  }
  auto dict_rest = [&]() {
    while (accept(Tok::Comma)) {
      if (kind() == Tok::RBrace) break;
      if (accept(Tok::DoubleStar)) {
        n.items.push_back(kNoNode);
        n.items2.push_back(binary(1));
        continue;
      }
      NodeId k = expression();
      if (kind() != Tok::Colon) {
        if (kind() == Tok::Comma || kind() == Tok::RBrace) fail_node(k, "':' expected after dictionary key");
        fail_unexpected();
      }
      ++p_;
      n.items.push_back(k);
      n.items2.push_back(expression());
    }
    expect(Tok::RBrace, "'}'");
    n.end = prev().end;
    return add(std::move(n));
  };
  if (kind() == Tok::DoubleStar) {
    ++p_;
    n.kind = Kind::Dict;
    n.items.push_back(kNoNode);
    n.items2.push_back(binary(1));
    return dict_rest();
  }
  NodeId first;
  if (kind() == Tok::Star || (kind() == Tok::Name && peek().kind == Tok::ColonEqual)) {
    first = star_named_expression();
  } else {
    first = expression();
    if (kind() == Tok::Colon) {
      ++p_;
      NodeId value = expression();
      if (kind() == Tok::KwFor || (kind() == Tok::KwAsync && peek().kind == Tok::KwFor)) {
        n.kind = Kind::DictComp;
        n.a = first;
        n.b = value;
        n.items = for_if_clauses();
        expect(Tok::RBrace, "'}'");
        n.end = prev().end;
        return add(std::move(n));
      }
      n.kind = Kind::Dict;
      n.items.push_back(first);
      n.items2.push_back(value);
      return dict_rest();
    }
    if (kind() == Tok::ColonEqual)
      fail(start_of(first), tok().end, format("cannot use assignment expressions with {}", expression_description(tree_, first)));
  }
  if (kind() == Tok::KwFor || (kind() == Tok::KwAsync && peek().kind == Tok::KwFor)) {
    if (node(first).kind == Kind::Starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
    n.kind = Kind::SetComp;
    n.a = first;
    n.items = for_if_clauses();
    expect(Tok::RBrace, "'}'");
    n.end = prev().end;
    return add(std::move(n));
  }
  n.kind = Kind::Set;
  n.items.push_back(first);
  while (accept(Tok::Comma)) {
    if (kind() == Tok::RBrace) break;
    n.items.push_back(star_named_expression());
  }
  expect(Tok::RBrace, "'}'");
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::call(NodeId func, std::uint32_t entry) {
  const Token& lp = tok();
  ++p_;
  Node n;
  n.kind = Kind::Call;
  n.a = func;
  bool seen_keyword = false, seen_double_star = false;
  while (kind() != Tok::RPar) {
    if (kind() == Tok::Star) {
      std::uint32_t start = tok().start;
      ++p_;
      NodeId value = expression();
      if (seen_double_star) fail(start, end_of(value), "iterable argument unpacking follows keyword argument unpacking");
      Node s;
      s.kind = Kind::Starred;
      s.a = value;
      s.start = start;
      s.end = prev().end;
      n.items.push_back(add(std::move(s)));
    } else if (kind() == Tok::DoubleStar) {
      std::uint32_t start = tok().start;
      ++p_;
      NodeId value = expression();
      Node k;
      k.kind = Kind::Keyword;
      k.a = value;
      k.start = start;
      k.end = prev().end;
      n.items2.push_back(add(std::move(k)));
      seen_double_star = true;
    } else if (kind() == Tok::Name && peek().kind == Tok::Equal) {
      const Token& name = tok();
      p_ += 2;
      NodeId value = expression();
      Node k;
      k.kind = Kind::Keyword;
      k.flag = 1;
      k.text = identifier(name);
      k.a = value;
      k.start = name.start;
      k.end = prev().end;
      n.items2.push_back(add(std::move(k)));
      seen_keyword = true;
    } else {
      NodeId e = named_expression();
      if (kind() == Tok::Equal) {
        const Node& en = node(e);
        if (en.kind == Kind::Constant && (en.op == std::uint8_t(ConstantKind::True) || en.op == std::uint8_t(ConstantKind::False) ||
                                          en.op == std::uint8_t(ConstantKind::None)))
          fail_node(e, format("cannot assign to {}", expression_description(tree_, e)));
        fail(start_of(e), tok().end, "expression cannot contain assignment, perhaps you meant \"==\"?");
      }
      if (kind() == Tok::KwFor || (kind() == Tok::KwAsync && peek().kind == Tok::KwFor)) {
        if (node(e).kind == Kind::Starred) fail_node(e, "iterable unpacking cannot be used in comprehension");
        std::vector<NodeId> gens = for_if_clauses();
        if (!n.items.empty() || !n.items2.empty() || kind() != Tok::RPar)
          fail(start_of(e), prev().end, "Generator expression must be parenthesized");
        Node g;
        g.kind = Kind::GeneratorExp;
        g.a = e;
        g.items = std::move(gens);
        g.start = lp.start;
        g.end = tok().end;
        n.items.push_back(add(std::move(g)));
        break;
      }
      if (seen_double_star) fail_node(e, "positional argument follows keyword argument unpacking");
      if (seen_keyword) fail_node(e, "positional argument follows keyword argument");
      n.items.push_back(e);
    }
    if (kind() == Tok::Comma) {
      ++p_;
      continue;
    }
    if (kind() != Tok::RPar) fail_unexpected();
  }
  ++p_;
  n.start = entry;
  n.end = prev().end;
  return add(std::move(n));
}

NodeId Parser::slice_item() {
  if (kind() == Tok::Star) {
    std::uint32_t start = tok().start;
    ++p_;
    NodeId value = expression();
    Node s;
    s.kind = Kind::Starred;
    s.a = value;
    s.start = start;
    s.end = prev().end;
    return add(std::move(s));
  }
  std::uint32_t start = tok().start;
  NodeId lower = kNoNode;
  if (kind() != Tok::Colon) {
    lower = named_expression();
    if (kind() != Tok::Colon) return lower;
    if (node(lower).kind == Kind::NamedExpr) fail_at(tok(), "invalid syntax");
  }
  ++p_;  // ':'
  Node s;
  s.kind = Kind::Slice;
  s.a = lower;
  auto bound_follows = [&] { return kind() != Tok::Colon && kind() != Tok::Comma && kind() != Tok::RSqb; };
  if (bound_follows()) s.b = expression();
  if (accept(Tok::Colon)) {
    if (bound_follows()) s.c = expression();
  }
  s.start = start;
  s.end = prev().end;
  return add(std::move(s));
}

NodeId Parser::subscript(NodeId value, std::uint32_t entry) {
  ++p_;  // '['
  const std::uint32_t first_start = tok().start;
  if (kind() == Tok::RSqb) fail_at(tok(), "invalid syntax: expected a subscript");
  NodeId first = slice_item();
  NodeId index = first;
  if (kind() == Tok::Comma || node(first).kind == Kind::Starred) {
    Node t;
    t.kind = Kind::Tuple;
    t.items.push_back(first);
    std::uint32_t end = prev().end;
    while (accept(Tok::Comma)) {
      end = prev().end;
      if (kind() == Tok::RSqb) break;
      t.items.push_back(slice_item());
      end = prev().end;
    }
    t.start = first_start;
    t.end = end;
    index = add(std::move(t));
  }
  expect(Tok::RSqb, "']'");
  Node n;
  n.kind = Kind::Subscript;
  n.a = value;
  n.b = index;
  n.start = entry;
  n.end = prev().end;
  return add(std::move(n));
}

std::vector<NodeId> Parser::for_if_clauses() {
  std::vector<NodeId> gens;
  while (kind() == Tok::KwFor || (kind() == Tok::KwAsync && peek().kind == Tok::KwFor)) {
    Node c;
    c.kind = Kind::Comprehension;
    c.start = tok().start;
    if (accept(Tok::KwAsync)) c.flag = 1;
    ++p_;  // 'for'
    c.a = star_targets();
    if (!accept(Tok::KwIn)) {
      if (starts_expression(kind()) || kind() == Tok::Star) fail_unexpected();
      fail_at(tok(), "expected 'in'");
    }
    c.b = disjunction();
    while (accept(Tok::KwIf)) c.items.push_back(disjunction());
    c.end = prev().end;
    gens.push_back(add(std::move(c)));
  }
  return gens;
}

NodeId Parser::star_target() {
  if (kind() == Tok::Star) {
    std::uint32_t start = tok().start;
    ++p_;
    if (kind() == Tok::Star) fail_unexpected();
    NodeId inner = star_target();
    Node s;
    s.kind = Kind::Starred;
    s.op = std::uint8_t(Context::Store);
    s.a = inner;
    s.start = start;
    s.end = prev().end;
    return add(std::move(s));
  }
  NodeId e = binary(1);
  to_store(e);
  return e;
}

NodeId Parser::star_targets() {
  const std::uint32_t entry = tok().start;
  NodeId first = star_target();
  if (kind() != Tok::Comma) return first;
  Node t;
  t.kind = Kind::Tuple;
  t.op = std::uint8_t(Context::Store);
  t.items.push_back(first);
  std::uint32_t end = prev().end;
  while (accept(Tok::Comma)) {
    end = prev().end;
    if (kind() == Tok::KwIn) break;
    t.items.push_back(star_target());
    end = prev().end;
  }
  t.start = entry;
  t.end = end;
  return add(std::move(t));
}

// Marks an assignment target as stored, refusing what cannot be assigned to.
// Targets nest only through brackets, so the recursion is bounded by the
// bracket limit.
void Parser::to_store(NodeId id) {
  Node& n = node(id);
  switch (n.kind) {
    case Kind::Name: case Kind::Attribute: case Kind::Subscript:
      n.op = std::uint8_t(Context::Store);
      return;
    case Kind::Starred: {
      n.op = std::uint8_t(Context::Store);
      to_store(n.a);
      return;
    }
    case Kind::Tuple: case Kind::List: {
      n.op = std::uint8_t(Context::Store);
      std::vector<NodeId> items = n.items;
      for (NodeId c : items) to_store(c);
      return;
    }
    default:
      fail_node(id, format("cannot assign to {}", expression_description(tree_, id)));
  }
}

}  // namespace detail

std::string_view expression_description(const Tree& tree, NodeId id) {
  const Node& n = tree[id];
  switch (n.kind) {
    case Kind::Attribute: return "attribute";
    case Kind::Subscript: return "subscript";
    case Kind::Starred: return "starred";
    case Kind::Name: return "name";
    case Kind::List: return "list";
    case Kind::Tuple: return "tuple";
    case Kind::Lambda: return "lambda";
    case Kind::Call: return "function call";
    case Kind::BoolOp: case Kind::BinOp: case Kind::UnaryOp: return "expression";
    case Kind::GeneratorExp: return "generator expression";
    case Kind::Yield: case Kind::YieldFrom: return "yield expression";
    case Kind::Await: return "await expression";
    case Kind::ListComp: return "list comprehension";
    case Kind::SetComp: return "set comprehension";
    case Kind::DictComp: return "dict comprehension";
    case Kind::Dict: return "dict literal";
    case Kind::Set: return "set display";
    case Kind::JoinedStr: case Kind::FormattedValue: return "f-string expression";
    case Kind::TemplateStr: case Kind::Interpolation: return "t-string expression";
    case Kind::Compare: return "comparison";
    case Kind::IfExp: return "conditional expression";
    case Kind::NamedExpr: return "named expression";
    case Kind::Constant:
      switch (ConstantKind(n.op)) {
        case ConstantKind::None: return "None";
        case ConstantKind::True: return "True";
        case ConstantKind::False: return "False";
        case ConstantKind::Ellipsis: return "ellipsis";
        default: return "literal";
      }
    default: return "expression";
  }
}

Expected<Tree, ParseError> parse_expression(std::string_view source) {
  auto tokens = tokenize(source);
  if (!tokens) return unexpected(std::move(tokens).error());
  detail::Parser parser(source, std::move(tokens).value());
  try {
    NodeId root = parser.parse_eval();
    Tree tree = parser.take_tree();
    tree.root = root;
    return tree;
  } catch (detail::SyntaxFailure& f) {
    return unexpected(std::move(f.error));
  }
}

}  // namespace velmo::python
