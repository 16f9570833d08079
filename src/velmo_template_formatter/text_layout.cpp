/*
 * Text measurements for layout, counted in UTF-8 characters. Line breaks are found eight bytes at
 * a time and feed newline detection, column and suffix widths. ColumnCursor and LineSuffixCursor
 * reuse their previous answer when queries move forward through a source. OutputColumns records
 * edits keyed by (start, end) and answers columns in the text as it will read once those edits are
 * applied. The file also lays out expressions in braces, splits "<>...</>" fragment values, and
 * builds the parse options for nested templates.
 */
#include "velmo_template_formatter/text_layout.h"

#include <cstring>

#include "platform/text/newlines.h"
#include "platform/text/white_space.h"
#include "platform/unicode/utf8.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

namespace {

// Line breaks are looked for eight bytes at a time: the library's
// find_first_of and friends call memchr on the set for every byte of the text.
inline bool is_line_break(char c) noexcept { return c == '\n' || c == '\r'; }

// Whether one of the eight bytes of `w` is a line feed or a carriage return.
inline bool has_line_break(std::uint64_t w) noexcept {
  // The XOR turns each matching byte to zero, and (x - kOnes) & ~x & kHigh is nonzero exactly when
  // x has a zero byte. It tells whether a block holds a break, not where.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const std::uint64_t lf = w ^ (kOnes * '\n'), cr = w ^ (kOnes * '\r');
  return ((((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHigh) != 0;
}

inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t w;
  // memcpy reads the eight bytes without alignment or aliasing requirements.
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The block loop stops at the first block holding a break, and the byte loop then finds its exact
// place. It also scans the last seven or fewer bytes.
std::size_t first_line_break(std::string_view s, std::size_t from = 0) noexcept {
  std::size_t i = from;
  for (; i + 8 <= s.size(); i += 8)
    if (has_line_break(load8(s.data() + i))) break;
  for (; i < s.size(); ++i)
    if (is_line_break(s[i])) return i;
  return std::string_view::npos;
}

// The start of the line holding `position`, looking back no further than
// `low`: just after the last line break in [low, position), else `low`.
std::size_t line_start_after(std::string_view s, std::size_t low, std::size_t position) noexcept {
  // Steps back eight bytes while the block before `i` has no break, otherwise one byte, and never
  // reads before `low`.
  std::size_t i = position;
  while (i > low) {
    if (i - low >= 8 && !has_line_break(load8(s.data() + i - 8))) {
      i -= 8;
      continue;
    }
    if (is_line_break(s[i - 1])) return i;
    --i;
  }
  return low;
}

}  // namespace

// The first break decides: none or "\n" gives "\n", "\r\n" gives "\r\n", and a lone "\r" gives
// "\r".
std::string_view detect_newline(std::string_view source) noexcept {
  std::size_t i = first_line_break(source);
  if (i == std::string_view::npos || source[i] == '\n') return "\n";
  if (i + 1 < source.size() && source[i + 1] == '\n') return "\r\n";
  return "\r";
}

std::string_view normalize_newlines(std::string_view text, std::string& buffer) {
  // Without a "\r" the input view is returned as it is; otherwise the result views `buffer`, which
  // must outlive it.
  if (text.empty() || std::memchr(text.data(), '\r', text.size()) == nullptr) return text;
  buffer = text::normalize_newlines(text);
  return buffer;
}

bool contains_line_break(std::string_view text) noexcept {
  return first_line_break(text) != std::string_view::npos;
}

// An empty text counts as blank; the vertical tab does not.
bool is_ascii_blank(std::string_view text) noexcept {
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') return false;
  return true;
}

// For "ab\ncé" at the end, the line starts at byte 3 and the column is 2 characters, although "é"
// takes two bytes.
FResult<std::uint64_t> char_column(std::string_view source, std::uint64_t position) {
  if (position > source.size() || !utf8::is_boundary(source, static_cast<std::size_t>(position)))
    return unexpected(source_error(position, position, "layout position is not valid UTF-8 source"));
  const std::size_t end = static_cast<std::size_t>(position);
  const std::size_t line_start = line_start_after(source, 0, end);
  return static_cast<std::uint64_t>(utf8::count_chars(source.substr(line_start, end - line_start)));
}

// A position behind the last one asked falls back to a full scan; otherwise only the bytes after
// `at_` are scanned.
FResult<std::uint64_t> ColumnCursor::column(std::uint64_t position) {
  if (position < at_) return char_column(source_, position);
  if (position > source_.size() || !utf8::is_boundary(source_, static_cast<std::size_t>(position)))
    return unexpected(source_error(position, position, "layout position is not valid UTF-8 source"));
  const std::size_t line_start = line_start_after(source_, static_cast<std::size_t>(at_), static_cast<std::size_t>(position));
  const std::string_view rest = source_.substr(line_start, static_cast<std::size_t>(position) - line_start);
  // `at_` is a character boundary (0 or an earlier position), so the counts add.
  column_ = (line_start == at_ ? column_ : 0) + utf8::count_chars(rest);
  at_ = position;
  return column_;
}

// Characters from `position` to the next "\n" or "\r", or to the end of the source.
FResult<std::uint64_t> line_suffix_width(std::string_view source, std::uint64_t position) {
  if (position > source.size() || !utf8::is_boundary(source, static_cast<std::size_t>(position)))
    return unexpected(source_error(position, position, "expression suffix is not valid UTF-8 source"));
  std::string_view rest = source.substr(static_cast<std::size_t>(position));
  std::size_t end = first_line_break(rest);
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return static_cast<std::uint64_t>(utf8::count_chars(rest));
}

// The cache is rebuilt when the position leaves [at_, line_end_]. Inside it, the characters
// skipped are subtracted: a width of 10 at byte 5 becomes 7 at byte 8 over three ASCII characters.
FResult<std::uint64_t> LineSuffixCursor::width(std::uint64_t position) {
  if (!known_ || position < at_ || position > line_end_) {
    if (position > source_.size() || !utf8::is_boundary(source_, static_cast<std::size_t>(position)))
      return unexpected(source_error(position, position, "expression suffix is not valid UTF-8 source"));
    const std::size_t end = first_line_break(source_, static_cast<std::size_t>(position));
    line_end_ = end == std::string_view::npos ? source_.size() : end;
    width_ = utf8::count_chars(source_.substr(static_cast<std::size_t>(position),
                                              static_cast<std::size_t>(line_end_ - position)));
    at_ = position;
    known_ = true;
    return width_;
  }
  if (!utf8::is_boundary(source_, static_cast<std::size_t>(position)))
    return unexpected(source_error(position, position, "expression suffix is not valid UTF-8 source"));
  // `at_` is a character boundary, so the counts subtract.
  width_ -= utf8::count_chars(source_.substr(static_cast<std::size_t>(at_), static_cast<std::size_t>(position - at_)));
  at_ = position;
  return width_;
}

// For "x\n  y", `breaks` is true, `last_chars` is 3 and `chars` is 0. Without a break, `chars` is
// the whole text's length.
void OutputColumns::record(std::uint64_t start, std::uint64_t end, std::string_view text) {
  Effect effect;
  effect.text = std::string(text);
  const std::size_t start_of_last = line_start_after(text, 0, text.size());
  effect.breaks = start_of_last > 0;
  effect.last_chars = utf8::count_chars(text.substr(start_of_last));
  effect.chars = effect.breaks ? 0 : effect.last_chars;
  // An edit at or before the last position asked (an insertion there too)
  // changes its column.
  if (known_ && (start < at_ || end <= at_)) known_ = false;
  // Recording the same (start, end) again replaces the earlier text.
  edits_.insert_or_assign(std::pair(start, end), std::move(effect));
}

// Two paths. While the cache holds and the position is not behind it, the walk goes forward from
// `at_` through later edits that end at or before `position`. Otherwise it walks backward from
// `position` until a line break in the source or in an edit's text.
FResult<std::uint64_t> OutputColumns::column(std::uint64_t position) {
  if (position > source_.size() || !utf8::is_boundary(source_, static_cast<std::size_t>(position)))
    return unexpected(source_error(position, position, "layout position is not valid UTF-8 source"));
  // Edits that end at or before `position` lie before it; an insertion at it
  // too, since its text goes in front of the byte there.
  auto segment = [&](std::uint64_t from, std::uint64_t to, std::uint64_t column) {
    const std::size_t a = static_cast<std::size_t>(from), b = static_cast<std::size_t>(to);
    const std::size_t line = line_start_after(source_, a, b);
    // A line break inside [from, to) resets the column; otherwise the count continues from
    // `column`.
    return (line > a ? 0 : column) + utf8::count_chars(source_.substr(line, b - line));
  };
  if (known_ && position >= at_) {
    std::uint64_t column = column_;
    std::uint64_t cursor = at_;
    // The lower bound (at_, at_ + 1) skips insertions at `at_`, which the cached column already
    // counts.
    for (auto it = edits_.lower_bound(std::pair(at_, at_ + 1)); it != edits_.end() && it->first.second <= position;
         ++it) {
      column = segment(cursor, it->first.first, column);
      column = it->second.breaks ? it->second.last_chars : column + it->second.chars;
      cursor = it->first.second;
    }
    column_ = segment(cursor, position, column);
    at_ = position;
    return column_;
  }
  // From `position` back to the start of its line in the edited text: the
  // last line break of the source or of an edit's text before it.
  std::uint64_t column = 0;
  std::uint64_t cursor = position;
  // The first edit starting after `position`; the edits before it are candidates, walked back in
  // (start, end) order.
  auto it = edits_.upper_bound(std::pair(position, UINT64_MAX));
  while (true) {
    while (it != edits_.begin() && std::prev(it)->first.second > cursor) --it;  // a replacement starting at `cursor`
    const std::uint64_t from = it == edits_.begin() ? 0 : std::prev(it)->first.second;
    const std::size_t line = line_start_after(source_, static_cast<std::size_t>(from), static_cast<std::size_t>(cursor));
    column += utf8::count_chars(source_.substr(line, static_cast<std::size_t>(cursor) - line));
    // The walk stops at a line break in the source, or when no earlier edits remain.
    if (line > from || it == edits_.begin()) break;
    const Effect& e = std::prev(it)->second;
    if (e.breaks) {
      column += e.last_chars;
      break;
    }
    column += e.chars;
    // An edit without a break adds its length, and the walk continues from that edit's start.
    cursor = std::prev(it)->first.first;
    --it;
  }
  known_ = true;
  at_ = position;
  column_ = column;
  return column;
}

// The comparison runs in key order, so `edits` must be sorted by (start, end) with distinct ranges
// to match; only ranges and texts are compared.
bool OutputColumns::same_edits(const std::vector<Replacement>& edits) const noexcept {
  if (edits.size() != edits_.size()) return false;
  auto it = edits_.begin();
  for (const Replacement& e : edits) {
    if (it->first != std::pair(e.start, e.end) || it->second.text != e.text) return false;
    ++it;
  }
  return true;
}

// A one-line result is trimmed and put in "{{ ... }}". Otherwise "{{" opens a line of its own,
// each line is indented by indent + 2, and "}}" closes at `indent`. With indent 4, "a\nb" gives
// "{{", then "      a" and "      b", then "    }}". Lines listed in `verbatim_lines`, which must
// be in ascending order, keep their text without the prefix.
std::string layout_expression(std::string_view formatted, std::uint64_t indent, std::string_view newline,
                              bool force_multiline, std::span<const std::size_t> verbatim_lines) {
  std::string out;
  if (!force_multiline && !contains_line_break(formatted)) {
    std::string_view trimmed = text::trim_white_space(formatted);
    out.reserve(trimmed.size() + 6);
    out.append("{{ ").append(trimmed).append(" }}");
    return out;
  }
  std::string buffer;
  std::string_view text = normalize_newlines(formatted, buffer);
  const std::string prefix(static_cast<std::size_t>(indent) + 2, ' ');
  out.reserve(text.size() + 8 + static_cast<std::size_t>(indent) * 2);
  out.append("{{").append(newline);
  std::size_t line = 0;
  std::size_t verbatim = 0;
  std::size_t pos = 0;
  // A line break at the very end starts no further line; an empty text is one
  // empty line.
  do {
    std::size_t nl = text.find('\n', pos);
    std::string_view piece = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    while (verbatim < verbatim_lines.size() && verbatim_lines[verbatim] < line) ++verbatim;
    bool keep = verbatim < verbatim_lines.size() && verbatim_lines[verbatim] == line;
    if (line > 0) out.append(newline);
    if (!keep) out.append(prefix);
    out.append(piece);
    ++line;
    // Past the end when no "\n" remains, which ends the loop; a trailing "\n" leaves `pos` at the
    // size and also ends it.
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
  } while (pos < text.size());
  out.append(newline).append(static_cast<std::size_t>(indent), ' ').append("}}");
  return out;
}

// For "  <>ab</> ", `lead` is 2, the inner text starts at offset 4 and is 2 bytes long. Anything
// else is returned whole with `false`.
FragmentSplit split_fragment_value(std::string_view value) noexcept {
  std::size_t lead = 0;
  std::string_view trimmed = text::trim_white_space(value, &lead);
  if (trimmed.size() >= 5 && trimmed.starts_with("<>") && trimmed.ends_with("</>"))
    return {true, lead + 2, trimmed.size() - 5};
  return {false, 0, value.size()};
}

// Spans outside the nested range are dropped, spans crossing its boundary are errors, and spans
// inside it are shifted. Span 120–130 with `nested_start` 100 becomes 20–30.
FResult<tp::ParseOptions> nested_template_options(const std::vector<tp::ForeignSpan>& foreign_spans,
                                                  std::uint64_t nested_start, std::uint64_t nested_length) {
  std::uint64_t nested_end = nested_start + nested_length;
  if (nested_end < nested_start) return unexpected(invariant_error("nested template range overflows source offsets"));
  tp::ParseOptions options;
  for (const tp::ForeignSpan& span : foreign_spans) {
    if (!(span.start_byte < nested_end && nested_start < span.end_byte)) continue;
    if (span.start_byte < nested_start || span.end_byte > nested_end)
      return unexpected(source_error(span.start_byte, span.end_byte, "foreign span crosses a nested template boundary"));
    tp::ForeignSpan shifted = span;
    shifted.start_byte -= nested_start;
    shifted.end_byte -= nested_start;
    options.foreign_spans.push_back(std::move(shifted));
  }
  return options;
}

bool is_default_options(const tp::ParseOptions& options) noexcept {
  return options.foreign_spans.empty() && options.source_offset == 0 && !options.root_source;
}

// Options with nothing set go through the plain parse entry point; anything else goes through the
// options-aware one.
tp::PResult<tp::Template> parse_for_formatter(std::string_view text, const tp::ParseOptions& options) {
  if (is_default_options(options))
    return tp::parse_template_source(text, lang::language_provider_for(0), nullptr);
  return tp::parse_template_with_options(text, lang::kLanguageNotGiven, nullptr, options);
}

}  // namespace velmo::template_formatter
