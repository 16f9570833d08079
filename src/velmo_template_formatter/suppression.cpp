/*
 * Turns the "fmt: off", "fmt: on" and "fmt: skip" comments of one body, start tag or end tag into
 * protected byte ranges in root offsets. Each suppress_* function merges its items by start and
 * walks them with a cursor at the end of the last item, so while disabled the gaps between items
 * are protected along with the items themselves. A toggle moves the state, and a misplaced toggle
 * is an error. A skip protects only its target, flagged from_skip, and leaves the state alone.
 * Only suppress_body returns its final state; the tag functions return per-attribute flags or a
 * status.
 */
#include "velmo_template_formatter/suppression.h"

#include <algorithm>

#include "platform/text/white_space.h"
#include "velmo_template_formatter/comment_placement.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

namespace {

// Messages of Suppression errors; each is reported over the range of the directive comment that
// caused it.
constexpr std::string_view kNestedOff = "nested 'fmt: off' directives are not allowed in an inherited disabled scope";
constexpr std::string_view kUnmatchedOn = "'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope";
constexpr std::string_view kSkipWithoutTarget = "'fmt: skip' must be followed by a node, expression, or rendered text";
constexpr std::string_view kSkipInStartTag = "'fmt: skip' inside a start tag must be followed by an attribute";
constexpr std::string_view kSkipInEndTag = "'fmt: skip' inside an end tag has no formatting target";

// The range is the whole comment token, moved from the scope's own offsets to root offsets by
// adding `base`.
FormatError directive_error(const tp::Comment& comment, std::uint64_t base, std::string_view message) {
  FormatError e;
  e.kind = FormatErrorKind::Suppression;
  e.range = ByteRange{comment.token.start_index() + base, comment.token.end_index() + base};
  e.message = std::string(message);
  return e;
}

// Appends a protected range in root offsets.
struct Protector {
  std::vector<ProtectedRange>& out;
  std::uint64_t base;
  // Both ends are shifted by `base`; `from_skip` marks ranges that come from a "fmt: skip" target
  // rather than from a disabled stretch.
  void operator()(std::uint64_t start, std::uint64_t end, bool from_skip = false) const {
    out.push_back(ProtectedRange{start + base, end + base, from_skip});
  }
};

// A comment other than "fmt: skip", in any scope: a toggle moves the state,
// any other comment is protected while disabled.
FStatus apply_comment(const tp::Comment& comment, std::uint64_t base, bool& enabled, const Protector& protect) {
  // A plain comment is protected only while disabled, and a toggle never is. Callers route "fmt:
  // skip" elsewhere, so only None, Off and On reach this point.
  if (directive_of(comment) == Directive::None) {
    if (!enabled) protect(comment.token.start_index(), comment.token.end_index());
    return Ok{};
  }
  VELMO_TRY_ASSIGN(enabled, apply_toggle_directive(comment, base, enabled));
  return Ok{};
}

// Blank Text elements are the whitespace between items; a skip passes over them so its target is
// the next real element.
bool blank_text(const tp::TemplateElement& element) noexcept {
  const tp::Text* t = element.text();
  return t && is_ascii_blank(t->token.content());
}

}  // namespace

// Only "{#" comments count, and the trimmed value must match exactly, so "fmt:off" without the
// space is Directive::None.
Directive directive_of(const tp::Comment& comment) noexcept {
  if (!comment.token.content().starts_with("{#")) return Directive::None;
  std::string_view value = text::trim_white_space(comment.value.content());
  if (value == "fmt: off") return Directive::Off;
  if (value == "fmt: on") return Directive::On;
  if (value == "fmt: skip") return Directive::Skip;
  return Directive::None;
}

// Off while already disabled and On while still enabled are errors; Skip and None return `enabled`
// unchanged.
FResult<bool> apply_toggle_directive(const tp::Comment& comment, std::uint64_t base_offset, bool enabled) {
  switch (directive_of(comment)) {
    case Directive::Off:
      if (!enabled) return unexpected(directive_error(comment, base_offset, kNestedOff));
      return false;
    case Directive::On:
      if (enabled) return unexpected(directive_error(comment, base_offset, kUnmatchedOn));
      return true;
    default: return enabled;
  }
}

