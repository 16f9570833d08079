// Byte-level scanning of rendered HTML that never fails on markup: the start-tag
// scanner and raw-text skipping, and on them `mark_html` (splice root
// attributes, split around child placeholders) and `scan_alpine_html`.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::html {

// One start tag read from its `<`; every offset is into the scanned text.
struct StartTagScan {
  bool attribute_found = false;  // an attribute named like the requested one occurs
  std::size_t value_start = 0;   // the last such attribute's value, without quotes
  std::size_t value_end = 0;
  std::size_t name_start = 0;
  std::size_t name_end = 0;
  std::size_t attributes_end = 0;  // after the last attribute, or name_end: where splices go
  std::size_t tag_end = 0;         // after `>` or `/>`; the text length when unterminated
  bool self_closing = false;
  bool has_alpine_attribute = false;
};

// `lt` holds a `<` followed by an ASCII letter. Name comparison ignores ASCII
// case; an empty `requested_name` matches an attribute with an empty name.
StartTagScan scan_start_tag(std::string_view text, std::size_t lt, std::string_view requested_name) noexcept;

// For a `style`, `title`, `script` or `textarea` element whose start tag ends
// at `from`: (true, the offset after its close tag, or the text length).
// Otherwise (false, the text length).
std::pair<bool, std::size_t> skip_raw_text_element(std::string_view text, std::size_t from,
                                                   std::string_view tag_name) noexcept;

struct Placeholder {
  std::string id;
  std::string html;
  bool at_root;  // added_attributes: all root attributes when true, none otherwise
};

struct MarkResult {
  std::vector<std::string> segments;  // always placeholders.size() + 1 entries
  std::vector<Placeholder> placeholders;
};

MarkResult mark_html(std::string_view html, const std::vector<std::string>& root_attributes,
                     std::string_view placeholder_attr);

// True when a real start tag of the fragment carries an Alpine directive
// attribute (`:`, `@`, `x-` / `X-`).
bool has_alpine_attribute(std::string_view fragment) noexcept;

}  // namespace velmo::html
