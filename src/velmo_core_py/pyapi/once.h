// OnceCell: a value built once per process. A thread that has to wait for
// another thread's build releases the interpreter lock while it waits, so the
// lock and the cell can never deadlock. A failed build leaves the cell empty.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/expected.h"
#include "velmo_core_py/pyapi/python.h"

namespace velmo::py {

template <class T>
class OnceCell {
 public:
  bool is_set() const noexcept { return state_.load(std::memory_order_acquire) == kDone; }

  // Only valid once is_set() is true.
  T& get() noexcept { return value_; }

  // Must be called with the interpreter lock held; returns with it held.
  template <class F>
  T& get_or_init(F&& build) {
    if (is_set()) return value_;
    PyThreadState* ts = PyEval_SaveThread();
    std::unique_lock lk(mu_);
    if (state_.load(std::memory_order_relaxed) == kRunning && owner_ == std::this_thread::get_id()) {
      lk.unlock();
      PyEval_RestoreThread(ts);
      throw InternalFault("re-entrant once-only initialisation");
    }
    cv_.wait(lk, [&] { return state_.load(std::memory_order_relaxed) != kRunning; });
    if (state_.load(std::memory_order_relaxed) == kDone) {
      lk.unlock();
      PyEval_RestoreThread(ts);
      return value_;
    }
    state_.store(kRunning, std::memory_order_relaxed);
    owner_ = std::this_thread::get_id();
    lk.unlock();
    PyEval_RestoreThread(ts);
    try {
      T v = build();
      {
        std::lock_guard g(mu_);
        value_ = std::move(v);
        owner_ = {};
        state_.store(kDone, std::memory_order_release);
      }
      cv_.notify_all();
      return value_;
    } catch (...) {
      {
        std::lock_guard g(mu_);
        owner_ = {};
        state_.store(kEmpty, std::memory_order_release);
      }
      cv_.notify_all();
      throw;
    }
  }

 private:
  enum : int { kEmpty, kRunning, kDone };
  std::atomic<int> state_{kEmpty};
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread::id owner_{};
  T value_{};
};

}  // namespace velmo::py
