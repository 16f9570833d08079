/*
 * Renders a Python expression tree as text in the form Kind(field=value, ...), with operators and
 * contexts written as empty calls such as Load(). node() writes a node's kind name, switches on
 * the kind to emit its fields, and recurses into its children. The helpers keep first_, the flag
 * that says whether a ", " separator is due, correct across the recursion. A missing child prints
 * as None, and nesting past the depth limit prints as "...".
 */
#include "platform/python/dump.h"

#include "platform/limits.h"
#include "platform/python/literals.h"

namespace velmo::python {

// Int constants print their stored text unchanged; the other literal kinds go through the repr
// helpers. A value outside the enumeration falls through to "None".
std::string constant_repr(const Node& n) {
  switch (ConstantKind(n.op)) {
    case ConstantKind::None: return "None";
    case ConstantKind::True: return "True";
    case ConstantKind::False: return "False";
    case ConstantKind::Ellipsis: return "Ellipsis";
    case ConstantKind::Int: return n.text;
    case ConstantKind::Float: return float_repr(n.number);
    case ConstantKind::Complex: return imaginary_repr(n.number);
    case ConstantKind::Str: return str_repr(n.text);
    case ConstantKind::Bytes: return bytes_repr(n.text);
  }
  return "None";
}

namespace {

class Dumper {
 public:
  explicit Dumper(const Tree& t) : t_(t) {}
  std::string out;

  void node(NodeId id) {
    // kNoNode marks an absent child, for example a keyword-only parameter without a default, and
    // prints as None; so does an id past the end of the tree.
    if (id == kNoNode || id >= t_.nodes.size()) {
      put("None");
      return;
    }
    // depth_ counts the nodes open in the recursion. A node past the limit is written as "..."
    // without its fields, which bounds both the stack and the output, and the count is undone on
    // this early return.
    if (++depth_ > limits::kMaxPythonOutputDepth) {
      put("...");
      --depth_;
      return;
    }
    const Node& n = t_[id];
    put(kind_name(n.kind));
    put("(");
    // Each node opens its own field list; child() and list() repair first_ for the caller
    // afterwards.
    first_ = true;
    switch (n.kind) {
      case Kind::BoolOp:
        field("op");
        put(n.op == std::uint8_t(BoolOperator::And) ? "And()" : "Or()");
        list("values", n.items);
        break;
      case Kind::NamedExpr: child("target", n.a); child("value", n.b); break;
      case Kind::BinOp:
        child("left", n.a);
        field("op");
        put(operator_name(Operator(n.op)));
        put("()");
        child("right", n.b);
        break;
      case Kind::UnaryOp:
        field("op");
        put(unary_name(UnaryOperator(n.op)));
        put("()");
        child("operand", n.a);
        break;
      case Kind::Lambda: arguments(n.a); child("body", n.b); break;
      case Kind::IfExp: child("test", n.a); child("body", n.b); child("orelse", n.c); break;
      // A kNoNode key prints as None.
      case Kind::Dict: list("keys", n.items, true); list("values", n.items2); break;
      case Kind::Set: list("elts", n.items); break;
      case Kind::ListComp: case Kind::SetComp: case Kind::GeneratorExp:
        child("elt", n.a);
        list("generators", n.items);
        break;
      case Kind::DictComp: child("key", n.a); child("value", n.b); list("generators", n.items); break;
      case Kind::Await: case Kind::YieldFrom: child("value", n.a); break;
      case Kind::Yield: optional("value", n.a); break;
      case Kind::Compare:
        child("left", n.a);
        field("ops");
        put("[");
        for (std::size_t i = 0; i < n.items2.size(); ++i) {
          if (i) put(", ");
          put(cmp_name(CmpOperator(n.items2[i])));
          put("()");
        }
        put("]");
        list("comparators", n.items);
        break;
      case Kind::Call: child("func", n.a); list("args", n.items); list("keywords", n.items2); break;
      case Kind::FormattedValue:
        child("value", n.a);
        field("conversion");
        write_int(n.conversion);
        optional("format_spec", n.b);
        break;
      case Kind::Interpolation:
        child("value", n.a);
        field("str");
        write_str(n.text);
        field("conversion");
        write_int(n.conversion);
        optional("format_spec", n.b);
        break;
      case Kind::JoinedStr: case Kind::TemplateStr: list("values", n.items); break;
      case Kind::Constant:
        field("value");
        write_constant(n);
        // The flag adds kind='u'; without the flag no kind field is written.
        if (n.flag) {
          field("kind");
          put("'u'");
        }
        break;
      case Kind::Attribute:
        child("value", n.a);
        field("attr");
        write_str(n.text);
        context(n);
        break;
      case Kind::Subscript: child("value", n.a); child("slice", n.b); context(n); break;
      case Kind::Starred: child("value", n.a); context(n); break;
      case Kind::Name:
        field("id");
        write_str(n.text);
        context(n);
        break;
      case Kind::List: case Kind::Tuple: list("elts", n.items); context(n); break;
      case Kind::Slice: optional("lower", n.a); optional("upper", n.b); optional("step", n.c); break;
      case Kind::Comprehension:
        child("target", n.a);
        child("iter", n.b);
        list("ifs", n.items);
        field("is_async");
        put(n.flag ? "1" : "0");
        break;
      case Kind::Keyword:
        // A keyword without the flag has no name, so only its value is written.
        if (n.flag) {
          field("arg");
          write_str(n.text);
        }
        child("value", n.a);
        break;
      case Kind::Arguments: arguments_body(n); break;
      case Kind::Arg:
        field("arg");
        write_str(n.text);
        break;
    }
    put(")");
    --depth_;
  }

