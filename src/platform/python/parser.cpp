/*
 * A recursive-descent parser that turns the tokens of one Python expression into a Tree of Node
 * records. It follows the expression grammar from conditional and lambda down through or, and,
 * not, comparisons, the binary operator levels, unary operators, power, primaries and atoms. Each
 * method reads the token at p_, moves p_ past what it consumes and returns the id of a node built
 * by make, make_list or make_named; all three go through add, which checks the depth limit. Errors
 * are thrown as SyntaxFailure carrying the interpreter's wording and a byte range, and
 * parse_expression turns the throw into the Expected error. Assignment targets are parsed as
 * expressions and then marked by to_store.
 */
#include "platform/python/parser.h"

#include "platform/python/literals.h"
#include "platform/python/parser_impl.h"
#include "platform/strings.h"
#include "platform/unicode/nfkc.h"

namespace velmo::python {

namespace detail {

namespace {

// Binary operator precedence levels: | ^ & shifts arithmetic term.
int binary_level(Tok k) {
  // Higher levels bind tighter, so | is loosest and the multiplicative group tightest. Level 0
  // means the token is not a binary operator, which ends the loop in binary().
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

// Called only for tokens with a nonzero level, so the default case is reached only by Tok::At.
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

// A constant's kind is kept in the node's op byte.
bool is_constant(const Node& n, ConstantKind k) { return n.kind == Kind::Constant && n.op == std::uint8_t(k); }

}  // namespace

// ---- errors -----------------------------------------------------------------

void Parser::fail(std::uint32_t a, std::uint32_t b, std::string_view msg) const {
  // fail throws, so no call site continues after it. Methods such as atom rely on this and have no
  // return after a failing branch.
  throw SyntaxFailure{ParseError{std::string(msg), a, b}};
}

void Parser::fail_node(NodeId id, std::string_view msg) const { fail(tree_[id].start, tree_[id].end, msg); }

void Parser::fail_too_deep() const { fail_at(tok(), "too many nested expressions"); }

void Parser::fail_assign_to(NodeId id) const {
  fail_node(id, format("cannot assign to {}", expression_description(tree_, id)));
}

void Parser::fail_walrus_with(NodeId id) const {
  // The range runs from the start of the offending target to the end of the current ':=' token.
  fail(tree_[id].start, tok().end, format("cannot use assignment expressions with {}", expression_description(tree_, id)));
}

// Used to tell a trailing comma from a following element, and to decide when the "forgot a comma"
// hint applies.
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
  // An operand directly followed by another token that starts an expression gets the comma hint.
  // For example, "f(a b)" fails at b because the previous token is a Name.
  if (p_ > 0 && starts_expression(t.kind)) {
    Tok pk = prev().kind;
    bool prev_ends = pk == Tok::Name || pk == Tok::Number || pk == Tok::String || pk == Tok::FStringEnd ||
                     pk == Tok::RPar || pk == Tok::RSqb || pk == Tok::RBrace || pk == Tok::KwTrue ||
                     pk == Tok::KwFalse || pk == Tok::KwNone || pk == Tok::Ellipsis;
    if (prev_ends) fail_at(t, "invalid syntax. Perhaps you forgot a comma?");
  }
  // The specific hints are tried before the generic message, and each fail throws, so the first
  // one that matches wins.
  if (t.kind == Tok::EndMarker || t.kind == Tok::Newline) fail(t.start, t.end, "invalid syntax");
  if (t.kind == Tok::Semi) fail_at(t, "invalid syntax: statements are not allowed in an expression");
  if (t.kind == Tok::Equal) fail_at(t, "invalid syntax: assignment is not allowed in an expression; perhaps you meant '=='?");
  if (t.kind == Tok::AugAssign) fail_at(t, "invalid syntax: augmented assignment is not allowed in an expression");
  if (t.kind == Tok::KwOther || t.kind == Tok::KwYield)
    fail_at(t, format("invalid syntax: keyword '{}' cannot appear here", text(t)));
  fail_at(t, "invalid syntax");
}

// ---- nodes ------------------------------------------------------------------

NodeId Parser::add(Node n) {
  // The node is added first and then its depth is checked, so a node past kMaxPythonTreeDepth
  // fails with its own range.
  NodeId id = tree_.add(std::move(n));
  if (tree_[id].depth > limits::kMaxPythonTreeDepth)
    fail(tree_[id].start, tree_[id].end, "expression is too deeply nested");
  return id;
}

NodeId Parser::make(Kind kind, std::uint32_t start, std::uint32_t end, NodeId a, NodeId b, NodeId c, std::uint8_t op) {
  Node n;
  n.kind = kind;
  n.start = start;
  n.end = end;
  n.a = a;
  n.b = b;
  n.c = c;
  n.op = op;
  return add(std::move(n));
}

NodeId Parser::make_list(Kind kind, std::uint32_t start, std::uint32_t end, NodeId a, std::vector<NodeId>&& items,
                         std::vector<NodeId>&& items2, std::uint8_t op) {
  Node n;
  n.kind = kind;
  n.start = start;
  n.end = end;
  n.a = a;
  n.op = op;
  n.items = std::move(items);
  n.items2 = std::move(items2);
  return add(std::move(n));
}

NodeId Parser::make_named(Kind kind, const Token& name, std::uint32_t start, NodeId a, std::uint8_t op, std::uint8_t flag) {
  Node n;
  n.kind = kind;
  n.start = start;
  // A keyword argument is made after its value is parsed, so it ends at the value's last token. An
  // attribute ends at its name.
  n.end = kind == Kind::Keyword ? prev().end : name.end;
  n.a = a;
  n.op = op;
  n.flag = flag;
  n.text = identifier(name);
  return add(std::move(n));
}

// Identifiers are NFKC-normalised as Python does, so differently encoded spellings of a name yield
// the same text.
std::string Parser::identifier(const Token& t) const { return unicode::nfkc(text(t)); }

NodeId Parser::name_node(const Token& t, Context ctx) {
  Node n;
  n.kind = Kind::Name;
  n.op = std::uint8_t(ctx);
  n.start = t.start;
  n.end = t.end;
  n.text = identifier(t);
  return add(std::move(n));
}

// ---- expressions ------------------------------------------------------------

NodeId Parser::parse_eval() {
  NodeId e = expressions();
  while (kind() == Tok::Newline) ++p_;
  if (kind() != Tok::EndMarker) fail_unexpected();
  return e;
}

// Commas at the top level build a Tuple, and a trailing comma is allowed: "a," gives a one-element
// tuple. The loop stops when no expression follows a comma.
NodeId Parser::expressions() {
  const std::uint32_t entry = tok().start;
  NodeId first = expression();
  if (kind() != Tok::Comma) return first;
  std::vector<NodeId> items{first};
  while (accept(Tok::Comma)) {
    if (!starts_expression(kind())) break;
    items.push_back(expression());
  }
  return make_list(Kind::Tuple, entry, prev().end, kNoNode, std::move(items));
}

NodeId Parser::expression() {
  Nest guard(*this);
  if (kind() == Tok::KwLambda) return lambdef();
  const std::uint32_t entry = tok().start;
  NodeId body = disjunction();
  if (kind() != Tok::KwIf) return body;
  return conditional(entry, body);
}

NodeId Parser::conditional(std::uint32_t entry, NodeId body) {
  // Skips 'if'. The else branch is a full expression, so "a if b else c if d else e" nests to the
  // right.
  ++p_;
  NodeId test = disjunction();
  if (!accept(Tok::KwElse)) fail_at(tok(), "expected 'else' after 'if' expression");
  NodeId orelse = expression();
  return make(Kind::IfExp, entry, prev().end, test, body, orelse);
}

NodeId Parser::disjunction() {
  const std::uint32_t entry = tok().start;
  NodeId first = conjunction();
  if (kind() != Tok::KwOr) return first;
  return bool_rest(entry, first, true);
}

NodeId Parser::conjunction() {
  const std::uint32_t entry = tok().start;
  NodeId first = inversion();
  if (kind() != Tok::KwAnd) return first;
  return bool_rest(entry, first, false);
}

// Chains are flattened: "a or b or c" is one BoolOp with three values. The values of 'or' are
// conjunctions and those of 'and' are inversions.
NodeId Parser::bool_rest(std::uint32_t entry, NodeId first, bool is_or) {
  std::vector<NodeId> values{first};
  while (accept(is_or ? Tok::KwOr : Tok::KwAnd)) values.push_back(is_or ? conjunction() : inversion());
  return make_list(Kind::BoolOp, entry, prev().end, kNoNode, std::move(values), {},
                   std::uint8_t(is_or ? BoolOperator::Or : BoolOperator::And));
}

NodeId Parser::inversion() {
  if (kind() != Tok::KwNot) return comparison();
  Nest guard(*this);
  const std::uint32_t start = tok().start;
  ++p_;
  // Recursion lets "not not x" build nested UnaryOp nodes.
  NodeId operand = inversion();
  return make(Kind::UnaryOp, start, prev().end, operand, kNoNode, kNoNode, std::uint8_t(UnaryOperator::Not));
}

NodeId Parser::comparison() {
  const std::uint32_t entry = tok().start;
  NodeId left = binary(1);
  switch (kind()) {
    case Tok::EqEqual: case Tok::NotEqual: case Tok::Less: case Tok::LessEqual: case Tok::Greater:
    case Tok::GreaterEqual: case Tok::KwIn: case Tok::KwIs:
      return compare_rest(entry, left);
    case Tok::KwNot:
      // 'not' continues a comparison only as 'not in'. Otherwise the comparison ends and the token
      // is left for the caller.
      if (peek().kind == Tok::KwIn) return compare_rest(entry, left);
      return left;
    default:
      return left;
  }
}

// Operators are stored as CmpOperator values cast to NodeId in items2, parallel to comparators. "a
// < b == c" gives comparators [b, c] and ops [Lt, Eq].
NodeId Parser::compare_rest(std::uint32_t entry, NodeId left) {
  std::vector<NodeId> comparators, ops;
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
        // 'is' is consumed first, and an optional 'not' after it turns it into IsNot.
        op = accept(Tok::KwNot) ? CmpOperator::IsNot : CmpOperator::Is;
        break;
      default: goto done;
    }
    ops.push_back(NodeId(op));
    comparators.push_back(binary(1));
  }
done:
  return make_list(Kind::Compare, entry, prev().end, left, std::move(comparators), std::move(ops));
}

