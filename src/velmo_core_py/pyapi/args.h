// Argument binding for the fast-call convention and for (args, kwargs) pairs,
// with the interpreter's own texts for missing, unexpected and surplus
// arguments. An omitted argument is bound to nullptr; an explicit None is Py_None.
#pragma once
#include <array>
#include <cstddef>
#include <initializer_list>

#include "velmo_core_py/pyapi/ref.h"

namespace velmo::py {

struct Param {
  const char* name;
  bool required = true;
};

// A parameter list: the first `positional` parameters may be given by position
// or keyword, the rest are keyword-only. `display` names the function in
// messages, e.g. "Token.__new__()" or "parse_template()".
struct Signature {
  const char* display;
  const Param* params;
  std::size_t count;
  std::size_t positional;
};

// Binds a vectorcall argument array. `out` has room for sig.count entries
// (borrowed references, nullptr where omitted).
void bind_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
// Binds a tuple and an optional dict, as tp_new receives them.
void bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// Convenience: a fixed-size bound argument array.
template <std::size_t N>
struct Bound {
  std::array<PyObject*, N> values{};
  PyObject* operator[](std::size_t i) const { return values[i]; }
  // True when the argument was given (even as None).
  bool given(std::size_t i) const { return values[i] != nullptr; }
  // Given and not None.
  bool present(std::size_t i) const { return values[i] != nullptr && values[i] != Py_None; }
};

template <std::size_t N>
Bound<N> bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  Bound<N> b;
  bind_fastcall(sig, args, static_cast<Py_ssize_t>(static_cast<size_t>(nargsf) & ~(size_t(1) << (8 * sizeof(size_t) - 1))), kwnames, b.values.data());
  return b;
}

template <std::size_t N>
Bound<N> bind(const Signature& sig, PyObject* args, PyObject* kwargs) {
  Bound<N> b;
  bind_tuple(sig, args, kwargs, b.values.data());
  return b;
}

}  // namespace velmo::py
