/*
 * Decides which script and style bodies of a formatted template may be sent to an outside
 * formatter, and holds the text tools that the reply check also uses. Each region is tested in a
 * fixed order: protected overlap, unsupported language, UTF-8 validity, template syntax,
 * blankness, a token scan, and finally a leading sentinel. The token scan looks for tokens whose
 * meaning a change of indentation would alter. Bodies that pass every test become requests
 * carrying their dedented text. The rest become notices, except blank bodies, which are dropped
 * without a notice, and invalid UTF-8, which is an error.
 */
#include "velmo_template_formatter/embedded_regions.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/embedded_messages.h"
#include "velmo_template_formatter/protected_lookup.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace msg = embedded_messages;

namespace {

// ---------------------------------------------------------------------------
// The token scan: one forward pass over the body's characters.

using Chars = std::vector<char32_t>;

// CSS reads a form feed as a line break too: a string holding one is a bad
// string to any CSS tokenizer.
bool is_css_line_terminator(char32_t c) noexcept { return c == U'\n' || c == U'\r' || c == U'\f'; }
// ECMAScript counts U+2028 and U+2029 as line terminators, in addition to CR and LF.
bool is_js_line_terminator(char32_t c) noexcept {
  return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}
bool is_quote(char32_t c) noexcept { return c == U'"' || c == U'\''; }
bool is_ascii_letter(char32_t c) noexcept { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }
bool is_identifier_start(char32_t c) noexcept { return is_ascii_letter(c) || c == U'$' || c == U'_'; }
bool is_identifier_part(char32_t c) noexcept { return is_identifier_start(c) || is_ascii_digit(c); }

// Punctuators after which a slash starts a regular expression.
bool is_regex_punctuator(char32_t c) noexcept {
  switch (c) {
    case U'!': case U'%': case U'&': case U'(': case U'*': case U',': case U'/': case U':': case U';':
    case U'=': case U'?': case U'[': case U'^': case U'{': case U'~': case U'|': case U'+': case U'-':
      return true;
    default:
      return false;
  }
}

// Keywords after which a slash begins a regular expression rather than a division, as in return
// /x/.
bool is_regex_keyword(std::u32string_view word) noexcept {
  static constexpr std::u32string_view kKeywords[] = {U"in",   U"new",    U"case",   U"else",   U"void",
                                                      U"throw", U"delete", U"return", U"typeof", U"instanceof"};
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

// A step of the scan: either a whitespace-sensitive token was found, or the
// scan goes on at `next`.
struct Step {
  bool found = false;
  std::size_t next = 0;
};

// Walks the decoded characters once and reports whether any token would change if its lines were
// reindented: a line terminator inside a string, template literal or block comment, an escaped
// line terminator, or, in JavaScript, a substitution that spans lines. It holds a reference to the
// characters, which must outlive it.
class TokenScanner {
 public:
  TokenScanner(const Chars& c, bool javascript) : c_(c), js_(javascript) {}

  bool scan() { return js_ ? scan_javascript() : scan_css(); }

 private:
  const Chars& c_;
  bool js_;

  std::size_t size() const noexcept { return c_.size(); }
  bool at(std::size_t i, char32_t ch) const noexcept { return i < size() && c_[i] == ch; }
  // Chosen per language, so CSS treats a form feed as a break and JavaScript treats U+2028 and
  // U+2029 as breaks.
  bool line_terminator(char32_t c) const noexcept { return js_ ? is_js_line_terminator(c) : is_css_line_terminator(c); }

  // A block comment whose opener is at i. Only the characters from i + 2 up to
  // the next-to-last of the text are looked at; an opener with fewer than two
  // characters after it ends the whole scan (next == size()).
  Step block_comment(std::size_t i) const {
    std::size_t k = i + 2;
    if (size() - k < 2) return {false, size()};
    for (; k + 1 < size(); ++k) {
      if (line_terminator(c_[k])) return {true, k};
      if (c_[k] == U'*' && c_[k + 1] == U'/') return {false, k + 2};
    }
    return {false, size()};
  }

  // A backslash at k inside a string-like token: found before a line
  // terminator, otherwise both characters are skipped.
  Step escape(std::size_t k) const {
    if (k + 1 < size() && line_terminator(c_[k + 1])) return {true, k};
    return {false, k + 2};
  }

  // A quoted token whose opening quote is at i.
  Step quoted(std::size_t i) const {
    const char32_t quote = c_[i];
    std::size_t k = i + 1;
    while (k < size()) {
      const char32_t ch = c_[k];
      // Any line terminator inside a string or template literal is found, because the indent
      // prefix would end up inside the literal's value.
      if (line_terminator(ch)) return {true, k};
      if (ch == U'\\') {
        Step s = escape(k);
        if (s.found) return s;
        k = s.next;
        continue;
      }
      if (ch == quote) return {false, k + 1};
      // Only backtick literals have substitutions; a found result from inside one ends the
      // literal's scan too.
      if (quote == U'`' && ch == U'$' && at(k + 1, U'{')) {
        Step s = substitution(k + 2);
        if (s.found) return s;
        k = s.next;
        continue;
      }
      ++k;
    }
    return {false, size()};
  }

  // A division slash at i: found when a quote or backtick follows on its line.
  bool quote_follows_on_line(std::size_t i) const {
    // A quote after a division slash on the same line is reported instead of scanned, because the
    // slash's reading decides whether the quote opens a string.
    for (std::size_t k = i + 1; k < size() && !line_terminator(c_[k]); ++k)
      if (is_quote(c_[k]) || c_[k] == U'`') return true;
    return false;
  }

  // A regular-expression literal whose slash is at i; a line terminator or
  // the end of the text ends it early.
  std::size_t regex_literal(std::size_t i) const {
    // in_class keeps a slash inside brackets from ending the literal, as in /[/]/; ASCII letters
    // after the closing slash are taken as flags.
    bool in_class = false;
    std::size_t k = i + 1;
    while (k < size()) {
      const char32_t ch = c_[k];
      // Stopping at a line terminator is not a find; the caller resumes the scan at the
      // terminator.
      if (line_terminator(ch)) return k;
      if (ch == U'\\') {
        k += 2;
        continue;
      }
      if (ch == U'[') in_class = true;
      else if (ch == U']') in_class = false;
      else if (ch == U'/' && !in_class) {
        ++k;
        while (k < size() && is_ascii_letter(c_[k])) ++k;
        return k;
      }
      ++k;
    }
    return size();
  }

  // Tokens whose handling is the same at the top level and inside a template
  // substitution: identifiers, numbers, increments and punctuators. Returns
  // the position after the token.
  std::size_t plain_token(std::size_t i, bool& regex_allowed, bool& after_dot) const {
    const char32_t ch = c_[i];
    if (is_identifier_start(ch)) {
      std::size_t k = i + 1;
      while (k < size() && is_identifier_part(c_[k])) ++k;
      // A keyword opens a regex slot unless it follows a dot, so in obj.return / 2 the slash is a
      // division; any other identifier closes the slot.
      regex_allowed = !after_dot && is_regex_keyword(std::u32string_view(c_.data() + i, k - i));
      after_dot = false;
      return k;
    }
    if (is_ascii_digit(ch)) {
      std::size_t k = i + 1;
      while (k < size() && (is_identifier_part(c_[k]) || c_[k] == U'.') && c_[k] != U'$') ++k;
      regex_allowed = false;
      after_dot = false;
      return k;
    }
    // An increment leaves regex_allowed as it was: after a++ the slash in a++ / b still divides.
    if ((ch == U'+' || ch == U'-') && at(i + 1, ch)) {
      after_dot = false;
      return i + 2;
    }
    if (is_regex_punctuator(ch)) {
      regex_allowed = true;
      after_dot = false;
    } else if (ch == U'.') {
      regex_allowed = false;
      after_dot = true;
    } else if (ch == U'#') {
      regex_allowed = false;
    } else {
      regex_allowed = false;
      after_dot = false;
    }
    return i + 1;
  }

  // A template substitution starting after "${": nested JavaScript in which a
  // line break, a backtick, a line comment or the end of the text is found.
  Step substitution(std::size_t i) const {
    // Inside the braces a line break, a nested backtick, a line comment, an unterminated block
    // comment or reaching the end of the text all count as found.
    std::size_t depth = 1;
    bool regex_allowed = true;
    bool after_dot = false;
    std::size_t k = i;
    while (k < size()) {
      const char32_t ch = c_[k];
      // Whitespace here excludes line terminators, which the next branch reports.
      if (ch == U'\t' || ch == U'\f' || ch == U' ') {
        ++k;
      } else if (line_terminator(ch) || ch == U'`') {
        return {true, k};
      } else if (is_quote(ch)) {
        Step s = quoted(k);
        if (s.found) return s;
        k = s.next;
        regex_allowed = false;
        after_dot = false;
      } else if (ch == U'{') {
        ++depth;
        regex_allowed = true;
        after_dot = false;
        ++k;
      } else if (ch == U'}') {
        // Only the brace that matches the opening one ends the substitution; inner braces from
        // object literals or blocks are tracked by depth.
        if (depth == 1) return {false, k + 1};
        --depth;
        regex_allowed = false;
        after_dot = false;
        ++k;
      } else if (ch == U'/') {
        if (at(k + 1, U'/')) return {true, k};
        if (at(k + 1, U'*')) {
          Step s = block_comment(k);
          if (s.found || s.next >= size()) return {true, k};
          k = s.next;
        } else if (regex_allowed) {
          k = regex_literal(k);
          regex_allowed = false;
          after_dot = false;
        } else {
          if (quote_follows_on_line(k)) return {true, k};
          k = plain_token(k, regex_allowed, after_dot);
        }
      } else {
        k = plain_token(k, regex_allowed, after_dot);
      }
    }
    return {true, size()};
  }

  // At the top level line breaks are ordinary whitespace; only tokens that contain one matter.
  bool scan_javascript() const {
    bool regex_allowed = true;
    bool after_dot = false;
    std::size_t k = 0;
    while (k < size()) {
      const char32_t ch = c_[k];
      if (ch == U'\t' || ch == U'\f' || ch == U' ' || is_js_line_terminator(ch)) {
        ++k;
      } else if (is_quote(ch) || ch == U'`') {
        Step s = quoted(k);
        if (s.found) return true;
        k = s.next;
        regex_allowed = false;
        after_dot = false;
      } else if (ch == U'/' && at(k + 1, U'/')) {
        k += 2;
        while (k < size() && !is_js_line_terminator(c_[k])) ++k;
      } else if (ch == U'/' && at(k + 1, U'*')) {
        Step s = block_comment(k);
        if (s.found) return true;
        k = s.next;
      } else if (ch == U'/' && regex_allowed) {
        k = regex_literal(k);
        regex_allowed = false;
        after_dot = false;
      } else if (ch == U'/') {
        if (quote_follows_on_line(k)) return true;
        k = plain_token(k, regex_allowed, after_dot);
      } else {
        k = plain_token(k, regex_allowed, after_dot);
      }
    }
    return false;
  }

  // CSS has no regular expressions or template literals, so only strings, comments and escapes are
  // scanned, and every other character advances the scan by one.
  bool scan_css() const {
    std::size_t k = 0;
    while (k < size()) {
      const char32_t ch = c_[k];
      Step s{false, k + 1};
      if (is_quote(ch)) s = quoted(k);
      else if (ch == U'/' && at(k + 1, U'*')) s = block_comment(k);
      else if (ch == U'\\') s = escape(k);
      if (s.found) return true;
      k = s.next;
    }
    return false;
  }
};

// Reserving the byte count gives an upper bound, since each character takes at least one byte.
Chars decode_chars(std::string_view text) {
  Chars out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(utf8::decode(text, i));
  return out;
}

bool is_indent_byte(char c) noexcept { return c == ' ' || c == '\t'; }

// Numbered by the region's position among all regions, so skipped regions still use up numbers: a
// script followed by a style gives script-body-0 and style-body-1.
std::string region_id(const EmbeddedRegion& region, std::size_t position) {
  return std::string(region.element == 1 ? "style-body-" : "script-body-") + std::to_string(position);
}

}  // namespace

// Example: the text "\n    a\n      b\n  \n" keeps only its second and third lines, finds a common
// indent of 4 and returns "a\n  b".
std::string dedent_embedded_body(std::string_view text) {
  std::string buffer;
  std::string_view normalized = normalize_newlines(text, buffer);
  std::vector<std::string_view> lines;
  for (std::size_t from = 0;;) {
    std::size_t nl = normalized.find('\n', from);
    if (nl == std::string_view::npos) {
      lines.push_back(normalized.substr(from));
      break;
    }
    lines.push_back(normalized.substr(from, nl - from));
    from = nl + 1;
  }
  std::size_t first = 0;
  std::size_t last = lines.size();
  while (first < last && is_ascii_blank(lines[first])) ++first;
  while (last > first && is_ascii_blank(lines[last - 1])) --last;
  // A body that is blank throughout gives an empty string, which reframing turns into an empty
  // replacement.
  if (first == last) return {};

  std::size_t common = std::string_view::npos;
  std::size_t total = 0;
  for (std::size_t i = first; i < last; ++i) {
    total += lines[i].size() + 1;
    if (is_ascii_blank(lines[i])) continue;
    std::size_t indent = 0;
    while (indent < lines[i].size() && is_indent_byte(lines[i][indent])) ++indent;
    // Spaces and tabs each count as one byte of indent, so a line led by one tab and one led by
    // two spaces share an indent of 1.
    common = std::min(common, indent);
  }
  std::string out;
  out.reserve(total);
  for (std::size_t i = first; i < last; ++i) {
    if (i != first) out.push_back('\n');
    std::string_view line = lines[i];
    // A blank interior line shorter than the common indent is kept as it is; every other line
    // loses exactly the common number of bytes.
    out.append(line.size() < common ? line : line.substr(common));
  }
  return out;
}

bool scan_whitespace_sensitive_tokens(std::string_view text, std::uint8_t language) {
  Chars chars = decode_chars(text);
  // Language 0, JavaScript, gets the JavaScript scan; any other value gets the CSS scan.
  return TokenScanner(chars, language == 0).scan();
}

bool has_language_sentinel(std::string_view text, std::uint8_t language) {
  // A leading byte-order mark counts as a sentinel in every language.
  if (text.starts_with("\xEF\xBB\xBF")) return true;
  if (language == 0) return text.starts_with("#!");
  // For bodies that are not JavaScript, the first eight bytes must be @ followed by charset in any
  // ASCII case, and offset 8 must be a character boundary.
  if (text.size() < 8 || !utf8::is_boundary(text, 8) || text[0] != '@') return false;
  static constexpr std::string_view kCharset = "charset";
  for (std::size_t i = 0; i < kCharset.size(); ++i) {
    char c = text[i + 1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kCharset[i]) return false;
  }
  return true;
}

FResult<EmbeddedClassification> classify_embedded_regions(std::string_view formatted,
                                                          const std::vector<EmbeddedRegion>& regions,
                                                          const std::vector<ProtectedRange>& protected_ranges,
                                                          std::string_view newline) {
  EmbeddedClassification out;
  ProtectedLookup protection(protected_ranges);
  for (std::size_t position = 0; position < regions.size(); ++position) {
    const EmbeddedRegion& region = regions[position];
    const auto language = static_cast<std::uint8_t>(region.language);
    auto notice = [&](std::string_view code, std::string_view message) {
      out.notices.push_back(
          EmbeddedNotice{std::string(message), region_id(region, position), std::string(code), language});
    };
    // Protection is tested first, so a protected body is reported as suppressed even if its
    // language or bytes would also be refused.
    if (protection.overlaps(region.start, region.end)) {
      notice(msg::kSuppressedCode, msg::kSuppressed);
      continue;
    }
    if (region.language == BodyLanguage::Other) {
      notice(msg::kLanguageUnsupportedCode, msg::kAlternateLanguage);
      continue;
    }
    // Unlike the other tests, this one stops the whole classification with a source error over the
    // body.
    if (!is_well_formed_range(formatted, region.start, region.end))
      return unexpected(source_error(region.start, region.end, std::string(msg::kNotValidSource)));
    std::string_view body = formatted.substr(static_cast<std::size_t>(region.start),
                                             static_cast<std::size_t>(region.end - region.start));
    // The pass's flag and the raw delimiters in the body each send the body to a notice on their
    // own.
    if (region.has_template_expressions || body.find("{{") != std::string_view::npos ||
        body.find("{#") != std::string_view::npos) {
      notice(msg::kInterpolationUnsupportedCode, msg::kInterpolation);
      continue;
    }
    // A blank body yields neither a request nor a notice.
    if (is_ascii_blank(body)) continue;
    if (scan_whitespace_sensitive_tokens(body, language)) {
      notice(msg::kLanguageUnsupportedCode, msg::kMultilineToken);
      continue;
    }
    // Sentinels are tested on the dedented text, so leading blank lines and common indentation
    // cannot hide one.
    std::string dedented = dedent_embedded_body(body);
    if (has_language_sentinel(dedented, language)) {
      notice(msg::kLanguageUnsupportedCode, msg::kLanguageSentinel);
      continue;
    }
    // The request's indent is two more than the element's; reframe_provider_text indents body
    // lines by it and puts the end tag at it minus two.
    out.requests.push_back(EmbeddedRequest{region_id(region, position), std::string(body), std::move(dedented),
                                           std::string(newline), ByteRange{region.start, region.end},
                                           region.indent + 2, language, region.element});
  }
  return out;
}

}  // namespace velmo::template_formatter
