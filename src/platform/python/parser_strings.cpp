// Literals: numbers, string and bytes concatenation, f-strings and t-strings.
#include "platform/python/literals.h"
#include "platform/python/parser_impl.h"
#include "platform/strings.h"
#include "platform/text/newlines.h"

namespace velmo::python::detail {

// One part of a (possibly concatenated) string: literal text or a field node.
struct Parser::Piece {
  // False when the piece is a replacement field; node then holds the FormattedValue or
  // Interpolation, and text is unused.
  bool literal = true;
  // Set for a `u`-prefixed plain string; joined copies it into the constant's flag from the first
  // piece of each literal run.
  bool unicode_prefix = false;
  std::string text;
  // Source byte range; joined spans a merged constant from the first piece's start to the last
  // piece's end.
  std::uint32_t start = 0, end = 0;
  NodeId node = kNoNode;
};

// Underscores are dropped first, then the literal is classified by its second character and its
// suffix. Example: `0x_FF` becomes `0xFF`, the 'x' selects base 16 and the node text is "255".
// `1_0j` becomes complex 10. `0e5` is no radix integer because 'e' is excluded, so it parses as a
// float.
NodeId Parser::number(const Token& t) {
  std::string_view raw = text(t);
  std::string clean;
  clean.reserve(raw.size());
  for (char c : raw)
    if (c != '_') clean.push_back(c);
  Node n;
  n.kind = Kind::Constant;
  n.start = t.start;
  n.end = t.end;
  // OR with 0x20 lower-cases ASCII letters, so 'J' and 'j' both mark a complex literal.
  char last = char(clean.back() | 0x20);
  // A radix prefix is '0' followed by a letter other than e or j; '0.5', '0e1' and '0j' go on to
  // the later branches.
  if (clean.size() > 1 && clean[0] == '0' && (clean[1] | 0x20) != '.' && std::isalpha(static_cast<unsigned char>(clean[1])) &&
      (clean[1] | 0x20) != 'e' && (clean[1] | 0x20) != 'j') {
    char r = char(clean[1] | 0x20);
    // 'x' gives 16, 'o' gives 8, and any other prefix letter is read as binary.
    int base = r == 'x' ? 16 : r == 'o' ? 8 : 2;
    // Radix digits are counted before conversion, excluding the two prefix characters.
    if (clean.size() - 2 > limits::kMaxPythonRadixIntDigits) fail_at(t, "integer literal is too large");
    n.op = std::uint8_t(ConstantKind::Int);
    n.text = integer_to_decimal(std::string_view(clean).substr(2), base);
  } else if (last == 'j') {
    n.op = std::uint8_t(ConstantKind::Complex);
    // The 'j' suffix is removed so parse_float sees only the number before it.
    clean.pop_back();
    n.number = parse_float(clean);
  } else if (clean.find_first_of(".eE") != std::string::npos) {
    n.op = std::uint8_t(ConstantKind::Float);
    n.number = parse_float(clean);
  } else {
    n.op = std::uint8_t(ConstantKind::Int);
    n.text = integer_to_decimal(clean, 10);
    // Decimal literals are limited by the length of the text integer_to_decimal returns, checked
    // after conversion.
    if (n.text.size() > limits::kMaxPythonIntDigits)
      fail_too_large(t, format("Exceeds the limit ({} digits) for integer string conversion: value has {} digits; use "
                        "sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal for big integer "
                        "literals to avoid this limit.",
                        limits::kMaxPythonIntDigits, n.text.size()));
  }
  return add(std::move(n));
}

namespace {

// Counts the prefix letters before the first quote: `rb'x'` gives 2 and a plain `'x'` gives 0.
std::size_t prefix_length(std::string_view token) {
  std::size_t i = 0;
  while (i < token.size() && token[i] != '\'' && token[i] != '"') ++i;
  return i;
}

}  // namespace

// Decoded text of an f-string middle token: doubled braces outside a format
// specifier become single ones, then escapes are decoded unless the string is raw.
std::string Parser::literal_text(const Token& t) const {
  // Two passes: braces are undoubled first and escapes decoded afterwards, so `{{` reaches
  // decode_escapes as a single `{`.
  std::string_view raw = text(t);
  bool in_spec = t.flags & kTokInSpec;
  std::string undoubled;
  undoubled.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // A backslash before a brace keeps only the backslash here; the brace is handled on the next
    // iteration, where a doubled brace is still collapsed. Any other escaped character is copied
    // with its backslash and skipped, so an escaped backslash followed by `{{` gives that pair and
    // one `{`.
    if (c == '\\' && i + 1 < raw.size()) {
      // Keep escapes whole so that \N{...} braces and \{ are not undoubled.
      if (!(t.flags & kTokRaw) && raw[i + 1] == 'N' && i + 2 < raw.size() && raw[i + 2] == '{') {
        // Without a closing brace the escape falls through and is copied like any other.
        std::size_t close = raw.find('}', i + 3);
        if (close != std::string_view::npos) {
          undoubled.append(raw.substr(i, close + 1 - i));
          i = close;
          continue;
        }
      }
      undoubled.push_back(c);
      if (raw[i + 1] != '{' && raw[i + 1] != '}') undoubled.push_back(raw[++i]);
      continue;
    }
    undoubled.push_back(c);
    if (!in_spec && (c == '{' || c == '}') && i + 1 < raw.size() && raw[i + 1] == c) ++i;
  }
  // Raw middles skip escape decoding; only their line endings are normalised.
  if (t.flags & kTokRaw) return text::normalize_newlines(undoubled);
  std::string out;
  EscapeError err;
  // The error covers the whole token, not just the failing escape.
  if (!decode_escapes(undoubled, false, out, err)) fail(t.start, t.end, err.message);
  return out;
}

