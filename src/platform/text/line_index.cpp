/*
 * Maps byte offsets of one text to 1-based lines and character columns. line_col rescans from the
 * start on every call. LineIndex records every line start once, then answers through find (binary
 * search) or at and search (the remembered position in the mutable cache fields). Long stretches
 * of one line are counted from chars_before_, a table of character counts at every 256-byte block,
 * which chars_between builds on first need and share builds ahead of time.
 */
#include "platform/text/line_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmo::text {

namespace {

// Characters are counted from block checkpoints when a line is longer than this.
constexpr std::size_t kBlock = 256;

// Offset just past the next break at or after `from`, or npos.
std::size_t next_line_start(std::string_view text, std::size_t from, LineBreaks breaks) noexcept {
  const char* p = text.data();
  const std::size_t n = text.size();
  // With kLf only '\n' matters, so memchr finds it.
  if (breaks == LineBreaks::kLf) {
    if (from >= n) return std::string_view::npos;
    const void* hit = std::memchr(p + from, '\n', n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) + 1 : std::string_view::npos;
  }
  for (std::size_t i = from; i < n; ++i) {
    if (p[i] == '\n') return i + 1;
    // CR LF is one break ending after the LF; a lone CR ends the line after itself.
    if (p[i] == '\r') return (i + 1 < n && p[i + 1] == '\n') ? i + 2 : i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

LineCol line_col(std::string_view text, std::size_t offset, LineBreaks breaks) noexcept {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (;;) {
    // Only breaks inside the prefix up to offset are counted; a break ending exactly at offset
    // puts offset at column 1 of the next line.
    std::size_t next = next_line_start(text.substr(0, offset), line_start, breaks);
    if (next == std::string_view::npos) break;
    // A CR that ends the prefix may be the first half of a CR LF pair; the
    // offset between the two still belongs to the line the pair ends.
    if (next == offset && breaks == LineBreaks::kLfCrCrLf && text[offset - 1] == '\r' && offset < text.size() &&
        text[offset] == '\n')
      break;
    line_start = next;
    ++line;
  }
  return {line, 1 + utf8::count_chars(text.substr(line_start, offset - line_start))};
}

LineIndex::LineIndex(std::string_view text, LineBreaks breaks) : text_(text) {
  line_starts_.push_back(0);
  for (std::size_t i = next_line_start(text, 0, breaks); i != std::string_view::npos;
       i = next_line_start(text, i, breaks))
    line_starts_.push_back(i);
  cache_line_end_ = line_starts_.size() > 1 ? line_starts_[1] : SIZE_MAX;
}

std::size_t LineIndex::chars_between(std::size_t from, std::size_t to) const noexcept {
  if (to - from <= kDirectCountLimit) return utf8::count_chars(text_.substr(from, to - from));
  if (chars_before_.empty()) {
    chars_before_.reserve(text_.size() / kBlock + 1);
    std::size_t chars = 0;
    // The loop includes at == size, so before(text_.size()) finds its entry. A 512-byte text gets
    // checkpoints for 0, 256 and 512.
    for (std::size_t at = 0; at <= text_.size(); at += kBlock) {
      chars_before_.push_back(chars);
      chars += utf8::count_chars(text_.substr(at, std::min(kBlock, text_.size() - at)));
    }
  }
  auto before = [&](std::size_t offset) {
    std::size_t block = offset / kBlock;
    return chars_before_[block] + utf8::count_chars(text_.substr(block * kBlock, offset - block * kBlock));
  };
  return before(to) - before(from);
}

void LineIndex::share() {
  // Only lines longer than kDirectCountLimit ever use the table, so it is built only if one
  // exists.
  if (!chars_before_.empty()) return;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < line_starts_.size(); ++i) {
    std::size_t end = i + 1 < line_starts_.size() ? line_starts_[i + 1] : text_.size();
    longest = std::max(longest, end - line_starts_[i]);
  }
  if (longest > kDirectCountLimit) chars_between(0, text_.size());
}

LineCol LineIndex::find(std::size_t offset) const noexcept {
  offset = std::min(offset, text_.size());
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const std::size_t line = static_cast<std::size_t>(it - line_starts_.begin()) - 1;
  const std::size_t start = line_starts_[line];
  std::size_t column;
  // Without a built table, long stretches are counted byte by byte, so find never writes to the
  // index.
  if (offset - start <= kDirectCountLimit || chars_before_.empty())
    column = 1 + utf8::count_chars(text_.substr(start, offset - start));
  else
    column = 1 + chars_between(start, offset);
  return {line + 1, column};
}

LineCol LineIndex::find(std::size_t offset, Cursor& c) const noexcept {
  offset = std::min(offset, text_.size());
  // The cursor is used only when set, when the offset is not behind it, and when it is close
  // enough to count directly.
  if (c.column != 0 && offset >= c.offset && offset - c.offset <= kDirectCountLimit) {
    const std::size_t lines = line_starts_.size();
    if (c.line + 1 == lines || offset < line_starts_[c.line + 1]) {
      c.column += utf8::count_chars(text_.substr(c.offset, offset - c.offset));
      c.offset = offset;
      return {c.line + 1, c.column};
    }
    // A few lines on: walked to, not searched for.
    for (std::size_t line = c.line + 1, steps = 0; steps < 4; ++line, ++steps) {
      if (line + 1 == lines || offset < line_starts_[line + 1]) {
        c = Cursor{line, offset, 1 + utf8::count_chars(text_.substr(line_starts_[line], offset - line_starts_[line]))};
        return {line + 1, c.column};
      }
    }
  }
  // The cursor keeps the 0-based line index, so one is subtracted.
  LineCol lc = find(offset);
  c = Cursor{lc.line - 1, offset, lc.column};
  return lc;
}

LineCol LineIndex::search(std::size_t offset) const noexcept {
  offset = std::min(offset, text_.size());
  const std::size_t lines = line_starts_.size();
  std::size_t line = cache_line_;
  bool found = false;
  // Near the remembered line first: the next few lines are a short walk.
  if (offset >= line_starts_[line]) {
    for (int step = 0; step < 4 && line < lines; ++step, ++line) {
      if (line + 1 == lines || offset < line_starts_[line + 1]) {
        found = true;
        break;
      }
    }
  }
  if (!found) {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    line = static_cast<std::size_t>(it - line_starts_.begin()) - 1;
  }
  const std::size_t start = line_starts_[line];
  // This may build the checkpoint table, which is why a shared const index is unsafe through at().
  cache_column_ = 1 + chars_between(start, offset);
  cache_line_ = line;
  cache_offset_ = offset;
  // at() uses this bound to tell whether a later offset is still on the remembered line.
  cache_line_end_ = line + 1 < lines ? line_starts_[line + 1] : SIZE_MAX;
  return {line + 1, cache_column_};
}

}  // namespace velmo::text
