// The tree of the template model: the unions TemplateElement and Node with
// their variant classes, and Template.
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/template_model_support.h"

namespace velmo::py::model {

// Wraps a shared, const node in the subclass that matches its variant, Node_WithBody or
// Node_SelfClosing; the handle is moved into the new object, so the Python value and any other
// holder of the handle see the same tree.
Ref node_to_py(Handle<tp::Node> node) {
  ClassDef& def = node->is_with_body() ? node_with_body_class : node_self_closing_class;
  return wrap<Handle<tp::Node>>(def, std::move(node));
}

// Moves an owned node into a fresh shared const allocation and hands it to the handle overload,
// which picks the class.
Ref node_to_py(tp::Node&& node) { return node_to_py(std::make_shared<const tp::Node>(std::move(node))); }

// Same dispatch for TemplateElement: each of the four Kind values selects its TemplateElement_*
// variant class, and the handle is moved into the object.
Ref template_element_to_py(Handle<tp::TemplateElement> element) {
  ClassDef* def = nullptr;
  switch (element->kind()) {
    case tp::TemplateElement::Kind::Node: def = &template_element_node_class; break;
    case tp::TemplateElement::Kind::Expr: def = &template_element_expr_class; break;
    case tp::TemplateElement::Kind::Text: def = &template_element_text_class; break;
    case tp::TemplateElement::Kind::Foreign: def = &template_element_foreign_class; break;
  }
  return wrap<Handle<tp::TemplateElement>>(*def, std::move(element));
}

Ref template_element_to_py(tp::TemplateElement&& element) {
  return template_element_to_py(std::make_shared<const tp::TemplateElement>(std::move(element)));
}

namespace {

// Borrowed reference to the type object built from def; the base classes expose their variant
// classes this way, e.g. TemplateElement.Node and Node.WithBody.
Ref class_ref(ClassDef& def) { return Ref::borrow(reinterpret_cast<PyObject*>(get_class(def))); }

// Builds a __match_args__ tuple from a fixed name array; N comes from the array's length, so the
// tuple has one item per name.
template <std::size_t N>
Ref match_args(const char* const (&names)[N]) {
  Ref t = new_tuple(N);
  for (std::size_t i = 0; i < N; ++i) tuple_set(t.get(), static_cast<Py_ssize_t>(i), from_str(names[i]));
  return t;
}

// Raised when an object's record holds a variant other than its class's; the text matches the one
// in get_variant_field.
[[noreturn]] void wrong_variant(PyObject* self) {
  throw InternalFault(format("{} object holds a record of another variant", type_qualname(self)));
}

// ---- TemplateElement variants ----

template <class P>
const P& payload(PyObject* self) {
  // get_if returns null when the element holds another payload type, which the object's class
  // alone does not rule out; that case goes to wrong_variant instead of dereferencing.
  const P* p = model_record<tp::TemplateElement>(self).template get_if<P>();
  if (!p) wrong_variant(self);
  return *p;
}

// The payload as a new object: a node over the same tree, anything else copied.
template <class P>
Ref payload_to_py(PyObject* self) {
  // Passes the element's handle along with the payload so shared_field_to_py can tie the result to
  // the same tree.
  return shared_field_to_py(handle_of<tp::TemplateElement>(self), payload<P>(self));
}

template <class P>
PyObject* element_get0(PyObject* self, void*) {
  return guard([&] { return payload_to_py<P>(self); });
}

// Every element variant reports length 1, pairing with element_item's single valid index 0 to act
// like a one-item tuple.
Py_ssize_t element_len(PyObject*) { return 1; }

template <class P>
Ref element_item(PyObject* self, PyObject* key) {
  // The key must convert to an unsigned 64-bit integer; conversion errors are reported against the
  // name idx.
  uint64_t i = argument("idx", [&] { return to_u64(key); });
  // Checks the variant before the index, so on a mismatched record even el[1] raises the internal
  // fault rather than IndexError.
  payload<P>(self);
  // Only 0 is valid: el[0] returns the payload and el[1] raises IndexError with the tuple wording.
  if (i != 0) raise_index_error("tuple index out of range");
  return payload_to_py<P>(self);
}

template <class P>
PyObject* element_subscript(PyObject* self, PyObject* key) {
  return guard([&] { return element_item<P>(self, key); });
}

// The sequence form of item access, which iteration uses.
template <class P>
PyObject* element_sq_item(PyObject* self, Py_ssize_t i) {
  // Python's fallback iteration calls sq_item with 0, 1, ... until IndexError, so list(el) is
  // [payload] and x, = el unpacks it; the index is boxed into an int so both access paths share
  // element_item.
  return guard([&] {
    Ref key = from_i64(i);
    return element_item<P>(self, key.get());
  });
}

// The single positional parameter _0, shared by all four variant signatures.
const Param kElementParams[] = {{"_0"}};

// Collects the per-payload statics of one TemplateElement variant class: its signature,
// constructor, slot list and __match_args__.
template <class P>
struct ElementVariant {
  static const Signature sig;
  // Binds exactly one argument and converts it to P, so TemplateElement_Text(x) builds a Text
  // element, and likewise for the other payloads.
  static PyObject* new_fn(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return construct<1, tp::TemplateElement>(type, sig, args, kwargs, [](const Bound<1>& b) {
      return tp::TemplateElement{convert_arg<P>("_0", b[0])};
    });
  }
  // Holds no repr or comparison slot of its own; mp_length, mp_subscript and sq_item give the
  // tuple-like access.
  static std::vector<PyType_Slot> slots() {
    return {{Py_tp_new, reinterpret_cast<void*>(&new_fn)},
            {Py_tp_dealloc, reinterpret_cast<void*>(&box_dealloc<Held<tp::TemplateElement>>)},
            {Py_mp_length, reinterpret_cast<void*>(&element_len)},
            {Py_mp_subscript, reinterpret_cast<void*>(&element_subscript<P>)},
            {Py_sq_item, reinterpret_cast<void*>(&element_sq_item<P>)}};
  }
  // Yields ("_0",), so case TemplateElement_Expr(e) binds e to the payload.
  static Ref match() {
    static const char* const names[] = {"_0"};
    return match_args(names);
  }
};
// One signature per payload type; each name matches its class name in the VELMO_ELEMENT_VARIANT
// lines below.
template <>
const Signature ElementVariant<tp::Node>::sig{"TemplateElement_Node.__new__()", kElementParams, 1, 1};
template <>
const Signature ElementVariant<tp::Expr>::sig{"TemplateElement_Expr.__new__()", kElementParams, 1, 1};
template <>
const Signature ElementVariant<tp::Text>::sig{"TemplateElement_Text.__new__()", kElementParams, 1, 1};
template <>
const Signature ElementVariant<tp::ForeignSourcePart>::sig{"TemplateElement_Foreign.__new__()", kElementParams, 1, 1};

// ---- Node ----

PyObject* node_name(PyObject* self, void*) {
  // Works on either variant through Node's start_tag() accessor and returns the content of the
  // start tag's name token as a str.
  return guard([&] { return from_str(model_record<tp::Node>(self).start_tag().name.content()); });
}

using WB = tp::Node::WithBody;
using SC = tp::Node::SelfClosing;

// Seven parameters in the order of the Node_WithBody doc and with_body_match_args; all are
// required.
const Param kWithBodyParams[] = {{"start_tag"}, {"end_tag"}, {"body"}, {"used_variables"}, {"introduced_variables"},
                                 {"comments"}, {"contains_fills"}};
const Signature kWithBodySig{"Node_WithBody.__new__()", kWithBodyParams, 7, 7};

// Builds the WithBody alternative field by field and wraps it in tp::Node, so the stored record is
// a Node whose variant matches the class being constructed.
PyObject* with_body_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<7, tp::Node>(type, kWithBodySig, args, kwargs, [](const Bound<7>& b) {
    WB n;
    n.start_tag = convert_arg<tp::HtmlStartTag>("start_tag", b[0]);
    n.end_tag = convert_arg<tp::HtmlEndTag>("end_tag", b[1]);
    n.body = convert_arg<tp::Template>("body", b[2]);
    n.used_variables = convert_arg<std::vector<tp::Token>>("used_variables", b[3]);
    n.introduced_variables = convert_arg<std::vector<tp::Token>>("introduced_variables", b[4]);
    n.comments = convert_arg<std::vector<tp::Comment>>("comments", b[5]);
    n.contains_fills = convert_arg<bool>("contains_fills", b[6]);
    return tp::Node{std::move(n)};
  });
}

// The WithBody list without end_tag and body; all five are required.
const Param kSelfClosingParams[] = {{"start_tag"}, {"used_variables"}, {"introduced_variables"}, {"comments"},
                                    {"contains_fills"}};
const Signature kSelfClosingSig{"Node_SelfClosing.__new__()", kSelfClosingParams, 5, 5};

// Builds the SelfClosing alternative; the variant chosen here is what get_variant_field with SC
// later expects to find.
PyObject* self_closing_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<5, tp::Node>(type, kSelfClosingSig, args, kwargs, [](const Bound<5>& b) {
    SC n;
    n.start_tag = convert_arg<tp::HtmlStartTag>("start_tag", b[0]);
    n.used_variables = convert_arg<std::vector<tp::Token>>("used_variables", b[1]);
    n.introduced_variables = convert_arg<std::vector<tp::Token>>("introduced_variables", b[2]);
    n.comments = convert_arg<std::vector<tp::Comment>>("comments", b[3]);
    n.contains_fills = convert_arg<bool>("contains_fills", b[4]);
    return tp::Node{std::move(n)};
  });
}