// End of an f-string middle token's literal. The interpreter's tokenizer
// cuts the literal after a \N{...} escape and after a doubled brace; a rest
// that is nothing but line continuations adds no text and so no range.
// One literal piece of an f-string body or format specifier.
void Parser::add_literal(std::vector<Piece>& parts, const Token& t) const {
  Piece piece;
  piece.text = literal_text(t);
  piece.start = t.start;
  piece.end = literal_end(t);
  parts.push_back(std::move(piece));
}

// Finds the position just past the last doubled brace or \N{...} escape. If anything other than
// line continuations follows it, the whole token counts. Example: `a{{` plus a backslash-newline
// ends at start+3, while `a{{b` ends at the token end.
std::uint32_t Parser::literal_end(const Token& t) const {
  // Raw tokens always keep their full range.
  if (t.flags & kTokRaw) return t.end;
  std::string_view raw = text(t);
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
    if ((raw[i] == '{' || raw[i] == '}') && raw[i + 1] == raw[i]) {
      cut = i + 2;
      ++i;
      continue;
    }
    if (raw[i] != '\\') continue;
    if (raw[i + 1] == 'N' && i + 2 < raw.size() && raw[i + 2] == '{') {
      std::size_t close = raw.find('}', i + 3);
      // An unterminated \N{ stops the scan and keeps any earlier cut.
      if (close == std::string_view::npos) break;
      cut = close + 1;
      i = close;
    } else {
      ++i;
    }
  }
  if (cut == std::string_view::npos || cut == raw.size()) return t.end;
  for (std::size_t i = cut; i < raw.size();) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) return t.end;
    if (raw[i + 1] == '\n') {
      i += 2;
    } else if (raw[i + 1] == '\r') {
      // A CR LF pair after the backslash counts as one continuation.
      i += (i + 2 < raw.size() && raw[i + 2] == '\n') ? 3 : 2;
    } else {
      return t.end;
    }
  }
  return std::uint32_t(t.start + cut);
}

