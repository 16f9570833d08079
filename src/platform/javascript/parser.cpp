// Parser core: tokens, node building, identifiers, patterns, functions and
// classes, and the entry point with the tree-height bound.
#include "platform/javascript/parser.h"

#include <algorithm>

#include "platform/javascript/messages.h"
#include "platform/javascript/parser_impl.h"
#include "platform/strings.h"
#include "platform/text/newlines.h"
#include "platform/unicode/utf8.h"

namespace velmo::js {

// Reads the element's exact span of source rather than any decoded value, then passes it through
// text::normalize_newlines and returns it as a new string.
std::string template_raw(const Ast& ast, const Node& element) {
  return text::normalize_newlines(ast.span_text(element));
}

namespace detail {

// The lexer shares ast.strings with the tree. ast_.source must be set before any fail call,
// because fail compares positions with its size.
Parser::Parser(Ast& ast, std::string_view source) : ast_(ast), lex_(source, ast.strings) {
  ast_.source = source;
  // About one node per four bytes of source; large inputs grow past the capped guess.
  ast_.nodes.reserve(std::min<std::size_t>(source.size() / 4, std::size_t(1) << 20) + 16);
  // Because this entry is pushed before any real node, it takes index 0 and real ids start at 1,
  // which is why tree_height_ok begins its pass at 1.
  ast_.nodes.emplace_back();  // the "no node" sentinel
  ast_.lists.reserve(std::min<std::size_t>(source.size() / 8, std::size_t(1) << 20) + 16);
  // The program starts with await_expr set. Each function replaces ctx_ under a FunctionState,
  // which restores this value when the function ends.
  ctx_.await_expr = true;
}

// ---------------------------------------------------------------- tokens

void Parser::next() {
  // Recording the old token's end first lets callers close a node at prev_end_, the last consumed
  // token, while tok_ already holds the lookahead.
  prev_end_ = tok_.end;
  lex_.next(tok_);
}

bool Parser::eat(T t) {
  if (tok_.type != t) return false;
  next();
  return true;
}

void Parser::expect(T t) {
  // fail_at_token throws, so next() runs only when the type matched.
  if (tok_.type != t) fail_at_token();
  next();
}

bool Parser::eat_kw(Kw k) {
  if (!is_kw(k)) return false;
  next();
  return true;
}

void Parser::expect_kw(Kw k) {
  if (!is_kw(k)) fail_at_token();
  next();
}

Token Parser::peek_token() {
  // Lexes from the lexer's current position, just after tok_, into a fresh token and rewinds. tok_
  // and the lexer are left as they were.
  uint32_t saved = lex_.pos();
  Token t;
  lex_.next(t);
  lex_.reset(saved);
  return t;
}

bool Parser::arrow_after_peeked(const Token& peeked) {
  // `async x =>` is an arrow function; in `for (async of y)` the word after
  // `async` is the loop's own. Comments may sit between the two.
  uint32_t saved = lex_.pos();
  // Lexing restarts at the peeked token's end, so this inspects the second token after tok_.
  lex_.reset(peeked.end);
  Token t;
  lex_.next(t);
  lex_.reset(saved);
  return t.type == T::Arrow;
}

void Parser::consume_semicolon() {
  // Automatic semicolon insertion: a missing `;` is accepted only before `}`, at end of input, or
  // when the current token starts a new line. `a = 1 b` fails here at b.
  if (eat(T::Semi)) return;
  if (is(T::RBrace) || is(T::Eof) || tok_.nl_before) return;
  fail_at_token();
}

void Parser::fail(uint32_t at, std::string_view message) {
  // The error covers one byte, or none when at is the end of the source. For example, at 10 in a
  // 10-byte source gives the span 10..10.
  uint32_t end = at < ast_.source.size() ? at + 1 : at;
  throw ParseFailure{SyntaxError{std::string(message), at, end}};
}

void Parser::fail_node(NodeId n, std::string_view message) {
  throw ParseFailure{SyntaxError{std::string(message), node(n).start, node(n).end}};
}

void Parser::fail_at_token() {
  // The quoted text is the token's own slice of source, not its decoded value.
  std::string_view text = ast_.source.substr(tok_.start, tok_.end - tok_.start);
  std::string msg;
  switch (tok_.type) {
    case T::Eof: msg = messages::kUnexpectedEndOfInput; break;
    case T::Num: case T::BigInt: msg = messages::kUnexpectedNumber; break;
    case T::String: msg = messages::kUnexpectedString; break;
    case T::Template: msg = messages::kUnexpectedTemplateString; break;
    case T::Ident:
      // Order matters. An escaped reserved word is reported as such first. Next, await and the
      // keywords from Yield through Public, in Kw's order, get the strict-mode text. Other
      // reserved words are unexpected tokens, and plain names are unexpected identifiers.
      if (tok_.escaped && is_reserved(tok_.kw)) msg = messages::kEscapedKeyword;
      else if (tok_.kw == Kw::Await || (tok_.kw >= Kw::Yield && tok_.kw <= Kw::Public)) msg = format(messages::kUnexpectedStrictReservedWord);
      else if (is_reserved(tok_.kw)) msg = format(messages::kUnexpectedToken, text);
      else msg = format(messages::kUnexpectedIdentifier, text);
      break;
    default: msg = format(messages::kUnexpectedToken, text);
  }
  throw ParseFailure{SyntaxError{msg, tok_.start, tok_.end}};
}

// ---------------------------------------------------------------- nodes

NodeId Parser::make(Kind k, uint32_t start, uint32_t end, NodeId a, NodeId b, NodeId c, NodeId d) {
  // Appends to the arena and returns the new index. Children are passed in already made, so every
  // child id is below its parent's, and tree_height_ok depends on that.
  Node n;
  n.kind = k;
  n.start = start;
  n.end = end;
  n.a = a;
  n.b = b;
  n.c = c;
  n.d = d;
  ast_.nodes.push_back(n);
  return static_cast<NodeId>(ast_.nodes.size() - 1);
}

NodeId Parser::make_list(Kind k, uint32_t start, uint32_t end, uint32_t m, NodeId a, NodeId b) {
  // The items pushed on scratch_ since mark m become this node's list. They are copied to the end
  // of ast_.lists and scratch_ is cut back to m, so an outer list still collecting below m is
  // untouched. With m = 3 and seven scratch entries, count is 4 and list is the arena size before
  // the copy.
  NodeId id = make(k, start, end, a, b);
  Node& n = node(id);
  n.list = static_cast<uint32_t>(ast_.lists.size());
  n.count = static_cast<uint32_t>(scratch_.size() - m);
  ast_.lists.insert(ast_.lists.end(), scratch_.begin() + m, scratch_.end());
  scratch_.resize(m);
  return id;
}

std::string_view Parser::keep(std::string s) {
  ast_.strings.push_back(std::move(s));
  return ast_.strings.back();
}

// ---------------------------------------------------------------- identifiers

void Parser::check_identifier_token(const Token& t) {
  // fail_at_token reads tok_, so t is placed there to report t's own type and span. The call
  // throws and does not return.
  if (t.type != T::Ident) {
    Token saved = tok_;
    tok_ = t;
    fail_at_token();
    (void)saved;
  }
  // The checks run in order: escaping, await, the keywords from Yield onward, then any other
  // reserved word. Each fail throws, so only the first match applies.
  if (is_reserved(t.kw)) {
    if (t.escaped) fail(t.start, messages::kEscapedKeyword);
    if (t.kw == Kw::Await) fail(t.start, messages::kUnexpectedReservedWord);
    if (t.kw >= Kw::Yield) fail(t.start, messages::kUnexpectedStrictReservedWord);
    fail(t.start, format(messages::kUnexpectedToken, t.value));
  }
}

NodeId Parser::parse_identifier_reference() {
  check_identifier_token(tok_);
  // Only references are tested against arguments_forbidden. Binding names go through
  // check_binding_name instead.
  if (tok_.kw == Kw::Arguments && ctx_.arguments_forbidden)
    fail(tok_.start, messages::kArgumentsInClassField);
  NodeId id = make(Kind::Identifier, tok_.start, tok_.end);
  node(id).text = tok_.value;
  if (tok_.escaped) node(id).flags |= F_ESCAPED;
  next();
  return id;
}

void Parser::check_binding_name(std::string_view name, uint32_t start, uint32_t end) {
  if (name == "eval" || name == "arguments")
    throw ParseFailure{SyntaxError{std::string(messages::kStrictEvalOrArguments), start, end}};
}

NodeId Parser::parse_binding_identifier() {
  check_identifier_token(tok_);
  check_binding_name(tok_.value, tok_.start, tok_.end);
  NodeId id = make(Kind::Identifier, tok_.start, tok_.end);
  node(id).text = tok_.value;
  if (tok_.escaped) node(id).flags |= F_ESCAPED;
  next();
  return id;
}

NodeId Parser::parse_identifier_name() {
  // Any identifier token is accepted, reserved words included, because no keyword check is made
  // here.
  if (!is(T::Ident)) fail_at_token();
  NodeId id = make(Kind::IdentName, tok_.start, tok_.end);
  node(id).text = tok_.value;
  if (tok_.escaped) node(id).flags |= F_ESCAPED;
  next();
  return id;
}

void Parser::check_well_formed(NodeId string_node) {
  // A lone surrogate from an escape is kept as its three-byte encoding (ED A0..BF ..).
  std::string_view s = node(string_node).text;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0)
      fail_node(string_node, messages::kExportNameUnpairedSurrogate);
  }
}

