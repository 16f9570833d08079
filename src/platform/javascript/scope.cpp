/*
 * Builds the scopes and symbols of a parsed module in one recursive walk, then resolves references
 * in a second pass. Analyzer::run starts from a module scope and declares each binding in the
 * scope where it lands. Every identifier use is recorded as a reference tagged with the scope it
 * appeared in. Conflicts are checked as declarations arrive, and the first one unwinds through an
 * exception that analyze_scopes turns into its error value. References are matched to the nearest
 * enclosing binding of their name only after the whole tree is walked, so a use before its
 * declaration resolves like one after it. Scopes, symbols and references sit in vectors and refer
 * to each other by index.
 */
#include "platform/javascript/scope.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "platform/javascript/messages.h"
#include "platform/strings.h"

namespace velmo::js {

namespace {

enum class ScopeKind : uint8_t { Module, Function, FunctionBody, FunctionName, Block, Catch, For, Switch, Class, StaticBlock };

// One entry of scopes_, linked to its parent by index (kNoScope for the module scope); var_scope
// marks a scope where var declarations and var-like function declarations land.
struct Scope {
  uint32_t parent;
  ScopeKind kind;
  bool var_scope;
  bool catch_body = false;       // the block of a catch clause
  bool catch_simple = false;     // a catch scope whose parameter is a plain identifier
};

// A (scope, interned name) pair as one integer key.
using Key = uint64_t;
// The scope index goes in the high 32 bits and the interned name id in the low 32, so each (scope,
// name) pair is one key.
inline Key key_of(uint32_t scope, uint32_t name_id) { return (static_cast<uint64_t>(scope) << 32) | name_id; }
struct KeyHash {
  // The shift keeps the product's upper bits, which both halves of the key influence.
  std::size_t operator()(Key k) const noexcept { return static_cast<std::size_t>(k * 0x9E3779B97F4A7C15ull >> 17); }
};

// These kinds clash with a var of the same name met while the var climbs; Var, VarFunction, Param
// and CatchParam are left out, so declare may let those share a name with a var.
bool is_lexical(SymbolKind k) {
  switch (k) {
    case SymbolKind::Let: case SymbolKind::Const: case SymbolKind::Class: case SymbolKind::Function:
    case SymbolKind::Import: case SymbolKind::ClassInner: case SymbolKind::FunctionName:
      return true;
    default:
      return false;
  }
}

// Where a function declaration lands: lexical in blocks and at module level,
// var-like at the top of function bodies and static blocks.
enum class ListKind : uint8_t { Module, FunctionTop, Block };

// Carries the first early error out of the recursive walk; analyze_scopes catches only this type.
struct Fail {
  SyntaxError error;
};

class Analyzer {
 public:
  // Sized to the node count so that any NodeId can index both tables; nodes that are neither
  // references nor bindings keep the empty marker.
  explicit Analyzer(const Ast& ast) : ast_(ast) {
    info_.ref_of_node.assign(ast.nodes.size(), kNoReference);
    info_.symbol_of_node.assign(ast.nodes.size(), kNoSymbol);
  }

  // The order matters: exports are checked once every module-level declaration exists, and
  // resolution runs last so references also see bindings declared later in the source.
  ScopeInfo run() {
    uint32_t module = new_scope(kNoScope, ScopeKind::Module, true);
    const Node& prog = ast_[ast_.root];
    walk_list(prog, module, ListKind::Module);
    check_exports(module);
    resolve();
    return std::move(info_);
  }

 private:
  static constexpr uint32_t kNoScope = 0xFFFFFFFFu;

  // Reports at the node's source span and unwinds the whole analysis, so no partial ScopeInfo is
  // returned.
  [[noreturn]] void fail(NodeId n, std::string_view message) {
    throw Fail{SyntaxError{std::string(message), ast_[n].start, ast_[n].end}};
  }

  uint32_t new_scope(uint32_t parent, ScopeKind kind, bool var_scope) {
    scopes_.push_back(Scope{parent, kind, var_scope});
    return static_cast<uint32_t>(scopes_.size() - 1);
  }

  // Ids are handed out densely in order of first sight, so they can index decl_count_.
  uint32_t name_id(std::string_view name) {
    auto [it, inserted] = name_ids_.emplace(name, static_cast<uint32_t>(name_ids_.size()));
    return it->second;
  }

