/*
 * Builds a comparable value tree in a ProjectionArena that records what a template shows, such as
 * tags, attributes, text, Python syntax and comment neighbours, and leaves out whitespace whose
 * width does not matter. The Projector walks the element tree without recursion, on a stack of
 * reused frames. Each body closes into its items plus one gap between each pair of neighbours. A
 * gap becomes Structural or keeps its Exact text, depending on the body's content model and the
 * layout edges of the items around it. Start tags, attributes and end tags get their own records,
 * and Python texts are parsed inside added parentheses and cached per Projector. Document-wide
 * comments are deduplicated and sorted by kind and then content.
 */
#include "velmo_template_formatter/contract_projection.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/python/comment_neighbours.h"
#include "platform/python/dump.h"
#include "platform/python/parser.h"
#include "platform/python/tokenizer.h"
#include "platform/strings.h"
#include "platform/text/white_space.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/comment_placement.h"
#include "velmo_template_formatter/layout_classes.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;
namespace py = velmo::python;

namespace {

ProjectionError error(ProjectionErrorKind kind, std::string message) { return ProjectionError{kind, std::move(message)}; }

// Checks start <= end and end <= size before the boundary tests, so the substr calls that follow
// never run past the source.
bool on_boundaries(std::string_view source, std::uint64_t start, std::uint64_t end) noexcept {
  return start <= end && end <= source.size() && utf8::is_boundary(source, static_cast<std::size_t>(start)) &&
         utf8::is_boundary(source, static_cast<std::size_t>(end));
}

// Reports an InvalidSpan error naming the label, the range and the source size, for example
// "invalid body span 4..2 for a 10-byte source".
Expected<Ok, ProjectionError> check_range(std::string_view source, std::string_view label, std::uint64_t start,
                                          std::uint64_t end) {
  if (!on_boundaries(source, start, end))
    return unexpected(error(ProjectionErrorKind::InvalidSpan,
                            format("invalid {} span {}..{} for a {}-byte source", label, start, end, source.size())));
  return Ok{};
}

// The range check comes first because the substr below needs a valid range. The content comparison
// catches a tree whose token offsets point into a different source than the one given.
Expected<Ok, ProjectionError> check_span(std::string_view source, std::string_view label, const tp::Token& token) {
  VELMO_TRY(check_range(source, label, token.start_index(), token.end_index()));
  if (source.substr(static_cast<std::size_t>(token.start_index()),
                    static_cast<std::size_t>(token.end_index() - token.start_index())) != token.content())
    return unexpected(error(ProjectionErrorKind::SpanMismatch, format("{} span {}..{} does not match its token content",
                                                                      label, token.start_index(), token.end_index())));
  return Ok{};
}

// Any kind other than Template and Html is named Python.
std::string_view comment_kind_name(CommentKind kind) noexcept {
  switch (kind) {
    case CommentKind::Template: return "Template";
    case CommentKind::Html: return "Html";
    default: return "Python";
  }
}

bool is_ascii_space_only(std::string_view s) noexcept { return is_ascii_blank(s); }

// Renders a neighbour token as Some("<description>:<text>") with the inner part quoted, or as None
// when there is no neighbour on that side.
std::string token_signature(std::string_view text, const py::Token* token) {
  if (!token) return "None";
  std::string inner(py::token_description(token->kind));
  inner += ':';
  inner += text.substr(token->start, token->end - token->start);
  std::string out = "Some(";
  append_quoted(out, inner, '"');
  out += ')';
  return out;
}

using FStatusP = Expected<Ok, ProjectionError>;

// Turns parsed templates into arena values. Its text caches and scratch lists live as long as the
// Projector, so a fresh Projector starts with empty caches while still writing into the same
// arena.
class Projector {
 public:
  explicit Projector(ProjectionArena& arena) : a_(arena) {}

  PjResult<PId> document(std::string_view source, const tp::ParseOptions& options);
  PjResult<PId> parsed_document(std::string_view source, const tp::Template& parsed);

