// The syntax tree of an ECMAScript module: a flat arena of nodes, each with its
// exact UTF-8 byte span. Nodes are created bottom-up (children before parents),
// so an index-ordered pass visits every child before its parent.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::js {

using NodeId = uint32_t;  // 0 is "no node"
inline constexpr NodeId kNoNode = 0;

enum class Kind : uint8_t {
  None,
  // names
  Identifier,   // a reference or a binding, decided by position
  IdentName,    // a name that is neither: property keys, member names, labels, module export names
  PrivateName,  // #name; text is the name without '#'
  // literals
  NullLit, BoolLit, NumLit, BigIntLit, StringLit, RegExpLit,
  TemplateLit,       // list: quasis and expressions interleaved, quasis at even positions
  TemplateElement,   // text: cooked value (F_COOKED_INVALID when undefined)
  TaggedTemplate,    // a: tag, b: TemplateLit
  // expressions
  This, Super,
  ArrayExpr,       // list: elements (kNoNode for holes)
  ObjectExpr,      // list: Property / SpreadElement
  Property,        // a: key, b: value; op: PropKind; flags: computed, shorthand, method
  SpreadElement,   // a: argument
  FunctionExpr, ArrowFunction,  // a: id, b: Params, c: body; flags: async, generator, expr body
  ClassExpr,       // a: id, b: superclass, list: members
  Unary,           // op, a
  Update,          // op, a; F_PREFIX
  Binary,          // op, a, b
  Logical,         // op, a, b
  Assign,          // op, a: target, b: value
  Conditional,     // a, b, c
  Call,            // a: callee, list: args; F_OPTIONAL
  New,             // a: callee, list: args
  Member,          // a: object, b: property (IdentName / expression / PrivateName); F_COMPUTED, F_OPTIONAL
  Chain,           // a: the optional chain's outermost member or call
  Sequence,        // list
  Paren,           // a
  Yield,           // a: argument; F_DELEGATE
  Await,           // a
  MetaProperty,    // a: meta IdentName, b: property IdentName
  ImportCall,      // a: source
  // patterns
  ObjectPattern,      // list: Property / RestElement
  ArrayPattern,       // list (kNoNode for holes)
  AssignmentPattern,  // a: target, b: default
  RestElement,        // a: target
  // functions and classes
  Params,          // list: parameters
  MethodDef,       // a: key, b: FunctionExpr; op: MethodKind; flags: static, computed
  PropertyDef,     // a: key, b: value; flags: static, computed
  StaticBlock,     // list: statements
  // statements
  Program,         // list
  ExprStmt,        // a; F_DIRECTIVE
  Block,           // list
  Empty, Debugger,
  With,            // a, b
  Return,          // a
  Labeled,         // a: label IdentName, b: body
  Break, Continue, // a: label IdentName
  If,              // a, b, c
  Switch,          // a, list: SwitchCase
  SwitchCase,      // a: test (kNoNode for default), list
  Throw,           // a
  Try,             // a: block, b: CatchClause, c: finalizer
  CatchClause,     // a: param, b: body
  While,           // a: test, b: body
  DoWhile,         // a: body, b: test
  For,             // a: init, b: test, c: update, d: body
  ForIn, ForOf,    // a: left, b: right, c: body; F_AWAIT on for-await
  FunctionDecl,    // as FunctionExpr
  ClassDecl,       // as ClassExpr
  VarDecl,         // op: VarKind; list: VarDeclarator
  VarDeclarator,   // a: id, b: init
  // modules
  ImportDecl,              // list: specifiers, a: source
  ImportSpecifier,         // a: imported (IdentName / StringLit), b: local
  ImportDefaultSpecifier,  // b: local
  ImportNamespaceSpecifier,// b: local
  ExportNamed,             // a: declaration, list: specifiers, b: source
  ExportSpecifier,         // a: local, b: exported (IdentName / StringLit)
  ExportDefault,           // a: declaration or expression
  ExportAll,               // a: exported name or kNoNode, b: source
  Count_
};

enum Flag : uint16_t {
  F_COMPUTED = 1 << 0,
  F_SHORTHAND = 1 << 1,
  F_METHOD = 1 << 2,
  F_ASYNC = 1 << 3,
  F_GENERATOR = 1 << 4,
  F_STATIC = 1 << 5,
  F_OPTIONAL = 1 << 6,
  F_PREFIX = 1 << 7,
  F_DELEGATE = 1 << 8,
  F_EXPR_BODY = 1 << 9,
  F_AWAIT = 1 << 10,
  F_ESCAPED = 1 << 11,        // an identifier or string written with escape sequences
  F_COOKED_INVALID = 1 << 12, // a template element whose cooked value is undefined
  F_DIRECTIVE = 1 << 13,
  F_TAIL = 1 << 14,
};

enum class PropKind : uint8_t { Init, Get, Set };
enum class MethodKind : uint8_t { Constructor, Method, Get, Set };
enum class VarKind : uint8_t { Var, Let, Const };

enum class Op : uint8_t {
  None,
  // binary
  Eq, Ne, StrictEq, StrictNe, Lt, Le, Gt, Ge, Shl, Sar, Shr, Add, Sub, Mul, Div, Mod, Exp,
  BitOr, BitXor, BitAnd, In, Instanceof,
  // logical
  And, Or, Nullish,
  // unary
  Neg, Pos, Not, BitNot, Typeof, Void, Delete,
  // update
  Inc, Dec,
  // assignment
  Assign, AddAssign, SubAssign, MulAssign, DivAssign, ModAssign, ExpAssign, ShlAssign, SarAssign, ShrAssign,
  BitOrAssign, BitXorAssign, BitAndAssign, AndAssign, OrAssign, NullishAssign,
};

