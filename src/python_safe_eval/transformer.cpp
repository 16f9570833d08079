/*
 * Turns a Python expression into its sandboxed form. The source is wrapped in parentheses and
 * parsed, then Rewriter walks the tree once. The walk replaces name reads, `:=`, attributes,
 * subscripts, slices, calls, f-strings and t-strings with helper calls that receive `context`,
 * `source` and the node's range. The same walk records names when asked and refuses unsupported
 * nodes, rebinding `:=` targets and bindings that would capture a helper name; the last refusal
 * becomes the error. transform_expression maps the records and the scanned comments back to the
 * caller's text, while safe_eval unparses the rewritten tree and bounds its bracket depth.
 */
#include "python_safe_eval/transformer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/limits.h"
#include "platform/python/dump.h"
#include "platform/python/generator.h"
#include "platform/python/parser.h"
#include "platform/strings.h"
#include "python_safe_eval/comments.h"
#include "platform/text/line_index.h"
#include "python_safe_eval/messages.h"
#include "python_safe_eval/parse_error.h"

namespace velmo::safe_eval {
namespace {

using python::Kind;
using python::Node;
using python::NodeId;
using python::Tree;
using python::kNoNode;

// The names that rewritten code refers to: `context`, `source` and the
// helpers. A local binding of one of them inside a scope whose rewritten
// code refers to it would hand that code the user's value.
enum SandboxName : unsigned {
  // The enumerators index kSandboxNames and serve as bit positions in Scope::refers, so both lists
  // must keep the same order.
  kContext, kSource, kVariable, kCall, kAttribute, kSubscript, kSlice, kAssign, kFormat, kTemplate,
  kInterpolation, kSandboxNameCount,
};
constexpr std::array<std::string_view, kSandboxNameCount> kSandboxNames = {
    "context", "source", "variable", "call", "attribute", "subscript", "slice", "assign", "format", "template",
    "interpolation"};

// A linear search over the eleven names; returns the SandboxName index of `name`, or nullopt when
// it is not one of them.
std::optional<unsigned> sandbox_name_index(std::string_view name) {
  for (unsigned i = 0; i < kSandboxNameCount; ++i) {
    if (kSandboxNames[i] == name) return i;
  }
  return std::nullopt;
}

// One name read or `:=` target; to_variables later moves it into the caller's coordinates.
struct Recorded {
  NodeId node;  // the Name node (or the `:=` target) of the occurrence
  std::string name;
  // These are wrapped-text offsets, not yet shifted, so they can be looked up in the line index of
  // the wrapped text.
  std::uint32_t start, end;
};

// One lambda or comprehension scope being visited.
struct Scope {
  // Lambda parameters and comprehension targets are kept apart because a `:=` that rebinds either
  // one gets its own message.
  bool is_lambda;
  std::vector<std::string> names;  // NFKC names bound by the scope
  unsigned refers = 0;                  // bit set of SandboxName that rewritten code inside refers to
};

class Rewriter {
 public:
  // `record`: whether to keep the names read and assigned (the analysis
  // needs them, safe_eval does not). `emit`: whether to build the rewritten
  // tree; without it the walk makes the same checks, records and refusals
  // in the same order but leaves the tree as parsed.
  Rewriter(Tree& tree, std::size_t prefix, bool record, bool emit)
      : t_(tree), prefix_(prefix), record_(record), emit_(emit) {
    // A rewrite adds a handful of nodes per original node; growing once
    // avoids moving the arena over and over.
    if (emit_) t_.nodes.reserve(t_.nodes.size() * 6 + 16);
    // kNoNode marks a sandbox name whose shared Name node has not been built yet.
    shared_names_.fill(kNoNode);
  }

  std::optional<std::string> error;
  std::vector<Recorded> used, assigned;

  void rewrite(NodeId id) {
    // depth_ counts the rewrite() calls in progress; every return path decrements it again.
    if (++depth_ > limits::kMaxPythonTreeDepth + 8) {
      // The parser bounds tree height; this guards the rewrite's own recursion regardless.
      refuse(std::string(messages::kNestedTooDeeply));
      --depth_;
      return;
    }
    rewrite_node(id);
    --depth_;
  }

