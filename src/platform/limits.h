// Every nesting limit of the system, in one place. Each is chosen so that the
// deepest input it admits runs in well under 1 MB of stack, sanitizer builds
// included. Subsystems add their own constants here.
#pragma once
#include <cstddef>

namespace velmo::limits {

// Generic recursion depth for tree copies, comparisons and printing of records.
inline constexpr std::size_t kMaxRecordDepth = 1000;

}  // namespace velmo::limits

namespace velmo::limits {

// Open elements of one template (the parser's stack) and, with it, the depth
// of the parsed tree that the parser's final passes walk recursively.
inline constexpr std::size_t kMaxTemplateNesting = 500;

// Templates nested inside attribute values inside attribute values...
inline constexpr std::size_t kMaxNestedTemplateDepth = 32;

}  // namespace velmo::limits
