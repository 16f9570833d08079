/*
 * Validates foreign-provider claims against the projected window of the root text, blanks claimed
 * bytes for the grammar, and applies the rule that a claim may not cover a tag name. check_claims
 * returns its own copy of the claims, sorted by claim_less and pairwise disjoint. The later
 * helpers rely on that order: with disjoint, sorted spans the ends ascend too, so
 * first_claim_ending_after, overlaps_any and mask_claims can binary search by end. TagNameIndex
 * builds its tables on its first question, and owns_tag_name_scan answers the same rule by direct
 * search.
 */
#include "velmo_template_parser/foreign_spans.h"

#include <algorithm>
#include <set>

#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser::foreign {

namespace {

// The size test runs first, so the narrowing cast only ever sees an offset within the text.
bool is_boundary(std::string_view text, std::uint64_t offset) noexcept {
  return offset <= text.size() && utf8::is_boundary(text, static_cast<std::size_t>(offset));
}

}  // namespace

bool claim_less(const ForeignSpan& a, const ForeignSpan& b) noexcept {
  if (a.start_byte != b.start_byte) return a.start_byte < b.start_byte;
  if (a.end_byte != b.end_byte) return a.end_byte < b.end_byte;
  // std::string compares its bytes as unsigned char.
  if (int c = a.provider.compare(b.provider); c != 0) return c < 0;
  return a.ordinal < b.ordinal;
}

// Without root_source the source is its own root, so any nonzero source_offset runs past the
// root's end and fails the range check.
Expected<CheckedClaims, std::string> check_claims(const ParseOptions& options, std::string_view source) {
  std::string_view root = options.root_source ? std::string_view(*options.root_source) : source;
  const std::uint64_t offset = options.source_offset;
  const std::uint64_t end = offset + source.size();
  // Unsigned addition wraps, so an end below the offset means the sum overflowed.
  if (end < offset) return unexpected(std::string(messages::kProjectedRangeOverflows));
  if (!is_boundary(root, offset) || !is_boundary(root, end))
    return unexpected(format(messages::kProjectedRangeInvalid, offset, end, root.size()));
  // Both bounds were checked above, so this substr never clamps.
  if (root.substr(offset, end - offset) != source)
    return unexpected(format(messages::kProjectedInputMismatch, offset, end));

  std::vector<ForeignSpan> claims = options.foreign_spans;
  // Sorting first makes the duplicate and overlap checks, and the error they report, follow the
  // walk order.
  std::stable_sort(claims.begin(), claims.end(), claim_less);
  // The views point into `claims`, which is not changed again before return.
  std::set<std::pair<std::string_view, std::uint64_t>> seen;
  for (const ForeignSpan& c : claims) {
    if (c.provider.empty()) return unexpected(std::string(messages::kForeignProviderEmpty));
    if (c.start_byte >= c.end_byte)
      return unexpected(format(messages::kForeignSpanEmpty, c.provider, c.start_byte, c.end_byte));
    if (c.end_byte > root.size())
      return unexpected(format(messages::kForeignSpanOutOfBounds, c.provider, root.size(), c.start_byte, c.end_byte));
    if (!is_boundary(root, c.start_byte) || !is_boundary(root, c.end_byte))
      return unexpected(format(messages::kForeignSpanNotUtf8, c.provider, c.start_byte, c.end_byte));
    // Example: offset 10 and a 5-byte source give the window [10, 15], so a claim [8, 12) fails
    // here.
    if (c.start_byte < offset || c.end_byte > end)
      return unexpected(format(messages::kForeignSpanOutsideProjection,
                               c.provider, offset, end, c.start_byte, c.end_byte));
    if (!seen.emplace(c.provider, c.ordinal).second)
      return unexpected(format(messages::kForeignClaimDuplicated, c.provider, c.ordinal));
  }
  // Starts ascend and every span is nonempty, so comparing neighbours is enough for disjointness;
  // touching spans such as [0, 5) and [5, 8) pass.
  for (std::size_t i = 1; i < claims.size(); ++i) {
    const ForeignSpan& a = claims[i - 1];
    const ForeignSpan& b = claims[i];
    if (b.start_byte < a.end_byte)
      return unexpected(format(messages::kForeignSpansOverlap, a.provider,
                               a.start_byte, a.end_byte, b.provider, b.start_byte, b.end_byte));
  }
  return CheckedClaims{std::string(root), std::move(claims)};
}

std::size_t first_claim_ending_after(const std::vector<ForeignSpan>& claims, std::uint64_t offset) noexcept {
  // Valid because sorted, disjoint claims have ascending ends.
  auto it = std::partition_point(claims.begin(), claims.end(),
                                 [&](const ForeignSpan& c) { return c.end_byte <= offset; });
  return static_cast<std::size_t>(it - claims.begin());
}

bool overlaps_any(const std::vector<ForeignSpan>& claims, std::uint64_t start, std::uint64_t end) noexcept {
  std::size_t i = first_claim_ending_after(claims, start);
  // Example: claims [2, 4) and [6, 9) with range [4, 6): index 1 is found, and 6 < 6 is false, so
  // there is no overlap.
  return i < claims.size() && claims[i].start_byte < end;
}

