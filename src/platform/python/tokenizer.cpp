/*
 * Splits Python source into tokens with half-open byte ranges, checking the encoding, indentation,
 * brackets, numbers, string prefixes and identifier characters along the way. run() alternates
 * between two scanners: while the top frame is an f-string or t-string body or format specifier,
 * scan_literal reads literal text; otherwise next_token reads an ordinary token, also inside a
 * replacement field. Ordinary brackets and field braces share one bracket stack, and a field frame
 * records its height, so a '}' or ':' at that height ends the field or starts its specifier. Each
 * scanner returns false after storing the first error, which ends the run.
 */
#include "platform/python/tokenizer.h"

#include <cstring>
#include <optional>

#include "platform/limits.h"
#include "platform/python/messages.h"
#include "platform/strings.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace velmo::python {

namespace {

// ASCII-only tests; bytes of 0x80 and above are taken into names by scan_name and checked there as
// code points.
bool is_ascii_ident_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ascii_ident_char(unsigned char c) { return is_ascii_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Keyword {
  std::string_view text;
  Tok kind;
};
// Reserved words with no role in an expression share KwOther, so they still never tokenise as
// names.
constexpr Keyword kKeywords[] = {
    {"False", Tok::KwFalse}, {"None", Tok::KwNone}, {"True", Tok::KwTrue}, {"and", Tok::KwAnd},
    {"as", Tok::KwOther}, {"assert", Tok::KwOther}, {"async", Tok::KwAsync}, {"await", Tok::KwAwait},
    {"break", Tok::KwOther}, {"class", Tok::KwOther}, {"continue", Tok::KwOther}, {"def", Tok::KwOther},
    {"del", Tok::KwOther}, {"elif", Tok::KwOther}, {"else", Tok::KwElse}, {"except", Tok::KwOther},
    {"finally", Tok::KwOther}, {"for", Tok::KwFor}, {"from", Tok::KwFrom}, {"global", Tok::KwOther},
    {"if", Tok::KwIf}, {"import", Tok::KwOther}, {"in", Tok::KwIn}, {"is", Tok::KwIs},
    {"lambda", Tok::KwLambda}, {"nonlocal", Tok::KwOther}, {"not", Tok::KwNot}, {"or", Tok::KwOr},
    {"pass", Tok::KwOther}, {"raise", Tok::KwOther}, {"return", Tok::KwOther}, {"try", Tok::KwOther},
    {"while", Tok::KwOther}, {"with", Tok::KwOther}, {"yield", Tok::KwYield},
};

Tok keyword_kind(std::string_view word) {
  // Every entry is 2 to 8 bytes long, so other lengths skip the linear search; "x" becomes a Name
  // at once.
  if (word.size() < 2 || word.size() > 8) return Tok::Name;
  for (const auto& k : kKeywords)
    if (k.text == word) return k.kind;
  return Tok::Name;
}

// String prefix letters -> flags, or -1 when the letters are not a prefix.
int prefix_flags(std::string_view p) {
  // No accepted combination has more than two letters.
  if (p.size() > 2) return -1;
  int flags = 0;
  int seen_r = 0, seen_b = 0, seen_u = 0, seen_f = 0, seen_t = 0;
  for (char c : p) {
    // OR-ing 0x20 folds ASCII upper case to lower, so "Rb" and "rB" both give raw|bytes; digits
    // and '_' fall to the default case.
    switch (c | 0x20) {
      case 'r': ++seen_r; flags |= kTokRaw; break;
      case 'b': ++seen_b; flags |= kTokBytes; break;
      case 'u':
        ++seen_u;
        // Only a lower-case u marks the literal's kind in the tree.
        if (c == 'u') flags |= kTokUnicode;
        break;
      case 'f': ++seen_f; flags |= kTokFormatted; break;
      case 't': ++seen_t; flags |= kTokTemplate; break;
      default: return -1;
    }
  }
  // Repeated letters, u combined with anything, and more than one of b, f and t are all rejected:
  // "rr", "ur" and "bf" return -1, while "U" alone is accepted with no flags.
  if (seen_r > 1 || seen_b > 1 || seen_u > 1 || seen_f > 1 || seen_t > 1) return -1;
  if (seen_u && p.size() > 1) return -1;
  if (seen_b + seen_f + seen_t > 1) return -1;
  return flags;
}

// One level of f-string or t-string state. Body is the literal text, Field is the expression
// between braces, and Spec is the format specifier after a top-level ':'. A Field and its Spec
// copy quote, size, flags and start from their Body, so errors can still name the enclosing
// string.
struct Frame {
  enum Type : std::uint8_t { Body, Spec, Field } type;
  char quote = '\'';
  std::uint8_t qsize = 1;
  std::uint8_t flags = 0;       // string flags of the enclosing f-string
  std::uint32_t start = 0;      // Body: position of the string start
  std::size_t paren_level = 0;  // Field: size of the bracket stack with its '{'
};

class Tokenizer {
 public:
  // When comments is false, comments are skipped without making a token.
  Tokenizer(std::string_view src, bool comments) : s_(src), n_(src.size()), comments_(comments) {}

  Expected<std::vector<Token>, ParseError> run() {
    // Offsets are stored as 32-bit values, so longer input is refused before any token is made.
    if (n_ > 0xFFFFFFF0u) return fail(0, 0, messages::kSourceTooLong);
    // A result other than the source length marks the first invalid byte, which is reported as a
    // one-byte range.
    if (auto bad = utf8::first_invalid(s_); bad != n_) return fail(bad, bad + 1, messages::kInvalidUtf8);
    // Rejecting NUL bytes here lets at() use '\0' to mean past the end.
    if (s_.find('\0') != std::string_view::npos) {
      auto z = s_.find('\0');
      return fail(z, z + 1, messages::kNullByte);
    }
    // Only a capacity guess; it does not limit the token count.
    tokens_.reserve(n_ / 3 + 4);
    while (true) {
      // Body and Spec frames are scanned as literal text; an empty stack or a Field frame means
      // ordinary tokens.
      if (!frames_.empty() && frames_.back().type != Frame::Field) {
        if (!scan_literal()) return unexpected(std::move(*error_));
        continue;
      }
      if (!next_token()) return unexpected(std::move(*error_));
      // done_ is set only after EndMarker has been emitted.
      if (done_) break;
    }
    return std::move(tokens_);
  }

 private:
  ParseError make_error(std::size_t a, std::size_t b, std::string_view msg) {
    return ParseError{std::string(msg), std::uint32_t(a), std::uint32_t(b)};
  }
  Unexpected<ParseError> fail(std::size_t a, std::size_t b, std::string_view msg) {
    return unexpected(make_error(a, b, msg));
  }
  // Stores the error and returns false, so scanners can end with "return set_error(...)" and run()
  // moves error_ out.
  bool set_error(std::size_t a, std::size_t b, std::string_view msg) {
    error_ = make_error(a, b, msg);
    return false;
  }
  void emit(Tok kind, std::size_t a, std::size_t b, std::uint8_t flags = 0) {
    tokens_.push_back(Token{kind, flags, std::uint32_t(a), std::uint32_t(b)});
    // Marks the logical line as non-empty, which decides whether a Newline token follows it.
    line_has_tokens_ = true;
  }
  // Leaves line_has_tokens_ alone, so a comment-only line gives no Newline.
  void emit_comment(std::size_t a, std::size_t b) {
    if (comments_) tokens_.push_back(Token{Tok::Comment, 0, std::uint32_t(a), std::uint32_t(b)});
  }
  std::size_t line_of(std::size_t pos) const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < pos && i < n_; ++i) {
      if (s_[i] == '\n') ++line;
      else if (s_[i] == '\r' && !(i + 1 < n_ && s_[i + 1] == '\n')) ++line;
    }
    return line;
  }
  char at(std::size_t i) const { return i < n_ ? s_[i] : '\0'; }
  bool in_field() const { return !frames_.empty() && frames_.back().type == Frame::Field; }