  // A later symbol for the same (scope, name) replaces the earlier one in bindings_. Counting per
  // name lets resolve skip names that were never declared.
  uint32_t new_symbol(uint32_t scope, std::string_view name, SymbolKind kind, NodeId decl) {
    info_.symbols.push_back(Symbol{name, kind, decl, {}});
    uint32_t id = static_cast<uint32_t>(info_.symbols.size() - 1);
    uint32_t nid = name_id(name);
    bindings_[key_of(scope, nid)] = id;
    if (decl_count_.size() <= nid) decl_count_.resize(nid + 1, 0);
    ++decl_count_[nid];
    return id;
  }

  uint32_t find_id(uint32_t scope, uint32_t nid) const {
    auto it = bindings_.find(key_of(scope, nid));
    return it == bindings_.end() ? kNoSymbol : it->second;
  }
  uint32_t find(uint32_t scope, std::string_view name) {
    return find_id(scope, name_id(name));
  }

  [[noreturn]] void redeclared(NodeId n) { fail(n, format(messages::kAlreadyDeclared, ast_[n].text)); }

  // Binds one Identifier node and records its symbol in symbol_of_node. Var-like kinds climb to
  // the nearest var scope and check each scope on the way. Parameters only reject duplicates among
  // themselves. Every other kind is lexical and stays in the given scope.
  void declare(uint32_t scope, NodeId ident, SymbolKind kind) {
    std::string_view name = ast_[ident].text;
    if (kind == SymbolKind::Var || kind == SymbolKind::VarFunction) {
      uint32_t s = scope;
      // In `{ let x; { var x; } }` the climb meets the block's Let x and fails. In `{ { var x; }
      // let x; }` it passes first and leaves a var_through_ mark that the later `let x` hits.
      while (true) {
        uint32_t existing = find(s, name);
        if (existing != kNoSymbol) {
          SymbolKind ek = info_.symbols[existing].kind;
          if (is_lexical(ek)) redeclared(ident);
          if (ek == SymbolKind::CatchParam) {
            // A plain catch parameter may be redeclared by `var` (for-of heads included).
            if (!scopes_[s].catch_simple) redeclared(ident);
          } else if (scopes_[s].var_scope) {
            // The existing binding is another var, a var-like function, or a simple function's
            // parameter. It is the same binding, so the node points at it and no new symbol is
            // made.
            info_.symbol_of_node[ident] = existing;
            return;
          }
        }
        // Each non-var scope crossed is marked, so a lexical declaration made there afterwards
        // still counts as a clash.
        if (scopes_[s].var_scope) break;
        var_through_.insert(key_of(s, name_id(name)));
        s = scopes_[s].parent;
      }
      info_.symbol_of_node[ident] = new_symbol(s, name, kind, ident);
      return;
    }
    if (kind == SymbolKind::Param) {
      // Duplicate parameter names fail whether or not the list is simple.
      if (find(scope, name) != kNoSymbol) fail(ident, messages::kDuplicateParameter);
      info_.symbol_of_node[ident] = new_symbol(scope, name, kind, ident);
      return;
    }
    // A lexical name clashes with any binding of the same scope and with a var that climbed
    // through this scope earlier.
    if (find(scope, name) != kNoSymbol || var_through_.count(key_of(scope, name_id(name)))) redeclared(ident);
    const Scope& sc = scopes_[scope];
    if (sc.kind == ScopeKind::FunctionBody || sc.catch_body) {
      // Lexical names of a body may not repeat the parameters around it.
      uint32_t outer = find(sc.parent, name);
      // This is needed only where the parameters sit one scope up. A simple function's parameters
      // share the body scope and are caught by the check above, while a catch body sits inside the
      // Catch scope holding its parameter.
      if (outer != kNoSymbol &&
          (info_.symbols[outer].kind == SymbolKind::Param || info_.symbols[outer].kind == SymbolKind::CatchParam))
        redeclared(ident);
    }
    info_.symbol_of_node[ident] = new_symbol(scope, name, kind, ident);
  }

  // Resolution waits until after the walk; ref_scope_ grows in step with references so resolve
  // finds each one's starting scope by index.
  void add_reference(NodeId ident, uint32_t scope, uint8_t flags) {
    info_.references.push_back(Reference{ident, kNoSymbol, flags});
    info_.ref_of_node[ident] = static_cast<uint32_t>(info_.references.size() - 1);
    ref_scope_.push_back(scope);
  }

  // ---- declarations in patterns