Expected<std::optional<std::string>, std::string> mask_claims(const std::vector<ForeignSpan>& claims,
                                                              std::uint64_t base, std::string_view text) {
  std::optional<std::string> copy;
  if (claims.empty()) return copy;
  std::uint64_t limit = base + text.size();
  // The limit saturates rather than wraps, so the claim tests below stay ordered.
  if (limit < base) limit = UINT64_MAX;
  for (std::size_t i = first_claim_ending_after(claims, base); i < claims.size() && claims[i].start_byte < limit;
       ++i) {
    const ForeignSpan& c = claims[i];
    // A claim that straddles either edge of the text cannot be masked in this text alone.
    if (c.start_byte < base || c.end_byte > limit)
      return unexpected(format(messages::kForeignCrossesNestedTemplate,
                               c.provider, c.start_byte, c.end_byte, base, limit));
    if (!copy) copy.emplace(text);
    // Same byte length, line breaks kept: every offset and line stays put.
    for (std::uint64_t k = c.start_byte - base; k < c.end_byte - base; ++k) {
      char& b = (*copy)[static_cast<std::size_t>(k)];
      if (b != '\n' && b != '\r') b = ' ';
    }
  }
  if (copy) {
    // A valid result is required; on failure the message gives the offset of the bad byte within
    // the copy.
    std::size_t bad = utf8::first_invalid(*copy);
    if (bad != copy->size())
      return unexpected(format(messages::kForeignMaskNotUtf8, bad));
  }
  return copy;
}

std::string unplaced_message(const ForeignSpan& claim) {
  return format(messages::kForeignUnplaced, claim.provider, claim.start_byte, claim.end_byte);
}

std::string tag_name_message(std::string_view provider, std::uint64_t start, std::uint64_t end) {
  return format(messages::kForeignOwnsTagName, provider, start, end);
}

std::string tag_name_message(const ForeignSpan& claim) {
  return tag_name_message(claim.provider, claim.start_byte, claim.end_byte);
}

// ---- the tag-name rule ----

namespace {

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ends_tag_name(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>';
}
// Where the name after a '<' at `lt` begins (a '/' right after it is skipped).
std::size_t name_start(std::string_view s, std::size_t lt) noexcept {
  std::size_t n = lt + 1;
  if (n < s.size() && s[n] == '/') ++n;
  return n;
}

}  // namespace

bool owns_tag_name_scan(std::string_view s, std::uint64_t start, std::uint64_t end) noexcept {
  // A part at 0 has no '<' before it; one past the end is out of range.
  if (start == 0 || start > s.size()) return false;
  std::size_t ps = static_cast<std::size_t>(start);
  // This finds the last '<' strictly before the part's first byte.
  std::size_t lt = s.rfind('<', ps - 1);
  if (lt == std::string_view::npos) return false;
  // A '>' between that '<' and the part closes the tag, so no name is at stake.
  if (s.substr(lt, ps - lt).find('>') != std::string_view::npos) return false;
  std::size_t n = name_start(s, lt);
  if (n >= s.size() || !is_ascii_letter(s[n])) return false;
  std::size_t name_end = n;
  while (name_end < s.size() && !ends_tag_name(s[name_end])) ++name_end;
  // Example: in "<div x", part [2, 3) gives lt 0, name [1, 4), and the overlap means the rule
  // fails.
  return !(start >= name_end || end <= n);
}

void TagNameIndex::build() {
  built_ = true;
  const std::string_view s = root_;
  // One pass from the back: `next1` / `next2` are the first name delimiter at
  // or after j + 1 / j + 2, so each '<' learns where its name ends.
  std::size_t next1 = s.size(), next2 = s.size();
  for (std::size_t j = s.size(); j-- > 0;) {
    char c = s[j];
    if (c == '<') {
      std::size_t n = name_start(s, j);
      std::size_t e = static_cast<std::size_t>(-1);  // no name: the rule passes
      // next1 and next2 still describe the bytes after j here, because they are shifted only after
      // this step.
      if (n < s.size() && is_ascii_letter(s[n])) e = n == j + 1 ? next1 : next2;
      lt_.push_back(j);
      name_end_.push_back(e);
    } else if (c == '>') {
      gt_.push_back(j);
    }
    next2 = next1;
    if (ends_tag_name(c)) next1 = j;
  }
  // The backward pass filled the tables descending; the binary searches need them ascending.
  std::reverse(lt_.begin(), lt_.end());
  std::reverse(name_end_.begin(), name_end_.end());
  std::reverse(gt_.begin(), gt_.end());
}

bool TagNameIndex::owns_tag_name(std::uint64_t start, std::uint64_t end) {
  if (!built_) build();
  if (start == 0 || start > root_.size()) return false;
  auto lt_it = std::lower_bound(lt_.begin(), lt_.end(), static_cast<std::size_t>(start));
  if (lt_it == lt_.begin()) return false;
  // lower_bound finds the first '<' at or after start, so the one before it is the last '<' before
  // the part.
  --lt_it;
  std::size_t lt = *lt_it;
  auto gt_it = std::upper_bound(gt_.begin(), gt_.end(), lt);
  // The first '>' after that '<' falls before the part, so the tag was already closed.
  if (gt_it != gt_.end() && *gt_it < start) return false;
  std::size_t name_end = name_end_[static_cast<std::size_t>(lt_it - lt_.begin())];
  // The sentinel marks a '<' not followed by a letter, which has no name to protect.
  if (name_end == static_cast<std::size_t>(-1)) return false;
  return !(start >= name_end || end <= name_start(root_, lt));
}

}  // namespace velmo::template_parser::foreign
