// Text forms of the template model: the nested record format (records inside
// another object's text) and each class's top-level text.
#include <charconv>

#include "platform/text/quoted.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_parser {
namespace {

// The 24-byte buffer holds any uint64_t, since the largest has 20 decimal digits, so to_chars
// cannot run out of room; only the digits up to r.ptr are appended. For example, 1234 appends
// "1234".
void write_u64(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// Writes both numbers in parentheses, separated by a comma and a space. For example, the pair (3,
// 7) appends "(3, 7)".
void write_pair(std::string& out, const std::pair<uint64_t, uint64_t>& p) {
  out += '(';
  write_u64(out, p.first);
  out += ", ";
  write_u64(out, p.second);
  out += ')';
}

// The plain overloads for strings, TextRef, integers and bools are exact non-template matches, so
// they win over the template fallbacks below.
void write_value(std::string& out, const std::string& s) { write_quoted(out, s); }
void write_value(std::string& out, TextRef s) { write_quoted(out, s); }
void write_value(std::string& out, uint64_t v) { write_u64(out, v); }
void write_value(std::string& out, bool v) { write_bool(out, v); }
// Any other type, such as a record like Token or Expr, falls through to its write_nested overload
// and appears in the nested brace format.
template <class T>
void write_value(std::string& out, const T& v) { write_nested(out, v); }

// Chosen for any indexable type with size() that has no exact overload; being constrained, it
// beats the unconstrained fallback above. Items are written recursively with ", " between them, so
// {1, 2} gives "[1, 2]" and an empty list gives "[]".
template <class List>
  requires requires(const List& v) { v[0]; v.size(); }
void write_value(std::string& out, const List& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ", ";
    write_value(out, v[i]);
  }
  out += ']';
}

// SharedList is walked by callback rather than by index, so a flag rather than the position
// decides whether to put ", " before an item.
template <class T>
void write_value(std::string& out, const SharedList<T>& v) {
  out += '[';
  bool first = true;
  v.for_each([&](const T& item) {
    if (!first) out += ", ";
    first = false;
    write_value(out, item);
  });
  out += ']';
}

// Works for any type that can be tested with ! and read with *. An empty value gives "None"; a
// present 5 gives "Some(5)".
template <class Optional>
void write_optional(std::string& out, const Optional& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  write_value(out, *v);
  out += ')';
}

template <class T>
void write_value(std::string& out, const std::optional<T>& v) {
  write_optional(out, v);
}

// Printed as the optional it stands for.
template <class T>
void write_value(std::string& out, const OptionalOwned<T>& v) {
  write_optional(out, v);
}
void write_value(std::string& out, const OptionalToken& v) { write_optional(out, v); }

// std::map visits keys in sorted order, so the text is the same for equal maps. Keys are quoted
// and values are written as lists, for example {"a": ["x"]}.
void write_value(std::string& out, const std::map<std::string, std::vector<std::string>>& m) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    write_quoted(out, k);
    out += ": ";
    write_value(out, v);
  }
  out += '}';
}

// Appends `name: value` (after the first field, preceded by ", ").
struct Fields {
  std::string& out;
  bool first = true;
  // Each call returns *this, so fields chain as f("a", x)("b", y), producing "a: x, b: y". The
  // first flag keeps the separator off the first field.
  template <class T>
  Fields& operator()(const char* name, const T& v) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += ": ";
    write_value(out, v);
    return *this;
  }
};

// The `name=value` fields of a top-level text.
struct Args {
  std::string& out;
  bool first = true;
  // Same chaining as Fields, but it joins name and value with '=' for the top-level call form, as
  // in "token=Token { ... }".
  template <class T>
  Args& operator()(const char* name, const T& v) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    write_value(out, v);
    return *this;
  }
};

// The field order here is fixed; the nested form includes contains_fills, which the repr of a
// self-closing node does not.
void write_self_closing(std::string& out, const Node::SelfClosing& n) {
  out += "SelfClosing { ";
  Fields{out}("start_tag", n.start_tag)("used_variables", n.used_variables)(
      "introduced_variables", n.introduced_variables)("comments", n.comments)("contains_fills", n.contains_fills);
  out += " }";
}

