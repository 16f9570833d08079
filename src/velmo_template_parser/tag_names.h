// The fixed tag and directive name tables shared by the parser and the
// module constants.
#pragma once
#include <array>
#include <string_view>

namespace velmo::template_parser {

// Elements with no end tag. Matched by an exact, case-sensitive compare, so "BR" is not one.
inline constexpr std::array<std::string_view, 14> kHtmlVoidElements = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};

// The same eight names, in the same order, key the structural attribute table below.
inline constexpr std::array<std::string_view, 8> kReservedTagNames = {
    "vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty", "vl-raw", "vl-fill", "vl-slot"};

// Unlike the reserved tags, this list has vl-bind and leaves out vl-raw, vl-fill and vl-slot.
inline constexpr std::array<std::string_view, 10> kDirectiveNames = {
    "vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty", "vl-bind", "#vl-key", "#vl-ignore", "$vl-props",
    "vl-$vl-props"};

struct StructuralTag {
  std::string_view tag;
  std::initializer_list<std::string_view> attributes;
};

// Tag name -> the attribute names that structure it, in table order.
inline const std::array<StructuralTag, 8>& structural_tag_attribute_names() {
  // Built once on first call and returned by reference; vl-else, vl-empty and vl-raw take no
  // structuring attributes.
  static const std::array<StructuralTag, 8> table = {{
      {"vl-if", {"cond"}},
      {"vl-elif", {"cond"}},
      {"vl-else", {}},
      {"vl-for", {"each"}},
      {"vl-empty", {}},
      {"vl-raw", {}},
      {"vl-fill", {"name", "vl-name", "data", "fallback", "vl-bind"}},
      {"vl-slot", {"name", "vl-name", "required", "vl-required", "vl-bind", "vl-if", "vl-elif", "vl-else", "vl-for",
                   "vl-empty"}},
  }};
  return table;
}

// A linear scan of the 14 names; an empty name gives false.
inline bool is_html_void_element(std::string_view name) {
  for (auto n : kHtmlVoidElements)
    if (n == name) return true;
  return false;
}

inline bool is_reserved_tag_name(std::string_view name) {
  for (auto n : kReservedTagNames)
    if (n == name) return true;
  return false;
}

}  // namespace velmo::template_parser