NodeId Parser::parse_module_export_name() {
  if (is(T::String)) {
    NodeId id = parse_literal_token();
    check_well_formed(id);
    return id;
  }
  return parse_identifier_name();
}

// ---------------------------------------------------------------- patterns

NodeId Parser::parse_binding_target() {
  DepthGuard guard(*this);
  uint32_t start = tok_.start;
  if (is(T::LBrack)) {
    next();
    uint32_t m = mark();
    while (!is(T::RBrack)) {
      // A bare comma is a hole: kNoNode fills its slot, so `[, a]` has two items.
      if (is(T::Comma)) {
        next();
        push(kNoNode);
        continue;
      }
      if (is(T::Ellipsis)) {
        uint32_t rs = tok_.start;
        next();
        NodeId target = parse_binding_target();
        push(make(Kind::RestElement, rs, prev_end_, target));
        // The rest element must be followed directly by `]`, so `[...a,]` fails here. The break
        // leaves `]` for the next() below.
        if (!is(T::RBrack)) fail(tok_.start, messages::kRestElementNotLast);
        break;
      }
      push(parse_binding_element());
      // A comma is required after each element unless `]` follows, which allows one trailing
      // comma, as in `[a,]`.
      if (!is(T::RBrack)) expect(T::Comma);
    }
    next();
    return make_list(Kind::ArrayPattern, start, prev_end_, m);
  }
  if (is(T::LBrace)) {
    next();
    uint32_t m = mark();
    while (!is(T::RBrace)) {
      uint32_t ps = tok_.start;
      if (is(T::Ellipsis)) {
        next();
        NodeId target = parse_binding_identifier();
        push(make(Kind::RestElement, ps, prev_end_, target));
        if (!is(T::RBrace)) fail(tok_.start, messages::kRestElementNotLast);
        break;
      }
      Token key_tok = tok_;
      bool computed = false;
      NodeId key = parse_property_key(computed, false);
      NodeId value;
      uint16_t flags = computed ? F_COMPUTED : 0;
      if (eat(T::Colon)) {
        value = parse_binding_element();
      } else {
        // Shorthand needs a plain identifier key, so `{ 'a' }` or `{ [k] }` without a colon fails
        // here. The key token, saved before parse_property_key consumed it, is checked and becomes
        // the binding.
        if (computed || key_tok.type != T::Ident) fail_at_token();
        check_identifier_token(key_tok);
        check_binding_name(key_tok.value, key_tok.start, key_tok.end);
        NodeId ident = make(Kind::Identifier, key_tok.start, key_tok.end);
        node(ident).text = key_tok.value;
        if (key_tok.escaped) node(ident).flags |= F_ESCAPED;
        value = ident;
        if (eat(T::Assign)) {
          NodeId def = parse_assign(true);
          // The default spans from the key, so `{ a = 1 }` yields an AssignmentPattern covering `a
          // = 1`.
          value = make(Kind::AssignmentPattern, key_tok.start, prev_end_, ident, def);
        }
        flags |= F_SHORTHAND;
      }
      NodeId prop = make(Kind::Property, ps, prev_end_, key, value);
      node(prop).flags = flags;
      push(prop);
      if (!is(T::RBrace)) expect(T::Comma);
    }
    next();
    return make_list(Kind::ObjectPattern, start, prev_end_, m);
  }
  return parse_binding_identifier();
}

