/*
 * Turns module source text into tokens for the parser, one call to next at a time, with pos_ as
 * the only cursor. skip_trivia moves pos_ past whitespace, comments and a leading hashbang and
 * reports whether a line break was crossed. next then dispatches on the first byte to a punctuator
 * or to the identifier, number, string or template scanners. A '/' always comes out as division
 * and a '}' as a brace; the parser calls rescan_regex or rescan_template on that same token when a
 * literal is due, which rereads from tok.start and moves pos_. Token values are views into the
 * source, or into strings_ when escapes had to be decoded, and every lexical error throws
 * ParseFailure through fail.
 */
#include "platform/javascript/lexer.h"

#include <charconv>
#include <cstring>

#include "platform/javascript/messages.h"
#include "platform/javascript/regexp.h"
#include "platform/strings.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace velmo::js {

namespace {

struct KeywordEntry {
  std::string_view word;
  Kw kw;
};

// Grouped by first letter in KeywordIndex, so the order here only sets the order inside each
// letter's bucket; a word not starting with a lowercase ASCII letter would match no bucket and
// never be copied into the index.
constexpr KeywordEntry kKeywords[] = {
    {"break", Kw::Break}, {"case", Kw::Case}, {"catch", Kw::Catch}, {"class", Kw::Class},
    {"const", Kw::Const}, {"continue", Kw::Continue}, {"debugger", Kw::Debugger}, {"default", Kw::Default},
    {"delete", Kw::Delete}, {"do", Kw::Do}, {"else", Kw::Else}, {"enum", Kw::Enum}, {"export", Kw::Export},
    {"extends", Kw::Extends}, {"false", Kw::False}, {"finally", Kw::Finally}, {"for", Kw::For},
    {"function", Kw::Function}, {"if", Kw::If}, {"import", Kw::Import}, {"in", Kw::In},
    {"instanceof", Kw::Instanceof}, {"new", Kw::New}, {"null", Kw::Null}, {"return", Kw::Return},
    {"super", Kw::Super}, {"switch", Kw::Switch}, {"this", Kw::This}, {"throw", Kw::Throw}, {"true", Kw::True},
    {"try", Kw::Try}, {"typeof", Kw::Typeof}, {"var", Kw::Var}, {"void", Kw::Void}, {"while", Kw::While},
    {"with", Kw::With}, {"yield", Kw::Yield}, {"let", Kw::Let}, {"static", Kw::Static},
    {"implements", Kw::Implements}, {"interface", Kw::Interface}, {"package", Kw::Package},
    {"private", Kw::Private}, {"protected", Kw::Protected}, {"public", Kw::Public}, {"await", Kw::Await},
    {"as", Kw::As}, {"async", Kw::Async}, {"from", Kw::From}, {"get", Kw::Get}, {"of", Kw::Of},
    {"set", Kw::Set}, {"target", Kw::Target}, {"meta", Kw::Meta}, {"eval", Kw::Eval},
    {"arguments", Kw::Arguments}, {"constructor", Kw::Constructor},
};

// Keywords bucketed by first letter: most identifiers are rejected by length
// or by the few candidates of their letter.
struct KeywordIndex {
  // begin[l] is the index in sorted of the first word starting with letter l and begin[l+1] the
  // index past its last, so begin[26] is the total; a letter with no words gets an empty range,
  // e.g. begin['x' - 'a'] equals begin['y' - 'a'].
  uint8_t begin[27] = {};
  KeywordEntry sorted[sizeof(kKeywords) / sizeof(kKeywords[0])];
  // Runs at compile time: one pass over kKeywords per letter, a stable bucket sort that keeps the
  // table's order inside each letter.
  constexpr KeywordIndex() : sorted() {
    std::size_t n = 0;
    for (int letter = 0; letter < 26; ++letter) {
      begin[letter] = static_cast<uint8_t>(n);
      for (const auto& e : kKeywords)
        if (e.word[0] - 'a' == letter) sorted[n++] = e;
    }
    begin[26] = static_cast<uint8_t>(n);
  }
};
constexpr KeywordIndex kKeywordIndex{};

// Lengths 2 to 11 cover every word in the table, from "as" to "constructor", so any other length,
// and any name not starting with a lowercase letter, is rejected before the bucket scan; e.g.
// "catch" is compared only against the c-words.
Kw lookup_keyword(std::string_view s) {
  if (s.size() < 2 || s.size() > 11 || s[0] < 'a' || s[0] > 'z') return Kw::None;
  int letter = s[0] - 'a';
  for (int i = kKeywordIndex.begin[letter]; i < kKeywordIndex.begin[letter + 1]; ++i)
    if (kKeywordIndex.sorted[i].word == s) return kKeywordIndex.sorted[i].kw;
  return Kw::None;
}

// ASCII tests for the fast paths; non-ASCII bytes always go through is_id_start or is_id_part
// after UTF-8 decoding.
inline bool ascii_id_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}
inline bool ascii_id_part(unsigned char c) { return ascii_id_start(c) || (c >= '0' && c <= '9'); }
// Returns -1 for a non-hex character; callers use it both to end a digit run and, compared with a
// radix, to stop at digits such as '8' in an octal literal.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
inline bool is_decimal(char c) { return c >= '0' && c <= '9'; }

