// Validation of finished nodes: tag-name case, fill placement, client props,
// attribute rules, metadata placement, duplicate and conflicting attributes,
// values, component slots, sibling order and fill grouping; and the built-in
// tag rules.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/strings.h"
#include "velmo_template_parser/internal/parser_internal.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {

// ---- built-in tag rules ----------------------------------------------------

namespace {

using Groups = std::vector<std::vector<std::string>>;

// Builds the built-in table once, on first call. For allowed_attrs the groups together list every
// permitted name and each group admits at most one; for required_attrs each group needs at least
// one name. nullopt allows any attribute and an empty Groups allows none. Example: vl-fill takes
// name or vl-name, not both.
const std::map<std::string, TagRules, std::less<>>& builtin_tag_rules() {
  static const std::map<std::string, TagRules, std::less<>> table = [] {
    std::map<std::string, TagRules, std::less<>> t;
    auto add = [&](const char* tag, std::optional<Groups> allowed, Groups required) {
      TagRules r;
      r.allowed_attrs = std::move(allowed);
      r.required_attrs = std::move(required);
      t.emplace(tag, std::move(r));
    };
    add("vl-if", Groups{{"cond"}}, Groups{{"cond"}});
    add("vl-elif", Groups{{"cond"}}, Groups{{"cond"}});
    add("vl-else", Groups{}, Groups{});
    add("vl-for", Groups{{"each"}}, Groups{{"each"}});
    add("vl-empty", Groups{}, Groups{});
    add("vl-raw", Groups{}, Groups{});
    add("vl-fill", Groups{{"name", "vl-name"}, {"data"}, {"fallback"}}, Groups{{"name", "vl-name", "vl-bind"}});
    add("vl-slot", std::nullopt, Groups{});
    add("vl-component", std::nullopt, Groups{{"is", "vl-is", "vl-bind"}});
    add("vl-element", std::nullopt, Groups{{"is", "vl-is", "vl-bind"}});
    // Of the built-ins only vl-element restricts its slots, to the default one.
    t["vl-element"].allowed_slots = std::vector<std::string>{"default"};
    return t;
  }();
  return table;
}

// True for an absent token as well as for blank content.
bool blank(const OptionalToken& t) { return !t || is_blank(t->content()); }

}  // namespace

// Exact vl- tags are first mapped to a canonical built-in name, every component spelling to
// vl-component and every element spelling to vl-element, and looked up there. A miss, or any other
// tag, falls back to the user rules keyed by the ASCII-lowercased tag. The result points into the
// static table or into user_rules.
const TagRules* lookup_tag_rules(std::string_view tag, const UserRules& user_rules) {
  if (has_exact_prefix(tag)) {
    std::string_view canonical = tag;
    if (is_vl_component(tag)) canonical = "vl-component";
    if (is_vl_element(tag)) canonical = "vl-element";
    const auto& builtin = builtin_tag_rules();
    if (auto it = builtin.find(canonical); it != builtin.end()) return &it->second;
  }
  if (user_rules.empty()) return nullptr;
  if (auto it = user_rules.find(ascii_lowercase(tag)); it != user_rules.end()) return &it->second;
  return nullptr;
}

// ---- tag and attribute rules ----------------------------------------------

namespace {

// Two case errors for one name: a vl- prefix written in another case, such as VL-, and a reserved
// tag spelled other than in its lowercase form; slash is "/" for end tags so the message can show
// the end tag as written.
PStatus check_tag_name_case(const Token& name, bool end_tag, const ParserContext& ctx) {
  std::string_view n = name.content().view();
  std::string_view slash = end_tag ? "/" : "";
  if (starts_with_ascii_ci(n, "vl-") && !has_exact_prefix(n))
    return unexpected(error_at_token(ctx, name,
                                     format(messages::kComponentPrefixCase,
                                            slash, std::string_view(n).substr(3), slash, n)));
  if (auto lower = reserved_tag_lowercase(n); lower && *lower != n)
    return unexpected(error_at_token(
        ctx, name,
        format(messages::kReservedTagCase, slash, *lower, slash, n)));
  return Ok{};
}

// Finds $vl-props and vl-$vl-props in any ASCII case, then requires the exact spelling, a
// non-blank value for the $vl-props form only, and a component tag; the first failure is returned.
PStatus check_client_props_directives(const Node& node, const ParserContext& ctx) {
  const HtmlStartTag& st = node.start_tag();
  std::string_view tag = st.name.content().view();
  bool component = is_component_tag(tag);
  for (const HtmlAttr& a : st.attrs) {
    std::string_view key = a.key.content().view();
    bool props = ascii_iequals(key, "$vl-props");
    bool prefixed = !props && ascii_iequals(key, "vl-$vl-props");
    if (!props && !prefixed) continue;
    if (key != (props ? "$vl-props" : "vl-$vl-props"))
      return unexpected(error_at_token(
          ctx, a.token,
          format(messages::kClientDirectiveCase, "$vl-props", "vl-$vl-props", key)));
    if (props && blank(a.inner_value))
      return unexpected(error_at_token(
          ctx, a.token,
          format(messages::kClientPropsEmpty, "$vl-props", "$vl-props")));
    if (!component)
      return unexpected(error_at_token(
          ctx, a.token,
          format(messages::kClientPropsPlacement, key, tag, a.token.line_col().first, a.token.line_col().second)));
  }
  return Ok{};
}

std::string join(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += sep;
    out += v[i];
  }
  return out;
}