// Stops right after "body: " so the caller can write the body. write_elements writes it with its
// own stack, and write_nested(Node) writes it through write_nested(Template).
void write_with_body_head(std::string& out, const Node::WithBody& n) {
  out += "WithBody { start_tag: ";
  write_nested(out, n.start_tag);
  out += ", end_tag: ";
  write_nested(out, n.end_tag);
  out += ", body: ";
}

// Completes the record begun by write_with_body_head, including the closing " }". The body must
// already have been written between the two calls.
void write_with_body_tail(std::string& out, const Node::WithBody& n) {
  out += ", used_variables: ";
  write_value(out, n.used_variables);
  out += ", introduced_variables: ";
  write_value(out, n.introduced_variables);
  out += ", comments: ";
  write_value(out, n.comments);
  out += ", contains_fills: ";
  write_bool(out, n.contains_fills);
  out += " }";
}

// Closes a "Template { elements: [...]" opened by the caller, which must have written the elements
// first.
void write_template_tail(std::string& out, const Template& t) {
  out += ", comments: ";
  write_value(out, t.comments);
  out += ", used_variables: ";
  write_value(out, t.used_variables);
  out += ", slots: ";
  write_value(out, t.slots);
  out += " }";
}

// An element whose payload holds no body: written directly.
void write_flat_element(std::string& out, const TemplateElement& e) {
  // The Node branch dereferences self_closing() without a check, so this must only be reached for
  // nodes without a body. Both callers test with_body() before they get here.
  switch (e.kind()) {
    case TemplateElement::Kind::Node:
      out += "Node(";
      write_self_closing(out, *e.node()->self_closing());
      out += ')';
      return;
    case TemplateElement::Kind::Expr:
      out += "Expr(";
      write_nested(out, *e.expr());
      out += ')';
      return;
    case TemplateElement::Kind::Text:
      out += "Text(";
      write_nested(out, *e.text());
      out += ')';
      return;
    case TemplateElement::Kind::Foreign:
      out += "Foreign(";
      write_nested(out, *e.foreign());
      out += ')';
      return;
  }
}

// A list of elements, walking nested bodies with an explicit stack.
void write_elements(std::string& out, const RecordList<TemplateElement>& root) {
  // One frame per element list still being written. next is the index of the next item; owner is
  // the body-bearing node whose closing text is due once the list ends.
  struct Frame {
    const RecordList<TemplateElement>* list;
    std::size_t next;
    const Node::WithBody* owner;  // the node whose body this list is; null for the root
  };
  // The explicit stack keeps C++ recursion depth flat however deeply bodies nest.
  std::vector<Frame> stack;
  stack.push_back({&root, 0, nullptr});
  out += '[';
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.list->size()) {
      const TemplateElement& e = (*f.list)[f.next];
      // The post-increment advances this frame past the item before any push, so when the child
      // list ends, the parent resumes at its next sibling. The separator goes before every item
      // except the first of its own list.
      if (f.next++ > 0) out += ", ";
      const Node* n = e.node();
      const Node::WithBody* wb = n ? n->with_body() : nullptr;
      if (!wb) {
        write_flat_element(out, e);
        continue;
      }
      out += "Node(";
      write_with_body_head(out, *wb);
      out += "Template { elements: [";
      // push_back may reallocate the vector, which leaves f dangling; the continue re-reads
      // stack_.back() before f is touched again.
      stack.push_back({&wb->body.elements, 0, wb});  // invalidates f
      continue;
    }
    // The list is exhausted, so it gets its closing bracket. owner is copied out before pop_back
    // destroys the frame.
    out += ']';
    const Node::WithBody* owner = f.owner;
    stack.pop_back();
    // Only non-root lists have an owner; they close the body's Template record, then the WithBody
    // record, then "Node(". For example, root [Text, Node{body:[Expr]}] yields "[Text(...),
    // Node(WithBody { start_tag: ..., end_tag: ..., body: Template { elements: [Expr(...)],
    // comments: ... }, used_variables: ... })]".
    if (owner) {
      write_template_tail(out, owner->body);
      write_with_body_tail(out, *owner);
      out += ')';
    }
  }
}

}  // namespace

