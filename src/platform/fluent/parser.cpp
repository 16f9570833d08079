// Recursive descent over the bytes of the source. Errors are thrown inside
// the parser (the first one ends the parse) and returned as a value.
#include "platform/fluent/parser.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/fluent/messages.h"
#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/unicode/utf8.h"

namespace velmo::fluent {

// Kinds that carry an argument go through format, which fills the `{}` of their text; the others
// copy their text unchanged. The trailing empty return is reached only for a value outside the
// listed enumerators.
std::string ParseError::message() const {
  namespace m = messages;
  switch (kind) {
    case ErrorKind::ExpectedToken: return format(m::kExpectedToken, argument);
    case ErrorKind::ExpectedCharRange: return format(m::kExpectedCharRange, argument);
    case ErrorKind::ExpectedMessageField: return format(m::kExpectedMessageField, argument);
    case ErrorKind::ExpectedTermField: return format(m::kExpectedTermField, argument);
    case ErrorKind::ForbiddenCallee: return std::string(m::kForbiddenCallee);
    case ErrorKind::MissingDefaultVariant: return std::string(m::kMissingDefaultVariant);
    case ErrorKind::MissingValue: return std::string(m::kMissingValue);
    case ErrorKind::MultipleDefaultVariants: return std::string(m::kMultipleDefaultVariants);
    case ErrorKind::MessageReferenceAsSelector: return std::string(m::kMessageReferenceAsSelector);
    case ErrorKind::TermReferenceAsSelector: return std::string(m::kTermReferenceAsSelector);
    case ErrorKind::MessageAttributeAsSelector: return std::string(m::kMessageAttributeAsSelector);
    case ErrorKind::TermAttributeAsPlaceable: return std::string(m::kTermAttributeAsPlaceable);
    case ErrorKind::UnterminatedStringLiteral: return std::string(m::kUnterminatedStringLiteral);
    case ErrorKind::PositionalArgumentFollowsNamed: return std::string(m::kPositionalArgumentFollowsNamed);
    case ErrorKind::DuplicatedNamedArgument: return format(m::kDuplicatedNamedArgument, argument);
    case ErrorKind::UnknownEscapeSequence: return std::string(m::kUnknownEscapeSequence);
    case ErrorKind::InvalidUnicodeEscapeSequence: return format(m::kInvalidUnicodeEscapeSequence, argument);
    case ErrorKind::UnbalancedClosingBrace: return std::string(m::kUnbalancedClosingBrace);
    case ErrorKind::ExpectedInlineExpression: return std::string(m::kExpectedInlineExpression);
    case ErrorKind::ExpectedSimpleExpressionAsSelector: return std::string(m::kExpectedSimpleExpressionAsSelector);
    case ErrorKind::ExpectedLiteral: return std::string(m::kExpectedLiteral);
    case ErrorKind::NestedTooDeeply: return format(m::kNestedTooDeeply, argument);
  }
  return {};
}

namespace {

// These tests are ASCII only, so no byte of a multi-byte UTF-8 character can start or continue an
// identifier.
inline bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_ident_char(char c) noexcept { return is_alpha(c) || is_digit(c) || c == '-' || c == '_'; }

// Where a text element stopped, and so what role the next one plays.
enum class Termination : uint8_t { LineFeed, CrLf, PlaceableStart, Eof };
// InitialLineStart is text on the same line as the `=`, LineStart a line read after a line feed,
// whose indentation counts, and Continuation text after a placeable or a CR LF.
enum class Role : uint8_t { InitialLineStart, LineStart, Continuation };

// One parser reads one text. The cursor p_ moves forward over src_, depth_ counts the open braces
// and parentheses, and pieces_ is a scratch stack that nested patterns share. Every syntax error
// is thrown as a ParseError.
class Parser {
 public:
  explicit Parser(std::string_view src, std::size_t max_nesting = limits::kMaxFluentNesting)
      : src_(src), n_(src.size()), max_nesting_(max_nesting) {}

