/*
 * Turns an EditPlan into concrete byte replacements on the root source, splices them in, and
 * shifts foreign spans to their new offsets. collect_plan_edits expands the plan's gap edits,
 * plain replacements and start-tag layouts, each through push_source_edit, which drops edits that
 * change nothing or touch a protected range. It then orders the list by range. apply_source_edits
 * and remap_foreign_spans expect the sorted, non-overlapping list that validate_source_edits
 * accepts, so that check belongs between collecting and using the edits.
 */
#include "velmo_template_formatter/source_edits.h"

#include <algorithm>
#include <limits>

#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

namespace {

// One message shared by every boundary check, so a bad span reads the same from any path.
constexpr const char* kSpanNotOnBoundaries = "formatter source span is not on UTF-8 boundaries";

// Fails instead of slicing when is_well_formed_range rejects the range, so later code never works
// with a cut character or an out-of-range offset.
FResult<std::string_view> read_range(std::string_view text, ByteRange r) {
  if (!is_well_formed_range(text, r.start, r.end)) return unexpected(source_error(r.start, r.end, kSpanNotOnBoundaries));
  return text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.end - r.start));
}

// Width is counted in UTF-8 characters, not bytes: "é" is two bytes but adds 1.
FResult<std::uint64_t> range_width(std::string_view text, ByteRange r) {
  VELMO_TRY_ASSIGN(std::string_view s, read_range(text, r));
  return static_cast<std::uint64_t>(utf8::count_chars(s));
}

// Comment items keep their text in value; bare and valued attributes keep it in attribute.
ByteRange item_span(const StartTagLayoutItem& item) noexcept {
  return item.kind == StartTagItemKind::Comment ? item.value : item.attribute;
}

}  // namespace

// A replacement equal to the current text is dropped, and so is one that a protected range blocks.
// Neither is an error, so callers cannot tell a skipped edit from a pushed one.
FStatus push_source_edit(std::string_view text, ProtectedLookup& protected_ranges, std::vector<Replacement>& edits,
                         std::uint64_t start, std::uint64_t end, std::string_view replacement) {
  if (!is_well_formed_range(text, start, end)) return unexpected(source_error(start, end, kSpanNotOnBoundaries));
  std::string_view current = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  if (current == replacement) return Ok{};
  if (protected_ranges.blocks(start, end)) return Ok{};
  edits.push_back(Replacement{std::string(replacement), start, end});
  return Ok{};
}

FResult<std::string> start_tag_item_text(std::string_view text, const StartTagLayoutItem& item,
                                         ProtectedLookup& protected_ranges) {
  // Bare attributes and comments are returned verbatim; only valued attributes are rebuilt.
  switch (item.kind) {
    case StartTagItemKind::Bare: {
      VELMO_TRY_ASSIGN(std::string_view s, read_range(text, item.attribute));
      return std::string(s);
    }
    case StartTagItemKind::Comment: {
      VELMO_TRY_ASSIGN(std::string_view s, read_range(text, item.value));
      return std::string(s);
    }
    case StartTagItemKind::WithValue: break;
  }
  // When the text between key and value is protected, the whole attribute stays as written.
  // Otherwise any spacing around '=' is dropped, so `class = "a"` becomes `class="a"`.
  if (protected_ranges.blocks(item.key.end, item.value.start)) {
    VELMO_TRY_ASSIGN(std::string_view s, read_range(text, item.attribute));
    return std::string(s);
  }
  VELMO_TRY_ASSIGN(std::string_view key, read_range(text, item.key));
  VELMO_TRY_ASSIGN(std::string_view value, read_range(text, item.value));
  std::string out;
  out.reserve(key.size() + 1 + value.size());
  out.append(key).append("=").append(value);
  return out;
}