  void declare_pattern(NodeId p, uint32_t scope, SymbolKind kind) {
    // Computed keys and default values are ordinary expressions walked in the same scope, e.g.
    // `{[k]: a = f()}` declares a and reads k and f.
    if (p == kNoNode) return;
    const Node& n = ast_[p];
    switch (n.kind) {
      case Kind::Identifier:
        declare(scope, p, kind);
        return;
      case Kind::ObjectPattern:
        for (uint32_t i = 0; i < n.count; ++i) {
          const Node& prop = ast_[ast_.item(n, i)];
          if (prop.kind == Kind::RestElement) {
            declare_pattern(prop.a, scope, kind);
          } else {
            if (prop.has(F_COMPUTED)) walk(prop.a, scope);
            declare_pattern(prop.b, scope, kind);
          }
        }
        return;
      case Kind::ArrayPattern:
        for (uint32_t i = 0; i < n.count; ++i) declare_pattern(ast_.item(n, i), scope, kind);
        return;
      case Kind::AssignmentPattern:
        declare_pattern(n.a, scope, kind);
        walk(n.b, scope);
        return;
      case Kind::RestElement:
        declare_pattern(n.a, scope, kind);
        return;
      default:
        // InternalFault is not a Fail, so analyze_scopes lets it propagate.
        throw InternalFault("unexpected node in a binding pattern");
    }
  }

  // ---- assignment targets

  void walk_target(NodeId p, uint32_t scope, uint8_t flags) {
    // Identifiers become references here, not symbols. Only a top-level identifier takes the
    // caller's flags, and pattern members are plain writes. Other targets are walked as
    // expressions, so in `a.b = 1` a is a read.
    if (p == kNoNode) return;
    const Node& n = ast_[p];
    switch (n.kind) {
      case Kind::Identifier:
        add_reference(p, scope, flags);
        return;
      case Kind::ObjectPattern:
        for (uint32_t i = 0; i < n.count; ++i) {
          const Node& prop = ast_[ast_.item(n, i)];
          if (prop.kind == Kind::RestElement) {
            walk_target(prop.a, scope, kWrite);
          } else {
            if (prop.has(F_COMPUTED)) walk(prop.a, scope);
            walk_target(prop.b, scope, kWrite);
          }
        }
        return;
      case Kind::ArrayPattern:
        for (uint32_t i = 0; i < n.count; ++i) walk_target(ast_.item(n, i), scope, kWrite);
        return;
      case Kind::AssignmentPattern:
        walk_target(n.a, scope, kWrite);
        walk(n.b, scope);
        return;
      case Kind::RestElement:
        walk_target(n.a, scope, kWrite);
        return;
      default:
        walk(p, scope);
    }
  }

  // ---- statements

  void walk_list(const Node& n, uint32_t scope, ListKind lk) {
    for (uint32_t i = 0; i < n.count; ++i) walk_item(ast_.item(n, i), scope, lk);
  }

  void walk_item(NodeId id, uint32_t scope, ListKind lk) {
    const Node& n = ast_[id];
    switch (n.kind) {
      case Kind::FunctionDecl:
        // At the top of a function body or static block, a function declaration is var-like. In a
        // block or at module level it is lexical, so `var f; function f(){}` fails in a module.
        if (n.a) declare(scope, n.a, lk == ListKind::FunctionTop ? SymbolKind::VarFunction : SymbolKind::Function);
        walk_function(id, scope);
        return;
      case Kind::ClassDecl:
        // This declares the outer Class symbol; walk_class adds the separate inner binding.
        if (n.a) declare(scope, n.a, SymbolKind::Class);
        walk_class(id, scope);
        return;
      case Kind::ImportDecl:
        // Each specifier's b child is its local name.
        for (uint32_t i = 0; i < n.count; ++i) declare(scope, ast_[ast_.item(n, i)].b, SymbolKind::Import);
        return;
      case Kind::ExportNamed:
        if (n.a) {
          walk_item(n.a, scope, lk);
        } else if (n.b == kNoNode) {
          // Without a source, the local names are queued for check_exports. With a source (b set)
          // they name another module's exports and bind nothing here.
          for (uint32_t i = 0; i < n.count; ++i) local_exports_.push_back(ast_[ast_.item(n, i)].a);
        }
        return;
      case Kind::ExportDefault: {
        const Node& d = ast_[n.a];
        // Only the declaration forms bind a name; any other default export is a plain expression.
        if (d.kind == Kind::FunctionDecl || d.kind == Kind::ClassDecl) walk_item(n.a, scope, lk);
        else walk(n.a, scope);
        return;
      }
      case Kind::ExportAll:
        return;
      default:
        walk(id, scope);
    }
  }

