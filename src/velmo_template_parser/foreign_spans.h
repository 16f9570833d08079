// Foreign-provider claims: the checks on ParseOptions, the masking that hides
// claimed bytes from the grammar and the position rules that decide where a
// claim may stand. Plain functions over the option records; the parser wraps
// their messages into its errors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_parser::foreign {

// The order every later step walks claims in: start, end, provider bytes,
// ordinal. Equal keys keep their input order (the sort is stable).
bool claim_less(const ForeignSpan& a, const ForeignSpan& b) noexcept;

struct CheckedClaims {
  std::string root;                 // copy of the root text
  std::vector<ForeignSpan> claims;  // sorted, pairwise disjoint, inside the window
};

// Checks the projected window and every claim; the first failure comes back
// as its message (a value error of the parser: no position).
Expected<CheckedClaims, std::string> check_claims(const ParseOptions& options, std::string_view source);

// Index of the first claim whose end lies after `offset` (claims sorted).
std::size_t first_claim_ending_after(const std::vector<ForeignSpan>& claims, std::uint64_t offset) noexcept;

// Whether some claim meets the half-open range [start, end).
bool overlaps_any(const std::vector<ForeignSpan>& claims, std::uint64_t start, std::uint64_t end) noexcept;

// The text for the grammar: absent when no claim falls inside `text` (use
// `text` itself), else a copy in which every claimed byte but CR and LF is a
// space. `base` is the root offset at which `text` begins. A claim that only
// partly lies inside the text fails with its message.
Expected<std::optional<std::string>, std::string> mask_claims(const std::vector<ForeignSpan>& claims,
                                                              std::uint64_t base, std::string_view text);

// Message of a claim that no builder placed.
std::string unplaced_message(const ForeignSpan& claim);

// The tag-name rule for foreign parts cut out of a text run: a part may not
// overlap the name of a tag whose `<` stands before the part in the root text
// with no `>` between them.
//
// The index answers in logarithmic time after one linear pass over the root
// text (made on the first question), so many parts over a long text stay
// linear; `owns_tag_name_scan` is the same rule by direct search.
class TagNameIndex {
 public:
  explicit TagNameIndex(std::string_view root) noexcept : root_(root) {}
  bool owns_tag_name(std::uint64_t start, std::uint64_t end);

 private:
  void build();
  std::string_view root_;
  bool built_ = false;
  std::vector<std::size_t> lt_;         // offsets of '<', ascending
  std::vector<std::size_t> name_end_;   // for each '<': end of the name after it
  std::vector<std::size_t> gt_;         // offsets of '>', ascending
};

bool owns_tag_name_scan(std::string_view root, std::uint64_t start, std::uint64_t end) noexcept;

std::string tag_name_message(const ForeignSpan& claim);
std::string tag_name_message(std::string_view provider, std::uint64_t start, std::uint64_t end);

}  // namespace velmo::template_parser::foreign