NodeId Parser::parse_binding_element() {
  uint32_t start = tok_.start;
  NodeId target = parse_binding_target();
  if (eat(T::Assign)) {
    NodeId def = parse_assign(true);
    return make(Kind::AssignmentPattern, start, prev_end_, target, def);
  }
  return target;
}

static NodeId unwrap_parens(const Ast& ast, NodeId id) {
  while (id && ast[id].kind == Kind::Paren) id = ast[id].a;
  return id;
}

// Turns an already parsed expression into a pattern in place, changing kinds and children but
// keeping node ids. When binding is set, member targets and parentheses are refused.
NodeId Parser::to_pattern(NodeId id, bool binding) {
  DepthGuard guard(*this);
  Node& n = node(id);
  auto element = [&](NodeId e) -> NodeId {
    // Only a plain `=` becomes a default. `[a = 1] = x` converts, while `[a += 1] = x` fails. op
    // is reset to 0 as the kind changes.
    if (node(e).kind == Kind::Assign) {
      if (static_cast<Op>(node(e).op) != Op::Assign) fail_node(e, messages::kInvalidDestructuringTarget);
      node(e).kind = Kind::AssignmentPattern;
      node(e).op = 0;
      node(e).a = to_pattern(node(e).a, binding);
      return e;
    }
    return to_pattern(e, binding);
  };
  switch (n.kind) {
    case Kind::Identifier:
      check_binding_name(n.text, n.start, n.end);
      return id;
    case Kind::Member:
      if (binding) fail_node(id, messages::kInvalidDestructuringTarget);
      return id;
    case Kind::Paren: {
      NodeId inner = unwrap_parens(ast_, id);
      // Binding patterns refuse all parentheses. Assignment allows them only around an identifier
      // or a member, so `[(a)] = x` converts and `[({b})] = x` fails.
      if (binding || (node(inner).kind != Kind::Identifier && node(inner).kind != Kind::Member))
        fail_node(id, messages::kInvalidDestructuringTarget);
      return to_pattern(inner, binding);
    }
    case Kind::ObjectExpr:
    case Kind::ObjectPattern: {
      // F_TAIL is read before the kind changes, because a rest element followed by a trailing
      // comma must fail. The flag is cleared once conversion succeeds.
      bool trailing = n.has(F_TAIL);
      n.kind = Kind::ObjectPattern;
      uint32_t count = n.count, list = n.list;
      for (uint32_t i = 0; i < count; ++i) {
        NodeId item = ast_.lists[list + i];
        Node& p = node(item);
        if (p.kind == Kind::SpreadElement || p.kind == Kind::RestElement) {
          if (i + 1 != count || trailing) fail_node(item, messages::kRestElementNotLast);
          p.kind = Kind::RestElement;
          NodeId arg = unwrap_parens(ast_, p.a);
          Kind ak = node(arg).kind;
          // With parentheses removed, the rest argument must be an identifier, or a member outside
          // bindings. A binding also refuses the parentheses themselves.
          if (ak != Kind::Identifier && (binding || ak != Kind::Member)) fail_node(p.a, messages::kSpreadNotAssignable);
          if (binding && p.a != arg) fail_node(p.a, messages::kInvalidDestructuringTarget);
          node(item).a = to_pattern(p.a, binding);
          continue;
        }
        // Only Init properties that are not methods convert. Any other property kind fails.
        if (p.kind != Kind::Property || static_cast<PropKind>(p.op) != PropKind::Init || p.has(F_METHOD))
          fail_node(item, messages::kInvalidDestructuringTarget);
        NodeId v = element(p.b);
        node(item).b = v;
      }
      node(id).flags &= static_cast<uint16_t>(~F_TAIL);
      return id;
    }
    case Kind::ArrayExpr:
    case Kind::ArrayPattern: {
      bool trailing = n.has(F_TAIL);
      n.kind = Kind::ArrayPattern;
      uint32_t count = n.count, list = n.list;
      for (uint32_t i = 0; i < count; ++i) {
        NodeId item = ast_.lists[list + i];
        if (item == kNoNode) continue;
        Node& p = node(item);
        if (p.kind == Kind::SpreadElement || p.kind == Kind::RestElement) {
          if (i + 1 != count || trailing) fail_node(item, messages::kRestElementNotLast);
          // A rest element may not carry a default, so `[...a = 1] = x` fails whether the inner
          // node is still an assignment or already a pattern.
          if (node(p.a).kind == Kind::Assign || node(p.a).kind == Kind::AssignmentPattern)
            fail_node(item, messages::kRestElementInitializer);
          p.kind = Kind::RestElement;
          NodeId t = to_pattern(p.a, binding);
          node(item).a = t;
          continue;
        }
        ast_.lists[list + i] = element(item);
      }
      node(id).flags &= static_cast<uint16_t>(~F_TAIL);
      return id;
    }
    case Kind::AssignmentPattern:
      node(id).a = to_pattern(n.a, binding);
      return id;
    default:
      fail_node(id, binding ? messages::kInvalidDestructuringTarget : messages::kInvalidAssignmentTarget);
  }
}

