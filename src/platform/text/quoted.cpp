#include "platform/text/quoted.h"

#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace velmo::text {

namespace {

bool needs_code_point_escape(char32_t c, Escapes escapes) noexcept {
  // Under both styles, ASCII escapes only C0 controls and DEL; the named escapes were already
  // handled by the caller's switch.
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  // In kControls mode only U+0080..U+009F remain to escape; from U+00A0 up, everything is written
  // unchanged.
  if (escapes == Escapes::kControls) return c < 0xA0;
  return unicode::is_grapheme_extend(c) || !unicode::is_printable(c);
}

// Writes the escape of `c` and returns true, or returns false when the
// character is written unchanged (the caller copies its bytes).
bool write_escape(std::string& out, char32_t c, QuoteStyle style) {
  switch (c) {
    case U'\0': out += "\\0"; return true;
    case U'\t': out += "\\t"; return true;
    case U'\r': out += "\\r"; return true;
    case U'\n': out += "\\n"; return true;
    case U'\\': out += "\\\\"; return true;
    case U'"':
    case U'\'':
      // The quote that does not delimit needs no escape: with style.quote '"', a ' is copied as it
      // is.
      if (c != static_cast<char32_t>(style.quote)) return false;
      out += '\\';
      out += style.quote;
      return true;
    default: break;
  }
  if (!needs_code_point_escape(c, style.escapes)) return false;
  append_code_point_escape(out, c);
  return true;
}

}  // namespace

void append_code_point_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0 && n < 8);
  out += "\\u{";
  while (n > 0) out += buf[--n];
  out += '}';
}

void append_quoted(std::string& out, std::string_view text, QuoteStyle style) {
  out += style.quote;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = utf8::decode(text, i);
    // Unescaped characters are copied from the input bytes rather than re-encoded.
    if (!write_escape(out, c, style)) out.append(text.substr(start, i - start));
  }
  out += style.quote;
}

void append_quoted_char(std::string& out, char32_t c, QuoteStyle style) {
  out += style.quote;
  if (!write_escape(out, c, style)) utf8::append(out, c);
  out += style.quote;
}

}  // namespace velmo::text