// Applies a tag's TagRules to the attributes not exempted by is_rule_exempt_key. With an allowed
// list, every checked key must appear in some group and no group may be used twice. Required
// groups are skipped entirely when any attribute is vl-bind; otherwise each needs one matching
// key. Example: vl-if without cond fails the required test.
PStatus check_tag_attribute_rules(const Node& node, const UserRules& user_rules, const ParserContext& ctx) {
  const HtmlStartTag& st = node.start_tag();
  std::string_view tag = st.name.content().view();
  const TagRules* rules = lookup_tag_rules(tag, user_rules);
  if (!rules) return Ok{};
  bool component = is_component_tag(tag);
  std::vector<std::string> checked;
  bool binding = false;
  for (const HtmlAttr& a : st.attrs) {
    if (a.key.content() == "vl-bind") binding = true;
    if (!is_rule_exempt_key(a.key.content(), a.kind == HtmlAttrKind::Meta, component)) checked.push_back(a.key.content());
  }
  if (rules->allowed_attrs) {
    const auto& groups = *rules->allowed_attrs;
    std::vector<std::string> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    std::vector<std::string> invalid;
    for (const auto& k : checked)
      if (std::find(all.begin(), all.end(), k) == all.end()) invalid.push_back(k);
    if (!invalid.empty())
      return unexpected(error_at_token(
          ctx, st.token,
          format(messages::kInvalidAttributes, tag, join(all, "', '"), join(invalid, ", "))));
    for (const auto& g : groups) {
      std::vector<std::string> found;
      for (const auto& k : checked)
        if (std::find(g.begin(), g.end(), k) != g.end()) found.push_back(k);
      if (found.size() > 1)
        return unexpected(error_at_token(
            ctx, st.token,
            format(messages::kOneOfAttributes, tag, join(g, ", "), join(found, ", "))));
    }
  }
  if (binding || rules->required_attrs.empty()) return Ok{};
  bool element = is_vl_element(tag);
  for (const auto& g : rules->required_attrs) {
    bool ok = false;
    for (const auto& k : checked) {
      for (const auto& name : g) {
        // Parsed as element && name == "is" ? selector attribute : (element && name == "vl-is" ?
        // selector directive : exact match), so only vl-element spellings use the selector
        // predicates.
        if (element && name == "is" ? is_tag_selector_attribute(tag, k)
            : element && name == "vl-is" ? is_tag_selector_directive(tag, k)
                                           : k == name) {
          ok = true;
          break;
        }
      }
      if (ok) break;
    }
    if (ok) continue;
    // A one-name group gets the single-attribute message, a larger group the one-of message.
    if (g.size() == 1)
      return unexpected(error_at_token(ctx, st.token, format(messages::kRequiredAttribute, tag, g[0])));
    return unexpected(error_at_token(ctx, st.token, format(messages::kRequiredOneOfAttributes, tag, join(g, "', '"))));
  }
  return Ok{};
}

// Only Meta attributes are examined: #vl-ignore and #vl-key are refused on reserved tags, and any
// other meta key is refused everywhere.
PStatus check_metadata_placement(const Node& node, const ParserContext& ctx) {
  const HtmlStartTag& st = node.start_tag();
  std::string_view tag = st.name.content().view();
  bool reserved = is_reserved_tag_name_ci(tag);
  for (const HtmlAttr& a : st.attrs) {
    if (a.kind != HtmlAttrKind::Meta) continue;
    std::string_view key = a.key.content().view();
    auto [line, col] = a.token.line_col();
    if (key == "#vl-ignore") {
      if (reserved)
        return unexpected(error_at_token(
            ctx, a.token,
            format(messages::kIgnorePlacement, "#vl-ignore", tag, line, col)));
    } else if (key == "#vl-key") {
      if (reserved)
        return unexpected(error_at_token(
            ctx, a.token,
            format(messages::kKeyPlacement, "#vl-key", tag, line, col)));
    } else {
      return unexpected(error_at_token(ctx, a.token, format(messages::kMetaAttributeAtPlacement, key)));
    }
  }
  return Ok{};
}

// ---- slots and fills -------------------------------------------------------

struct FillEntry {
  const Node* node;
  // Set when the fill lies, at any depth, inside a vl-for body.
  bool inside_loop;
  // Set when the fill lies inside any control-flow tag or inside a body that foreign source may
  // control.
  bool conditional;
  // Set when this body or an enclosing one holds a foreign part with may_control_body.
  bool foreign_controlled;
};

// Fills directly in a body and inside its control-flow tags, in document
// order; an explicit stack keeps deep control flow off the C stack.
void collect_fills(const Template& root, std::vector<FillEntry>& out) {
  struct Frame {
    const Template* body;
    std::size_t index;
    bool inside_loop, conditional, foreign_controlled;
  };
  // A frame is conditional when nested under control flow or when foreign source may control it;
  // the body is scanned for such source only when no enclosing body already set the flag.
  auto frame_for = [](const Template& body, bool inside_loop, bool nested, bool foreign_inherited) {
    bool foreign_controlled = foreign_inherited;
    if (!foreign_controlled)
      for (const TemplateElement& e : body.elements)
        if (const ForeignSourcePart* f = e.foreign(); f && f->may_control_body) {
          foreign_controlled = true;
          break;
        }
    return Frame{&body, 0, inside_loop, nested || foreign_controlled, foreign_controlled};
  };
  bool any = false;
  for (const TemplateElement& e : root.elements)
    if (const Node* n = e.node(); n && is_fill_or_control_flow_tag(tag_name_of(*n))) {
      any = true;
      break;
    }
  if (!any) return;  // the common case: no fill below, and no work list to allocate
  std::vector<Frame> stack{frame_for(root, false, false, false)};
  while (!stack.empty()) {
    // The next frame is built in full before push_back, since f refers into stack and a push may
    // reallocate it.
    Frame& f = stack.back();
    if (f.index == f.body->elements.size()) {
      stack.pop_back();
      continue;
    }
    const Node* n = f.body->elements[f.index++].node();
    if (!n) continue;
    std::string_view name = tag_name_of(*n);
    // Fills are recorded but not entered, and only control-flow bodies are descended into, so a
    // fill under another element is not collected here. Example: a vl-fill inside vl-if inside
    // vl-for is recorded with inside_loop and conditional both true.
    if (name == "vl-fill") {
      out.push_back(FillEntry{n, f.inside_loop, f.conditional, f.foreign_controlled});
    } else if (const auto* wb = n->with_body(); wb && is_control_flow_tag(name)) {
      Frame next = frame_for(wb->body, f.inside_loop || name == "vl-for", true, f.foreign_controlled);
      stack.push_back(next);
    }
  }
}

