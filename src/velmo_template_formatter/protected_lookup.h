// Questions about a pass's protected ranges, each answered by a binary search.
// A pass protects a range for every foreign part and suppressed stretch and
// asks about them for every edit, expression and body item: a walk over all
// of them per question would be quadratic in a template with many.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"

namespace velmo::template_formatter {

class ProtectedLookup {
 public:
  // `ranges` is only appended to while the lookup lives; what was appended
  // since the last question is taken in at the next one.
  explicit ProtectedLookup(const std::vector<ProtectedRange>& ranges) noexcept : ranges_(&ranges) {}

  // A range shares a byte with start..end (for start == end: holds it
  // strictly inside).
  bool overlaps(std::uint64_t start, std::uint64_t end);
  // start..end lies inside a range.
  bool contains(std::uint64_t start, std::uint64_t end);
  // The edit step's rule: an insertion (start == end) is blocked inside a
  // range and at its end unless the range comes from "fmt: skip"; a
  // replacement is blocked by any shared byte.
  bool blocks(std::uint64_t start, std::uint64_t end);

 private:
  void take_in();
  void rebuild_maxima();
  // Over sorted_[0, count): the largest end, and the largest end + 1 of a
  // range not from "fmt: skip" (0: none).
  std::uint64_t max_end(std::size_t count) const noexcept;
  std::uint64_t max_kept_end_plus_one(std::size_t count) const noexcept;
  // sorted_ ranges whose start is below (or at, when `inclusive`) `position`.
  std::size_t starting_before(std::uint64_t position, bool inclusive) const noexcept;

  const std::vector<ProtectedRange>* ranges_;
  std::size_t taken_ = 0;
  std::vector<ProtectedRange> sorted_;  // by start
  std::vector<std::uint64_t> max_end_, max_kept_end_;
  // Ranges that came in behind the sorted ones: read one by one, and merged
  // into the sorted ones once there are a few.
  std::vector<ProtectedRange> pending_;
};

}  // namespace velmo::template_formatter