  void walk_var_decl(const Node& n, uint32_t scope) {
    SymbolKind kind = static_cast<VarKind>(n.op) == VarKind::Var   ? SymbolKind::Var
                      : static_cast<VarKind>(n.op) == VarKind::Let ? SymbolKind::Let
                                                                   : SymbolKind::Const;
    for (uint32_t i = 0; i < n.count; ++i) {
      const Node& d = ast_[ast_.item(n, i)];
      declare_pattern(d.a, scope, kind);
      // The initializer is walked after the pattern, but resolution runs at the end, so in `let x
      // = x` the right x still resolves to the new binding.
      if (d.b) walk(d.b, scope);
    }
  }

  bool is_lexical_decl(NodeId id) const {
    return id && ast_[id].kind == Kind::VarDecl && static_cast<VarKind>(ast_[id].op) != VarKind::Var;
  }

  void walk_function(NodeId id, uint32_t scope) {
    const Node& fn = ast_[id];
    uint32_t outer = scope;
    // The name gets its own scope, so it is visible inside while the parameters and body can still
    // rebind it.
    if (fn.kind == Kind::FunctionExpr && fn.a) {
      outer = new_scope(scope, ScopeKind::FunctionName, false);
      declare(outer, fn.a, SymbolKind::FunctionName);
    }
    uint32_t fs = new_scope(outer, ScopeKind::Function, false);
    const Node& params = ast_[fn.b];
    bool simple = true;
    for (uint32_t i = 0; i < params.count; ++i)
      if (ast_[ast_.item(params, i)].kind != Kind::Identifier) simple = false;
    for (uint32_t i = 0; i < params.count; ++i) declare_pattern(ast_.item(params, i), fs, SymbolKind::Param);
    // An arrow's expression body has no statement list, so the parameter scope serves as its var
    // scope.
    if (fn.has(F_EXPR_BODY)) {
      scopes_[fs].var_scope = true;
      walk(fn.c, fs);
      return;
    }
    uint32_t body_scope = fs;
    // With simple parameters, parameters and body share one var scope: `var a` reuses parameter a
    // and `let a` clashes directly. Otherwise the body gets its own var scope below the
    // parameters, where `var a` is a new symbol.
    if (simple) {
      scopes_[fs].var_scope = true;
    } else {
      body_scope = new_scope(fs, ScopeKind::FunctionBody, true);
    }
    walk_list(ast_[fn.c], body_scope, ListKind::FunctionTop);
  }

  void walk_class(NodeId id, uint32_t scope) {
    const Node& cls = ast_[id];
    // Heritage, computed keys, initializers and methods all resolve through this scope, so they
    // see the inner class name.
    uint32_t cs = new_scope(scope, ScopeKind::Class, false);
    if (cls.a) {
      // The inner binding of the class name; the declaration's own symbol is outside.
      uint32_t inner = new_symbol(cs, ast_[cls.a].text, SymbolKind::ClassInner, cls.a);
      // For a declaration, the name node stays mapped to the outer Class symbol set by walk_item.
      if (cls.kind == Kind::ClassExpr) info_.symbol_of_node[cls.a] = inner;
    }
    if (cls.b) walk(cls.b, cs);
    for (uint32_t i = 0; i < cls.count; ++i) {
      const Node& m = ast_[ast_.item(cls, i)];
      switch (m.kind) {
        case Kind::MethodDef:
          if (m.has(F_COMPUTED)) walk(m.a, cs);
          walk_function(m.b, cs);
          break;
        case Kind::PropertyDef:
          if (m.has(F_COMPUTED)) walk(m.a, cs);
          if (m.b) walk(m.b, cs);
          break;
        case Kind::StaticBlock: {
          // A static block is its own var scope, and its function declarations are var-like, as in
          // a function body.
          uint32_t sb = new_scope(cs, ScopeKind::StaticBlock, true);
          walk_list(m, sb, ListKind::FunctionTop);
          break;
        }
        default:
          break;
      }
    }
  }

  // Walks the links of an `else if` or `?:` chain; returns the final alternative.
  [[gnu::noinline]] NodeId walk_links(NodeId id, uint32_t scope) {
    return follow_else_if_chain(ast_, id, [&](NodeId c) { walk(c, scope); });
  }

