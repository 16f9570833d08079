/*
 * Assigns each parsed comment a placement in the shared CommentInventory. loose_template_comments
 * finds the template comments of a body that lie outside every element, and place_body_comments
 * classes them against the element spans. Start-tag comments are classed against attribute spans,
 * comments inside an attribute are placed inside that attribute, and end-tag comments attach to
 * the tag name. Both classings use NeighbourSweep, which runs as one forward pass when queries
 * arrive in source order. place_comment records each result under the comment's absolute range and
 * kind, and fails when the inventory has no such entry.
 */
#include "velmo_template_formatter/comment_placement.h"

#include <algorithm>

#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

namespace {

bool is_template_comment(const tp::Comment& c) noexcept { return c.token.content().starts_with("{#"); }

// Converts a parser token to absolute offsets in the root source by adding the base offset of the
// parsed text.
ByteRange shifted(const tp::Token& t, std::uint64_t base) noexcept { return {t.start_index() + base, t.end_index() + base}; }

// The source between two offsets, empty when they are out of order or order.
std::string_view between(std::string_view s, std::uint64_t a, std::uint64_t b) noexcept {
  // Rejecting a `b` past the source's end keeps the substr in range.
  if (a >= b || b > s.size()) return {};
  return s.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

// Trailing on the line of what precedes it, else leading what follows after
// only whitespace, else dangling. `spans` are sorted and do not overlap, so
// their ends are sorted too; while the queries come in source order every
// cursor (and the scan for line breaks) only moves forward, which makes
// placing a body's comments one sweep.
class NeighbourSweep {
 public:
  NeighbourSweep(std::string_view source, const std::vector<ByteRange>& spans) : source_(source), spans_(spans) {}

  // Returns 1 with the preceding span (trailing), 0 with the following span (leading) or 2 with
  // none (dangling). These indexes select from the kBody and kTag tables, so their order must stay
  // fixed. Example: in "<a>x</a> {# c #}\n<b/>" the comment at [9, 16) follows span [0, 8) with no
  // line break between them, so it trails that span.
  std::pair<int, std::optional<ByteRange>> place(ByteRange c) {
    // A query earlier than the last one resets every cursor and the line-break scan, so
    // out-of-order queries still get correct answers, though not in a single sweep.
    if (c.start < last_start_) before_ = after_ = scanned_ = 0, has_break_ = false;  // out of order: start over
    last_start_ = c.start;
    while (before_ < spans_.size() && spans_[before_].end <= c.start) ++before_;
    if (after_ < before_) after_ = before_;
    while (after_ < spans_.size() && spans_[after_].start < c.end) ++after_;
    const std::uint64_t limit = std::min<std::uint64_t>(c.start, source_.size());
    for (; scanned_ < limit; ++scanned_)
      if (source_[static_cast<std::size_t>(scanned_)] == '\n' || source_[static_cast<std::size_t>(scanned_)] == '\r')
        last_break_ = scanned_, has_break_ = true;
    const ByteRange* previous = before_ > 0 ? &spans_[before_ - 1] : nullptr;
    const ByteRange* next = after_ < spans_.size() ? &spans_[after_] : nullptr;
    // A line break at or after the previous span's end means the comment begins its own line and
    // cannot trail that span.
    if (previous && !(has_break_ && last_break_ >= previous->end)) return {1, *previous};
    // A comment leads the next span only when nothing but ASCII white space separates the
    // comment's end from that span.
    if (next && is_ascii_blank(between(source_, c.end, next->start))) return {0, *next};
    return {2, std::nullopt};
  }

 private:
  std::string_view source_;
  const std::vector<ByteRange>& spans_;
  std::size_t before_ = 0;  // spans ending at or before the last query's start
  std::size_t after_ = 0;   // first span that may start at or after its end
  std::uint64_t last_start_ = 0;
  std::uint64_t scanned_ = 0;                // source read for line breaks up to here
  // The last line break before `scanned_`, when there is one (a flag, not an
  // optional, which g++ 12 took for uninitialized here).
  bool has_break_ = false;
  std::uint64_t last_break_ = 0;
};

}  // namespace

// A node with a body spans from its start tag to its end tag. Any element that is not a node,
// expression or text is read as foreign source.
ByteRange element_range(const tp::TemplateElement& element) noexcept {
  if (const tp::Node* n = element.node()) {
    const tp::HtmlStartTag& start = n->start_tag();
    if (const tp::Node::WithBody* b = n->with_body()) return {start.token.start_index(), b->end_tag.token.end_index()};
    return {start.token.start_index(), start.token.end_index()};
  }
  if (const tp::Expr* e = element.expr()) return {e->token.start_index(), e->token.end_index()};
  if (const tp::Text* t = element.text()) return {t->token.start_index(), t->token.end_index()};
  const tp::ForeignSourcePart* f = element.foreign();
  return {f->token.start_index(), f->token.end_index()};
}

std::vector<tp::Comment> comments_by_start(const tp::Template& document) {
  std::vector<tp::Comment> comments = document.comments.to_vector();
  // The stable sort keeps the parser's order among comments with the same start.
  std::stable_sort(comments.begin(), comments.end(), [](const tp::Comment& a, const tp::Comment& b) {
    return a.token.start_index() < b.token.start_index();
  });
  return comments;
}

std::vector<const tp::Comment*> loose_template_comments(const tp::RecordList<tp::TemplateElement>& elements,
                                                        const std::vector<tp::Comment>& comments,
                                                        std::uint64_t body_start, std::uint64_t body_end) {
  std::vector<const tp::Comment*> out;
  // Requires `comments` sorted by start, as comments_by_start returns them; lower_bound skips the
  // comments before the body. Element offsets and comment offsets are compared directly, so they
  // must share one coordinate space.
  auto it = std::lower_bound(comments.begin(), comments.end(), body_start,
                             [](const tp::Comment& c, std::uint64_t v) { return c.token.start_index() < v; });
  std::size_t e = 0;
  for (; it != comments.end() && it->token.start_index() <= body_end; ++it) {
    const tp::Comment& c = *it;
    // Only template comments lying entirely within the body are considered.
    if (!is_template_comment(c) || c.token.end_index() > body_end) continue;
    while (e < elements.size() && element_range(elements[e]).end <= c.token.start_index()) ++e;
    bool inside_element = false;
    // The scan stops at the first element starting after the comment. An earlier non-empty element
    // that encloses the comment claims it.
    for (std::size_t k = e; k < elements.size(); ++k) {
      ByteRange r = element_range(elements[k]);
      if (r.start > c.token.start_index()) break;
      if (r.start <= c.token.start_index() && c.token.end_index() <= r.end && r.start < r.end) inside_element = true;
    }
    if (inside_element) continue;
    // An entry with the same range as the one just kept is skipped, so a comment listed twice is
    // placed once.
    if (!out.empty() && out.back()->token.start_index() == c.token.start_index() &&
        out.back()->token.end_index() == c.token.end_index())
      continue;
    out.push_back(&c);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const tp::Comment* a, const tp::Comment* b) { return a->token.start_index() < b->token.start_index(); });
  return out;
}

