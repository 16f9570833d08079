// Inline part of syntax.h: the child walk in the interpreter's field order.
#pragma once

namespace velmo::python {

// Visits only direct children, so a walk of the whole tree must recurse through f itself. Every
// Kind has its own case.
template <class F>
void for_each_child(const Node& n, F&& f) {
  auto one = [&](NodeId id) {
    if (id != kNoNode) f(id);
  };
  auto all = [&](const std::vector<NodeId>& v) {
    for (NodeId id : v) one(id);
  };
  switch (n.kind) {
    case Kind::BoolOp: case Kind::Set: case Kind::JoinedStr: case Kind::TemplateStr:
    case Kind::List: case Kind::Tuple:
      all(n.items);
      break;
    // For FormattedValue and Interpolation, b is the format specifier; conversion is not a child.
    case Kind::NamedExpr: case Kind::BinOp: case Kind::Subscript: case Kind::Lambda:
    case Kind::FormattedValue: case Kind::Interpolation:
      one(n.a);
      one(n.b);
      break;
    case Kind::UnaryOp: case Kind::Await: case Kind::Yield: case Kind::YieldFrom:
    case Kind::Attribute: case Kind::Starred: case Kind::Keyword:
      one(n.a);
      break;
    case Kind::IfExp: case Kind::Slice:
      one(n.a);
      one(n.b);
      one(n.c);
      break;
    // All keys come before all values rather than in pairs, and one() drops the kNoNode key of a
    // ** entry.
    case Kind::Dict:
      all(n.items);
      all(n.items2);
      break;
    case Kind::ListComp: case Kind::SetComp: case Kind::GeneratorExp:
      one(n.a);
      all(n.items);
      break;
    case Kind::DictComp:
      one(n.a);
      one(n.b);
      all(n.items);
      break;
    // items2 holds CmpOperator codes, so only left and the comparators are visited.
    case Kind::Compare:
      one(n.a);
      all(n.items);
      break;
    case Kind::Call:
      one(n.a);
      all(n.items);
      all(n.items2);
      break;
    case Kind::Comprehension:
      one(n.a);
      one(n.b);
      all(n.items);
      break;
    case Kind::Arguments:
      // The parameters in source order; each Arg then yields its default.
      all(n.items);
      break;
    case Kind::Arg:
      one(n.a);
      break;
    // Leaves: their text and constant values are not nodes.
    case Kind::Constant: case Kind::Name:
      break;
  }
}

}  // namespace velmo::python