  // Each loop turn reads one entry. A single `#` comment is held back until the next entry shows
  // whether it attaches. With errors_ set, a throw is caught and the error is recorded with the
  // span it spoiled, then reading resumes at the next entry start. Without errors_, the throw is
  // passed on to parse_resource.
  Resource parse() {
    Resource res;
    skip_blank_block();
    Comment pending;  // a `#` block that may belong to the next entry
    bool has_pending = false;
    // The number of blank lines read after the held comment; any nonzero count keeps the comment
    // standalone.
    std::size_t blank_after_pending = 0;
    auto flush_pending = [&] {
      if (!has_pending) return;
      res.body.push_back({EntryKind::Comment, res.comments.size()});
      res.comments.push_back(std::move(pending));
      has_pending = false;
    };
    while (p_ < n_) {
      std::size_t entry_start = p_;
      try {
        parse_entry(res, pending, has_pending, blank_after_pending, flush_pending);
      } catch (ParseError& e) {
        if (!errors_) throw;
        // The throw skipped the leave() calls of every placeable still open, so the count must
        // restart from zero.
        depth_ = 0;
        // A comment held before the failed entry is kept as a standalone Comment entry rather than
        // being lost.
        flush_pending();
        skip_to_next_entry_start(entry_start);
        e.entry = Span{entry_start, p_};
        errors_->push_back(std::move(e));
      }
      blank_after_pending = skip_blank_block();
    }
    flush_pending();
    return res;
  }

  // Collect errors instead of stopping at the first.
  void collect_errors(std::vector<ParseError>* errors) noexcept { errors_ = errors; }

 private:
  std::string_view src_;
  std::size_t n_;
  std::size_t p_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_nesting_;
  std::vector<ParseError>* errors_ = nullptr;

  template <class Flush>
  void parse_entry(Resource& res, Comment& pending, bool& has_pending, std::size_t blank_after_pending,
                   Flush& flush_pending) {
    // body keeps the order of the entries, and each body item pairs a kind with an index into the
    // matching vector (comments, terms or messages).
    std::size_t entry_start = p_;
    {
      char c = src_[p_];
      if (c == '#') {
        int level = 0;
        Comment comment = get_comment(level);
        // An earlier held comment goes into the body first, so the new one does not overwrite it.
        flush_pending();
        if (level == 1) {
          pending = std::move(comment);
          has_pending = true;
        } else {
          // Level 2 (`##`) and level 3 (`###`) comments never attach and go straight into the
          // body.
          res.body.push_back({level == 2 ? EntryKind::GroupComment : EntryKind::ResourceComment, res.comments.size()});
          res.comments.push_back(std::move(comment));
        }
      } else {
        // For example, "# note\nkey = v" gives the message a comment, but "# note\n\nkey = v"
        // gives a Comment entry followed by a bare Message.
        bool attach = has_pending && blank_after_pending == 0;
        if (!attach) flush_pending();
        if (c == '-') {
          Term t = get_term(entry_start);
          if (attach) t.comment = std::move(pending), has_pending = false;
          res.body.push_back({EntryKind::Term, res.terms.size()});
          res.terms.push_back(std::move(t));
        } else {
          Message m = get_message(entry_start);
          if (attach) m.comment = std::move(pending), has_pending = false;
          res.body.push_back({EntryKind::Message, res.messages.size()});
          res.messages.push_back(std::move(m));
        }
      }
    }
  }

  // After an error in the entry that began at `junk_start`: back to the last
  // line end read past that start (so a following entry that the failed one
  // ran into is not lost), then on to the next line that begins with a
  // letter, "-" or "#".
  void skip_to_next_entry_start(std::size_t junk_start) noexcept {
    // Example: in "a = {\nb = 2" the failure comes at the end, the last newline lies past
    // junk_start, and the loop then stops at the "b" of the following line.
    std::size_t last_line_end = src_.substr(0, p_).rfind('\n');
    if (last_line_end != std::string_view::npos && last_line_end > junk_start) p_ = last_line_end;
    while (p_ < n_) {
      if (src_[p_++] != '\n') continue;
      // Lines that start with a space, ".", "[" or "}" are passed over as part of the damaged
      // entry.
      if (p_ < n_ && (is_alpha(src_[p_]) || src_[p_] == '-' || src_[p_] == '#')) break;
    }
  }

