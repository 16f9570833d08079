// Statements, declarations and module items.
#include <algorithm>

#include "platform/javascript/messages.h"
#include "platform/javascript/parser_impl.h"
#include "platform/strings.h"

namespace velmo::js::detail {

// Reads one item of a block, switch case or program body, where declarations are allowed. Only an
// unescaped keyword can start a declaration; anything else goes to parse_statement, which rejects
// these same declarations in single-statement positions.
NodeId Parser::parse_statement_list_item() {
  uint32_t start = tok_.start;
  if (is(T::Ident) && !tok_.escaped) {
    switch (tok_.kw) {
      case Kw::Function: return parse_function(start, true, false, false);
      case Kw::Class: return parse_class(start, true, false);
      case Kw::Let:
      case Kw::Const: {
        // Passing in=true and for_head=false makes parse_var_decl demand an initializer for
        // `const` and for destructuring targets.
        NodeId d = parse_var_decl(tok_.kw == Kw::Let ? VarKind::Let : VarKind::Const, true, false);
        consume_semicolon();
        // parse_var_decl ends the node at its last declarator, so the end is widened to cover the
        // semicolon that consume_semicolon just read.
        node(d).end = prev_end_;
        return d;
      }
      case Kw::Async: {
        // `async` starts a function declaration only when the next token is an unescaped
        // `function` with no line break before it. Otherwise `async` is an identifier or an async
        // arrow, and the expression path handles it.
        Token nt = peek_token();
        if (nt.type == T::Ident && nt.kw == Kw::Function && !nt.escaped && !nt.nl_before) {
          // Only `async` is consumed here; `start` still points at it, so the function node spans
          // from `async`.
          next();
          return parse_function(start, true, true, false);
        }
        break;
      }
      default: break;
    }
  }
  return parse_statement();
}

NodeId Parser::parse_module_item() {
  if (is_kw(Kw::Import)) {
    Token nt = peek_token();
    // `import(` and `import.` begin expressions, not declarations, so those fall through to the
    // statement path.
    if (nt.type != T::LParen && nt.type != T::Dot) return parse_import();
  }
  if (is_kw(Kw::Export)) return parse_export();
  return parse_statement_list_item();
}

NodeId Parser::parse_block() {
  uint32_t start = tok_.start;
  expect(T::LBrace);
  uint32_t m = mark();
  while (!is(T::RBrace)) {
    // Without this check, an unclosed block would loop forever at end of input.
    if (is(T::Eof)) fail_at_token();
    push(parse_statement_list_item());
  }
  next();
  return make_list(Kind::Block, start, prev_end_, m);
}

// Parses a statement in a position where declarations are not allowed; anything that is not a
// keyword statement ends as a labelled or expression statement.
NodeId Parser::parse_statement() {
  // Each nested statement adds a level, so deeply nested blocks or `if` chains fail with a message
  // instead of exhausting the stack.
  DepthGuard guard(*this);
  uint32_t start = tok_.start;
  switch (tok_.type) {
    case T::LBrace: return parse_block();
    case T::Semi: next(); return make(Kind::Empty, start, prev_end_);
    case T::Ident:
      // An escaped word that is a reserved keyword is an error. Any other escaped word is read as
      // a plain identifier, never as a contextual keyword.
      if (tok_.escaped) {
        if (is_reserved(tok_.kw)) fail(start, messages::kEscapedKeyword);
        break;
      }
      switch (tok_.kw) {
        case Kw::Var: {
          NodeId d = parse_var_decl(VarKind::Var, true, false);
          consume_semicolon();
          node(d).end = prev_end_;
          return d;
        }
        case Kw::If: return parse_if();
        case Kw::For: return parse_for();
        case Kw::While: return parse_while();
        case Kw::Do: return parse_do_while();
        case Kw::Continue: return parse_break_continue(false);
        case Kw::Break: return parse_break_continue(true);
        case Kw::Return: return parse_return();
        // `with` is always rejected. fail does not return, so this case and the failing cases
        // below never fall through.
        case Kw::With: fail(start, messages::kStrictWith);
        case Kw::Switch: return parse_switch();
        case Kw::Throw: return parse_throw();
        case Kw::Try: return parse_try();
        case Kw::Debugger:
          next();
          consume_semicolon();
          return make(Kind::Debugger, start, prev_end_);
        case Kw::Function:
          fail(start, messages::kStrictFunctionPosition);
        case Kw::Class:
        // `class`, `let` and `const` are lexical declarations and cannot be the body of `if`, a
        // loop or a label.
        case Kw::Let:
        case Kw::Const:
          fail(start, messages::kLexicalInSingleStatement);
        case Kw::Async: {
          Token nt = peek_token();
          if (nt.type == T::Ident && nt.kw == Kw::Function && !nt.escaped && !nt.nl_before)
            fail(start, messages::kAsyncFunctionPosition);
          break;
        }
        // Only an import declaration is rejected here; dynamic `import(...)` and `import.meta` go
        // on to the expression path.
        case Kw::Import: {
          Token nt = peek_token();
          if (nt.type != T::LParen && nt.type != T::Dot)
            fail(start, messages::kImportOutsideModule);
          break;
        }
        case Kw::Export:
          fail(start, format(messages::kUnexpectedToken, "export"));
        default: break;
      }
      break;
    default: break;
  }
  return parse_labeled_or_expression();
}

// A label is recognised by one token of lookahead: an unreserved identifier followed by `:`.
// Anything else is read as an expression statement.
NodeId Parser::parse_labeled_or_expression() {
  uint32_t start = tok_.start;
  if (is(T::Ident) && !is_reserved(tok_.kw)) {
    Token nt = peek_token();
    if (nt.type == T::Colon) {
      Token label_tok = tok_;
      NodeId label = parse_identifier_name();
      next();  // ':'
      // A label may not repeat the name of a label that encloses it.
      for (const auto& l : labels_)
        if (l.name == label_tok.value) fail(label_tok.start, format(messages::kLabelRedeclared, label_tok.value));
      if (is_kw(Kw::Function)) fail(tok_.start, messages::kStrictFunctionPosition);
      bool loop = is_kw(Kw::For) || is_kw(Kw::While) || is_kw(Kw::Do);
      // The label starts as non-loop. Its span start and body start let the loop below find chains
      // of labels.
      labels_.push_back({label_tok.value, false, start, tok_.start});
      if (loop) {
        // This label and the labels directly before it name the loop.
        uint32_t at = tok_.start;
        // Walks back through directly adjacent labels. For `a: b: while (1)`, `b` has body_start
        // 6, which equals `at`, so it is marked and `at` becomes 3. Then `a` has body_start 3, so
        // it is marked too. Both names are then valid for `continue`.
        for (std::size_t i = labels_.size(); i-- > 0;) {
          if (labels_[i].body_start != at) break;
          labels_[i].loop = true;
          at = labels_[i].label_start;
        }
      }
      NodeId body = parse_statement();
      // A label is only visible inside its own statement, so it is popped as soon as the body is
      // parsed.
      labels_.pop_back();
      return make(Kind::Labeled, start, prev_end_, label, body);
    }
  }
  NodeId expr = parse_expression(true);
  consume_semicolon();
  return make(Kind::ExprStmt, start, prev_end_, expr);
}

// Parses a var, let or const declaration from its keyword through its comma-separated declarators.
// The caller consumes any semicolon.
NodeId Parser::parse_var_decl(VarKind kind, bool in, bool for_head) {
  uint32_t start = tok_.start;
  // Consumes the `var`, `let` or `const` keyword itself.
  next();
  uint32_t m = mark();
  while (true) {
    uint32_t ds = tok_.start;
    NodeId target = parse_binding_target();
    NodeId init = kNoNode;
    if (eat(T::Assign)) {
      // `in` is passed down so that, in a for head, an initializer stops before the `in` keyword.
      init = parse_assign(in);
    } else if (!for_head) {
      if (kind == VarKind::Const) fail(tok_.start, messages::kConstWithoutInitializer);
      if (node(target).kind != Kind::Identifier) fail(tok_.start, messages::kDestructuringWithoutInitializer);
    }
    push(make(Kind::VarDeclarator, ds, prev_end_, target, init));
    if (!eat(T::Comma)) break;
  }
  NodeId d = make_list(Kind::VarDecl, start, prev_end_, m);
  // The declaration kind is kept in `op` so later passes can tell var, let and const apart.
  node(d).op = static_cast<uint8_t>(kind);
  return d;
}

NodeId Parser::parse_if() {
  // An `else if` chain is read by iteration: each link's start, test and
  // consequent wait on the scratch stack, and the links are built inside out.
  uint32_t m = mark();
  NodeId alt = kNoNode;
  while (true) {
    uint32_t start = tok_.start;
    next();
    expect(T::LParen);
    NodeId test = parse_expression(true);
    expect(T::RParen);
    NodeId cons = parse_statement();
    push(start);
    push(test);
    push(cons);
    if (!eat_kw(Kw::Else)) break;
    if (is_kw(Kw::If)) continue;
    alt = parse_statement();
    break;
  }
  // Each link takes three scratch slots and is built from the top down, innermost first. For `if
  // (a) x; else if (b) y; else z;` the slots hold [s1,a,x,s2,b,y] and alt is z. The first pass
  // builds If(b,y,z), and the second builds If(a,x, that). Every link ends at the end of the whole
  // chain.
  for (uint32_t i = mark(); i > m; i -= 3) alt = make(Kind::If, scratch_[i - 3], prev_end_, scratch_[i - 2], scratch_[i - 1], alt);
  // Drops the start, test and consequent slots so the caller's scratch list is as it was.
  scratch_.resize(m);
  return alt;
}

// Raising both counters lets an unlabelled `break` or `continue` inside the body pass
// parse_break_continue's checks.
NodeId Parser::parse_loop_body() {
  ++loop_depth_;
  ++breakable_depth_;
  NodeId body = parse_statement();
  --loop_depth_;
  --breakable_depth_;
  return body;
}

NodeId Parser::parse_for() {
  uint32_t start = tok_.start;
  next();
  bool is_await = false;
  // `for await` is only allowed where `await` is an expression and outside formal parameters. Its
  // position is recorded like an await expression's, for the cover checks.
  if (is_kw(Kw::Await)) {
    if (!ctx_.await_expr) fail(tok_.start, messages::kUnexpectedReservedWord);
    if (ctx_.in_params) fail(tok_.start, messages::kAwaitInAsyncParameters);
    if (await_pos_ == kNoPos) await_pos_ = tok_.start;
    is_await = true;
    next();
  }
  expect(T::LParen);
  NodeId init = kNoNode;
  if (is(T::Semi)) {
    // `for await` needs an `of` head, so a plain three-part head is an error.
    if (is_await) fail_at_token();
  } else if (is_kw(Kw::Var) || is_kw(Kw::Let) || is_kw(Kw::Const)) {
    VarKind kind = is_kw(Kw::Var) ? VarKind::Var : is_kw(Kw::Let) ? VarKind::Let : VarKind::Const;
    // in=false keeps an initializer from swallowing the `in` of a for-in head.
    init = parse_var_decl(kind, false, true);
    bool of = is_kw(Kw::Of);
    bool in = is_kw(Kw::In);
    const Node& d = node(init);
    if (of || in) {
      if (in && is_await) fail_at_token();
      // A for-in or for-of head must declare exactly one binding and give it no initializer.
      if (d.count != 1)
        fail(d.start, format(messages::kLoopSingleBinding, of ? "for-of" : "for-in"));
      if (node(ast_.item(d, 0)).b != kNoNode)
        fail(d.start, format(messages::kLoopInitializer, of ? "for-of" : "for-in"));
      next();
      // The right side of for-of is a single assignment expression. For-in accepts a full comma
      // expression.
      NodeId right = of ? parse_assign(true) : parse_expression(true);
      expect(T::RParen);
      NodeId body = parse_loop_body();
      NodeId id = make(of ? Kind::ForOf : Kind::ForIn, start, prev_end_, init, right, body);
      if (is_await) node(id).flags |= F_AWAIT;
      return id;
    }
    if (is_await) fail_at_token();
    for (uint32_t i = 0; i < d.count; ++i) {
      const Node& decl = node(ast_.item(d, i));
      // The initializer checks skipped by parse_var_decl in a for head are applied here. In a
      // plain for loop, only a non-const identifier may omit its initializer.
      if (decl.b == kNoNode && (kind == VarKind::Const || node(decl.a).kind != Kind::Identifier))
        fail(decl.start, kind == VarKind::Const ? messages::kConstWithoutInitializer
                                                : messages::kDestructuringWithoutInitializer);
    }
  } else {
    uint32_t es = tok_.start;
    Token first = tok_;
    Cover cv;
    // The head is parsed with a Cover because an object or array literal here may turn out to be a
    // destructuring target.
    NodeId expr = parse_assign(false, &cv);
    bool of = is_kw(Kw::Of);
    bool in = is_kw(Kw::In);
    if ((of || in) && !(in && is_await)) {
      // `for (async of ...)` is rejected when the whole left side is the bare identifier `async`.
      // The `for await` form is exempt.
      if (of && !is_await && first.type == T::Ident && first.kw == Kw::Async && !first.escaped &&
          node(expr).kind == Kind::Identifier && node(expr).start == first.start)
        fail(first.start, messages::kForOfAsync);
      NodeId target = expr;
      Kind k = node(expr).kind;
      // Literals become assignment patterns. Anything else must be a simple target such as an
      // identifier or a member access.
      if (k == Kind::ObjectExpr || k == Kind::ArrayExpr) {
        target = to_pattern(expr, false);
      } else {
        target = to_simple_target(expr, format(messages::kInvalidLoopTarget, of ? "for-of" : "for-in"));
      }
      next();
      NodeId right = of ? parse_assign(true) : parse_expression(true);
      expect(T::RParen);
      NodeId body = parse_loop_body();
      NodeId id = make(of ? Kind::ForOf : Kind::ForIn, start, prev_end_, target, right, body);
      if (is_await) node(id).flags |= F_AWAIT;
      return id;
    }
    if (is_await) fail_at_token();
    // Cover errors such as `{ a = 1 }` are only reported once the head is known not to be a loop
    // target, where those forms would be valid.
    if (cv.shorthand_init != kNoPos) fail(cv.shorthand_init, messages::kInvalidShorthandInitializer);
    if (cv.proto_dup != kNoPos) fail(cv.proto_dup, messages::kDuplicateProto);
    // A comma expression in the init slot is gathered into a Sequence, starting with the already
    // parsed first element.
    if (is(T::Comma)) {
      uint32_t m = mark();
      push(expr);
      while (eat(T::Comma)) push(parse_assign(false));
      expr = make_list(Kind::Sequence, es, prev_end_, m);
    }
    init = expr;
  }
  expect(T::Semi);
  // The test and update parts are both optional: `for (;;)` gives kNoNode for each.
  NodeId test = is(T::Semi) ? kNoNode : parse_expression(true);
  expect(T::Semi);
  NodeId update = is(T::RParen) ? kNoNode : parse_expression(true);
  expect(T::RParen);
  NodeId body = parse_loop_body();
  return make(Kind::For, start, prev_end_, init, test, update, body);
}

NodeId Parser::parse_while() {
  uint32_t start = tok_.start;
  next();
  expect(T::LParen);
  NodeId test = parse_expression(true);
  expect(T::RParen);
  NodeId body = parse_loop_body();
  return make(Kind::While, start, prev_end_, test, body);
}

NodeId Parser::parse_do_while() {
  uint32_t start = tok_.start;
  next();
  NodeId body = parse_loop_body();
  expect_kw(Kw::While);
  expect(T::LParen);
  NodeId test = parse_expression(true);
  expect(T::RParen);
  eat(T::Semi);  // a do-while statement ends itself
  return make(Kind::DoWhile, start, prev_end_, body, test);
}

NodeId Parser::parse_return() {
  uint32_t start = tok_.start;
  // A top-level `return` is always rejected, because only function bodies set in_function.
  if (!ctx_.in_function) fail(start, messages::kIllegalReturn);
  next();
  NodeId arg = kNoNode;
  // A line break after `return` ends the statement, so `return\nx` returns nothing and `x` becomes
  // the next statement.
  if (!is(T::Semi) && !is(T::RBrace) && !is(T::Eof) && !tok_.nl_before) arg = parse_expression(true);
  consume_semicolon();
  return make(Kind::Return, start, prev_end_, arg);
}

NodeId Parser::parse_break_continue(bool is_break) {
  uint32_t start = tok_.start;
  next();
  NodeId label = kNoNode;
  // A label must be on the same line as `break` or `continue`. A reserved word there is not taken
  // as a label.
  if (is(T::Ident) && !tok_.nl_before && !is_reserved(tok_.kw)) {
    Token lt = tok_;
    label = parse_identifier_name();
    const Label* found = nullptr;
    for (const auto& l : labels_)
      if (l.name == lt.value) found = &l;
    if (!found) fail(lt.start, format(messages::kUndefinedLabel, lt.value));
    // `continue` may only name a label whose statement is a loop, including labels chained
    // directly before a loop.
    if (!is_break && !found->loop) fail(lt.start, format(messages::kContinueNotIteration, lt.value));
  } else if (is_break ? breakable_depth_ == 0 : loop_depth_ == 0) {
    fail(start, is_break ? messages::kIllegalBreak : messages::kIllegalContinue);
  }
  consume_semicolon();
  return make(is_break ? Kind::Break : Kind::Continue, start, prev_end_, label);
}

NodeId Parser::parse_throw() {
  uint32_t start = tok_.start;
  next();
  // Unlike `return`, a line break right after `throw` is an error, not an automatic semicolon.
  if (tok_.nl_before) fail(start, messages::kNewlineAfterThrow);
  NodeId arg = parse_expression(true);
  consume_semicolon();
  return make(Kind::Throw, start, prev_end_, arg);
}

NodeId Parser::parse_try() {
  uint32_t start = tok_.start;
  next();
  NodeId block = parse_block();
  NodeId handler = kNoNode, finalizer = kNoNode;
  if (is_kw(Kw::Catch)) {
    uint32_t cs = tok_.start;
    next();
    NodeId param = kNoNode;
    // The catch binding is optional, so `catch { }` gives a handler with param kNoNode.
    if (eat(T::LParen)) {
      param = parse_binding_target();
      expect(T::RParen);
    }
    NodeId body = parse_block();
    handler = make(Kind::CatchClause, cs, prev_end_, param, body);
  }
  if (eat_kw(Kw::Finally)) finalizer = parse_block();
  // At least one of `catch` and `finally` must follow the try block.
  if (!handler && !finalizer) fail(tok_.start, messages::kTryWithoutHandler);
  return make(Kind::Try, start, prev_end_, block, handler, finalizer);
}

NodeId Parser::parse_switch() {
  uint32_t start = tok_.start;
  next();
  expect(T::LParen);
  NodeId disc = parse_expression(true);
  expect(T::RParen);
  expect(T::LBrace);
  uint32_t m = mark();
  bool has_default = false;
  // Raised for the case bodies only, so `break` is allowed inside the switch but `continue` still
  // needs a loop.
  ++breakable_depth_;
  while (!is(T::RBrace)) {
    uint32_t cs = tok_.start;
    NodeId test = kNoNode;
    if (eat_kw(Kw::Case)) {
      test = parse_expression(true);
    } else if (is_kw(Kw::Default)) {
      if (has_default) fail(cs, messages::kDuplicateDefault);
      has_default = true;
      next();
    } else {
      fail_at_token();
    }
    expect(T::Colon);
    uint32_t cm = mark();
    // A case body runs until the next `case`, `default` or closing brace. Falling into end of
    // input is an error.
    while (!is(T::RBrace) && !is_kw(Kw::Case) && !is_kw(Kw::Default)) {
      if (is(T::Eof)) fail_at_token();
      push(parse_statement_list_item());
    }
    // The test sits in the list's first slot; a `default` clause leaves it kNoNode.
    push(make_list(Kind::SwitchCase, cs, prev_end_, cm, test));
  }
  --breakable_depth_;
  next();
  return make_list(Kind::Switch, start, prev_end_, m, disc);
}

// ---------------------------------------------------------------- modules

void Parser::add_export_name(NodeId name_node) {
  // Exported names are checked by a linear scan of every name so far in the module. A repeat,
  // including a second `default`, fails at that name.
  std::string_view name = node(name_node).text;
  for (auto n : export_names_)
    if (n == name) fail_node(name_node, format(messages::kDuplicateExport, name));
  export_names_.push_back(name);
}

// Collects every bound name in an exported destructuring pattern. Defaults and property keys are
// skipped, and other node kinds add nothing.
void Parser::add_export_names_of_pattern(NodeId p) {
  if (p == kNoNode) return;
  const Node& n = node(p);
  switch (n.kind) {
    case Kind::Identifier: add_export_name(p); return;
    case Kind::AssignmentPattern: add_export_names_of_pattern(n.a); return;
    case Kind::RestElement: add_export_names_of_pattern(n.a); return;
    // A property's value (`b`) holds the binding; its key is not exported.
    case Kind::Property: add_export_names_of_pattern(n.b); return;
    case Kind::ObjectPattern:
    case Kind::ArrayPattern:
      for (uint32_t i = 0; i < n.count; ++i) add_export_names_of_pattern(ast_.item(n, i));
      return;
    default: return;
  }
}

// Handles `import "m"`, a default binding, a namespace binding, a named list, or a default binding
// followed by one of the latter two, each ending in `from "m"`.
NodeId Parser::parse_import() {
  uint32_t start = tok_.start;
  next();
  uint32_t m = mark();
  if (!is(T::String)) {
    if (is(T::Ident)) {
      uint32_t s = tok_.start;
      NodeId local = parse_binding_identifier();
      push(make(Kind::ImportDefaultSpecifier, s, prev_end_, kNoNode, local));
      // A default import without a comma goes straight to `from`, skipping the namespace and named
      // forms.
      if (!eat(T::Comma)) goto from;
    }
    if (is(T::Star)) {
      uint32_t s = tok_.start;
      next();
      expect_kw(Kw::As);
      NodeId local = parse_binding_identifier();
      push(make(Kind::ImportNamespaceSpecifier, s, prev_end_, kNoNode, local));
    } else if (eat(T::LBrace)) {
      while (!is(T::RBrace)) {
        uint32_t s = tok_.start;
        Token it = tok_;
        NodeId imported = parse_module_export_name();
        NodeId local;
        if (eat_kw(Kw::As)) {
          local = parse_binding_identifier();
        } else {
          // Without `as`, the imported name also becomes the local binding, so a string name is
          // rejected. The identifier is checked as a binding, and the local node is rebuilt from
          // the token that was already consumed.
          if (it.type != T::Ident) fail(it.start, messages::kUnexpectedString);
          check_identifier_token(it);
          check_binding_name(it.value, it.start, it.end);
          local = make(Kind::Identifier, it.start, it.end);
          node(local).text = it.value;
          if (it.escaped) node(local).flags |= F_ESCAPED;
        }
        push(make(Kind::ImportSpecifier, s, prev_end_, imported, local));
        // A comma is needed between specifiers; a trailing comma before `}` is accepted.
        if (!is(T::RBrace)) expect(T::Comma);
      }
      next();
    } else {
      fail_at_token();
    }
  from:
    expect_kw(Kw::From);
  }
  // Every import form ends with a string module specifier.
  if (!is(T::String)) fail_at_token();
  NodeId source = parse_literal_token();
  consume_semicolon();
  return make_list(Kind::ImportDecl, start, prev_end_, m, source);
}

// Parses each export form, recording every exported name so that duplicates in the module fail.
NodeId Parser::parse_export() {
  uint32_t start = tok_.start;
  next();
  if (is(T::Star)) {
    next();
    NodeId exported = kNoNode;
    // Only `export * as name` adds an exported name; a bare `export *` records none.
    if (eat_kw(Kw::As)) {
      exported = parse_module_export_name();
      add_export_name(exported);
    }
    expect_kw(Kw::From);
    if (!is(T::String)) fail_at_token();
    NodeId source = parse_literal_token();
    consume_semicolon();
    return make(Kind::ExportAll, start, prev_end_, exported, source);
  }
  if (is_kw(Kw::Default)) {
    // A synthetic name node over the `default` token lets add_export_name catch a second default
    // export.
    NodeId kw = make(Kind::IdentName, tok_.start, tok_.end);
    node(kw).text = "default";
    add_export_name(kw);
    next();
    uint32_t ds = tok_.start;
    NodeId decl;
    if (is_kw(Kw::Function)) {
      decl = parse_function(ds, true, false, true);
    } else if (is_kw(Kw::Class)) {
      decl = parse_class(ds, true, true);
    } else if (is_kw(Kw::Async) && [&] {
                 Token nt = peek_token();
                 return nt.type == T::Ident && nt.kw == Kw::Function && !nt.escaped && !nt.nl_before;
               }()) {
      next();
      decl = parse_function(ds, true, true, true);
    } else {
      decl = parse_assign(true);
      consume_semicolon();
    }
    return make(Kind::ExportDefault, start, prev_end_, decl);
  }
  if (eat(T::LBrace)) {
    uint32_t m = mark();
    // Tokens are kept because whether string local names are allowed depends on a `from` that
    // comes after the list.
    std::vector<Token> locals;
    while (!is(T::RBrace)) {
      uint32_t s = tok_.start;
      locals.push_back(tok_);
      NodeId local = parse_module_export_name();
      NodeId exported = local;
      if (eat_kw(Kw::As)) exported = parse_module_export_name();
      push(make(Kind::ExportSpecifier, s, prev_end_, local, exported));
      if (!is(T::RBrace)) expect(T::Comma);
    }
    next();
    NodeId source = kNoNode;
    if (eat_kw(Kw::From)) {
      if (!is(T::String)) fail_at_token();
      source = parse_literal_token();
    } else {
      // Without `from`, the local names are references to this module's bindings.
      for (const Token& t : locals) {
        if (t.type != T::Ident) fail(t.start, messages::kUnexpectedString);
        check_identifier_token(t);
      }
    }
    consume_semicolon();
    NodeId id = make_list(Kind::ExportNamed, start, prev_end_, m, kNoNode, source);
    const Node& n = node(id);
    // The exported side (`b`) is registered, which is the local name when there is no `as`.
    for (uint32_t i = 0; i < n.count; ++i) add_export_name(node(ast_.item(n, i)).b);
    return id;
  }
  uint32_t ds = tok_.start;
  NodeId decl;
  if (is_kw(Kw::Var) || is_kw(Kw::Let) || is_kw(Kw::Const)) {
    VarKind kind = is_kw(Kw::Var) ? VarKind::Var : is_kw(Kw::Let) ? VarKind::Let : VarKind::Const;
    decl = parse_var_decl(kind, true, false);
    consume_semicolon();
    node(decl).end = prev_end_;
    const Node& d = node(decl);
    // Each declarator's target is walked, so `export const {a, b: [c]} = o` exports `a` and `c`.
    for (uint32_t i = 0; i < d.count; ++i) add_export_names_of_pattern(node(ast_.item(d, i)).a);
  } else if (is_kw(Kw::Function)) {
    decl = parse_function(ds, true, false, false);
    // Function and class declarations keep their name in `a`, and that name is what is exported.
    add_export_name(node(decl).a);
  } else if (is_kw(Kw::Class)) {
    decl = parse_class(ds, true, false);
    add_export_name(node(decl).a);
  } else if (is_kw(Kw::Async)) {
    Token nt = peek_token();
    if (!(nt.type == T::Ident && nt.kw == Kw::Function && !nt.escaped && !nt.nl_before)) fail_at_token();
    next();
    decl = parse_function(ds, true, true, false);
    add_export_name(node(decl).a);
  } else {
    fail_at_token();
  }
  return make(Kind::ExportNamed, start, prev_end_, decl);
}

}  // namespace velmo::js::detail