void write_quoted(std::string& out, std::string_view text) { text::append_quoted(out, text); }

// Uses single quotes, unlike write_quoted, and takes a single character rather than a string.
void write_quoted_char(std::string& out, char32_t c) { text::append_quoted_char(out, c, {.quote = '\''}); }

// The return after the switch covers a value outside the four listed enumerators, which also
// prints as "Static".
std::string_view attr_kind_name(HtmlAttrKind k) noexcept {
  switch (k) {
    case HtmlAttrKind::Static: return "Static";
    case HtmlAttrKind::Expression: return "Expression";
    case HtmlAttrKind::Template: return "Template";
    case HtmlAttrKind::Meta: return "Meta";
  }
  return "Static";
}

// Content and both indices go through Fields; line_col is written by hand because it is a pair of
// numbers, not a record.
void write_nested(std::string& out, const Token& v) {
  out += "Token { ";
  Fields{out}("content", v.content())("start_index", v.start_index())("end_index", v.end_index());
  out += ", line_col: ";
  write_pair(out, v.line_col());
  out += " }";
}

void write_nested(std::string& out, const Comment& v) {
  out += "Comment { ";
  Fields{out}("token", v.token)("value", v.value);
  out += " }";
}

void write_nested(std::string& out, const Expr& v) {
  out += "Expr { ";
  Fields{out}("token", v.token)("value", v.value)("used_variables", v.used_variables)("comments", v.comments);
  out += " }";
}

void write_nested(std::string& out, const Text& v) {
  out += "Text { ";
  Fields{out}("token", v.token);
  out += " }";
}

void write_nested(std::string& out, const ForeignSourcePart& v) {
  out += "ForeignSourcePart { ";
  Fields{out}("token", v.token)("provider", v.provider)("ordinal", v.ordinal)("may_control_body", v.may_control_body);
  out += " }";
}

void write_nested(std::string& out, const StaticNamedSlot& v) {
  out += "StaticNamedSlot { ";
  Fields{out}("token", v.token)("required", v.required);
  out += " }";
}

// Prints the bare name, such as "Meta"; the top-level repr adds the "HtmlAttrKind::" prefix.
void write_nested(std::string& out, HtmlAttrKind v) { out += attr_kind_name(v); }

void write_nested(std::string& out, const FillDataField& v) {
  out += "FillDataField { ";
  Fields{out}("source", v.source)("target", v.target);
  out += " }";
}

void write_nested(std::string& out, const FillDataPattern& v) {
  out += "FillDataPattern { ";
  Fields{out}("token", v.token)("whole", v.whole)("fields", v.fields)("rest", v.rest);
  out += " }";
}

namespace {
// Wrapping the optional character gives it its own write_value overload, so the character is
// printed with write_quoted_char inside "Some(...)" and does not reach the generic optional path.
struct QuoteChar {
  std::optional<char32_t> c;
};
void write_value(std::string& out, const QuoteChar& q) {
  if (!q.c) {
    out += "None";
    return;
  }
  out += "Some(";
  write_quoted_char(out, *q.c);
  out += ')';
}

// These field lists are generic over the sink, so one list serves both Fields (nested text) and
// Args (top-level text), keeping the field order identical in both forms.
template <class Sink>
void attr_fields(Sink&& s, const HtmlAttr& v) {
  s("token", v.token)("key", v.key)("value", v.value)("inner_value", v.inner_value)("quote_char", QuoteChar{v.quote_char})(
      "kind", v.kind)("comments", v.comments)("used_variables", v.used_variables)("fill_data_pattern",
                                                                                    v.fill_data_pattern)(
      "foreign_parts", v.foreign_parts);
}
template <class Sink>
void start_tag_fields(Sink&& s, const HtmlStartTag& v) {
  s("token", v.token)("name", v.name)("attrs", v.attrs)("is_self_closing", v.is_self_closing)("comments", v.comments)(
      "foreign_parts", v.foreign_parts);
}
template <class Sink>
void end_tag_fields(Sink&& s, const HtmlEndTag& v) {
  s("token", v.token)("name", v.name)("comments", v.comments);
}
template <class Sink>
void foreign_span_fields(Sink&& s, const ForeignSpan& v) {
  s("start_byte", v.start_byte)("end_byte", v.end_byte)("provider", v.provider)("ordinal", v.ordinal)(
      "may_control_body", v.may_control_body);
}
}  // namespace