  // ---- errors ----

  [[noreturn]] void fail(ErrorKind kind, std::size_t at, std::string argument = {}) {
    throw ParseError{kind, {at, at + 1}, std::move(argument)};
  }
  [[noreturn]] void fail_range(ErrorKind kind, std::size_t start, std::size_t end, std::string argument = {}) {
    throw ParseError{kind, {start, end}, std::move(argument)};
  }

  // One more expression level, opened by the brace or parenthesis at `at`.
  void enter(std::size_t at) {
    // The check comes before the increment. With a limit of 2, "{ { {" fails at the third brace,
    // since depth_ is already 2 when it is entered.
    if (depth_ >= max_nesting_) fail(ErrorKind::NestedTooDeeply, at, std::to_string(max_nesting_));
    ++depth_;
  }
  // This is only reached on success paths; after a throw, parse resets depth_ instead.
  void leave() noexcept { --depth_; }

  // ---- bytes ----

  bool at(char c) const noexcept { return p_ < n_ && src_[p_] == c; }
  bool at_offset(std::size_t i, char c) const noexcept { return i < n_ && src_[i] == c; }
  bool take(char c) noexcept {
    if (!at(c)) return false;
    ++p_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) fail(ErrorKind::ExpectedToken, p_, std::string(1, c));
  }
  // A lone CR is not a line end here; only LF or CR LF counts.
  bool is_eol() const noexcept { return at('\n') || (at('\r') && at_offset(p_ + 1, '\n')); }
  bool skip_eol() noexcept {
    if (at('\n')) {
      ++p_;
      return true;
    }
    if (at('\r') && at_offset(p_ + 1, '\n')) {
      p_ += 2;
      return true;
    }
    return false;
  }
  std::size_t skip_blank_inline() noexcept {
    std::size_t start = p_;
    while (p_ < n_ && src_[p_] == ' ') ++p_;
    return p_ - start;
  }
  // Blank lines; returns how many.
  std::size_t skip_blank_block() noexcept {
    // A final line of spaces with no line end is not consumed: p_ returns to its start. For
    // example, "  \n\n  x" counts 2 and leaves p_ before the spaces of "  x".
    std::size_t count = 0;
    while (true) {
      std::size_t start = p_;
      skip_blank_inline();
      if (!skip_eol()) {
        p_ = start;
        return count;
      }
      ++count;
    }
  }
  // Spaces and line ends.
  void skip_blank() noexcept {
    // Used inside braces, where line ends are free whitespace.
    while (p_ < n_) {
      char c = src_[p_];
      if (c == ' ' || c == '\n') {
        ++p_;
      } else if (c == '\r' && at_offset(p_ + 1, '\n')) {
        p_ += 2;
      } else {
        break;
      }
    }
  }

  // ---- entries ----

  Comment get_comment(int& level) {
    // Up to three hashes are read per line, and consecutive lines of the same level form one
    // comment. A line of another level, or one with no hash, ends the comment. On the first line,
    // "####" or "#x" fails, because no space follows the hashes that were read. Stored line spans
    // exclude the "# " prefix and the line end.
    Comment comment;
    level = 0;
    while (p_ < n_) {
      std::size_t line_start = p_;
      int line_level = 0;
      while (line_level < 3 && take('#')) ++line_level;
      if (line_level == 0 || (level != 0 && line_level != level)) {
        p_ = line_start;
        break;
      }
      if (p_ == n_ || is_eol()) {
        // A line that is only hashes records an empty span at its end.
        comment.lines.push_back({p_, p_});
      } else if (take(' ')) {
        std::size_t start = p_;
        while (p_ < n_ && !is_eol()) ++p_;
        comment.lines.push_back({start, p_});
      } else if (level == 0) {
        fail(ErrorKind::ExpectedToken, p_, " ");
      } else {
        p_ = line_start;  // a line such as "#x" starts the next entry
        break;
      }
      level = line_level;
      skip_eol();
    }
    return comment;
  }