// Precedence climbing: the right operand is parsed at level + 1, so equal-level operators group to
// the left. "a - b - c" gives (a - b) - c, and in "a + b * c" the right side of + takes b * c.
// Every BinOp starts at the leftmost operand.
NodeId Parser::binary(int min_level) {
  const std::uint32_t entry = tok().start;
  NodeId left = factor();
  while (true) {
    int level = binary_level(kind());
    if (level == 0 || level < min_level) return left;
    Operator op = binary_operator(kind());
    ++p_;
    NodeId right = binary(level + 1);
    left = make(Kind::BinOp, entry, prev().end, left, right, kNoNode, std::uint8_t(op));
  }
}

// Unary operators bind tighter than binary ones but looser than **. Because power parses its
// primary first, "-x**2" is -(x**2).
NodeId Parser::factor() {
  UnaryOperator op;
  switch (kind()) {
    case Tok::Plus: op = UnaryOperator::UAdd; break;
    case Tok::Minus: op = UnaryOperator::USub; break;
    case Tok::Tilde: op = UnaryOperator::Invert; break;
    default: return power();
  }
  Nest guard(*this);
  const std::uint32_t start = tok().start;
  ++p_;
  NodeId operand = factor();
  return make(Kind::UnaryOp, start, prev().end, operand, kNoNode, kNoNode, std::uint8_t(op));
}