FResult<BodySuppression> suppress_body(const tp::RecordList<tp::TemplateElement>& elements,
                                       const std::vector<const tp::Comment*>& loose, ByteRange body,
                                       std::uint64_t base_offset, bool enabled,
                                       std::vector<ProtectedRange>& protected_ranges) {
  const Protector protect{protected_ranges, base_offset};
  BodySuppression result;
  result.enabled.assign(elements.size(), enabled);
  // End of the last item walked; while disabled, every gap from here to the next item is protected
  // so its bytes stay as written.
  std::uint64_t cursor = body.start;
  std::size_t e = 0, c = 0;
  // Elements and comments merged by start; both lists are in source order.
  while (e < elements.size() || c < loose.size()) {
    // A comment goes first only when it starts strictly before the next element; on equal starts
    // the element is taken first.
    const bool take_comment =
        c < loose.size() && (e == elements.size() || loose[c]->token.start_index() < element_range(elements[e]).start);
    if (!take_comment) {
      const ByteRange r = element_range(elements[e]);
      if (!enabled) {
        protect(cursor, r.start);
        // Non-node elements are protected whole. A node element gets only its recorded state,
        // which its own tag and body passes receive.
        if (!elements[e].node()) protect(r.start, r.end);
      }
      result.enabled[e] = enabled;
      cursor = r.end;
      ++e;
      continue;
    }
    const tp::Comment& comment = *loose[c++];
    // The gap before the comment is protected even when this comment is "fmt: on" and turns
    // formatting back on.
    if (!enabled) protect(cursor, comment.token.start_index());
    if (directive_of(comment) != Directive::Skip) {
      VELMO_TRY(apply_comment(comment, base_offset, enabled, protect));
    } else {
      // The search starts at the first element not yet walked and does not advance `e`, so the
      // target is still walked normally later.
      std::size_t target = e;
        while (target < elements.size() &&
               (element_range(elements[target]).start <= comment.token.start_index() || blank_text(elements[target])))
          ++target;
      if (target == elements.size()) return unexpected(directive_error(comment, base_offset, kSkipWithoutTarget));
      const ByteRange r = element_range(elements[target]);
      // A skip protects its target whatever the current state.
      protect(r.start, r.end, true);
    }
    cursor = comment.token.end_index();
  }
  // A body that ends disabled also protects its trailing gap up to `body.end`; that final state is
  // what the caller passes on.
  if (!enabled) protect(cursor, body.end);
  result.end_state = enabled;
  return result;
}

