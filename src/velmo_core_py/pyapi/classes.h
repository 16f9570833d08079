// The class registry: one static ClassDef per Python class, created once per
// process on first use through PyType_FromSpecWithBases, then given its class
// attributes (variant classes, enumeration members) once.
#pragma once
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/once.h"

namespace velmo::py {

struct ClassAttr {
  const char* name;
  Ref (*make)();  // computes the value; may raise
};

struct ClassDef {
  const char* name;              // __name__ and __qualname__
  const char* module = nullptr;  // nullptr means "builtins"
  ClassDef* base = nullptr;      // nullptr means object
  const char* doc = nullptr;     // signature block + docstring proper
  int basicsize = 0;             // 0: size of the base
  unsigned long flags = 0;       // added to Py_TPFLAGS_DEFAULT
  std::vector<PyType_Slot> slots;        // hooks, without methods/getset/doc
  std::vector<PyMethodDef> methods;      // without the terminator
  std::vector<PyGetSetDef> getset;       // without the terminator
  std::vector<ClassAttr> attrs;          // class attributes, in order

  // Registry state; never reset.
  OnceCell<PyTypeObject*> cell{};
  std::string spec_name{};
  std::vector<PyType_Slot> spec_slots{};
  std::vector<PyMethodDef> spec_methods{};  // own methods, those other files add, the terminator
  std::atomic<bool> filled{false};
  std::mutex filling_mu{};
  std::vector<std::thread::id> filling{};
};

// The class object (borrowed; lives for the process). Failure raises the
// RuntimeError wrapper and throws ErrorAlreadySet.
PyTypeObject* get_class(ClassDef& def);
// The same, but a failure is reported as unraisable and becomes an internal fault.
PyTypeObject* get_class_or_fault(ClassDef& def);

inline bool is_instance(PyObject* obj, ClassDef& def) {
  return PyObject_TypeCheck(obj, get_class_or_fault(def));
}

// ---- record-holding instances ----

// Every instance of a record class holds exactly one record of type T.
template <class T>
struct Box {
  PyObject_HEAD
  T value;
};

template <class T>
T& record(PyObject* obj) {
  return reinterpret_cast<Box<T>*>(obj)->value;
}

// Allocates a new instance of `type` holding `value` (moved in).
template <class T>
Ref wrap(PyTypeObject* type, T value) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  if (!alloc) alloc = PyType_GenericAlloc;
  PyObject* obj = alloc(type, 0);
  if (!obj) throw_pending();
  new (&reinterpret_cast<Box<T>*>(obj)->value) T(std::move(value));
  return Ref::steal(obj);
}

template <class T>
Ref wrap(ClassDef& def, T value) {
  return wrap<T>(get_class_or_fault(def), std::move(value));
}

// tp_dealloc for record classes without GC.
template <class T>
void box_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<Box<T>*>(self)->value.~T();
  auto fr = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  fr(self);
  Py_DECREF(tp);
}

}  // namespace velmo::py