 private:
  // One projected body entry: its value, its byte range in the frame's source, and the layout
  // edges its classification gave it.
  struct Item {
    PId value;
    std::uint64_t start, end;
    Edge start_edge, end_edge;
  };
  // One body being walked. `next` indexes the next element to visit, and `classes` runs parallel
  // to `elements`.
  struct Frame {
    std::string_view source;
    const tp::RecordList<tp::TemplateElement>* elements;
    std::uint64_t start, end;
    ContentModel model;
    std::optional<std::string_view> tag;
    std::vector<LayoutClass> classes;
    std::vector<Item> items;
    std::size_t next = 0;
    // The node whose body this is, waiting for it.
    PId start_tag = 0, end_tag = 0;
    // The whole node's range, from the start of the start tag to the end of the end tag, which
    // becomes the Node item's range in the parent.
    std::uint64_t node_start = 0, node_end = 0;
  };

  PjResult<PId> body(std::string_view source, const tp::RecordList<tp::TemplateElement>& elements,
                     const std::vector<tp::Comment>& comments);
  // Opens the frame at `depth`: frames and their lists are reused from body
  // to body.
  FStatusP open_body(std::size_t depth, std::string_view source, const tp::RecordList<tp::TemplateElement>& elements,
                     std::uint64_t start, std::uint64_t end, std::optional<std::string_view> tag);
  PjResult<PId> close_body(Frame& frame, const std::vector<tp::Comment>& comments);
  PjResult<PId> start_tag(std::string_view source, const tp::HtmlStartTag& tag);
  PjResult<PId> attribute(std::string_view source, std::string_view tag_name, const tp::HtmlAttr& attr);
  PjResult<PId> end_tag(std::string_view source, const tp::HtmlEndTag& tag);
  // A Python text projected once per projection: the same text gives the same
  // value, which every place that holds it shares.
  PjResult<PId> python(std::string_view text, std::string_view label);

  // The Expr item of a template expression (its projection's single-line
  // rendering), made once per text and shared.
  PjResult<PId> expression_item(std::string_view text);