void write_nested(std::string& out, const HtmlAttr& v) {
  out += "HtmlAttr { ";
  attr_fields(Fields{out}, v);
  out += " }";
}

void write_nested(std::string& out, const HtmlStartTag& v) {
  out += "HtmlStartTag { ";
  start_tag_fields(Fields{out}, v);
  out += " }";
}

void write_nested(std::string& out, const HtmlEndTag& v) {
  out += "HtmlEndTag { ";
  end_tag_fields(Fields{out}, v);
  out += " }";
}

// The elements go through write_elements, so even a template reached by recursion writes its
// nested bodies without further recursion.
void write_nested(std::string& out, const Template& v) {
  out += "Template { elements: ";
  write_elements(out, v.elements);
  write_template_tail(out, v);
}

// Writes the WithBody or SelfClosing record without a "Node(" wrapper;
// write_nested(TemplateElement) and repr(TemplateElement) add that wrapper themselves.
void write_nested(std::string& out, const Node& v) {
  if (const Node::WithBody* wb = v.with_body()) {
    write_with_body_head(out, *wb);
    write_nested(out, wb->body);
    write_with_body_tail(out, *wb);
    return;
  }
  write_self_closing(out, *v.self_closing());
}

// Only a node with a body goes this way; everything else, including self-closing nodes, is handled
// by write_flat_element.
void write_nested(std::string& out, const TemplateElement& v) {
  if (const Node* n = v.node(); n && n->with_body()) {
    out += "Node(";
    write_nested(out, *n);
    out += ')';
    return;
  }
  write_flat_element(out, v);
}

void write_nested(std::string& out, const ForeignSpan& v) {
  out += "ForeignSpan { ";
  foreign_span_fields(Fields{out}, v);
  out += " }";
}

// ---- top-level texts ----

std::string repr(const Token& v) {
  // The content goes straight between single quotes, not through write_quoted. For example,
  // content ab at 0..2 on (1, 1) gives "Token(content='ab', start_index=0, end_index=2,
  // line_col=(1, 1))".
  std::string out = "Token(content='";
  out += v.content();
  out += "', start_index=";
  write_u64(out, v.start_index());
  out += ", end_index=";
  write_u64(out, v.end_index());
  out += ", line_col=";
  write_pair(out, v.line_col());
  out += ')';
  return out;
}

namespace {
// Wraps the Args output as name(...). Fields inside still use the nested brace format, so
// repr(Text) gives "Text(token=Token { ... })".
template <class F>
std::string call_text(const char* name, F&& fields) {
  std::string out = name;
  out += '(';
  fields(Args{out});
  out += ')';
  return out;
}
}  // namespace

std::string repr(const Comment& v) {
  return call_text("Comment", [&](Args a) { a("token", v.token)("value", v.value); });
}

std::string repr(const Expr& v) {
  return call_text("Expr", [&](Args a) {
    a("token", v.token)("value", v.value)("used_variables", v.used_variables)("comments", v.comments);
  });
}

std::string repr(const Text& v) {
  return call_text("Text", [&](Args a) { a("token", v.token); });
}

std::string repr(const ForeignSourcePart& v) {
  return call_text("ForeignSourcePart", [&](Args a) {
    a("token", v.token)("provider", v.provider)("ordinal", v.ordinal)("may_control_body", v.may_control_body);
  });
}

std::string repr(const StaticNamedSlot& v) {
  return call_text("StaticNamedSlot", [&](Args a) { a("token", v.token)("required", v.required); });
}

std::string repr(HtmlAttrKind v) {
  std::string out = "HtmlAttrKind::";
  out += attr_kind_name(v);
  return out;
}

std::string repr(const FillDataField& v) {
  return call_text("FillDataField", [&](Args a) { a("source", v.source)("target", v.target); });
}

