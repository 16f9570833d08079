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

// Passing an error up: the one line for `if (!x) return unexpected(x.error());`.
//
//   VELMO_TRY(check_name(text));           // a Status or an Expected whose value is not needed
//   VELMO_TRY(parsed);                     // an Expected already held in a variable
//   VELMO_TRY_ASSIGN(auto tree, parse(text));  // the value, moved out
//
// On an error the enclosing function returns it (converted to its own error
// type, as a returned unexpected() would be).
#define VELMO_TRY(expr)                                                                              \
  do {                                                                                               \
    auto&& velmo_try_result_ = (expr);                                                               \
    if (!velmo_try_result_) return ::velmo::unexpected(std::move(velmo_try_result_).error());        \
  } while (false)

#define VELMO_TRY_CONCAT_INNER_(a, b) a##b
#define VELMO_TRY_CONCAT_(a, b) VELMO_TRY_CONCAT_INNER_(a, b)
#define VELMO_TRY_ASSIGN(decl, expr) VELMO_TRY_ASSIGN_IMPL_(decl, expr, VELMO_TRY_CONCAT_(velmo_try_, __LINE__))
#define VELMO_TRY_ASSIGN_IMPL_(decl, expr, tmp)                                                      \
  auto tmp = (expr);                                                                                 \
  if (!tmp) return ::velmo::unexpected(std::move(tmp).error());                                      \
  decl = std::move(tmp).value()
