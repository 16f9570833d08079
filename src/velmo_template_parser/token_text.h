// TokenText: a text held by a record, at the size of a pointer and a length.
//
// The texts a parse's tokens read are slices of the parse's copy of the
// template (see token.h); a TokenText holds the others: the text of a token
// that holds its own values, and the names a shared list leaves out. Made
// while a record arena is current (see record_arena.h), its bytes are placed
// in that arena and never freed one by one; made outside one, they are owned
// on the heap. The arena rule holds: a text placed in an arena must not
// outlive it.
//
// Reads like a constant std::string: it converts to std::string_view and to
// std::string, compares with either, and has their reading members. TextRef
// (below) is a token's text as read.
#pragma once
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "velmo_template_parser/record_arena.h"

namespace velmo::template_parser {

class TokenText {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  TokenText() noexcept = default;
  TokenText(std::string_view s) { copy_from(s); }                // NOLINT: implicit on purpose
  TokenText(const std::string& s) { copy_from(s); }              // NOLINT
  TokenText(const char* s) { copy_from(std::string_view(s)); }   // NOLINT
  TokenText(const TokenText& o) { copy_from(o.view()); }
  TokenText(TokenText&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }
  TokenText& operator=(const TokenText& o) {
    if (this != &o) TokenText(o).swap(*this);
    return *this;
  }
  TokenText& operator=(TokenText&& o) noexcept {
    if (this != &o) {
      release();
      data_ = o.data_;
      size_ = o.size_;
      o.data_ = nullptr;
      o.size_ = 0;
    }
    return *this;
  }
  TokenText& operator=(std::string_view s) {
    TokenText(s).swap(*this);
    return *this;
  }
  TokenText& operator=(const std::string& s) { return *this = std::string_view(s); }
  TokenText& operator=(const char* s) { return *this = std::string_view(s); }
  ~TokenText() { release(); }

  void swap(TokenText& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
  }

  // True when the text is owned on the heap (made outside a parse).
  bool owned() const noexcept { return size_ & kOwned; }

  std::string_view view() const noexcept { return std::string_view(data(), size()); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit on purpose
  operator std::string() const { return std::string(view()); }    // NOLINT: implicit on purpose
  std::string str() const { return std::string(view()); }

  const char* data() const noexcept { return data_ ? data_ : ""; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(size_ & ~kOwned); }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }

  std::string substr(std::size_t pos = 0, std::size_t n = npos) const { return std::string(view().substr(pos, n)); }
  std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept { return view().find(s, pos); }
  std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }
  std::size_t rfind(std::string_view s, std::size_t pos = npos) const noexcept { return view().rfind(s, pos); }
  std::size_t rfind(char c, std::size_t pos = npos) const noexcept { return view().rfind(c, pos); }
  std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const noexcept {
    return view().find_first_of(s, pos);
  }
  std::size_t find_first_not_of(std::string_view s, std::size_t pos = 0) const noexcept {
    return view().find_first_not_of(s, pos);
  }
  std::size_t find_last_of(std::string_view s, std::size_t pos = npos) const noexcept {
    return view().find_last_of(s, pos);
  }
  std::size_t find_last_not_of(std::string_view s, std::size_t pos = npos) const noexcept {
    return view().find_last_not_of(s, pos);
  }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  int compare(std::string_view s) const noexcept { return view().compare(s); }

  // Two texts compare as their views; without this pair the defaulted
  // comparisons of the records that hold texts would be ambiguous (either
  // argument converts to a view).
  // (Templates, so that a text that converts to one is not a candidate.)
  template <std::same_as<TokenText> T>
  friend bool operator==(const TokenText& a, const T& b) noexcept {
    return a.view() == b.view();
  }
  template <std::same_as<TokenText> T>
  friend std::strong_ordering operator<=>(const TokenText& a, const T& b) noexcept {
    return a.view() <=> b.view();
  }
  friend bool operator==(const TokenText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const TokenText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::string operator+(const TokenText& a, std::string_view b) {
    std::string out(a.view());
    out.append(b);
    return out;
  }
  friend std::string operator+(std::string_view a, const TokenText& b) {
    std::string out(a);
    out.append(b.view());
    return out;
  }
  friend std::string operator+(const char* a, const TokenText& b) { return std::string_view(a) + b; }
  friend std::string operator+(const std::string& a, const TokenText& b) { return std::string_view(a) + b; }

 private:
  // The top bit of the size tells text owned on the heap.
  static constexpr std::uint64_t kOwned = std::uint64_t{1} << 63;

  void copy_from(std::string_view s) {
    if (s.empty()) return;
    if (RecordArena* arena = RecordArena::current()) {
      char* p = static_cast<char*>(arena->allocate(s.size(), 1));
      std::memcpy(p, s.data(), s.size());
      data_ = p;
      size_ = s.size();
      return;
    }
    char* p = new char[s.size()];
    std::memcpy(p, s.data(), s.size());
    data_ = p;
    size_ = s.size() | kOwned;
  }
  void release() noexcept {
    if (size_ & kOwned) delete[] data_;
    data_ = nullptr;
    size_ = 0;
  }

  const char* data_ = nullptr;
  std::uint64_t size_ = 0;
};

// For the message formatter (found by argument-dependent lookup).
inline void append_arg(std::string& out, const TokenText& s) { out.append(s.view()); }

// The text of a token as read: a view with the reading members of TokenText
// (`substr` gives a std::string, as TokenText's does). Valid while the token
// it was read from is.
class TextRef {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  constexpr TextRef() noexcept = default;
  constexpr TextRef(std::string_view s) noexcept : v_(s) {}  // NOLINT: implicit on purpose
  constexpr TextRef(const TextRef&) noexcept = default;
  TextRef& operator=(const TextRef&) = delete;  // a read text is never assigned to

