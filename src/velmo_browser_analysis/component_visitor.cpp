// The `$component` initializer visitor: initializer spans, the bindings
// destructured from the context parameter, and direct synchronous scope writes.
#include <algorithm>
#include <optional>

#include "platform/javascript/static_key.h"
#include "platform/javascript/visitor.h"
#include "velmo_browser_analysis/analysis.h"
#include "velmo_browser_analysis/internal.h"

namespace velmo::browser_analysis {

using js::Ast;
using js::Kind;
using js::Node;
using js::NodeId;
using js::kNoNode;

// Unwraps nested parentheses by following each Paren node's child, so `((x))` yields the node for
// `x`; kNoNode is passed through unchanged, which lets callers hand it any optional child.
NodeId strip_parens(const Ast& ast, NodeId id) {
  while (id != kNoNode && ast[id].kind == Kind::Paren) id = ast[id].a;
  return id;
}

namespace {

// Unwraps default-value patterns to their left side, so for `{ a: b = 1 }` the property value `b =
// 1` yields the identifier `b`.
NodeId strip_defaults(const Ast& ast, NodeId id) {
  while (id != kNoNode && ast[id].kind == Kind::AssignmentPattern) id = ast[id].a;
  return id;
}

// The first parameter, when it is an object pattern.
const Node* context_pattern(const Ast& ast, NodeId params) {
  const Node& p = ast[params];
  if (p.count == 0) return nullptr;
  const Node& first = ast[ast.item(p, 0)];
  return first.kind == Kind::ObjectPattern ? &first : nullptr;
}

// Records one binding per property that has a static key and an identifier target after defaults
// are removed; rest elements, keys that have no static name and nested patterns such as `{ a: { b
// } }` are skipped. The last field is true only when the target carried no default.
std::vector<InitializerBinding> collect_initializer_bindings(const Ast& ast, const js::ScopeInfo& info, NodeId params) {
  std::vector<InitializerBinding> out;
  const Node* pattern = context_pattern(ast, params);
  if (!pattern) return out;
  for (uint32_t i = 0; i < pattern->count; ++i) {
    const Node& prop = ast[ast.item(*pattern, i)];
    if (prop.kind != Kind::Property) continue;
    auto key = js::static_key_name(ast, prop.a, prop.has(js::F_COMPUTED));
    if (!key) continue;
    NodeId target = strip_defaults(ast, prop.b);
    if (ast[target].kind != Kind::Identifier) continue;
    const Node& ident = ast[target];
    out.push_back(InitializerBinding{std::move(*key), std::string(ident.text), ident.start, ident.end,
                                     info.symbol_of_node[target], target == prop.b});
  }
  return out;
}

// The name is a view into the AST's text, so it lives only as long as the tree.
struct ScopeBinding {
  std::string_view name;
  uint32_t symbol;
};

// The first `scope` property whose target is an identifier wins; `{ scope: { x } }` is skipped and
// the search goes on to any later `scope` key.
std::optional<ScopeBinding> find_scope_binding(const Ast& ast, const js::ScopeInfo& info, NodeId params) {
  const Node* pattern = context_pattern(ast, params);
  if (!pattern) return std::nullopt;
  for (uint32_t i = 0; i < pattern->count; ++i) {
    const Node& prop = ast[ast.item(*pattern, i)];
    if (prop.kind != Kind::Property) continue;
    auto key = js::static_key_name(ast, prop.a, prop.has(js::F_COMPUTED));
    if (!key || *key != "scope") continue;
    NodeId target = strip_defaults(ast, prop.b);
    if (ast[target].kind != Kind::Identifier) continue;
    return ScopeBinding{ast[target].text, info.symbol_of_node[target]};
  }
  return std::nullopt;
}

// Walks an initializer body in source order, collecting property writes and `Object.assign` copies
// made on the scope binding, and remembering where that binding is itself reassigned.
struct ScopeWriteWalker : js::Visitor<ScopeWriteWalker> {
  ScopeWriteWalker(const Ast& tree, const js::ScopeInfo& info_, ScopeBinding binding_)
      : Visitor(tree), info(info_), binding(binding_) {}

  const js::ScopeInfo& info;
  ScopeBinding binding;
  std::vector<ScopeWrite> writes;
  // The start offset of the earliest `scope = ...`; analyze_initializer drops writes whose name
  // starts at or after it, since they no longer target the original object.
  uint32_t cutoff = 0xFFFFFFFFu;
  bool has_cutoff = false;