  Span get_identifier() {
    // An identifier is an ASCII letter followed by letters, digits, "-" or "_".
    if (p_ >= n_ || !is_alpha(src_[p_])) fail(ErrorKind::ExpectedCharRange, p_, "a-zA-Z");
    return identifier_rest();
  }
  // At an identifier's first letter, already checked.
  Span identifier_rest() noexcept {
    std::size_t start = p_++;
    while (p_ < n_ && is_ident_char(src_[p_])) ++p_;
    return {start, p_};
  }

  Message get_message(std::size_t entry_start) {
    Message m;
    // The value may be absent when attributes follow. "key =\n    .title = T" is valid, but a lone
    // "key =" fails ExpectedMessageField over the whole entry.
    m.id = get_identifier();
    skip_blank_inline();
    expect('=');
    m.value = get_pattern();
    // Lets attributes begin after blank lines that the pattern left unread.
    skip_blank_block();
    m.attributes = get_attributes();
    if (!m.value && m.attributes.empty())
      fail_range(ErrorKind::ExpectedMessageField, entry_start, p_, std::string(text(m.id)));
    return m;
  }

  Term get_term(std::size_t entry_start) {
    Term t;
    // The leading "-" is part of the entry, but the stored id span starts after it.
    expect('-');
    t.id = get_identifier();
    skip_blank_inline();
    expect('=');
    skip_blank_inline();
    std::optional<Pattern> value = get_pattern();
    skip_blank_block();
    t.attributes = get_attributes();
    // Attributes are read before this check, so the error span covers them as well.
    if (!value) fail_range(ErrorKind::ExpectedTermField, entry_start, p_, std::string(text(t.id)));
    t.value = std::move(*value);
    return t;
  }

  // Attribute lines: every line whose first non-blank character is `.`.
  std::vector<Attribute> get_attributes() {
    // Each line that is not an attribute is rewound to its start, so the caller still sees its
    // indentation. An attribute with no value fails MissingValue.
    std::vector<Attribute> attributes;
    while (true) {
      std::size_t line_start = p_;
      skip_blank_inline();
      if (!take('.')) {
        p_ = line_start;
        break;
      }
      Attribute a;
      a.id = get_identifier();
      skip_blank_inline();
      expect('=');
      std::optional<Pattern> value = get_pattern();
      if (!value) fail(ErrorKind::MissingValue, p_);
      a.value = std::move(*value);
      attributes.push_back(std::move(a));
    }
    return attributes;
  }

  std::string_view text(Span s) const noexcept { return src_.substr(s.start, s.end - s.start); }

  // ---- patterns ----

  struct TextPiece {
    // start and end are byte offsets that still include the indentation. indent is its width in
    // spaces, and it is stripped only from LineStart pieces.
    std::size_t start, end, indent;
    Role role;
  };

  // After indentation, these bytes begin an attribute, a closing brace, a variant key or a default
  // marker. They therefore end the pattern instead of continuing it.
  static bool is_pattern_continuation(char c) noexcept { return c != '.' && c != '}' && c != '[' && c != '*'; }

  // Elements of the patterns being read, as found (text keeps its
  // indentation until the common indentation is known). Nested patterns use
  // the part above their enclosing pattern's pieces.
  struct Piece {
    bool is_text;
    TextPiece text;
    PatternElement placeable;
  };
  // Each get_pattern call works above its own base, and its Release guard shrinks the stack back
  // on every exit, thrown errors included.
  std::vector<Piece> pieces_;

  // Bytes that end or interrupt a run of text: 1 for the space, 2 for line
  // ends and braces.
  static constexpr std::array<uint8_t, 256> kTextClass = [] {
    // Ordinary bytes map to 0, so a run of them is consumed by a single tight loop.
    std::array<uint8_t, 256> t{};
    t[' '] = 1;
    t['\n'] = t['\r'] = t['{'] = t['}'] = 2;
    return t;
  }();

