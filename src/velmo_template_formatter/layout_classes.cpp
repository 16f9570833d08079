/*
 * Decides how each template element lays out beside its siblings. For every child,
 * classify_child_layouts asks classify_node or classify_text for a start edge, an end edge and a
 * control kind. group_control_chains then gives every branch of a vl-if/vl-elif/vl-else or
 * vl-for/vl-empty chain the same edges. A control tag's edges come from classifying its own body,
 * so classify_node and classify_child_layouts recurse into each other. body_content_model and the
 * block test read one sorted tag table, and script_body_language reads a script or style element's
 * type attribute to pick the body's language.
 */
#include "velmo_template_formatter/layout_classes.h"

#include <algorithm>
#include <array>

#include "platform/text/white_space.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

namespace {

// What a tag name, compared in ASCII lower case, says of an element: its body's
// content model, and whether it lays out as a block. One sorted table: a name
// is lowered once and looked up once.
struct TagFacts {
  std::string_view name;
  ContentModel model;
  bool block;
};

// Names must stay strictly ascending, because tag_facts finds entries with a binary search; the
// static_assert below rejects an out-of-order or duplicate entry at compile time. Here pre,
// script, style and textarea are Verbatim, while optgroup, select and textarea lay out inline.
constexpr std::array<TagFacts, 53> kTagFacts = {{
    {"address", ContentModel::BlockContainer, true},    {"article", ContentModel::BlockContainer, true},
    {"aside", ContentModel::BlockContainer, true},      {"blockquote", ContentModel::BlockContainer, true},
    {"body", ContentModel::BlockContainer, true},       {"caption", ContentModel::BlockContainer, true},
    {"colgroup", ContentModel::BlockContainer, true},   {"dd", ContentModel::BlockContainer, true},
    {"details", ContentModel::BlockContainer, true},    {"dialog", ContentModel::BlockContainer, true},
    {"dir", ContentModel::BlockContainer, true},        {"div", ContentModel::BlockContainer, true},
    {"dl", ContentModel::BlockContainer, true},         {"dt", ContentModel::BlockContainer, true},
    {"fieldset", ContentModel::BlockContainer, true},   {"figcaption", ContentModel::BlockContainer, true},
    {"figure", ContentModel::BlockContainer, true},     {"footer", ContentModel::BlockContainer, true},
    {"form", ContentModel::BlockContainer, true},       {"h1", ContentModel::BlockContainer, true},
    {"h2", ContentModel::BlockContainer, true},         {"h3", ContentModel::BlockContainer, true},
    {"h4", ContentModel::BlockContainer, true},         {"h5", ContentModel::BlockContainer, true},
    {"h6", ContentModel::BlockContainer, true},         {"head", ContentModel::BlockContainer, true},
    {"header", ContentModel::BlockContainer, true},     {"hgroup", ContentModel::BlockContainer, true},
    {"hr", ContentModel::BlockContainer, true},         {"html", ContentModel::BlockContainer, true},
    {"li", ContentModel::BlockContainer, true},         {"main", ContentModel::BlockContainer, true},
    {"menu", ContentModel::BlockContainer, true},       {"nav", ContentModel::BlockContainer, true},
    {"ol", ContentModel::BlockContainer, true},         {"optgroup", ContentModel::BlockContainer, false},
    {"p", ContentModel::BlockContainer, true},          {"pre", ContentModel::Verbatim, true},
    {"script", ContentModel::Verbatim, true},           {"search", ContentModel::BlockContainer, true},
    {"section", ContentModel::BlockContainer, true},    {"select", ContentModel::BlockContainer, false},
    {"style", ContentModel::Verbatim, true},            {"summary", ContentModel::BlockContainer, true},
    {"table", ContentModel::BlockContainer, true},      {"tbody", ContentModel::BlockContainer, true},
    {"td", ContentModel::BlockContainer, true},         {"textarea", ContentModel::Verbatim, false},
    {"tfoot", ContentModel::BlockContainer, true},      {"th", ContentModel::BlockContainer, true},
    {"thead", ContentModel::BlockContainer, true},      {"tr", ContentModel::BlockContainer, true},
    {"ul", ContentModel::BlockContainer, true},
}};

constexpr bool tag_facts_sorted() {
  for (std::size_t i = 1; i < kTagFacts.size(); ++i)
    if (!(kTagFacts[i - 1].name < kTagFacts[i].name)) return false;
  return true;
}
static_assert(tag_facts_sorted());
// Must be at least the length of the longest name in the table. Longer names are rejected before
// lookup, and the lowering buffer holds exactly this many bytes.
constexpr std::size_t kLongestTagFact = 10;  // "blockquote", "figcaption"

// The facts of `name` in ASCII lower case, or null.
const TagFacts* tag_facts(std::string_view name) noexcept {
  // This length check also keeps the copy below inside `lower`. An empty name gets null.
  if (name.empty() || name.size() > kLongestTagFact) return nullptr;
  char lower[kLongestTagFact];
  for (std::size_t i = 0; i < name.size(); ++i) lower[i] = text::ascii_lower(name[i]);
  const std::string_view key(lower, name.size());
  auto it = std::lower_bound(kTagFacts.begin(), kTagFacts.end(), key,
                             [](const TagFacts& f, std::string_view k) { return f.name < k; });
  // lower_bound returns the first entry not less than the key, so the equality check rejects near
  // misses. For example, "di" lands on "dialog" and yields null.
  return it != kTagFacts.end() && it->name == key ? &*it : nullptr;
}

// Script type values that keep a script body as JavaScript. script_body_language compares them
// without regard to ASCII case, after trimming.
constexpr std::array<std::string_view, 17> kJavaScriptTypes = {
    "module", "text/jscript", "text/ecmascript", "text/javascript", "text/livescript", "text/x-ecmascript",
    "text/x-javascript", "text/javascript1.0", "text/javascript1.1", "text/javascript1.2", "text/javascript1.3",
    "text/javascript1.4", "text/javascript1.5", "application/ecmascript", "application/javascript",
    "application/x-ecmascript", "application/x-javascript"};

constexpr std::string_view kAsciiWhitespace = "\t\n\f\r ";

bool is_block_tag(std::string_view name) noexcept {
  const TagFacts* facts = tag_facts(name);
  return facts && facts->block;
}

// Returns an empty view when `s` is empty or all whitespace. For example, " text/css\n" gives
// "text/css".
std::string_view ascii_trim(std::string_view s) noexcept {
  std::size_t a = s.find_first_not_of(kAsciiWhitespace);
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(kAsciiWhitespace);
  return s.substr(a, b - a + 1);
}

// Two scans, so an if, elif or else attribute wins over a for or empty attribute whatever their
// order. An element carrying both vl-for and vl-if is classified If.
ControlKind control_of_attributes(const tp::RecordList<tp::HtmlAttr>& attrs) noexcept {
  for (const tp::HtmlAttr& a : attrs) {
    ControlKind k = classify_control_name(a.key.content());
    if (k == ControlKind::If || k == ControlKind::Elif || k == ControlKind::Else) return k;
  }
  for (const tp::HtmlAttr& a : attrs) {
    ControlKind k = classify_control_name(a.key.content());
    if (k == ControlKind::Empty || k == ControlKind::For) return k;
  }
  return ControlKind::None;
}

bool has_loop_attribute(const tp::RecordList<tp::HtmlAttr>& attrs) noexcept {
  return std::any_of(attrs.begin(), attrs.end(), [](const tp::HtmlAttr& a) {
    ControlKind k = classify_control_name(a.key.content());
    return k == ControlKind::For || k == ControlKind::Empty;
  });
}

// Blank text, or text spanning a whole HTML comment, is Transparent at its start and Block at its
// end. At the root, text starting "<!" or "<?" gets Block on both sides if its last byte is '>'
// and Inline otherwise. Any other text keeps the LayoutClass defaults.
LayoutClass classify_text(std::string_view s, bool at_root) noexcept {
  LayoutClass c;
  if (is_ascii_blank(s) || (s.size() > 3 && s.starts_with("<!--") && s.ends_with("-->"))) {
    c.start_edge = Edge::Transparent;
    c.end_edge = Edge::Block;
  } else if (at_root && s.size() > 1 && (s.starts_with("<!") || s.starts_with("<?"))) {
    Edge e = s.back() == '>' ? Edge::Block : Edge::Inline;
    c.start_edge = c.end_edge = e;
  }
  return c;
}

LayoutClass classify_node(const tp::Node& node, std::optional<std::string_view> parent_name) {
  const tp::HtmlStartTag& tag = node.start_tag();
  std::string_view name = tag.name.content();
  LayoutClass c;
  ControlKind own = classify_control_name(name);
  c.is_control_tag = own != ControlKind::None;
  // Only a control tag takes its kind from its own name. Any other element can still carry a
  // control kind through its attributes.
  c.control = c.is_control_tag ? own : control_of_attributes(tag.attrs);
  if (c.is_control_tag) {
    if (const tp::Node::WithBody* body = node.with_body()) {
      // A control tag takes its edges from what it renders.
      std::vector<LayoutClass> inner = classify_child_layouts(body->body.elements, name);
      auto first = std::find_if(inner.begin(), inner.end(),
                                [](const LayoutClass& k) { return k.start_edge != Edge::Transparent; });
      // The start edge comes from the first child whose start is not Transparent. The end edge
      // comes from the last child whose start and end are both non-Transparent. If no child
      // qualifies, the tag is classed like blank text.
      auto last = std::find_if(inner.rbegin(), inner.rend(), [](const LayoutClass& k) {
        return k.start_edge != Edge::Transparent && k.end_edge != Edge::Transparent;
      });
      if (first == inner.end() || last == inner.rend()) {
        c.start_edge = Edge::Transparent;
        c.end_edge = Edge::Block;
      } else {
        c.start_edge = first->start_edge;
        c.end_edge = last->end_edge;
      }
    } else {
      // A control tag without a body is Transparent at its start and Open at its end.
      c.start_edge = Edge::Transparent;
      c.end_edge = Edge::Open;
    }
  } else {
    // option directly inside select or optgroup, and optgroup directly inside select, lay out as
    // blocks. Without a parent name, both stay inline.
    bool option_in_list =
        parent_name && ((text::ascii_iequals(name, "option") &&
                         (text::ascii_iequals(*parent_name, "select") || text::ascii_iequals(*parent_name, "optgroup"))) ||
                        (text::ascii_iequals(name, "optgroup") && text::ascii_iequals(*parent_name, "select")));
    Edge e = option_in_list || is_block_tag(name) ? Edge::Block : Edge::Inline;
    c.start_edge = c.end_edge = e;
  }
  // A conditional branch that also loops is made Transparent at its start. When the chain is
  // grouped, that one branch turns the whole chain's start edge Inline.
  if ((c.control == ControlKind::If || c.control == ControlKind::Elif || c.control == ControlKind::Else) &&
      has_loop_attribute(tag.attrs))
    c.start_edge = Edge::Transparent;
  return c;
}

// A chain counts as block only when every branch, the implicit empty one
// included, is block.
void group_control_chains(std::vector<LayoutClass>& classes) {
  if (std::none_of(classes.begin(), classes.end(), [](const LayoutClass& c) { return c.control != ControlKind::None; }))
    return;
  // Transparent, non-control entries such as blank text or comments are left out of this list.
  // That way they never split a chain between its branches.
  std::vector<std::size_t> significant;
  for (std::size_t i = 0; i < classes.size(); ++i)
    if (classes[i].control != ControlKind::None || classes[i].start_edge != Edge::Transparent) significant.push_back(i);
  std::size_t k = 0;
  while (k < significant.size()) {
    ControlKind head = classes[significant[k]].control;
    std::size_t end = k + 1;
    bool complete = false;
    if (head == ControlKind::For) {
      if (end < significant.size() && classes[significant[end]].control == ControlKind::Empty) {
        ++end;
        complete = true;
      }
    } else if (head == ControlKind::If) {
      while (end < significant.size()) {
        ControlKind next = classes[significant[end]].control;
        if (next != ControlKind::Elif && next != ControlKind::Else) break;
        ++end;
        if (next == ControlKind::Else) {
          complete = true;
          break;
        }
      }
    } else {
      ++k;
      continue;
    }
    // An incomplete chain can render nothing at all, so both of its edges start out inline. A lone
    // vl-if whose body is a div becomes Inline, while [if (Block, Block), else (Block, Block)]
    // stays Block.
    bool start_inline = !complete;
    bool end_inline = !complete;
    for (std::size_t m = k; m < end; ++m) {
      const LayoutClass& c = classes[significant[m]];
      start_inline |= c.start_edge != Edge::Block;
      // A branch whose start edge is Transparent counts as non-Block at its end, whatever its own
      // end edge is.
      Edge e = c.start_edge == Edge::Transparent ? Edge::Transparent : c.end_edge;
      end_inline |= e != Edge::Block;
    }
    for (std::size_t m = k; m < end; ++m) {
      LayoutClass& c = classes[significant[m]];
      c.start_edge = start_inline ? Edge::Inline : Edge::Block;
      c.end_edge = end_inline ? Edge::Inline : Edge::Block;
    }
    k = end;
  }
}

}  // namespace

