// Ref: an owning strong reference. Move-only; releases on destruction.
#pragma once
#include <utility>

#include "velmo_core_py/pyapi/python.h"

namespace velmo::py {

// Thrown when a Python exception is set and the current operation must stop.
// The boundary guard returns the interpreter's error value for it.
struct ErrorAlreadySet {};

class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  ~Ref() { Py_XDECREF(p_); }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  // Takes ownership of a new reference (may be null).
  static Ref steal(PyObject* p) noexcept { return Ref(p); }
  // Takes a new reference to a borrowed object.
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }
  // Takes ownership of the result of a C API call; null means a Python error is set.
  static Ref check(PyObject* p) {
    if (!p) throw ErrorAlreadySet{};
    return Ref(p);
  }

  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  Ref copy() const noexcept { return borrow(p_); }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept { Py_CLEAR(p_); }

 private:
  explicit Ref(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

// Throws ErrorAlreadySet when a C API call reported failure (-1).
inline void check_status(int rc) {
  if (rc < 0) throw ErrorAlreadySet{};
}

}  // namespace velmo::py
