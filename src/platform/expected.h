// A small error-value type: either a value or an error record. Cores return
// these instead of throwing; only broken invariants throw InternalFault.
#pragma once
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmo {

// A broken invariant inside a core. The binding boundary turns it into a
// Python exception that ordinary handlers do not catch.
class InternalFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}  // NOLINT

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { check(); return std::get<0>(v_); }
  const T& value() const& { check(); return std::get<0>(v_); }
  T&& value() && { check(); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { check_error(); return std::get<1>(v_); }
  const E& error() const& { check_error(); return std::get<1>(v_); }
  E&& error() && { check_error(); return std::get<1>(std::move(v_)); }

 private:
  void check() const {
    if (v_.index() != 0) throw InternalFault("Expected: value() on an error");
  }
  void check_error() const {
    if (v_.index() != 1) throw InternalFault("Expected: error() on a value");
  }
  std::variant<T, E> v_;
};

// Expected<void, E>: success or an error.
struct Ok {};
template <class E>
using Status = Expected<Ok, E>;

}  // namespace velmo