  ProjectionArena& a_;
  std::vector<Frame> frames_;
  // Scratch lists of close_body and start_tag (neither is re-entered).
  std::vector<std::optional<Edge>> before_, after_;
  // Holds the items first and then the gaps, so one buffer feeds both lists.
  std::vector<PId> ids_;
  // Pairs of start offset and item, sorted by offset to give the start tag's item order.
  std::vector<std::pair<std::uint64_t, PId>> order_;
  // Looked up by view: a text already seen is not copied.
  struct Hash {
    using is_transparent = void;
    // Transparent hashing lets find() take a string_view directly, so looking up a text does not
    // build a std::string.
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using TextMap = std::unordered_map<std::string, PId, Hash, std::equal_to<>>;
  TextMap python_;
  TextMap expression_items_;
  std::string clause_;  // the text a loop clause is projected as
};

// The label only matters the first time a text is projected. A failure is not cached, so a text
// that fails is parsed again, and fails again, on every later call.
PjResult<PId> Projector::python(std::string_view text, std::string_view label) {
  if (auto it = python_.find(text); it != python_.end()) return it->second;
  VELMO_TRY_ASSIGN(PId value, project_python_expression(a_, text, label));
  python_.emplace(text, value);
  return value;
}

// Builds on the python() cache. A repeated expression text therefore reuses both its parsed value
// and its Expr wrapper.
PjResult<PId> Projector::expression_item(std::string_view text) {
  if (auto it = expression_items_.find(text); it != expression_items_.end()) return it->second;
  VELMO_TRY_ASSIGN(PId value, python(text, "template expression"));
  const PId item = a_.wrap("Expr", a_.rendered_text(value));
  expression_items_.emplace(text, item);
  return item;
}

// A parse failure becomes ParseFailed carrying the parser's rendered message, and nothing is
// projected.
PjResult<PId> Projector::document(std::string_view source, const tp::ParseOptions& options) {
  auto parsed = parse_for_formatter(source, options);
  if (!parsed)
    return unexpected(error(ProjectionErrorKind::ParseFailed,
                            "Velmo parse failed while building the formatter contract projection: " +
                                display_parse_error(parsed.error())));
  return parsed_document(source, *parsed);
}

// The body goes first, so a span error inside the body is reported before any comment check runs.
PjResult<PId> Projector::parsed_document(std::string_view source, const tp::Template& parsed) {
  const std::vector<tp::Comment> sorted = comments_by_start(parsed);
  VELMO_TRY_ASSIGN(PId body_id, body(source, parsed.elements, sorted));

  // Two comments with the same range, kind and text count once, even if the parser lists them more
  // than once.
  struct Key {
    std::uint64_t start, end;
    CommentKind kind;
    std::string_view text;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<std::string_view>()(k.text) ^ (k.start * 0x9E3779B97F4A7C15ULL) ^ (k.end << 1);
    }
  };
  std::unordered_set<Key, KeyHash> seen;
  struct Entry {
    CommentKind kind;
    std::string content;
  };
  std::vector<Entry> entries;
  std::optional<ProjectionError> failure;
  // The callback cannot return an error, so the first failure is stored and every later comment is
  // skipped.
  parsed.comments.for_each([&](const tp::Comment& c) {
    if (failure) return;
    if (auto ok = check_span(source, "comment", c.token); !ok) return void(failure = ok.error());
    if (auto ok = check_span(source, "comment value", c.value); !ok) return void(failure = ok.error());
    const CommentKind kind = comment_kind(c.token.content());
    if (!seen.insert(Key{c.token.start_index(), c.token.end_index(), kind, c.token.content()}).second) return;
    std::string content = c.token.content();
    // A Python comment loses one leading '#' and its surrounding whitespace, so "#  note " and
    // "#note" project the same.
    if (kind == CommentKind::Python) {
      std::string_view s = content;
      if (s.starts_with('#')) s.remove_prefix(1);
      content = std::string(text::trim_white_space(s));
    }
    entries.push_back(Entry{kind, std::move(content)});
  });
  if (failure) return unexpected(std::move(*failure));
  // Sorting by kind and then content makes this list ignore where comments sit. Their positions
  // are recorded by the body items and the start tag item order instead.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return x.kind != y.kind ? x.kind < y.kind : x.content < y.content;
  });
  std::vector<PId> comments;
  comments.reserve(entries.size());
  for (Entry& e : entries)
    comments.push_back(
        a_.record("CommentProjection", {{"kind", a_.unit(comment_kind_name(e.kind))}, {"content", a_.text(std::move(e.content))}}));
  return a_.record("DocumentProjection", {{"body", body_id}, {"comments", a_.list(std::move(comments))}});
}

// The range is checked before the frame is touched. frames_ only ever grows, so a deeper frame
// keeps its vectors' capacity for the next body at that depth.
FStatusP Projector::open_body(std::size_t depth, std::string_view source,
                              const tp::RecordList<tp::TemplateElement>& elements, std::uint64_t start,
                              std::uint64_t end, std::optional<std::string_view> tag) {
  VELMO_TRY(check_range(source, "body", start, end));
  if (frames_.size() <= depth) frames_.resize(depth + 1);
  Frame& f = frames_[depth];
  f.source = source;
  f.elements = &elements;
  f.start = start;
  f.end = end;
  f.tag = tag;
  // Only the root body has no tag, and it gets the Root content model.
  f.model = tag ? body_content_model(*tag) : ContentModel::Root;
  classify_child_layouts(elements, tag, f.classes);
  f.items.clear();
  f.items.reserve(elements.size());
  f.next = 0;
  // Resets the node fields, because a reused frame still holds the last node's tags.
  f.start_tag = f.end_tag = 0;
  f.node_start = f.node_end = 0;
  return Ok{};
}

