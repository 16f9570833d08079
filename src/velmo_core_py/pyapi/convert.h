// Converters between Python objects and plain C++ values. Failures raise the
// interpreter-shaped texts ("'{}' object cannot be cast as '{}'") and throw
// ErrorAlreadySet. `argument(name, f)` applies the "argument '{}': {}" rule.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmo_core_py/pyapi/errors.h"

namespace velmo::py {

[[noreturn]] void raise_cannot_cast(PyObject* obj, std::string_view target);

// A str's UTF-8 text, borrowed from the object (valid while it lives).
// Non-str objects: TypeError cast message; lone surrogates: UnicodeEncodeError.
std::string_view str_view(PyObject* obj);
inline std::string to_string(PyObject* obj) { return std::string(str_view(obj)); }

uint64_t to_u64(PyObject* obj);
int64_t to_i64(PyObject* obj);
uint32_t to_u32(PyObject* obj);
bool to_bool(PyObject* obj);
std::pair<uint64_t, uint64_t> to_u64_pair(PyObject* obj);

// Iterates a sequence argument (not a str) and converts each item.
template <class F>
auto to_vector(PyObject* obj, F&& item) -> std::vector<decltype(item(obj))>;

// Runs f(); if it raised exactly TypeError, re-raises "argument '{name}': {msg}"
// with the original's cause as the new cause. Other exceptions pass unchanged.
template <class F>
auto argument(const char* name, F&& f) -> decltype(f());

[[noreturn]] void reraise_with_argument_name(const char* name);

// Python values from C++ values (new references).
Ref from_str(std::string_view s);
Ref from_u64(uint64_t v);
Ref from_i64(int64_t v);
Ref from_bool(bool v);
Ref from_f64(double v);
inline Ref none() { return Ref::borrow(Py_None); }
Ref new_list(Py_ssize_t n = 0);
Ref new_tuple(Py_ssize_t n);
Ref new_dict();
// Steals `item` into list/tuple slot or appends.
void list_append(PyObject* list, Ref item);
void tuple_set(PyObject* tuple, Py_ssize_t i, Ref item);
void dict_set(PyObject* dict, std::string_view key, Ref value);
Ref make_tuple(std::initializer_list<PyObject*> borrowed_items);

// ---- implementation of the templates ----

void begin_sequence(PyObject* obj);  // refuses str and non-sequences

template <class F>
auto to_vector(PyObject* obj, F&& item) -> std::vector<decltype(item(obj))> {
  begin_sequence(obj);
  Ref it = Ref::check(PyObject_GetIter(obj));
  std::vector<decltype(item(obj))> out;
  while (true) {
    Ref next = Ref::steal(PyIter_Next(it.get()));
    if (!next) {
      if (PyErr_Occurred()) throw ErrorAlreadySet{};
      break;
    }
    out.push_back(item(next.get()));
  }
  return out;
}

template <class F>
auto argument(const char* name, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const ErrorAlreadySet&) {
    reraise_with_argument_name(name);
  }
}

}  // namespace velmo::py