struct Node {
  Kind kind = Kind::None;
  uint8_t op = 0;
  uint16_t flags = 0;
  uint32_t start = 0, end = 0;
  NodeId a = kNoNode, b = kNoNode, c = kNoNode, d = kNoNode;
  uint32_t list = 0, count = 0;  // children in Ast::lists[list .. list+count)
  std::string_view text;         // decoded name / value / cooked text / raw number
  bool has(Flag f) const { return (flags & f) != 0; }
};

struct Ast {
  std::string_view source;
  std::vector<Node> nodes;    // nodes[0] is the "no node" sentinel
  std::vector<NodeId> lists;
  std::deque<std::string> strings;  // decoded texts that differ from the source
  NodeId root = kNoNode;

  const Node& operator[](NodeId id) const { return nodes[id]; }
  Node& operator[](NodeId id) { return nodes[id]; }
  const NodeId* begin_of(const Node& n) const { return lists.data() + n.list; }
  const NodeId* end_of(const Node& n) const { return lists.data() + n.list + n.count; }
  NodeId item(const Node& n, uint32_t i) const { return lists[n.list + i]; }
  std::string_view span_text(const Node& n) const { return source.substr(n.start, n.end - n.start); }
};

// True for function-like nodes (declarations, expressions, arrows).
inline bool is_function(Kind k) {
  return k == Kind::FunctionExpr || k == Kind::FunctionDecl || k == Kind::ArrowFunction;
}

// The raw text of a template element as the standard defines it (CR and CRLF read as LF).
std::string template_raw(const Ast& ast, const Node& element);

// Calls f(child) for every child of the node, in source order (holes skipped).
template <class F>
void for_each_child(const Ast& ast, const Node& n, F&& f) {
  const NodeId* items = ast.lists.data() + n.list;
  if (n.kind == Kind::ImportDecl) {
    for (uint32_t i = 0; i < n.count; ++i) f(items[i]);
    if (n.a) f(n.a);
    return;
  }
  if (n.a) f(n.a);
  if (n.kind == Kind::ExportNamed) {
    for (uint32_t i = 0; i < n.count; ++i) f(items[i]);
    if (n.b) f(n.b);
    return;
  }
  if (n.b) f(n.b);
  if (n.c) f(n.c);
  if (n.d) f(n.d);
  for (uint32_t i = 0; i < n.count; ++i)
    if (items[i] != kNoNode) f(items[i]);
}

// True for nodes whose last child, the alternative, is walked in their place.
inline bool has_tail_alternative(Kind k) { return k == Kind::If || k == Kind::Conditional; }

// Calls f(test) and f(consequent) for each link of an `else if` or `?:` chain
// and returns the final alternative (kNoNode if none), which the caller walks
// in place: walks need no stack for the length of the chain.
template <class F>
NodeId follow_else_if_chain(const Ast& ast, NodeId id, F&& f) {
  while (id != kNoNode && has_tail_alternative(ast[id].kind)) {
    f(ast[id].a);
    f(ast[id].b);
    id = ast[id].c;
  }
  return id;
}

// Member accesses, calls, tagged templates and optional chains: their first
// child (object, callee, tag) may be one of them again, a left-leaning chain.
inline bool is_access_chain(Kind k) {
  return k == Kind::Member || k == Kind::Call || k == Kind::TaggedTemplate || k == Kind::Chain;
}

// Walks an access chain by iteration, in the order of a depth-first walk:
// pre(link) for each link from the outermost inwards, f(head), and then f on
// the other children of each link (property, arguments, template) from the
// innermost link outwards. `links` is scratch space shared by nested walks.
template <class Pre, class F>
void walk_access_chain(const Ast& ast, NodeId id, std::vector<NodeId>& links, Pre&& pre, F&& f) {
  auto rest = [&](const Node& n) {
    if (n.b) f(n.b);
    for (uint32_t k = 0; k < n.count; ++k)
      if (ast.lists[n.list + k] != kNoNode) f(ast.lists[n.list + k]);
  };
  if (!is_access_chain(ast[ast[id].a].kind)) {  // a single link, the common case
    pre(id);
    f(ast[id].a);
    rest(ast[id]);
    return;
  }
  std::size_t base = links.size();
  while (is_access_chain(ast[id].kind)) {
    pre(id);
    links.push_back(id);
    id = ast[id].a;
  }
  f(id);
  for (std::size_t i = links.size(); i-- > base;) rest(ast[links[i]]);
  links.resize(base);
}

inline bool is_operator_chain(Kind k) { return k == Kind::Binary || k == Kind::Logical; }

// Calls f(operand) for the operands of a binary or logical expression in
// source order, following a left-leaning chain (`a + b + c + ...`) by
// iteration, so that walks need no stack for the length of the chain.
template <class F>
void for_each_chain_operand(const Ast& ast, NodeId id, F&& f) {
  const Node& n = ast[id];
  if (!is_operator_chain(ast[n.a].kind)) {
    f(n.a);
    f(n.b);
    return;
  }
  std::vector<NodeId> rights;
  NodeId cur = id;
  while (is_operator_chain(ast[cur].kind)) {
    rights.push_back(ast[cur].b);
    cur = ast[cur].a;
  }
  f(cur);
  for (auto it = rights.rbegin(); it != rights.rend(); ++it) f(*it);
}

}  // namespace velmo::js