// Walks depth first with an explicit stack, where `depth` is the number of frames in use.
// Descending into a node opens the next frame, and finishing a body pops it and appends a Node
// item to the parent.
PjResult<PId> Projector::body(std::string_view source, const tp::RecordList<tp::TemplateElement>& elements,
                              const std::vector<tp::Comment>& comments) {
  // The root body covers the whole source, from byte 0 to its size.
  VELMO_TRY(open_body(0, source, elements, 0, source.size(), std::nullopt));
  std::size_t depth = 1;  // frames in use
  while (true) {
    Frame& f = frames_[depth - 1];
    if (f.next == f.elements->size()) {
      VELMO_TRY_ASSIGN(PId done, close_body(f, comments));
      if (depth == 1) return done;
      const PId node = a_.wrap("Node", a_.record("NodeProjection", {{"start_tag", f.start_tag},
                                                                     {"end_tag", a_.some(f.end_tag)},
                                                                     {"body", a_.some(done)}}));
      const std::uint64_t node_start = f.node_start, node_end = f.node_end;
      --depth;
      Frame& parent = frames_[depth - 1];
      // The parent's `next` was advanced before descending, so `next - 1` is this node's element
      // index and picks its layout class.
      const LayoutClass& c = parent.classes[parent.next - 1];
      parent.items.push_back(Item{node, node_start, node_end, c.start_edge, c.end_edge});
      continue;
    }
    const std::size_t i = f.next++;
    const tp::TemplateElement& el = (*f.elements)[i];
    const LayoutClass& c = f.classes[i];
    if (const tp::Text* t = el.text()) {
      VELMO_TRY(check_span(f.source, "text", t->token));
      // Whitespace-only text is not an item. Its bytes fall into a gap and are judged there.
      if (is_ascii_space_only(t->token.content())) continue;
      f.items.push_back(Item{a_.wrap("Text", a_.text(t->token.content())), t->token.start_index(), t->token.end_index(),
                             c.start_edge, c.end_edge});
    } else if (const tp::Expr* e = el.expr()) {
      VELMO_TRY(check_span(f.source, "expression", e->token));
      VELMO_TRY(check_span(f.source, "expression value", e->value));
      VELMO_TRY_ASSIGN(PId item, expression_item(e->value.content()));
      f.items.push_back(Item{item, e->token.start_index(), e->token.end_index(), c.start_edge, c.end_edge});
    } else if (const tp::ForeignSourcePart* p = el.foreign()) {
      VELMO_TRY(check_span(f.source, "foreign source", p->token));
      f.items.push_back(Item{a_.wrap("Text", a_.text(p->token.content())), p->token.start_index(), p->token.end_index(),
                             c.start_edge, c.end_edge});
    } else if (const tp::Node* n = el.node()) {
      VELMO_TRY_ASSIGN(PId start, start_tag(f.source, n->start_tag()));
      const tp::Node::WithBody* wb = n->with_body();
      // A node without a body spans only its start tag token, and its end_tag and body are none.
      if (!wb) {
        const tp::Token& t = n->start_tag().token;
        f.items.push_back(Item{a_.wrap("Node", a_.record("NodeProjection", {{"start_tag", start},
                                                                             {"end_tag", a_.none()},
                                                                             {"body", a_.none()}})),
                               t.start_index(), t.end_index(), c.start_edge, c.end_edge});
        continue;
      }
      VELMO_TRY_ASSIGN(PId end, end_tag(f.source, wb->end_tag));
      // open_body may reallocate frames_ and leave `f` dangling, so the source is copied out
      // first.
      const std::string_view source_of_body = f.source;
      // May grow the frames: `f` is not used past here.
      VELMO_TRY(open_body(depth, source_of_body, wb->body.elements, wb->start_tag.token.end_index(),
                          wb->end_tag.token.start_index(), wb->start_tag.name.content()));
      Frame& child = frames_[depth++];
      child.start_tag = start;
      child.end_tag = end;
      child.node_start = wb->start_tag.token.start_index();
      child.node_end = wb->end_tag.token.end_index();
    }
  }
}