bool blank_text(const TemplateElement& e) {
  const Text* t = e.text();
  return t && is_blank(t->token.content());
}

// True when, through control-flow bodies at any depth, there is nothing but fills, control-flow
// tags and blank text; an empty list is true. The first expression, foreign part, non-blank text
// or other tag makes it false.
bool is_fill_group_body(const RecordList<TemplateElement>& elements) {
  std::vector<std::pair<const RecordList<TemplateElement>*, std::size_t>> stack{{&elements, 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index == list->size()) {
      stack.pop_back();
      continue;
    }
    const TemplateElement& e = (*list)[index++];
    if (blank_text(e)) continue;
    const Node* n = e.node();
    if (!n) return false;
    std::string_view name = tag_name_of(*n);
    if (name == "vl-fill") continue;
    if (!is_control_flow_tag(name)) return false;
    if (const auto* wb = n->with_body()) stack.push_back({&wb->body.elements, 0});
  }
  return true;
}

// Same walk as is_fill_group_body, but it reports the first offending element with its own
// message; foreign source is allowed only when it may control the body.
PStatus check_fill_adjacency(const RecordList<TemplateElement>& elements, const ParserContext& ctx) {
  std::vector<std::pair<const RecordList<TemplateElement>*, std::size_t>> stack{{&elements, 0}};
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index == list->size()) {
      stack.pop_back();
      continue;
    }
    const TemplateElement& e = (*list)[index++];
    if (const Node* n = e.node()) {
      std::string_view name = tag_name_of(*n);
      if (name == "vl-fill") continue;
      if (is_control_flow_tag(name)) {
        if (const auto* wb = n->with_body()) stack.push_back({&wb->body.elements, 0});
        continue;
      }
      return unexpected(error_at_token(
          ctx, n->start_tag().token,
          format(messages::kTagNextToFills, name)));
    }
    if (const Expr* x = e.expr())
      return unexpected(error_at_token(
          ctx, x->token,
          std::string(messages::kExpressionNextToFills)));
    if (const Text* t = e.text()) {
      if (is_blank(t->token.content())) continue;
      return unexpected(error_at_token(
          ctx, t->token,
          std::string(messages::kTextNextToFills)));
    }
    if (const ForeignSourcePart* f = e.foreign()) {
      if (f->may_control_body) continue;
      return unexpected(error_at_token(
          ctx, f->token,
          std::string(messages::kForeignNextToFills)));
    }
  }
  return Ok{};
}

enum class FillName { None, Dynamic, Static };

// Scans from the last attribute, so the last of name, vl-name and vl-bind decides: name="a"
// followed by vl-bind gives Dynamic, while vl-name followed by name="b" gives Static with b. A
// name with no value gives Static with an empty name.
FillName fill_slot_name(const Node& fill, std::string& name) {
  const auto& attrs = fill.start_tag().attrs;
  for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
    std::string_view k = it->key.content().view();
    if (k == "vl-name" || k == "vl-bind") return FillName::Dynamic;
    if (k == "name") {
      name = it->inner_value ? it->inner_value->content().str() : std::string();
      return FillName::Static;
    }
  }
  return FillName::None;
}