  // Skips blank lines and checks indentation at the start of a logical line.
  bool line_start() {
    while (true) {
      std::size_t col = 0, p = pos_;
      bool continued = false;
      while (p < n_) {
        // Reset on each character, so only a continuation that is the last thing before the end of
        // input counts.
        continued = false;
        char c = s_[p];
        if (c == ' ') ++col;
        else if (c == '\t') col = (col / 8 + 1) * 8;
        else if (c == '\f') col = 0;
        else if (c == '\\' && (at(p + 1) == '\n' || at(p + 1) == '\r')) {
          // A continuation: the indentation goes on on the next line.
          p += (at(p + 1) == '\r' && at(p + 2) == '\n') ? 2 : 1;
          continued = true;
        } else break;
        ++p;
      }
      if (p >= n_) {
        // Input that ends after a line continuation is an error. Trailing whitespace is an error
        // only once tokens_ is non-empty, so an all-blank source is accepted.
        if (continued) return set_error(p, p, messages::kUnexpectedEof);
        if (col > 0 && !tokens_.empty()) return set_error(pos_, p, messages::kUnexpectedIndent);
        pos_ = p;
        return true;
      }
      char c = s_[p];
      if (c == '#' || c == '\n' || c == '\r') {
        // Blank or comment-only line.
        std::size_t hash = p;
        while (p < n_ && s_[p] != '\n' && s_[p] != '\r') ++p;
        if (c == '#') emit_comment(hash, p);
        // Consumes the line ending, with \r\n taken as one, then loops to measure the next line;
        // no Newline is emitted for it.
        if (p < n_) p += (s_[p] == '\r' && at(p + 1) == '\n') ? 2 : 1;
        pos_ = p;
        continue;
      }
      // Any positive column before the first token is an error, so "\tx" fails at column 8.
      if (col > 0) return set_error(pos_, p, messages::kUnexpectedIndent);
      pos_ = p;
      return true;
    }
  }