FStatus layout_start_tag(std::string_view text, const StartTagLayout& tag, ProtectedLookup& protected_ranges,
                         std::string_view newline, std::vector<Replacement>& edits) {
  // Each item's text (start_tag_item_text) is only measured: its width and
  // whether it breaks lines, read straight from the ranges it is made of.
  bool breaks = false;
  // A tag breaks if any item already holds a line break. It also breaks if the tag has two or more
  // items and one is wider than kLongItemWidth.
  std::uint64_t items_width = 0;
  const bool several = tag.items.size() >= 2;
  for (const StartTagLayoutItem& item : tag.items) {
    std::uint64_t w = 0;
    if (item.kind == StartTagItemKind::WithValue && !protected_ranges.blocks(item.key.end, item.value.start)) {
      VELMO_TRY_ASSIGN(std::string_view key, read_range(text, item.key));
      VELMO_TRY_ASSIGN(std::string_view value, read_range(text, item.value));
      breaks = breaks || contains_line_break(key) || contains_line_break(value);
      w = utf8::count_chars(key) + 1 + utf8::count_chars(value);
    } else {
      VELMO_TRY_ASSIGN(std::string_view s, read_range(text, item.kind == StartTagItemKind::Comment ? item.value
                                                                                               : item.attribute));
      breaks = breaks || contains_line_break(s);
      w = utf8::count_chars(s);
    }
    if (several && w > kLongItemWidth) breaks = true;
    items_width += w;
  }
  const std::size_t item_count = tag.items.size();
  // The ranges are read even when the decision is already made.
  VELMO_TRY_ASSIGN(std::uint64_t head, range_width(text, ByteRange{tag.tag.start, tag.name.end}));
  // The closing delimiter's width, from delimiter_start to the tag's end.
  VELMO_TRY_ASSIGN(std::uint64_t tail, range_width(text, ByteRange{tag.delimiter_start, tag.tag.end}));
  std::uint64_t end_tag = 0;
  // Only when empty_body is 1 does the end tag's width count toward the one-line length.
  if (tag.empty_body == 1) {
    VELMO_TRY_ASSIGN(end_tag, range_width(text, tag.end_tag));
  }
  // An unquoted value read up to "/>" would take the slash into the value: a
  // space stays between them.
  bool unquoted_last = false;
  // Only the delimiter's length of two bytes is checked here. The last value counts as unquoted
  // when it is non-empty, lies inside the text and does not start with a quote character.
  if (!tag.items.empty() && tag.items.back().kind == StartTagItemKind::WithValue &&
      tag.tag.end - tag.delimiter_start == 2) {
    const ByteRange v = tag.items.back().value;
    unquoted_last = v.start < v.end && v.end <= text.size() && text[static_cast<std::size_t>(v.start)] != '"' &&
                    text[static_cast<std::size_t>(v.start)] != '\'';
  }
  if (!breaks) {
    // item_count adds one separating space per item. For indent 2, head "<div" (4), items of
    // widths 7 and 9, and tail ">" (1), the width is 2+4+2+16+0+1 = 25.
    std::uint64_t width = tag.indent + head + item_count + items_width + unquoted_last + tail + end_tag;
    breaks = width > kLineWidth;
  }

  // Spacing around '=' is normalised whether or not the tag breaks, and push_source_edit leaves
  // protected gaps alone.
  for (const StartTagLayoutItem& item : tag.items)
    if (item.kind == StartTagItemKind::WithValue)
      VELMO_TRY(push_source_edit(text, protected_ranges, edits, item.key.end, item.value.start, "="));

  // With no items, the gap before the delimiter is removed, so "<br   />" becomes "<br/>".
  if (tag.items.empty()) return push_source_edit(text, protected_ranges, edits, tag.name.end, tag.delimiter_start, "");

  std::string broken_item_sep, broken_closing_sep;
  std::string_view item_sep = " ";
  std::string_view closing_sep = unquoted_last ? " " : "";
  // Broken items go on their own lines, two columns deeper than the tag. The delimiter gets its
  // own line at the tag's indent: for indent 2, items start at column 4 and ">" at column 2.
  if (breaks) {
    broken_item_sep.append(newline).append(static_cast<std::size_t>(tag.indent) + 2, ' ');
    broken_closing_sep.append(newline).append(static_cast<std::size_t>(tag.indent), ' ');
    item_sep = broken_item_sep;
    closing_sep = broken_closing_sep;
  }
  // Each gap from the previous item's end (at first, the name's end) to the next item's start is
  // replaced by the separator. The last gap, before the delimiter, gets closing_sep.
  std::uint64_t previous_end = tag.name.end;
  for (const StartTagLayoutItem& item : tag.items) {
    ByteRange span = item_span(item);
    VELMO_TRY(push_source_edit(text, protected_ranges, edits, previous_end, span.start, item_sep));
    previous_end = span.end;
  }
  return push_source_edit(text, protected_ranges, edits, previous_end, tag.delimiter_start, closing_sep);
}