  std::optional<Pattern> get_pattern() {
    // The pattern is built in two passes. First, lines are scanned into pieces while the code
    // tracks the smallest indentation of lines that begin with text or a placeable, and the last
    // piece that is not blank. Then that common indentation is removed from LineStart pieces and
    // the trailing blanks are trimmed. The result is nullopt when nothing but blanks was found.
    const std::size_t base = pieces_.size();
    struct Release {
      std::vector<Piece>& v;
      std::size_t base;
      ~Release() { v.resize(base); }
    } release{pieces_, base};
    std::optional<std::size_t> last_non_blank;
    std::optional<std::size_t> common_indent;

    skip_blank_inline();
    Role role = Role::InitialLineStart;
    // A value that starts on the next line: its first line is a LineStart, so that line's
    // indentation also takes part in the minimum.
    if (skip_eol()) {
      skip_blank_block();
      role = Role::LineStart;
    }

    while (p_ < n_) {
      if (at('{')) {
        std::size_t open = p_++;
        // A placeable at column 0 continues the pattern, and it forces the common indentation to
        // 0.
        if (role == Role::LineStart) common_indent = 0;
        PatternElement el;
        el.is_text = false;
        el.expression = std::make_unique<Expression>(get_placeable(open));
        el.span = {open, p_};
        // Indices are kept relative to base, so they survive nested patterns pushing onto pieces_.
        last_non_blank = pieces_.size() - base;
        pieces_.push_back({false, {}, std::move(el)});
        role = Role::Continuation;
        continue;
      }
      std::size_t slice_start = p_;
      std::size_t indent = 0;
      if (role == Role::LineStart) {
        indent = skip_blank_inline();
        if (p_ >= n_) break;
        char b = src_[p_];
        if (indent == 0) {
          // Only a blank line (LF or CR LF) continues an unindented pattern; a lone CR is text.
          if (!is_eol()) break;
        } else if (!is_pattern_continuation(b)) {
          p_ = slice_start;
          break;
        }
      }
      // One line of text, or up to a placeable.
      bool non_blank = false;
      std::size_t end = 0;
      Termination term = Termination::Eof;
      while (true) {
        if (p_ >= n_) {
          end = p_;
          term = Termination::Eof;
          break;
        }
        char b = src_[p_];
        uint8_t cls = kTextClass[static_cast<unsigned char>(b)];
        if (cls == 0) {
          non_blank = true;
          ++p_;
          while (p_ < n_ && kTextClass[static_cast<unsigned char>(src_[p_])] == 0) ++p_;
        } else if (b == ' ') {
          ++p_;
        } else if (b == '\n') {
          ++p_;
          end = p_;
          term = Termination::LineFeed;
          break;
        } else if (b == '\r' && at_offset(p_ + 1, '\n')) {
          end = p_;
          ++p_;
          term = Termination::CrLf;
          break;
        } else if (b == '{') {
          end = p_;
          term = Termination::PlaceableStart;
          break;
        } else if (b == '}') {
          fail(ErrorKind::UnbalancedClosingBrace, p_);
        } else {
          non_blank = true;
          ++p_;
        }
      }
      if (role == Role::LineStart && !non_blank && term == Termination::PlaceableStart) {
        // The indentation of a line that opens with a placeable counts
        // towards the common indentation, and what it has beyond that is text.
        common_indent = common_indent ? std::min(*common_indent, indent) : indent;
        pieces_.push_back({true, {slice_start, end, indent, role}, {}});
      } else if (role == Role::LineStart && !non_blank && term == Termination::LineFeed) {
        // A line of spaces inside the pattern is blank: only its line end
        // stays, whatever its indentation beyond the common one.
        pieces_.push_back({true, {end - 1, end, 0, Role::Continuation}, {}});
      } else if (slice_start + indent != end) {
        if (role == Role::LineStart && non_blank)
          common_indent = common_indent ? std::min(*common_indent, indent) : indent;
        // A slice of a line start that held only indentation is not kept.
        if (role != Role::LineStart || non_blank) {
          if (non_blank) last_non_blank = pieces_.size() - base;
          pieces_.push_back({true, {slice_start, end, indent, role}, {}});
        }
      }
      // Only an LF makes the next line a LineStart. After a CR LF, the LF that is still pending is
      // read as Continuation.
      role = term == Termination::LineFeed ? Role::LineStart : Role::Continuation;
    }

    // Patterns with only blanks and line ends yield nothing, and callers report that as a missing
    // value.
    if (!last_non_blank) return std::nullopt;
    auto text_start = [&](const TextPiece& t) {
      if (t.role != Role::LineStart) return t.start;
      // For example, indent 6 with a common indentation of 4 starts 4 bytes in. InitialLineStart
      // text keeps its start, because the spaces after "=" were already skipped.
      return t.start + (common_indent ? std::min(t.indent, *common_indent) : t.indent);
    };
    // The text at the end loses its trailing spaces and line ends, lone CRs
    // included, as the reference reads it; a text left empty is dropped and
    // the one before it trimmed in turn (the pattern itself stays, maybe empty).
    std::size_t count = *last_non_blank + 1;
    std::size_t last_end = 0;
    // Example: "key = a\n\n" gives the pieces "a\n" and "\n". last_non_blank limits count to 1,
    // and the trim turns "a\n" into "a". When the last element is a placeable, the loop stops at
    // once and last_end is never used.
    while (count > 0 && pieces_[base + count - 1].is_text) {
      const TextPiece& t = pieces_[base + count - 1].text;
      const std::size_t start = text_start(t);
      std::size_t end = t.end;
      while (end > start && (src_[end - 1] == ' ' || src_[end - 1] == '\n' || src_[end - 1] == '\r')) --end;
      if (end > start) {
        last_end = end;
        break;
      }
      --count;
    }
    Pattern pattern;
    pattern.elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      Piece& piece = pieces_[base + i];
      if (!piece.is_text) {
        pattern.elements.push_back(std::move(piece.placeable));
        continue;
      }
      const TextPiece& t = piece.text;
      const std::size_t start = text_start(t);
      const std::size_t end = i + 1 == count ? last_end : t.end;
      if (start == end) continue;  // an indentation that the common one took whole
      PatternElement el;
      el.is_text = true;
      el.span = {start, end};
      pattern.elements.push_back(std::move(el));
    }
    return pattern;
  }