  bool next_token() {
    // Indentation is checked only at the start of a logical line outside brackets; inside
    // brackets, line breaks are plain whitespace.
    if (at_line_start_ && parens_.empty()) {
      at_line_start_ = false;
      line_has_tokens_ = false;
      if (!line_start()) return false;
    }
    // Skip blanks, comments and continuations.
    while (pos_ < n_) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\f') {
        ++pos_;
      } else if (c == '#') {
        std::size_t hash = pos_;
        while (pos_ < n_ && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
        emit_comment(hash, pos_);
      } else if (c == '\\') {
        // A backslash must be followed by a line ending, and a continuation that reaches the end
        // of input is an error.
        char d = at(pos_ + 1);
        if (d == '\n') pos_ += 2;
        else if (d == '\r') pos_ += at(pos_ + 2) == '\n' ? 3 : 2;
        else if (pos_ + 1 >= n_) return set_error(pos_, pos_ + 1, messages::kUnexpectedEof);
        else return set_error(pos_ + 1, pos_ + 2, messages::kAfterContinuation);
        if (pos_ >= n_) return set_error(pos_, pos_, messages::kUnexpectedEof);
      } else if (c == '\n' || c == '\r') {
        std::size_t a = pos_;
        pos_ += (c == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
        // Inside brackets the line ending is skipped and scanning goes on.
        if (parens_.empty()) {
          // Newline is emitted only for lines that produced a token, and it spans the line-ending
          // bytes.
          if (line_has_tokens_) emit(Tok::Newline, a, pos_);
          at_line_start_ = true;
          line_has_tokens_ = false;
          return true;
        }
      } else {
        break;
      }
    }
    if (pos_ >= n_) {
      // With a bracket still open at the end of input, inside an f-string the innermost
      // unterminated string is reported from its start; otherwise the last opened bracket is
      // reported.
      if (!parens_.empty()) {
        auto [ch, p] = parens_.back();
        if (!frames_.empty()) {
          // Inside an f-string field the string itself is unterminated.
          for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
            if (it->type == Frame::Body)
              return set_error(it->start, n_, it->qsize == 3 ? messages::kUnterminatedTripleFString
                                                             : messages::kUnterminatedFString);
        }
        return set_error(p, p + 1, format(messages::kNeverClosed, ch));
      }
      // The last line needs no line ending: if it had tokens, it gets a zero-width Newline, and
      // EndMarker follows.
      if (line_has_tokens_) emit(Tok::Newline, n_, n_);
      emit(Tok::EndMarker, n_, n_);
      done_ = true;
      return true;
    }
    std::size_t a = pos_;
    unsigned char c = static_cast<unsigned char>(s_[pos_]);
    // Any non-ASCII byte starts a name; its code points are checked in scan_name.
    if (is_ascii_ident_start(c) || c >= 0x80) return scan_name();
    // ".5" is a number, while a "." before a non-digit is left to scan_operator.
    if (is_digit(char(c)) || (c == '.' && is_digit(at(pos_ + 1)))) return scan_number();
    if (c == '\'' || c == '"') return scan_string(a, 0);
    return scan_operator();
  }