 private:
  Tree& t_;
  std::size_t prefix_;
  bool record_;
  bool emit_;
  // One Name node per sandbox name, referred to by every call that needs it
  // (nodes are never changed once the rewrite has passed them).
  std::array<NodeId, kSandboxNameCount> shared_names_{};
  std::vector<Scope> scopes_;
  std::size_t depth_ = 0;

  // Overwrites any earlier message, and the callers up the walk go on, so the error returned is
  // the last refusal made.
  void refuse(std::string message) { error = std::move(message); }

  // True when any open scope of the given kind binds `name`; it searches all open scopes, not only
  // the innermost.
  bool bound_in(bool lambda_scopes, std::string_view name) const {
    for (const Scope& s : scopes_) {
      if (s.is_lambda != lambda_scopes) continue;
      for (const std::string& n : s.names)
        if (n == name) return true;
    }
    return false;
  }
  bool bound(std::string_view name) const { return bound_in(false, name) || bound_in(true, name); }

  void refer(unsigned helper) {
    // Every helper call also passes `context` and `source`, so those two bits are set along with
    // the helper's own. Outside any scope nothing is noted, because no binding there could capture
    // them.
    if (!scopes_.empty()) scopes_.back().refers |= (1u << kContext) | (1u << kSource) | (1u << helper);
  }

  // Leaves the innermost scope: refuses a binding that captures a sandbox
  // name referred to inside, and passes the other references outward.
  void leave_scope() {
    // Example: in `lambda context: x`, the read of x becomes a `variable` call that refers to
    // `context`; the lambda binds `context`, so the walk refuses with the lambda message.
    Scope s = std::move(scopes_.back());
    scopes_.pop_back();
    unsigned hidden = 0;
    std::optional<std::string> captured;
    for (const std::string& n : s.names) {
      if (auto i = sandbox_name_index(n)) {
        hidden |= 1u << *i;
        // Only the first captured name is reported.
        if ((s.refers >> *i) & 1u && !captured) captured = n;
      }
    }
    if (captured) {
      refuse(format(s.is_lambda ? messages::kShadowingLambdaParameter : messages::kShadowingComprehensionTarget,
                    *captured));
    }
    // References to names this scope binds stop here; the rest are passed up, where an enclosing
    // scope may still capture them.
    if (!scopes_.empty()) scopes_.back().refers |= s.refers & ~hidden;
  }

  std::pair<std::uint32_t, std::uint32_t> span(NodeId id) const {
    const Node& n = t_[id];
    // Offsets inside the wrapped prefix map to 0; with prefix 2, wrapped offset 5 becomes 3.
    auto shift = [&](std::uint32_t v) -> std::uint32_t { return v > prefix_ ? static_cast<std::uint32_t>(v - prefix_) : 0; };
    return {shift(n.start), shift(n.end)};
  }

  NodeId add(Node n) { return t_.add(std::move(n)); }
  void update_depth(NodeId id) {
    // Only the emitting walk recomputes depths, so otherwise the tree keeps its parsed values.
    if (emit_) t_.update_depth(id);
  }
  NodeId sandbox_name_node(unsigned which) {
    // Built on first use; every later helper call reuses the same node.
    if (shared_names_[which] == kNoNode) shared_names_[which] = name_node(kSandboxNames[which]);
    return shared_names_[which];
  }
  NodeId name_node(std::string_view id) {
    Node n;
    n.kind = Kind::Name;
    n.text = std::string(id);
    return add(std::move(n));
  }
  NodeId int_node(std::uint32_t v) {
    Node n;
    n.kind = Kind::Constant;
    // The value is stored as its decimal text, so 17 becomes "17".
    n.op = static_cast<std::uint8_t>(python::ConstantKind::Int);
    n.text = std::to_string(v);
    return add(std::move(n));
  }
  NodeId str_node(std::string text) {
    Node n;
    n.kind = Kind::Constant;
    n.op = static_cast<std::uint8_t>(python::ConstantKind::Str);
    n.text = std::move(text);
    return add(std::move(n));
  }
  NodeId none_node() {
    Node n;
    n.kind = Kind::Constant;
    n.op = static_cast<std::uint8_t>(python::ConstantKind::None);
    return add(std::move(n));
  }
  NodeId tuple_node(std::vector<NodeId> items) {
    Node n;
    n.kind = Kind::Tuple;
    n.items = std::move(items);
    return add(std::move(n));
  }