FStatus place_comment(CommentInventory& inventory, const tp::Comment& comment, std::uint64_t base_offset,
                      CommentPlacement placement, std::optional<ByteRange> scope, std::optional<ByteRange> attached) {
  ByteRange r = shifted(comment.token, base_offset);
  // The lookup uses the absolute range plus the kind read from the token text; a miss means the
  // formatter and the parser disagree about this comment.
  auto it = inventory.find(CommentKey{r.start, r.end, comment_kind(comment.token.content())});
  if (it == inventory.end())
    return unexpected(invariant_error("formatter comment association did not match the parser inventory"));
  it->second.placement = static_cast<std::uint8_t>(placement);
  it->second.scope = scope;
  it->second.attached = attached;
  return Ok{};
}

FStatus place_body_comments(CommentInventory& inventory, std::string_view root_source,
                            const tp::RecordList<tp::TemplateElement>& elements,
                            const std::vector<const tp::Comment*>& loose, std::uint64_t base_offset, ByteRange body) {
  if (loose.empty()) return Ok{};
  std::vector<ByteRange> spans;
  for (const tp::TemplateElement& el : elements) {
    ByteRange r = element_range(el);
    r.start += base_offset;
    r.end += base_offset;
    // Empty, out-of-range, non-boundary and all-white-space elements are dropped, so blank text
    // between elements never becomes a comment's neighbour. The remaining spans stay in element
    // order, which the sweep needs sorted.
    if (r.start >= r.end || r.end > root_source.size() || !utf8::is_boundary(root_source, r.start) ||
        !utf8::is_boundary(root_source, r.end) || is_ascii_blank(between(root_source, r.start, r.end)))
      continue;
    spans.push_back(r);
  }
  static constexpr CommentPlacement kBody[] = {CommentPlacement::Leading, CommentPlacement::Trailing,
                                               CommentPlacement::Dangling};
  NeighbourSweep sweep(root_source, spans);
  for (const tp::Comment* c : loose) {
    auto [which, attached] = sweep.place(shifted(c->token, base_offset));
    // Every body comment gets the whole body as its scope.
    VELMO_TRY(place_comment(inventory, *c, base_offset, kBody[which], body, attached));
  }
  return Ok{};
}