NodeId Parser::power() {
  const std::uint32_t entry = tok().start;
  NodeId left;
  if (kind() == Tok::KwAwait) {
    ++p_;
    // await takes only a primary, so "await x ** 2" is (await x) ** 2.
    NodeId value = primary();
    left = make(Kind::Await, entry, prev().end, value);
  } else {
    left = primary();
  }
  if (kind() != Tok::DoubleStar) return left;
  Nest guard(*this);  // ** is right-associative: each one recurses
  ++p_;
  // The right side of ** is a factor, which allows "2 ** -1" and makes "a ** b ** c" group as a **
  // (b ** c).
  NodeId right = factor();
  return make(Kind::BinOp, entry, prev().end, left, right, kNoNode, std::uint8_t(Operator::Pow));
}

// Trailers apply left to right: "a.b(c)[d]" nests attribute, then call, then subscript, and each
// node starts at the atom's start.
NodeId Parser::primary() {
  const std::uint32_t entry = tok().start;
  NodeId e = atom();
  while (true) {
    switch (kind()) {
      case Tok::Dot: e = attribute(e, entry); break;
      case Tok::LPar: e = call(e, entry); break;
      case Tok::LSqb: e = subscript(e, entry); break;
      default: return e;
    }
  }
}

NodeId Parser::attribute(NodeId value, std::uint32_t entry) {
  ++p_;
  if (kind() != Tok::Name) fail_at(tok(), "invalid syntax: expected an attribute name after '.'");
  const Token& name = tok();
  ++p_;
  return make_named(Kind::Attribute, name, entry, value, 0, 0);
}