  // Builds helper(context, source, (s, e), args..., keywords...) and puts it
  // in place of node `at`, keeping the node's range.
  void replace_with_call(NodeId at, unsigned helper, std::pair<std::uint32_t, std::uint32_t> sp,
                         std::vector<NodeId> args, std::vector<NodeId> keywords = {}) {
    // Both modes note the same helper: here when emitting, and directly from the caller otherwise,
    // so leave_scope sees the same references.
    refer(helper);
    Node call;
    call.kind = Kind::Call;
    call.a = sandbox_name_node(helper);
    std::vector<NodeId> items;
    items.reserve(args.size() + 3);
    items.push_back(sandbox_name_node(kContext));
    items.push_back(sandbox_name_node(kSource));
    // The range tuple comes from span(), so it is in the caller's coordinates.
    items.push_back(tuple_node({int_node(sp.first), int_node(sp.second)}));
    items.insert(items.end(), args.begin(), args.end());
    call.items = std::move(items);
    call.items2 = std::move(keywords);
    // The call keeps the replaced node's own start and end, which are wrapped offsets, unlike the
    // shifted range passed as an argument.
    call.start = t_[at].start;
    call.end = t_[at].end;
    // Overwrites the node in place, so the parent's NodeId now leads to the call without the
    // parent changing.
    t_[at] = std::move(call);
    t_.update_depth(at);
  }