// Checks the fills given to a component, an exact vl- tag that is not reserved; a tag without
// rules is checked against an empty TagRules. Without fills, non-blank body content provides the
// default slot. With fills, static names must be allowed, data fields declared and unconditional
// uses unique. Required slots are checked by count, and by name only when no fill is dynamic.
PStatus check_component_slots(const Node& node, const std::vector<FillEntry>& fills, const ParserContext& ctx) {
  const HtmlStartTag& st = node.start_tag();
  std::string_view tag = st.name.content().view();
  if (!has_exact_prefix(tag) || is_reserved_tag_name_ci(tag)) return Ok{};
  const TagRules* rules = lookup_tag_rules(tag, ctx.shared->rules());
  static const TagRules kNone;
  const TagRules& r = rules ? *rules : kNone;
  const auto* wb = node.with_body();
  std::set<std::string> provided;
  std::size_t provided_count = 0;
  bool dynamic = false, dynamic_in_loop = false;
  std::size_t unconditional_dynamic = 0;
  std::set<std::string> allowed_static;
  auto allowed = [&](const std::string& n) {
    return !r.allowed_slots || std::find(r.allowed_slots->begin(), r.allowed_slots->end(), n) != r.allowed_slots->end();
  };
  if (fills.empty()) {
    bool content = false;
    if (wb)
      for (const TemplateElement& e : wb->body.elements)
        if (!blank_text(e)) {
          content = true;
          break;
        }
    if (content) {
      if (!allowed("default"))
        return unexpected(error_at_token(ctx, st.token, format(messages::kNoDefaultSlot, tag)));
      provided.insert("default");
      provided_count = 1;
    }
  } else {
    if (wb)
      if (auto s = check_fill_adjacency(wb->body.elements, ctx); !s) return s;
    std::set<std::string> seen_unconditional;
    for (const FillEntry& f : fills) {
      std::string name;
      FillName kind = fill_slot_name(*f.node, name);
      const HtmlStartTag& fst = f.node->start_tag();
      if (kind == FillName::Static) {
        if (!allowed(name))
          return unexpected(error_at_token(ctx, fst.token, format(messages::kSlotNotAllowed, tag, name)));
        // Distinct static names are tracked only when the slot list is limited, for the capacity
        // check below.
        if (r.allowed_slots) allowed_static.insert(name);
        if (auto it = r.slot_data_fields.find(name); it != r.slot_data_fields.end()) {
          const auto& declared = it->second;
          // Only the last data attribute is checked, and none when a vl-bind comes after it, since
          // scanning stops at the first of the two from the end.
          for (auto a = fst.attrs.rbegin(); a != fst.attrs.rend(); ++a) {
            if (a->key.content() == "vl-bind") break;
            if (a->key.content() != "data") continue;
            if (a->fill_data_pattern && !a->fill_data_pattern->fields.empty()) {
              for (const FillDataField& fd : a->fill_data_pattern->fields) {
                if (std::find(declared.begin(), declared.end(), fd.source.content()) != declared.end()) continue;
                std::string detail = declared.empty() ? std::string(messages::kSlotDataNoFields)
                                                      : format(messages::kSlotDataFields, join(declared, ", "));
                return unexpected(error_at_token(
                    ctx, fd.source,
                    format(messages::kUnknownSlotDataField, name, tag, fd.source.content(), detail)));
              }
            }
            break;
          }
        }
        // Conditional fills may repeat a name, such as one per vl-if branch; two unconditional
        // fills of the same name are an error.
        if (!f.conditional && !seen_unconditional.insert(name).second)
          return unexpected(error_at_token(
              ctx, fst.token,
              format(messages::kDuplicateFill, name)));
        provided.insert(name);
        ++provided_count;
      } else if (kind == FillName::Dynamic) {
        dynamic = true;
        if (!f.conditional) ++unconditional_dynamic;
        // A dynamic fill inside a loop is left out of provided_count and sets dynamic_in_loop,
        // which skips the required-slot checks below.
        if (f.inside_loop)
          dynamic_in_loop = true;
        else
          ++provided_count;
      } else {
        // A fill with no name attribute counts as one provided slot without naming it.
        ++provided_count;
      }
    }
    // Unconditional dynamic fills must fit in the slots not taken by static names: with 3 allowed
    // slots, 2 filled statically and 2 unconditional dynamic fills, only 1 is free and the tag is
    // refused.
    if (r.allowed_slots && unconditional_dynamic > 0) {
      std::size_t total = r.allowed_slots->size();
      std::size_t free = total > allowed_static.size() ? total - allowed_static.size() : 0;
      if (unconditional_dynamic > free)
        return unexpected(error_at_token(
            ctx, st.token,
            format(messages::kTooManyDynamicFills, tag, total, allowed_static.size(), unconditional_dynamic)));
    }
  }
  bool foreign = std::any_of(fills.begin(), fills.end(), [](const FillEntry& f) { return f.foreign_controlled; });
  if (foreign || dynamic_in_loop || r.required_slots.empty()) return Ok{};
  // The count is checked first; a dynamic fill leaves its name unknown, so when one exists the
  // per-name check below is skipped.
  if (provided_count < r.required_slots.size())
    return unexpected(error_at_token(
        ctx, st.token,
        format(messages::kTooFewFills, tag, r.required_slots.size(), provided_count)));
  if (dynamic) return Ok{};
  for (const auto& req : r.required_slots)
    if (!provided.count(req))
      return unexpected(error_at_token(ctx, st.token, format(messages::kRequiredSlot, tag, req)));
  return Ok{};
}

// Returns a node's control-flow role: a control-flow tag's own name, else the earliest of kRoles
// carried by any attribute, else the tag name. Example: an element with vl-for and vl-if
// attributes has role vl-if.
std::string_view control_flow_role(const Node& n) {
  const HtmlStartTag& st = n.start_tag();
  if (is_control_flow_tag(st.name.content())) return st.name.content();
  // The first of these names, in this order, that some attribute carries.
  static constexpr std::string_view kRoles[] = {"vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty"};
  std::size_t best = std::size(kRoles);
  for (const HtmlAttr& a : st.attrs) {
    std::string_view key = a.key.content();
    // The five role names are 5 to 8 bytes long, so other lengths are skipped before comparing;
    // the inner loop stops at best, so only an earlier role can replace the current one.
    if (key.size() < 5 || key.size() > 8 || !has_exact_prefix(key)) continue;
    for (std::size_t i = 0; i < best; ++i)
      if (key == kRoles[i]) {
        best = i;
        break;
      }
  }
  return best < std::size(kRoles) ? kRoles[best] : std::string_view(st.name.content());
}

// Names met so far on one tag, each with a value. Tags carry few attributes:
// up to `kLinear` names live in an array on the stack and a linear scan over
// them beats any set; past that a hash index takes over, so a tag with
// thousands of attributes costs linear time, not quadratic.
template <class V>
class NameTable {
 public:
  // fold selects ASCII case-insensitive names; the index's hash and equality use the same setting,
  // so names equal under folding hash alike.
  explicit NameTable(bool fold) : fold_(fold), index_(0, Hash{fold}, Equal{fold}) {}

