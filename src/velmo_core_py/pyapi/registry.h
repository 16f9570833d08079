// Self-registration of module functions and classes. A binding file defines
// its PyMethodDef / ClassDef and registers it by name; the module body asks
// for every name of the module's fixed table in order and adds what exists.
#pragma once
#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

#include "velmo_core_py/pyapi/classes.h"

namespace velmo::py {

bool register_function(PyMethodDef* def);
bool register_class(ClassDef* def);
PyMethodDef* find_function(std::string_view name);
ClassDef* find_class(std::string_view name);

// Methods that a binding file adds to a class defined in another file: they
// join the class's own methods when the class object is created.
bool register_class_methods(std::string_view class_name, PyMethodDef* defs, std::size_t count);
std::vector<PyMethodDef> added_class_methods(std::string_view class_name);

// A class created from a dotted name and a base, created once per process.
struct ExceptionDef {
  const char* full_name;  // e.g. "velmo_core.i18n.I18nCompileError"
  PyObject* (*base)();
  OnceCell<PyObject*> cell{};
};
PyObject* get_exception_type(ExceptionDef& def);

// The three exception types of the module.
ExceptionDef& unsupported_retirement_exception();
ExceptionDef& i18n_compile_error_exception();
ExceptionDef& template_format_error_exception();

}  // namespace velmo::py

#define VELMO_CONCAT_INNER(a, b) a##b
#define VELMO_CONCAT(a, b) VELMO_CONCAT_INNER(a, b)
#define VELMO_REGISTER_FUNCTION(def) \
  [[maybe_unused]] static const bool VELMO_CONCAT(velmo_registered_fn_, __LINE__) = ::velmo::py::register_function(&(def))
#define VELMO_REGISTER_CLASS_METHODS(class_name, defs)                                                       \
  [[maybe_unused]] static const bool VELMO_CONCAT(velmo_registered_methods_, __LINE__) =                     \
      ::velmo::py::register_class_methods(class_name, defs, std::size(defs))
#define VELMO_REGISTER_CLASS(def) \
  [[maybe_unused]] static const bool VELMO_CONCAT(velmo_registered_cls_, __LINE__) = ::velmo::py::register_class(&(def))