  bool scan_name() {
    std::size_t a = pos_;
    bool ascii = true;
    while (pos_ < n_) {
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (is_ascii_ident_char(c)) ++pos_;
      else if (c >= 0x80) {
        ascii = false;
        ++pos_;
      } else break;
    }
    std::string_view word = s_.substr(a, pos_ - a);
    // An ASCII word right before a quote may be a string prefix. rb'x' becomes one String token
    // starting at r, but ab'x' fails prefix_flags and gives the Name ab followed by a separate
    // string.
    if (ascii && pos_ < n_ && (s_[pos_] == '\'' || s_[pos_] == '"')) {
      int flags = prefix_flags(word);
      if (flags >= 0) return scan_string(a, std::uint8_t(flags));
    }
    // Non-ASCII words are checked one code point at a time: the first must be '_' or XID_Start,
    // the rest '_' or XID_Continue. Such words never become keywords.
    if (!ascii) {
      std::size_t i = 0;
      bool first = true;
      while (i < word.size()) {
        std::size_t ci = i;
        char32_t cp = utf8::decode(word, i);
        bool ok = first ? (cp == U'_' || unicode::is_xid_start(cp)) : (cp == U'_' || unicode::is_xid_continue(cp));
        if (!ok) {
          std::size_t ca = a + ci, cb = a + i;
          char buf[16];
          // The bad code point is written as at least four uppercase hex digits; a non-printable
          // one gets a message that omits the character itself.
          std::snprintf(buf, sizeof buf, "%04X", unsigned(cp));
          if (!unicode::is_printable(cp)) return set_error(ca, cb, format(messages::kNonPrintable, buf));
          return set_error(ca, cb, format(messages::kInvalidCharacter, s_.substr(ca, cb - ca), buf));
        }
        first = false;
      }
      emit(Tok::Name, a, pos_);
      return true;
    }
    emit(keyword_kind(word), a, pos_);
    return true;
  }

  // After a number: a letter may only start one of the keywords below.
  bool end_of_number(std::size_t a, const char* kind) {
    // Any identifier character straight after a number is an error unless the text there begins
    // with one of these keywords, so "1if x else 2" is accepted and "1abc" is not.
    unsigned char c = static_cast<unsigned char>(at(pos_));
    if (!(is_ascii_ident_char(c) || c >= 0x80)) return true;
    std::string_view rest = s_.substr(pos_);
    for (std::string_view kw : {"and", "else", "for", "if", "in", "is", "not", "or"})
      if (rest.substr(0, kw.size()) == kw) return true;
    std::size_t b = pos_ + 1;
    while (b < n_ && utf8::is_continuation(static_cast<unsigned char>(s_[b]))) ++b;
    return set_error(a, b, format(messages::kInvalidLiteral, kind));
  }

  // Digits with single underscores between them; returns false on a bad underscore.
  bool decimal_tail(std::size_t a) {
    while (true) {
      while (is_digit(at(pos_))) ++pos_;
      if (at(pos_) != '_') return true;
      ++pos_;
      // "1_000" passes. "1__0" and "1_" fail with a range from the number's start to just after
      // the underscore that lacks a following digit.
      if (!is_digit(at(pos_))) return set_error(a, pos_, format(messages::kInvalidLiteral, "decimal"));
    }
  }