  // ---- expressions ----

  // After the `{` at `open`.
  Expression get_placeable(std::size_t open) {
    // The depth is counted before anything inside is read, so the nesting error points at the
    // opening brace.
    enter(open);
    skip_blank();
    Expression e = get_expression();
    skip_blank();
    expect('}');
    leave();
    return e;
  }

  Expression get_expression() {
    // Selector rules: "{ -t.attr }" fails on its own, yet "-t.attr" may select. Message references
    // and nested placeables may never select. Plain term references select neither.
    Expression e;
    e.inline_expression = get_inline_expression(false);
    skip_blank();
    const InlineExpression& sel = e.inline_expression;
    if (!at('-') || !at_offset(p_ + 1, '>')) {
      if (sel.kind == InlineKind::TermReference && sel.attribute) fail(ErrorKind::TermAttributeAsPlaceable, p_);
      return e;
    }
    switch (sel.kind) {
      case InlineKind::MessageReference:
        // fail never returns, so no case falls through to the next.
        fail(sel.attribute ? ErrorKind::MessageAttributeAsSelector : ErrorKind::MessageReferenceAsSelector, p_);
      case InlineKind::TermReference:
        if (!sel.attribute) fail(ErrorKind::TermReferenceAsSelector, p_);
        break;
      case InlineKind::StringLiteral:
      case InlineKind::NumberLiteral:
      case InlineKind::VariableReference:
      case InlineKind::FunctionReference:
        break;
      case InlineKind::Placeable:
        fail(ErrorKind::ExpectedSimpleExpressionAsSelector, p_);
    }
    p_ += 2;  // ->
    skip_blank_inline();
    // After "->" only spaces may remain on the line, followed by a line end.
    if (!skip_eol()) fail(ErrorKind::ExpectedCharRange, p_, "\n | \r\n");
    skip_blank();
    e.is_select = true;
    e.variants = get_variants();
    return e;
  }

