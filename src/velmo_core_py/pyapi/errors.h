// Raising Python exceptions from C++ and the boundary guard of entry points.
#pragma once
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "velmo_core_py/pyapi/ref.h"

namespace velmo::py {

// Sets an exception of the given type with the message and throws ErrorAlreadySet.
[[noreturn]] void raise(PyObject* type, std::string_view message);
[[noreturn]] void raise_type_error(std::string_view message);
[[noreturn]] void raise_value_error(std::string_view message);
[[noreturn]] void raise_index_error(std::string_view message);
[[noreturn]] void raise_runtime_error(std::string_view message);
// Raises an exception object (e.g. built with a diagnostic attached).
[[noreturn]] void raise_object(PyObject* exception);
// Throws ErrorAlreadySet if a Python exception is pending; otherwise an internal
// fault "attempted to fetch exception but none was set".
[[noreturn]] void throw_pending();

// The exception class for internal faults; derives from BaseException so that
// ordinary `except Exception` handlers do not swallow it.
PyObject* internal_fault_type();

// Sets the current Python exception for a caught C++ exception.
void set_error_from_current_exception() noexcept;

// `__qualname__` of the object's type.
std::string type_qualname(PyObject* obj);
std::string type_qualname_of_type(PyTypeObject* type);

// Runs f() at an entry point. A C++ exception never crosses: ErrorAlreadySet
// leaves the set exception, std::bad_alloc becomes MemoryError, anything else
// the internal-fault exception. Returns `error_value` on failure.
template <class R, class F>
R guard_with(R error_value, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    set_error_from_current_exception();
    return error_value;
  }
}

template <class F>
PyObject* guard(F&& f) noexcept {
  return guard_with<PyObject*>(nullptr, [&]() -> PyObject* { return f().release(); });
}

// A saved Python exception (type, value, traceback), restorable later.
class SavedError {
 public:
  static SavedError fetch() noexcept;
  void restore() noexcept;
  PyObject* type() const noexcept { return type_.get(); }
  PyObject* value() const noexcept { return value_.get(); }
  void normalize() noexcept;
  // True when the saved exception is exactly of the given type (not a subclass).
  bool is_exactly(PyObject* exc_type) const noexcept { return type_.get() == exc_type; }
  std::string message() const;  // str() of the value

 private:
  Ref type_, value_, traceback_;
};

}  // namespace velmo::py