  bool scan_number() {
    std::size_t a = pos_;
    char c = s_[pos_];
    // The prefixes 0x, 0o and 0b, in either case, choose the radix and the name used in messages.
    if (c == '0' && at(pos_ + 1) != '\0' && std::strchr("xob", at(pos_ + 1) | 0x20)) {
      char r = char(at(pos_ + 1) | 0x20);
      int radix = r == 'x' ? 16 : r == 'o' ? 8 : 2;
      const char* kind = r == 'x' ? "hexadecimal" : r == 'o' ? "octal" : "binary";
      pos_ += 2;
      auto is_radix_digit = [&](char d) {
        if (radix == 16) return is_digit(d) || ((d | 0x20) >= 'a' && (d | 0x20) <= 'f');
        if (radix == 8) return d >= '0' && d <= '7';
        return d == '0' || d == '1';
      };
      bool any = false;
      // One underscore may come before each digit group, including right after the prefix. So
      // "0x_1f" is valid, while "0x", "0x1_" and "0x__1" are invalid literals.
      while (true) {
        if (at(pos_) == '_') ++pos_;
        if (!is_radix_digit(at(pos_))) {
          // A decimal digit outside the radix, right after the prefix or an underscore as in
          // "0b2", is named in the message.
          if (is_digit(at(pos_)))
            return set_error(pos_, pos_ + 1, format(messages::kInvalidDigit, at(pos_), kind));
          if (!any || at(pos_ - 1) == '_') return set_error(a, pos_ + (pos_ < n_), format(messages::kInvalidLiteral, kind));
          break;
        }
        while (is_radix_digit(at(pos_))) ++pos_;
        any = true;
        if (at(pos_) != '_') break;
      }
      // The same check after a digit group, as in "0b12" or "0o78".
      if (is_digit(at(pos_))) return set_error(pos_, pos_ + 1, format(messages::kInvalidDigit, at(pos_), kind));
      if (!end_of_number(a, kind)) return false;
      emit(Tok::Number, a, pos_);
      return true;
    }
    bool is_float = false;
    if (c == '.') {
      ++pos_;
      if (!decimal_tail(a)) return false;
      is_float = true;
    } else {
      // Leading zeros are allowed only when every digit is zero or the literal turns out to be a
      // float, exponent or imaginary. So "007" fails, while "000", "0_0", "07.5", "07e1" and "07j"
      // pass.
      bool leading_zero = c == '0';
      if (!decimal_tail(a)) return false;
      bool nonzero = false;
      if (leading_zero)
        for (std::size_t i = a; i < pos_; ++i)
          if (s_[i] != '0' && s_[i] != '_') nonzero = true;
      if (at(pos_) == '.') {
        ++pos_;
        is_float = true;
        // "1." is a float with no fraction digits.
        if (is_digit(at(pos_)) && !decimal_tail(a)) return false;
      }
      char e = at(pos_);
      if (leading_zero && nonzero && !is_float && (e | 0x20) != 'e' && (e | 0x20) != 'j')
        return set_error(a, pos_, messages::kLeadingZeros);
    }
    // An exponent is e, an optional sign, then digits; "1e+" with no digit is an invalid decimal
    // literal.
    if ((at(pos_) | 0x20) == 'e') {
      std::size_t e = pos_;
      char d = at(pos_ + 1);
      if (d == '+' || d == '-') {
        if (!is_digit(at(pos_ + 2))) return set_error(a, pos_ + 2, format(messages::kInvalidLiteral, "decimal"));
        pos_ += 2;
        if (!decimal_tail(a)) return false;
      } else if (is_digit(d)) {
        pos_ += 1;
        if (!decimal_tail(a)) return false;
      } else {
        // Not an exponent: the letter must start a keyword such as `else`.
        pos_ = e;
        // So "1else" yields the Number "1" and leaves else for the next token.
        if (!end_of_number(a, "decimal")) return false;
        emit(Tok::Number, a, pos_);
        return true;
      }
    }
    // A trailing j makes the number imaginary, whether it follows an integer, a float or an
    // exponent.
    if ((at(pos_) | 0x20) == 'j') {
      ++pos_;
      if (!end_of_number(a, "imaginary")) return false;
      emit(Tok::Number, a, pos_);
      return true;
    }
    if (!end_of_number(a, "decimal")) return false;
    emit(Tok::Number, a, pos_);
    return true;
  }