NodeId Parser::to_simple_target(NodeId expr, std::string_view what) {
  // Parentheses are dropped and the inner node is returned, so `(a) = 1` assigns to a. `what` is
  // the caller's message for any other shape.
  NodeId inner = unwrap_parens(ast_, expr);
  Node& n = node(inner);
  if (n.kind == Kind::Identifier) {
    check_binding_name(n.text, n.start, n.end);
    return inner;
  }
  if (n.kind == Kind::Member) return inner;
  fail_node(expr, what);
}

NodeId Parser::to_assign_target(NodeId expr) {
  // Only an unparenthesized object or array literal destructures. `({a}) = 1` takes the
  // simple-target path and fails.
  Kind k = node(expr).kind;
  if (k == Kind::ObjectExpr || k == Kind::ArrayExpr) return to_pattern(expr, false);
  return to_simple_target(expr, messages::kInvalidAssignmentTarget);
}

// ---------------------------------------------------------------- functions

namespace {
// Saves the function-level state of the parser and restores it on exit.
struct FunctionState {
  // The members are set first, copying ctx and moving labels away. The body then clears the
  // moved-from labels and zeroes the counters and positions. ctx itself is left as it is, so
  // callers assign the new context only after constructing this. The destructor restores all six
  // values, even while a ParseFailure unwinds.
  explicit FunctionState(Parser& p, FnCtx& ctx, std::vector<Label>& labels, int& loops, int& breakables,
                         uint32_t& await_pos, uint32_t& yield_pos)
      : ctx_(ctx), labels_(labels), loops_(loops), breakables_(breakables), await_pos_(await_pos),
        yield_pos_(yield_pos), saved_ctx(ctx), saved_labels(std::move(labels)), saved_loops(loops),
        saved_breakables(breakables), saved_await(await_pos), saved_yield(yield_pos) {
    (void)p;
    labels.clear();
    loops = 0;
    breakables = 0;
    await_pos = kNoPos;
    yield_pos = kNoPos;
  }
  ~FunctionState() {
    ctx_ = saved_ctx;
    labels_ = std::move(saved_labels);
    loops_ = saved_loops;
    breakables_ = saved_breakables;
    await_pos_ = saved_await;
    yield_pos_ = saved_yield;
  }
  FnCtx& ctx_;
  std::vector<Label>& labels_;
  int& loops_;
  int& breakables_;
  uint32_t& await_pos_;
  uint32_t& yield_pos_;
  FnCtx saved_ctx;
  std::vector<Label> saved_labels;
  int saved_loops, saved_breakables;
  uint32_t saved_await, saved_yield;
};

bool is_simple_params(const Ast& ast, const Node& params) {
  // A list is simple when every item is a plain Identifier. A default, a pattern or a rest item
  // makes it non-simple, and an empty list is simple.
  for (uint32_t i = 0; i < params.count; ++i)
    if (ast[ast.item(params, i)].kind != Kind::Identifier) return false;
  return true;
}
}  // namespace

