/*
 * Keeps the ranges read so far in an array ordered by start, with running maxima of their ends, so
 * each question becomes one binary search plus one lookup of a maximum. A range that arrives in
 * start order is appended; one that arrives behind goes to a short pending list that is scanned
 * one by one and merged in once it passes the limit. Every question first calls take_in to absorb
 * ranges appended since the last question.
 */
#include "velmo_template_formatter/protected_lookup.h"

#include <algorithm>

namespace velmo::template_formatter {

namespace {

// Past this many ranges out of order, they are merged into the sorted ones:
// a question reads at most this many one by one.
constexpr std::size_t kPendingLimit = 32;

bool range_overlaps(const ProtectedRange& r, std::uint64_t start, std::uint64_t end) noexcept {
  return r.start < end && start < r.end;
}

bool range_contains(const ProtectedRange& r, std::uint64_t start, std::uint64_t end) noexcept {
  return r.start <= start && end <= r.end;
}

// End is exclusive for bytes, but an insertion exactly at the end is blocked unless the range
// comes from a skip. For example, a non-skip range [10,20) blocks position 20 but not 21.
bool range_blocks_insertion(const ProtectedRange& r, std::uint64_t position) noexcept {
  return r.start <= position && (position < r.end || (position == r.end && !r.from_skip));
}

}  // namespace

// max_kept_end_ stores end + 1, so 0 can mean that no kept range exists, even when a kept range
// ends at 0.
void ProtectedLookup::rebuild_maxima() {
  max_end_.resize(sorted_.size());
  max_kept_end_.resize(sorted_.size());
  for (std::size_t i = 0; i < sorted_.size(); ++i) {
    const ProtectedRange& r = sorted_[i];
    max_end_[i] = std::max(i ? max_end_[i - 1] : 0, r.end);
    max_kept_end_[i] = std::max(i ? max_kept_end_[i - 1] : 0, r.from_skip ? 0 : r.end + 1);
  }
}

// A range that does not start before the last sorted start keeps the order, and the maxima grow by
// one entry. After a merge, positions shift, so the maxima are rebuilt whole.
void ProtectedLookup::take_in() {
  const std::vector<ProtectedRange>& ranges = *ranges_;
  for (; taken_ < ranges.size(); ++taken_) {
    const ProtectedRange& r = ranges[taken_];
    if (sorted_.empty() || r.start >= sorted_.back().start) {
      sorted_.push_back(r);
      max_end_.push_back(std::max(max_end_.empty() ? 0 : max_end_.back(), r.end));
      max_kept_end_.push_back(std::max(max_kept_end_.empty() ? 0 : max_kept_end_.back(), r.from_skip ? 0 : r.end + 1));
    } else {
      pending_.push_back(r);
    }
  }
  if (pending_.size() > kPendingLimit) {
    auto by_start = [](const ProtectedRange& a, const ProtectedRange& b) { return a.start < b.start; };
    std::sort(pending_.begin(), pending_.end(), by_start);
    const std::size_t middle = sorted_.size();
    sorted_.insert(sorted_.end(), pending_.begin(), pending_.end());
    std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(middle), sorted_.end(), by_start);
    pending_.clear();
    rebuild_maxima();
  }
}

std::uint64_t ProtectedLookup::max_end(std::size_t count) const noexcept { return count ? max_end_[count - 1] : 0; }

std::uint64_t ProtectedLookup::max_kept_end_plus_one(std::size_t count) const noexcept {
  return count ? max_kept_end_[count - 1] : 0;
}

std::size_t ProtectedLookup::starting_before(std::uint64_t position, bool inclusive) const noexcept {
  auto it = inclusive ? std::upper_bound(sorted_.begin(), sorted_.end(), position,
                                         [](std::uint64_t p, const ProtectedRange& r) { return p < r.start; })
                      : std::lower_bound(sorted_.begin(), sorted_.end(), position,
                                         [](const ProtectedRange& r, std::uint64_t p) { return r.start < p; });
  return static_cast<std::size_t>(it - sorted_.begin());
}

// The candidates are the sorted ranges that start before `end`; one of them overlaps exactly when
// the largest end among them exceeds `start`. For example, with [0,5) and [8,12), the question
// [6,9) takes both, their largest end is 12, and 12 > 6.
bool ProtectedLookup::overlaps(std::uint64_t start, std::uint64_t end) {
  take_in();
  if (max_end(starting_before(end, false)) > start) return true;
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const ProtectedRange& r) { return range_overlaps(r, start, end); });
}

// Every candidate already starts at or before `start`, so the range that reaches furthest decides.
bool ProtectedLookup::contains(std::uint64_t start, std::uint64_t end) {
  take_in();
  const std::size_t count = starting_before(start, true);
  if (count && max_end(count) >= end) return true;
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const ProtectedRange& r) { return range_contains(r, start, end); });
}

// For an insertion at p, only ranges starting at or before p count. A range ending past p blocks.
// A kept range ending exactly at p shows up as a largest end + 1 of p + 1. For example, kept [3,7)
// and p = 7 give max_end 7 (not above 7) and 8 ≥ 8, so the insertion is blocked.
bool ProtectedLookup::blocks(std::uint64_t start, std::uint64_t end) {
  if (start != end) return overlaps(start, end);
  take_in();
  const std::size_t count = starting_before(start, true);
  if (max_end(count) > start || max_kept_end_plus_one(count) >= start + 1) return true;
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const ProtectedRange& r) { return range_blocks_insertion(r, start); });
}

}  // namespace velmo::template_formatter