  void rewrite_node(NodeId id) {
    switch (t_[id].kind) {
      case Kind::Name:
        return rewrite_name(id);
      case Kind::Attribute: {
        // Children are rewritten before their parent is replaced, so each helper call receives
        // arguments that are already sandboxed.
        rewrite(t_[id].a);
        // Without emit, only the reference is noted; the subtree keeps its parsed shape.
        if (!emit_) return refer(kAttribute);
        NodeId obj = t_[id].a;
        NodeId attr = str_node(t_[id].text);
        // Example: `a.b` becomes attribute(context, source, (s, e), variable(context, source, (s2,
        // e2), 'a'), 'b').
        return replace_with_call(id, kAttribute, span(id), {obj, attr});
      }
      case Kind::Subscript: {
        rewrite(t_[id].a);
        rewrite(t_[id].b);
        if (!emit_) return refer(kSubscript);
        return replace_with_call(id, kSubscript, span(id), {t_[id].a, t_[id].b});
      }
      case Kind::Slice: {
        if (!emit_) {
          for (NodeId part : {t_[id].a, t_[id].b, t_[id].c})
            if (part != kNoNode) rewrite(part);
          return refer(kSlice);
        }
        std::vector<NodeId> bounds;
        for (NodeId part : {t_[id].a, t_[id].b, t_[id].c}) {
          if (part == kNoNode) {
            // A missing bound becomes None, so `x[1:]` passes 1, None, None to slice.
            bounds.push_back(none_node());
          } else {
            rewrite(part);
            bounds.push_back(part);
          }
        }
        return replace_with_call(id, kSlice, span(id), std::move(bounds));
      }
      case Kind::Call: {
        rewrite(t_[id].a);
        // Loops that call rewrite() index into t_ on each step rather than holding a reference or
        // an iterator, because rewriting adds nodes to the tree.
        for (std::size_t i = 0; i < t_[id].items.size(); ++i) rewrite(t_[id].items[i]);
        for (std::size_t i = 0; i < t_[id].items2.size(); ++i) {
          NodeId keyword = t_[id].items2[i];
          // Only a keyword's value is rewritten; its name stays as written.
          rewrite(t_[keyword].a);
          update_depth(keyword);
        }
        if (!emit_) return refer(kCall);
        // The callee comes first among the helper's arguments, followed by the positional
        // arguments in order.
        std::vector<NodeId> args{t_[id].a};
        args.insert(args.end(), t_[id].items.begin(), t_[id].items.end());
        std::vector<NodeId> keywords = t_[id].items2;
        return replace_with_call(id, kCall, span(id), std::move(args), std::move(keywords));
      }
      case Kind::NamedExpr:
        return rewrite_named(id);
      case Kind::JoinedStr:
        return rewrite_fstring(id);
      case Kind::TemplateStr:
        return rewrite_tstring(id);
      case Kind::Lambda:
        return rewrite_lambda(id);
      case Kind::ListComp:
      case Kind::SetComp:
      case Kind::GeneratorExp:
      case Kind::DictComp:
        return rewrite_comprehension(id);
      case Kind::BoolOp:
      case Kind::Set:
      case Kind::List:
      case Kind::Tuple:
        for (std::size_t i = 0; i < t_[id].items.size(); ++i) rewrite(t_[id].items[i]);
        break;
      case Kind::BinOp:
        rewrite(t_[id].a);
        rewrite(t_[id].b);
        break;
      case Kind::UnaryOp:
      case Kind::Starred:
        rewrite(t_[id].a);
        break;
      case Kind::Compare:
        rewrite(t_[id].a);
        for (std::size_t i = 0; i < t_[id].items.size(); ++i) rewrite(t_[id].items[i]);
        break;
      case Kind::IfExp:
        rewrite(t_[id].a);
        rewrite(t_[id].b);
        rewrite(t_[id].c);
        break;
      case Kind::Dict:
        for (std::size_t i = 0; i < t_[id].items2.size(); ++i) {
          // A key of kNoNode is skipped, but its value is still rewritten.
          if (i < t_[id].items.size() && t_[id].items[i] != kNoNode) rewrite(t_[id].items[i]);
          rewrite(t_[id].items2[i]);
        }
        break;
      case Kind::Constant:
        // Constants need no rewriting and keep their parsed depth.
        return;
      default:
        // await, yield, yield from and anything that is not an expression.
        refuse(format(messages::kUnsupportedExpression, python::dump(t_, id)));
        return;
    }
    // Nodes that stay in place still get their depth recomputed from their rewritten children.
    update_depth(id);
  }

  void rewrite_name(NodeId id) {
    // Taken as a copy because the node is later overwritten by replace_with_call, and str_node
    // adds nodes first.
    std::string name = t_[id].text;
    // A lambda parameter or comprehension target stays a plain Name; it is neither recorded nor
    // passed to `variable`.
    if (bound(name)) return;
    auto sp = span(id);
    if (record_) used.push_back({id, name, t_[id].start, t_[id].end});
    if (!emit_) return refer(kVariable);
    NodeId literal = str_node(name);
    // Example: `x` becomes variable(context, source, (s, e), 'x').
    replace_with_call(id, kVariable, sp, {literal});
  }

  void rewrite_named(NodeId id) {
    // The value is walked first, so a refusal about the target comes later and replaces any
    // refusal made inside the value.
    rewrite(t_[id].b);
    NodeId target = t_[id].a;
    if (target == kNoNode || t_[target].kind != Kind::Name) {
      refuse(std::string(messages::kNamedExpressionTarget));
      return;
    }
    std::string name = t_[target].text;
    // Comprehension variables are checked before lambda parameters, so a name bound by both gets
    // the comprehension message.
    if (bound_in(false, name)) {
      refuse(format(messages::kRebindComprehensionVariable, name));
      return;
    }
    if (bound_in(true, name)) {
      refuse(format(messages::kRebindLambdaParameter, name));
      return;
    }
    // The target is recorded as assigned, not as used.
    if (record_) assigned.push_back({target, name, t_[target].start, t_[target].end});
    if (!emit_) return refer(kAssign);
    NodeId value = t_[id].b;
    NodeId literal = str_node(std::move(name));
    // Example: `(y := v)` becomes assign(context, source, (s, e), 'y', v), with v already
    // rewritten.
    replace_with_call(id, kAssign, span(id), {literal, value});
  }