 private:
  // Out of line: their temporaries stay out of the recursive frame.
  [[gnu::noinline]] void write_constant(const Node& n) { out += constant_repr(n); }
  [[gnu::noinline]] void write_str(const std::string& s) { out += str_repr(s); }
  [[gnu::noinline]] void write_int(int v) { out += std::to_string(v); }
  [[gnu::noinline]] void put(std::string_view s) { out.append(s.data(), s.size()); }
  [[gnu::noinline]] void field(const char* name) {
    if (!first_) out += ", ";
    first_ = false;
    out += name;
    out.push_back('=');
  }
  // The nested node() sets first_ to true for its own fields; restoring the caller's value keeps
  // the ", " before the next sibling.
  [[gnu::noinline]] void child(const char* name, NodeId id) {
    field(name);
    bool saved = first_;
    node(id);
    first_ = saved;
  }
  // An absent optional field is left out entirely rather than written as None.
  void optional(const char* name, NodeId id) {
    if (id != kNoNode) child(name, id);
  }
  [[gnu::noinline]] void list(const char* name, const std::vector<NodeId>& ids, bool none_allowed = false) {
    field(name);
    out.push_back('[');
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) out += ", ";
      node(ids[i]);
    }
    out.push_back(']');
    // The elements' node() calls overwrite first_, so it is set here for the fields that follow.
    first_ = false;
  }
  [[gnu::noinline]] void context(const Node& n) {
    field("ctx");
    switch (Context(n.op)) {
      case Context::Load: out += "Load()"; break;
      case Context::Store: out += "Store()"; break;
      case Context::Del: out += "Del()"; break;
    }
  }
  void arguments(NodeId id) {
    field("args");
    bool saved = first_;
    node(id);
    first_ = saved;
  }
  // Splits the single stored parameter list by role into the five output lists. For (a, b=1, *, c,
  // d=2) this gives args [a, b], defaults [1], kwonlyargs [c, d] and kw_defaults [None, 2]:
  // keyword-only parameters keep one slot each, while positional ones list only the defaults that
  // exist.
  [[gnu::noinline]] void arguments_body(const Node& n) {
    std::vector<NodeId> posonly, args, kwonly, kw_defaults, defaults;
    NodeId vararg = kNoNode, kwarg = kNoNode;
    for (NodeId a : n.items) {
      const Node& arg = t_[a];
      switch (ArgRole(arg.op)) {
        case ArgRole::PositionalOnly: posonly.push_back(a); if (arg.a != kNoNode) defaults.push_back(arg.a); break;
        case ArgRole::Positional: args.push_back(a); if (arg.a != kNoNode) defaults.push_back(arg.a); break;
        case ArgRole::VarArgs: vararg = a; break;
        case ArgRole::KeywordOnly: kwonly.push_back(a); kw_defaults.push_back(arg.a); break;
        case ArgRole::VarKeywords: kwarg = a; break;
      }
    }
    list("posonlyargs", posonly);
    list("args", args);
    optional("vararg", vararg);
    list("kwonlyargs", kwonly);
    list("kw_defaults", kw_defaults, true);
    optional("kwarg", kwarg);
    list("defaults", defaults);
  }

  const Tree& t_;
  bool first_ = true;
  std::size_t depth_ = 0;
};

}  // namespace

// A kNoNode or out-of-range id gives "None".
std::string dump(const Tree& tree, NodeId id) {
  Dumper d(tree);
  d.node(id);
  return std::move(d.out);
}

std::string dump_expression(const Tree& tree) { return "Expression(body=" + dump(tree, tree.root) + ")"; }

}  // namespace velmo::python