  std::string_view view() const noexcept { return v_; }
  operator std::string_view() const noexcept { return v_; }  // NOLINT: implicit on purpose
  operator std::string() const { return std::string(v_); }  // NOLINT: implicit on purpose
  operator TokenText() const { return TokenText(v_); }       // NOLINT: implicit on purpose
  std::string str() const { return std::string(v_); }

  const char* data() const noexcept { return v_.data(); }
  std::size_t size() const noexcept { return v_.size(); }
  std::size_t length() const noexcept { return v_.size(); }
  bool empty() const noexcept { return v_.empty(); }
  const char* begin() const noexcept { return v_.data(); }
  const char* end() const noexcept { return v_.data() + v_.size(); }
  char operator[](std::size_t i) const noexcept { return v_[i]; }
  char front() const noexcept { return v_.front(); }
  char back() const noexcept { return v_.back(); }

  std::string substr(std::size_t pos = 0, std::size_t n = npos) const { return std::string(v_.substr(pos, n)); }
  std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept { return v_.find(s, pos); }
  std::size_t find(char c, std::size_t pos = 0) const noexcept { return v_.find(c, pos); }
  std::size_t rfind(std::string_view s, std::size_t pos = npos) const noexcept { return v_.rfind(s, pos); }
  std::size_t rfind(char c, std::size_t pos = npos) const noexcept { return v_.rfind(c, pos); }
  std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const noexcept {
    return v_.find_first_of(s, pos);
  }
  std::size_t find_first_not_of(std::string_view s, std::size_t pos = 0) const noexcept {
    return v_.find_first_not_of(s, pos);
  }
  std::size_t find_last_of(std::string_view s, std::size_t pos = npos) const noexcept {
    return v_.find_last_of(s, pos);
  }
  std::size_t find_last_not_of(std::string_view s, std::size_t pos = npos) const noexcept {
    return v_.find_last_not_of(s, pos);
  }
  bool starts_with(std::string_view s) const noexcept { return v_.starts_with(s); }
  bool starts_with(char c) const noexcept { return v_.starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return v_.ends_with(s); }
  bool ends_with(char c) const noexcept { return v_.ends_with(c); }
  int compare(std::string_view s) const noexcept { return v_.compare(s); }

  template <std::same_as<TextRef> T>
  friend bool operator==(const TextRef& a, const T& b) noexcept {
    return a.v_ == b.v_;
  }
  template <std::same_as<TextRef> T>
  friend std::strong_ordering operator<=>(const TextRef& a, const T& b) noexcept {
    return a.v_ <=> b.v_;
  }
  friend bool operator==(const TextRef& a, std::string_view b) noexcept { return a.v_ == b; }
  friend std::strong_ordering operator<=>(const TextRef& a, std::string_view b) noexcept { return a.v_ <=> b; }
  friend std::string operator+(const TextRef& a, std::string_view b) {
    std::string out(a.v_);
    out.append(b);
    return out;
  }
  friend std::string operator+(std::string_view a, const TextRef& b) {
    std::string out(a);
    out.append(b.v_);
    return out;
  }
  friend std::string operator+(const char* a, const TextRef& b) { return std::string_view(a) + b; }
  friend std::string operator+(const std::string& a, const TextRef& b) { return std::string_view(a) + b; }

 private:
  std::string_view v_;
};

inline void append_arg(std::string& out, const TextRef& s) { out.append(s.view()); }


}  // namespace velmo::template_parser