  // Member accesses and calls; a static member's name is an IdentName, which binds nothing.
  [[gnu::noinline]] void walk_access(NodeId id, uint32_t scope) {
    walk_access_chain(ast_, id, access_links_, [](NodeId) {}, [&](NodeId c) { walk(c, scope); });
  }

  [[gnu::noinline]] void walk_chain(NodeId id, uint32_t scope) {
    for_each_chain_operand(ast_, id, [&](NodeId c) { walk(c, scope); });
  }

  [[gnu::noinline]] void walk_block(const Node& n, uint32_t scope) {
    uint32_t bs = new_scope(scope, ScopeKind::Block, false);
    walk_list(n, bs, ListKind::Block);
  }

  // Statements with scopes of their own, kept out of walk() so that its frame
  // (one per tree level) stays small.
  [[gnu::noinline]] void walk_compound(NodeId id, uint32_t scope) {
    const Node& n = ast_[id];
    switch (n.kind) {
        case Kind::For: {
          uint32_t s = scope;
          // Only a let or const head gets a For scope, which holds head, test, update and body
          // alike; a var or expression head stays in the enclosing scope.
          if (is_lexical_decl(n.a)) s = new_scope(scope, ScopeKind::For, false);
          walk(n.a, s);
          walk(n.b, s);
          walk(n.c, s);
          walk(n.d, s);
          return;
        }
        case Kind::ForIn:
        case Kind::ForOf: {
          uint32_t s = scope;
          if (is_lexical_decl(n.a)) s = new_scope(scope, ScopeKind::For, false);
          // Any other head is an assignment target: `for (a of xs)` writes a, while `for (a.b of
          // xs)` reads a.
          if (ast_[n.a].kind == Kind::VarDecl) {
            walk(n.a, s);
          } else {
            walk_target(n.a, s, kWrite);
          }
          // The iterated expression is also walked inside the loop scope, so in `for (let x of x)`
          // the right-hand x resolves to the loop binding.
          walk(n.b, s);
          walk(n.c, s);
          return;
        }
        case Kind::Switch: {
          walk(n.a, scope);
          // The discriminant stays outside. All cases share one scope, so `case 1: let x; case 2:
          // let x;` is a redeclaration.
          uint32_t ss = new_scope(scope, ScopeKind::Switch, false);
          for (uint32_t i = 0; i < n.count; ++i) {
            const Node& c = ast_[ast_.item(n, i)];
            walk(c.a, ss);
            walk_list(c, ss, ListKind::Block);
          }
          return;
        }
        case Kind::CatchClause: {
          uint32_t cs = new_scope(scope, ScopeKind::Catch, false);
          // With a simple parameter, `var e` is allowed inside `catch (e)`; with a destructured
          // parameter such a var fails. A missing parameter counts as simple.
          scopes_[cs].catch_simple = n.a == kNoNode || ast_[n.a].kind == Kind::Identifier;
          declare_pattern(n.a, cs, SymbolKind::CatchParam);
          // The body list is walked directly rather than through walk, so it gets exactly one
          // Block scope, marked catch_body for the parameter check in declare.
          uint32_t bs = new_scope(cs, ScopeKind::Block, false);
          scopes_[bs].catch_body = true;
          walk_list(ast_[n.b], bs, ListKind::Block);
          return;
        }
      default:
        return;
    }
  }