std::string repr(const FillDataPattern& v) {
  return call_text("FillDataPattern",
                   [&](Args a) { a("token", v.token)("whole", v.whole)("fields", v.fields)("rest", v.rest); });
}

std::string repr(const HtmlAttr& v) {
  return call_text("HtmlAttr", [&](Args a) { attr_fields(a, v); });
}

std::string repr(const HtmlStartTag& v) {
  return call_text("HtmlStartTag", [&](Args a) { start_tag_fields(a, v); });
}

std::string repr(const HtmlEndTag& v) {
  return call_text("HtmlEndTag", [&](Args a) { end_tag_fields(a, v); });
}

// The top-level form lists elements, used_variables and slots only; comments appear only in the
// nested Template text.
std::string repr(const Template& v) {
  std::string out = "Template(elements=";
  write_elements(out, v.elements);
  out += ", used_variables=";
  write_value(out, v.used_variables);
  out += ", slots=";
  write_value(out, v.slots);
  out += ')';
  return out;
}

// The WithBody form writes start_tag, end_tag, body, both variable lists and comments;
// contains_fills is left out here and in the SelfClosing form below.
std::string repr(const Node& v) {
  if (const Node::WithBody* wb = v.with_body()) {
    std::string out = "Node::WithBody(start_tag=";
    write_nested(out, wb->start_tag);
    out += ", end_tag=";
    write_nested(out, wb->end_tag);
    out += ", body=";
    write_nested(out, wb->body);
    out += ", used_variables=";
    write_value(out, wb->used_variables);
    out += ", introduced_variables=";
    write_value(out, wb->introduced_variables);
    out += ", comments=";
    write_value(out, wb->comments);
    out += ')';
    return out;
  }
  const Node::SelfClosing& sc = *v.self_closing();
  return call_text("Node::SelfClosing", [&](Args a) {
    a("start_tag", sc.start_tag)("used_variables", sc.used_variables)("introduced_variables", sc.introduced_variables)(
        "comments", sc.comments);
  });
}

// The Node case relies on write_nested(Node), which writes no "Node(" of its own, so the wrapper
// opened here is not doubled. The closing parenthesis after the switch serves all four kinds.
std::string repr(const TemplateElement& v) {
  std::string out = "TemplateElement::";
  switch (v.kind()) {
    case TemplateElement::Kind::Node:
      out += "Node(";
      write_nested(out, *v.node());
      break;
    case TemplateElement::Kind::Expr:
      out += "Expr(";
      write_nested(out, *v.expr());
      break;
    case TemplateElement::Kind::Text:
      out += "Text(";
      write_nested(out, *v.text());
      break;
    case TemplateElement::Kind::Foreign:
      out += "Foreign(";
      write_nested(out, *v.foreign());
      break;
  }
  out += ')';
  return out;
}

std::string repr(const ForeignSpan& v) {
  return call_text("ForeignSpan", [&](Args a) { foreign_span_fields(a, v); });
}

// Like the other call_text reprs, each field is written by its own write_value overload, so lists,
// optionals and maps print in the nested forms above.
std::string repr(const ParseOptions& v) {
  return call_text("ParseOptions", [&](Args a) {
    a("foreign_spans", v.foreign_spans)("source_offset", v.source_offset)("root_source", v.root_source);
  });
}

std::string repr(const TagRules& v) {
  return call_text("TagRules", [&](Args a) {
    a("allowed_attrs", v.allowed_attrs)("required_attrs", v.required_attrs)("allowed_slots", v.allowed_slots)(
        "required_slots", v.required_slots)("slot_data_fields", v.slot_data_fields);
  });
}

// The fields appear in a fixed order: code, then the start and end indices, then the start and end
// line and column.
std::string repr(const ParseDiagnostic& v) {
  return call_text("ParseDiagnostic", [&](Args a) {
    a("code", v.code)("start_index", v.start_index)("end_index", v.end_index)("start_line", v.start_line)(
        "start_column", v.start_column)("end_line", v.end_line)("end_column", v.end_column);
  });
}

}  // namespace velmo::template_parser