// Lists only a constructor and dealloc; the name property is defined on the base node_class.
std::vector<PyType_Slot> node_variant_slots(newfunc new_fn) {
  return {{Py_tp_new, reinterpret_cast<void*>(new_fn)},
          {Py_tp_dealloc, reinterpret_cast<void*>(&box_dealloc<Held<tp::Node>>)}};
}

// Same order as the constructor parameters, so a positional class pattern lines up with positional
// construction.
Ref with_body_match_args() {
  static const char* const names[] = {"start_tag", "end_tag", "body", "used_variables", "introduced_variables",
                                      "comments", "contains_fills"};
  return match_args(names);
}

Ref self_closing_match_args() {
  static const char* const names[] = {"start_tag", "used_variables", "introduced_variables", "comments",
                                      "contains_fills"};
  return match_args(names);
}

// ---- Template ----

const Param kTemplateParams[] = {{"elements"}, {"comments"}, {"used_variables"}, {"slots"}};
// Four parameters, all bound; comments and slots may be None.
const Signature kTemplateSig{"Template.__new__()", kTemplateParams, 4, 4};

PyObject* template_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<4, tp::Template>(type, kTemplateSig, args, kwargs, [](const Bound<4>& b) {
    tp::Template t;
    t.elements = convert_arg<tp::RecordList<tp::TemplateElement>>("elements", b[0]);
    // None leaves comments default-constructed; elements and used_variables get no such shortcut.
    if (b[1] != Py_None) t.comments = convert_arg<std::vector<tp::Comment>>("comments", b[1]);
    t.used_variables = convert_arg<std::vector<tp::Token>>("used_variables", b[2]);
    if (b[3] != Py_None) t.slots = convert_arg<std::vector<tp::StaticNamedSlot>>("slots", b[3]);
    return t;
  });
}

}  // namespace

