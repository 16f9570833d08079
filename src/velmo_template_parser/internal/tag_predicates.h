// Predicates over tag names and attribute keys shared by the parser's
// validation and the compiler: reserved and component tags, client directive
// attributes, control-flow tables and the selector attributes of vl-element
// and vl-component.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::template_parser {

inline constexpr std::string_view kPrefix = "vl-";

inline bool has_exact_prefix(std::string_view name) noexcept { return name.substr(0, 3) == kPrefix; }

// One of the eight structural tags; the part after the exact `vl-` prefix is
// compared under ASCII case folding (vl-If is reserved, VL-if is not).
bool is_reserved_tag_name_ci(std::string_view name) noexcept;

// The lower-case spelling of a reserved tag name given in any letter case
// of its rest (for the case-error suggestion), or nothing.
std::optional<std::string_view> reserved_tag_lowercase(std::string_view name) noexcept;

// `vl-` followed by anything but `element` (any case) and not reserved.
bool is_component_tag(std::string_view name) noexcept;

// `vl-` followed by `element` in any ASCII case.
bool is_vl_element(std::string_view name) noexcept;
// `vl-` followed by `component` in any ASCII case.
bool is_vl_component(std::string_view name) noexcept;

// `$vl-props`, `vl-$vl-props`, and event keys `@...` / `x-on:...` with an
// optional `vl-` prefix.
bool is_client_directive_attribute(std::string_view key) noexcept;

// HTML void elements under ASCII case folding.
bool is_html_void_element_ci(std::string_view name) noexcept;

// vl-if, vl-elif, vl-else, vl-for, vl-empty (exact).
bool is_control_flow_tag(std::string_view name) noexcept;
inline bool is_fill_or_control_flow_tag(std::string_view name) noexcept {
  return name == "vl-fill" || is_control_flow_tag(name);
}

struct ControlFlowGroup {
  std::array<std::string_view, 3> names;
  std::size_t size;
  std::string_view joined;  // the names joined by ", "
};
inline constexpr std::array<ControlFlowGroup, 2> kControlFlowGroups = {{
    {{"vl-if", "vl-elif", "vl-else"}, 3, "vl-if, vl-elif, vl-else"},
    {{"vl-for", "vl-empty", ""}, 2, "vl-for, vl-empty"},
}};
// Index of the group whose names include the key exactly, or -1.
int control_flow_group_of(std::string_view key) noexcept;

// Tags that may stand directly before a control-flow tag: nullptr when the
// tag may stand anywhere. `formatted` is the message form of the set.
struct Predecessors {
  std::array<std::string_view, 2> names;
  std::size_t size;
  std::string_view formatted;
};
const Predecessors* control_flow_predecessors(std::string_view role) noexcept;

// `is` of vl-element (any case) or of vl-component (exact).
bool is_tag_selector_attribute(std::string_view tag, std::string_view key) noexcept;
// `vl-is` of vl-element (rest any case) or of vl-component (exact).
bool is_tag_selector_directive(std::string_view tag, std::string_view key) noexcept;

// Event attributes of components (after one optional `vl-`) take no part in
// the tag's attribute rules; nor do the spread and the client props.
bool is_rule_exempt_key(std::string_view key, bool meta, bool component_tag) noexcept;

// Attribute names are case-insensitive on ordinary tags and on vl-element.
inline bool attribute_names_fold(std::string_view tag) noexcept {
  return !has_exact_prefix(tag) || is_vl_element(tag);
}

}  // namespace velmo::template_parser