  // The value stored for a name equal to `name` (ASCII case folded when the
  // tag folds attribute names), or null.
  const V* find(std::string_view name) const {
    // Past kLinear names the index holds every name, including those first stored inline.
    if (size_ > kLinear) {
      auto it = index_.find(name);
      return it == index_.end() ? nullptr : &it->second;
    }
    for (std::size_t i = 0; i < size_; ++i)
      if (Equal{fold_}(inline_[i].first, name)) return &inline_[i].second;
    return nullptr;
  }
  // Adds a name that find() does not know.
  void add(std::string_view name, const V& value) {
    // Keys are views, so the text they refer to must outlive the table; nothing here checks for
    // duplicates, so find must have missed the name first.
    if (size_ < kLinear) {
      inline_[size_++] = {name, value};
      return;
    }
    // On the ninth name the eight inline entries are copied into the index once, then the new name
    // joins it; from then on find uses only the index.
    if (size_++ == kLinear)
      for (const auto& e : inline_) index_.emplace(e.first, e.second);
    index_.emplace(name, value);
  }

 private:
  static constexpr std::size_t kLinear = 8;
  // Adding 32 maps A-Z onto a-z; other bytes pass unchanged.
  static char fold_byte(char c, bool fold) { return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
  struct Hash {
    bool fold;
    std::size_t operator()(std::string_view s) const noexcept {
      std::uint64_t h = 1469598103934665603ull;  // FNV-1a
      for (char c : s) h = (h ^ static_cast<unsigned char>(fold_byte(c, fold))) * 1099511628211ull;
      return static_cast<std::size_t>(h);
    }
  };
  struct Equal {
    bool fold;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
      return fold ? ascii_iequals(a, b) : a == b;
    }
  };
  bool fold_;
  std::size_t size_ = 0;
  std::pair<std::string_view, V> inline_[kLinear]{};
  std::unordered_map<std::string_view, V, Hash, Equal> index_;
};

// Up to this many attributes of a plain element are compared pair by pair.
constexpr std::size_t kPairwiseAttributes = 8;

// The first control-flow attribute seen in one group, kept to name it in a conflict error.
struct GroupEntry {
  std::string key;
  bool first_name;
  const Token* token;
};

}  // namespace

// The attribute-level subset of the node checks, in the order kNodeChecks runs them: client props,
// tag rules, metadata placement.
PStatus check_raw_block(const Node& node, const ParserContext& ctx) {
  if (auto s = check_client_props_directives(node, ctx); !s) return s;
  if (auto s = check_tag_attribute_rules(node, ctx.shared->rules(), ctx); !s) return s;
  return check_metadata_placement(node, ctx);
}

namespace {

// What the checks of a finished node read.
struct NodeCheckInput {
  const Node& node;
  const HtmlStartTag& st;
  std::string_view tag;
  const Node::WithBody* wb;
  const std::vector<FillEntry>& fills;
  // Elements still open around the node; fill placement searches it from the back for the nearest
  // host.
  const std::vector<OpenElement>& open;
  // The template the node will be appended to; during the checks its elements are only the node's
  // earlier siblings.
  const Template& container;
  // Raised once a vl-fill has been placed in container.
  bool container_has_fill;
  bool plain;  // a plain HTML element: see is_plain_element
  const ParserContext& ctx;
};

PStatus check_names_case(const NodeCheckInput& in) {
  if (auto s = check_tag_name_case(in.st.name, false, in.ctx); !s) return s;
  if (in.wb) return check_tag_name_case(in.wb->end_tag.name, true, in.ctx);
  return Ok{};
}

// A vl-fill's host is the nearest open element that is not a control-flow tag; it must exist,
// carry the exact vl- prefix and not be reserved.
PStatus check_fill_placement(const NodeCheckInput& in) {
  const HtmlStartTag& st = in.st;
  const std::string_view tag = in.tag;
  const auto& open = in.open;
  const ParserContext& ctx = in.ctx;
  if (tag != "vl-fill") return Ok{};
  const OpenElement* host = nullptr;
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!is_control_flow_tag(it->start_tag.name.content())) {
      host = &*it;
      break;
    }
  if (!host)
    return unexpected(error_at_token(ctx, st.token, std::string(messages::kFillOutsideComponent)));
  std::string_view hn = host->start_tag.name.content().view();
  if (is_reserved_tag_name_ci(hn) || !has_exact_prefix(hn))
    return unexpected(error_at_token(
        ctx, st.token,
        format(messages::kFillInsideNonComponent, hn)));
  return Ok{};
}

PStatus check_client_props(const NodeCheckInput& in) { return check_client_props_directives(in.node, in.ctx); }

PStatus check_tag_rules(const NodeCheckInput& in) {
  return check_tag_attribute_rules(in.node, in.ctx.shared->rules(), in.ctx);
}

PStatus check_metadata(const NodeCheckInput& in) { return check_metadata_placement(in.node, in.ctx); }