// ---- class definitions ----

ClassDef template_element_class{
    .name = "TemplateElement",
    .doc = "Represents a single element in a template",
    .basicsize = sizeof(Box<Held<tp::TemplateElement>>),
    .flags = Py_TPFLAGS_BASETYPE,
    .slots = record_slots<tp::TemplateElement>(nullptr, false),
    .attrs = {{"Node", [] { return class_ref(template_element_node_class); }},
              {"Expr", [] { return class_ref(template_element_expr_class); }},
              {"Text", [] { return class_ref(template_element_text_class); }},
              {"Foreign", [] { return class_ref(template_element_foreign_class); }}},
};
VELMO_REGISTER_CLASS(template_element_class);

// Defines one TemplateElement variant class deriving from template_element_class; its doc is only
// the __text_signature__ line, and its one getter _0 returns the payload as el[0] does.
#define VELMO_ELEMENT_VARIANT(var, cls, P)                                             \
  ClassDef var{                                                                        \
      .name = cls,                                                                     \
      .base = &template_element_class,                                                 \
      .doc = cls "(_0)\n--\n\n",                                                       \
      .basicsize = sizeof(Box<Held<tp::TemplateElement>>),                                   \
      .slots = ElementVariant<P>::slots(),                                             \
      .getset = {getset("_0", &element_get0<P>)},                                      \
      .attrs = {{"__match_args__", &ElementVariant<P>::match}},                        \
  };
