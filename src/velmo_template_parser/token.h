// Token: one span of the template source, at the size of two pointers.
//
// A parse makes a token for every tag, name, attribute, value and text run:
// several per line of markup. Nearly all are slices of the template, so a
// token made by a parse holds only where its slice starts and how long it is
// (32 bits each) and the parse's `TokenSource`: its text is read as a slice
// of the parse's copy of the template, its line and column are computed on
// read from the parse's line index. A token whose text or position is not
// what the source says (made from Python, changed after the parse, or from a
// template past 4 GB) holds them itself, in a block of its own ("wide"): in
// the current arena when one is, on the heap otherwise.
//
// The arena rule holds as for every record: a token made by a parse reads
// the parse's arena and must not outlive it. A copy belongs where it is made:
// one made while the parse's own arena is current (or where lists borrow,
// see SharedListBorrowScope) stays compact; any other copy is wide.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/text/line_index.h"
#include "velmo_template_parser/record_arena.h"
#include "velmo_template_parser/shared_list.h"
#include "velmo_template_parser/token_text.h"

namespace velmo::template_parser {

// What the compact tokens of one parse read: the parse's copy of the root
// template and its line index (shared: no remembered position is used), and
// the arena that holds all three.
struct TokenSource {
  std::string_view text;
  const text::LineIndex* lines = nullptr;
  const RecordArena* arena = nullptr;
  // Distinct for every source a process makes (an address may be reused).
  std::uint64_t id = 0;

  static std::uint64_t next_id() noexcept;
};

class Token {
 public:
  using LineCol = std::pair<std::uint64_t, std::uint64_t>;

  Token() noexcept = default;
  // A token holding its own text and position.
  Token(TokenText content, std::uint64_t start, std::uint64_t end, LineCol line_col);
  // The slice [start, start + size) of `source`'s text, which must fit in 32
  // bits (see fits_compact).
  static Token of_source(const TokenSource* source, std::uint32_t start, std::uint32_t size) noexcept {
    Token t;
    t.p_ = reinterpret_cast<std::uintptr_t>(source);
    t.start_ = start;
    t.size_ = size;
    return t;
  }
  // True when a source of `n` bytes can give compact tokens.
  static constexpr bool fits_compact(std::size_t n) noexcept { return n < UINT32_MAX; }

  Token(const Token& o) : p_(o.p_), start_(o.start_), size_(o.size_) {
    if (p_ & kWide || (is_compact() && !may_share(o.source()))) copy_wide(o);
  }
  Token(Token&& o) noexcept : p_(o.p_), start_(o.start_), size_(o.size_) { o.p_ = 0, o.start_ = 0, o.size_ = 0; }
  Token& operator=(const Token& o) {
    if (this != &o) Token(o).swap(*this);
    return *this;
  }
  Token& operator=(Token&& o) noexcept {
    if (this != &o) {
      if ((p_ & kTags) == (kWide | kHeap)) release_heap();
      p_ = o.p_, start_ = o.start_, size_ = o.size_;
      o.p_ = 0, o.start_ = 0, o.size_ = 0;
    }
    return *this;
  }
  ~Token() {
    if ((p_ & kTags) == (kWide | kHeap)) release_heap();
  }
  void swap(Token& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(start_, o.start_);
    std::swap(size_, o.size_);
  }

  [[gnu::always_inline]] TextRef content() const noexcept {
    if (is_compact()) return std::string_view(source()->text.data() + start_, size_);
    if (p_ & kWide) return wide()->content.view();
    return std::string_view();
  }
  std::uint64_t start_index() const noexcept {
    if (p_ & kWide) return wide()->start;
    return start_;
  }
  std::uint64_t end_index() const noexcept {
    if (p_ & kWide) return wide()->end;
    return std::uint64_t{start_} + size_;
  }
  LineCol line_col() const noexcept {
    if (is_compact()) return compact_line_col();
    if (p_ & kWide) return wide()->line_col;
    return {0, 0};
  }

  // The token of bytes [s, e) of this one's text (s <= e <= its size), its
  // position advanced over the `s` bytes skipped.
  Token part(std::size_t s, std::size_t e) const;

  // Each replaces one value; the others stay.
  void set_content(TokenText content);
  void set_start_index(std::uint64_t v);
  void set_end_index(std::uint64_t v);

  // The mark that an optional token holds none (see OptionalToken): reads as
  // a default token.
  static Token absent() noexcept {
    Token t;
    t.size_ = 1;
    return t;
  }
  bool is_absent() const noexcept { return p_ == 0 && size_ == 1; }
  // True when the token holds nothing outside the arena it was made in.
  bool in_arena() const noexcept { return (p_ & kTags) != (kWide | kHeap); }
  // True when text and position are read from a parse's source.
  bool is_compact() const noexcept { return p_ != 0 && !(p_ & kWide); }

  bool operator==(const Token& o) const noexcept {
    if (p_ == o.p_ && start_ == o.start_ && size_ == o.size_) return true;
    if (p_ == o.p_ && is_compact()) return false;  // one source, another range
    return start_index() == o.start_index() && end_index() == o.end_index() && content() == o.content() &&
           line_col() == o.line_col();
  }

 private:
  struct Wide {
    TokenText content;
    std::uint64_t start;
    std::uint64_t end;
    LineCol line_col;
  };
  // The low bits of p_: a wide block (else, when not null, a TokenSource),
  // and a wide block on the heap (else in an arena).
  static constexpr std::uintptr_t kWide = 1;
  static constexpr std::uintptr_t kHeap = 2;
  static constexpr std::uintptr_t kTags = kWide | kHeap;
  static_assert(alignof(TokenSource) >= 4);

  const TokenSource* source() const noexcept { return reinterpret_cast<const TokenSource*>(p_); }
  Wide* wide() const noexcept { return reinterpret_cast<Wide*>(p_ & ~kTags); }
  // A compact copy may read the source: it is the current arena's, or the
  // copy borrows.
  static bool may_share(const TokenSource* s) noexcept {
    return s->arena == RecordArena::current() || SharedListBorrowScope::active();
  }
  LineCol compact_line_col() const noexcept;
  // Makes this (a bitwise copy of `o`) hold its own block.
  void copy_wide(const Token& o);
  // Makes this token wide with the given values.
  void become_wide(TokenText content, std::uint64_t start, std::uint64_t end, LineCol line_col);
  void release_heap() noexcept;

  std::uintptr_t p_ = 0;
  std::uint32_t start_ = 0;
  std::uint32_t size_ = 0;
};

static_assert(sizeof(Token) == 16);

}  // namespace velmo::template_parser
