// The attribute transform of rendered HTML: reads the text as markup events,
// adds empty-valued attributes to start tags (root attributes at depth 0, the
// all-attributes everywhere), records which names were added to elements that
// carry a tracked attribute, and writes the events back out.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "velmo_html_transform/reader.h"

namespace velmo::html {

struct TransformRequest {
  std::string_view html;
  std::vector<std::string> root_attributes;
  std::vector<std::string> all_attributes;
  bool check_end_names = false;
  std::optional<std::string> tracked_attribute;
};

// One element that carried the tracked attribute: its raw value, and whether
// it was at root level (then the root attributes were added before the
// all-attributes; otherwise only the all-attributes).
struct Captured {
  std::string value;
  bool is_root;
};

struct TransformResult {
  std::string html;
  std::vector<Captured> captured;  // document order
};

Expected<TransformResult, ReadError> transform_html(const TransformRequest& request);

// The value of the first well-formed quoted attribute named `name` in a tag's
// content (everything between `<` and `>`, without an empty-element `/`),
// scanning after the tag name with XML attribute rules. Absent: nullopt.
std::optional<std::string_view> find_tracked_attribute(std::string_view content, std::string_view name);

}  // namespace velmo::html
