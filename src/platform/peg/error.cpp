/*
 * Builds located parse errors and renders them for display. Each factory clamps the offsets to the
 * text, stores line and column pairs and copies the source line (for a span, also the last line it
 * touches), with line breaks either dropped or drawn as visible symbols. message() words the
 * sorted, deduplicated rule lists through the grammar's namer. display() puts together the gutter,
 * the source lines, underline() and the message.
 */
#include "platform/peg/error.h"

#include <algorithm>

#include "platform/unicode/utf8.h"

namespace velmo::peg {

namespace {

// A break that the error points at is drawn with one of these symbols, so the caret has a visible
// character to point at.
constexpr std::string_view kVisibleCr = "\xE2\x90\x8D";  // U+240D SYMBOL FOR CARRIAGE RETURN
constexpr std::string_view kVisibleLf = "\xE2\x90\x8A";  // U+240A SYMBOL FOR LINE FEED

std::size_t line_start_before(std::string_view text, std::size_t p) noexcept {
  // Just after the last LF that lies before p, or 0.
  std::size_t i = p;
  while (i > 0) {
    if (text[i - 1] == '\n') return i;
    --i;
  }
  return 0;
}

std::size_t line_end_from(std::string_view text, std::size_t p) noexcept {
  // Just after the first LF at or after p, or the end of the text.
  std::size_t lf = text.find('\n', p);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

// Each CR or LF becomes a three-byte symbol, two bytes more than the break, so the reserve covers
// four breaks without growing.
std::string visualize(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    if (c == '\r') {
      out.append(kVisibleCr);
    } else if (c == '\n') {
      out.append(kVisibleLf);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Drops the copied line's trailing LF or CRLF so it does not end up inside the display.
std::string strip_breaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

bool is_break(char c) noexcept { return c == '\r' || c == '\n'; }

std::string decimal(std::size_t n) { return std::to_string(n); }

std::string right_aligned(std::size_t n, std::size_t width) {
  std::string s = decimal(n);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

}  // namespace

// Joins names as an English list: one gives "a", two give "a or b", three give "a, b, or c".
// message() only calls it with a non-empty list.
std::string enumerate_names(const std::vector<RuleId>& rules, RuleNamer namer) {
  std::string out;
  const std::size_t n = rules.size();
  if (n == 0) return out;
  if (n == 1) return std::string(namer(rules[0]));
  if (n == 2) {
    out.append(namer(rules[0]));
    out.append(" or ");
    out.append(namer(rules[1]));
    return out;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (i) out.append(", ");
    out.append(namer(rules[i]));
  }
  out.append(", or ");
  out.append(namer(rules[n - 1]));
  return out;
}

Error Error::parsing(std::string_view text, std::size_t position, std::vector<RuleId> expected,
                     std::vector<RuleId> unexpected, RuleNamer namer) {
  Error e;
  e.locate_position(text, position);
  // Sorting and then removing adjacent repeats keeps each rule once in id order, so {7, 3, 7}
  // becomes {3, 7} and the wording does not depend on the order of the attempts.
  for (auto* list : {&expected, &unexpected}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  e.expected_ = std::move(expected);
  e.unexpected_ = std::move(unexpected);
  e.namer_ = namer;
  return e;
}

Error Error::custom_at(std::string_view text, std::size_t position, std::string message) {
  Error e;
  e.locate_position(text, position);
  e.custom_ = true;
  e.custom_message_ = std::move(message);
  return e;
}

Error Error::custom_span(std::string_view text, std::size_t start, std::size_t end, std::string message) {
  Error e;
  e.locate_span(text, start, end);
  e.custom_ = true;
  e.custom_message_ = std::move(message);
  return e;
}

void Error::locate_position(std::string_view text, std::size_t p) {
  p = std::min(p, text.size());
  is_span_ = false;
  start_ = end_ = p;
  start_lc_ = end_lc_ = velmo::text::line_col(text, p);
  // An empty text has no line to show, so line_ stays empty.
  if (text.empty()) return;
  const std::size_t ls = line_start_before(text, p);
  const std::string_view line = text.substr(ls, line_end_from(text, p) - ls);
  // When p sits on a break, the line keeps its breaks as symbols. In "ab\ncd" at p 2 the line
  // becomes "ab" followed by the LF symbol at column 3.
  const bool visible = p < text.size() && is_break(text[p]);
  line_ = visible ? visualize(line) : strip_breaks(line);
}

void Error::locate_span(std::string_view text, std::size_t s, std::size_t t) {
  t = std::min(t, text.size());
  s = std::min(s, t);
  is_span_ = true;
  start_ = s;
  end_ = t;
  start_lc_ = velmo::text::line_col(text, s);
  end_lc_ = velmo::text::line_col(text, t);
  if (end_lc_.column == 1) {
    // An end just after a line break points at the break itself.
    std::size_t before = t;
    // Steps back over UTF-8 continuation bytes to the lead byte of the last character. In "ab\ncd"
    // with t 3, line_col gives 2:1, the LF at offset 2 is 1:3, and the end becomes 1:4.
    if (before > 0) {
      --before;
      while (before > 0 && utf8::is_continuation(static_cast<unsigned char>(text[before]))) --before;
    }
    LineCol lc = velmo::text::line_col(text, before);
    end_lc_ = LineCol{lc.line, lc.column + 1};
  }
  std::vector<std::string_view> lines;
  // Collects each line the span touches, in order. Because of cur <= t, the line that begins at t
  // is included too, so s 0 and t 3 in "ab\ncd" collect both "ab\n" and "cd".
  for (std::size_t cur = s; cur <= t && cur < text.size();) {
    std::size_t ls = line_start_before(text, cur);
    std::size_t le = line_end_from(text, cur);
    lines.push_back(text.substr(ls, le - ls));
    cur = le;
  }
  std::string_view span = text.substr(s, t - s);
  const bool visible = !span.empty() && (is_break(span.front()) || is_break(span.back()));
  std::string_view first = lines.empty() ? std::string_view() : lines.front();
  line_ = visible ? visualize(first) : strip_breaks(first);
  if (lines.size() > 1) continued_line_ = visible ? std::string(lines.back()) : visualize(lines.back());
}

std::string Error::message() const {
  if (custom_) return custom_message_;
  if (!unexpected_.empty() && !expected_.empty()) {
    return "unexpected " + enumerate_names(unexpected_, namer_) + "; expected " + enumerate_names(expected_, namer_);
  }
  if (!unexpected_.empty()) return "unexpected " + enumerate_names(unexpected_, namer_);
  if (!expected_.empty()) return "expected " + enumerate_names(expected_, namer_);
  return "unknown parsing error";
}

std::string Error::underline() const {
  std::string out;
  // Columns are 1-based, and a span's end column lies one past its last marked character.
  long start = static_cast<long>(start_lc_.column);
  long end = static_cast<long>(end_lc_.column);
  // On a span across lines, the end column can lie left of the start column; the two are then
  // swapped and pushed one column apart.
  if (is_span_ && start > end) {
    std::swap(start, end);
    start -= 1;
    end += 1;
  }
  // Each column before the start becomes a space, or a tab where the line has one, so the caret
  // lines up under tabs. i moves by whole UTF-8 sequences, so a multi-byte character counts as one
  // column.
  long offset = start > 0 ? start - 1 : 0;
  std::size_t i = 0;
  while (offset > 0 && i < line_.size()) {
    out.push_back(line_[i] == '\t' ? '\t' : ' ');
    i += utf8::sequence_length(static_cast<unsigned char>(line_[i]));
    --offset;
  }
  if (!is_span_) {
    out.append("^---");
    return out;
  }
  out.push_back('^');
  // Columns 2 to 5 give " ^-^", with carets under columns 2 and 4; a span one character wide gets
  // a single caret.
  if (end - start > 1) {
    out.append(static_cast<std::size_t>(end - start - 2), '-');
    out.push_back('^');
  }
  return out;
}

std::string Error::display() const {
  // The gutter is as wide as the largest line number shown. An error at 2:2 in "ab\ncd" renders "
  // --> 2:2", "  |", "2 | cd", "  |  ^---", "  |", then "  = " and the message.
  const std::size_t widest = is_span_ ? std::max(start_lc_.line, end_lc_.line) : start_lc_.line;
  const std::size_t width = decimal(widest).size();
  const std::string pad(width, ' ');
  const std::string message_text = message();
  std::string out;
  out.reserve(line_.size() * 2 + message_text.size() + 64);
  auto add_line = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    if (!out.empty()) out.push_back('\n');
    out.append(a);
    out.append(b);
    out.append(c);
  };
  const std::string start_line = decimal(start_lc_.line);
  add_line(pad, "--> ", start_line + ":" + decimal(start_lc_.column));
  add_line(pad, " |");
  // A span that touches several lines shows its first and last lines, with " | ..." between them
  // when lines are skipped.
  if (is_span_ && continued_line_) {
    add_line(right_aligned(start_lc_.line, width), " | ", line_);
    if (end_lc_.line > start_lc_.line + 1) add_line(pad, " | ...");
    add_line(right_aligned(end_lc_.line, width), " | ", *continued_line_);
  } else {
    add_line(start_line, " | ", line_);
  }
  add_line(pad, " | ", underline());
  add_line(pad, " |");
  add_line(pad, " = ", message_text);
  return out;
}

// Returns the furthest attempt position with its lists moved out, sorted and deduplicated as
// Error::parsing expects.
Failure Matcher::take_failure() {
  Failure f;
  f.position = attempt_pos_;
  f.expected = std::move(expected_);
  f.unexpected = std::move(unexpected_);
  for (auto* list : {&f.expected, &f.unexpected}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return f;
}

}  // namespace velmo::peg