// Adds the body's loose template comments as items with Transparent edges on both sides. They then
// take up their bytes without affecting the gap rules around them.
PjResult<PId> Projector::close_body(Frame& f, const std::vector<tp::Comment>& comments) {
  for (const tp::Comment* c : loose_template_comments(*f.elements, comments, f.start, f.end)) {
    VELMO_TRY(check_span(f.source, "template comment", c->token));
    f.items.push_back(Item{a_.wrap("TemplateComment", a_.text(c->token.content())), c->token.start_index(),
                           c->token.end_index(), Edge::Transparent, Edge::Transparent});
  }
  // Orders items by start and then end. The sort is skipped when the items are already in order.
  auto by_range = [](const Item& x, const Item& y) { return x.start != y.start ? x.start < y.start : x.end < y.end; };
  if (!std::is_sorted(f.items.begin(), f.items.end(), by_range))
    std::stable_sort(f.items.begin(), f.items.end(), by_range);
  // Items may touch but not overlap or leave the body. With items 0..4 and 4..9 the check passes,
  // but with 0..5 and 4..9 it fails at byte 4.
  std::uint64_t cursor = f.start;
  for (const Item& item : f.items) {
    if (item.start < cursor || item.end > f.end)
      return unexpected(error(ProjectionErrorKind::ItemsOutOfOrder,
                              format("body items overlap or are out of order at byte {}", item.start)));
    cursor = item.end;
  }
  const std::size_t n = f.items.size();
  // An item whose start edge is not Transparent and that has an Inline edge on either side makes
  // every gap in this body Exact.
  bool any_inline = false;
  for (const Item& item : f.items)
    if (item.start_edge != Edge::Transparent && (item.start_edge == Edge::Inline || item.end_edge == Edge::Inline))
      any_inline = true;
  std::vector<std::optional<Edge>>& before = before_;
  std::vector<std::optional<Edge>>& after = after_;
  before.assign(n + 1, std::nullopt);
  after.assign(n + 1, std::nullopt);
  // before[g] is the end edge of the nearest item before gap g with neither edge Transparent, and
  // before[0] is empty. With items [TemplateComment, Block div], before is [none, none, Block].
  for (std::size_t g = 1; g <= n; ++g) {
    const Item& it = f.items[g - 1];
    before[g] = it.start_edge != Edge::Transparent && it.end_edge != Edge::Transparent ? std::optional(it.end_edge)
                                                                                      : before[g - 1];
  }
  // after[g] is the start edge of the nearest item from g onwards whose start edge is not
  // Transparent, and after[n] is empty. In the same example after is [Block, Block, none].
  for (std::size_t g = n; g-- > 0;)
    after[g] = f.items[g].start_edge != Edge::Transparent ? std::optional(f.items[g].start_edge) : after[g + 1];

  // ids_ holds the items, then the gaps.
  std::vector<PId>& ids = ids_;
  ids.clear();
  ids.reserve(2 * n + 1);
  for (const Item& item : f.items) ids.push_back(item.value);
  // Gap 0 runs from the body start to the first item and gap n from the last item to the body end,
  // so an empty body has one gap covering all of it.
  for (std::size_t g = 0; g <= n; ++g) {
    const std::uint64_t start = g == 0 ? f.start : f.items[g - 1].end;
    const std::uint64_t end = g == n ? f.end : f.items[g].start;
    VELMO_TRY(check_range(f.source, "body gap", start, end));
    std::string_view text = f.source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    // Any non-whitespace byte in a gap belongs to no item, and the projection fails rather than
    // silently ignoring it.
    if (!is_ascii_space_only(text))
      return unexpected(error(ProjectionErrorKind::UnclaimedGap,
                              format("unclaimed non-whitespace source in body gap {}..{}", start, end)));
    const std::optional<Edge> prev = before[g], next = after[g];
    const bool block_prev = prev == Edge::Block, block_next = next == Edge::Block;
    bool allowed = false;
    // In Root, a gap between two Block neighbours is structural, and so is a non-empty gap with a
    // Block on its only side. BlockContainer drops the non-empty condition. Every other model
    // keeps all gaps Exact.
    switch (f.model) {
      case ContentModel::Root:
        allowed = prev && next ? block_prev && block_next
                  : prev       ? block_prev && !text.empty()
                  : next       ? block_next && !text.empty()
                               : false;
        break;
      case ContentModel::BlockContainer:
        allowed = prev && next ? block_prev && block_next : prev ? block_prev : next ? block_next : false;
        break;
      default: break;
    }
    // A Structural gap records no text, so its width can change freely. An Exact gap must match
    // byte for byte.
    ids.push_back(allowed && !any_inline ? a_.unit("Structural") : a_.wrap("Exact", a_.text(std::string(text))));
  }
  // Both lists are cut from the one buffer: n items first, then n + 1 gaps.
  const PId items = a_.list(ids.data(), n);
  const PId gaps = a_.list(ids.data() + n, n + 1);
  return a_.record("BodyProjection", {{"items", items}, {"gaps", gaps}});
}