  void rewrite_lambda(NodeId id) {
    NodeId args = t_[id].a;
    Scope scope{true, {}, 0};
    if (args != kNoNode) {
      for (std::size_t i = 0; i < t_[args].items.size(); ++i) {
        NodeId arg = t_[args].items[i];
        if (t_[arg].a != kNoNode) rewrite(t_[arg].a);  // defaults run in the enclosing scope
        update_depth(arg);
      }
      update_depth(args);
      // Parameters are bound only for the body; the defaults above were rewritten before this
      // scope is pushed.
      for (NodeId arg : t_[args].items) scope.names.push_back(t_[arg].text);
    }
    scopes_.push_back(std::move(scope));
    // Reads of parameters in the body stay plain names; any other name goes to `variable`.
    rewrite(t_[id].b);
    leave_scope();
    update_depth(id);
  }

  // Names bound by a comprehension target; refuses other target kinds.
  void collect_targets(NodeId target, std::vector<std::string>& out) {
    const Node& n = t_[target];
    if (n.kind == Kind::Name) {
      // Example: `for a, (b, c) in ...` binds a, b and c.
      out.push_back(n.text);
    } else if (n.kind == Kind::Tuple) {
      for (NodeId e : n.items) collect_targets(e, out);
    } else {
      refuse(format(messages::kUnsupportedComprehensionTarget, python::dump(t_, target)));
    }
  }

  void rewrite_comprehension(NodeId id) {
    // The clause list is copied because rewriting adds nodes to the tree.
    std::vector<NodeId> clauses = t_[id].items;
    for (NodeId c : clauses) {
      // A clause with flag set refuses the whole comprehension before any part of it is walked.
      if (t_[c].flag) {
        refuse(std::string(messages::kAsyncComprehension));
        return;
      }
    }
    Scope scope{false, {}, 0};
    // The targets of every clause are gathered first, so the scope binds all of them while any
    // later iterable, condition or element is rewritten. The targets themselves are never
    // rewritten.
    for (NodeId c : clauses) collect_targets(t_[c].a, scope.names);
    // The first iterable is evaluated in the enclosing scope.
    if (!clauses.empty()) rewrite(t_[clauses[0]].b);
    scopes_.push_back(std::move(scope));
    for (std::size_t k = 0; k < clauses.size(); ++k) {
      NodeId c = clauses[k];
      // Later iterables and every condition are walked inside the scope.
      if (k > 0) rewrite(t_[c].b);
      for (std::size_t i = 0; i < t_[c].items.size(); ++i) rewrite(t_[c].items[i]);
      update_depth(c);
    }
    if (t_[id].kind == Kind::DictComp) {
      // For a DictComp, a is the key and b the value; a key of kNoNode is skipped.
      if (t_[id].a != kNoNode) rewrite(t_[id].a);
      rewrite(t_[id].b);
    } else {
      rewrite(t_[id].a);
    }
    leave_scope();
    update_depth(id);
  }

  // Doubles each brace so that literal text can sit in a str.format-style template: `a{b` becomes
  // `a{{b`.
  static void append_escaped_braces(std::string& out, std::string_view text) {
    for (char c : text) {
      out.push_back(c);
      if (c == '{' || c == '}') out.push_back(c);
    }
  }

  NodeId conversion_node(std::int16_t conversion) {
    if (conversion < 0) return none_node();
    // The conversion is a character code that becomes a one-character string, such as 'r'; a
    // negative value means there is none, and gives None.
    return str_node(std::string(1, static_cast<char>(conversion)));
  }

