/*
 * Converts between Python objects and C++ values. Failures raise TypeError, ValueError or
 * OverflowError texts worded like the interpreter's, or pass on an exception already pending, and
 * then throw ErrorAlreadySet. reraise_with_argument_name is the catch side used by argument(): it
 * rewrites exactly a TypeError with the argument's name and leaves every other exception
 * unchanged. The from_*, new_* and make_tuple helpers build new Python objects, and the tuple_set,
 * list_append and dict_set helpers fill containers.
 */
#include "velmo_core_py/pyapi/convert.h"

#include "platform/strings.h"

namespace velmo::py {

void raise_cannot_cast(PyObject* obj, std::string_view target) {
  // Example: an int passed where a str is needed gives "'int' object cannot be cast as 'str'".
  raise_type_error(format("'{}' object cannot be cast as '{}'", type_qualname(obj), target));
}

std::string_view str_view(PyObject* obj) {
  if (!PyUnicode_Check(obj)) raise_cannot_cast(obj, "str");
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
  if (!s) throw ErrorAlreadySet{};
  return {s, static_cast<std::size_t>(n)};
}

uint64_t to_u64(PyObject* obj) {
  // PyNumber_Index accepts any object with __index__ and rejects a float with TypeError.
  Ref idx = Ref::check(PyNumber_Index(obj));
  unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
  // -1 is also a valid result for signed conversion, so the pending error decides. Negative input
  // to the unsigned form raises OverflowError.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw ErrorAlreadySet{};
  return v;
}

int64_t to_i64(PyObject* obj) {
  Ref idx = Ref::check(PyNumber_Index(obj));
  long long v = PyLong_AsLongLong(idx.get());
  if (v == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
  return v;
}

uint32_t to_u32(PyObject* obj) {
  uint64_t v = to_u64(obj);
  // Example: 2**32 passes to_u64 but is refused here with OverflowError.
  if (v > 0xFFFFFFFFull) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return static_cast<uint32_t>(v);
}

bool to_bool(PyObject* obj) {
  // Only the exact singletons pass directly, so 0 and 1 are refused as not bool.
  if (obj == Py_True) return true;
  if (obj == Py_False) return false;
  // numpy booleans are taken through their truth value.
  PyTypeObject* tp = Py_TYPE(obj);
  std::string name = type_qualname_of_type(tp);
  if (name == "bool_" || name == "bool") {
    Ref mod = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(tp), "__module__"));
    if (!mod) PyErr_Clear();
    // The type must be named bool_ or bool and its __module__ must be exactly "numpy". A
    // same-named type from another module falls through to the cast error.
    if (mod && PyUnicode_Check(mod.get()) && PyUnicode_CompareWithASCIIString(mod.get(), "numpy") == 0) {
      Ref meth = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(tp), "__bool__"));
      if (!meth) {
        PyErr_Clear();
        raise_type_error(format("object of type '{}' does not define a '__bool__' conversion", name));
      }
      // __bool__ is only checked for presence; the truth value comes from PyObject_IsTrue, and -1
      // means an exception is pending.
      int t = PyObject_IsTrue(obj);
      if (t < 0) throw ErrorAlreadySet{};
      return t != 0;
    }
  }
  raise_cannot_cast(obj, "bool");
}

std::pair<uint64_t, uint64_t> to_u64_pair(PyObject* obj) {
  if (!PyTuple_Check(obj)) raise_cannot_cast(obj, "tuple");
  Py_ssize_t n = PyTuple_Size(obj);
  // Example: (1, 2, 3) gives "expected tuple of length 2, but got tuple of length 3".
  if (n != 2) raise_value_error(format("expected tuple of length 2, but got tuple of length {}", n));
  return {to_u64(PyTuple_GetItem(obj, 0)), to_u64(PyTuple_GetItem(obj, 1))};
}

void begin_sequence(PyObject* obj) {
  // str is refused by name first, because a str is itself a sequence and would otherwise be split
  // into characters.
  if (PyUnicode_Check(obj)) raise_type_error("'str' object cannot be used as a list");
  if (!PySequence_Check(obj)) raise_cannot_cast(obj, "Sequence");
}

void reraise_with_argument_name(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw ErrorAlreadySet{};
  SavedError saved = SavedError::fetch();
  // A TypeError subclass is put back unchanged, so only exact TypeErrors are reworded.
  if (!saved.is_exactly(PyExc_TypeError)) {
    saved.restore();
    throw ErrorAlreadySet{};
  }
  saved.normalize();
  // Example: "argument 'lang': 'int' object cannot be cast as 'str'".
  std::string msg = format("argument '{}': {}", name, saved.message());
  Ref cause;
  // The original's cause is carried over to the new exception, while the original exception itself
  // is dropped.
  if (saved.value()) cause = Ref::steal(PyException_GetCause(saved.value()));
  Ref text = Ref::check(PyUnicode_FromStringAndSize(msg.data(), static_cast<Py_ssize_t>(msg.size())));
  Ref exc = Ref::check(PyObject_CallFunctionObjArgs(PyExc_TypeError, text.get(), nullptr));
  if (cause) PyException_SetCause(exc.get(), cause.release());
  PyErr_SetObject(PyExc_TypeError, exc.get());
  throw ErrorAlreadySet{};
}

Ref from_str(std::string_view s) {
  return Ref::check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
Ref from_u64(uint64_t v) { return Ref::check(PyLong_FromUnsignedLongLong(v)); }
Ref from_i64(int64_t v) { return Ref::check(PyLong_FromLongLong(v)); }
// True and False are singletons, so a borrowed and increfed reference stands in for a new object.
Ref from_bool(bool v) { return Ref::borrow(v ? Py_True : Py_False); }
Ref from_f64(double v) { return Ref::check(PyFloat_FromDouble(v)); }
Ref new_list(Py_ssize_t n) { return Ref::check(PyList_New(n)); }
Ref new_tuple(Py_ssize_t n) { return Ref::check(PyTuple_New(n)); }
Ref new_dict() { return Ref::check(PyDict_New()); }

// PyList_Append does not steal, and the list keeps its own reference while item's is dropped on
// return.
void list_append(PyObject* list, Ref item) { check_status(PyList_Append(list, item.get())); }
// PyTuple_SetItem steals the reference even when it fails, hence release().
void tuple_set(PyObject* tuple, Py_ssize_t i, Ref item) { check_status(PyTuple_SetItem(tuple, i, item.release())); }
void dict_set(PyObject* dict, std::string_view key, Ref value) {
  Ref k = from_str(key);
  // PyDict_SetItem does not steal; the dict takes its own references to k and value.
  check_status(PyDict_SetItem(dict, k.get(), value.get()));
}
Ref make_tuple(std::initializer_list<PyObject*> items) {
  Ref t = new_tuple(static_cast<Py_ssize_t>(items.size()));
  Py_ssize_t i = 0;
  // Each borrowed item gets its own reference before tuple_set steals it, so the caller's
  // references are untouched.
  for (PyObject* o : items) tuple_set(t.get(), i++, Ref::borrow(o));
  return t;
}

}  // namespace velmo::py