// Comments are ordered by start offset, and each is checked against the source before its text is
// recorded.
PjResult<PId> Projector::end_tag(std::string_view source, const tp::HtmlEndTag& tag) {
  VELMO_TRY(check_span(source, "end tag", tag.token));
  VELMO_TRY(check_span(source, "end tag name", tag.name));
  std::vector<const tp::Comment*> sorted;
  for (const tp::Comment& c : tag.comments) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const tp::Comment* x, const tp::Comment* y) {
    return x->token.start_index() < y->token.start_index();
  });
  std::vector<PId> comments;
  for (const tp::Comment* c : sorted) {
    VELMO_TRY(check_span(source, "end tag comment", c->token));
    comments.push_back(a_.text(c->token.content()));
  }
  return a_.record("EndTagProjection", {{"name", a_.text(tag.name.content())},
                                        {"source", a_.text(tag.token.content())},
                                        {"comments", a_.list(std::move(comments))}});
}

// `attrs` keeps the attribute projections in source order. `item_order` interleaves attribute keys
// and free comments by start offset, so moving a comment past an attribute changes the projection.
PjResult<PId> Projector::start_tag(std::string_view source, const tp::HtmlStartTag& tag) {
  VELMO_TRY(check_span(source, "start tag", tag.token));
  VELMO_TRY(check_span(source, "start tag name", tag.name));
  // ids_ holds the attributes, then the item order.
  std::vector<PId>& ids = ids_;
  std::vector<std::pair<std::uint64_t, PId>>& order = order_;
  ids.clear();
  order.clear();
  for (const tp::HtmlAttr& attr : tag.attrs) {
    VELMO_TRY_ASSIGN(PId projected, attribute(source, tag.name.content(), attr));
    ids.push_back(projected);
    order.emplace_back(attr.token.start_index(), a_.wrap("Attr", a_.text(attr.key.content())));
  }
  for (const tp::Comment& c : tag.comments) {
    VELMO_TRY(check_span(source, "start tag comment", c.token));
    // A comment lying within an attribute's token is left out of the item order.
    const bool inside_attribute = std::any_of(tag.attrs.begin(), tag.attrs.end(), [&](const tp::HtmlAttr& a) {
      return a.token.start_index() <= c.token.start_index() && c.token.end_index() <= a.token.end_index();
    });
    if (!inside_attribute) order.emplace_back(c.token.start_index(), a_.wrap("Comment", a_.text(c.token.content())));
  }
  auto by_start = [](const auto& x, const auto& y) { return x.first < y.first; };
  if (!std::is_sorted(order.begin(), order.end(), by_start)) std::stable_sort(order.begin(), order.end(), by_start);
  const std::size_t attribute_count = ids.size();
  for (const auto& [at, item] : order) ids.push_back(item);
  const PId attrs = a_.list(ids.data(), attribute_count);
  const PId items = a_.list(ids.data() + attribute_count, ids.size() - attribute_count);
  // When the tag has foreign parts, the whole tag text is recorded as its foreign source.
  const PId foreign = tag.foreign_parts.empty() ? a_.none() : a_.some(a_.text(tag.token.content()));
  return a_.record("StartTagProjection", {{"name", a_.text(tag.name.content())},
                                          {"attrs", attrs},
                                          {"item_order", items},
                                          {"is_self_closing", a_.boolean(tag.is_self_closing)},
                                          {"foreign_source", foreign}});
}