// Builds a fresh lookup on each call; repeated calls over one range list are cheaper through the
// lookup overload.
FStatus push_source_edit(std::string_view text, const std::vector<ProtectedRange>& protected_ranges,
                         std::vector<Replacement>& edits, std::uint64_t start, std::uint64_t end,
                         std::string_view replacement) {
  ProtectedLookup lookup(protected_ranges);
  return push_source_edit(text, lookup, edits, start, end, replacement);
}

FStatus layout_start_tag(std::string_view text, const StartTagLayout& tag,
                         const std::vector<ProtectedRange>& protected_ranges, std::string_view newline,
                         std::vector<Replacement>& edits) {
  ProtectedLookup lookup(protected_ranges);
  return layout_start_tag(text, tag, lookup, newline, edits);
}

FResult<std::vector<Replacement>> collect_plan_edits(std::string_view text, const EditPlan& plan,
                                                     std::string_view newline) {
  std::vector<Replacement> edits;
  ProtectedLookup prot(plan.protected_ranges);
  std::string gap;
  for (const GapEdit& g : plan.gap_edits) {
    // A gap becomes a line break plus indent spaces: indent 4 gives the newline followed by four
    // spaces.
    gap.assign(newline);
    gap.append(static_cast<std::size_t>(g.indent), ' ');
    VELMO_TRY(push_source_edit(text, prot, edits, g.start, g.end, gap));
  }
  for (const Replacement& r : plan.replacements) VELMO_TRY(push_source_edit(text, prot, edits, r.start, r.end, r.text));
  // Edits are pushed in this order: gaps, replacements, start tags. The stable sort below keeps
  // that order among edits with the same range.
  for (const StartTagLayout& tag : plan.start_tags) VELMO_TRY(layout_start_tag(text, tag, prot, newline, edits));
  // Sorted stably by range: the keys are sorted, then the edits moved once.
  struct Key {
    std::uint64_t start, end;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(edits.size());
  for (std::size_t i = 0; i < edits.size(); ++i) keys.push_back(Key{edits[i].start, edits[i].end, i});
  auto before = [](const Key& a, const Key& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; };
  // An already ordered list is returned as is, without moving any edit.
  if (std::is_sorted(keys.begin(), keys.end(), before)) return edits;
  std::stable_sort(keys.begin(), keys.end(), before);
  std::vector<Replacement> sorted;
  sorted.reserve(edits.size());
  for (const Key& k : keys) sorted.push_back(std::move(edits[k.index]));
  return sorted;
}

// Only checks that each edit starts at or after the previous one's end. Edits that touch are
// allowed, an empty list passes, and an unsorted list is reported as overlapping.
FStatus validate_source_edits(std::string_view, const std::vector<Replacement>& edits,
                              const std::vector<ProtectedRange>&) {
  std::uint64_t previous_end = 0;
  for (const Replacement& e : edits) {
    if (e.start < previous_end) return unexpected(invariant_error("formatter produced overlapping source edits"));
    previous_end = e.end;
  }
  return Ok{};
}

std::string apply_source_edits(std::string_view text, const std::vector<Replacement>& edits) {
  // Only growth is added, so the reserved size is never below the final length.
  std::size_t size = text.size();
  for (const Replacement& e : edits) {
    std::size_t removed = static_cast<std::size_t>(e.end - e.start);
    if (e.text.size() > removed) size += e.text.size() - removed;
  }
  std::string out;
  out.reserve(size);
  std::size_t cursor = 0;
  for (const Replacement& e : edits) {
    // Copies the untouched text between edits. This relies on each start being at or after the
    // previous edit's end.
    out.append(text.substr(cursor, static_cast<std::size_t>(e.start) - cursor));
    out.append(e.text);
    cursor = static_cast<std::size_t>(e.end);
  }
  out.append(text.substr(cursor));
  return out;
}

FResult<std::vector<tp::ForeignSpan>> remap_foreign_spans(const std::vector<tp::ForeignSpan>& spans,
                                                          const std::vector<Replacement>& edits) {
  // Shifts are summed as a signed 128-bit value so that nothing wraps.
  using Wide = __int128;
  // The largest value a remapped offset may take before it is reported as out of bounds.
  constexpr Wide kMax = static_cast<Wide>(std::numeric_limits<std::uint64_t>::max());
  // A span moves by the edits before the first one that ends past its start.
  // The checked edits do not overlap, so their ends ascend: that one is found
  // by a binary search over the ends, and the shift is a prefix sum.
  const bool ends_ascend = std::is_sorted(edits.begin(), edits.end(), [](const Replacement& a, const Replacement& b) {
    return a.end < b.end;
  });
  // Each entry adds the edit's replacement length minus its removed length, so a shrinking edit
  // lowers the sum.
  std::vector<Wide> shifts;  // shifts[i]: the sum over edits[0, i)
  if (ends_ascend) {
    shifts.reserve(edits.size() + 1);
    shifts.push_back(0);
    for (const Replacement& e : edits)
      shifts.push_back(shifts.back() + static_cast<Wide>(e.text.size()) - static_cast<Wide>(e.end - e.start));
  }
  std::vector<tp::ForeignSpan> out;
  out.reserve(spans.size());
  for (const tp::ForeignSpan& span : spans) {
    Wide shift = 0;
    if (ends_ascend) {
      // partition_point needs the ends in ascending order, which ends_ascend has confirmed. Take
      // edits [2,5) to "ab" (-1) and [10,10) to "xyz" (+3). A span starting at 10 passes both and
      // shifts +2, one at 7 shifts -1, and one at 3 lies inside the first edit and shifts 0.
      const auto first_past = std::partition_point(edits.begin(), edits.end(),
                                                   [&](const Replacement& e) { return e.end <= span.start_byte; });
      shift = shifts[static_cast<std::size_t>(first_past - edits.begin())];
    } else {
      // Same rule as the binary search: only the edits in front of the first edit that ends past
      // the span's start are summed.
      for (const Replacement& e : edits) {
        if (e.end > span.start_byte) break;
        shift += static_cast<Wide>(e.text.size()) - static_cast<Wide>(e.end - e.start);
      }
    }
    Wide start = static_cast<Wide>(span.start_byte) + shift;
    Wide end = static_cast<Wide>(span.end_byte) + shift;
    // Both ends must land within 0 and the uint64 maximum, or the whole remap fails rather than
    // returning a partial list.
    if (start < 0 || end < 0 || start > kMax || end > kMax)
      return unexpected(invariant_error("formatter edit moved a foreign span out of bounds"));
    tp::ForeignSpan moved = span;
    moved.start_byte = static_cast<std::uint64_t>(start);
    moved.end_byte = static_cast<std::uint64_t>(end);
    out.push_back(std::move(moved));
  }
  return out;
}

}  // namespace velmo::template_formatter