NodeId Parser::atom() {
  const Token& t = tok();
  switch (t.kind) {
    // Names and constants consume their token here. Strings and the bracket displays consume their
    // own tokens in the methods they call.
    case Tok::Name: ++p_; return name_node(t, Context::Load);
    case Tok::KwTrue: ++p_; return make(Kind::Constant, t.start, t.end, kNoNode, kNoNode, kNoNode, std::uint8_t(ConstantKind::True));
    case Tok::KwFalse: ++p_; return make(Kind::Constant, t.start, t.end, kNoNode, kNoNode, kNoNode, std::uint8_t(ConstantKind::False));
    case Tok::KwNone: ++p_; return make(Kind::Constant, t.start, t.end, kNoNode, kNoNode, kNoNode, std::uint8_t(ConstantKind::None));
    case Tok::Ellipsis: ++p_; return make(Kind::Constant, t.start, t.end, kNoNode, kNoNode, kNoNode, std::uint8_t(ConstantKind::Ellipsis));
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
  // Skips the name and ':='. Only a plain name can be a walrus target.
  p_ += 2;
  NodeId target = name_node(name, Context::Store);
  NodeId value = expression();
  return make(Kind::NamedExpr, name.start, prev().end, target, value);
}

NodeId Parser::named_expression() {
  if (kind() == Tok::Name && peek().kind == Tok::ColonEqual) return walrus();
  NodeId e = expression();
  // A non-name target fails with its description, e.g. "a.b := 1" gives "cannot use assignment
  // expressions with attribute".
  if (kind() == Tok::ColonEqual) fail_walrus_with(e);
  return e;
}

NodeId Parser::star_named_expression() {
  if (kind() == Tok::Star) return starred(true);
  return named_expression();
}

// '*' bitwise_or (displays, targets) or '*' expression (call arguments, slices).
NodeId Parser::starred(bool bitwise_or_value) {
  const std::uint32_t start = tok().start;
  ++p_;
  // The bitwise_or form excludes comparisons, 'not' and conditionals after '*'. Call arguments and
  // slices take a full expression.
  NodeId value = bitwise_or_value ? binary(1) : expression();
  return make(Kind::Starred, start, prev().end, value);
}

// star_expressions: an unparenthesised tuple of expressions or starred bitwise_or.
NodeId Parser::star_expressions() {
  const std::uint32_t entry = tok().start;
  NodeId first = kind() == Tok::Star ? starred(true) : expression();
  if (kind() != Tok::Comma) return first;
  std::vector<NodeId> items{first};
  while (accept(Tok::Comma)) {
    // A comma not followed by an element ends the tuple, which allows a trailing comma.
    if (!starts_expression(kind()) && kind() != Tok::Star) break;
    items.push_back(kind() == Tok::Star ? starred(true) : expression());
  }
  return make_list(Kind::Tuple, entry, prev().end, kNoNode, std::move(items));
}

// Three forms: "yield from" plus an expression; yield plus star_expressions; or a bare yield whose
// range is the keyword alone.
NodeId Parser::yield_expr() {
  const Token& y = tok();
  ++p_;
  if (accept(Tok::KwFrom)) {
    NodeId value = expression();
    return make(Kind::YieldFrom, y.start, prev().end, value);
  }
  if (starts_expression(kind()) || kind() == Tok::Star) {
    NodeId value = star_expressions();
    return make(Kind::Yield, y.start, prev().end, value);
  }
  return make(Kind::Yield, y.start, y.end);
}

// Defaults are ordered only among positional parameters. Keyword-only parameters may lack defaults
// after ones that have them. The role goes in op and the default in a.
NodeId Parser::lambda_param(ArgRole role, bool& seen_default) {
  const Token& name = tok();
  ++p_;
  NodeId def = kNoNode;
  if (kind() == Tok::Equal) {
    if (role == ArgRole::VarArgs) fail_at(tok(), "var-positional argument cannot have default value");
    if (role == ArgRole::VarKeywords) fail_at(tok(), "var-keyword argument cannot have default value");
    ++p_;
    def = expression();
  }
  if (role == ArgRole::Positional) {
    if (def != kNoNode) seen_default = true;
    else if (seen_default) fail_at(name, "parameter without a default follows parameter with a default");
  }
  Node a;
  a.kind = Kind::Arg;
  a.op = std::uint8_t(role);
  a.text = identifier(name);
  a.start = name.start;
  a.end = name.end;
  a.a = def;
  return add(std::move(a));
}

NodeId Parser::lambdef() {
  const Token& lam = tok();
  ++p_;
  std::vector<NodeId> params;
  bool seen_default = false, seen_slash = false, seen_star = false, bare_star = false, seen_kwargs = false;
  std::size_t kwonly_count = 0;
  std::uint32_t star_pos = 0;
  const std::uint32_t params_start = tok().start;
  while (kind() != Tok::Colon) {
    if (seen_kwargs) fail_at(tok(), "arguments cannot follow var-keyword argument");
    if (kind() == Tok::Slash) {
      if (params.empty()) fail_at(tok(), "at least one argument must precede /");
      if (seen_star) fail_at(tok(), "/ must be ahead of *");
      if (seen_slash) fail_at(tok(), "/ may appear only once");
      seen_slash = true;
      // '/' retroactively marks every parameter seen so far as positional-only, e.g. a and b in
      // "lambda a, b=1, /, c: 0".
      for (NodeId a : params) node(a).op = std::uint8_t(ArgRole::PositionalOnly);
      ++p_;
    } else if (kind() == Tok::Star) {
      if (seen_star) fail_at(tok(), "* argument may appear only once");
      seen_star = true;
      star_pos = tok().start;
      ++p_;
      if (kind() == Tok::Name) {
        params.push_back(lambda_param(ArgRole::VarArgs, seen_default));
      } else {
        bare_star = true;
        if (kind() != Tok::Comma) fail(star_pos, tok().end, "named arguments must follow bare *");
      }
    } else if (kind() == Tok::DoubleStar) {
      ++p_;
      if (kind() != Tok::Name) fail_unexpected();
      params.push_back(lambda_param(ArgRole::VarKeywords, seen_default));
      seen_kwargs = true;
    } else if (kind() == Tok::Name) {
      // Names after '*' are keyword-only and are counted for the bare-star check.
      if (seen_star) ++kwonly_count;
      params.push_back(lambda_param(seen_star ? ArgRole::KeywordOnly : ArgRole::Positional, seen_default));
    } else {
      fail_unexpected();
    }
    if (accept(Tok::Comma)) continue;
    // Parameters are comma separated, and a trailing comma before ':' is allowed. The loop exits
    // only at ':'.
    if (kind() != Tok::Colon) fail_unexpected();
  }
  if (bare_star && kwonly_count == 0) fail(star_pos, tok().end, "named arguments must follow bare *");
  std::uint32_t params_end = params.empty() ? lam.end : prev().end;
  // With no parameters, the Arguments node gets an empty range at the end of 'lambda'.
  NodeId args = make_list(Kind::Arguments, params.empty() ? lam.end : params_start, params_end, kNoNode, std::move(params));
  ++p_;  // ':'
  NodeId body = expression();
  return make(Kind::Lambda, lam.start, prev().end, args, body);
}

// ---- displays ---------------------------------------------------------------

NodeId Parser::paren_atom() {
  // "()" is an empty tuple, and "(yield ...)" is the yield itself. A single parenthesised element
  // is returned as is, not wrapped; a lone starred element goes on to paren_rest.
  const std::size_t open = p_;
  ++p_;
  if (kind() == Tok::RPar) {
    ++p_;
    return make(Kind::Tuple, toks_[open].start, prev().end);
  }
  if (kind() == Tok::KwYield) {
    NodeId y = yield_expr();
    expect_close(Tok::RPar);
    return y;
  }
  NodeId first = star_named_expression();
  if (kind() == Tok::RPar && node(first).kind != Kind::Starred) {
    ++p_;
    return first;  // a group keeps the range of its content
  }
  return paren_rest(open, first);
}

NodeId Parser::paren_rest(std::size_t open, NodeId first) {
  bool is_starred = node(first).kind == Kind::Starred;
  if (at_for()) {
    if (is_starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
    return comprehension(Kind::GeneratorExp, open, first, kNoNode, Tok::RPar);
  }
  // "(*a)" is refused, while "(*a,)" continues as a tuple.
  if (kind() == Tok::RPar) fail_node(first, "cannot use starred expression here");
  if (kind() != Tok::Comma) fail_unexpected();
  return collection(Kind::Tuple, open, first, Tok::RPar);
}

// The rest of a tuple, list or set display after its first element.
NodeId Parser::collection(Kind kind_, std::size_t open, NodeId first, Tok close) {
  std::vector<NodeId> items{first};
  while (accept(Tok::Comma)) {
    if (kind() == close) break;
    items.push_back(star_named_expression());
  }
  expect_close(close);
  return make_list(kind_, toks_[open].start, prev().end, kNoNode, std::move(items));
}

NodeId Parser::comprehension(Kind kind_, std::size_t open, NodeId elt, NodeId value, Tok close) {
  std::vector<NodeId> gens = for_if_clauses();
  expect_close(close);
  NodeId id = make_list(kind_, toks_[open].start, prev().end, elt, std::move(gens));
  // The dict comprehension's value is set in b after the node exists, and update_depth is called
  // because make_list built the node without that child.
  node(id).b = value;
  if (value != kNoNode) tree_.update_depth(id);
  return id;
}

NodeId Parser::list_atom() {
  const std::size_t open = p_;
  ++p_;
  if (kind() == Tok::RSqb) {
    ++p_;
    return make(Kind::List, toks_[open].start, prev().end);
  }
  NodeId first = star_named_expression();
  return list_rest(open, first);
}

NodeId Parser::list_rest(std::size_t open, NodeId first) {
  if (at_for()) {
    if (node(first).kind == Kind::Starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
    return comprehension(Kind::ListComp, open, first, kNoNode, Tok::RSqb);
  }
  return collection(Kind::List, open, first, Tok::RSqb);
}

// "{}" is an empty dict. A leading ** starts a dict, and a leading * or "name :=" starts a set.
// key: value leads to a dict or dict comprehension, and anything else to a set.
NodeId Parser::brace_atom() {
  const std::size_t open = p_;
  ++p_;
  if (kind() == Tok::RBrace) {
    ++p_;
    return make(Kind::Dict, toks_[open].start, prev().end);
  }
  if (accept(Tok::DoubleStar)) {
    NodeId value = binary(1);
    // kNoNode as a key marks a ** unpacking entry. Its value is parsed as bitwise_or.
    return dict_rest(open, {kNoNode}, {value});
  }
  if (kind() == Tok::Star || (kind() == Tok::Name && peek().kind == Tok::ColonEqual))
    return set_rest(open, star_named_expression());
  NodeId first = expression();
  if (kind() == Tok::Colon) {
    ++p_;
    NodeId value = expression();
    if (at_for()) return comprehension(Kind::DictComp, open, first, value, Tok::RBrace);
    return dict_rest(open, {first}, {value});
  }
  if (kind() == Tok::ColonEqual) fail_walrus_with(first);
  return set_rest(open, first);
}

NodeId Parser::set_rest(std::size_t open, NodeId first) {
  if (at_for()) {
    if (node(first).kind == Kind::Starred) fail_node(first, "iterable unpacking cannot be used in comprehension");
    return comprehension(Kind::SetComp, open, first, kNoNode, Tok::RBrace);
  }
  return collection(Kind::Set, open, first, Tok::RBrace);
}

NodeId Parser::dict_rest(std::size_t open, std::vector<NodeId>&& keys, std::vector<NodeId>&& values) {
  while (accept(Tok::Comma)) {
    if (kind() == Tok::RBrace) break;
    if (accept(Tok::DoubleStar)) {
      keys.push_back(kNoNode);
      values.push_back(binary(1));
      continue;
    }
    NodeId k = expression();
    if (kind() != Tok::Colon) {
      // A key without ':' before a comma or brace, as in "{1: 2, 3}", gets the dictionary message.
      // Anything else is reported as unexpected.
      if (kind() == Tok::Comma || kind() == Tok::RBrace) fail_node(k, "':' expected after dictionary key");
      fail_unexpected();
    }
    ++p_;
    keys.push_back(k);
    values.push_back(expression());
  }
  expect_close(Tok::RBrace);
  return make_list(Kind::Dict, toks_[open].start, prev().end, kNoNode, std::move(keys), std::move(values));
}

// ---- calls and subscripts ---------------------------------------------------

NodeId Parser::keyword_argument(bool named) {
  const Token& first = tok();
  // Skips NAME and '=' for a named argument or '**' for unpacking. flag 1 marks the named form,
  // which also carries the identifier.
  p_ += named ? 2 : 1;  // NAME '=' or '**'
  NodeId value = expression();
  if (named) return make_named(Kind::Keyword, first, first.start, value, 0, 1);
  return make(Kind::Keyword, first.start, prev().end, value);
}

NodeId Parser::call_genexp(std::size_t open, NodeId elt) {
  if (node(elt).kind == Kind::Starred) fail_node(elt, "iterable unpacking cannot be used in comprehension");
  std::vector<NodeId> gens = for_if_clauses();
  // The generator must be followed directly by ')': "f(x for x in y, 1)" fails across the
  // generator's range.
  if (kind() != Tok::RPar) fail(start_of(elt), prev().end, "Generator expression must be parenthesized");
  // The range ends at the call's ')' (tok().end) without consuming it; call consumes it after the
  // loop.
  return make_list(Kind::GeneratorExp, toks_[open].start, tok().end, elt, std::move(gens));
}

NodeId Parser::call(NodeId func, std::uint32_t entry) {
  const std::size_t open = p_;
  ++p_;
  std::vector<NodeId> args, keywords;
  bool seen_keyword = false, seen_double_star = false;
  // Order rules: a positional argument may not follow a keyword or ** argument, and * may not
  // follow **. A bare generator must be the only argument.
  while (kind() != Tok::RPar) {
    if (kind() == Tok::Star) {
      NodeId s = starred(false);
      if (seen_double_star) fail_node(s, "iterable argument unpacking follows keyword argument unpacking");
      args.push_back(s);
    } else if (kind() == Tok::DoubleStar) {
      keywords.push_back(keyword_argument(false));
      seen_double_star = true;
    } else if (kind() == Tok::Name && peek().kind == Tok::Equal) {
      keywords.push_back(keyword_argument(true));
      seen_keyword = true;
    } else {
      NodeId e = named_expression();
      if (kind() == Tok::Equal) {
        const Node& en = node(e);
        // "f(True=1)" fails as "cannot assign to True", while "f(a.b=1)" gets the "==" hint across
        // the expression and the '='.
        if (is_constant(en, ConstantKind::True) || is_constant(en, ConstantKind::False) || is_constant(en, ConstantKind::None))
          fail_assign_to(e);
        fail(start_of(e), tok().end, "expression cannot contain assignment, perhaps you meant \"==\"?");
      }
      if (at_for()) {
        if (!args.empty() || !keywords.empty()) fail_node(e, "Generator expression must be parenthesized");
        args.push_back(call_genexp(open, e));
        // Breaks out with ')' still current; the ++p_ after the loop consumes it.
        break;
      }
      if (seen_double_star) fail_node(e, "positional argument follows keyword argument unpacking");
      if (seen_keyword) fail_node(e, "positional argument follows keyword argument");
      args.push_back(e);
    }
    if (accept(Tok::Comma)) continue;
    if (kind() != Tok::RPar) fail_unexpected();
  }
  ++p_;
  return make_list(Kind::Call, entry, prev().end, func, std::move(args), std::move(keywords));
}

NodeId Parser::slice_item() {
  if (kind() == Tok::Star) return starred(false);
  const std::uint32_t start = tok().start;
  NodeId lower = kNoNode;
  if (kind() != Tok::Colon) {
    // An unparenthesised `name := value` is a whole subscript, never a bound.
    bool bare_walrus = kind() == Tok::Name && peek().kind == Tok::ColonEqual;
    lower = named_expression();
    if (kind() != Tok::Colon) return lower;
    // "a[x := 1 : 2]" is refused, while "a[x := 1]" is a whole subscript.
    if (bare_walrus) fail_at(tok(), "invalid syntax");
  }
  return slice_rest(start, lower);
}

NodeId Parser::slice_rest(std::uint32_t start, NodeId lower) {
  ++p_;  // ':'
  // A bound is present unless ':', ',' or ']' comes next. "a[::2]" gives a slice with only a step.
  auto bound_follows = [&] { return kind() != Tok::Colon && kind() != Tok::Comma && kind() != Tok::RSqb; };
  NodeId upper = kNoNode, step = kNoNode;
  if (bound_follows()) upper = expression();
  if (accept(Tok::Colon) && bound_follows()) step = expression();
  return make(Kind::Slice, start, prev().end, lower, upper, step);
}

NodeId Parser::subscript(NodeId value, std::uint32_t entry) {
  ++p_;  // '['
  const std::uint32_t first_start = tok().start;
  if (kind() == Tok::RSqb) fail_at(tok(), "invalid syntax: expected a subscript");
  NodeId first = slice_item();
  NodeId index = first;
  // Several items, or a single starred one, become a Tuple index whose range starts at the first
  // item: "a[*b]" and "a[1, 2]".
  if (kind() == Tok::Comma || node(first).kind == Kind::Starred) {
    std::vector<NodeId> items{first};
    while (accept(Tok::Comma)) {
      if (kind() == Tok::RSqb) break;
      items.push_back(slice_item());
    }
    index = make_list(Kind::Tuple, first_start, prev().end, kNoNode, std::move(items));
  }
  expect_close(Tok::RSqb);
  return make(Kind::Subscript, entry, prev().end, value, index);
}

// ---- comprehensions and targets ---------------------------------------------

std::vector<NodeId> Parser::for_if_clauses() {
  std::vector<NodeId> gens;
  while (at_for()) gens.push_back(comprehension_clause());
  return gens;
}

NodeId Parser::comprehension_clause() {
  const std::uint32_t start = tok().start;
  std::uint8_t is_async = accept(Tok::KwAsync) ? 1 : 0;
  ++p_;  // 'for'
  NodeId target = star_targets();
  if (!accept(Tok::KwIn)) {
    if (starts_expression(kind()) || kind() == Tok::Star) fail_unexpected();
    fail_at(tok(), "expected 'in'");
  }
  // The iterable and the filters are disjunctions, so in "for x in a if b" the 'if' starts a
  // filter, not a conditional.
  NodeId iter = disjunction();
  std::vector<NodeId> ifs;
  while (accept(Tok::KwIf)) ifs.push_back(disjunction());
  NodeId id = make_list(Kind::Comprehension, start, prev().end, target, std::move(ifs));
  // iter and the async flag are set after make_list, and update_depth follows for the added child.
  node(id).b = iter;
  node(id).flag = is_async;
  tree_.update_depth(id);
  return id;
}

NodeId Parser::star_target() {
  if (kind() == Tok::Star) {
    const std::uint32_t start = tok().start;
    ++p_;
    // "**x" as a target is refused. A single '*' may nest, as in "*(*a)".
    if (kind() == Tok::Star) fail_unexpected();
    NodeId inner = star_target();
    return make(Kind::Starred, start, prev().end, inner, kNoNode, kNoNode, std::uint8_t(Context::Store));
  }
  // A target is parsed as a bitwise_or expression and then checked and marked by to_store.
  NodeId e = binary(1);
  to_store(e);
  return e;
}

NodeId Parser::star_targets() {
  const std::uint32_t entry = tok().start;
  NodeId first = star_target();
  if (kind() != Tok::Comma) return first;
  std::vector<NodeId> items{first};
  while (accept(Tok::Comma)) {
    // A trailing comma before 'in' is allowed, as in "for x, in y".
    if (kind() == Tok::KwIn) break;
    items.push_back(star_target());
  }
  return make_list(Kind::Tuple, entry, prev().end, kNoNode, std::move(items), {}, std::uint8_t(Context::Store));
}

// Marks an assignment target as stored, refusing what cannot be assigned to.
// Targets nest only through brackets, so the recursion is bounded by the
// bracket limit.
void Parser::to_store(NodeId id) {
  // Only names, attributes, subscripts, starred items and tuples or lists of these take Store.
  // Anything else throws "cannot assign to ...", e.g. "for f() in y" gives "cannot assign to
  // function call".
  Node& n = node(id);
  switch (n.kind) {
    case Kind::Name: case Kind::Attribute: case Kind::Subscript:
      n.op = std::uint8_t(Context::Store);
      return;
    case Kind::Starred:
      n.op = std::uint8_t(Context::Store);
      to_store(n.a);
      return;
    case Kind::Tuple: case Kind::List:
      n.op = std::uint8_t(Context::Store);
      for (std::size_t i = 0; i < node(id).items.size(); ++i) to_store(node(id).items[i]);
      return;
    default:
      fail_assign_to(id);
  }
}

}  // namespace detail

// Gives the noun used in the "cannot assign to" and "assignment expressions with" messages, worded
// as the interpreter words them.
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
        // Numbers, strings and bytes are all described as "literal".
        default: return "literal";
      }
    default: return "expression";
  }
}

Expected<Tree, ParseError> parse_expression(std::string_view source) {
  // A tokenizer error is returned as is, before any parsing.
  VELMO_TRY_ASSIGN(auto tokens, tokenize(source));
  return parse_expression(source, std::move(tokens));
}

Expected<Tree, ParseError> parse_expression(std::string_view source, std::vector<Token> tokens) {
  detail::Parser parser(source, std::move(tokens));
  // Every parse error is thrown as SyntaxFailure and comes back as the Expected error. On success,
  // the tree's root is set to the parsed expression.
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