// Duplicates, logical names and control-flow groups. A plain element has no
// directive and no control flow: only its duplicates can be wrong.
PStatus check_attribute_conflicts(const NodeCheckInput& in) {
  const HtmlStartTag& st = in.st;
  const std::string_view tag = in.tag;
  const ParserContext& ctx = in.ctx;
  bool fold = attribute_names_fold(tag);
  // Most elements are plain with a few attributes: compared pair by pair,
  // without the tables.
  if (in.plain && st.attrs.size() <= kPairwiseAttributes) {
    for (std::size_t i = 1; i < st.attrs.size(); ++i) {
      const std::string_view key = st.attrs[i].key.content();
      for (std::size_t j = 0; j < i; ++j) {
        const std::string_view other = st.attrs[j].key.content();
        if (fold ? ascii_iequals(key, other) : key == other)
          return unexpected(error_at_token(ctx, st.attrs[i].token, format(messages::kDuplicateAttribute, key)));
      }
    }
    return Ok{};
  }
  bool component = is_component_tag(tag);
  NameTable<bool> seen(fold);
  NameTable<std::string_view> logical_first(fold);  // logical name -> the first key giving it
  std::optional<GroupEntry> groups[2];
  for (const HtmlAttr& a : st.attrs) {
    const std::string_view key = a.key.content();
    // vl-bind is exempt from every conflict test here, duplicates included.
    if (key == "vl-bind") continue;
    bool duplicate = seen.find(key) != nullptr;
    if (!duplicate) seen.add(key, true);
    if (duplicate)
      return unexpected(error_at_token(
          ctx, a.token,
          format(messages::kDuplicateAttribute, key)));
    if (in.plain) continue;
    int group = control_flow_group_of(key);
    if (group < 0 && a.kind != HtmlAttrKind::Meta) {
      // The logical name drops an exact vl- prefix, so title="a" with vl-title="b" both give title
      // and are refused; on folding tags class and style may be given both ways.
      std::string_view logical = has_exact_prefix(key) ? key.substr(3) : key;
      if (!(fold && (ascii_iequals(logical, "class") || ascii_iequals(logical, "style")))) {
        if (const std::string_view* first = logical_first.find(logical); !first) {
          logical_first.add(logical, key);
        } else {
          std::string_view f = *first;
          // On components two client-directive attributes may share a logical name.
          bool fine = f == key || (component && is_client_directive_attribute(f) && is_client_directive_attribute(key));
          if (!fine)
            return unexpected(error_at_token(
                ctx, a.token,
                format(messages::kSameLogicalAttribute,
                       f, key, fold ? ascii_lowercase(logical) : std::string(logical))));
        }
      }
    }
    if (group >= 0) {
      if (groups[group])
        return unexpected(error_at_token(
            ctx, a.token,
            format(messages::kControlFlowGroupConflict, groups[group]->key, key, kControlFlowGroups[group].joined)));
      // Each of the two groups admits one attribute; a second one is reported against the first
      // one's key.
      groups[group] = GroupEntry{std::string(key), key == "vl-if" || key == "vl-for", &a.token};
    }
  }
  // One attribute from each group may stand together only when the second group's is vl-for.
  if (groups[0] && groups[1] && groups[1]->key != "vl-for") {
    const std::string& c = groups[0]->key;
    const std::string& l = groups[1]->key;
    return unexpected(error_at_token(
        ctx, *groups[1]->token,
        format(messages::kConditionWithLoopBranch, c, l, c, l)));
  }

  return Ok{};
}

// Returns the first error in attribute order: blank static tag selectors or slot and fill names,
// template values on directives that need an expression, and blank values on dynamic attributes
// other than the vl-else and vl-empty markers. Static and Meta values skip the last two checks.
PStatus check_attribute_values(const NodeCheckInput& in) {
  const HtmlStartTag& st = in.st;
  const std::string_view tag = in.tag;
  const ParserContext& ctx = in.ctx;
  for (const HtmlAttr& a : st.attrs) {
    const std::string_view key = a.key.content();
    bool is_blank_value = blank(a.inner_value);
    if (is_tag_selector_attribute(tag, key) && is_blank_value)
      return unexpected(error_at_token(ctx, a.token, format(messages::kEmptyStaticIs, tag)));
    if ((tag == "vl-slot" || tag == "vl-fill") && key == "name" && is_blank_value)
      return unexpected(error_at_token(ctx, a.token, format(messages::kEmptyStaticName, tag)));
    if (a.kind == HtmlAttrKind::Static || a.kind == HtmlAttrKind::Meta) continue;
    if (a.kind == HtmlAttrKind::Template) {
      if (key == "vl-bind")
        return unexpected(error_at_token(ctx, a.token, std::string(messages::kBindTemplateValue)));
      if (is_tag_selector_directive(tag, key) || ((tag == "vl-slot" || tag == "vl-fill") && key == "vl-name") ||
          (tag == "vl-slot" && key == "vl-required"))
        return unexpected(error_at_token(ctx, a.token, format(messages::kDirectiveTemplateValue, key, tag)));
    }
    if (key == "vl-else" || key == "vl-empty" || !is_blank_value) continue;
    if (key == "vl-bind" || is_control_flow_tag(key))
      return unexpected(error_at_token(ctx, a.token, format(messages::kEmptyDirectiveValue, key)));
    // Example: a blank vl-title yields the bare name title for the message.
    std::string_view bare = has_exact_prefix(key) ? key.substr(3) : key;
    return unexpected(error_at_token(
        ctx, a.token,
        format(messages::kEmptyDynamicValue, key, bare, key)));
  }

  return Ok{};
}

PStatus check_slots(const NodeCheckInput& in) { return check_component_slots(in.node, in.fills, in.ctx); }

// Looks back over the node's earlier siblings, skipping blank text: the nearest other element must
// be a node whose role is an allowed predecessor. Text, an expression or foreign source in
// between, or no element at all, is refused with its own message. Example: vl-else after vl-if
// with only white space between passes.
PStatus check_control_flow_order(const NodeCheckInput& in) {
  const HtmlStartTag& st = in.st;
  const Template& container = in.container;
  const ParserContext& ctx = in.ctx;
  std::string_view role = control_flow_role(in.node);
  if (const Predecessors* preds = control_flow_predecessors(role)) {
    bool found = false;
    for (auto it = container.elements.rbegin(); it != container.elements.rend(); ++it) {
      if (blank_text(*it)) continue;
      if (const Node* prev = it->node()) {
        std::string_view prole = control_flow_role(*prev);
        for (std::size_t i = 0; i < preds->size; ++i)
          if (preds->names[i] == prole) found = true;
        if (found) break;
        return unexpected(error_at_token(ctx, st.token,
                                         format(messages::kFollowsWrongTag, role, preds->formatted, prole)));
      }
      return unexpected(error_at_token(ctx, st.token, format(messages::kFollowsOtherContent, role, preds->formatted)));
    }
    if (!found)
      return unexpected(error_at_token(ctx, st.token, format(messages::kFollowsNothing, role, preds->formatted)));
  }

  return Ok{};
}

