// The compiler's state behind one mutual-exclusion lock with a poison mark.
// Calls run on one Python thread at a time, so the lock is never contended;
// what it adds is the mark: a fault (a C++ exception such as InternalFault or
// std::bad_alloc) that unwinds out of the guarded section leaves the state in
// an unknown shape, so it is never used again. An error value returned by the
// section is an ordinary outcome and poisons nothing.
#pragma once
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/expected.h"
#include "velmo_i18n/common/error.h"

namespace velmo::i18n {

// I18N_COMPILER_POISONED "i18n compiler state mutex is poisoned".
I18nError compiler_poisoned_error();

template <class State>
class StateLock {
 public:
  StateLock() = default;
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  // Runs `section(state)` holding the lock; it returns an Expected whose error
  // is an I18nError. A poisoned lock gives the poisoned error without running it.
  template <class F>
  auto run(F&& section) -> std::invoke_result_t<F, State&> {
    std::lock_guard<std::mutex> hold(mutex_);
    if (poisoned_) return unexpected(compiler_poisoned_error());
    try {
      return std::forward<F>(section)(state_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  State state_{};
};

}  // namespace velmo::i18n