NodeId Parser::parse_params(uint32_t& count_out) {
  uint32_t start = tok_.start;
  expect(T::LParen);
  bool saved = ctx_.in_params;
  ctx_.in_params = true;
  uint32_t m = mark();
  while (!is(T::RParen)) {
    if (is(T::Ellipsis)) {
      uint32_t rs = tok_.start;
      next();
      NodeId target = parse_binding_target();
      // `(...a = 1)` fails here at the `=`, before the rest node is built.
      if (is(T::Assign)) fail(tok_.start, messages::kRestParameterInitializer);
      push(make(Kind::RestElement, rs, prev_end_, target));
      if (!is(T::RParen)) fail(tok_.start, messages::kRestParameterNotLast);
      break;
    }
    push(parse_binding_element());
    if (!is(T::RParen)) expect(T::Comma);
  }
  next();
  ctx_.in_params = saved;
  // This is taken before make_list truncates scratch_. A rest parameter counts as one.
  count_out = mark() - m;
  return make_list(Kind::Params, start, prev_end_, m);
}

void Parser::parse_directives(uint32_t m, bool& strict_directive) {
  (void)m;
  // Each leading string statement is parsed in full and kept. The prologue ends at the first
  // statement that is not just a string literal; for example, `'a' + b;` is kept but ends the
  // prologue.
  while (is(T::String)) {
    Token t = tok_;
    NodeId stmt = parse_statement_list_item();
    push(stmt);
    const Node& s = node(stmt);
    if (s.kind != Kind::ExprStmt || node(s.a).kind != Kind::StringLit) break;
    node(stmt).flags |= F_DIRECTIVE;
    // The raw source is compared, so only the exact spellings with double or single quotes turn
    // strict mode on. An escape inside the quotes does not.
    std::string_view raw = ast_.source.substr(t.start, t.end - t.start);
    if (raw == "\"use strict\"" || raw == "'use strict'") strict_directive = true;
  }
}

NodeId Parser::parse_function_body(NodeId params, bool is_arrow, bool& strict_directive) {
  uint32_t start = tok_.start;
  expect(T::LBrace);
  uint32_t m = mark();
  strict_directive = false;
  parse_directives(m, strict_directive);
  while (!is(T::RBrace)) {
    if (is(T::Eof)) fail_at_token();
    push(parse_statement_list_item());
  }
  next();
  // This is checked after the whole body is read, and the error points at the body's `{`.
  if (strict_directive && !is_simple_params(ast_, node(params)))
    fail(start, messages::kUseStrictNonSimpleParameters);
  (void)is_arrow;
  return make_list(Kind::Block, start, prev_end_, m);
}

NodeId Parser::parse_function(uint32_t start, bool is_decl, bool is_async, bool id_optional) {
  DepthGuard guard(*this);
  expect_kw(Kw::Function);
  bool gen = eat(T::Star);
  NodeId id = kNoNode;
  // With id_optional set and `(` next, the function has no name. Otherwise a declaration always
  // reads a name, and an expression reads one unless `(` follows.
  if (!(id_optional && is(T::LParen))) {
    if (is_decl || !is(T::LParen)) id = parse_binding_identifier();
  }
  // The name was parsed before this point, under the enclosing context.
  FunctionState state(*this, ctx_, labels_, loop_depth_, breakable_depth_, await_pos_, yield_pos_);
  ctx_ = FnCtx::function(is_async, gen);
  uint32_t count = 0;
  NodeId params = parse_params(count);
  bool strict = false;
  NodeId body = parse_function_body(params, false, strict);
  NodeId fn = make(is_decl ? Kind::FunctionDecl : Kind::FunctionExpr, start, prev_end_, id, params, body);
  node(fn).flags = static_cast<uint16_t>((is_async ? F_ASYNC : 0) | (gen ? F_GENERATOR : 0));
  return fn;
}