ControlKind classify_control_name(std::string_view name) noexcept {
  // Matching is exact and case-sensitive, so "VL-IF" and any other vl- name give None.
  if (!name.starts_with("vl-")) return ControlKind::None;
  if (name == "vl-if") return ControlKind::If;
  if (name == "vl-elif") return ControlKind::Elif;
  if (name == "vl-else") return ControlKind::Else;
  if (name == "vl-for") return ControlKind::For;
  if (name == "vl-empty") return ControlKind::Empty;
  return ControlKind::None;
}

std::vector<LayoutClass> classify_child_layouts(const tp::RecordList<tp::TemplateElement>& children,
                                                std::optional<std::string_view> parent_name) {
  std::vector<LayoutClass> classes;
  classify_child_layouts(children, parent_name, classes);
  return classes;
}

void classify_child_layouts(const tp::RecordList<tp::TemplateElement>& children,
                            std::optional<std::string_view> parent_name, std::vector<LayoutClass>& classes) {
  // Fills exactly one class per child, in order, so classes[i] always describes children[i]. A
  // child that is neither a node nor text gets a default LayoutClass. An absent parent name means
  // the children are at the root.
  classes.clear();
  classes.reserve(children.size());
  for (const tp::TemplateElement& child : children) {
    if (const tp::Node* node = child.node()) {
      classes.push_back(classify_node(*node, parent_name));
    } else if (const tp::Text* t = child.text()) {
      classes.push_back(classify_text(t->token.content(), !parent_name));
    } else {
      classes.push_back(LayoutClass{});
    }
  }
  group_control_chains(classes);
}

