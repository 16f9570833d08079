// The syntax tree of one Python expression. Nodes live in one arena (Tree)
// and refer to each other by index, so trees are copied, moved and destroyed
// without recursion, and a rewrite can add nodes and re-point children in
// place. Every node carries the half-open UTF-8 byte range of its source text,
// equal to the range the host interpreter's `ast` module reports.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::python {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

// Expression kinds in the interpreter's own order, then the helper records.
enum class Kind : std::uint8_t {
  BoolOp, NamedExpr, BinOp, UnaryOp, Lambda, IfExp, Dict, Set, ListComp, SetComp, DictComp,
  GeneratorExp, Await, Yield, YieldFrom, Compare, Call, FormattedValue, Interpolation, JoinedStr,
  TemplateStr, Constant, Attribute, Subscript, Starred, Name, List, Tuple, Slice,
  Comprehension, Keyword, Arguments, Arg,
};

enum class BoolOperator : std::uint8_t { And, Or };
enum class Operator : std::uint8_t {
  Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv,
};
enum class UnaryOperator : std::uint8_t { Invert, Not, UAdd, USub };
enum class CmpOperator : std::uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };
enum class Context : std::uint8_t { Load, Store, Del };
enum class ConstantKind : std::uint8_t { None, True, False, Ellipsis, Int, Float, Complex, Str, Bytes };
// Where a lambda parameter stands in the parameter list.
enum class ArgRole : std::uint8_t { PositionalOnly, Positional, VarArgs, KeywordOnly, VarKeywords };

// One node. Which slots a kind uses:
//   BoolOp        op=BoolOperator, items=values
//   NamedExpr     a=target (Name), b=value
//   BinOp         a=left, op=Operator, b=right
//   UnaryOp       op=UnaryOperator, a=operand
//   Lambda        a=Arguments, b=body
//   IfExp         a=test, b=body, c=orelse
//   Dict          items=keys (kNoNode for a ** entry), items2=values
//   Set           items=elts
//   ListComp, SetComp, GeneratorExp   a=elt, items=Comprehension nodes
//   DictComp      a=key, b=value, items=Comprehension nodes
//   Await, YieldFrom  a=value;  Yield  a=value or kNoNode
//   Compare       a=left, items=comparators, items2=CmpOperator values (not node ids)
//   Call          a=func, items=args, items2=Keyword nodes
//   FormattedValue    a=value, conversion (-1 or 's'/'r'/'a'), b=format specifier JoinedStr or kNoNode
//   Interpolation a=value, text=expression source, conversion, b=format specifier or kNoNode
//   JoinedStr, TemplateStr   items=values (Constant str, FormattedValue / Interpolation)
//   Constant      op=ConstantKind, text=decimal digits (Int), UTF-8 (Str; lone surrogates as
//                 3-byte sequences), raw bytes (Bytes); number=value (Float) or imaginary part
//                 (Complex); flag=1 for a u-prefixed string
//   Attribute     a=value, text=attr, op=Context
//   Subscript     a=value, b=slice, op=Context
//   Starred       a=value, op=Context
//   Name          text=id (NFKC), op=Context
//   List, Tuple   items=elts, op=Context
//   Slice         a=lower, b=upper, c=step (each may be kNoNode)
//   Comprehension a=target, b=iter, items=ifs, flag=is_async (no source range in `ast`)
//   Keyword       text=arg, flag=1 when named (0 for **value), a=value
//   Arguments     items=Arg nodes in source order (no source range in `ast`)
//   Arg           text=name, op=ArgRole, a=default or kNoNode
struct Node {
  Kind kind = Kind::Name;
  std::uint8_t op = 0;
  std::uint8_t flag = 0;
  std::int16_t conversion = -1;
  std::uint32_t start = 0, end = 0;
  std::uint32_t depth = 1;  // height of the subtree rooted here
  NodeId a = kNoNode, b = kNoNode, c = kNoNode;
  std::vector<NodeId> items, items2;
  std::string text;
  double number = 0;
};

// The arena. `root` is the expression of an `Expression` (eval-mode) parse.
struct Tree {
  std::vector<Node> nodes;
  NodeId root = kNoNode;

  Node& operator[](NodeId id) { return nodes[id]; }
  const Node& operator[](NodeId id) const { return nodes[id]; }
  // Appends a node and fills in its depth from its children.
  NodeId add(Node node);
  // Recomputes the depth of one node from its children (after a rewrite).
  void update_depth(NodeId id);
};

// The interpreter's class name of a kind ("BoolOp", "comprehension", "arg"...).
std::string_view kind_name(Kind kind) noexcept;
// Whether nodes of the kind carry a source range in `ast`.
bool has_range(Kind kind) noexcept;
std::string_view operator_symbol(Operator op) noexcept;      // "+", "**"...
std::string_view operator_name(Operator op) noexcept;        // "Add", "Pow"...
std::string_view unary_symbol(UnaryOperator op) noexcept;    // "~", "not"...
std::string_view unary_name(UnaryOperator op) noexcept;      // "Invert", "Not"...
std::string_view cmp_symbol(CmpOperator op) noexcept;        // "==", "not in"...
std::string_view cmp_name(CmpOperator op) noexcept;          // "Eq", "NotIn"...

// Calls f(child) for every child node id of `node` in the interpreter's field
// order (skipping absent ones and the operator list of Compare).
template <class F>
void for_each_child(const Node& node, F&& f);

}  // namespace velmo::python

#include "platform/python/syntax_inl.h"
