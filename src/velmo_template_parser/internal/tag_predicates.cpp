/*
 * Classifies tag names and attribute keys for template validation with stateless predicates over
 * string views. The `vl-` prefix must match exactly in lower case, while the rest is often
 * compared under ASCII case folding. Control-flow lookups use exact names and return group indices
 * or pointers to static predecessor tables.
 */
#include "velmo_template_parser/internal/tag_predicates.h"

#include "velmo_template_parser/internal/parser_text.h"
#include "velmo_template_parser/tag_names.h"

namespace velmo::template_parser {

// The table's own spelling is returned, so `vl-If` yields the lower-case entry; the first three
// characters of each table entry are skipped just as for the name.
std::optional<std::string_view> reserved_tag_lowercase(std::string_view name) noexcept {
  if (!has_exact_prefix(name)) return std::nullopt;
  std::string_view rest = name.substr(3);
  for (auto r : kReservedTagNames)
    if (ascii_iequals(rest, r.substr(3))) return r;
  return std::nullopt;
}

bool is_reserved_tag_name_ci(std::string_view name) noexcept { return reserved_tag_lowercase(name).has_value(); }

bool is_vl_element(std::string_view name) noexcept {
  return has_exact_prefix(name) && ascii_iequals(name.substr(3), "element");
}

bool is_vl_component(std::string_view name) noexcept {
  return has_exact_prefix(name) && ascii_iequals(name.substr(3), "component");
}

bool is_component_tag(std::string_view name) noexcept {
  // `vl-component` itself counts as a component tag; `VL-foo` does not, since the prefix is exact.
  return has_exact_prefix(name) && !ascii_iequals(name.substr(3), "element") && !is_reserved_tag_name_ci(name);
}

namespace {
bool is_event_rest(std::string_view key) noexcept {
  // Only one `vl-` is stripped: `vl-@click` is an event key, `vl-vl-@click` is not; `@` and
  // `x-on:` are case-sensitive.
  std::string_view rest = has_exact_prefix(key) ? key.substr(3) : key;
  if (rest.empty()) return false;
  return rest[0] == '@' || rest.substr(0, 5) == "x-on:";
}
}  // namespace

bool is_client_directive_attribute(std::string_view key) noexcept {
  if (key == "$vl-props" || key == "vl-$vl-props") return true;
  return is_event_rest(key);
}

bool is_html_void_element_ci(std::string_view name) noexcept {
  // Asked of every start tag: only names of a void element's length and
  // first letter are compared.
  if (name.size() < 2 || name.size() > 6) return false;
  // OR-ing 0x20 lower-cases an ASCII letter, so `BR` starts with `b`; the full name is then
  // compared case-insensitively.
  const char first = static_cast<char>(name[0] | 0x20);
  for (auto v : kHtmlVoidElements)
    if (v.size() == name.size() && v[0] == first && ascii_iequals(name, v)) return true;
  return false;
}

bool is_control_flow_tag(std::string_view name) noexcept {
  return name == "vl-if" || name == "vl-elif" || name == "vl-else" || name == "vl-for" || name == "vl-empty";
}

int control_flow_group_of(std::string_view key) noexcept {
  // Return values index kControlFlowGroups: 0 for the if chain, 1 for the loop.
  if (key == "vl-if" || key == "vl-elif" || key == "vl-else") return 0;
  if (key == "vl-for" || key == "vl-empty") return 1;
  return -1;
}

const Predecessors* control_flow_predecessors(std::string_view role) noexcept {
  // Static storage keeps the returned pointers valid for the whole run; `size` counts the used
  // slots, leaving out kLoop's empty second name.
  static constexpr Predecessors kIfChain{{"vl-if", "vl-elif"}, 2, "<vl-if>, <vl-elif>"};
  static constexpr Predecessors kLoop{{"vl-for", ""}, 1, "<vl-for>"};
  if (role == "vl-elif" || role == "vl-else") return &kIfChain;
  if (role == "vl-empty") return &kLoop;
  return nullptr;
}

bool is_tag_selector_attribute(std::string_view tag, std::string_view key) noexcept {
  if (!has_exact_prefix(tag)) return false;
  // `IS` is accepted on vl-element but only `is` on vl-component, matching attribute_names_fold.
  if (is_vl_element(tag)) return ascii_iequals(key, "is");
  if (is_vl_component(tag)) return key == "is";
  return false;
}

bool is_tag_selector_directive(std::string_view tag, std::string_view key) noexcept {
  if (!has_exact_prefix(tag)) return false;
  if (is_vl_element(tag)) return has_exact_prefix(key) && ascii_iequals(key.substr(3), "is");
  if (is_vl_component(tag)) return key == "vl-is";
  return false;
}

bool is_rule_exempt_key(std::string_view key, bool meta, bool component_tag) noexcept {
  // A meta key is exempt whatever its name; event keys are exempt only on component tags.
  if (meta) return true;
  if (key == "vl-bind" || key == "$vl-props" || key == "vl-$vl-props") return true;
  return component_tag && is_event_rest(key);
}

}  // namespace velmo::template_parser
