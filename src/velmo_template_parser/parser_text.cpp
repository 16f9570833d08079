#include "velmo_template_parser/parser_text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/expected.h"
#include "platform/unicode/utf8.h"

namespace velmo::template_parser {

namespace {

}  // namespace

SourcePos line_column(std::string_view text, std::size_t offset) noexcept {
  offset = std::min(offset, text.size());
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  const char* p = text.data();
  for (;;) {
    const void* hit = std::memchr(p + line_start, '\n', offset - line_start);
    if (!hit) break;
    line_start = static_cast<std::size_t>(static_cast<const char*>(hit) - p) + 1;
    ++line;
  }
  return {line, 1 + count_chars(p + line_start, offset - line_start)};
}

PositionIndex::PositionIndex(std::string_view text) : text_(text) {
  line_starts_.push_back(0);
  const char* p = text.data();
  std::size_t i = 0;
  while (i < text.size()) {
    const void* hit = std::memchr(p + i, '\n', text.size() - i);
    if (!hit) break;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - p) + 1;
    line_starts_.push_back(i);
  }
  cache_line_end_ = line_starts_.size() > 1 ? line_starts_[1] : SIZE_MAX;
}

SourcePos PositionIndex::search(std::size_t offset) const noexcept {
  offset = std::min(offset, text_.size());
  std::size_t line = cache_line_;
  std::size_t lines = line_starts_.size();
  bool found = false;
  if (offset >= line_starts_[line]) {
    for (int step = 0; step < 4; ++step, ++line) {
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
  std::size_t start = line_starts_[line];
  cache_column_ = 1 + count_chars(text_.data() + start, offset - start);
  cache_line_ = line;
  cache_offset_ = offset;
  cache_line_end_ = line + 1 < lines ? line_starts_[line + 1] : SIZE_MAX;
  return {static_cast<std::uint64_t>(line) + 1, cache_column_};
}

bool is_white_space(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s, std::size_t* lead) noexcept {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t j = b;
    if (!is_white_space(utf8::decode(s, j))) break;
    b = j;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t k = e - 1;
    while (k > b && utf8::is_continuation(static_cast<unsigned char>(s[k]))) --k;
    std::size_t j = k;
    if (!is_white_space(utf8::decode(s, j))) break;
    e = k;
  }
  if (lead) *lead = b;
  return s.substr(b, e - b);
}

std::string_view trim_ascii_space(std::string_view s) noexcept {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t b = 0, e = s.size();
  while (b < e && sp(s[b])) ++b;
  while (e > b && sp(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string nfkc(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw InternalFault("NFKC normalizer is unavailable");
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = norm->normalize(in, status);
  if (U_FAILURE(status)) throw InternalFault("NFKC normalization failed");
  std::string result;
  out.toUTF8String(result);
  return result;
}

}  // namespace velmo::template_parser