  bool scan_string(std::size_t a, std::uint8_t flags) {
    char q = s_[pos_];
    // Three equal quotes open a triple-quoted string. '' is an empty single-quoted string, because
    // its third character is not a quote.
    std::uint8_t qsize = (at(pos_ + 1) == q && at(pos_ + 2) == q) ? 3 : 1;
    if (qsize == 3) flags |= kTokTriple;
    // F-strings and t-strings emit only their prefix and opening quotes here and push a Body
    // frame; run() then scans their contents piece by piece.
    if (flags & (kTokFormatted | kTokTemplate)) {
      // The limit counts frames, and each nested string level adds at least a Body and a Field.
      if (frames_.size() >= 2 * limits::kMaxPythonNesting)
        return set_error(a, pos_ + qsize, messages::kTooManyNestedFStrings);
      pos_ += qsize;
      emit(Tok::FStringStart, a, pos_, flags);
      Frame f{Frame::Body, q, qsize, flags, std::uint32_t(a), 0};
      frames_.push_back(f);
      return true;
    }
    pos_ += qsize;
    while (true) {
      if (pos_ >= n_) {
        if (qsize == 3)
          return set_error(a, n_, format(messages::kUnterminatedTripleString, line_of(n_)));
        return set_error(a, n_, format(messages::kUnterminatedString, line_of(a)));
      }
      char c = s_[pos_];
      // A backslash skips the next byte, or a \r\n pair, so escaped quotes and escaped line breaks
      // do not end the string. The position is clamped when the backslash is the last byte.
      if (c == '\\') {
        pos_ += (at(pos_ + 1) == '\r' && at(pos_ + 2) == '\n') ? 3 : 2;
        if (pos_ > n_) pos_ = n_;
        continue;
      }
      if (c == q) {
        if (qsize == 1) {
          ++pos_;
          break;
        }
        if (at(pos_ + 1) == q && at(pos_ + 2) == q) {
          pos_ += 3;
          break;
        }
      }
      // A raw line break in a single-quoted string makes it unterminated.
      if ((c == '\n' || c == '\r') && qsize == 1)
        return set_error(a, pos_, format(messages::kUnterminatedString, line_of(a)));
      ++pos_;
    }
    // One token spans the prefix, quotes and body; escapes are not decoded here.
    emit(Tok::String, a, pos_, flags);
    return true;
  }

  // Literal text of an f-string body or format specifier, up to a field, the
  // end of the specifier or the closing quote.
  bool scan_literal() {
    Frame f = frames_.back();
    bool spec = f.type == Frame::Spec;
    bool raw = f.flags & kTokRaw;
    // Middle tokens carry the raw and template bits, plus InSpec inside a format specifier.
    std::uint8_t mflags = std::uint8_t((f.flags & (kTokRaw | kTokTemplate)) | (spec ? kTokInSpec : 0));
    std::size_t a = pos_;
    auto flush = [&] {
      if (pos_ > a) emit(Tok::FStringMiddle, a, pos_, mflags);
    };
    const char* what = f.flags & kTokTemplate ? "t-string" : "f-string";
    while (true) {
      // At the end of input, the innermost enclosing string is reported from its start; an open
      // specifier instead reports a missing '}'.
      if (pos_ >= n_) {
        std::size_t start = 0;
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
          if (it->type == Frame::Body) {
            start = it->start;
            break;
          }
        if (spec) return set_error(a, n_, format(messages::kExpectingBrace, what));
        return set_error(start, n_, format(f.qsize == 3 ? messages::kUnterminatedTripleFormatted
                                                         : messages::kUnterminatedFormatted,
                                           what, line_of(f.qsize == 3 ? n_ : start)));
      }
      char c = s_[pos_];
      // Only the string's own quote closes it, or three of them when triple-quoted. Inside a
      // specifier the quote is an error, because its field is still open.
      if (c == f.quote && (f.qsize == 1 || (at(pos_ + 1) == c && at(pos_ + 2) == c))) {
        if (spec) return set_error(pos_, pos_ + 1, format(messages::kExpectingBrace, what));
        flush();
        emit(Tok::FStringEnd, pos_, pos_ + f.qsize);
        pos_ += f.qsize;
        frames_.pop_back();
        return true;
      }
      // A raw line break makes a single-quoted body unterminated; inside a specifier it gets its
      // own message.
      if ((c == '\n' || c == '\r') && f.qsize == 1) {
        if (spec) return set_error(a, pos_, format(messages::kNewlineInSpecifier, what, what));
        std::size_t start = 0;
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
          if (it->type == Frame::Body) {
            start = it->start;
            break;
          }
        return set_error(start, pos_, format(messages::kUnterminatedFormatted, what, line_of(start)));
      }
      if (c == '\\') {
        char d = at(pos_ + 1);
        // Only the backslash is consumed before a brace, so \{ still opens a field on the next
        // pass.
        if (d == '{' || d == '}') {
          ++pos_;
        } else if (!raw && d == 'N' && at(pos_ + 2) == '{') {
          std::size_t close = s_.find('}', pos_ + 3);
          std::size_t stop = s_.find_first_of(std::string_view("\n\r") , pos_ + 3);
          if (close == std::string_view::npos || (stop != std::string_view::npos && stop < close)) pos_ += 2;
          else pos_ = close + 1;
        } else if (d == '\r' && at(pos_ + 2) == '\n') {
          pos_ += 3;
        } else {
          pos_ += 2;
        }
        if (pos_ > n_) pos_ = n_;
        continue;
      }
      if (c == '{') {
        // In the body, {{ is literal text; in a specifier, { always opens a nested field.
        if (!spec && at(pos_ + 1) == '{') {
          pos_ += 2;
          continue;
        }
        // Opening a field flushes the text before it. It then pushes the '{' on the bracket stack
        // and a Field frame recording the new stack height, so next_token reads the expression.
        flush();
        if (parens_.size() >= limits::kMaxPythonNesting)
          return set_error(pos_, pos_ + 1, messages::kTooManyParentheses);
        emit(Tok::LBrace, pos_, pos_ + 1);
        parens_.push_back({'{', std::uint32_t(pos_)});
        Frame field{Frame::Field, f.quote, f.qsize, f.flags, f.start, parens_.size()};
        frames_.push_back(field);
        ++pos_;
        return true;
      }
      if (c == '}') {
        // A '}' in a specifier closes both the specifier and its field, removing two frames and
        // the field's '{'.
        if (spec) {
          flush();
          emit(Tok::RBrace, pos_, pos_ + 1);
          ++pos_;
          frames_.pop_back();  // the format specifier
          frames_.pop_back();  // its field
          parens_.pop_back();
          return true;
        }
        // In the body, }} is literal text and a single '}' is an error.
        if (at(pos_ + 1) == '}') {
          pos_ += 2;
          continue;
        }
        return set_error(pos_, pos_ + 1, format(messages::kSingleCloseBrace, what));
      }
      ++pos_;
    }
  }