  // A format specifier: '' when absent, its text when it has no fields, else the
  // template (braces of the text doubled, {} per field) and the rewritten
  // inner field values.
  struct Spec {
    bool has_fields = false;
    std::string text;
    std::vector<NodeId> inner;
  };
  // Example: the spec of `{x:>{w}}` gives text '>{}' with inner [w], while `{x:>5}` gives '>5'
  // with no fields.
  Spec rewrite_spec(NodeId spec) {
    Spec out;
    if (spec == kNoNode) return out;
    if (!emit_) {
      for (NodeId part : t_[spec].items)
        if (t_[part].kind != Kind::Constant) rewrite(t_[part].a);
      return out;
    }
    // Braces are doubled only when the spec becomes a template, that is, once any part is a field;
    // a plain spec keeps its text as written.
    for (NodeId part : t_[spec].items) {
      if (t_[part].kind != Kind::Constant) out.has_fields = true;
    }
    for (std::size_t i = 0; i < t_[spec].items.size(); ++i) {
      NodeId part = t_[spec].items[i];
      if (t_[part].kind == Kind::Constant) {
        if (out.has_fields) {
          append_escaped_braces(out.text, t_[part].text);
        } else {
          out.text += t_[part].text;
        }
      } else {
        // Each field's value is rewritten and passed in order after the template.
        out.text += "{}";
        rewrite(t_[part].a);
        out.inner.push_back(t_[part].a);
      }
    }
    return out;
  }

  void rewrite_fstring(NodeId id) {
    std::string templ;
    // Slot 0 is filled with the template string once every part has been seen.
    std::vector<NodeId> args{kNoNode};
    for (std::size_t i = 0; i < t_[id].items.size(); ++i) {
      NodeId part = t_[id].items[i];
      if (t_[part].kind == Kind::Constant) {
        if (emit_) append_escaped_braces(templ, t_[part].text);
        continue;
      }
      if (t_[part].kind != Kind::FormattedValue) {
        // A part that is neither literal text nor a field is refused, and the rest of the f-string
        // is not walked.
        refuse(format(messages::kUnsupportedExpression, python::dump(t_, part)));
        return;
      }
      rewrite(t_[part].a);
      if (!emit_) {
        rewrite_spec(t_[part].b);
        continue;
      }
      templ += "{}";
      NodeId value = t_[part].a;
      NodeId conversion = conversion_node(t_[part].conversion);
      Spec spec = rewrite_spec(t_[part].b);
      NodeId spec_node;
      if (!spec.has_fields) {
        spec_node = str_node(std::move(spec.text));
      } else {
        std::vector<NodeId> items{str_node(std::move(spec.text))};
        items.insert(items.end(), spec.inner.begin(), spec.inner.end());
        spec_node = tuple_node(std::move(items));
      }
      // Example: f'a{x!r:>5}' gives format(context, source, (s, e), 'a{}', (variable(..., 'x'),
      // 'r', '>5')).
      args.push_back(tuple_node({value, conversion, spec_node}));
    }
    if (!emit_) return refer(kFormat);
    args[0] = str_node(std::move(templ));
    replace_with_call(id, kFormat, span(id), std::move(args));
  }

