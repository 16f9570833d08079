// Component source facts (free names, binding facts, scope writes) and the
// proven context members of component scripts.
#include <algorithm>
#include <memory>
#include <tuple>

#include "platform/javascript/parser.h"
#include "platform/javascript/visitor.h"
#include "platform/unicode/utf8.h"
#include "velmo_browser_analysis/analysis.h"
#include "velmo_browser_analysis/internal.h"

namespace velmo::browser_analysis {

using js::Ast;
using js::Kind;
using js::Node;
using js::NodeId;
using js::kNoNode;

namespace {

template <class T, class Less>
void sort_unique(std::vector<T>& v, Less less) {
  if (v.size() < 2) return;
  std::stable_sort(v.begin(), v.end(), less);
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// A component script: its tree, its scopes and what the component visitor
// found in it.
struct ComponentScript {
  Ast ast;
  js::ScopeInfo scopes;
  ComponentVisitor visitor;
};

// Nothing when the text does not parse or does not pass scope analysis.
std::unique_ptr<ComponentScript> read_component_script(std::string_view input, bool strict_init) {
  auto ast = js::parse_module(input);
  if (!ast) return nullptr;
  auto scopes = js::analyze_scopes(*ast);
  if (!scopes) return nullptr;
  // The tree's texts live in the caller's input and in the tree's own deque,
  // which a move leaves in place: the scopes' views stay valid.
  auto script = std::make_unique<ComponentScript>(ComponentScript{std::move(*ast), std::move(*scopes), {}});
  script->visitor.references = &script->scopes;
  script->visitor.strict_init = strict_init;
  walk_component_statements(script->visitor, script->ast, script->ast[script->ast.root]);
  return script;
}

}  // namespace

ComponentScriptAnalysis analyze_component_script(std::string_view input) {
  ComponentScriptAnalysis result;
  auto script = read_component_script(input, false);
  if (!script) return result;
  const Ast& ast = script->ast;
  const js::ScopeInfo& scopes = script->scopes;
  ComponentVisitor& visitor = script->visitor;

  result.scope_writes = std::move(visitor.scope_writes);
  sort_unique(result.scope_writes, [](const ScopeWrite& a, const ScopeWrite& b) {
    return std::tie(a.name_start, a.name_end, a.name) < std::tie(b.name_start, b.name_end, b.name);
  });

  for (const auto& b : visitor.bindings) {
    BindingFact fact{b.key, b.local_name, b.start, b.end, {}};
    if (b.symbol != js::kNoSymbol) {
      for (uint32_t r : scopes.symbols[b.symbol].references) {
        const Node& n = ast[scopes.references[r].node];
        fact.references.emplace_back(n.start, n.end);
      }
    }
    sort_unique(fact.references, [](const auto& x, const auto& y) { return x < y; });
    result.binding_facts.push_back(std::move(fact));
  }
  sort_unique(result.binding_facts, [](const BindingFact& a, const BindingFact& b) {
    return std::tie(a.start, a.end, a.local_name) < std::tie(b.start, b.end, b.local_name);
  });

  // Containment in any initializer span: spans sorted by start with the
  // running maximum of their ends; a range lies inside some span exactly when
  // a span starting at or before it reaches its end.
  auto spans = visitor.initializer_spans;
  std::sort(spans.begin(), spans.end());
  std::vector<uint32_t> max_end(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i)
    max_end[i] = std::max(spans[i].second, i ? max_end[i - 1] : 0u);
  for (const auto& [name, refs] : scopes.unresolved) {
    for (uint32_t r : refs) {
      const Node& n = ast[scopes.references[r].node];
      if (n.start >= n.end) continue;
      auto it = std::upper_bound(spans.begin(), spans.end(), std::make_pair(n.start, 0xFFFFFFFFu));
      if (it == spans.begin() || max_end[static_cast<std::size_t>(it - spans.begin()) - 1] < n.end) continue;
      result.free_identifiers.push_back(FreeIdentifier{std::string(name), n.start, n.end});
    }
  }
  sort_unique(result.free_identifiers, [](const FreeIdentifier& a, const FreeIdentifier& b) {
    return std::tie(a.start, a.end, a.name) < std::tie(b.start, b.end, b.name);
  });
  result.ok = true;
  return result;
}

namespace {

bool is_context_member_name(const js::ScopeInfo& info, const InitializerBinding& b) {
  if (!b.plain) return false;
  if (b.key != "scope" && b.key != "state" && b.key != "props" && b.key != "data") return false;
  if (b.symbol == js::kNoSymbol) return false;
  for (uint32_t r : info.symbols[b.symbol].references)
    if (info.references[r].writes()) return false;
  return true;
}

struct MemberReferenceWalker : js::Visitor<MemberReferenceWalker> {
  MemberReferenceWalker(std::string_view script_, const Ast& tree, const js::ScopeInfo& info_)
      : Visitor(tree), script(script_), info(info_) {}

  std::string_view script;
  const js::ScopeInfo& info;
  std::vector<const InitializerBinding*> bindings;
  std::vector<ContextMemberAccess> out;

  void record(NodeId object, std::string_view name, uint32_t start, uint32_t end) {
    NodeId obj = strip_parens(ast, object);
    if (ast[obj].kind != Kind::Identifier) return;
    uint32_t sym = info.symbol_of_reference_node(obj);
    if (sym == js::kNoSymbol) return;
    for (const InitializerBinding* b : bindings) {
      if (b->symbol != sym) continue;
      const Node& o = ast[obj];
      out.push_back(ContextMemberAccess{b->key, std::string(name), o.start, o.end, start, end});
      return;
    }
  }

  // The hook on member accesses; the walk goes on into the object (and a computed key).
  void access_link(NodeId id) {
    const Node& n = ast[id];
    if (n.kind != Kind::Member) return;
    const Node& prop = ast[n.b];
    if (prop.kind == Kind::PrivateName) return;
    if (!n.has(js::F_COMPUTED)) {
      record(n.a, prop.text, prop.start, prop.end);
    } else if (prop.kind == Kind::StringLit) {
      uint32_t s = prop.start + 1, e = prop.end - 1;
      if (s <= e && utf8::is_boundary(script, s) && utf8::is_boundary(script, e) && e - s == prop.text.size() &&
          script.substr(s, e - s) == prop.text)
        record(n.a, prop.text, s, e);
    }
  }
};

}  // namespace

ContextMembers collect_context_members(std::string_view input) {
  ContextMembers result;
  auto script = read_component_script(input, true);
  if (!script) return result;
  MemberReferenceWalker walker(input, script->ast, script->scopes);
  for (const auto& b : script->visitor.bindings)
    if (is_context_member_name(script->scopes, b)) walker.bindings.push_back(&b);
  walker.walk_items(script->ast[script->ast.root]);
  result.members = std::move(walker.out);
  sort_unique(result.members, [](const ContextMemberAccess& a, const ContextMemberAccess& b) {
    return std::tie(a.object_start, a.member_start, a.member_end) < std::tie(b.object_start, b.member_start, b.member_end);
  });
  result.ok = true;
  return result;
}

}  // namespace velmo::browser_analysis