// Whitespace other than line terminators: the listed code points plus any non-ASCII character of
// category Zs. Line terminators are handled apart from this because they set the newline flag in
// skip_trivia.
bool is_whitespace(char32_t c) {
  if (c == 0x09 || c == 0x0B || c == 0x0C || c == 0x20 || c == 0xA0 || c == 0xFEFF) return true;
  return c > 0x7F && unicode::general_category(c) == unicode::GeneralCategory::Zs;
}

}  // namespace

// ID_Start and ID_Continue hold a few characters that their XID forms leave
// out (those whose NFKC form is not an identifier).
static bool id_not_xid(char32_t c) {
  switch (c) {
    case 0x037A: case 0x0E33: case 0x0EB3: case 0x309B: case 0x309C: case 0xFDFA: case 0xFDFB:
    case 0xFE70: case 0xFE72: case 0xFE74: case 0xFE76: case 0xFE78: case 0xFE7A: case 0xFE7C: case 0xFE7E:
    case 0xFF9E: case 0xFF9F:
      return true;
    default:
      return c >= 0xFC5E && c <= 0xFC63;
  }
}

// ASCII takes the table-free test; above it, XID_Start plus the few extra characters of
// id_not_xid.
bool is_id_start(char32_t c) {
  if (c < 0x80) return ascii_id_start(static_cast<unsigned char>(c));
  return unicode::is_xid_start(c) || id_not_xid(c);
}
bool is_id_part(char32_t c) {
  if (c < 0x80) return ascii_id_part(static_cast<unsigned char>(c));
  return c == 0x200C || c == 0x200D || unicode::is_xid_continue(c) || id_not_xid(c);
}
bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Decoded strings go into the caller's deque, whose push_back never moves existing elements, so
// the string_views handed out by keep stay valid as long as that deque lives.
Lexer::Lexer(std::string_view src, std::deque<std::string>& strings) : src_(src), strings_(strings) {}

// The error range covers the one byte at `at`, or is empty when `at` equals the source size.
void Lexer::fail(uint32_t at, std::string_view message) {
  throw ParseFailure{SyntaxError{std::string(message), at, at < src_.size() ? at + 1 : at}};
}

std::string_view Lexer::keep(std::string&& s) {
  strings_.push_back(std::move(s));
  return strings_.back();
}

bool Lexer::skip_trivia() {
  bool nl = false;
  const uint32_t n = static_cast<uint32_t>(src_.size());
  // Only at position 0 is a '#!' line skipped, and only up to its line terminator, so the loop
  // below still meets that terminator and sets nl.
  if (pos_ == 0 && n >= 2 && src_[0] == '#' && src_[1] == '!') {
    pos_ = 2;
    while (pos_ < n) {
      std::size_t i = pos_;
      char32_t c = utf8::decode(src_, i);
      if (is_line_terminator(c)) break;
      pos_ = static_cast<uint32_t>(i);
    }
  }
  while (pos_ < n) {
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    if (c == ' ' || c == '\t' || c == 0x0B || c == 0x0C) {
      ++pos_;
    } else if (c == '\n' || c == '\r') {
      ++pos_;
      nl = true;
    } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
      // A line comment stops before its terminator so the next iteration counts it as a line
      // break; 0xE2 is the lead byte of the UTF-8 forms of U+2028 and U+2029, so only then is a
      // full decode needed.
      pos_ += 2;
      while (pos_ < n) {
        unsigned char d = static_cast<unsigned char>(src_[pos_]);
        if (d == '\n' || d == '\r') break;
        if (d == 0xE2) {
          std::size_t i = pos_;
          if (is_line_terminator(utf8::decode(src_, i))) break;
        }
        ++pos_;
      }
    } else if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '*') {
      uint32_t open = pos_;
      pos_ += 2;
      bool closed = false;
      while (pos_ < n) {
        unsigned char d = static_cast<unsigned char>(src_[pos_]);
        if (d == '*' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
          pos_ += 2;
          closed = true;
          break;
        }
        if (d == '\n' || d == '\r') nl = true;
        if (d == 0xE2) {
          std::size_t i = pos_;
          if (is_line_terminator(utf8::decode(src_, i))) nl = true;
        }
        ++pos_;
      }
      if (!closed) fail(open, messages::kUnterminatedComment);
    } else if (c >= 0x80) {
      // Non-ASCII: U+2028 and U+2029 count as line breaks, other whitespace is skipped, and
      // anything else ends the trivia with pos_ left on its first byte.
      std::size_t i = pos_;
      char32_t cp = utf8::decode(src_, i);
      if (cp == 0x2028 || cp == 0x2029) {
        nl = true;
      } else if (!is_whitespace(cp)) {
        break;
      }
      pos_ = static_cast<uint32_t>(i);
    } else {
      break;
    }
  }
  return nl;
}