PStatus check_fill_grouping(const NodeCheckInput& in) {
  const HtmlStartTag& st = in.st;
  const std::string_view tag = in.tag;
  const Node::WithBody* wb = in.wb;
  const Template& container = in.container;
  const bool container_has_fill = in.container_has_fill;
  const ParserContext& ctx = in.ctx;
  const Node* previous = nullptr;
  // Non-node siblings are passed over, so previous is the nearest earlier node even across
  // non-blank text.
  for (auto it = container.elements.rbegin(); it != container.elements.rend() && !previous; ++it) previous = it->node();
  // Runs when the new node is a fill or the container already holds one. Fills and control-flow
  // tags must not sit next to other nodes, and when both are fill-or-control-flow, each
  // control-flow body involved must be a fill group. Example: a div after a vl-fill is refused, as
  // is a vl-fill after a div.
  if (previous && (tag == "vl-fill" || container_has_fill)) {
    std::string_view ptag = tag_name_of(*previous);
    bool a = is_fill_or_control_flow_tag(tag), b = is_fill_or_control_flow_tag(ptag);
    if (a != b)
      return unexpected(error_at_token(
          ctx, st.token,
          format(messages::kFillsNotGrouped, tag, ptag)));
    if (a && b) {
      auto mixed_message = [](std::string_view n) {
        return format(messages::kMixedControlFlowBody, n);
      };
      if (is_control_flow_tag(tag) && wb && !is_fill_group_body(wb->body.elements))
        return unexpected(error_at_token(ctx, st.token, mixed_message(tag)));
      const auto* pwb = previous->with_body();
      if (is_control_flow_tag(ptag) && pwb && !is_fill_group_body(pwb->body.elements))
        return unexpected(error_at_token(ctx, previous->start_tag().token, mixed_message(ptag)));
    }
  }

  return Ok{};
}

// The checks of a finished node in the order they run: the first that fails
// gives the error. `plain` marks those a plain HTML element needs.
struct NodeCheck {
  std::string_view name;
  PStatus (*run)(const NodeCheckInput&);
  bool plain;
};
// Order matters because the first failure is the error reported; only the entries marked true run
// for plain elements.
constexpr NodeCheck kNodeChecks[] = {
    {"tag name case", check_names_case, false},
    {"fill placement", check_fill_placement, false},
    {"client props directives", check_client_props, false},
    {"tag attribute rules", check_tag_rules, false},
    {"metadata placement", check_metadata, false},
    {"attribute conflicts", check_attribute_conflicts, true},
    {"attribute values", check_attribute_values, false},
    {"component slots", check_slots, false},
    {"control-flow order", check_control_flow_order, false},
    {"fill grouping", check_fill_grouping, true},
};

// An element none of the Velmo checks concerns: its tag is no "vl-" tag and
// has no user rule, and its attributes are static, with no "vl-", "#" or "$"
// name. A fill cannot sit in its body (a fill's host must be a component),
// and only duplicate attributes and the grouping of fills apply to it.
bool is_plain_element(const HtmlStartTag& st, const ParserContext& ctx) {
  std::string_view tag = st.name.content();
  if (starts_with_ascii_ci(tag, "vl-")) return false;
  const UserRules& rules = ctx.shared->rules();
  // Built-in rules exist only for exact vl- tags, already excluded above, so only user rules can
  // make the tag non-plain here.
  if (!rules.empty() && lookup_tag_rules(tag, rules)) return false;
  for (const HtmlAttr& a : st.attrs) {
    std::string_view key = a.key.content();
    bool marked = !key.empty() && (key[0] == '#' || key[0] == '$');
    if (a.kind != HtmlAttrKind::Static || marked || starts_with_ascii_ci(key, "vl-")) return false;
  }
  return true;
}

// ---- release with the arena -------------------------------------------------
//
// A node whose release would free nothing outside the parse's arena is marked
// so (Owned::mark_arena_only) as it is placed, while it is still in the
// cache: releasing a tree of plain markup then never walks it. Children are
// placed, and marked, before their parent.

bool in_arena(const Token& t) { return t.in_arena(); }
bool in_arena(const OptionalToken& t) { return !t || in_arena(*t); }
bool in_arena(const Comment& c) { return in_arena(c.token) && in_arena(c.value); }
// Its provider's name is a string of its own.
bool in_arena(const ForeignSourcePart&) { return false; }
bool in_arena(const HtmlAttr& a);
bool in_arena(const TemplateElement& e);
template <class T>
bool in_arena(const SharedList<T>& v) {
  // Shared lists count only while they have allocated nothing.
  return v.unallocated();
}
template <class T>
bool in_arena(const RecordList<T>& v) {
  // A record list qualifies when empty, or when its storage is in the arena and every item
  // qualifies.
  return v.empty() || (v.in_arena() && std::all_of(v.begin(), v.end(), [](const T& x) { return in_arena(x); }));
}