  void rewrite_tstring(NodeId id) {
    std::vector<NodeId> args;
    for (std::size_t i = 0; i < t_[id].items.size(); ++i) {
      NodeId part = t_[id].items[i];
      if (t_[part].kind == Kind::Constant) {
        // Literal text becomes a string argument in its place among the fields.
        if (emit_) args.push_back(str_node(t_[part].text));
        continue;
      }
      if (t_[part].kind != Kind::Interpolation) {
        refuse(format(messages::kUnsupportedExpression, python::dump(t_, part)));
        return;
      }
      rewrite(t_[part].a);
      if (!emit_) {
        rewrite_spec(t_[part].b);
        refer(kInterpolation);
        continue;
      }
      NodeId value = t_[part].a;
      NodeId conversion = conversion_node(t_[part].conversion);
      Spec spec = rewrite_spec(t_[part].b);
      NodeId spec_node;
      if (!spec.has_fields) {
        spec_node = str_node(std::move(spec.text));
      } else {
        // 'specifier template'.format(inner...): a plain method call on a literal.
        Node attr;
        attr.kind = Kind::Attribute;
        attr.a = str_node(std::move(spec.text));
        attr.text = "format";
        Node call;
        call.kind = Kind::Call;
        call.a = add(std::move(attr));
        call.items = std::move(spec.inner);
        spec_node = add(std::move(call));
      }
      auto field_span = span(part);
      NodeId empty = str_node("");
      // Each field node is itself replaced by an interpolation call, with an empty string between
      // the value and the conversion, and is then passed to template in order.
      replace_with_call(part, kInterpolation, field_span, {value, empty, conversion, spec_node});
      args.push_back(part);
    }
    if (!emit_) return refer(kTemplate);
    // template receives the literal strings and interpolation calls in source order.
    replace_with_call(id, kTemplate, span(id), std::move(args));
  }
};

// Every name of `records`, moved into the caller's coordinates.
std::vector<ExpressionVariable> to_variables(std::vector<Recorded>& records, std::string_view wrapped,
                                             const text::LineIndex& lines, std::size_t prefix) {
  std::vector<ExpressionVariable> out;
  out.reserve(records.size());
  for (Recorded& r : records) {
    ExpressionVariable v;
    // The name is the wrapped text at the recorded range; the node's own text is used when that
    // range is empty or runs past the text.
    if (r.start < r.end && r.end <= wrapped.size()) {
      v.name = std::string(wrapped.substr(r.start, r.end - r.start));
    } else {
      v.name = std::move(r.name);
    }
    auto [line, column] = lines.at(r.start);
    // Example: for source `a + b`, wrapped as "(\na + b\n)", b is at 6..7 and is reported at 4..5.
    v.start = r.start > prefix ? r.start - prefix : 0;
    v.end = r.end > prefix ? r.end - prefix : 0;
    v.line = line - 1;
    v.column = column;
    out.push_back(std::move(v));
  }
  // The stable sort orders by start and keeps walk order among equal starts.
  std::stable_sort(out.begin(), out.end(),
                   [](const ExpressionVariable& x, const ExpressionVariable& y) { return x.start < y.start; });
  return out;
}

PositionedText positioned(std::string text, std::size_t start, std::size_t end, const text::LineIndex& lines,
                          std::size_t prefix) {
  auto [line, column] = lines.at(start);
  // Applies the same offset shift and line adjustment as to_variables.
  return {std::move(text), start > prefix ? start - prefix : 0, end > prefix ? end - prefix : 0, line - 1, column};
}

// The deepest nesting of brackets in generated source, whose only strings
// are single- or triple-quoted literals with backslash escapes (no comments).
std::size_t bracket_depth(std::string_view text) {
  // Example: `f((1), '((')` gives 2, because brackets inside the string are not counted.
  std::size_t depth = 0, deepest = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ')' || c == ']' || c == '}') {
      // A closing bracket with none open is ignored rather than taking depth below zero.
      if (depth > 0) --depth;
    } else if (c == '\'' || c == '"') {
      bool triple = i + 2 < text.size() && text[i + 1] == c && text[i + 2] == c;
      std::size_t j = i + (triple ? 3 : 1);
      while (j < text.size()) {
        if (text[j] == '\\') {
          // A backslash skips the escaped character, so \' does not end the string.
          j += 2;
        } else if (text[j] == c && (!triple || (j + 2 < text.size() && text[j + 1] == c && text[j + 2] == c))) {
          break;
        } else {
          ++j;
        }
      }
      // Resumes at the last character of the closing quote; an unclosed string runs to the end of
      // the text.
      i = std::min(text.size(), j + (triple ? 3 : 1)) - 1;
    }
  }
  return deepest;
}

// The parentheses let the expression span lines, and the newline before `)` ends a trailing `#`
// comment so that the comment cannot swallow the closing parenthesis.
constexpr std::string_view kWrapOpen = "(\n";
constexpr std::string_view kWrapClose = "\n)";

std::string wrap(std::string_view source) {
  std::string wrapped;
  wrapped.reserve(source.size() + 4);
  wrapped += kWrapOpen;
  wrapped += source;
  wrapped += kWrapClose;
  return wrapped;
}

}  // namespace