  std::vector<Variant> get_variants() {
    // Each variant opens with "[" or "*[". A number key starts with a digit or "-", and any other
    // key is an identifier. The value pattern ends at a line that, after its indentation, starts
    // with "[", "*" or "}". Having no variants at all also fails MissingDefaultVariant.
    std::vector<Variant> variants;
    bool has_default = false;
    while (at('*') || at('[')) {
      bool is_default = take('*');
      if (is_default) {
        // The second default is reported just after its "*".
        if (has_default) fail(ErrorKind::MultipleDefaultVariants, p_);
        has_default = true;
      }
      expect('[');
      Variant v;
      skip_blank();
      if (p_ < n_ && (is_digit(src_[p_]) || src_[p_] == '-')) {
        v.key_kind = VariantKeyKind::NumberLiteral;
        v.key = get_number_literal();
      } else {
        v.key_kind = VariantKeyKind::Identifier;
        v.key = get_identifier();
      }
      skip_blank();
      expect(']');
      std::optional<Pattern> value = get_pattern();
      if (!value) fail(ErrorKind::MissingValue, p_);
      v.value = std::move(*value);
      v.is_default = is_default;
      variants.push_back(std::move(v));
      skip_blank();
    }
    if (!has_default) fail(ErrorKind::MissingDefaultVariant, p_);
    return variants;
  }

  void skip_digits() {
    std::size_t start = p_;
    while (p_ < n_ && is_digit(src_[p_])) ++p_;
    if (p_ == start) fail(ErrorKind::ExpectedCharRange, p_, "0-9");
  }

  // The form is an optional "-", then digits, then an optional "." with digits. "1." and a lone
  // "-" both fail, while ".5" is not taken as a number here.
  Span get_number_literal() {
    std::size_t start = p_;
    take('-');
    skip_digits();
    if (take('.')) skip_digits();
    return {start, p_};
  }

  void skip_unicode_escape(std::size_t length) {
    std::size_t start = p_;
    for (std::size_t k = 0; k < length && p_ < n_ && is_hex(src_[p_]); ++k) ++p_;
    if (p_ - start == length) return;
    // The digits read and the character that stopped them.
    std::size_t end = p_ < n_ ? p_ + utf8::sequence_length(static_cast<unsigned char>(src_[p_])) : p_;
    if (end > n_) end = n_;
    fail(ErrorKind::InvalidUnicodeEscapeSequence, p_, std::string(src_.substr(start, end - start)));
  }

  // only_literal is set for the values of named arguments, which allow only strings and numbers.
  InlineExpression get_inline_expression(bool only_literal) {
    InlineExpression e;
    if (p_ >= n_) fail(only_literal ? ErrorKind::ExpectedLiteral : ErrorKind::ExpectedInlineExpression, p_);
    char c = src_[p_];
    if (c == '"') {
      ++p_;
      std::size_t start = p_;
      while (p_ < n_) {
        char b = src_[p_];
        if (b == '\\') {
          // A backslash at the very end reads as '\0' and fails as an unknown escape.
          char next = p_ + 1 < n_ ? src_[p_ + 1] : '\0';
          // Only \\ and \" escape: a "\{" would be refused by every runtime that reads
          // the compiled text.
          if (next == '\\' || next == '"') {
            p_ += 2;
          } else if (next == 'u' || next == 'U') {
            p_ += 2;
            skip_unicode_escape(next == 'u' ? 4 : 6);
          } else {
            fail(ErrorKind::UnknownEscapeSequence, p_);
          }
        } else if (b == '"') {
          break;
        } else if (b == '\n') {
          // A string cannot span lines. Reaching the end of the text instead leaves the loop, and
          // the expect('"') below then fails.
          fail(ErrorKind::UnterminatedStringLiteral, p_);
        } else {
          ++p_;
        }
      }
      expect('"');
      e.kind = InlineKind::StringLiteral;
      // The span excludes the quotes and keeps its escapes raw; the resolver decodes them.
      e.value = {start, p_ - 1};
      return e;
    }
    if (is_digit(c)) {
      e.kind = InlineKind::NumberLiteral;
      e.value = get_number_literal();
      return e;
    }
    if (only_literal && c != '-') fail(ErrorKind::ExpectedLiteral, p_);
    if (c == '-') {
      // "-" followed by a letter starts a term reference. Any other "-" starts a negative number,
      // so in a named value "-abc" fails with "0-9".
      if (!only_literal && p_ + 1 < n_ && is_alpha(src_[p_ + 1])) {
        ++p_;
        e.kind = InlineKind::TermReference;
        e.value = identifier_rest();
        if (take('.')) e.attribute = get_identifier();
        e.arguments = get_call_arguments();
        return e;
      }
      e.kind = InlineKind::NumberLiteral;
      e.value = get_number_literal();
      return e;
    }
    if (c == '$') {
      ++p_;
      e.kind = InlineKind::VariableReference;
      e.value = get_identifier();
      return e;
    }
    if (is_alpha(c)) {
      // With parentheses this is a call, whose name may use only capitals, digits, "_" and "-".
      // "NUMBER($n)" is accepted and "number($n)" fails ForbiddenCallee. Without parentheses it is
      // a message reference, with an optional attribute.
      e.value = identifier_rest();
      e.arguments = get_call_arguments();
      if (e.arguments) {
        if (!is_callee(text(e.value))) fail(ErrorKind::ForbiddenCallee, p_);
        e.kind = InlineKind::FunctionReference;
        return e;
      }
      e.kind = InlineKind::MessageReference;
      if (take('.')) e.attribute = get_identifier();
      return e;
    }
    if (c == '{') {
      std::size_t open = p_++;
      e.kind = InlineKind::Placeable;
      e.expression = std::make_unique<Expression>(get_placeable(open));
      e.braces = {open, p_};
      return e;
    }
    fail(ErrorKind::ExpectedInlineExpression, p_);
  }

