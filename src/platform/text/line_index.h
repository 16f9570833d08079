// Line and column of byte offsets in one text. Which characters end a line is
// the caller's choice (`LineBreaks`); columns count characters, not bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/unicode/utf8.h"

namespace velmo::text {

enum class LineBreaks : std::uint8_t {
  // A line feed ends a line: CR LF is one break, a lone CR is an ordinary character.
  kLf,
  // A line feed, a carriage return, and CR LF each end one line.
  kLfCrCrLf,
};

// 1-based line and column.
struct LineCol {
  std::size_t line = 1;
  std::size_t column = 1;
  friend bool operator==(const LineCol&, const LineCol&) = default;
};

// Line and column of byte offset `offset` (clamped to the text), by one scan
// from the start. For many offsets of one text use LineIndex.
LineCol line_col(std::string_view text, std::size_t offset, LineBreaks breaks = LineBreaks::kLf) noexcept;

// Lookups of many offsets of one text. Offsets mostly come in increasing
// order, so the index remembers where it counted last and continues from
// there; other offsets cost a binary search over the line starts plus a count
// of at most a few hundred bytes. Keeps a view of the text. The remembered
// position makes a const index unsafe to share between threads.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text, LineBreaks breaks = LineBreaks::kLf);

  // A nearby offset later on the remembered line is counted on from there;
  // a far one is searched for, so that offsets taken out of order along one
  // long line do not each count the bytes back to the last one.
  LineCol at(std::size_t offset) const noexcept {
    if (offset >= cache_offset_ && offset < cache_line_end_ && offset <= text_.size() &&
        offset - cache_offset_ <= kDirectCountLimit) {
      cache_column_ += utf8::count_chars(text_.substr(cache_offset_, offset - cache_offset_));
      cache_offset_ = offset;
      return {cache_line_ + 1, cache_column_};
    }
    return search(offset);
  }
  std::string_view text() const noexcept { return text_; }

  // The lookup without the remembered position: safe from many threads at
  // once after share(). Costs a binary search over the line starts plus a
  // count of at most a few hundred bytes.
  LineCol find(std::size_t offset) const noexcept;
  // The same, continuing from where a reader of the index looked last (its
  // own cursor): offsets read in order along a line cost a count of the
  // bytes between them.
  struct Cursor {
    std::size_t line = 0;    // index into the line starts
    std::size_t offset = 0;
    std::size_t column = 0;  // 0: not set
  };
  LineCol find(std::size_t offset, Cursor& cursor) const noexcept;
  // Makes find() safe to share: builds now what it would otherwise build on
  // first need (only texts with lines longer than a few hundred bytes need it).
  void share();

 private:
  // Counts longer than this on one line start from a checkpoint instead.
  static constexpr std::size_t kDirectCountLimit = 1024;

  LineCol search(std::size_t offset) const noexcept;
  std::size_t chars_between(std::size_t from, std::size_t to) const noexcept;

  std::string_view text_;
  std::vector<std::size_t> line_starts_;            // 0, then the offset after each break
  mutable std::vector<std::size_t> chars_before_;   // characters before each block; built on first need
  mutable std::size_t cache_line_ = 0;              // index into line_starts_
  mutable std::size_t cache_offset_ = 0;
  mutable std::size_t cache_column_ = 1;
  mutable std::size_t cache_line_end_ = 0;          // start of the line after the remembered one
};

}  // namespace velmo::text