FResult<std::vector<bool>> suppress_start_tag(const tp::HtmlStartTag& start_tag, std::uint64_t base_offset,
                                              bool enabled, std::vector<ProtectedRange>& protected_ranges) {
  // Without comments an enabled tag has no directive and protects nothing.
  if (enabled && start_tag.comments.empty()) return std::vector<bool>(start_tag.attrs.size(), true);
  const Protector protect{protected_ranges, base_offset};
  // Every attribute starts with the incoming state; the walk overwrites each flag with the state
  // at its place.
  std::vector<bool> flags(start_tag.attrs.size(), enabled);
  // Attributes (index >= 0) and comments (~index) by start.
  std::vector<std::ptrdiff_t> items;
  items.reserve(start_tag.attrs.size() + start_tag.comments.size());
  for (std::size_t i = 0; i < start_tag.attrs.size(); ++i) items.push_back(static_cast<std::ptrdiff_t>(i));
  // A comment index is stored as its bitwise complement, so ~0 is -1; a negative item is a comment
  // and a non-negative one is an attribute.
  for (std::size_t i = 0; i < start_tag.comments.size(); ++i) items.push_back(~static_cast<std::ptrdiff_t>(i));
  auto start_of = [&](std::ptrdiff_t item) {
    return item >= 0 ? start_tag.attrs[static_cast<std::size_t>(item)].token.start_index()
                     : start_tag.comments[static_cast<std::size_t>(~item)].token.start_index();
  };
  // A stable sort keeps an attribute ahead of a comment with the same start, because attributes
  // were pushed first.
  std::stable_sort(items.begin(), items.end(),
                   [&](std::ptrdiff_t a, std::ptrdiff_t b) { return start_of(a) < start_of(b); });

  // The walk starts after the tag name, so the name itself is never protected here.
  std::uint64_t cursor = start_tag.name.end_index();
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (!enabled) protect(cursor, start_of(items[k]));
    if (items[k] >= 0) {
      const std::size_t i = static_cast<std::size_t>(items[k]);
      const tp::HtmlAttr& attr = start_tag.attrs[i];
      flags[i] = enabled;
      if (!enabled) {
        // A fragment value is carved out so the nested template decides for itself. For a value
        // `<>x</>` at offset 10, `nested` is 12 and the inner length is 1, so 10–12 and 13 to the
        // attribute's end are protected. A non-fragment value yields offset 0 and the full length,
        // leaving the whole value out.
        if (attr.kind == tp::HtmlAttrKind::Template && attr.inner_value && attr.foreign_parts.empty()) {
          // The nested template protects itself in its own body pass.
          const FragmentSplit split = split_fragment_value(attr.inner_value->content());
          const std::uint64_t nested = attr.inner_value->start_index() + split.inner_offset;
          protect(attr.token.start_index(), nested);
          protect(nested + split.inner_length, attr.token.end_index());
        } else {
          protect(attr.token.start_index(), attr.token.end_index());
        }
      }
      cursor = attr.token.end_index();
      continue;
    }
    const tp::Comment& comment = start_tag.comments[static_cast<std::size_t>(~items[k])];
    if (directive_of(comment) != Directive::Skip) {
      VELMO_TRY(apply_comment(comment, base_offset, enabled, protect));
    } else {
      // Only an attribute can be a skip target; any comments in between are passed over.
      std::size_t next = k + 1;
      while (next < items.size() && items[next] < 0) ++next;
      if (next == items.size()) return unexpected(directive_error(comment, base_offset, kSkipInStartTag));
      const tp::HtmlAttr& target = start_tag.attrs[static_cast<std::size_t>(items[next])];
      protect(target.token.start_index(), target.token.end_index(), true);
    }
    cursor = comment.token.end_index();
  }
  if (!enabled) {
    // The tail is protected only up to the closing ">" or "/>". The max makes the range empty
    // rather than reversed when the cursor is already past the delimiter.
    const std::uint64_t delimiter = start_tag.token.end_index() - (start_tag.is_self_closing ? 2 : 1);
    protect(cursor, std::max(cursor, delimiter));
  }
  return flags;
}

FStatus suppress_end_tag(const tp::HtmlEndTag& end_tag, std::uint64_t base_offset, bool enabled,
                         std::vector<ProtectedRange>& protected_ranges) {
  const Protector protect{protected_ranges, base_offset};
  std::vector<const tp::Comment*> comments;
  comments.reserve(end_tag.comments.size());
  for (const tp::Comment& c : end_tag.comments) comments.push_back(&c);
  std::stable_sort(comments.begin(), comments.end(), [](const tp::Comment* a, const tp::Comment* b) {
    return a->token.start_index() < b->token.start_index();
  });
  std::uint64_t cursor = end_tag.name.end_index();
  for (const tp::Comment* comment : comments) {
    if (!enabled) protect(cursor, comment->token.start_index());
    // In an end tag, a skip is an error even while disabled.
    if (directive_of(*comment) == Directive::Skip)
      return unexpected(directive_error(*comment, base_offset, kSkipInEndTag));
    VELMO_TRY(apply_comment(*comment, base_offset, enabled, protect));
    cursor = comment->token.end_index();
  }
  // As in the start tag, the closing ">" itself stays unprotected.
  if (!enabled) protect(cursor, std::max(cursor, end_tag.token.end_index() - 1));
  return Ok{};
}

}  // namespace velmo::template_formatter