char32_t Lexer::read_escaped_code_point(uint32_t& p, bool in_identifier) {
  // p points just after "\u".
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t at = p - 2;
  if (p < n && src_[p] == '{') {
    ++p;
    uint32_t v = 0;
    uint32_t digits = 0;
    while (p < n && hex_value(src_[p]) >= 0) {
      v = v * 16 + static_cast<uint32_t>(hex_value(src_[p]));
      if (v > 0x10FFFF) fail(at, messages::kUndefinedCodePoint);
      ++p;
      ++digits;
    }
    if (digits == 0 || p >= n || src_[p] != '}') fail(at, messages::kInvalidUnicodeEscapeSequence);
    ++p;
    return v;
  }
  if (p + 4 > n) fail(at, messages::kInvalidUnicodeEscapeSequence);
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(src_[p + k]);
    if (h < 0) fail(at, messages::kInvalidUnicodeEscapeSequence);
    v = v * 16 + static_cast<uint32_t>(h);
  }
  p += 4;
  (void)in_identifier;
  return v;
}

// Handles identifiers holding an escape or a non-ASCII character, and private names, where pos_ is
// at '#' and the name starts after it. decoded is built only from the first backslash on: the
// plain prefix is copied once, then every later character is appended, so a name without escapes
// allocates nothing.
void Lexer::scan_identifier(Token& tok, bool private_name) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = pos_ + (private_name ? 1 : 0);
  uint32_t name_start = p;
  bool escaped = false;
  std::string decoded;
  bool first = true;
  while (p < n) {
    unsigned char c = static_cast<unsigned char>(src_[p]);
    if (c < 0x80 && c != '\\') {
      if (first ? !ascii_id_start(c) : !ascii_id_part(c)) break;
      if (escaped) decoded.push_back(static_cast<char>(c));
      ++p;
    } else if (c == '\\') {
      if (!escaped) {
        decoded.assign(src_.substr(name_start, p - name_start));
        escaped = true;
      }
      uint32_t at = p;
      if (p + 1 >= n || src_[p + 1] != 'u') fail(at, messages::kInvalidUnicodeEscapeSequence);
      p += 2;
      char32_t cp = read_escaped_code_point(p, true);
      if (first ? !is_id_start(cp) : !is_id_part(cp)) fail(at, messages::kInvalidUnicodeEscapeSequence);
      utf8::append(decoded, cp);
    } else {
      std::size_t i = p;
      char32_t cp = utf8::decode(src_, i);
      if (first ? !is_id_start(cp) : !is_id_part(cp)) break;
      if (escaped) decoded.append(src_.substr(p, i - p));
      p = static_cast<uint32_t>(i);
    }
    first = false;
  }
  // No character was taken, e.g. a '#' followed by a space or a digit.
  if (first) fail(pos_, messages::kInvalidOrUnexpectedToken);
  tok.type = private_name ? T::Private : T::Ident;
  tok.start = pos_;
  tok.end = p;
  tok.escaped = escaped;
  tok.value = escaped ? keep(std::move(decoded)) : src_.substr(name_start, p - name_start);
  tok.kw = private_name ? Kw::None : lookup_keyword(tok.value);
  pos_ = p;
}

