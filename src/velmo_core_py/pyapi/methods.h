// Method-table entries for the calling conventions our functions use, so that
// no binding casts a function pointer itself.
#pragma once
#include "velmo_core_py/pyapi/python.h"

namespace velmo::py {

// A function called with the fast-call convention and keywords.
using FastCallFunction = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// The entry of a fast-call function. The table stores every function as a
// PyCFunction; its flags tell the interpreter the real signature.
inline PyMethodDef fastcall_method(const char* name, FastCallFunction f, const char* doc) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)), METH_FASTCALL | METH_KEYWORDS, doc};
}

// The entry of a method that takes no arguments besides its receiver.
inline PyMethodDef noargs_method(const char* name, PyCFunction f, const char* doc) {
  return {name, f, METH_NOARGS, doc};
}

}  // namespace velmo::py
