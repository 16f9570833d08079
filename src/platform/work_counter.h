// A count of the lookups and comparisons made by the loops whose cost must
// grow with the input alone (definition selection, attribute and variant
// lookups). Tests read it before and after a call and bound its growth as the
// input doubles, which wall time on a shared machine cannot do. One counter
// per thread, so that concurrent calls neither race nor mix their counts; a
// site adds its units once per lookup, not once per step of a hot loop.
#pragma once
#include <cstdint>

namespace velmo::work {

inline thread_local uint64_t counted = 0;

inline void count(uint64_t units = 1) noexcept { counted += units; }

// The units counted on this thread so far.
inline uint64_t total() noexcept { return counted; }

}  // namespace velmo::work