// Picks one value projection per attribute. The branches are tested in order, so the checks that
// come first take precedence.
PjResult<PId> Projector::attribute(std::string_view source, std::string_view tag_name, const tp::HtmlAttr& attr) {
  VELMO_TRY(check_span(source, "attribute", attr.token));
  VELMO_TRY(check_span(source, "attribute key", attr.key));
  if (attr.value) VELMO_TRY(check_span(source, "attribute value", *attr.value));
  if (attr.inner_value) VELMO_TRY(check_span(source, "attribute inner value", *attr.inner_value));
  const std::string_view key = attr.key.content();
  PId value = 0;
  // An attribute with no inner value projects as the unit None.
  if (!attr.inner_value) {
    value = a_.unit("None");
  } else if (const std::string_view inner = attr.inner_value->content(); !attr.foreign_parts.empty()) {
    value = a_.wrap("Exact", a_.text(std::string(inner)));
  } else if (key == "vl-for" || (tag_name == "vl-for" && key == "each")) {
    // Only the loop attributes the parser reads as loops are clauses.
    clause_.assign("(None for ").append(inner).append("\n)");
    VELMO_TRY_ASSIGN(value, python(clause_, "vl-for clause"));
  } else if (text::ascii_iequals(tag_name, "vl-fill") && text::ascii_iequals(key, "data") && attr.fill_data_pattern) {
    const tp::FillDataPattern& p = *attr.fill_data_pattern;
    std::vector<PId> fields;
    for (const tp::FillDataField& field : p.fields)
      fields.push_back(a_.pair(a_.text(field.source.content()), a_.text(field.target.content())));
    value = a_.record("FillData", {{"whole", p.whole ? a_.some(a_.text(p.whole->content())) : a_.none()},
                                   {"fields", a_.list(std::move(fields))},
                                   {"rest", p.rest ? a_.some(a_.text(p.rest->content())) : a_.none()}});
  } else if (attr.kind == tp::HtmlAttrKind::Expression || key == "#vl-key") {
    VELMO_TRY_ASSIGN(value, python(inner, "attribute expression"));
  } else if (attr.kind == tp::HtmlAttrKind::Template) {
    const FragmentSplit split = split_fragment_value(inner);
    std::string_view whole = inner;
    std::string_view nested = whole.substr(split.inner_offset, split.inner_length);
    std::string_view prefix = whole.substr(0, split.inner_offset);
    std::string_view suffix = whole.substr(split.inner_offset + split.inner_length);
    VELMO_TRY_ASSIGN(PId document, Projector(a_).document(nested, tp::ParseOptions{}));
    value = a_.record("Template", {{"prefix", a_.text(std::string(prefix))},
                                   {"document", document},
                                   {"suffix", a_.text(std::string(suffix))}});
  } else {
    // Any other value is compared as exact text.
    value = a_.wrap("Exact", a_.text(std::string(inner)));
  }
  return a_.record("AttrProjection", {{"key", a_.text(attr.key.content())},
                                      {"kind", a_.unit(tp::attr_kind_name(attr.kind))},
                                      {"quote_char", attr.quote_char ? a_.some(a_.character(*attr.quote_char)) : a_.none()},
                                      {"value", value}});
}

}  // namespace

// Puts both renderings into the message, one per line, after a fixed heading.
ProjectionError projection_changed(std::string_view before, std::string_view after) {
  return error(ProjectionErrorKind::Changed,
               format("formatter contract projection changed\nbefore: {}\nafter: {}", before, after));
}

// Reserves arena room in proportion to the source: a 300-byte source asks for 100.
PjResult<DocumentProjection> build_contract_projection(std::string_view source, const tp::ParseOptions& options) {
  DocumentProjection out;
  out.arena.reserve(source.size() / 3);
  VELMO_TRY_ASSIGN(out.root, Projector(out.arena).document(source, options));
  return out;
}

