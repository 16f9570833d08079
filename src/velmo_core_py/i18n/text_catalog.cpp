// i18n.TextCatalog: a Fluent source of literal texts for one locale, checked
// whole when it is built and read-only afterwards. Failures are plain
// ValueErrors with the message of the core's error.
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_i18n/catalog/text_catalog.h"

namespace velmo::py {
namespace {

// Puts the core error's message into a ValueError. It then throws ErrorAlreadySet, which unwinds
// out of the guard lambda with the Python error already set.
[[noreturn]] void raise_value_error(const i18n::TextCatalogError& error) {
  PyErr_SetString(PyExc_ValueError, error.message.c_str());
  throw ErrorAlreadySet{};
}

// Declared ahead of use because the definition needs text_catalog_class, and that class definition
// in turn names the functions that call catalog_of.
const i18n::TextCatalog& catalog_of(PyObject* self);

const Param kNewParams[] = {{"locale"}, {"source"}, {"origin"}};
const Signature kNewSignature{"TextCatalog()", kNewParams, 3, 3};

// tp_new takes locale, source and origin. build checks the whole source at once: any failure
// becomes a ValueError and no object is created. Otherwise the catalog is moved into a new
// instance of `type`.
PyObject* text_catalog_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&] {
    auto bound = bind<3>(kNewSignature, args, kwargs);
    std::string_view locale = argument("locale", [&] { return str_view(bound[0]); });
    std::string_view source = argument("source", [&] { return str_view(bound[1]); });
    std::string_view origin = argument("origin", [&] { return str_view(bound[2]); });
    // origin is handed over as an owned std::string. locale and source stay views into the
    // argument objects, which are valid only for the duration of this call.
    auto catalog = i18n::TextCatalog::build(locale, source, std::string(origin));
    if (!catalog) raise_value_error(catalog.error());
    return wrap<i18n::TextCatalog>(type, std::move(*catalog));
  });
}

const Param kFormatParams[] = {{"message_id"}, {"attribute", false}};
const Signature kFormatSignature{"format()", kFormatParams, 2, 2};

PyObject* text_catalog_format(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<2>(kFormatSignature, args, nargsf, kwnames);
    std::string_view id = argument("message_id", [&] { return str_view(bound[0]); });
    std::optional<std::string_view> attribute;
    // The attribute is converted only when bound.present(1) holds; otherwise it stays nullopt when
    // passed to format.
    if (bound.present(1)) attribute = argument("attribute", [&] { return str_view(bound[1]); });
    auto text = catalog_of(self).format(id, attribute);
    if (!text) raise_value_error(text.error());
    return from_str(*text);
  });
}

// Builds a list with one tuple per message, in the order messages() iterates: (id, has_value, list
// of attribute names).
PyObject* text_catalog_entries(PyObject* self, PyObject*) {
  return guard([&] {
    Ref out = new_list();
    for (const auto& [id, message] : catalog_of(self).messages()) {
      Ref names = new_list();
      for (const std::string& name : message.attributes) list_append(names.get(), from_str(name));
      Ref item = new_tuple(3);
      tuple_set(item.get(), 0, from_str(id));
      // has_value is false for a message that exists only through its attributes; its attribute
      // list may still be non-empty.
      tuple_set(item.get(), 1, from_bool(message.has_value));
      tuple_set(item.get(), 2, std::move(names));
      list_append(out.get(), std::move(item));
    }
    return out;
  });
}

// Getter for the read-only origin property; the getset entry has no setter, so assigning origin
// from Python fails.
PyObject* get_origin(PyObject* self, void*) {
  return guard([&] { return from_str(catalog_of(self).origin()); });
}

// The instance size is the Box that holds the TextCatalog, and box_dealloc<i18n::TextCatalog> is
// installed as its destructor slot.
ClassDef text_catalog_class{
    .name = "TextCatalog",
    .module = "velmo_core.i18n",
    .doc = "TextCatalog(locale, source, origin)\n--\n\nA checked expression-free source unit kept for compatibility.",
    .basicsize = sizeof(Box<i18n::TextCatalog>),
    .slots = {{Py_tp_new, reinterpret_cast<void*>(text_catalog_new)},
              {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<i18n::TextCatalog>)}},
    .methods = {fastcall_method("format", text_catalog_format, "format($self, message_id, attribute=None)\n--\n\n"),
                noargs_method("entries", text_catalog_entries, "entries($self)\n--\n\n")},
    .getset = {PyGetSetDef{"origin", get_origin, nullptr, nullptr, nullptr}},
};
VELMO_REGISTER_CLASS(text_catalog_class);

const i18n::TextCatalog& catalog_of(PyObject* self) {
  // The receiver's type is checked before record<> reinterprets its memory. A foreign object
  // raises InternalFault instead of being read with the wrong layout.
  if (!is_instance(self, text_catalog_class)) throw InternalFault("receiver is not a TextCatalog");
  return record<i18n::TextCatalog>(self);
}

}  // namespace
}  // namespace velmo::py
