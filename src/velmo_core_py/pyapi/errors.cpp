/*
 * Turns C++ failures into Python exceptions at the binding boundary. The raise helpers set a
 * pending Python exception and then throw ErrorAlreadySet, which unwinds to guard_with. There,
 * set_error_from_current_exception maps whatever was thrown onto the interpreter's error
 * indicator: a pending exception is kept, bad_alloc becomes MemoryError, and anything else becomes
 * the InternalFault class. That class is built once through a OnceCell. SavedError moves the
 * interpreter's (type, value, traceback) references into Ref members, so they can be normalized,
 * read or handed back with restore.
 */
#include "velmo_core_py/pyapi/errors.h"

#include <new>

#include "velmo_core_py/pyapi/once.h"

namespace velmo::py {

void raise(PyObject* type, std::string_view message) {
  // If building the message fails, msg is null and that failure's own exception stays pending, so
  // ErrorAlreadySet still reports a real error.
  Ref msg = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  if (msg) PyErr_SetObject(type, msg.get());
  throw ErrorAlreadySet{};
}
void raise_type_error(std::string_view m) { raise(PyExc_TypeError, m); }
void raise_value_error(std::string_view m) { raise(PyExc_ValueError, m); }
void raise_index_error(std::string_view m) { raise(PyExc_IndexError, m); }
void raise_runtime_error(std::string_view m) { raise(PyExc_RuntimeError, m); }

void raise_object(PyObject* exception) {
  // The instance's own type is passed with it, so the interpreter raises that exact object with
  // whatever attributes were set on it.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
  throw ErrorAlreadySet{};
}

void throw_pending() {
  if (PyErr_Occurred()) throw ErrorAlreadySet{};
  throw InternalFault("attempted to fetch exception but none was set");
}

PyObject* internal_fault_type() {
  static OnceCell<PyObject*> cell;
  // A throwing build leaves the cell empty, so a later call tries again.
  return cell.get_or_init([] {
    PyObject* t = PyErr_NewExceptionWithDoc(
        "velmo_core.InternalFault",
        "An internal invariant of velmo_core was broken. This is a bug, not an input error.",
        PyExc_BaseException, nullptr);
    if (!t) throw ErrorAlreadySet{};
    return t;
  });
}

void set_error_from_current_exception() noexcept {
  try {
    // Rethrows the exception being handled; called outside a catch block this would call
    // std::terminate.
    throw;
  } catch (const ErrorAlreadySet&) {
    // A null return needs an exception behind it, so a stray ErrorAlreadySet becomes SystemError.
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_SystemError, "error return without exception set");
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    // Building the InternalFault class can itself throw. The inner catch then keeps any exception
    // that build set, or falls back to SystemError with the same text.
    try {
      PyObject* t = internal_fault_type();
      PyErr_SetString(t, e.what());
    } catch (...) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, e.what());
    }
  } catch (...) {
    try {
      PyErr_SetString(internal_fault_type(), "unknown internal fault");
    } catch (...) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "unknown internal fault");
    }
  }
}

std::string type_qualname_of_type(PyTypeObject* type) {
  // Any failure yields "?" with the error cleared, so a message built from the name never leaves
  // an unrelated exception pending.
  Ref name = Ref::steal(PyType_GetQualName(type));
  if (!name) {
    PyErr_Clear();
    return "?";
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
  if (!s) {
    PyErr_Clear();
    return "?";
  }
  return std::string(s, static_cast<std::size_t>(n));
}

std::string type_qualname(PyObject* obj) { return type_qualname_of_type(Py_TYPE(obj)); }

SavedError SavedError::fetch() noexcept {
  SavedError e;
  PyObject *t, *v, *tb;
  // PyErr_Fetch clears the indicator and hands over all three references, which the Refs now own.
  PyErr_Fetch(&t, &v, &tb);
  e.type_ = Ref::steal(t);
  e.value_ = Ref::steal(v);
  e.traceback_ = Ref::steal(tb);
  return e;
}

void SavedError::normalize() noexcept {
  // Normalization may replace each pointer and manages their counts itself, so ownership is
  // released first and taken back afterwards.
  PyObject* t = type_.release();
  PyObject* v = value_.release();
  PyObject* tb = traceback_.release();
  PyErr_NormalizeException(&t, &v, &tb);
  type_ = Ref::steal(t);
  value_ = Ref::steal(v);
  traceback_ = Ref::steal(tb);
}

// The references go back to the interpreter, leaving all three members empty.
void SavedError::restore() noexcept { PyErr_Restore(type_.release(), value_.release(), traceback_.release()); }

std::string SavedError::message() const {
  // No value, or a value whose str() fails, gives an empty string with the error cleared.
  if (!value_) return {};
  Ref s = Ref::steal(PyObject_Str(value_.get()));
  if (!s) {
    PyErr_Clear();
    return {};
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (!p) {
    PyErr_Clear();
    return {};
  }
  return std::string(p, static_cast<std::size_t>(n));
}

}  // namespace velmo::py