// Same as build_contract_projection, but it skips parsing, and every span is still checked against
// `source`.
PjResult<DocumentProjection> project_parsed_template(std::string_view source, const tp::Template& document) {
  DocumentProjection out;
  out.arena.reserve(source.size() / 3);
  VELMO_TRY_ASSIGN(out.root, Projector(out.arena).parsed_document(source, document));
  return out;
}

// Records the position-free syntax dump and one signature per comment. A comment-free text gets an
// empty comment list.
PjResult<PId> project_python_expression(ProjectionArena& arena, std::string_view value, std::string_view label) {
  // Read the way the template parser reads an expression: inside a pair of
  // parentheses, so a value that breaks lines outside brackets parses, and a
  // pair the formatter adds or drops around the whole leaves every comment's
  // neighbours as they were.
  std::string wrapped;
  wrapped.reserve(value.size() + 4);
  // The added "(\n" is two bytes long, so every offset in `text` is two more than the same offset
  // in `value`.
  wrapped.append("(\n").append(value).append("\n)");
  const std::string_view text = wrapped;
  auto failed = [&](py::ParseError e) {
    // Maps an error offset back into `value` by subtracting two and clamping to 0..value.size().
    // An offset of 5 becomes 3, an offset of 1 becomes 0, and an offset in the closing "\n)"
    // clamps to the value's end.
    auto back = [&](std::uint32_t at) { return std::min<std::uint32_t>(at > 2 ? at - 2 : 0, value.size()); };
    e.start = back(e.start);
    e.end = back(e.end);
    return error(ProjectionErrorKind::PythonProjectionFailed,
                 format("Python projection failed for {}: {}", label, e.render()));
  };
  // One tokenization serves the parse and the comment signatures; a text
  // either step refuses is read again the plain way for its error.
  auto tokens = py::tokenize_with_comments(text);
  Expected<py::Tree, py::ParseError> tree = unexpected(py::ParseError{});
  if (tokens) {
    // The parser gets the tokens with comments removed, so comments never reach the syntax tree.
    std::vector<py::Token> plain;
    plain.reserve(tokens->size());
    for (const py::Token& t : *tokens)
      if (t.kind != py::Tok::Comment) plain.push_back(t);
    tree = py::parse_expression(text, std::move(plain));
  }
  // If a step failed, a plain parse decides. Its own error comes first, then a tokenizer error. A
  // text only the token-based parse refused keeps the plain tree.
  if (!tokens || !tree) {
    auto plain_tree = py::parse_expression(text);
    if (!plain_tree) return unexpected(failed(plain_tree.error()));
    if (!tokens) return unexpected(failed(tokens.error()));
    tree = std::move(plain_tree);
  }
  std::vector<PId> comments;
  // Tokenization succeeded by this point, because the branch above returns when it fails.
  const std::vector<py::Token>& toks = *tokens;
  const PId syntax = arena.text(py::dump_expression(*tree));
  if (std::none_of(toks.begin(), toks.end(), [](const py::Token& t) { return t.kind == py::Tok::Comment; }))
    return arena.record("Python", {{"syntax", syntax}, {"comments", arena.list(comments)}});
  auto at = [&](std::size_t k) { return k < toks.size() ? &toks[k] : nullptr; };
  // Each signature is "<trimmed comment text>|<previous token>|<same_line>|<next token>", so a
  // comment keeps its projection only while its neighbours and its line relation to them stay the
  // same.
  py::for_each_comment(text, toks, [&](std::size_t i, std::size_t previous, std::size_t next, bool same_line) {
    const py::Token& t = toks[i];
    std::string_view body = text.substr(t.start, t.end - t.start);
    if (body.starts_with('#')) body.remove_prefix(1);
    std::string signature(text::trim_white_space(body));
    signature += '|';
    signature += token_signature(text, at(previous));
    signature += same_line ? "|true|" : "|false|";
    signature += token_signature(text, at(next));
    comments.push_back(arena.text(std::move(signature)));
  });
  return arena.record("Python", {{"syntax", syntax}, {"comments", arena.list(std::move(comments))}});
}

}  // namespace velmo::template_formatter