// Runs of adjacent literal pieces merge into one Str constant, and fields are appended in order
// between the runs. Example: f"a" "b{x}" gives the constant "ab" followed by the field. A run
// whose merged text is empty adds no node.
NodeId Parser::joined(Kind kind, std::vector<Piece>& parts, std::uint32_t start, std::uint32_t end) {
  Node j;
  j.kind = kind;
  j.start = start;
  j.end = end;
  for (std::size_t i = 0; i < parts.size();) {
    if (!parts[i].literal) {
      j.items.push_back(parts[i].node);
      ++i;
      continue;
    }
    std::size_t k = i;
    Node c;
    c.kind = Kind::Constant;
    c.op = std::uint8_t(ConstantKind::Str);
    // The u flag comes from the first piece of the run only.
    c.flag = parts[i].unicode_prefix ? 1 : 0;
    c.start = parts[i].start;
    while (k < parts.size() && parts[k].literal) {
      c.text += parts[k].text;
      c.end = parts[k].end;
      ++k;
    }
    if (!c.text.empty()) j.items.push_back(add(std::move(c)));
    i = k;
  }
  return add(std::move(j));
}

// Consumes every adjacent plain and formatted string token, records which kinds appeared, then
// applies the mixing rules and builds one node. Example: `'a' f'{x}'` gives a JoinedStr, while
// `b'a' 'b'` and `t'{x}' 'y'` both fail.
NodeId Parser::strings() {
  std::uint32_t start = tok().start;
  std::vector<Piece> parts;
  bool any_bytes = false, any_text = false, any_formatted = false, any_template = false, any_plain = false;
  bool first_unicode = false;
  while (kind() == Tok::String || kind() == Tok::FStringStart) {
    const Token& t = tok();
    if (t.kind == Tok::FStringStart) {
      bool is_template = false;
      fstring(parts, is_template);
      if (is_template) any_template = true;
      else any_formatted = true;
      any_text = true;
      continue;
    }
    ++p_;
    std::string_view whole = text(t);
    std::size_t plen = prefix_length(whole);
    std::size_t q = (t.flags & kTokTriple) ? 3 : 1;
    // The body drops the prefix and the quotes: for `rb'''x'''` plen is 2, q is 3 and the body is
    // `x`.
    std::string_view body = whole.substr(plen + q, whole.size() - plen - 2 * q);
    bool is_bytes = t.flags & kTokBytes;
    // Only the first token decides the u flag; if the sequence begins with an f-string, parts is
    // already non-empty and the flag stays false.
    if (parts.empty()) first_unicode = t.flags & kTokUnicode;
    if (is_bytes) {
      any_bytes = true;
      // Checked on the undecoded body, so escapes such as \xff stay allowed in bytes.
      for (unsigned char c : body)
        if (c >= 0x80) fail_at(t, "bytes can only contain ASCII literal characters");
    } else {
      any_text = true;
    }
    any_plain = true;
    Piece piece;
    piece.start = t.start;
    piece.end = t.end;
    piece.unicode_prefix = t.flags & kTokUnicode;
    if (t.flags & kTokRaw) {
      piece.text = text::normalize_newlines(body);
    } else {
      EscapeError err;
      if (!decode_escapes(body, is_bytes, piece.text, err))
        fail(std::uint32_t(t.start + plen + q + err.start), std::uint32_t(t.start + plen + q + err.end), err.message);
    }
    parts.push_back(std::move(piece));
  }
  // The node spans from the first token's start to the end of the last token consumed.
  std::uint32_t end = prev().end;
  if (any_bytes && any_text) fail(start, end, "cannot mix bytes and nonbytes literals");
  // A t-string forbids plain strings, bytes and f-strings in the same concatenation.
  if (any_template && (any_plain || any_formatted))
    fail(start, end, "cannot mix t-string literals with string or bytes literals");
  if (any_template) return joined(Kind::TemplateStr, parts, start, end);
  if (any_formatted) return joined(Kind::JoinedStr, parts, start, end);
  // Only plain strings or only bytes remain here, and their decoded texts are concatenated into
  // one constant.
  Node c;
  c.kind = Kind::Constant;
  c.op = std::uint8_t(any_bytes ? ConstantKind::Bytes : ConstantKind::Str);
  c.flag = first_unicode ? 1 : 0;
  c.start = start;
  c.end = end;
  for (auto& piece : parts) c.text += piece.text;
  return add(std::move(c));
}

