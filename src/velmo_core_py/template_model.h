// The template model classes of `template_parser`: every Python object holds
// exactly one record of velmo_template_parser/ast.h. This header is what other
// bindings use: the class definitions, record -> new object (moving the
// record in), object -> record (copying it out) and the argument checks.
//
// The records of the tree itself (Template, TemplateElement, Node) are held
// by shared handles: a record never changes once an object holds it, so an
// attribute read may hand out a new object holding a handle into the same
// tree instead of a copy. The new object is equal to a copy and nothing done
// to it reaches the object it was read from; only the cost changes, to what
// is read rather than the whole subtree below it.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmo_core_py/pyapi/classes.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_template_parser/ast.h"

namespace velmo::py::model {

namespace tp = velmo::template_parser;

// ---- the class definitions ----
extern ClassDef parse_diagnostic_class;
extern ClassDef token_class;
extern ClassDef comment_class;
extern ClassDef html_attr_kind_class;
extern ClassDef fill_data_field_class;
extern ClassDef fill_data_pattern_class;
extern ClassDef html_attr_class;
extern ClassDef html_start_tag_class;
extern ClassDef html_end_tag_class;
extern ClassDef expr_class;
extern ClassDef text_class;
extern ClassDef foreign_source_part_class;
extern ClassDef node_class;
extern ClassDef template_element_class;
extern ClassDef static_named_slot_class;
extern ClassDef template_class;
extern ClassDef tag_rules_class;
extern ClassDef foreign_span_class;
extern ClassDef parse_options_class;
// The variant classes (class attributes of their enumerations).
extern ClassDef template_element_node_class;
extern ClassDef template_element_expr_class;
extern ClassDef template_element_text_class;
extern ClassDef template_element_foreign_class;
extern ClassDef node_with_body_class;
extern ClassDef node_self_closing_class;

// The class holding records of type T (for the unions: the base class).
template <class T>
struct ModelClass;
#define VELMO_MODEL_CLASS(T, def) \
  template <>                     \
  struct ModelClass<T> {          \
    static ClassDef& get() { return def; } \
  };
VELMO_MODEL_CLASS(tp::Token, token_class)
VELMO_MODEL_CLASS(tp::Comment, comment_class)
VELMO_MODEL_CLASS(tp::HtmlAttrKind, html_attr_kind_class)
VELMO_MODEL_CLASS(tp::FillDataField, fill_data_field_class)
VELMO_MODEL_CLASS(tp::FillDataPattern, fill_data_pattern_class)
VELMO_MODEL_CLASS(tp::HtmlAttr, html_attr_class)
VELMO_MODEL_CLASS(tp::HtmlStartTag, html_start_tag_class)
VELMO_MODEL_CLASS(tp::HtmlEndTag, html_end_tag_class)
VELMO_MODEL_CLASS(tp::Expr, expr_class)
VELMO_MODEL_CLASS(tp::Text, text_class)
VELMO_MODEL_CLASS(tp::ForeignSourcePart, foreign_source_part_class)
VELMO_MODEL_CLASS(tp::Node, node_class)
VELMO_MODEL_CLASS(tp::TemplateElement, template_element_class)
VELMO_MODEL_CLASS(tp::StaticNamedSlot, static_named_slot_class)
VELMO_MODEL_CLASS(tp::Template, template_class)
VELMO_MODEL_CLASS(tp::TagRules, tag_rules_class)
VELMO_MODEL_CLASS(tp::ForeignSpan, foreign_span_class)
VELMO_MODEL_CLASS(tp::ParseOptions, parse_options_class)
VELMO_MODEL_CLASS(tp::ParseDiagnostic, parse_diagnostic_class)
#undef VELMO_MODEL_CLASS

template <class T>
inline bool is_model_instance(PyObject* obj) {
  return is_instance(obj, ModelClass<T>::get());
}

// ---- how an instance holds its record ----

template <class T, class... U>
inline constexpr bool kOneOf = (std::is_same_v<T, U> || ...);
template <class T>
inline constexpr bool kHeldShared =
    kOneOf<T, tp::Token, tp::Comment, tp::Expr, tp::Text, tp::ForeignSourcePart, tp::StaticNamedSlot,
           tp::FillDataField, tp::FillDataPattern, tp::HtmlAttr, tp::HtmlStartTag, tp::HtmlEndTag, tp::Template,
           tp::TemplateElement, tp::Node>;
template <class T>
using Handle = std::shared_ptr<const T>;
// What the instance box of T's class stores.
template <class T>
using Held = std::conditional_t<kHeldShared<T>, Handle<T>, T>;

// The record held by an instance of T's class (checked by the caller).
template <class T>
const T& model_record(PyObject* obj) {
  if constexpr (kHeldShared<T>)
    return *record<Handle<T>>(obj);
  else
    return record<T>(obj);
}
template <class T>
const T& record_of(PyObject* obj) {
  return model_record<T>(obj);
}
// The handle of a tree record's instance.
template <class T>
const Handle<T>& handle_of(PyObject* obj) {
  return record<Handle<T>>(obj);
}

// A new instance of `type` (T's class or a variant class) holding `value`.
template <class T>
Ref wrap_record(PyTypeObject* type, T&& value) {
  if constexpr (kHeldShared<T>)
    return wrap<Handle<T>>(type, std::make_shared<const T>(std::move(value)));
  else
    return wrap<T>(type, std::move(value));
}
template <class T>
Ref wrap_record(ClassDef& def, T&& value) {
  return wrap_record<T>(get_class_or_fault(def), std::move(value));
}

// ---- record -> new Python object (the record is moved in) ----

Ref node_to_py(tp::Node&& node);
Ref template_element_to_py(tp::TemplateElement&& element);
// New objects over records of an existing tree.
Ref node_to_py(Handle<tp::Node> node);
Ref template_element_to_py(Handle<tp::TemplateElement> element);
inline Ref template_to_py(tp::Template&& t) { return wrap_record(template_class, std::move(t)); }
inline Ref template_to_py(Handle<tp::Template> t) { return wrap<Handle<tp::Template>>(template_class, std::move(t)); }
inline Ref parse_diagnostic_to_py(tp::ParseDiagnostic&& d) { return wrap(parse_diagnostic_class, std::move(d)); }

template <class T>
Ref record_to_py(T&& value) {
  using R = std::decay_t<T>;
  if constexpr (std::is_same_v<R, tp::Node>) {
    return node_to_py(tp::Node(std::forward<T>(value)));
  } else if constexpr (std::is_same_v<R, tp::TemplateElement>) {
    return template_element_to_py(tp::TemplateElement(std::forward<T>(value)));
  } else {
    return wrap_record(ModelClass<R>::get(), R(std::forward<T>(value)));
  }
}

// ---- field values -> Python values (copies) ----

inline Ref field_to_py(const std::string& s) { return from_str(s); }
inline Ref field_to_py(const tp::TokenText& s) { return from_str(s.view()); }
inline Ref field_to_py(tp::TextRef s) { return from_str(s.view()); }
inline Ref field_to_py(uint64_t v) { return from_u64(v); }
inline Ref field_to_py(bool v) { return from_bool(v); }
Ref field_to_py(const std::pair<uint64_t, uint64_t>& p);
Ref field_to_py(char32_t c);
Ref field_to_py(const std::map<std::string, std::vector<std::string>>& m);
template <class T, class A>
Ref field_to_py(const std::vector<T, A>& v);
template <class T>
Ref field_to_py(const tp::RecordList<T>& v);
template <class T>
Ref field_to_py(const tp::SharedList<T>& v);
template <class T>
Ref field_to_py(const std::optional<T>& v);
template <class T>
Ref field_to_py(const tp::OptionalOwned<T>& v);
Ref field_to_py(const tp::OptionalToken& v);
inline Ref field_to_py(const tp::OptionalChar& v) { return v ? field_to_py(*v) : none(); }
template <class T, class = decltype(ModelClass<T>::get())>
Ref field_to_py(const T& v) {
  return record_to_py(v);
}

// A field of a tree record read from an instance holding `owner`: a field
// that is or holds tree records gives new objects over the same tree; any
// other field (texts, numbers) is copied.
template <class T>
Ref shared_field_to_py(const std::shared_ptr<const void>& owner, const T& v);

template <class List>
Ref shared_list_to_py(const std::shared_ptr<const void>& owner, const List& v) {
  Ref list = new_list(static_cast<Py_ssize_t>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) {
    Ref item = shared_field_to_py(owner, v[i]);
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

template <class T>
struct SharedField {
  static Ref to_py(const std::shared_ptr<const void>&, const T& v) { return field_to_py(v); }
};
template <class T, class A>
struct SharedField<std::vector<T, A>> {
  static Ref to_py(const std::shared_ptr<const void>& owner, const std::vector<T, A>& v) {
    return shared_list_to_py(owner, v);
  }
};
template <class T>
struct SharedField<tp::RecordList<T>> {
  static Ref to_py(const std::shared_ptr<const void>& owner, const tp::RecordList<T>& v) {
    return shared_list_to_py(owner, v);
  }
};
template <class T>
struct SharedField<tp::SharedList<T>> {
  static Ref to_py(const std::shared_ptr<const void>& owner, const tp::SharedList<T>& v) {
    std::vector<Ref> items;
    v.for_each([&](const T& item) { items.push_back(shared_field_to_py(owner, item)); });
    Ref list = new_list(static_cast<Py_ssize_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
    return list;
  }
};
template <class T>
struct SharedField<std::optional<T>> {
  static Ref to_py(const std::shared_ptr<const void>& owner, const std::optional<T>& v) {
    return v ? shared_field_to_py(owner, *v) : none();
  }
};
template <>
struct SharedField<tp::OptionalToken> {
  static Ref to_py(const std::shared_ptr<const void>& owner, const tp::OptionalToken& v) {
    return v ? shared_field_to_py(owner, *v) : none();
  }
};
template <class T>
struct SharedField<tp::OptionalOwned<T>> {
  static Ref to_py(const std::shared_ptr<const void>& owner, const tp::OptionalOwned<T>& v) {
    return v ? shared_field_to_py(owner, *v) : none();
  }
};

template <class T>
Ref shared_field_to_py(const std::shared_ptr<const void>& owner, const T& v) {
  if constexpr (std::is_same_v<T, tp::Node>) {
    return node_to_py(Handle<tp::Node>(owner, &v));
  } else if constexpr (std::is_same_v<T, tp::TemplateElement>) {
    return template_element_to_py(Handle<tp::TemplateElement>(owner, &v));
  } else if constexpr (kHeldShared<T>) {
    return wrap<Handle<T>>(ModelClass<T>::get(), Handle<T>(owner, &v));
  } else {
    return SharedField<T>::to_py(owner, v);
  }
}

template <class List>
Ref list_to_py(const List& v) {
  Ref list = new_list(static_cast<Py_ssize_t>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) {
    Ref item = field_to_py(v[i]);
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

template <class T, class A>
Ref field_to_py(const std::vector<T, A>& v) {
  return list_to_py(v);
}
template <class T>
Ref field_to_py(const tp::RecordList<T>& v) {
  return list_to_py(v);
}

template <class T>
Ref field_to_py(const tp::SharedList<T>& v) {
  std::vector<Ref> items;
  v.for_each([&](const T& item) { items.push_back(field_to_py(item)); });
  Ref list = new_list(static_cast<Py_ssize_t>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i)
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
  return list;
}

template <class T>
Ref field_to_py(const std::optional<T>& v) {
  if (!v) return none();
  return field_to_py(*v);
}

template <class T>
Ref field_to_py(const tp::OptionalOwned<T>& v) {
  if (!v) return none();
  return field_to_py(*v);
}

inline Ref field_to_py(const tp::OptionalToken& v) {
  if (!v) return none();
  return field_to_py(*v);
}

// ---- Python arguments -> records (copies) ----

// The record of an instance of T's class; anything else raises
// "'{}' object cannot be cast as '{}'" with the class name.
template <class T>
T record_from_py(PyObject* obj) {
  ClassDef& def = ModelClass<T>::get();
  if (!is_instance(obj, def)) raise_cannot_cast(obj, def.name);
  return model_record<T>(obj);
}

template <class T>
struct Convert {
  static T from(PyObject* obj) { return record_from_py<T>(obj); }
};
template <>
struct Convert<std::string> {
  static std::string from(PyObject* obj) { return to_string(obj); }
};
template <>
struct Convert<uint64_t> {
  static uint64_t from(PyObject* obj) { return to_u64(obj); }
};
template <>
struct Convert<bool> {
  static bool from(PyObject* obj) { return to_bool(obj); }
};
template <>
struct Convert<std::pair<uint64_t, uint64_t>> {
  static std::pair<uint64_t, uint64_t> from(PyObject* obj) { return to_u64_pair(obj); }
};
template <class T>
struct Convert<std::vector<T>> {
  // Grows as items arrive: the length a sequence reports plays no part.
  static std::vector<T> from(PyObject* obj) {
    return to_vector(obj, [](PyObject* item) { return Convert<T>::from(item); });
  }
};
template <class T>
struct Convert<tp::RecordList<T>> {
  static tp::RecordList<T> from(PyObject* obj) {
    std::vector<T> items = Convert<std::vector<T>>::from(obj);
    return tp::RecordList<T>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
};
template <class T>
struct Convert<std::optional<T>> {
  static std::optional<T> from(PyObject* obj) {
    if (obj == Py_None) return std::nullopt;
    return Convert<T>::from(obj);
  }
};

// Converts a bound argument, applying the "argument '{}': {}" rule.
template <class T>
T convert_arg(const char* name, PyObject* obj) {
  return argument(name, [&] { return Convert<T>::from(obj); });
}

// ---- the parser's inputs and failures ----

// The expression-language index of a `lang` text: absent gives 0 (python);
// "python" 0, "php" 1, "js" and "javascript" 2, "go" 3, "rust" 4, compared
// byte for byte. Any other text raises ValueError
// "Unknown language: '{}'. Supported: python, js, php, go, rust".
uint8_t parse_language_name(std::optional<std::string_view> name);

// Raises an exception of `exc_type` (SyntaxError, ValueError or another type)
// whose only argument is the diagnostic's message, with the diagnostic moved
// into a new ParseDiagnostic set as its attribute `diagnostic`.
[[noreturn]] void raise_with_diagnostic(PyObject* exc_type, tp::ParseDiagnostic&& diagnostic);

// A `TagRules` instance's record, or the binding layer's TypeError naming TagRules.
inline tp::TagRules tag_rules_from_py(PyObject* obj) { return record_from_py<tp::TagRules>(obj); }
inline tp::ParseOptions parse_options_from_py(PyObject* obj) { return record_from_py<tp::ParseOptions>(obj); }

}  // namespace velmo::py::model