  void walk(NodeId id, uint32_t scope) {
    if (id == kNoNode) return;
    // walk_links walks every link of the chain and hands back the last alternative, which this
    // call then walks like any other node.
    if (has_tail_alternative(ast_[id].kind)) {
      id = walk_links(id, scope);
      if (id == kNoNode) return;
    }
    const Node& n = ast_[id];
    switch (n.kind) {
      case Kind::Identifier:
        add_reference(id, scope, kRead);
        return;
      case Kind::IdentName:
      case Kind::PrivateName:
      case Kind::MetaProperty:
      case Kind::This:
      case Kind::Super:
      case Kind::NullLit: case Kind::BoolLit: case Kind::NumLit: case Kind::BigIntLit: case Kind::StringLit:
      case Kind::RegExpLit: case Kind::TemplateElement: case Kind::Empty: case Kind::Debugger:
        return;
      case Kind::Block:
        walk_block(n, scope);
        return;
      case Kind::VarDecl:
        walk_var_decl(n, scope);
        return;
      case Kind::FunctionDecl:
      case Kind::ClassDecl:
        // A declaration standing alone as a statement, not in a list, is treated as in a block, so
        // it is lexical.
        walk_item(id, scope, ListKind::Block);
        return;
      case Kind::FunctionExpr:
      case Kind::ArrowFunction:
        walk_function(id, scope);
        return;
      case Kind::ClassExpr:
        walk_class(id, scope);
        return;
      case Kind::Member:
      case Kind::Call:
      case Kind::TaggedTemplate:
      case Kind::Chain:
        walk_access(id, scope);
        return;
      case Kind::Property:
        // A non-computed key is a name, not a reference.
        if (n.has(F_COMPUTED)) walk(n.a, scope);
        walk(n.b, scope);
        return;
      case Kind::Assign:
        // Plain `=` only writes its target; compound forms such as `+=`, like ++ and --, read it
        // too.
        if (static_cast<Op>(n.op) == Op::Assign) walk_target(n.a, scope, kWrite);
        else walk_target(n.a, scope, kRead | kWrite);
        walk(n.b, scope);
        return;
      case Kind::Update:
        walk_target(n.a, scope, kRead | kWrite);
        return;
      case Kind::For:
      case Kind::ForIn:
      case Kind::ForOf:
      case Kind::Switch:
      case Kind::CatchClause:
        walk_compound(id, scope);
        return;
      case Kind::Binary:
      case Kind::Logical:
        walk_chain(id, scope);
        return;
      case Kind::Labeled:
        // Labels are no bindings: only the body is walked, and the labels of break and continue
        // are skipped.
        walk(n.b, scope);
        return;
      case Kind::Break:
      case Kind::Continue:
        return;
      default:
        for_each_child(ast_, n, [&](NodeId c) { walk(c, scope); });
    }
  }

  void check_exports(uint32_t module) {
    // Each name must be bound in the module scope itself. Since this runs after the walk, `export
    // { f }; function f(){}` passes, while a name bound only in a nested block fails.
    for (NodeId local : local_exports_) {
      if (find(module, ast_[local].text) == kNoSymbol)
        fail(local, format(messages::kExportUndefined, ast_[local].text));
    }
  }

  void resolve() {
    std::unordered_map<std::string_view, uint32_t> unresolved_index;
    // Each reference climbs from its own scope and takes the first binding of its name. Resolved
    // references are appended to their symbol's list in reference order. The rest are grouped by
    // name through unresolved_index, with names in order of first use.
    for (uint32_t r = 0; r < info_.references.size(); ++r) {
      Reference& ref = info_.references[r];
      std::string_view name = ast_[ref.node].text;
      uint32_t nid = name_id(name);
      uint32_t s = ref_scope_[r];
      uint32_t sym = kNoSymbol;
      // A name declared nowhere needs no walk.
      if (nid >= decl_count_.size() || decl_count_[nid] == 0) s = kNoScope;
      while (s != kNoScope) {
        sym = find_id(s, nid);
        if (sym != kNoSymbol) break;
        s = scopes_[s].parent;
      }
      ref.symbol = sym;
      if (sym != kNoSymbol) {
        info_.symbols[sym].references.push_back(r);
      } else {
        auto [it, inserted] = unresolved_index.emplace(name, static_cast<uint32_t>(info_.unresolved.size()));
        if (inserted) info_.unresolved.emplace_back(name, std::vector<uint32_t>{});
        info_.unresolved[it->second].second.push_back(r);
      }
    }
  }

  const Ast& ast_;
  ScopeInfo info_;
  std::vector<Scope> scopes_;
  // The starting scope of each reference, indexed like info_.references.
  std::vector<uint32_t> ref_scope_;
  // Lookups here never climb; callers walk the parent links themselves.
  std::unordered_map<Key, uint32_t, KeyHash> bindings_;
  // These are the (scope, name) pairs a var passed through without stopping; a later lexical
  // declaration of that name in that scope fails.
  std::unordered_set<Key, KeyHash> var_through_;
  std::unordered_map<std::string_view, uint32_t> name_ids_;
  std::vector<uint32_t> decl_count_;  // symbols declared per interned name
  std::vector<NodeId> local_exports_;
  // Scratch reused by walk_access_chain across calls.
  std::vector<NodeId> access_links_;
};

}  // namespace

// Each call builds a fresh Analyzer, and only the first early error is returned.
Expected<ScopeInfo, SyntaxError> analyze_scopes(const Ast& ast) {
  try {
    Analyzer a(ast);
    return a.run();
  } catch (Fail& f) {
    return unexpected(std::move(f.error));
  }
}

}  // namespace velmo::js
