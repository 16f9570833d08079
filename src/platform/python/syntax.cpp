/*
 * Appends nodes to the expression tree's arena, keeps each node's depth, and maps kind and
 * operator enums to the interpreter's class names and source symbols. Each table is indexed by the
 * enum's ordinal, so its entries must stay in the enum's declaration order.
 */
#include "platform/python/syntax.h"

#include <algorithm>

namespace velmo::python {

// The new node's id is its index. Children must already be in the arena, because update_depth
// reads their stored depths.
NodeId Tree::add(Node node) {
  nodes.push_back(std::move(node));
  NodeId id = NodeId(nodes.size() - 1);
  update_depth(id);
  return id;
}

// Depth is one more than the deepest direct child, so a leaf is 1 and a BinOp of two Names is 2.
// Only this node changes, so after a rewrite its ancestors need recomputing from the bottom up.
void Tree::update_depth(NodeId id) {
  const Node& n = nodes[id];
  std::uint32_t d = 0;
  auto one = [&](NodeId c) {
    // Absent children and ids not yet in the arena add nothing.
    if (c != kNoNode && c < nodes.size()) d = std::max(d, nodes[c].depth);
  };
  one(n.a);
  one(n.b);
  one(n.c);
  for (NodeId c : n.items) one(c);
  // Compare keeps CmpOperator codes in items2, not node ids.
  if (n.kind != Kind::Compare)
    for (NodeId c : n.items2) one(c);
  nodes[id].depth = d + 1;
}

std::string_view kind_name(Kind kind) noexcept {
  static constexpr std::string_view names[] = {
      "BoolOp", "NamedExpr", "BinOp", "UnaryOp", "Lambda", "IfExp", "Dict", "Set", "ListComp", "SetComp",
      "DictComp", "GeneratorExp", "Await", "Yield", "YieldFrom", "Compare", "Call", "FormattedValue",
      "Interpolation", "JoinedStr", "TemplateStr", "Constant", "Attribute", "Subscript", "Starred", "Name",
      "List", "Tuple", "Slice", "comprehension", "keyword", "arguments", "arg",
  };
  // Indexed by ordinal; the 33 names follow the Kind order.
  return names[static_cast<int>(kind)];
}

bool has_range(Kind kind) noexcept { return kind != Kind::Comprehension && kind != Kind::Arguments; }

std::string_view operator_symbol(Operator op) noexcept {
  static constexpr std::string_view s[] = {"+", "-", "*", "@", "/", "%", "**", "<<", ">>", "|", "^", "&", "//"};
  return s[static_cast<int>(op)];
}
std::string_view operator_name(Operator op) noexcept {
  static constexpr std::string_view s[] = {"Add", "Sub", "Mult", "MatMult", "Div", "Mod", "Pow",
                                           "LShift", "RShift", "BitOr", "BitXor", "BitAnd", "FloorDiv"};
  return s[static_cast<int>(op)];
}
std::string_view unary_symbol(UnaryOperator op) noexcept {
  static constexpr std::string_view s[] = {"~", "not", "+", "-"};
  return s[static_cast<int>(op)];
}
std::string_view unary_name(UnaryOperator op) noexcept {
  static constexpr std::string_view s[] = {"Invert", "Not", "UAdd", "USub"};
  return s[static_cast<int>(op)];
}
std::string_view cmp_symbol(CmpOperator op) noexcept {
  static constexpr std::string_view s[] = {"==", "!=", "<", "<=", ">", ">=", "is", "is not", "in", "not in"};
  return s[static_cast<int>(op)];
}
std::string_view cmp_name(CmpOperator op) noexcept {
  static constexpr std::string_view s[] = {"Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is", "IsNot", "In", "NotIn"};
  return s[static_cast<int>(op)];
}

}  // namespace velmo::python
