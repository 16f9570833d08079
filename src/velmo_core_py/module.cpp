// PyInit__rust: pins the main interpreter, builds the `_rust` module once per
// process and attaches the seven submodules with their registrations.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_template_parser/tag_names.h"

namespace velmo::py {
namespace {

// Interpreter ID of the first import, or -1 before any; init claims it once with a
// compare-exchange and never resets it.
std::atomic<int64_t> g_main_interpreter{-1};
// The module built by the first successful import, handed back as a new reference to every later
// import in the same interpreter.
OnceCell<PyObject*> g_module;

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_rust",
    "The single Python interface of velmo_core's native components.\n\n"
    "Each component is exposed as a submodule. The name of this module must equal the\n"
    "module name configured in the Python package's build settings.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Publishes value as an attribute and lists its name in __all__, creating an empty __all__ list on
// first use. A lookup error other than AttributeError propagates. An __all__ that is not a list,
// or a failed append, becomes an InternalFault with the Python error cleared.
void add_to_module(PyObject* module, const char* name, PyObject* value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw ErrorAlreadySet{};
    PyErr_Clear();
    all = new_list();
    check_status(PyObject_SetAttrString(module, "__all__", all.get()));
  }
  Ref n = Ref::check(PyUnicode_FromString(name));
  if (!PyList_Check(all.get()) || PyList_Append(all.get(), n.get()) < 0) {
    PyErr_Clear();
    throw InternalFault("could not append to __all__");
  }
  check_status(PyObject_SetAttr(module, n.get(), value));
}

Ref create_submodule(const char* name) { return Ref::check(PyModule_New(name)); }

// Attaches the child under the name it was created with, so create_submodule's argument is also
// the attribute name on the parent.
void add_submodule(PyObject* parent, PyObject* child) {
  Ref name = Ref::check(PyModule_GetNameObject(child));
  add_to_module(parent, PyUnicode_AsUTF8AndSize(name.get(), nullptr), child);
}

// Binds the registered definition to the module, with the module's name as the function's
// __module__, and publishes it under the definition's own ml_name rather than the requested name.
void add_function(PyObject* module, const char* name) {
  PyMethodDef* def = find_function(name);
  if (!def) return;  // its subsystem has not landed
  Ref modname = Ref::check(PyModule_GetNameObject(module));
  Ref fn = Ref::check(PyCMethod_New(def, module, modname.get(), nullptr));
  add_to_module(module, def->ml_name, fn.get());
}

// A class that is not registered is skipped like an absent function; a found one is published
// under the requested name.
void add_class(PyObject* module, const char* name) {
  ClassDef* def = find_class(name);
  if (!def) return;
  PyTypeObject* type = get_class(*def);
  add_to_module(module, name, reinterpret_cast<PyObject*>(type));
}

void add_exception(PyObject* module, const char* name, ExceptionDef& def) {
  add_to_module(module, name, get_exception_type(def));
}

// Fills a brand new frozenset in place with PySet_Add, which the C API allows before the set is
// shared; repeated names collapse to one member.
template <class Names>
Ref frozenset_of(const Names& names) {
  Ref set = Ref::check(PyFrozenSet_New(nullptr));
  for (std::string_view n : names) {
    Ref s = from_str(n);
    check_status(PySet_Add(set.get(), s.get()));
  }
  return set;
}

// Each tag maps to a frozenset of its attribute names, and the dict is published behind a
// types.MappingProxyType, so Python code gets a read-only view of it.
void add_template_parser_constants(PyObject* tp) {
  using namespace velmo::template_parser;
  add_to_module(tp, "HTML_VOID_ELEMENTS", frozenset_of(kHtmlVoidElements).get());
  add_to_module(tp, "RESERVED_TAG_NAMES", frozenset_of(kReservedTagNames).get());
  add_to_module(tp, "VELMO_DIRECTIVE_NAMES", frozenset_of(kDirectiveNames).get());
  Ref dict = new_dict();
  for (const auto& entry : structural_tag_attribute_names()) {
    Ref attrs = frozenset_of(entry.attributes);
    dict_set(dict.get(), entry.tag, std::move(attrs));
  }
  Ref types = Ref::check(PyImport_ImportModule("types"));
  Ref proxy_type = Ref::check(PyObject_GetAttrString(types.get(), "MappingProxyType"));
  Ref proxy = Ref::check(PyObject_CallFunctionObjArgs(proxy_type.get(), dict.get(), nullptr));
  add_to_module(tp, "STRUCTURAL_TAG_ATTRIBUTE_NAMES", proxy.get());
}

// Each block builds one submodule and drops its local reference at the closing brace, after which
// the parent's attribute keeps it alive. Adding members before or after attaching reaches the same
// object.
void module_body(PyObject* m) {
  {
    Ref own = create_submodule("ownership");
    add_class(own.get(), "Journal");
    add_class(own.get(), "RecordTable");
    add_exception(own.get(), "UnsupportedRetirement", unsupported_retirement_exception());
    add_submodule(m, own.get());
  }
  {
    Ref html = create_submodule("html_transform");
    add_submodule(m, html.get());
    for (const char* f : {"transform_html", "mark_html", "scan_alpine_html"}) add_function(html.get(), f);
  }
  {
    Ref cg = create_submodule("client_graph");
    add_submodule(m, cg.get());
    add_function(cg.get(), "canonical_json_and_revision");
  }
  {
    Ref i18n = create_submodule("i18n");
    add_submodule(m, i18n.get());
    for (const char* f : {"canonicalize_locale", "locale_direction"}) add_function(i18n.get(), f);
    for (const char* c : {"TextCatalog", "CatalogCompiler", "CompiledCatalog"}) add_class(i18n.get(), c);
    add_exception(i18n.get(), "I18nCompileError", i18n_compile_error_exception());
  }
  {
    Ref se = create_submodule("safe_eval");
    add_submodule(m, se.get());
    add_function(se.get(), "safe_eval");
  }
  {
    Ref tf = create_submodule("template_formatter");
    add_submodule(m, tf.get());
    for (const char* f : {"format_template", "python_expression_provider", "prepare_embedded_format",
                          "finish_embedded_format"})
      add_function(tf.get(), f);
    add_class(tf.get(), "_EmbeddedFormatPlan");
    add_exception(tf.get(), "TemplateFormatError", template_format_error_exception());
  }
  {
    Ref tp = create_submodule("template_parser");
    add_submodule(m, tp.get());
    for (const char* f : {"parse_template", "compile_template", "analyze_browser_source",
                          "analyze_component_scope_writes", "analyze_component_source", "analyze_component_members"})
      add_function(tp.get(), f);
    for (const char* c : {"ParseDiagnostic", "Token", "Comment", "HtmlAttrKind", "FillDataField", "FillDataPattern",
                          "HtmlAttr", "HtmlStartTag", "HtmlEndTag", "Expr", "Text", "ForeignSourcePart", "Node",
                          "TemplateElement", "StaticNamedSlot", "Template", "TagRules", "ForeignSpan", "ParseOptions"})
      add_class(tp.get(), c);
    add_template_parser_constants(tp.get());
  }
  // Outside `__all__`: the package re-exports it as velmo_core.InternalFault,
  // the name it carries, so that a pickled fault finds its class.
  check_status(PyObject_SetAttrString(m, "_InternalFault", internal_fault_type()));
}

PyObject* init() {
  PyInterpreterState* interp = PyInterpreterState_Get();
  int64_t id = PyInterpreterState_GetID(interp);
  // PyInterpreterState_GetID signals failure with -1; a SystemError is set if the call left no
  // exception, so the null return never comes without one.
  if (id == -1) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    return nullptr;
  }
  int64_t expected = -1;
  // On failure compare_exchange_strong writes the stored ID into expected, so a repeat import in
  // the claiming interpreter passes. With 0 stored, an import from interpreter 1 sees expected ==
  // 0, not 1, and gets ImportError.
  if (!g_main_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError, "velmo_core._rust does not support sub-interpreters");
    return nullptr;
  }
  // Fast path: the cached module is turned into a new reference for the caller.
  if (g_module.is_set()) return Ref::borrow(g_module.get()).release();
  return guard([&] {
    PyObject* m = g_module.get_or_init([] {
      // If module_body throws, the Ref still owns the partly built module and releases it;
      // release() hands it on only after every submodule was added.
      Ref module = Ref::check(PyModule_Create(&g_module_def));
      module_body(module.get());
      return module.release();
    });
    return Ref::borrow(m);
  });
}

}  // namespace
}  // namespace velmo::py

// Exported under the PyInit_ plus module name convention, matching the "_rust" name in
// g_module_def.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__rust(void) { return velmo::py::init(); }