NodeId Parser::parse_method_function(uint32_t start, bool is_async, bool is_generator, MethodKind kind,
                                     bool derived) {
  DepthGuard guard(*this);
  FunctionState state(*this, ctx_, labels_, loop_depth_, breakable_depth_, await_pos_, yield_pos_);
  // Only a constructor in a class with an extends clause gets the derived flag.
  ctx_ = FnCtx::method(is_async, is_generator, kind == MethodKind::Constructor && derived);
  uint32_t count = 0;
  uint32_t pstart = tok_.start;
  NodeId params = parse_params(count);
  if (kind == MethodKind::Get && count != 0) fail(pstart, messages::kGetterParameters);
  if (kind == MethodKind::Set) {
    if (count != 1) fail(pstart, messages::kSetterParameterCount);
    if (node(ast_.item(node(params), 0)).kind == Kind::RestElement)
      fail(pstart, messages::kSetterRestParameter);
  }
  bool strict = false;
  NodeId body = parse_function_body(params, false, strict);
  NodeId fn = make(Kind::FunctionExpr, start, prev_end_, kNoNode, params, body);
  node(fn).flags = static_cast<uint16_t>((is_async ? F_ASYNC : 0) | (is_generator ? F_GENERATOR : 0));
  return fn;
}

NodeId Parser::parse_arrow_rest(uint32_t start, NodeId params, bool is_async) {
  DepthGuard guard(*this);
  // Read before anything else is parsed, so last_assign_in_ carries the enclosing expression's
  // setting into a concise body.
  bool in = last_assign_in_;
  // The arrow must be on the same line as its parameters, so a line break before `=>` fails.
  if (!is(T::Arrow) || tok_.nl_before) fail_at_token();
  next();
  FunctionState state(*this, ctx_, labels_, loop_depth_, breakable_depth_, await_pos_, yield_pos_);
  // FnCtx::arrow receives the enclosing context, which is still in ctx_ because FunctionState
  // leaves it unchanged until this assignment.
  ctx_ = FnCtx::arrow(ctx_, is_async);
  NodeId body;
  uint16_t flags = is_async ? F_ASYNC : 0;
  if (is(T::LBrace)) {
    bool strict = false;
    body = parse_function_body(params, true, strict);
  } else {
    body = parse_assign(in);
    flags |= F_EXPR_BODY;
  }
  NodeId fn = make(Kind::ArrowFunction, start, prev_end_, kNoNode, params, body);
  node(fn).flags = flags;
  return fn;
}

// ---------------------------------------------------------------- classes

NodeId Parser::parse_class(uint32_t start, bool is_decl, bool id_optional) {
  DepthGuard guard(*this);
  expect_kw(Kw::Class);
  NodeId id = kNoNode;
  // A name is read unless `extends` comes first. A declaration without a name fails unless
  // id_optional is set.
  if (is(T::Ident) && !is_kw(Kw::Extends)) {
    id = parse_binding_identifier();
  } else if (is_decl && !id_optional) {
    fail_at_token();
  }
  NodeId super_class = kNoNode;
  if (eat_kw(Kw::Extends)) {
    super_class = parse_lhs(nullptr);
    // An extends clause that parses as an arrow function, such as `class A extends () => {}`, is
    // reported as an unexpected `=>`.
    if (node(super_class).kind == Kind::ArrowFunction) fail_node(super_class, format(messages::kUnexpectedToken, "=>"));
  }
  bool derived = super_class != kNoNode;
  expect(T::LBrace);
  // The private scope opens before the body so elements can declare into it, and it closes after
  // `}` to resolve the names used inside.
  private_scopes_.emplace_back();
  uint32_t m = mark();
  bool has_constructor = false;
  while (!is(T::RBrace)) {
    if (eat(T::Semi)) continue;
    uint32_t element_start = tok_.start;
    // `static` followed by `{` starts a static block. Every other use of static is left to
    // parse_class_element.
    if (is_kw(Kw::Static) && peek_token().type == T::LBrace) {
      push(parse_static_block(element_start));
    } else {
      push(parse_class_element(element_start, derived, has_constructor));
    }
  }
  next();
  close_private_scope();
  return make_list(is_decl ? Kind::ClassDecl : Kind::ClassExpr, start, prev_end_, m, id, super_class);
}

// `static { ... }`, at `static`.
NodeId Parser::parse_static_block(uint32_t start) {
  next();
  next();
  FunctionState state(*this, ctx_, labels_, loop_depth_, breakable_depth_, await_pos_, yield_pos_);
  ctx_ = FnCtx::static_block();
  uint32_t m = mark();
  while (!is(T::RBrace)) {
    if (is(T::Eof)) fail_at_token();
    push(parse_statement_list_item());
  }
  next();
  return make_list(Kind::StaticBlock, start, prev_end_, m);
}

namespace {

// After `static`, `async`, `get` or `set`: true when the word is a modifier,
// false when it is the element's own name (a method, field or initializer
// follows it directly).
bool modifier_follows(const Token& next) {
  // So `static()`, `get = 1`, `async;` and `set }` declare elements named static, get, async and
  // set.
  return next.type != T::LParen && next.type != T::Assign && next.type != T::Semi && next.type != T::RBrace;
}

// A non-computed, public key spelt `name` as an identifier or a string.
bool is_plain_key(const Node& key, bool computed, std::string_view name) {
  // A string key counts, so `'constructor'() {}` is the constructor, but a computed
  // ['constructor'] is not.
  return !computed && key.kind != Kind::PrivateName && key.text == name &&
         (key.kind == Kind::IdentName || key.kind == Kind::StringLit);
}

}  // namespace