// Consumes the start token, then alternates literal middles and replacement fields at specifier
// depth 0 until the end token. Any other token is reported as unexpected.
void Parser::fstring(std::vector<Piece>& parts, bool& is_template) {
  const Token& st = tok();
  is_template = st.flags & kTokTemplate;
  ++p_;
  while (true) {
    const Token& t = tok();
    if (t.kind == Tok::FStringMiddle) {
      ++p_;
      add_literal(parts, t);
    } else if (t.kind == Tok::LBrace) {
      replacement_field(parts, is_template, 0);
    } else if (t.kind == Tok::FStringEnd) {
      ++p_;
      return;
    } else {
      fail_unexpected();
    }
  }
}

// The pattern's first {} receives "f-string" or "t-string" and the second receives arg.
void Parser::fail_fstring(const Token& t, bool is_template, std::string_view pattern, std::string_view arg) const {
  fail_at(t, format(pattern, is_template ? "t-string" : "f-string", arg));
}

// The source of a self-documenting field from its '{' up to the current token
// (just past the '='), without the comments between its tokens.
std::string Parser::debug_text(std::size_t open) const {
  // Rebuilds the text from token texts plus the gaps between them, dropping comment text up to its
  // line end but keeping the newline. Example: for `{x = }` it yields `x = `, with the trailing
  // space taken from the gap before '}'.
  std::string out;
  auto gap = [&](std::uint32_t a, std::uint32_t b) {
    std::string_view g = src_.substr(a, b - a);
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (g[i] == '#') {
        while (i < g.size() && g[i] != '\n' && g[i] != '\r') ++i;
        // A comment that runs to the end of the gap drops the rest of that gap.
        if (i >= g.size()) break;
      }
      out.push_back(g[i]);
    }
  };
  std::uint32_t pos = toks_[open].end;
  for (std::size_t k = open + 1; k < p_; ++k) {
    gap(pos, toks_[k].start);
    out.append(text(toks_[k]));
    pos = toks_[k].end;
  }
  gap(pos, tok().start);
  return text::normalize_newlines(out);
}

void Parser::replacement_field(std::vector<Piece>& parts, bool is_template, int spec_depth) {
  // Index of the '{' token, kept for debug_text and for the field's start.
  const std::size_t open = p_;
  ++p_;
  // A nested f-string costs several parser frames per level: weigh it more.
  Nest guard(*this, 4);
  // yield and `*` are accepted because the field body is parsed as a yield expression or as
  // star_expressions.
  if (!starts_expression(kind()) && kind() != Tok::KwYield && kind() != Tok::Star)
    fail_fstring(tok(), is_template, "{}: valid expression required before '}'");
  // The ':' of an unparenthesised lambda would start the format specifier.
  if (kind() == Tok::KwLambda) fail_fstring(tok(), is_template, "{}: lambda expressions are not allowed without parentheses");
  NodeId value = kind() == Tok::KwYield ? yield_expr() : star_expressions();
  finish_field(parts, open, value, is_template, spec_depth);
}