  // The name check is a cheap filter; the symbol must then match, so an inner `scope` that shadows
  // the parameter, or an unresolved one, is rejected.
  bool refers_to_binding(NodeId id) const {
    id = strip_parens(ast, id);
    if (id == kNoNode || ast[id].kind != Kind::Identifier || ast[id].text != binding.name) return false;
    uint32_t sym = info.symbol_of_reference_node(id);
    return sym != js::kNoSymbol && sym == binding.symbol;
  }

  // Only plain `=` reaches here. `scope.count = v`, `scope["count"] = v` and `` scope[`count`] = v
  // `` each record "count" with the property span and the value span, while `scope[k] = v`,
  // `scope.#p = v` and a template with substitutions record nothing.
  void assignment(const Node& n) {
    NodeId target = n.a;
    const Node& t = ast[target];
    if (t.kind == Kind::Identifier) {
      if (refers_to_binding(target)) {
        if (!has_cutoff || n.start < cutoff) cutoff = n.start;
        has_cutoff = true;
      }
      return;
    }
    // Parentheses around the target are stripped here, and refers_to_binding strips them around
    // the object, so `(scope).x = 1` also counts.
    NodeId member = strip_parens(ast, target);
    const Node& m = ast[member];
    if (m.kind != Kind::Member || ast[m.b].kind == Kind::PrivateName || !refers_to_binding(m.a)) return;
    const Node& value = ast[n.b];
    const Node& prop = ast[m.b];
    if (!m.has(js::F_COMPUTED)) {
      writes.push_back(ScopeWrite{std::string(prop.text), prop.start, prop.end, value.start, value.end});
    } else if (prop.kind == Kind::StringLit) {
      writes.push_back(ScopeWrite{std::string(prop.text), prop.start, prop.end, value.start, value.end});
    } else if (prop.kind == Kind::TemplateLit && prop.count == 1) {
      const Node& q = ast[ast.item(prop, 0)];
      if (!q.has(js::F_COOKED_INVALID))
        writes.push_back(ScopeWrite{std::string(q.text), prop.start, prop.end, value.start, value.end});
    }
  }

  // Accepts `.assign`, `["assign"]` and a substitution-free template `` [`assign`] `` whose cooked
  // text is valid.
  static bool names_assign(const Ast& ast, const Node& m) {
    const Node& p = ast[m.b];
    if (!m.has(js::F_COMPUTED)) return p.kind == Kind::IdentName && p.text == "assign";
    if (p.kind == Kind::StringLit) return p.text == "assign";
    if (p.kind == Kind::TemplateLit && p.count == 1) {
      const Node& q = ast[ast.item(p, 0)];
      return !q.has(js::F_COOKED_INVALID) && q.text == "assign";
    }
    return false;
  }

  // Handles `Object.assign(scope, { a: 1 })`: one write per property with a static key, spanning
  // key and value. Parentheses and optional chains are unwrapped in any order, as in
  // `(Object?.assign)(...)`. The second argument must be an object literal; arguments after it are
  // ignored.
  void object_assign(const Node& call) {
    NodeId callee = call.a;
    while (true) {
      callee = strip_parens(ast, callee);
      if (callee != kNoNode && ast[callee].kind == Kind::Chain) {
        callee = ast[callee].a;
        continue;
      }
      break;
    }
    const Node& m = ast[callee];
    if (m.kind != Kind::Member || ast[m.b].kind == Kind::PrivateName) return;
    NodeId obj = strip_parens(ast, m.a);
    if (ast[obj].kind != Kind::Identifier || ast[obj].text != "Object" || !names_assign(ast, m)) return;
    if (call.count < 2) return;
    NodeId first = ast.item(call, 0);
    // A spread such as `Object.assign(...args)` cannot be shown to target the scope.
    if (ast[first].kind == Kind::SpreadElement || !refers_to_binding(first)) return;
    const Node& obj_lit = ast[ast.item(call, 1)];
    if (obj_lit.kind != Kind::ObjectExpr) return;
    for (uint32_t i = 0; i < obj_lit.count; ++i) {
      const Node& prop = ast[ast.item(obj_lit, i)];
      if (prop.kind != Kind::Property) continue;
      auto key = js::static_key_name(ast, prop.a, prop.has(js::F_COMPUTED));
      if (!key) continue;
      const Node& k = ast[prop.a];
      const Node& v = ast[prop.b];
      writes.push_back(ScopeWrite{std::move(*key), k.start, k.end, v.start, v.end});
    }
  }

