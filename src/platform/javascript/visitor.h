// A depth-first walk over a JavaScript syntax tree for analyses. The three
// kinds of chain that source text makes long (`else if` and `?:` chains,
// access chains `a.b(c).d`, operator chains `a + b + c`) are followed by
// iteration, so the walk's recursion is as deep as the tree's nesting, which
// the parser bounds, and never as long as a chain.
#pragma once
#include <vector>

#include "platform/javascript/ast.h"

namespace velmo::js {

// The derived analysis (Derived : Visitor<Derived>) hides the hooks it needs
// with public members of the same signature:
//
//   bool enter(NodeId id, const Node& n)  before the children of a node; false
//       skips them. Not called for If and Conditional nodes (their test,
//       consequent and alternative are walked in their place) or for the
//       inner links of access and operator chains.
//   void access_link(NodeId id)  for each link of an access chain, outermost
//       first, before anything inside the chain is walked.
template <class Derived>
class Visitor {
 public:
  explicit Visitor(const Ast& tree) : ast(tree) {}

  void walk(NodeId id) {
    if (id == kNoNode) return;
    if (has_tail_alternative(ast[id].kind)) {
      id = walk_links(id);
      if (id == kNoNode) return;
    }
    const Node& n = ast[id];
    if (!self().enter(id, n)) return;
    if (is_access_chain(n.kind)) {
      walk_access(id);
      return;
    }
    if (is_operator_chain(n.kind)) {
      walk_chain(id);
      return;
    }
    for_each_child(ast, n, [&](NodeId c) { walk(c); });
  }

  // Every item of a list node (a program or a function body), in order.
  void walk_items(const Node& list) {
    for (uint32_t i = 0; i < list.count; ++i) walk(ast.item(list, i));
  }

  bool enter(NodeId, const Node&) { return true; }
  void access_link(NodeId) {}

  const Ast& ast;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }

  // The chain walks are out of line, so that walk() keeps a small frame per
  // tree level.
  [[gnu::noinline]] NodeId walk_links(NodeId id) {
    return follow_else_if_chain(ast, id, [&](NodeId c) { walk(c); });
  }
  [[gnu::noinline]] void walk_access(NodeId id) {
    walk_access_chain(ast, id, links_, [&](NodeId c) { self().access_link(c); }, [&](NodeId c) { walk(c); });
  }
  [[gnu::noinline]] void walk_chain(NodeId id) {
    for_each_chain_operand(ast, id, [&](NodeId c) { walk(c); });
  }

  std::vector<NodeId> links_;  // scratch of the access-chain walks
};

}  // namespace velmo::js
