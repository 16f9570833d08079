// Text helpers of the template parser: line and column of byte offsets,
// Unicode White_Space trimming, ASCII folding and NFKC names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::template_parser {

struct SourcePos {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// Characters in n bytes of UTF-8: the bytes that are not continuation bytes
// (10xxxxxx), eight at a time.
inline std::uint64_t count_chars(const char* p, std::size_t n) noexcept {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t c = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    std::uint64_t cont = (w & kHigh & ~(w << 1)) >> 7;  // 1 in each byte with bit 7 set, bit 6 clear
    c += 8 - ((cont * 0x0101010101010101ULL) >> 56);      // the bytes' sum lands in the top byte
  }
  for (; i < n; ++i) c += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
  return c;
}

// Line and column of a byte offset: a line feed ends a line (so CR LF is one
// break and a lone CR is an ordinary character); columns count characters.
// The offset is clamped to the text's length.
SourcePos line_column(std::string_view text, std::size_t offset) noexcept;

// The same over one text many times. Tokens are made mostly in increasing
// order, so the index remembers where it counted last on the line and
// continues from there: a megabyte on one line stays linear.
class PositionIndex {
 public:
  explicit PositionIndex(std::string_view text);
  SourcePos at(std::size_t offset) const noexcept {
    // Offsets mostly grow, and mostly stay on the remembered line.
    if (offset >= cache_offset_ && offset < cache_line_end_ && offset <= text_.size()) {
      cache_column_ += count_chars(text_.data() + cache_offset_, offset - cache_offset_);
      cache_offset_ = offset;
      return {static_cast<std::uint64_t>(cache_line_) + 1, cache_column_};
    }
    return search(offset);
  }
  std::string_view text() const noexcept { return text_; }

 private:
  SourcePos search(std::size_t offset) const noexcept;

  std::string_view text_;
  std::vector<std::size_t> line_starts_;  // offset after each LF, and 0
  mutable std::size_t cache_line_ = 0;   // index into line_starts_
  mutable std::size_t cache_offset_ = 0;
  mutable std::uint64_t cache_column_ = 1;
  mutable std::size_t cache_line_end_ = 0;  // start of the line after the remembered one
};

// The Unicode White_Space property.
bool is_white_space(char32_t cp) noexcept;

// The text without leading and trailing White_Space; `lead` receives the
// number of bytes removed at the front.
std::string_view trim_white_space(std::string_view s, std::size_t* lead = nullptr) noexcept;
inline bool is_blank(std::string_view s) noexcept { return trim_white_space(s).empty(); }

// Only space, tab, line feed and carriage return (the grammar's whitespace
// and the loop directive's trim).
std::string_view trim_ascii_space(std::string_view s) noexcept;

inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) noexcept;
std::string ascii_lowercase(std::string_view s);

// Unicode NFKC form of a name (ASCII passes through unchanged).
std::string nfkc(std::string_view s);

}  // namespace velmo::template_parser
