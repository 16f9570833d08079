// Growth tests: the work a run is counted for (the work counter's total and
// the bytes it allocates) at sizes doubled from a first one, each doubling
// bounded. Counted work, not time: the bound holds on a loaded machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "counted_allocations.h"
#include "platform/work_counter.h"

namespace velmo::testing_util {

struct CountedWork {
  uint64_t counted = 0;
  std::size_t bytes = 0;  // zero where allocations are not counted
};

template <class F>
CountedWork counted_work(F&& run) {
  const uint64_t before = work::total();
  CountedAllocations allocated = count_allocations(std::forward<F>(run));
  return {work::total() - before, allocated.bytes};
}

// Doubles n from `first` `doublings` times; each doubling may multiply the
// counted work and the allocated bytes by `bound` at most. `what` names the
// counted work in the failure text.
inline void expect_bounded_growth(const std::function<CountedWork(std::size_t)>& work_at, std::size_t first,
                                  int doublings, double bound, std::string_view what) {
  CountedWork previous = work_at(first);
  ASSERT_GT(previous.counted, 0u);
  for (int d = 1; d <= doublings; ++d) {
    std::size_t n = first << d;
    CountedWork w = work_at(n);
    EXPECT_LE(double(w.counted) / double(previous.counted), bound)
        << "n = " << n << ": " << previous.counted << " -> " << w.counted << " " << what;
    EXPECT_LE(double(w.bytes), bound * double(previous.bytes))
        << "n = " << n << ": " << previous.bytes << " -> " << w.bytes << " bytes";
    previous = w;
  }
}

}  // namespace velmo::testing_util