// A method or a field of a class body.
NodeId Parser::parse_class_element(uint32_t start, bool derived, bool& has_constructor) {
  bool is_static = false;
  // Modifiers are read in a fixed order: static, async, `*`, then get or set.
  if (is_kw(Kw::Static) && modifier_follows(peek_token())) {
    next();
    is_static = true;
  }
  bool is_async = false, is_gen = false;
  MethodKind kind = MethodKind::Method;
  if (is_kw(Kw::Async)) {
    Token nt = peek_token();
    // A line break after async makes async the element's name instead of a modifier.
    if (!nt.nl_before && modifier_follows(nt)) {
      next();
      is_async = true;
    }
  }
  if (eat(T::Star)) is_gen = true;
  // get and set act as modifiers only without async or `*`. In `async get x(){}`, get becomes the
  // key and the following x then fails as a field.
  if (!is_async && !is_gen && (is_kw(Kw::Get) || is_kw(Kw::Set)) && modifier_follows(peek_token())) {
    kind = is_kw(Kw::Get) ? MethodKind::Get : MethodKind::Set;
    next();
  }
  Token key_tok = tok_;
  bool computed = false;
  NodeId key = parse_property_key(computed, true);
  bool is_private = node(key).kind == Kind::PrivateName;
  std::string_view key_name = node(key).text;
  bool named_ctor = is_plain_key(node(key), computed, "constructor");
  bool static_prototype = is_static && is_plain_key(node(key), computed, "prototype");
  // The name text has no `#`, so the check compares against plain constructor.
  if (is_private && key_name == "constructor") fail(key_tok.start, messages::kPrivateConstructor);
  uint16_t flags = static_cast<uint16_t>((is_static ? F_STATIC : 0) | (computed ? F_COMPUTED : 0));

  if (is(T::LParen)) {
    // Only a non-static plain constructor key becomes the constructor and is checked for accessor,
    // generator, async and duplicate. A static one stays an ordinary method.
    if (named_ctor && !is_static) {
      if (kind != MethodKind::Method) fail(key_tok.start, messages::kConstructorAccessor);
      if (is_gen) fail(key_tok.start, messages::kConstructorGenerator);
      if (is_async) fail(key_tok.start, messages::kConstructorAsync);
      if (has_constructor) fail(key_tok.start, messages::kDuplicateConstructor);
      has_constructor = true;
      kind = MethodKind::Constructor;
    }
    if (static_prototype) fail(key_tok.start, messages::kStaticPrototype);
    NodeId fn = parse_method_function(tok_.start, is_async, is_gen, kind, derived);
    NodeId md = make(Kind::MethodDef, start, prev_end_, key, fn);
    node(md).op = static_cast<uint8_t>(kind);
    node(md).flags = flags;
    // Private methods register with their accessor kind, so a getter and a setter of one name can
    // pair.
    if (is_private) {
      PrivateKind pk = kind == MethodKind::Get   ? PrivateKind::kGetter
                       : kind == MethodKind::Set ? PrivateKind::kSetter
                                                 : PrivateKind::kFieldOrMethod;
      declare_private_name(key_name, pk, is_static, key_tok.start);
    }
    return md;
  }

  // Without `(` the element is a field, so any modifier other than static fails at the current
  // token.
  if (is_async || is_gen || kind != MethodKind::Method) fail_at_token();
  if (named_ctor) fail(key_tok.start, messages::kFieldNamedConstructor);
  if (static_prototype) fail(key_tok.start, messages::kStaticPrototype);
  if (is_private) declare_private_name(key_name, PrivateKind::kFieldOrMethod, is_static, key_tok.start);
  NodeId value = kNoNode;
  if (eat(T::Assign)) {
    // The initializer runs in its own state with the field-initializer context, and that state
    // ends before consume_semicolon.
    FunctionState state(*this, ctx_, labels_, loop_depth_, breakable_depth_, await_pos_, yield_pos_);
    ctx_ = FnCtx::field_initializer();
    value = parse_assign(true);
  }
  consume_semicolon();
  NodeId pd = make(Kind::PropertyDef, start, prev_end_, key, value);
  node(pd).flags = flags;
  return pd;
}