// Entered with pos_ at a digit, or at a '.' followed by a digit.
void Lexer::scan_number(Token& tok) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t start = pos_, p = pos_;
  // Reads digits below radix, allowing '_' only between two digits, and returns how many digits it
  // took; e.g. 1__0 fails at the second '_' and 1_ at the trailing one. Letters end a decimal run
  // because their hex_value is at least 10.
  auto digits = [&](int radix, bool allow_sep) -> uint32_t {
    uint32_t count = 0;
    bool last_sep = false;
    while (p < n) {
      char c = src_[p];
      if (c == '_' && allow_sep) {
        if (count == 0 || last_sep) fail(p, messages::kSeparatorNotAllowedHere);
        last_sep = true;
        ++p;
        continue;
      }
      int v = hex_value(c);
      if (v < 0 || v >= radix) break;
      last_sep = false;
      ++count;
      ++p;
    }
    if (last_sep) fail(p - 1, messages::kSeparatorAtEnd);
    return count;
  };
  bool is_bigint_ok = true;
  // 0x, 0o and 0b prefixes in either case; at least one digit must follow, and the literal may
  // still take an n suffix.
  if (src_[p] == '0' && p + 1 < n && ((src_[p + 1] | 0x20) == 'x' || (src_[p + 1] | 0x20) == 'o' || (src_[p + 1] | 0x20) == 'b')) {
    char k = static_cast<char>(src_[p + 1] | 0x20);
    int radix = k == 'x' ? 16 : k == 'o' ? 8 : 2;
    p += 2;
    if (digits(radix, true) == 0) fail(start, messages::kInvalidOrUnexpectedToken);
  } else if (src_[p] == '0' && p + 1 < n && (is_decimal(src_[p + 1]) || src_[p + 1] == '_')) {
    // A zero followed by a digit is a legacy octal or leading-zero literal, both errors in strict
    // code; the message depends on whether a later digit is 8 or 9, e.g. 017 is octal and 019 has
    // leading zeros.
    if (src_[p + 1] == '_') fail(p + 1, messages::kSeparatorAfterLeadingZero);
    bool octal = true;
    for (uint32_t q = p + 1; q < n && is_decimal(src_[q]); ++q)
      if (src_[q] >= '8') octal = false;
    fail(start, octal ? messages::kStrictOctalLiteral
                      : messages::kStrictLeadingZeros);
  } else {
    // Decimal: a literal starting with '.' has no integer part, and a fraction or an exponent
    // rules out the BigInt suffix, so 1.5n and 1e3n fail while 15n passes.
    if (src_[p] != '.') digits(10, true);
    if (p < n && src_[p] == '.') {
      is_bigint_ok = false;
      ++p;
      if (p < n && src_[p] == '_') fail(p, messages::kSeparatorNotAllowedHere);
      digits(10, true);
    }
    if (p < n && (src_[p] | 0x20) == 'e') {
      is_bigint_ok = false;
      ++p;
      if (p < n && (src_[p] == '+' || src_[p] == '-')) ++p;
      if (p < n && src_[p] == '_') fail(p, messages::kSeparatorNotAllowedHere);
      // An exponent needs at least one digit, so 1e and 1e+ fail.
      if (digits(10, true) == 0) fail(start, messages::kInvalidOrUnexpectedToken);
    }
  }
  tok.type = T::Num;
  if (p < n && src_[p] == 'n') {
    if (!is_bigint_ok) fail(start, messages::kInvalidBigInt);
    ++p;
    tok.type = T::BigInt;
  }
  // A literal must not run straight into an identifier character, a digit or a backslash, so 3in
  // and 0b12 fail here.
  if (p < n) {
    unsigned char c = static_cast<unsigned char>(src_[p]);
    bool bad = false;
    if (c == '\\' || is_decimal(static_cast<char>(c)) || (c < 0x80 && ascii_id_start(c))) {
      bad = true;
    } else if (c >= 0x80) {
      std::size_t i = p;
      bad = is_id_start(utf8::decode(src_, i));
    }
    if (bad) fail(p, messages::kInvalidOrUnexpectedToken);
  }
  tok.start = start;
  tok.end = p;
  // value is the raw text with separators, the form numeric_value reads.
  tok.value = src_.substr(start, p - start);
  pos_ = p;
}

