#include "velmo_template_parser/token.h"

#include <atomic>

#include "platform/unicode/utf8.h"

namespace velmo::template_parser {

Token::Token(TokenText content, std::uint64_t start, std::uint64_t end, LineCol line_col) {
  become_wide(std::move(content), start, end, line_col);
}

void Token::become_wide(TokenText content, std::uint64_t start, std::uint64_t end, LineCol line_col) {
  // Placed where its text is: TokenText takes the current arena too.
  RecordArena* arena = RecordArena::current();
  std::uintptr_t fresh;
  if (arena) {
    void* at = arena->allocate(sizeof(Wide), alignof(Wide));
    fresh = reinterpret_cast<std::uintptr_t>(new (at) Wide{std::move(content), start, end, line_col}) | kWide;
  } else {
    fresh = reinterpret_cast<std::uintptr_t>(new Wide{std::move(content), start, end, line_col}) | kWide | kHeap;
  }
  if ((p_ & kTags) == (kWide | kHeap)) release_heap();
  p_ = fresh;
  start_ = 0;
  size_ = 0;
}

void Token::copy_wide(const Token& o) {
  p_ = 0;  // holds nothing of `o`'s until made
  become_wide(o.content(), o.start_index(), o.end_index(), o.line_col());
}

void Token::release_heap() noexcept {
  delete wide();
  p_ = 0;
}

std::uint64_t TokenSource::next_id() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {
// Where this thread last read a position: readers mostly go along a tree in
// the order of its text.
struct LastRead {
  std::uint64_t source = 0;
  text::LineIndex::Cursor cursor;
};
thread_local LastRead last_read;
}  // namespace

Token::LineCol Token::compact_line_col() const noexcept {
  const TokenSource* s = source();
  LastRead& last = last_read;
  if (last.source != s->id) last = LastRead{s->id, {}};
  text::LineCol lc = s->lines->find(start_, last.cursor);
  return {lc.line, lc.column};
}

Token Token::part(std::size_t s, std::size_t e) const {
  if (is_compact())
    return of_source(source(), start_ + static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e - s));
  TextRef text = content();
  auto [line, col] = line_col();
  // Lines end at line feeds, as in the parse's line index.
  for (std::size_t i = 0; i < s;) {
    char32_t c = utf8::decode(text.view(), i);
    if (c == U'\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return Token{text.view().substr(s, e - s), start_index() + s, start_index() + e, {line, col}};
}

void Token::set_content(TokenText content) {
  become_wide(std::move(content), start_index(), end_index(), line_col());
}

void Token::set_start_index(std::uint64_t v) {
  become_wide(content(), v, end_index(), line_col());
}

void Token::set_end_index(std::uint64_t v) {
  become_wide(content(), start_index(), v, line_col());
}

}  // namespace velmo::template_parser