// The four variants, one for each TemplateElement::Kind handled in template_element_to_py.
VELMO_ELEMENT_VARIANT(template_element_node_class, "TemplateElement_Node", tp::Node)
VELMO_ELEMENT_VARIANT(template_element_expr_class, "TemplateElement_Expr", tp::Expr)
VELMO_ELEMENT_VARIANT(template_element_text_class, "TemplateElement_Text", tp::Text)
VELMO_ELEMENT_VARIANT(template_element_foreign_class, "TemplateElement_Foreign", tp::ForeignSourcePart)
#undef VELMO_ELEMENT_VARIANT

ClassDef node_class{
    .name = "Node",
    .doc = "Represents a node in the template tree (AST version)\n\n"
           "A node can be:\n"
           "- An HTML element: `<div>...</div>`, `<img/>`\n"
           "- A component: `<vl-MyComp>...</vl-MyComp>`, `<vl-img/>`",
    .basicsize = sizeof(Box<Held<tp::Node>>),
    .flags = Py_TPFLAGS_BASETYPE,
    .slots = record_slots<tp::Node>(nullptr, false),
    .getset = {getset("name", &node_name, "Get the name of the node")},
    .attrs = {{"WithBody", [] { return class_ref(node_with_body_class); }},
              {"SelfClosing", [] { return class_ref(node_self_closing_class); }}},
};
VELMO_REGISTER_CLASS(node_class);

// Each getter uses get_variant_field with WB, so every field read first checks that the record is
// still the WithBody alternative.
ClassDef node_with_body_class{
    .name = "Node_WithBody",
    .base = &node_class,
    .doc = "Node_WithBody(start_tag, end_tag, body, used_variables, introduced_variables, comments, "
           "contains_fills)\n--\n\n",
    .basicsize = sizeof(Box<Held<tp::Node>>),
    .slots = node_variant_slots(&with_body_new),
    .getset = {getset("start_tag", &get_variant_field<tp::Node, WB, &WB::start_tag>),
               getset("end_tag", &get_variant_field<tp::Node, WB, &WB::end_tag>),
               getset("body", &get_variant_field<tp::Node, WB, &WB::body>),
               getset("used_variables", &get_variant_field<tp::Node, WB, &WB::used_variables>),
               getset("introduced_variables", &get_variant_field<tp::Node, WB, &WB::introduced_variables>),
               getset("comments", &get_variant_field<tp::Node, WB, &WB::comments>),
               getset("contains_fills", &get_variant_field<tp::Node, WB, &WB::contains_fills>)},
    .attrs = {{"__match_args__", &with_body_match_args}},
};

// Same with SC; the field set differs from WithBody only by lacking end_tag and body.
ClassDef node_self_closing_class{
    .name = "Node_SelfClosing",
    .base = &node_class,
    .doc = "Node_SelfClosing(start_tag, used_variables, introduced_variables, comments, contains_fills)\n--\n\n",
    .basicsize = sizeof(Box<Held<tp::Node>>),
    .slots = node_variant_slots(&self_closing_new),
    .getset = {getset("start_tag", &get_variant_field<tp::Node, SC, &SC::start_tag>),
               getset("used_variables", &get_variant_field<tp::Node, SC, &SC::used_variables>),
               getset("introduced_variables", &get_variant_field<tp::Node, SC, &SC::introduced_variables>),
               getset("comments", &get_variant_field<tp::Node, SC, &SC::comments>),
               getset("contains_fills", &get_variant_field<tp::Node, SC, &SC::contains_fills>)},
    .attrs = {{"__match_args__", &self_closing_match_args}},
};

// Unlike the two union bases, Template gets value equality through record_slots.
ClassDef template_class{
    .name = "Template",
    .doc = "Template(elements, comments, used_variables, slots)\n--\n\nRepresents a complete parsed template",
    .basicsize = sizeof(Box<Held<tp::Template>>),
    .slots = record_slots<tp::Template>(template_new, true),
    .getset = {getset("elements", get_field<tp::Template, &tp::Template::elements>, "The elements in the template"),
               getset("comments", get_field<tp::Template, &tp::Template::comments>,
                      "All comments found in the template at any nesting level."),
               getset("used_variables", get_field<tp::Template, &tp::Template::used_variables>,
                      "Context variables that this Template needs (used variables from all tags and expressions)"),
               getset("slots", get_field<tp::Template, &tp::Template::slots>,
                      "All slots defined by `<vl-slot>` tags (with static names) found in the template (at any "
                      "nesting level)")},
};
VELMO_REGISTER_CLASS(template_class);

}  // namespace velmo::py::model