namespace {

// The value of four hex digits at s[at..at+4), or -1.
int32_t hex4(std::string_view s, uint32_t at) {
  if (at + 4 > s.size()) return -1;
  int32_t v = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    int h = hex_value(s[at + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

Lexer::EscapeProblem Lexer::decode_escape(uint32_t& p, std::string& out) const {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  char e = src_[p];
  switch (e) {
    case 'n': out.push_back('\n'); ++p; return EscapeProblem::kNone;
    case 't': out.push_back('\t'); ++p; return EscapeProblem::kNone;
    case 'r': out.push_back('\r'); ++p; return EscapeProblem::kNone;
    case 'b': out.push_back('\b'); ++p; return EscapeProblem::kNone;
    case 'f': out.push_back('\f'); ++p; return EscapeProblem::kNone;
    case 'v': out.push_back('\v'); ++p; return EscapeProblem::kNone;
    case '\r':  // a line continuation
      ++p;
      if (p < n && src_[p] == '\n') ++p;
      return EscapeProblem::kNone;
    case '\n': ++p; return EscapeProblem::kNone;
    case 'x': {
      if (p + 2 >= n || hex_value(src_[p + 1]) < 0 || hex_value(src_[p + 2]) < 0) return EscapeProblem::kHex;
      utf8::append(out, static_cast<char32_t>(hex_value(src_[p + 1]) * 16 + hex_value(src_[p + 2])));
      p += 3;
      return EscapeProblem::kNone;
    }
    case 'u': {
      uint32_t q = p + 1;
      char32_t cp = 0;
      if (q < n && src_[q] == '{') {
        ++q;
        uint32_t v = 0, digits = 0;
        while (q < n && hex_value(src_[q]) >= 0) {
          v = v * 16 + static_cast<uint32_t>(hex_value(src_[q]));
          if (v > 0x10FFFF) return EscapeProblem::kCodePointRange;
          ++q;
          ++digits;
        }
        if (digits == 0 || q >= n || src_[q] != '}') return EscapeProblem::kUnicode;
        cp = v;
        ++q;
      } else {
        int32_t v = hex4(src_, q);
        if (v < 0) return EscapeProblem::kUnicode;
        cp = static_cast<char32_t>(v);
        q += 4;
      }
      // A lead surrogate followed by an escaped trail surrogate is one character.
      if (cp >= 0xD800 && cp <= 0xDBFF && q + 6 <= n && src_[q] == '\\' && src_[q + 1] == 'u' && src_[q + 2] != '{') {
        int32_t trail = hex4(src_, q + 2);
        if (trail >= 0xDC00 && trail <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(trail) - 0xDC00);
          q += 6;
        }
      }
      utf8::append(out, cp);
      p = q;
      return EscapeProblem::kNone;
    }
    // \0 is the null character only when no digit follows, since \01 would be a legacy octal
    // escape.
    case '0':
      if (p + 1 < n && is_decimal(src_[p + 1])) return EscapeProblem::kOctal;
      out.push_back('\0');
      ++p;
      return EscapeProblem::kNone;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7':
      return EscapeProblem::kOctal;
    case '8': case '9':
      return EscapeProblem::kEightNine;
    default: {
      std::size_t i = p;
      char32_t cp = utf8::decode(src_, i);
      if (cp != 0x2028 && cp != 0x2029) out.append(src_.substr(p, i - p));  // else a line continuation
      p = static_cast<uint32_t>(i);
      return EscapeProblem::kNone;
    }
  }
}

// pos_ is at the opening quote. chunk marks the start of the current plain run, copied into out
// only once an escape has been seen, so an escape-free string is a view between the quotes. CR and
// LF end it with an error at the opening quote, while U+2028 and U+2029 pass as ordinary bytes.
void Lexer::scan_string(Token& tok, char quote) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t start = pos_;
  uint32_t p = pos_ + 1;
  std::string out;
  bool escaped = false;
  uint32_t chunk = p;
  while (true) {
    if (p >= n) fail(start, messages::kInvalidOrUnexpectedToken);
    char c = src_[p];
    if (c == quote) break;
    if (c == '\n' || c == '\r') fail(start, messages::kInvalidOrUnexpectedToken);
    if (c != '\\') {
      ++p;
      continue;
    }
    if (!escaped) escaped = true;
    out.append(src_.substr(chunk, p - chunk));
    uint32_t at = p;
    ++p;
    if (p >= n) fail(start, messages::kInvalidOrUnexpectedToken);
    // Each fail throws, so no case falls through into the next.
    switch (decode_escape(p, out)) {
      case EscapeProblem::kNone: break;
      case EscapeProblem::kHex: fail(at, messages::kInvalidHexEscapeSequence);
      case EscapeProblem::kUnicode: fail(at, messages::kInvalidUnicodeEscapeSequence);
      case EscapeProblem::kCodePointRange: fail(at, messages::kUndefinedCodePoint);
      case EscapeProblem::kOctal: fail(at, messages::kStrictOctalEscape);
      case EscapeProblem::kEightNine: fail(at, messages::kStrictEightNineEscape);
    }
    chunk = p;
  }
  // Appends the plain run between the last escape and the closing quote.
  if (escaped) out.append(src_.substr(chunk, p - chunk));
  tok.type = T::String;
  tok.start = start;
  tok.end = p + 1;
  tok.escaped = escaped;
  tok.value = escaped ? keep(std::move(out)) : src_.substr(start + 1, p - start - 1);
  pos_ = p + 1;
}

// Scans one template piece from body_start up to a closing '`', which sets tail, or up to '${'.
// The cooked text turns CR and CRLF into LF and decodes escapes; escaped records that it differs
// from the raw source.
void Lexer::scan_template_chunk(Token& tok, uint32_t body_start) {
  // tok.start is set by the caller: the '`' or the '}' that opens the chunk.
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t p = body_start;
  std::string out;
  bool invalid = false;
  bool changed = false;
  uint32_t chunk = p;
  auto flush = [&] { out.append(src_.substr(chunk, p - chunk)); };
  while (true) {
    if (p >= n) fail(tok.start, messages::kUnterminatedTemplate);
    char c = src_[p];
    if (c == '`') {
      tok.tail = true;
      break;
    }
    if (c == '$' && p + 1 < n && src_[p + 1] == '{') {
      tok.tail = false;
      break;
    }
    if (c == '\r') {
      flush();
      changed = true;
      out.push_back('\n');
      ++p;
      if (p < n && src_[p] == '\n') ++p;
      chunk = p;
      continue;
    }
    if (c != '\\') {
      ++p;
      continue;
    }
    flush();
    changed = true;
    ++p;
    if (p >= n) fail(tok.start, messages::kUnterminatedTemplate);
    // A bad escape makes the cooked value undefined; the raw text stands.
    if (decode_escape(p, out) != EscapeProblem::kNone) {
      // A failed decode writes nothing and leaves p on the character after the backslash, so ++p
      // steps over that one character and the scan goes on; the cooked text is discarded anyway.
      invalid = true;
      ++p;
    }
    chunk = p;
  }
  flush();
  tok.type = T::Template;
  tok.cooked_invalid = invalid;
  tok.escaped = changed;
  // An invalid chunk gets an empty value with cooked_invalid set; its raw text is still in the
  // source range of the token.
  tok.value = invalid ? std::string_view() : (changed ? keep(std::move(out)) : src_.substr(body_start, p - body_start));
  // end is past the '`', or past both characters of '${', e.g. 4 for a chunk `a${ that starts at
  // 0.
  tok.end = tok.tail ? p + 1 : p + 2;
  pos_ = tok.end;
}

void Lexer::rescan_template(Token& tok) {
  // tok is the '}' that closes a substitution.
  tok.escaped = false;
  tok.cooked_invalid = false;
  // tok.start is the '}' itself, so the body starts one byte after it and pos_ ends up at the new
  // chunk's end.
  scan_template_chunk(tok, tok.start + 1);
}

// Rereads from the '/' at tok.start, so a token lexed as '/' or '/=' becomes one whole literal.
// Inside a class a '/' does not end the body, and a backslash takes the next whole code point; any
// line terminator, raw or after a backslash, or the end of the source is reported at the opening
// slash.
void Lexer::rescan_regex(Token& tok) {
  const uint32_t n = static_cast<uint32_t>(src_.size());
  uint32_t start = tok.start;
  uint32_t p = start + 1;
  bool in_class = false;
  while (true) {
    if (p >= n) fail(start, format(messages::kRegExp, messages::kRegExpMissingSlash));
    unsigned char c = static_cast<unsigned char>(src_[p]);
    if (c == '\n' || c == '\r') fail(start, format(messages::kRegExp, messages::kRegExpMissingSlash));
    if (c == 0xE2) {
      std::size_t i = p;
      if (is_line_terminator(utf8::decode(src_, i))) fail(start, format(messages::kRegExp, messages::kRegExpMissingSlash));
    }
    if (c == '\\') {
      ++p;
      if (p >= n) fail(start, format(messages::kRegExp, messages::kRegExpMissingSlash));
      unsigned char d = static_cast<unsigned char>(src_[p]);
      if (d == '\n' || d == '\r') fail(start, format(messages::kRegExp, messages::kRegExpMissingSlash));
      if (d == 0xE2) {
        std::size_t i = p;
        if (is_line_terminator(utf8::decode(src_, i))) fail(start, format(messages::kRegExp, messages::kRegExpMissingSlash));
      }
      std::size_t i = p;
      utf8::decode(src_, i);
      p = static_cast<uint32_t>(i);
      continue;
    }
    // Classes do not nest: a second '[' inside one changes nothing and the first ']' ends it.
    if (c == '[') in_class = true;
    else if (c == ']') in_class = false;
    else if (c == '/' && !in_class) break;
    std::size_t i = p;
    utf8::decode(src_, i);
    p = static_cast<uint32_t>(i);
  }
  uint32_t body_end = p;
  ++p;
  uint32_t flags_start = p;
  // Flags are taken as identifier characters, so any letters reach validate_regexp, e.g. /a/gq
  // arrives with flags "gq"; a backslash in the flags is rejected here.
  while (p < n) {
    unsigned char c = static_cast<unsigned char>(src_[p]);
    if (c < 0x80) {
      if (c == '\\') fail(p, messages::kInvalidRegExpFlags);
      if (!ascii_id_part(c)) break;
      ++p;
    } else {
      std::size_t i = p;
      if (!is_id_part(utf8::decode(src_, i))) break;
      p = static_cast<uint32_t>(i);
    }
  }
  std::string_view body = src_.substr(start + 1, body_end - start - 1);
  std::string_view flags = src_.substr(flags_start, p - flags_start);
  std::string problem = validate_regexp(body, flags);
  // An empty result means pattern and flags are accepted; otherwise the returned text is the error
  // message.
  if (!problem.empty()) fail(start, problem);
  tok.type = T::Regex;
  tok.end = p;
  // value holds the body only; the flags lie in the source between the closing slash and tok.end.
  tok.value = body;
  pos_ = p;
}

void Lexer::next(Token& tok) {
  // Every per-token field is reset first because tok is reused across calls and each scanner sets
  // only the fields it needs.
  tok.nl_before = skip_trivia();
  tok.kw = Kw::None;
  tok.escaped = false;
  tok.tail = false;
  tok.cooked_invalid = false;
  tok.value = {};
  const uint32_t n = static_cast<uint32_t>(src_.size());
  tok.start = pos_;
  if (pos_ >= n) {
    tok.type = T::Eof;
    tok.end = pos_;
    return;
  }
  unsigned char c = static_cast<unsigned char>(src_[pos_]);
  // at(k) peeks k bytes ahead and yields '\0' past the end, so the punctuator tests never read
  // beyond the source.
  auto at = [&](uint32_t k) -> char { return pos_ + k < n ? src_[pos_ + k] : '\0'; };
  auto punct = [&](T t, uint32_t len) {
    tok.type = t;
    pos_ += len;
    tok.end = pos_;
  };
  // Plain ASCII identifiers are sliced straight from the source; if the run stops at a backslash
  // or a non-ASCII byte, scan_identifier rescans the whole word from pos_.
  if (c < 0x80 && ascii_id_start(c)) {
    // Fast path for plain ASCII identifiers.
    uint32_t p = pos_ + 1;
    while (p < n && static_cast<unsigned char>(src_[p]) < 0x80 && ascii_id_part(static_cast<unsigned char>(src_[p]))) ++p;
    if (p >= n || (src_[p] != '\\' && static_cast<unsigned char>(src_[p]) < 0x80)) {
      tok.type = T::Ident;
      tok.end = p;
      tok.value = src_.substr(pos_, p - pos_);
      tok.kw = lookup_keyword(tok.value);
      pos_ = p;
      return;
    }
    scan_identifier(tok, false);
    return;
  }
  switch (c) {
    case '{': return punct(T::LBrace, 1);
    case '}': return punct(T::RBrace, 1);
    case '(': return punct(T::LParen, 1);
    case ')': return punct(T::RParen, 1);
    case '[': return punct(T::LBrack, 1);
    case ']': return punct(T::RBrack, 1);
    case ';': return punct(T::Semi, 1);
    case ',': return punct(T::Comma, 1);
    case ':': return punct(T::Colon, 1);
    case '~': return punct(T::Tilde, 1);
    case '.':
      // A digit after '.' makes a number such as .5; three dots make a spread; otherwise it is
      // member access.
      if (is_decimal(at(1))) return scan_number(tok);
      if (at(1) == '.' && at(2) == '.') return punct(T::Ellipsis, 3);
      return punct(T::Dot, 1);
    case '?':
      if (at(1) == '?') return at(2) == '=' ? punct(T::NullishAssign, 3) : punct(T::Nullish, 2);
      // '?.' followed by a digit stays '?', so a?.5:b reads as a conditional with 0.5.
      if (at(1) == '.' && !is_decimal(at(2))) return punct(T::QDot, 2);
      return punct(T::Question, 1);
    case '<':
      if (at(1) == '<') return at(2) == '=' ? punct(T::ShlAssign, 3) : punct(T::Shl, 2);
      if (at(1) == '=') return punct(T::Le, 2);
      return punct(T::Lt, 1);
    case '>':
      if (at(1) == '>') {
        if (at(2) == '>') return at(3) == '=' ? punct(T::ShrAssign, 4) : punct(T::Shr, 3);
        return at(2) == '=' ? punct(T::SarAssign, 3) : punct(T::Sar, 2);
      }
      if (at(1) == '=') return punct(T::Ge, 2);
      return punct(T::Gt, 1);
    case '=':
      if (at(1) == '=') return at(2) == '=' ? punct(T::StrictEq, 3) : punct(T::Eq, 2);
      if (at(1) == '>') return punct(T::Arrow, 2);
      return punct(T::Assign, 1);
    case '!':
      if (at(1) == '=') return at(2) == '=' ? punct(T::StrictNe, 3) : punct(T::Ne, 2);
      return punct(T::Bang, 1);
    case '+':
      if (at(1) == '+') return punct(T::Inc, 2);
      if (at(1) == '=') return punct(T::PlusAssign, 2);
      return punct(T::Plus, 1);
    case '-':
      if (at(1) == '-') return punct(T::Dec, 2);
      if (at(1) == '=') return punct(T::MinusAssign, 2);
      return punct(T::Minus, 1);
    case '*':
      if (at(1) == '*') return at(2) == '=' ? punct(T::StarStarAssign, 3) : punct(T::StarStar, 2);
      if (at(1) == '=') return punct(T::StarAssign, 2);
      return punct(T::Star, 1);
    case '/':
      if (at(1) == '=') return punct(T::SlashAssign, 2);
      // A '/' is division here; only the parser knows where a regular expression may start, and it
      // calls rescan_regex.
      return punct(T::Slash, 1);
    case '%':
      if (at(1) == '=') return punct(T::PercentAssign, 2);
      return punct(T::Percent, 1);
    case '&':
      if (at(1) == '&') return at(2) == '=' ? punct(T::AndAndAssign, 3) : punct(T::AndAnd, 2);
      if (at(1) == '=') return punct(T::AmpAssign, 2);
      return punct(T::Amp, 1);
    case '|':
      if (at(1) == '|') return at(2) == '=' ? punct(T::OrOrAssign, 3) : punct(T::OrOr, 2);
      if (at(1) == '=') return punct(T::PipeAssign, 2);
      return punct(T::Pipe, 1);
    case '^':
      if (at(1) == '=') return punct(T::CaretAssign, 2);
      return punct(T::Caret, 1);
    case '\'':
    case '"':
      return scan_string(tok, static_cast<char>(c));
    case '`':
      tok.start = pos_;
      return scan_template_chunk(tok, pos_ + 1);
    case '#':
      // '#' starts a private name; scan_identifier fails if no identifier character follows.
      return scan_identifier(tok, true);
    case '\\':
      return scan_identifier(tok, false);
    default:
      break;
  }
  // Digits and non-ASCII identifier starts are checked after the switch; anything else is an
  // unexpected character.
  if (is_decimal(static_cast<char>(c))) return scan_number(tok);
  if (c >= 0x80) {
    std::size_t i = pos_;
    char32_t cp = utf8::decode(src_, i);
    if (is_id_start(cp)) return scan_identifier(tok, false);
  }
  fail(pos_, messages::kInvalidOrUnexpectedToken);
}

// Separators are dropped first; radix literals are converted through hexadecimal and decimal ones
// by from_chars, which rounds correctly.
double numeric_value(std::string_view raw) {
  std::string s;
  s.reserve(raw.size() + 1);
  for (char c : raw)
    if (c != '_') s.push_back(c);
  if (s.size() > 1 && s[0] == '0' && ((s[1] | 0x20) == 'x' || (s[1] | 0x20) == 'o' || (s[1] | 0x20) == 'b')) {
    char k = static_cast<char>(s[1] | 0x20);
    std::string hex;
    if (k == 'x') {
      hex = s.substr(2);
    } else {
      // Regroup the bits into hexadecimal digits, so that one correctly rounded
      // conversion handles every radix.
      int bits = k == 'o' ? 3 : 1;
      // Each octal digit becomes three bits and each binary digit one; the string is left-padded
      // to a multiple of four and regrouped, e.g. 0o17 gives 001111, padded to 00001111, read as
      // hex 0f, which is 15.
      std::string bin;
      for (std::size_t i = 2; i < s.size(); ++i) {
        int v = s[i] - '0';
        for (int b = bits - 1; b >= 0; --b) bin.push_back(static_cast<char>('0' + ((v >> b) & 1)));
      }
      while (bin.size() % 4) bin.insert(bin.begin(), '0');
      for (std::size_t i = 0; i < bin.size(); i += 4) {
        int v = (bin[i] - '0') * 8 + (bin[i + 1] - '0') * 4 + (bin[i + 2] - '0') * 2 + (bin[i + 3] - '0');
        hex.push_back("0123456789abcdef"[v]);
      }
    }
    double v = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), v, std::chars_format::hex);
    return v;
  }
  // .5 becomes 0.5, and a dot with no digit after it is removed, so 5. reads as 5 and 5.e3 as 5e3.
  if (!s.empty() && s[0] == '.') s.insert(s.begin(), '0');
  auto dot = s.find('.');
  if (dot != std::string::npos && (dot + 1 == s.size() || !is_decimal(s[dot + 1]))) s.erase(dot, 1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // On a range error the result is 0 when the text has no nonzero digit or a negative exponent,
  // and infinity otherwise, e.g. 1e-400 gives 0 and 1e400 infinity.
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero.
    bool tiny = s.find_first_of("123456789") == std::string::npos;
    auto e = s.find_first_of("eE");
    if (e != std::string::npos && s[e + 1] == '-') tiny = true;
    return tiny ? 0.0 : __builtin_huge_val();
  }
  return v;
}

}  // namespace velmo::js
