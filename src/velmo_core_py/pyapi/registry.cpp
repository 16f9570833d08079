/*
 * Keeps name-keyed tables that the registration macros fill during static initialization and that
 * the module body reads when it builds its table. Each table is a function-local static, so it
 * exists before any registering initializer in another file runs, whatever the initialization
 * order. Keys are string_views into ml_name or the class name, so those strings must outlive the
 * tables. Registering a name twice replaces the earlier entry, while added class methods
 * accumulate.
 */
#include "velmo_core_py/pyapi/registry.h"

#include <string>
#include <unordered_map>

namespace velmo::py {
namespace {

std::unordered_map<std::string_view, PyMethodDef*>& functions() {
  static std::unordered_map<std::string_view, PyMethodDef*> m;
  return m;
}
std::unordered_map<std::string_view, ClassDef*>& classes() {
  static std::unordered_map<std::string_view, ClassDef*> m;
  return m;
}

std::unordered_map<std::string_view, std::vector<PyMethodDef>>& added_methods() {
  static std::unordered_map<std::string_view, std::vector<PyMethodDef>> m;
  return m;
}

// The base is looked up by calling this function when the type is built, not when the static
// ExceptionDef is constructed.
PyObject* exception_base() { return PyExc_Exception; }
PyObject* value_error_base() { return PyExc_ValueError; }

}  // namespace

bool register_function(PyMethodDef* def) {
  functions()[def->ml_name] = def;
  return true;
}
bool register_class(ClassDef* def) {
  classes()[def->name] = def;
  return true;
}
bool register_class_methods(std::string_view class_name, PyMethodDef* defs, std::size_t count) {
  auto& list = added_methods()[class_name];
  // A second registration for the same class appends, keeping registration order.
  list.insert(list.end(), defs, defs + count);
  return true;
}

std::vector<PyMethodDef> added_class_methods(std::string_view class_name) {
  auto it = added_methods().find(class_name);
  // Returns a copy, so the caller may extend it without touching the table.
  return it == added_methods().end() ? std::vector<PyMethodDef>{} : it->second;
}

PyMethodDef* find_function(std::string_view name) {
  auto it = functions().find(name);
  return it == functions().end() ? nullptr : it->second;
}
ClassDef* find_class(std::string_view name) {
  auto it = classes().find(name);
  return it == classes().end() ? nullptr : it->second;
}

// Each ExceptionDef's type is created once. On failure the Python error is cleared and
// InternalFault is thrown, which the boundary reports as the internal-fault exception; the empty
// cell lets a later call retry.
PyObject* get_exception_type(ExceptionDef& def) {
  return def.cell.get_or_init([&] {
    PyObject* t = PyErr_NewExceptionWithDoc(def.full_name, nullptr, def.base(), nullptr);
    if (!t) {
      PyErr_Clear();
      throw InternalFault("Failed to initialize new exception type.");
    }
    return t;
  });
}

ExceptionDef& unsupported_retirement_exception() {
  // Derives from Exception, while the other two below derive from ValueError.
  static ExceptionDef def{"velmo_core._ownership.UnsupportedRetirement", exception_base};
  return def;
}
ExceptionDef& i18n_compile_error_exception() {
  static ExceptionDef def{"velmo_core.i18n.I18nCompileError", value_error_base};
  return def;
}
ExceptionDef& template_format_error_exception() {
  static ExceptionDef def{"velmo_core.template_formatter.TemplateFormatError", value_error_base};
  return def;
}

}  // namespace velmo::py