ContentModel body_content_model(std::string_view tag_name) noexcept {
  // The control tags match exactly; HTML names in any case.
  if (tag_name.starts_with("vl-")) {
    if (tag_name == "vl-raw") return ContentModel::Verbatim;
    for (std::string_view b : {"vl-for", "vl-if", "vl-fill", "vl-elif", "vl-else", "vl-empty"})
      if (tag_name == b) return ContentModel::BlockContainer;
    return ContentModel::InlineContainer;
  }
  const TagFacts* facts = tag_facts(tag_name);
  return facts ? facts->model : ContentModel::InlineContainer;
}

// Elements other than script and style return the default value. A non-static type attribute, or a
// repeated one, makes the language Other. A type attribute with no value or a blank value keeps
// the element's default language.
ScriptBodyLanguage script_body_language(std::string_view tag_name, const tp::RecordList<tp::HtmlAttr>& attributes) noexcept {
  ScriptBodyLanguage r;
  if (text::ascii_iequals(tag_name, "script")) {
    r = {ScriptElement::Script, BodyLanguage::JavaScript};
  } else if (text::ascii_iequals(tag_name, "style")) {
    r = {ScriptElement::Style, BodyLanguage::Css};
  } else {
    return r;
  }
  const tp::HtmlAttr* type = nullptr;
  for (const tp::HtmlAttr& a : attributes) {
    if (!text::ascii_iequals(a.key.content(), "type")) continue;
    // A second type attribute makes the language Other, even when its value matches the first.
    if (type) {
      r.language = BodyLanguage::Other;
      return r;
    }
    type = &a;
  }
  if (!type) return r;
  if (type->kind != tp::HtmlAttrKind::Static) {
    r.language = BodyLanguage::Other;
    return r;
  }
  if (!type->inner_value) return r;
  std::string_view value = ascii_trim(type->inner_value->content());
  if (value.empty()) return r;
  bool known = r.element == ScriptElement::Style
                   ? text::ascii_iequals(value, "text/css")
                   : std::any_of(kJavaScriptTypes.begin(), kJavaScriptTypes.end(),
                                 [&](std::string_view t) { return text::ascii_iequals(value, t); });
  if (!known) r.language = BodyLanguage::Other;
  return r;
}

}  // namespace velmo::template_formatter