  static bool is_callee(std::string_view name) noexcept {
    for (char c : name)
      if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-')) return false;
    return true;
  }

  std::unique_ptr<CallArguments> get_call_arguments() {
    // The blanks before a missing "(" are restored, so they stay for the caller to handle.
    std::size_t before = p_;
    skip_blank();
    if (!at('(')) {
      p_ = before;
      return nullptr;
    }
    std::size_t open = p_++;
    enter(open);
    auto args = std::make_unique<CallArguments>();
    skip_blank();
    while (p_ < n_ && !at(')')) {
      InlineExpression e = get_inline_expression(false);
      bool named = false;
      // Only a bare identifier can name an argument. "F(a.b: 1)" stops at the ":", because
      // expect(')') is reached without a comma.
      if (e.kind == InlineKind::MessageReference && !e.attribute) {
        skip_blank();
        if (at(':')) {
          named = true;
          std::string_view name = text(e.value);
          for (const NamedArgument& a : args->named)
            if (text(a.name) == name) fail(ErrorKind::DuplicatedNamedArgument, p_, std::string(name));
          ++p_;
          skip_blank();
          NamedArgument a;
          a.name = e.value;
          a.value = get_inline_expression(true);
          args->named.push_back(std::move(a));
        }
      }
      if (!named) {
        if (!args->named.empty()) fail(ErrorKind::PositionalArgumentFollowsNamed, p_);
        args->positional.push_back(std::move(e));
      }
      skip_blank();
      // After a comma, a ")" ends the loop, so "F($a, )" is accepted.
      if (!take(',')) break;  // arguments are separated by commas
      skip_blank();
    }
    expect(')');
    args->parens = {open, p_};
    leave();
    return args;
  }
};

}  // namespace

RecoveredResource parse_resource_recovering(std::shared_ptr<const std::string> source) {
  // A null source is read as empty text. The default nesting limit applies.
  if (!source) source = std::make_shared<const std::string>();
  RecoveredResource out;
  Parser parser(*source);
  parser.collect_errors(&out.errors);
  out.resource = parser.parse();
  // The resource holds the shared text, which keeps its spans valid for as long as the resource
  // exists.
  out.resource.source = std::move(source);
  return out;
}

// The first error is returned in place of any resource; no partial result survives it.
Expected<Resource, ParseError> parse_resource(std::shared_ptr<const std::string> source, std::size_t max_nesting) {
  if (!source) source = std::make_shared<const std::string>();
  Parser parser(*source, max_nesting);
  try {
    Resource res = parser.parse();
    res.source = std::move(source);
    return res;
  } catch (ParseError& e) {
    return unexpected(std::move(e));
  }
}

}  // namespace velmo::fluent
