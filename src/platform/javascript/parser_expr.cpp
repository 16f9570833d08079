// Expressions: assignment, conditional and binary operators, unary and
// update expressions, calls and members, primaries and literals, arrow
// functions through the cover grammar.
#include <algorithm>

#include "platform/javascript/messages.h"
#include "platform/javascript/parser_impl.h"
#include "platform/strings.h"

namespace velmo::js::detail {

namespace {

// Maps an assignment token to its operator. Any other token gives Op::None, which finish_assign
// reads as "no assignment follows".
Op assign_op(T t) {
  switch (t) {
    case T::Assign: return Op::Assign;
    case T::PlusAssign: return Op::AddAssign;
    case T::MinusAssign: return Op::SubAssign;
    case T::StarAssign: return Op::MulAssign;
    case T::SlashAssign: return Op::DivAssign;
    case T::PercentAssign: return Op::ModAssign;
    case T::StarStarAssign: return Op::ExpAssign;
    case T::ShlAssign: return Op::ShlAssign;
    case T::SarAssign: return Op::SarAssign;
    case T::ShrAssign: return Op::ShrAssign;
    case T::PipeAssign: return Op::BitOrAssign;
    case T::CaretAssign: return Op::BitXorAssign;
    case T::AmpAssign: return Op::BitAndAssign;
    case T::AndAndAssign: return Op::AndAssign;
    case T::OrOrAssign: return Op::OrAssign;
    case T::NullishAssign: return Op::NullishAssign;
    default: return Op::None;
  }
}

int binary_prec(const Token& t, bool in, Op& op, Kind& kind) {
  kind = Kind::Binary;
  switch (t.type) {
    case T::Nullish: op = Op::Nullish; kind = Kind::Logical; return 1;
    case T::OrOr: op = Op::Or; kind = Kind::Logical; return 2;
    case T::AndAnd: op = Op::And; kind = Kind::Logical; return 3;
    case T::Pipe: op = Op::BitOr; return 4;
    case T::Caret: op = Op::BitXor; return 5;
    case T::Amp: op = Op::BitAnd; return 6;
    case T::Eq: op = Op::Eq; return 7;
    case T::Ne: op = Op::Ne; return 7;
    case T::StrictEq: op = Op::StrictEq; return 7;
    case T::StrictNe: op = Op::StrictNe; return 7;
    case T::Lt: op = Op::Lt; return 8;
    case T::Gt: op = Op::Gt; return 8;
    case T::Le: op = Op::Le; return 8;
    case T::Ge: op = Op::Ge; return 8;
    case T::Shl: op = Op::Shl; return 9;
    case T::Sar: op = Op::Sar; return 9;
    case T::Shr: op = Op::Shr; return 9;
    case T::Plus: op = Op::Add; return 10;
    case T::Minus: op = Op::Sub; return 10;
    case T::Star: op = Op::Mul; return 11;
    case T::Slash: op = Op::Div; return 11;
    case T::Percent: op = Op::Mod; return 11;
    case T::StarStar: op = Op::Exp; return 12;
    case T::Ident:
      // A keyword written with escape sequences never acts as `instanceof` or `in`.
      if (t.escaped) return 0;
      if (t.kw == Kw::Instanceof) { op = Op::Instanceof; return 8; }
      // `in` counts as an operator only when `in` is true. With it false, the loop in parse_binary
      // stops before `in`.
      if (t.kw == Kw::In && in) { op = Op::In; return 8; }
      return 0;
    default: return 0;
  }
}

bool is_and_or(const Node& n) {
  return n.kind == Kind::Logical && (static_cast<Op>(n.op) == Op::And || static_cast<Op>(n.op) == Op::Or);
}
bool is_nullish(const Node& n) { return n.kind == Kind::Logical && static_cast<Op>(n.op) == Op::Nullish; }

}  // namespace

// Outside every class body there is no private scope, so the use fails at once. Otherwise the name
// and position are appended to the innermost scope's `used` list.
void Parser::record_private_use(std::string_view name, uint32_t pos) {
  if (private_scopes_.empty()) fail(pos, format(messages::kPrivateUndeclared, name));
  private_scopes_.back().used.emplace_back(name, pos);
}

// A lone assignment expression is returned without a Sequence wrapper. Otherwise every item is
// pushed on the scratch stack above `m`, and make_list gathers them. For example, `a, b, c`
// becomes a Sequence of three children spanning from `a` to `c`.
NodeId Parser::parse_expression(bool in) {
  uint32_t start = tok_.start;
  NodeId first = parse_assign(in);
  if (!is(T::Comma)) return first;
  // The mark is taken before `first` is pushed, so the list includes it.
  uint32_t m = mark();
  push(first);
  while (eat(T::Comma)) push(parse_assign(in));
  return make_list(Kind::Sequence, start, prev_end_, m);
}

// Callers that parse cover-grammar items (arguments, array and object elements, parenthesized
// lists) pass `outer` so that pattern-only errors collect in their Cover and wait for their
// decision. Without it, a local Cover is used and its errors are raised in finish_assign.
NodeId Parser::parse_assign(bool in, Cover* outer) {
  DepthGuard guard(*this);
  if (ctx_.yield_expr && is_kw(Kw::Yield)) return parse_yield(in);
  Cover local;
  Cover* cv = outer ? outer : &local;
  uint32_t start = tok_.start;
  // Remembered so that parse_paren_or_arrow and parse_async_arrow_or_call can restore this flag
  // before parsing an arrow body.
  last_assign_in_ = in;
  NodeId left = parse_conditional(in, cv);
  return finish_assign(start, left, in, cv, outer != nullptr);
}

// An arrow function is already complete and is never an assignment target. For `=`, the left side
// is rewritten into a pattern, and pending Cover errors at or after `start` are cleared, because
// they lie inside this target, where `{a = 1}` is legal. Compound operators only accept a simple
// target.
NodeId Parser::finish_assign(uint32_t start, NodeId left, bool in, Cover* cv, bool has_outer) {
  if (node(left).kind == Kind::ArrowFunction) return left;
  Op op = assign_op(tok_.type);
  if (op == Op::Assign) {
    // Errors before `start` come from earlier siblings sharing an outer Cover and stay pending. In
    // `({a = 1}, {b = 2} = c)`, the error at the first `=` survives, while the one at the second
    // is cleared.
    if (cv->shorthand_init != kNoPos && cv->shorthand_init >= start) cv->shorthand_init = kNoPos;
    if (cv->proto_dup != kNoPos && cv->proto_dup >= start) cv->proto_dup = kNoPos;
    left = to_assign_target(left);
  } else if (op != Op::None) {
    left = to_simple_target(left, messages::kInvalidAssignmentTarget);
  }
  // With no operator the left side stays an expression. If this call owns the Cover, its pending
  // errors are final now. With an outer Cover, the caller may still turn the item into a parameter
  // or pattern.
  if (op == Op::None) {
    if (!has_outer) {
      if (cv->shorthand_init != kNoPos) fail(cv->shorthand_init, messages::kInvalidShorthandInitializer);
      if (cv->proto_dup != kNoPos) fail(cv->proto_dup, messages::kDuplicateProto);
    }
    return left;
  }
  // The right side recurses into parse_assign, so `a = b = c` nests as Assign(a, Assign(b, c)).
  // The right side uses its own Cover.
  next();
  NodeId right = parse_assign(in);
  NodeId id = make(Kind::Assign, start, prev_end_, left, right);
  node(id).op = static_cast<uint8_t>(op);
  // Only positions inside a `=` target were cleared. A pattern-only form left in a compound target
  // is still reported here when this call owns the Cover.
  if (!has_outer) {
    if (cv->shorthand_init != kNoPos) fail(cv->shorthand_init, messages::kInvalidShorthandInitializer);
    if (cv->proto_dup != kNoPos) fail(cv->proto_dup, messages::kDuplicateProto);
  }
  return id;
}

// Only reached where ctx_.yield_expr holds, and rejected inside parameters. yield_pos_ keeps the
// first position so that a parenthesized list can later reject it if it becomes arrow parameters.
NodeId Parser::parse_yield(bool in) {
  uint32_t start = tok_.start;
  if (ctx_.in_params) fail(start, messages::kYieldInParameters);
  if (yield_pos_ == kNoPos) yield_pos_ = start;
  next();
  bool delegate = false;
  NodeId arg = kNoNode;
  // A line break after `yield` leaves it without an argument, so `yield\nx` is a bare yield
  // followed by `x`.
  if (!tok_.nl_before) {
    // `yield*` always takes an operand and is marked F_DELEGATE.
    if (eat(T::Star)) {
      delegate = true;
      arg = parse_assign(in);
    } else {
      switch (tok_.type) {
        // Tokens that close or separate an expression mean no argument. For example, `[yield]`
        // gives a Yield whose argument is kNoNode.
        case T::RParen: case T::RBrack: case T::RBrace: case T::Comma: case T::Semi: case T::Colon: case T::Eof:
          break;
        default:
          // A following `in` is treated like these closing tokens.
          if (is_kw(Kw::In)) break;
          arg = parse_assign(in);
      }
    }
  }
  NodeId id = make(Kind::Yield, start, prev_end_, arg);
  if (delegate) node(id).flags |= F_DELEGATE;
  return id;
}

// An arrow function or a test with no `?` after it is returned unchanged.
NodeId Parser::parse_conditional(bool in, Cover* cover) {
  uint32_t start = tok_.start;
  NodeId test = parse_binary(0, in, cover);
  if (node(test).kind == Kind::ArrowFunction || !is(T::Question)) return test;
  return parse_conditional_chain(start, test, in);
}

NodeId Parser::parse_conditional_chain(uint32_t start, NodeId test, bool in) {
  // A chain `a ? b : c ? d : e` is read by iteration: each link's start, test
  // and consequent wait on the scratch stack, and the links are built inside out.
  uint32_t m = mark();
  // The consequent is always parsed with `in` allowed, while the alternative uses the caller's
  // flag. Trace of `a ? b : c ? d : e`: the first pass pushes (start of a, a, b). The alternative
  // `c` is followed by `?`, so it becomes the next test. The second pass pushes (start of c, c,
  // d), and `e` is the final alternative.
  NodeId alt;
  while (true) {
    next();  // '?'
    NodeId cons = parse_assign(true);
    expect(T::Colon);
    push(start);
    push(test);
    push(cons);
    // A `yield` alternative goes through parse_assign, which dispatches to parse_yield, and ends
    // the chain.
    if (ctx_.yield_expr && is_kw(Kw::Yield)) {
      alt = parse_assign(in);
      break;
    }
    // The alternative is an assignment expression; another conditional is the next link.
    start = tok_.start;
    // These are parse_assign's steps done inline, so the alternative can be inspected before
    // deciding whether it starts a new link.
    last_assign_in_ = in;
    Cover local;
    NodeId left = parse_binary(0, in, &local);
    // A new test can never be a pattern, so its Cover errors are raised here. For example, `a ? b
    // : {c = 1} ? d : e` fails at the `=`.
    if (node(left).kind != Kind::ArrowFunction && is(T::Question)) {
      if (local.shorthand_init != kNoPos) fail(local.shorthand_init, messages::kInvalidShorthandInitializer);
      if (local.proto_dup != kNoPos) fail(local.proto_dup, messages::kDuplicateProto);
      test = left;
      continue;
    }
    // finish_assign with no outer Cover handles an alternative such as `c = d` and raises its own
    // Cover errors.
    alt = finish_assign(start, left, in, &local, false);
    break;
  }
  // The stack is unwound from the top, so the innermost link is built first. In the trace,
  // Conditional(c, d, e) is built, then Conditional(a, b, that), each starting at its saved start.
  for (uint32_t i = mark(); i > m; i -= 3)
    alt = make(Kind::Conditional, scratch_[i - 3], prev_end_, scratch_[i - 2], scratch_[i - 1], alt);
  scratch_.resize(m);
  return alt;
}

// Precedence climbing: the loop takes only operators that bind tighter than `min_prec`, and each
// right operand is parsed at the operator's own power. So `a - b - c` stops the inner call at the
// second `-` (10 ≤ 10) and yields Sub(Sub(a, b), c). Only the leftmost operand receives `cover`.
NodeId Parser::parse_binary(int min_prec, bool in, Cover* cover) {
  uint32_t start = tok_.start;
  NodeId left;
  if (is(T::Private)) {
    left = make(Kind::PrivateName, tok_.start, tok_.end);
    node(left).text = tok_.value;
    record_private_use(tok_.value, tok_.start);
    next();
    // `#x` is allowed only as the direct left operand of `in`, where `in` is permitted and no
    // tighter operator is pending. `1 + #x in o` fails, because the right side of `+` is parsed at
    // `min_prec` 10.
    if (!is_kw(Kw::In) || !in || min_prec >= 8) fail(start, messages::kUnexpectedPrivateName);
  } else {
    left = parse_unary(cover);
    // An arrow function has consumed its whole body, so no operator may follow it here.
    if (node(left).kind == Kind::ArrowFunction) return left;
  }
  while (true) {
    Op op;
    Kind kind;
    int prec = binary_prec(tok_, in, op, kind);
    if (prec == 0 || prec <= min_prec) break;
    // `-2 ** 2` and `await x ** 2` fail, while `(-2) ** 2` passes because its left side is a Paren
    // node.
    if (op == Op::Exp && (node(left).kind == Kind::Unary || node(left).kind == Kind::Await))
      fail(tok_.start, messages::kUnaryBeforeExponent);
    next();
    NodeId right;
    if (op == Op::Exp) {
      // Right-associative: the only operator whose operands nest by recursion.
      DepthGuard guard(*this);
      // Passing `prec - 1` lets a further `**` (12 > 11) bind inside, so `2 ** 3 ** 2` becomes
      // Exp(2, Exp(3, 2)).
      right = parse_binary(prec - 1, in, nullptr);
    } else {
      right = parse_binary(prec, in, nullptr);
    }
    // An arrow function is an assignment expression, never an operand.
    if (node(right).kind == Kind::ArrowFunction) fail_node(right, messages::kMalformedArrowParameters);
    if (kind == Kind::Logical) {
      bool bad = op == Op::Nullish ? (is_and_or(node(left)) || is_and_or(node(right)))
                                   : (is_nullish(node(left)) || is_nullish(node(right)));
      if (bad) fail(node(right).start, messages::kMixedCoalesce);
    }
    // Every node built by this loop starts at the leftmost operand.
    left = make(kind, start, prev_end_, left, right);
    node(left).op = static_cast<uint8_t>(op);
  }
  // A private name is still the result only when no `in` consumed it, as in a lone `#x`.
  if (node(left).kind == Kind::PrivateName) fail(start, messages::kUnexpectedPrivateName);
  return left;
}

// Prefix operators recurse through parse_unary, so `!-x` nests. Their operands get no Cover, so a
// literal there reports pattern-only errors immediately. `await` is an operator only where
// ctx_.await_expr holds; elsewhere it falls through as an identifier.
NodeId Parser::parse_unary(Cover* cover) {
  DepthGuard guard(*this);
  uint32_t start = tok_.start;
  Op op = Op::None;
  switch (tok_.type) {
    case T::Bang: op = Op::Not; break;
    case T::Tilde: op = Op::BitNot; break;
    case T::Plus: op = Op::Pos; break;
    case T::Minus: op = Op::Neg; break;
    case T::Ident:
      if (tok_.escaped) break;
      if (tok_.kw == Kw::Typeof) op = Op::Typeof;
      else if (tok_.kw == Kw::Void) op = Op::Void;
      else if (tok_.kw == Kw::Delete) op = Op::Delete;
      else if (tok_.kw == Kw::Await && ctx_.await_expr) {
        if (ctx_.in_params) fail(start, messages::kAwaitInAsyncParameters);
        // Only the first await is recorded. A parenthesized list or async argument list checks it
        // if it becomes parameters.
        if (await_pos_ == kNoPos) await_pos_ = start;
        next();
        NodeId arg = parse_unary(nullptr);
        if (node(arg).kind == Kind::ArrowFunction) fail_node(arg, messages::kMalformedArrowParameters);
        return make(Kind::Await, start, prev_end_, arg);
      }
      break;
    default: break;
  }
  if (op != Op::None) {
    next();
    NodeId arg = parse_unary(nullptr);
    if (node(arg).kind == Kind::ArrowFunction) fail_node(arg, messages::kMalformedArrowParameters);
    // Parentheses are peeled, so `delete (x)` is rejected too. A private member is rejected
    // directly or under one Chain wrapper, as in `delete a?.#p`.
    if (op == Op::Delete) {
      NodeId inner = arg;
      while (node(inner).kind == Kind::Paren) inner = node(inner).a;
      if (node(inner).kind == Kind::Identifier) fail(start, messages::kStrictDeleteIdentifier);
      NodeId m = inner;
      if (node(m).kind == Kind::Chain) m = node(m).a;
      if (node(m).kind == Kind::Member && node(node(m).b).kind == Kind::PrivateName)
        fail(start, messages::kDeletePrivateField);
    }
    NodeId id = make(Kind::Unary, start, prev_end_, arg);
    node(id).op = static_cast<uint8_t>(op);
    return id;
  }
  return parse_update(cover);
}

// A prefix `++`/`--` takes a unary operand that must be a simple target, and is marked F_PREFIX. A
// postfix operator applies only with no line break before it, so `a\n++b` parses `a` and leaves
// `++b` for the next statement.
NodeId Parser::parse_update(Cover* cover) {
  uint32_t start = tok_.start;
  if (is(T::Inc) || is(T::Dec)) {
    Op op = is(T::Inc) ? Op::Inc : Op::Dec;
    next();
    NodeId arg = parse_unary(nullptr);
    arg = to_simple_target(arg, messages::kInvalidPrefixTarget);
    NodeId id = make(Kind::Update, start, prev_end_, arg);
    node(id).op = static_cast<uint8_t>(op);
    node(id).flags |= F_PREFIX;
    return id;
  }
  NodeId expr = parse_lhs(cover);
  if (node(expr).kind == Kind::ArrowFunction) return expr;
  if ((is(T::Inc) || is(T::Dec)) && !tok_.nl_before) {
    Op op = is(T::Inc) ? Op::Inc : Op::Dec;
    expr = to_simple_target(expr, messages::kInvalidPostfixTarget);
    next();
    NodeId id = make(Kind::Update, start, prev_end_, expr);
    node(id).op = static_cast<uint8_t>(op);
    return id;
  }
  return expr;
}

// Pushes each argument onto the scratch stack above the caller's mark, wrapping spreads. `cover`
// is shared by every argument for the async arrow case. `trailing_comma` is set only when a comma
// directly precedes `)`: `f(a, b,)` pushes two and sets it, while `f()` pushes none.
void Parser::parse_args(Cover* cover, bool& trailing_comma) {
  expect(T::LParen);
  trailing_comma = false;
  while (!is(T::RParen)) {
    if (is(T::Ellipsis)) {
      uint32_t s = tok_.start;
      next();
      NodeId arg = parse_assign(true, cover);
      push(make(Kind::SpreadElement, s, prev_end_, arg));
    } else {
      push(parse_assign(true, cover));
    }
    if (is(T::RParen)) break;
    expect(T::Comma);
    if (is(T::RParen)) trailing_comma = true;
  }
  next();
}

// Handles the forms that start a call or member chain (`new`, `super`, `import`, or a primary),
// then hands the result to parse_call_tail with calls allowed.
NodeId Parser::parse_lhs(Cover* cover) {
  uint32_t start = tok_.start;
  NodeId expr;
  if (is_kw(Kw::New)) {
    expr = parse_new();
  } else if (is_kw(Kw::Super)) {
    next();
    if (is(T::LParen)) {
      // `super(...)` needs ctx_.super_call, and `super.x` or `super[x]` needs ctx_.super_prop. A
      // bare `super` always fails, and so does `super.#x`.
      if (!ctx_.super_call) fail(start, messages::kUnexpectedSuper);
      NodeId callee = make(Kind::Super, start, prev_end_);
      uint32_t m = mark();
      bool trailing;
      parse_args(nullptr, trailing);
      expr = make_list(Kind::Call, start, prev_end_, m, callee);
    } else if (is(T::Dot) || is(T::LBrack)) {
      if (!ctx_.super_prop) fail(start, messages::kUnexpectedSuper);
      NodeId sup = make(Kind::Super, start, prev_end_);
      if (eat(T::Dot)) {
        if (is(T::Private)) fail(tok_.start, messages::kUnexpectedPrivateField);
        NodeId name = parse_identifier_name();
        expr = make(Kind::Member, start, prev_end_, sup, name);
      } else {
        next();
        NodeId key = parse_expression(true);
        expect(T::RBrack);
        expr = make(Kind::Member, start, prev_end_, sup, key);
        node(expr).flags |= F_COMPUTED;
      }
    } else {
      fail(start, messages::kUnexpectedSuper);
    }
  } else if (is_kw(Kw::Import)) {
    next();
    if (eat(T::Dot)) {
      // The meta node spans the six bytes of `import` from `start`.
      NodeId meta = make(Kind::IdentName, start, start + 6);
      node(meta).text = "import";
      if (!is_kw(Kw::Meta)) fail_at_token();
      NodeId prop = parse_identifier_name();
      expr = make(Kind::MetaProperty, start, prev_end_, meta, prop);
    } else if (is(T::LParen)) {
      next();
      NodeId src = parse_assign(true);
      expect(T::RParen);
      expr = make(Kind::ImportCall, start, prev_end_, src);
    } else {
      fail(start, messages::kImportOutsideModule);
    }
  } else {
    expr = parse_primary(cover);
    if (node(expr).kind == Kind::ArrowFunction) return expr;
  }
  return parse_call_tail(expr, start, true);
}

// Each link starts at `start`, so every node spans the whole chain. With `allow_call` false, a `(`
// ends the loop and is left to parse_new as its argument list. F_OPTIONAL marks only the link
// right after `?.`, and one Chain wraps the full result. For example, `a?.b.c` becomes
// Chain(Member(Member(a, b, optional), c)).
NodeId Parser::parse_call_tail(NodeId expr, uint32_t start, bool allow_call) {
  bool chain = false;
  while (true) {
    if (is(T::Dot)) {
      next();
      NodeId prop;
      if (is(T::Private)) {
        prop = make(Kind::PrivateName, tok_.start, tok_.end);
        node(prop).text = tok_.value;
        record_private_use(tok_.value, tok_.start);
        next();
      } else {
        prop = parse_identifier_name();
      }
      expr = make(Kind::Member, start, prev_end_, expr, prop);
    } else if (is(T::QDot)) {
      // `new a?.b()` is rejected.
      if (!allow_call) fail(tok_.start, messages::kOptionalChainFromNew);
      chain = true;
      next();
      if (is(T::LParen)) {
        uint32_t m = mark();
        bool trailing;
        parse_args(nullptr, trailing);
        expr = make_list(Kind::Call, start, prev_end_, m, expr);
      } else if (is(T::LBrack)) {
        next();
        NodeId key = parse_expression(true);
        expect(T::RBrack);
        expr = make(Kind::Member, start, prev_end_, expr, key);
        node(expr).flags |= F_COMPUTED;
      } else if (is(T::Private)) {
        NodeId prop = make(Kind::PrivateName, tok_.start, tok_.end);
        node(prop).text = tok_.value;
        record_private_use(tok_.value, tok_.start);
        next();
        expr = make(Kind::Member, start, prev_end_, expr, prop);
      } else if (is(T::Template)) {
        fail(tok_.start, messages::kTaggedTemplateOnOptionalChain);
      } else {
        NodeId prop = parse_identifier_name();
        expr = make(Kind::Member, start, prev_end_, expr, prop);
      }
      node(expr).flags |= F_OPTIONAL;
    } else if (is(T::LBrack)) {
      next();
      NodeId key = parse_expression(true);
      expect(T::RBrack);
      expr = make(Kind::Member, start, prev_end_, expr, key);
      node(expr).flags |= F_COMPUTED;
    } else if (is(T::LParen) && allow_call) {
      uint32_t m = mark();
      bool trailing;
      parse_args(nullptr, trailing);
      expr = make_list(Kind::Call, start, prev_end_, m, expr);
    } else if (is(T::Template)) {
      // A tagged template anywhere after `?.` is rejected, as in ``a?.b`x` ``.
      if (chain) fail(tok_.start, messages::kTaggedTemplateOnOptionalChain);
      expr = parse_template(expr, start);
    } else {
      break;
    }
  }
  if (chain) expr = make(Kind::Chain, start, prev_end_, expr);
  return expr;
}

// `new.target` needs ctx_.new_target. The callee is a nested `new`, a super member, `import.meta`,
// or a primary, followed by a call-free tail, then optional arguments. Trace of `new new A()()`:
// the inner call takes `A()`, and the outer one takes the second `()`. Without parentheses, the
// argument list is empty.
NodeId Parser::parse_new() {
  DepthGuard guard(*this);
  uint32_t start = tok_.start;
  next();
  if (eat(T::Dot)) {
    NodeId meta = make(Kind::IdentName, start, start + 3);
    node(meta).text = "new";
    if (!is_kw(Kw::Target)) fail_at_token();
    if (!ctx_.new_target) fail(start, messages::kNewTargetNotAllowed);
    NodeId prop = parse_identifier_name();
    return make(Kind::MetaProperty, start, prev_end_, meta, prop);
  }
  uint32_t cs = tok_.start;
  NodeId callee;
  if (is_kw(Kw::New)) {
    callee = parse_new();
  } else if (is_kw(Kw::Super)) {
    next();
    // `new super()` fails, because super must be followed by `.` or `[`.
    if (!ctx_.super_prop || !(is(T::Dot) || is(T::LBrack))) fail(cs, messages::kUnexpectedSuper);
    NodeId sup = make(Kind::Super, cs, prev_end_);
    if (eat(T::Dot)) {
      NodeId name = parse_identifier_name();
      callee = make(Kind::Member, cs, prev_end_, sup, name);
    } else {
      next();
      NodeId key = parse_expression(true);
      expect(T::RBrack);
      callee = make(Kind::Member, cs, prev_end_, sup, key);
      node(callee).flags |= F_COMPUTED;
    }
  } else if (is_kw(Kw::Import)) {
    next();
    // `new import(x)` fails, while `new import.meta.x` is accepted.
    if (!eat(T::Dot)) fail(cs, messages::kNewWithImport);
    NodeId meta = make(Kind::IdentName, cs, cs + 6);
    node(meta).text = "import";
    if (!is_kw(Kw::Meta)) fail_at_token();
    NodeId prop = parse_identifier_name();
    callee = make(Kind::MetaProperty, cs, prev_end_, meta, prop);
  } else {
    callee = parse_primary(nullptr);
    if (node(callee).kind == Kind::ArrowFunction) fail_node(callee, format(messages::kUnexpectedToken, "=>"));
  }
  callee = parse_call_tail(callee, cs, false);
  uint32_t m = mark();
  if (is(T::LParen)) {
    bool trailing;
    parse_args(nullptr, trailing);
  }
  return make_list(Kind::New, start, prev_end_, m, callee);
}

// Text comes from the token's value, and F_ESCAPED records that the token contained escapes.
NodeId Parser::parse_literal_token() {
  NodeId id;
  switch (tok_.type) {
    case T::Num: id = make(Kind::NumLit, tok_.start, tok_.end); break;
    case T::BigInt: id = make(Kind::BigIntLit, tok_.start, tok_.end); break;
    case T::String: id = make(Kind::StringLit, tok_.start, tok_.end); break;
    default: fail_at_token();
  }
  node(id).text = tok_.value;
  if (tok_.escaped) node(id).flags |= F_ESCAPED;
  next();
  return id;
}

// Elements and substitutions alternate on the scratch stack. An element's body drops one leading
// byte (`` ` `` or `}`) and the trailing `` ` `` or `${`. In `` `a${x}b` ``, the first token
// covers 0 to 4, and its body is 1 to 2, that is, `a`.
NodeId Parser::parse_template(NodeId tag, uint32_t start) {
  uint32_t tstart = tok_.start;
  uint32_t m = mark();
  while (true) {
    // A bad escape is an error only in untagged templates. Tagged ones keep it as
    // F_COOKED_INVALID.
    if (tok_.cooked_invalid && tag == kNoNode) fail(tok_.start, messages::kInvalidTemplateEscape);
    uint32_t body_start = tok_.start + 1;
    uint32_t body_end = tok_.tail ? tok_.end - 1 : tok_.end - 2;
    NodeId el = make(Kind::TemplateElement, body_start, body_end);
    node(el).text = tok_.value;
    if (tok_.cooked_invalid) node(el).flags |= F_COOKED_INVALID;
    if (tok_.tail) node(el).flags |= F_TAIL;
    push(el);
    if (tok_.tail) {
      next();
      break;
    }
    next();
    push(parse_expression(true));
    // After a substitution the current token must be `}`, and rescan_template re-lexes from it as
    // the template's continuation.
    if (!is(T::RBrace)) fail_at_token();
    lex_.rescan_template(tok_);
  }
  NodeId lit = make_list(Kind::TemplateLit, tstart, prev_end_, m);
  if (tag != kNoNode) return make(Kind::TaggedTemplate, start, prev_end_, tag, lit);
  return lit;
}

// Rewrites one cover item into a parameter. A spread becomes a RestElement, which must be last,
// with no trailing comma and no initializer, so `(...a = 1) =>` fails. A `=` item becomes an
// AssignmentPattern with its op cleared. A compound assignment such as `(a += 1) =>` is rejected.
NodeId Parser::to_param(NodeId item, bool last, bool trailing_comma) {
  Node& n = node(item);
  if (n.kind == Kind::SpreadElement || n.kind == Kind::RestElement) {
    if (!last || trailing_comma) fail_node(item, messages::kRestParameterNotLast);
    Kind ak = node(n.a).kind;
    if (ak == Kind::Assign || ak == Kind::AssignmentPattern) fail_node(item, messages::kRestParameterInitializer);
    n.kind = Kind::RestElement;
    NodeId t = to_pattern(n.a, true);
    node(item).a = t;
    return item;
  }
  if (n.kind == Kind::Assign) {
    if (static_cast<Op>(n.op) != Op::Assign) fail_node(item, messages::kInvalidDestructuringTarget);
    n.kind = Kind::AssignmentPattern;
    n.op = 0;
    NodeId t = to_pattern(n.a, true);
    node(item).a = t;
    return item;
  }
  return to_pattern(item, true);
}

// Parses the list once as a cover for both readings, with every item sharing `cv`. Await and yield
// positions are reset so that only those inside are seen. With `=>` on the same line, the items
// become parameters. Otherwise this is a parenthesized expression: `()`, a rest item, or a
// trailing comma fails, and the Cover errors become final.
NodeId Parser::parse_paren_or_arrow(Cover* cover) {
  (void)cover;
  uint32_t start = tok_.start;
  // Read before the items are parsed, because nested parse_assign calls overwrite last_assign_in_.
  // It is restored before the arrow body.
  bool in = last_assign_in_;
  next();
  uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
  await_pos_ = kNoPos;
  yield_pos_ = kNoPos;
  Cover cv;
  uint32_t m = mark();
  bool trailing = false;
  bool has_rest = false;
  while (!is(T::RParen)) {
    if (is(T::Ellipsis)) {
      uint32_t rs = tok_.start;
      next();
      NodeId target = parse_binding_target();
      push(make(Kind::RestElement, rs, prev_end_, target));
      has_rest = true;
      // A rest item must be followed by `)`. As an expression, it always fails further down.
      if (!is(T::RParen)) fail(tok_.start, messages::kRestParameterNotLast);
      break;
    }
    push(parse_assign(true, &cv));
    if (is(T::RParen)) break;
    expect(T::Comma);
    if (is(T::RParen)) trailing = true;
  }
  uint32_t count = mark() - m;
  next();
  uint32_t end = prev_end_;
  uint32_t inner_await = await_pos_, inner_yield = yield_pos_;
  // The outer positions are merged back before deciding. So an await or yield inside a
  // parenthesized expression still counts if an enclosing list becomes parameters, as in
  // `((yield), b) =>`.
  await_pos_ = std::min(saved_await, inner_await);
  yield_pos_ = std::min(saved_yield, inner_yield);
  if (is(T::Arrow) && !tok_.nl_before) {
    if (inner_await != kNoPos) fail(inner_await, messages::kAwaitInParameters);
    if (inner_yield != kNoPos) fail(inner_yield, messages::kYieldInParameters);
    for (uint32_t i = 0; i < count; ++i)
      scratch_[m + i] = to_param(scratch_[m + i], i + 1 == count, trailing);
    NodeId params = make_list(Kind::Params, start, end, m);
    last_assign_in_ = in;
    return parse_arrow_rest(start, params, false);
  }
  // `(` `)` without an arrow fails at its `)`, and `(a,)` fails as an unnamed unexpected token.
  if (count == 0 || has_rest || trailing) fail(end - 1, count == 0 ? format(messages::kUnexpectedToken, ")") : messages::kUnexpectedTokenUnnamed);
  if (cv.shorthand_init != kNoPos) fail(cv.shorthand_init, messages::kInvalidShorthandInitializer);
  if (cv.proto_dup != kNoPos) fail(cv.proto_dup, messages::kDuplicateProto);
  NodeId inner;
  if (count == 1) {
    inner = scratch_[m];
    scratch_.resize(m);
  } else {
    // A multi-item Sequence spans from the first item to the last, excluding the parentheses that
    // the Paren node covers.
    uint32_t s = node(scratch_[m]).start, e = node(scratch_.back()).end;
    inner = make_list(Kind::Sequence, s, e, m);
  }
  return make(Kind::Paren, start, end, inner);
}

// Entered with `async` as the current token, and the next token is peeked. The cases are: `async
// function` as an async function expression; `async x =>` as a one-parameter async arrow;
// `async(...)` as either async arrow parameters or a call to a function named `async`; otherwise a
// plain `async` identifier, which may itself be the parameter of `async => ...`.
NodeId Parser::parse_async_arrow_or_call(uint32_t start, Cover* cover) {
  (void)cover;
  bool in = last_assign_in_;
  Token nt = peek_token();
  if (nt.type == T::Ident && nt.kw == Kw::Function && !nt.escaped && !nt.nl_before) {
    next();
    return parse_function(start, false, true, true);
  }
  if (nt.type == T::Ident && !nt.nl_before && arrow_after_peeked(nt)) {
    next();
    NodeId p = parse_binding_identifier();
    uint32_t m = mark();
    push(p);
    NodeId params = make_list(Kind::Params, node(p).start, node(p).end, m);
    if (!is(T::Arrow)) fail_at_token();
    last_assign_in_ = in;
    return parse_arrow_rest(start, params, true);
  }
  if (nt.type == T::LParen && !nt.nl_before) {
    // The callee is built from the `async` token before it is consumed.
    NodeId callee = make(Kind::Identifier, tok_.start, tok_.end);
    node(callee).text = tok_.value;
    next();
    uint32_t pstart = tok_.start;
    uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
    await_pos_ = kNoPos;
    yield_pos_ = kNoPos;
    Cover cv;
    uint32_t m = mark();
    bool trailing;
    parse_args(&cv, trailing);
    uint32_t count = mark() - m;
    uint32_t inner_await = await_pos_, inner_yield = yield_pos_;
    await_pos_ = std::min(saved_await, inner_await);
    yield_pos_ = std::min(saved_yield, inner_yield);
    if (is(T::Arrow) && !tok_.nl_before) {
      if (inner_await != kNoPos) fail(inner_await, messages::kAwaitInAsyncParameters);
      if (inner_yield != kNoPos) fail(inner_yield, messages::kYieldInParameters);
      for (uint32_t i = 0; i < count; ++i)
        scratch_[m + i] = to_param(scratch_[m + i], i + 1 == count, trailing);
      NodeId params = make_list(Kind::Params, pstart, prev_end_, m);
      last_assign_in_ = in;
      return parse_arrow_rest(start, params, true);
    }
    if (cv.shorthand_init != kNoPos) fail(cv.shorthand_init, messages::kInvalidShorthandInitializer);
    if (cv.proto_dup != kNoPos) fail(cv.proto_dup, messages::kDuplicateProto);
    // A plain Call is returned, and parse_lhs continues its tail, so `async(x).y` works.
    return make_list(Kind::Call, start, prev_end_, m, callee);
  }
  NodeId id = parse_identifier_reference();
  if (is(T::Arrow) && !tok_.nl_before) {
    uint32_t m = mark();
    push(id);
    NodeId params = make_list(Kind::Params, node(id).start, node(id).end, m);
    return parse_arrow_rest(start, params, false);
  }
  return id;
}

// Accepts identifier names, keywords included, as well as literals, `[expr]`, and private names.
// For `[expr]`, it returns the inner expression and sets `computed`. Private names are accepted
// only when `allow_private` is set; object literals pass false.
NodeId Parser::parse_property_key(bool& computed, bool allow_private) {
  computed = false;
  switch (tok_.type) {
    case T::Ident: return parse_identifier_name();
    case T::String: case T::Num: case T::BigInt: return parse_literal_token();
    case T::LBrack: {
      next();
      NodeId key = parse_assign(true);
      expect(T::RBrack);
      computed = true;
      return key;
    }
    case T::Private: {
      if (!allow_private) fail_at_token();
      NodeId id = make(Kind::PrivateName, tok_.start, tok_.end);
      node(id).text = tok_.value;
      next();
      return id;
    }
    default: fail_at_token();
  }
}

// Each property is pushed on the scratch stack. `async`, `*`, `get` and `set` act as modifiers
// only when a key can follow. Otherwise the word is the key itself, as in `{get: 1}`, `{async()
// {}}` and `{get}`. `async` also needs no line break after it.
NodeId Parser::parse_object_literal(Cover* cover) {
  uint32_t start = tok_.start;
  next();
  uint32_t m = mark();
  bool has_proto = false;
  bool trailing = false;
  while (!is(T::RBrace)) {
    uint32_t ps = tok_.start;
    trailing = false;
    if (is(T::Ellipsis)) {
      next();
      NodeId arg = parse_assign(true, cover);
      push(make(Kind::SpreadElement, ps, prev_end_, arg));
    } else {
      bool is_async = false, is_gen = false;
      MethodKind kind = MethodKind::Method;
      // A `,`, `:`, `(`, `}` or `=` after the word means the word is the property name. For
      // example, in `{ set = 1 }`, `set` is a shorthand with an initializer.
      auto method_follows = [](const Token& t) {
        return t.type != T::Comma && t.type != T::Colon && t.type != T::LParen && t.type != T::RBrace &&
               t.type != T::Assign;
      };
      if (is_kw(Kw::Async)) {
        Token nt = peek_token();
        if (!nt.nl_before && method_follows(nt)) {
          next();
          is_async = true;
        }
      }
      if (is(T::Star)) {
        next();
        is_gen = true;
      }
      if (!is_async && !is_gen && (is_kw(Kw::Get) || is_kw(Kw::Set))) {
        Token nt = peek_token();
        if (method_follows(nt)) {
          kind = is_kw(Kw::Get) ? MethodKind::Get : MethodKind::Set;
          next();
        }
      }
      Token key_tok = tok_;
      bool computed = false;
      NodeId key = parse_property_key(computed, false);
      NodeId value;
      uint16_t flags = computed ? F_COMPUTED : 0;
      PropKind pk = PropKind::Init;
      // A modifier or `(` means a method. op stores the PropKind, and F_METHOD marks only plain
      // methods, not accessors.
      if (is_async || is_gen || kind != MethodKind::Method || is(T::LParen)) {
        value = parse_method_function(tok_.start, is_async, is_gen, kind, false);
        if (kind == MethodKind::Method) flags |= F_METHOD;
        pk = kind == MethodKind::Get ? PropKind::Get : kind == MethodKind::Set ? PropKind::Set : PropKind::Init;
      } else if (eat(T::Colon)) {
        // Only a non-computed identifier or string key `__proto__` in `key: value` form counts, so
        // `["__proto__"]` and the shorthand form do not. A duplicate is deferred to the Cover,
        // recording its first position, because `({__proto__: a, __proto__: b} = x)` is valid
        // destructuring. Without a Cover it fails at once.
        if (!computed && node(key).text == "__proto__" &&
            (node(key).kind == Kind::IdentName || node(key).kind == Kind::StringLit)) {
          if (has_proto && cover && cover->proto_dup == kNoPos) cover->proto_dup = key_tok.start;
          else if (has_proto && !cover) fail(key_tok.start, messages::kDuplicateProto);
          has_proto = true;
        }
        value = parse_assign(true, cover);
      } else {
        // A shorthand key must be a plain identifier token, so `{1}` and `{[a]}` fail.
        if (computed || key_tok.type != T::Ident) fail_at_token();
        check_identifier_token(key_tok);
        if (key_tok.kw == Kw::Arguments && ctx_.arguments_forbidden)
          fail(key_tok.start, messages::kArgumentsInClassField);
        NodeId ident = make(Kind::Identifier, key_tok.start, key_tok.end);
        node(ident).text = key_tok.value;
        if (key_tok.escaped) node(ident).flags |= F_ESCAPED;
        value = ident;
        // `{a = 1}` is valid only as a pattern. The first such `=` is left to the Cover, or fails
        // without one, and the value becomes Assign(a, default) starting at the key.
        if (is(T::Assign)) {
          if (cover && cover->shorthand_init == kNoPos) cover->shorthand_init = tok_.start;
          else if (!cover) fail(tok_.start, messages::kInvalidShorthandInitializer);
          next();
          NodeId def = parse_assign(true);
          value = make(Kind::Assign, key_tok.start, prev_end_, ident, def);
          node(value).op = static_cast<uint8_t>(Op::Assign);
        }
        flags |= F_SHORTHAND;
      }
      NodeId prop = make(Kind::Property, ps, prev_end_, key, value);
      node(prop).flags = flags;
      node(prop).op = static_cast<uint8_t>(pk);
      push(prop);
    }
    if (is(T::RBrace)) break;
    expect(T::Comma);
    trailing = true;
  }
  next();
  NodeId obj = make_list(Kind::ObjectExpr, start, prev_end_, m);
  // F_TAIL records that a comma came last before `}`: `{a,}` sets it, and `{}` does not.
  if (trailing) node(obj).flags |= F_TAIL;
  return obj;
}

// Holes are pushed as kNoNode, so `[a,,b]` gives a, hole, b. F_TAIL is set only when a comma
// directly follows an element. `[a,]` has one element and F_TAIL, while `[a,,]` gives a and a hole
// without F_TAIL, because the last comma was read as a hole.
NodeId Parser::parse_array_literal(Cover* cover) {
  uint32_t start = tok_.start;
  next();
  uint32_t m = mark();
  bool trailing = false;
  while (!is(T::RBrack)) {
    trailing = false;
    if (is(T::Comma)) {
      next();
      push(kNoNode);
      continue;
    }
    if (is(T::Ellipsis)) {
      uint32_t s = tok_.start;
      next();
      NodeId arg = parse_assign(true, cover);
      push(make(Kind::SpreadElement, s, prev_end_, arg));
    } else {
      push(parse_assign(true, cover));
    }
    if (is(T::RBrack)) break;
    expect(T::Comma);
    trailing = true;
  }
  next();
  NodeId arr = make_list(Kind::ArrayExpr, start, prev_end_, m);
  if (trailing) node(arr).flags |= F_TAIL;
  return arr;
}

// Keywords take effect only when unescaped. Anything else in the identifier case becomes an
// identifier reference, or a one-parameter arrow if `=>` follows on the same line.
NodeId Parser::parse_primary(Cover* cover) {
  uint32_t start = tok_.start;
  switch (tok_.type) {
    case T::Ident:
      if (!tok_.escaped) {
        switch (tok_.kw) {
          case Kw::This: next(); return make(Kind::This, start, prev_end_);
          case Kw::Null: next(); return make(Kind::NullLit, start, prev_end_);
          case Kw::True:
          case Kw::False: {
            bool v = tok_.kw == Kw::True;
            next();
            NodeId id = make(Kind::BoolLit, start, prev_end_);
            node(id).text = v ? "true" : "false";
            return id;
          }
          case Kw::Function: return parse_function(start, false, false, true);
          case Kw::Class: return parse_class(start, false, true);
          case Kw::Async: return parse_async_arrow_or_call(start, cover);
          default: break;
        }
      }
      {
        NodeId id = parse_identifier_reference();
        if (is(T::Arrow) && !tok_.nl_before) {
          // The name becomes a parameter, so it is checked as a binding rather than a reference.
          check_binding_name(node(id).text, node(id).start, node(id).end);
          uint32_t m = mark();
          push(id);
          NodeId params = make_list(Kind::Params, node(id).start, node(id).end, m);
          return parse_arrow_rest(start, params, false);
        }
        return id;
      }
    case T::Num: case T::BigInt: case T::String:
      return parse_literal_token();
    case T::Template:
      return parse_template(kNoNode, start);
    case T::Slash:
    case T::SlashAssign: {
      // At a primary position a `/` or `/=` can only begin a regular expression, so the lexer
      // re-scans from this token before the literal is built.
      lex_.rescan_regex(tok_);
      NodeId id = make(Kind::RegExpLit, tok_.start, tok_.end);
      node(id).text = tok_.value;
      next();
      return id;
    }
    case T::LParen: return parse_paren_or_arrow(cover);
    case T::LBrack: return parse_array_literal(cover);
    case T::LBrace: return parse_object_literal(cover);
    default: fail_at_token();
  }
}

}  // namespace velmo::js::detail