FStatus place_start_tag_comments(CommentInventory& inventory, std::string_view root_source,
                                 const tp::HtmlStartTag& start_tag, std::uint64_t base_offset) {
  ByteRange tag = shifted(start_tag.token, base_offset);
  // Comments between attributes are classed against the attribute spans, with the whole tag as
  // their scope.
  if (!start_tag.comments.empty()) {
    std::vector<ByteRange> attrs;
    attrs.reserve(start_tag.attrs.size());
    for (const tp::HtmlAttr& a : start_tag.attrs) attrs.push_back(shifted(a.token, base_offset));
    static constexpr CommentPlacement kTag[] = {CommentPlacement::AttributeLeading,
                                                CommentPlacement::AttributeTrailing,
                                                CommentPlacement::StartTagDangling};
    NeighbourSweep sweep(root_source, attrs);
    for (const tp::Comment& c : start_tag.comments) {
      auto [which, attached] = sweep.place(shifted(c.token, base_offset));
      VELMO_TRY(place_comment(inventory, c, base_offset, kTag[which], tag, attached));
    }
  }
  for (const tp::HtmlAttr& a : start_tag.attrs) {
    for (const tp::Comment& c : a.comments) {
      // Non-template comments inside an attribute get no placement here.
      if (!is_template_comment(c)) continue;
      ByteRange r = shifted(c.token, base_offset);
      auto it = inventory.find(CommentKey{r.start, r.end, CommentKind::Template});
      if (it == inventory.end())
        return unexpected(invariant_error("formatter attribute comment did not match the parser inventory"));
      // Only comments still Pending are placed here, so a placement already made by the sweep
      // above is kept.
      if (it->second.placement != static_cast<std::uint8_t>(CommentPlacement::Pending)) continue;
      ByteRange attr = shifted(a.token, base_offset);
      it->second.placement = static_cast<std::uint8_t>(CommentPlacement::InsideAttribute);
      it->second.scope = attr;
      it->second.attached = attr;
    }
  }
  return Ok{};
}

FStatus place_end_tag_comments(CommentInventory& inventory, const tp::HtmlEndTag& end_tag, std::uint64_t base_offset) {
  // Every end-tag comment gets the EndTag placement, scoped to the end tag's token and attached to
  // its name.
  for (const tp::Comment& c : end_tag.comments)
    VELMO_TRY(place_comment(inventory, c, base_offset, CommentPlacement::EndTag, shifted(end_tag.token, base_offset),
                            shifted(end_tag.name, base_offset)));
  return Ok{};
}

}  // namespace velmo::template_formatter