  bool open_bracket(char ch, Tok kind) {
    // Each open bracket records its character and offset for the mismatch and never-closed
    // messages.
    if (parens_.size() >= limits::kMaxPythonNesting) return set_error(pos_, pos_ + 1, messages::kTooManyParentheses);
    parens_.push_back({ch, std::uint32_t(pos_)});
    emit(kind, pos_, pos_ + 1);
    ++pos_;
    return true;
  }

  bool close_bracket(char ch, Tok kind) {
    if (parens_.empty()) return set_error(pos_, pos_ + 1, format(messages::kUnmatched, ch));
    char open = parens_.back().first;
    char want = open == '(' ? ')' : open == '[' ? ']' : '}';
    // When the bracket being closed is a field's own '{', the message names the f-string or
    // t-string instead of the two brackets, as in f"{a)".
    if (want != ch) {
      if (in_field() && parens_.size() == frames_.back().paren_level)
        return set_error(pos_, pos_ + 1, format(messages::kFormattedUnmatched, frames_.back().flags & kTokTemplate ? "t-string" : "f-string", ch));
      return set_error(pos_, pos_ + 1, format(messages::kMismatched, ch, open));
    }
    parens_.pop_back();
    emit(kind, pos_, pos_ + 1);
    ++pos_;
    return true;
  }