// A private name may be declared once, except that a getter and a setter of
// the same placement (both static or both not) make one pair.
void Parser::declare_private_name(std::string_view name, PrivateKind kind, bool is_static, uint32_t pos) {
  auto& scope = private_scopes_.back();
  bool paired = false;
  // The loop continues after a pairing to check the remaining entries. get #x followed by set #x
  // becomes one kAccessorPair. A third #x then fails because that entry is no longer a getter or
  // setter, and static get #x with a non-static set #x fails as well.
  for (auto& d : scope.declared) {
    if (d.name != name) continue;
    bool completes_pair = (kind == PrivateKind::kGetter && d.kind == PrivateKind::kSetter) ||
                          (kind == PrivateKind::kSetter && d.kind == PrivateKind::kGetter);
    if (completes_pair && d.is_static == is_static) {
      d.kind = PrivateKind::kAccessorPair;
      paired = true;
      continue;
    }
    fail(pos, format(messages::kPrivateAlreadyDeclared, name));
  }
  if (!paired) scope.declared.push_back({name, kind, is_static});
}

// At the end of a class body: private names used in it and declared nowhere
// in it move out to the enclosing class, or fail at the outermost one.
void Parser::close_private_scope() {
  // The scope is moved out before popping, so the enclosing scope is back() when names are
  // forwarded.
  PrivateScope scope = std::move(private_scopes_.back());
  private_scopes_.pop_back();
  for (auto& [name, pos] : scope.used) {
    bool found = false;
    for (auto& d : scope.declared)
      if (d.name == name) found = true;
    if (found) continue;
    // A class nested in one that declares #a may use it: the name moves out here and is found when
    // the outer class closes.
    if (private_scopes_.empty()) fail(pos, format(messages::kPrivateUndeclared, name));
    private_scopes_.back().used.emplace_back(name, pos);
  }
}

// ---------------------------------------------------------------- entry

NodeId Parser::parse_program() {
  next();
  uint32_t m = mark();
  bool strict = false;
  parse_directives(m, strict);
  while (!is(T::Eof)) push(parse_module_item());
  // The Program node spans the whole source, from 0 to its size.
  return make_list(Kind::Program, 0, static_cast<uint32_t>(ast_.source.size()), m);
}

}  // namespace detail

namespace {

// Heights in one pass over the arena: children always precede their parents.
bool tree_height_ok(const Ast& ast) {
  std::vector<uint16_t> height(ast.nodes.size(), 0);
  for (NodeId id = 1; id < ast.nodes.size(); ++id) {
    const Node& n = ast.nodes[id];
    uint32_t h = 0, h_rest = 0;  // over all children, over all but the first
    for_each_child(ast, n, [&](NodeId c) {
      // Ids only grow from child to parent, since make appends children first. A child at or after
      // its parent is treated as an internal fault, not a syntax error.
      if (c >= id) throw InternalFault("javascript syntax tree is not bottom-up");
      h = std::max<uint32_t>(h, height[c]);
      if (c != n.a) h_rest = std::max<uint32_t>(h_rest, height[c]);
    });
    // ... as are access chains, the head and each link's other children one level down.
    if (is_access_chain(n.kind) && is_access_chain(ast.nodes[n.a].kind))
      h = std::max<uint32_t>(height[n.a] - 1, h_rest);
    // Walks follow operator chains by iteration: a left operand that is itself
    // such an operator adds no level.
    if (is_operator_chain(n.kind) && is_operator_chain(ast.nodes[n.a].kind))
      h = std::max<uint32_t>(height[n.a] - 1, height[n.b]);
    // ... and the alternative of an `if` or `?:` is walked in place of its parent.
    if (has_tail_alternative(n.kind) && n.c)
      h = std::max<uint32_t>(std::max(height[n.a], height[n.b]), height[n.c] - 1u);
    // As an example, take an operator chain a + b + c. The identifiers have height 1 and the inner
    // sum has 2. The outer sum gets max(2 - 1, 1) + 1 = 2, so a chain of any length stays at 2. A
    // real child has height at least 1, so the subtractions never wrap.
    if (h + 1 > limits::kMaxJsTreeHeight) return false;
    height[id] = static_cast<uint16_t>(h + 1);
  }
  return true;
}

}  // namespace

// The checks run in order: source length, UTF-8, the parse, then the tree height, and each returns
// its own error.
Expected<Ast, SyntaxError> parse_module(std::string_view source) {
  Ast ast;
  // Keeping the size below 0xFFFFFFF0 leaves room in uint32_t positions, such as an end one past
  // the last byte.
  if (source.size() >= 0xFFFFFFF0u) return unexpected(SyntaxError{std::string(messages::kSourceTooLong), 0, 0});
  std::size_t bad = utf8::first_invalid(source);
  // The error spans the first invalid byte, for example 5..6 when byte 5 is the first bad one.
  if (bad != source.size())
    return unexpected(SyntaxError{std::string(messages::kInvalidUtf8), static_cast<uint32_t>(bad), static_cast<uint32_t>(bad + 1)});
  try {
    // The parser is built inside the try, so a ParseFailure from any stage of parsing becomes the
    // returned error.
    detail::Parser parser(ast, source);
    ast.root = parser.parse_program();
  } catch (ParseFailure& f) {
    return unexpected(std::move(f.error));
  }
  if (!tree_height_ok(ast)) return unexpected(SyntaxError{std::string(messages::kNestingTooDeep), 0, 0});
  return ast;
}

}  // namespace velmo::js