void Parser::finish_field(std::vector<Piece>& parts, std::size_t open, NodeId value, bool is_template, int spec_depth) {
  const Token& lb = toks_[open];
  // Where the expression text ends, before any '=', '!' or ':'; a t-string interpolation keeps the
  // source up to this point.
  std::uint32_t expr_text_end = tok().start;
  bool debug = false;
  if (kind() == Tok::Equal) {
    ++p_;
    debug = true;
    Piece piece;
    // A debug field's literal ranges from just after '{' to the start of the token that follows
    // the '='.
    piece.start = lb.end;
    piece.end = tok().start;
    piece.text = debug_text(open);
    parts.push_back(std::move(piece));
  }
  int conversion = -1;
  if (kind() == Tok::Exclamation) {
    const Token& bang = tok();
    ++p_;
    if (kind() != Tok::Name) fail_fstring(tok(), is_template, "{}: missing conversion character");
    // Any gap between '!' and the name is rejected, so `! r` fails while `!r` passes.
    if (tok().start != bang.end)
      fail_fstring(tok(), is_template, "{}: conversion type must come right after the exclamanation mark");
    std::string_view c = text(tok());
    if (c != "s" && c != "r" && c != "a")
      fail_fstring(tok(), is_template, "{}: invalid conversion character '{}': expected 's', 'r', or 'a'", c);
    // Stored as the character code of 's', 'r' or 'a'; -1 means no conversion.
    conversion = c[0];
    ++p_;
  }
  NodeId spec = kNoNode;
  if (kind() == Tok::Colon) {
    // Tracing f"{x:{y:{z}}}": x's specifier has depth 1, the field for y inside it opens a
    // specifier at depth 2, and z parses there. A ':' in z's own field would fail, because that
    // field's spec_depth is already 2.
    if (spec_depth >= 2) fail_fstring(tok(), is_template, "{}: expressions nested too deeply");
    spec = format_spec(tok(), is_template, spec_depth + 1);
  }
  if (kind() != Tok::RBrace) {
    // The message depends on what follows: a second '=', '!' or ':' expects only '}', and after
    // '=' the '=' option is no longer offered.
    if (kind() == Tok::Equal || kind() == Tok::Exclamation || kind() == Tok::Colon)
      fail_fstring(tok(), is_template, "{}: expecting '}'");
    if (debug) fail_fstring(tok(), is_template, "{}: expecting '!', or ':', or '}'");
    fail_fstring(tok(), is_template, "{}: expecting '=', or '!', or ':', or '}'");
  }
  const Token& rb = tok();
  ++p_;
  // A debug field with neither a conversion nor a specifier gets conversion 'r'; with a specifier
  // it stays -1.
  if (debug && conversion == -1 && spec == kNoNode) conversion = 'r';
  Node f;
  // A field inside a t-string's format specifier only feeds that specifier's
  // text, as in an f-string: it is no interpolation of its own.
  const bool interpolation = is_template && spec_depth == 0;
  f.kind = interpolation ? Kind::Interpolation : Kind::FormattedValue;
  f.a = value;
  f.b = spec;
  f.conversion = std::int16_t(conversion);
  f.start = lb.start;
  f.end = rb.end;
  // Only interpolations keep their expression's source text, from just after '{' to expr_text_end,
  // with line endings normalised.
  if (interpolation) f.text = text::normalize_newlines(src_.substr(lb.end, expr_text_end - lb.end));
  Piece piece;
  piece.literal = false;
  piece.node = add(std::move(f));
  parts.push_back(std::move(piece));
}

// Consumes the ':' and collects literal middles and nested fields until some other token, normally
// '}', which is left for finish_field. The result is a JoinedStr from the colon to that token,
// even inside a t-string.
NodeId Parser::format_spec(const Token& colon, bool is_template, int spec_depth) {
  ++p_;
  std::vector<Piece> parts;
  while (true) {
    const Token& t = tok();
    if (t.kind == Tok::FStringMiddle) {
      ++p_;
      add_literal(parts, t);
    } else if (t.kind == Tok::LBrace) {
      replacement_field(parts, is_template, spec_depth);
    } else {
      break;
    }
  }
  return joined(Kind::JoinedStr, parts, colon.start, tok().start);
}

}  // namespace velmo::python::detail