  bool scan_operator() {
    std::size_t a = pos_;
    char c = s_[pos_];
    char d = at(pos_ + 1);
    char e = at(pos_ + 2);
    auto op = [&](Tok kind, std::size_t len) {
      pos_ += len;
      emit(kind, a, pos_);
      return true;
    };
    // True when the innermost open bracket is the current field's own '{', so a '}' or ':' there
    // belongs to the f-string.
    bool field_top = in_field() && parens_.size() == frames_.back().paren_level;
    switch (c) {
      case '(': return open_bracket('(', Tok::LPar);
      case '[': return open_bracket('[', Tok::LSqb);
      case '{': return open_bracket('{', Tok::LBrace);
      case ')': return close_bracket(')', Tok::RPar);
      case ']': return close_bracket(']', Tok::RSqb);
      case '}':
        // Ends the field; the run loop then resumes the literal text of the frame below.
        if (field_top) {
          parens_.pop_back();
          frames_.pop_back();
          return op(Tok::RBrace, 1);
        }
        return close_bracket('}', Tok::RBrace);
      case ':':
        // A top-level ':' in a field starts a format specifier. It pushes a Spec copy above the
        // Field, so the specifier's '}' can pop both; ':=' is not recognised there.
        if (field_top) {
          Frame f = frames_.back();
          f.type = Frame::Spec;
          frames_.push_back(f);
          return op(Tok::Colon, 1);
        }
        if (d == '=') return op(Tok::ColonEqual, 2);
        return op(Tok::Colon, 1);
      case ',': return op(Tok::Comma, 1);
      case ';': return op(Tok::Semi, 1);
      case '~': return op(Tok::Tilde, 1);
      case '.':
        if (d == '.' && e == '.') return op(Tok::Ellipsis, 3);
        return op(Tok::Dot, 1);
      // Every augmented assignment operator shares the one AugAssign kind.
      case '+': return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::Plus, 1);
      case '-':
        if (d == '>') return op(Tok::RArrow, 2);
        return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::Minus, 1);
      case '*':
        if (d == '*') return e == '=' ? op(Tok::AugAssign, 3) : op(Tok::DoubleStar, 2);
        return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::Star, 1);
      case '/':
        if (d == '/') return e == '=' ? op(Tok::AugAssign, 3) : op(Tok::DoubleSlash, 2);
        return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::Slash, 1);
      case '%': return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::Percent, 1);
      case '@': return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::At, 1);
      case '&': return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::Amper, 1);
      case '|': return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::VBar, 1);
      case '^': return d == '=' ? op(Tok::AugAssign, 2) : op(Tok::CircumFlex, 1);
      case '=': return d == '=' ? op(Tok::EqEqual, 2) : op(Tok::Equal, 1);
      // A lone '!' is valid only inside a field, as the conversion marker.
      case '!':
        if (d == '=') return op(Tok::NotEqual, 2);
        if (in_field()) return op(Tok::Exclamation, 1);
        return set_error(a, a + 1, messages::kInvalidSyntax);
      case '<':
        if (d == '<') return e == '=' ? op(Tok::AugAssign, 3) : op(Tok::LeftShift, 2);
        if (d == '=') return op(Tok::LessEqual, 2);
        // '<>' is rejected with a two-byte range.
        if (d == '>') return set_error(a, a + 2, messages::kInvalidSyntax);
        return op(Tok::Less, 1);
      case '>':
        if (d == '>') return e == '=' ? op(Tok::AugAssign, 3) : op(Tok::RightShift, 2);
        if (d == '=') return op(Tok::GreaterEqual, 2);
        return op(Tok::Greater, 1);
      default: break;
    }
    unsigned char u = static_cast<unsigned char>(c);
    // Control bytes and DEL get a message with their hex code; any other unknown byte, such as '$'
    // or '?', is plain invalid syntax.
    if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%04X", unsigned(u));
      return set_error(a, a + 1, format(messages::kNonPrintable, buf));
    }
    return set_error(a, a + 1, messages::kInvalidSyntax);
  }

  std::string_view s_;
  std::size_t n_;
  bool comments_ = false;
  std::size_t pos_ = 0;
  bool at_line_start_ = true;
  bool line_has_tokens_ = false;
  bool done_ = false;
  std::vector<Token> tokens_;
  // Open brackets as character and offset pairs. Ordinary brackets and field braces share this
  // stack, so the nesting limit covers both.
  std::vector<std::pair<char, std::uint32_t>> parens_;
  // Stack of f-string states; its top decides which scanner run() calls.
  std::vector<Frame> frames_;
  std::optional<ParseError> error_;
};

}  // namespace

Expected<std::vector<Token>, ParseError> tokenize(std::string_view source) { return Tokenizer(source, false).run(); }

// The same scan, but also emitting Comment tokens; comments never produce Newline tokens.
Expected<std::vector<Token>, ParseError> tokenize_with_comments(std::string_view source) {
  return Tokenizer(source, true).run();
}

// Short names for messages; every other kind is described as "token".
std::string_view token_description(Tok kind) noexcept {
  switch (kind) {
    case Tok::EndMarker: return "end of input";
    case Tok::Newline: return "newline";
    case Tok::Name: return "name";
    case Tok::Number: return "number";
    case Tok::String: return "string";
    case Tok::FStringStart: return "f-string";
    default: return "token";
  }
}

}  // namespace velmo::python