// Parses the wrapped text and returns the tree, or the parse-error message moved into the caller's
// coordinates.
Expected<python::Tree, std::string> parse_wrapped_expression(std::string_view wrapped, std::string_view inner,
                                                              std::size_t prefix) {
  auto parsed = python::parse_expression(wrapped);
  if (!parsed) {
    // The parser's byte ranges are wrapped offsets; repair_byte_ranges shifts them back by
    // `prefix` and quotes the matching text of `inner`.
    std::string message = format(messages::kParseError, parsed.error().render());
    return unexpected(repair_byte_ranges(message, inner, prefix));
  }
  return std::move(*parsed);
}

// Returns the records of the expression, plus the rewritten tree in kFull mode; a parse error or
// any refusal returns only the message.
Expected<TransformOutput, std::string> transform_expression(std::string_view source, TransformMode mode) {
  std::string wrapped = wrap(source);
  VELMO_TRY_ASSIGN(Tree tree, parse_wrapped_expression(wrapped, source, kWrapOpen.size()));
  TransformOutput out;
  // Names are always recorded; only kFull rebuilds the tree, and the other mode makes the same
  // checks in the same order.
  Rewriter rewriter(tree, kWrapOpen.size(), true, mode == TransformMode::kFull);
  rewriter.rewrite(tree.root);
  // The tree is moved out before the error check; on a refusal it is discarded along with out.
  if (mode == TransformMode::kFull) out.expr = std::move(tree);
  if (rewriter.error) return unexpected(std::move(*rewriter.error));

  // Python ends a line at LF, CR and CR LF alike.
  text::LineIndex lines(wrapped, text::LineBreaks::kLfCrCrLf);
  out.used_variables = to_variables(rewriter.used, wrapped, lines, kWrapOpen.size());
  out.assigned_variables = to_variables(rewriter.assigned, wrapped, lines, kWrapOpen.size());
  // The wrapping adds no quote and no `#`, so comments in the wrapped text sit at the source's
  // offsets plus the prefix.
  for (const CommentSpan& c : scan_comments(wrapped)) {
    // The value runs from just after `#` to the line end; the token puts the `#` back and starts
    // one byte earlier.
    std::string_view value = std::string_view(wrapped).substr(c.start + 1, c.end - c.start - 1);
    ExpressionComment comment;
    comment.token = positioned("#" + std::string(value), c.start, c.end, lines, kWrapOpen.size());
    comment.value = positioned(std::string(value), c.start + 1, c.end, lines, kWrapOpen.size());
    out.comments.push_back(std::move(comment));
  }
  return out;
}

// Returns the sandboxed expression as Python source, or a parse, refusal, unparse or depth
// message.
Expected<std::string, std::string> safe_eval(std::string_view source) {
  // The same steps as transform_expression, without the reports that
  // safe_eval does not return.
  std::string wrapped = wrap(source);
  VELMO_TRY_ASSIGN(Tree tree, parse_wrapped_expression(wrapped, source, kWrapOpen.size()));
  // No records are kept, and the tree is always rebuilt.
  Rewriter rewriter(tree, kWrapOpen.size(), false, true);
  rewriter.rewrite(tree.root);
  if (rewriter.error) return unexpected(std::move(*rewriter.error));
  auto text = python::unparse(tree, tree.root);
  // An unparse error is returned as it is.
  if (!text) return text;
  // Each attribute, subscript and call of a chain becomes a helper call, so
  // the text can nest brackets deeper than the source did, and deeper than
  // the interpreter reads. A level of the tree writes at most two brackets
  // (its own and the parentheses that precedence asks for), so a shallow
  // tree needs no look at the text.
  if (2 * std::size_t(tree[tree.root].depth) > limits::kMaxPythonNesting &&
      bracket_depth(*text) > limits::kMaxPythonNesting)
    return unexpected(std::string(messages::kNestedTooDeeply));
  // Reached when the tree is shallow enough or the text's bracket depth stays within the limit.
  return text;
}

}  // namespace velmo::safe_eval