  // Returning false skips the node's children. Compound operators such as `+=` are not recorded,
  // but their children are still walked.
  bool enter(NodeId, const Node& n) {
    switch (n.kind) {
      case Kind::FunctionDecl:
      case Kind::FunctionExpr:
      case Kind::ArrowFunction:
        return false;  // runs later, if at all
      case Kind::MethodDef:
        // A computed method key such as `[scope.x = 1]() {}` is evaluated at once, so only that
        // key is walked, never the body.
        if (n.has(js::F_COMPUTED)) walk(n.a);
        return false;
      case Kind::Assign:
        if (static_cast<js::Op>(n.op) == js::Op::Assign) assignment(n);
        return true;
      default:
        return true;
    }
  }

  // Calls copying into the scope are looked at before the walk goes into them.
  void access_link(NodeId id) {
    if (ast[id].kind == Kind::Call) object_assign(ast[id]);
  }
};

// Walks the whole program and appends, for each `$component(...)` call, initializer spans, context
// bindings and scope writes to the shared visitor.
struct ComponentWalker : js::Visitor<ComponentWalker> {
  ComponentWalker(ComponentVisitor& visitor_, const Ast& tree) : Visitor(tree), visitor(visitor_) {}

  ComponentVisitor& visitor;

  // The function form is analysed directly; the object form passes each `init` value back through
  // here, so nested objects are accepted too.
  void analyze_initializer(NodeId expr) {
    expr = strip_parens(ast, expr);
    const Node& n = ast[expr];
    if (n.kind == Kind::ArrowFunction || n.kind == Kind::FunctionExpr) {
      visitor.initializer_spans.emplace_back(n.start, n.end);
      auto bindings = collect_initializer_bindings(ast, *visitor.references, n.b);
      for (auto& b : bindings) visitor.bindings.push_back(std::move(b));
      auto scope = find_scope_binding(ast, *visitor.references, n.b);
      if (!scope || n.c == kNoNode) return;
      ScopeWriteWalker walker(ast, *visitor.references, *scope);
      // An arrow's expression body is one node; a block body is walked statement by statement.
      if (n.has(js::F_EXPR_BODY)) {
        walker.walk(n.c);
      } else {
        walker.walk_items(ast[n.c]);
      }
      for (auto& w : walker.writes)
        if (!walker.has_cutoff || w.name_start < walker.cutoff) visitor.scope_writes.push_back(std::move(w));
      return;
    }
    if (n.kind == Kind::ObjectExpr) {
      // In strict mode every member must be a Property with a static key and there must be exactly
      // one `init`, of kind Init; any breach leaves the object unrecorded. Otherwise each `init`
      // key, duplicates included, is analysed.
      if (visitor.strict_init) {
        int inits = 0;
        for (uint32_t i = 0; i < n.count; ++i) {
          const Node& p = ast[ast.item(n, i)];
          if (p.kind != Kind::Property) return;
          auto key = js::static_key_name(ast, p.a, p.has(js::F_COMPUTED));
          if (!key) return;
          if (*key == "init") {
            ++inits;
            if (static_cast<js::PropKind>(p.op) != js::PropKind::Init) return;
          }
        }
        if (inits != 1) return;
      }
      for (uint32_t i = 0; i < n.count; ++i) {
        const Node& p = ast[ast.item(n, i)];
        if (p.kind != Kind::Property) continue;
        auto key = js::static_key_name(ast, p.a, p.has(js::F_COMPUTED));
        if (key && *key == "init") analyze_initializer(p.b);
      }
    }
  }

  // A call of `$component` is analysed before the walk goes into it, so that
  // the calls nested in its arguments follow it.
  void access_link(NodeId id) {
    const Node& n = ast[id];
    if (n.kind != Kind::Call || n.count < 1) return;
    NodeId callee = strip_parens(ast, n.a);
    const Node& c = ast[callee];
    NodeId first = ast.item(n, 0);
    // Only an unresolved `$component` counts: a locally declared one is a different function.
    if (c.kind == Kind::Identifier && c.text == "$component" &&
        visitor.references->symbol_of_reference_node(callee) == js::kNoSymbol &&
        ast[first].kind != Kind::SpreadElement)
      analyze_initializer(first);
  }
};

}  // namespace

// Results accumulate in the visitor; nothing is cleared before the walk.
void walk_component_statements(ComponentVisitor& visitor, const Ast& ast, const Node& program) {
  ComponentWalker walker(visitor, ast);
  walker.walk_items(program);
}

}  // namespace velmo::browser_analysis