bool in_arena(const HtmlAttr& a) {
  // Any fill data pattern disqualifies the attribute.
  return in_arena(a.token) && in_arena(a.key) && in_arena(a.value) && in_arena(a.inner_value) &&
         in_arena(a.comments) && in_arena(a.used_variables) && !a.fill_data_pattern && in_arena(a.foreign_parts);
}

bool in_arena(const HtmlStartTag& st) {
  return in_arena(st.token) && in_arena(st.name) && in_arena(st.attrs) && in_arena(st.comments) &&
         in_arena(st.foreign_parts);
}

bool in_arena(const Expr& e) {
  return in_arena(e.token) && in_arena(e.value) && in_arena(e.used_variables) && in_arena(e.comments);
}

bool in_arena(const TemplateElement& e) {
  if (const Text* t = e.text()) return in_arena(t->token);
  // Nested nodes and expressions are not walked again: the mark set when each was placed is read
  // instead.
  if (const auto* node = std::get_if<Owned<Node>>(&e.value)) return node->arena_only();
  if (const auto* expr = std::get_if<Owned<Expr>>(&e.value)) return expr->arena_only();
  // Anything else, such as a foreign source part, disqualifies the element.
  return false;
}

bool in_arena(const Node& node) {
  if (const Node::SelfClosing* sc = node.self_closing())
    return in_arena(sc->start_tag) && in_arena(sc->used_variables) && in_arena(sc->introduced_variables) &&
           in_arena(sc->comments);
  const Node::WithBody& wb = *node.with_body();
  const Template& body = wb.body;
  return in_arena(wb.start_tag) && in_arena(wb.end_tag.token) && in_arena(wb.end_tag.name) &&
         in_arena(wb.end_tag.comments) && in_arena(wb.used_variables) && in_arena(wb.introduced_variables) &&
         in_arena(wb.comments) && !body.arena && in_arena(body.elements) && in_arena(body.comments) &&
         in_arena(body.used_variables) && in_arena(body.slots);
}

}  // namespace

// Marks the placed element as arena-only when its node or expression qualifies; text and other
// elements are left unmarked.
void mark_if_arena_only(TemplateElement& placed) {
  const TemplateElement& e = placed;  // read without clearing marks
  if (const Node* n = e.node()) {
    if (in_arena(*n)) std::get<Owned<Node>>(placed.value).mark_arena_only();
  } else if (const Expr* x = e.expr()) {
    if (in_arena(*x)) std::get<Owned<Expr>>(placed.value).mark_arena_only();
  }
}

// Validates a completed node and appends it to container. Plain elements skip fill collection and
// every check not marked plain. Afterwards it records whether the body has fills and declares a
// slot for vl-slot. It forwards slots, comments and used variables to the container, then places
// and marks the node.
PStatus finish_node(Node&& node, std::vector<StaticNamedSlot>&& declared_slots, const std::vector<OpenElement>& open,
                    Template& container, bool& container_has_fill, const ParserContext& ctx) {
  const HtmlStartTag& st = node.start_tag();
  const std::string_view tag = st.name.content();
  Node::WithBody* wb = node.with_body();
  const bool plain = is_plain_element(st, ctx);

  std::vector<FillEntry> fills;
  // Fills are gathered once and shared by the slot check and the contains_fills flag.
  if (wb && !plain) collect_fills(wb->body, fills);

  const NodeCheckInput in{node, st, tag, wb, fills, open, container, container_has_fill, plain, ctx};
  for (const NodeCheck& check : kNodeChecks) {
    if (plain && !check.plain) continue;
    if (auto s = check.run(in); !s) return s;
  }

  if (wb) wb->contains_fills = !fills.empty();

  if (tag == "vl-slot") {
    std::optional<StaticNamedSlot> slot;
    bool decided = false;
    // The last of vl-name, vl-bind and name decides: the first two make the slot dynamic and
    // declare nothing, while name declares it when it has a value.
    for (auto it = st.attrs.rbegin(); it != st.attrs.rend() && !decided; ++it) {
      const std::string_view k = it->key.content();
      if (k == "vl-name" || k == "vl-bind") {
        decided = true;
      } else if (k == "name") {
        decided = true;
        if (it->inner_value) slot = StaticNamedSlot{*it->inner_value, std::nullopt};
      }
    }
    // Example: a bare <vl-slot> declares the slot default, with the tag's own token renamed.
    if (!decided) {
      Token t = st.token;
      t.set_content("default");
      slot = StaticNamedSlot{std::move(t), std::nullopt};
    }
    if (slot) {
      // Scanning from the end, the last of vl-bind, vl-required and required decides: required
      // gives true, the other two leave it unknown (nullopt), none gives false. Example: required
      // vl-required="x" gives nullopt.
      std::optional<bool> required = false;
      for (auto it = st.attrs.rbegin(); it != st.attrs.rend(); ++it) {
        const std::string_view k = it->key.content();
        if (k == "vl-bind" || k == "vl-required") {
          required = std::nullopt;
          break;
        }
        if (k == "required") {
          required = true;
          break;
        }
      }
      slot->required = required;
      container.slots.push_back(std::move(*slot));
    }
  }

  for (auto& s : declared_slots) container.slots.push_back(std::move(s));
  if (wb) container.slots.append_shared(wb->body.slots);
  container.comments.append_shared(wb ? wb->comments : node.self_closing()->comments);
  add_node_used_variables(node, container);
  // Set only after this node's own checks, so a fill's grouping check saw the container as it was
  // before it.
  if (tag == "vl-fill") container_has_fill = true;
  // The move comes last because st and tag refer into node.
  mark_if_arena_only(container.elements.emplace_back(std::move(node)));
  return Ok{};
}

}  // namespace velmo::template_parser
