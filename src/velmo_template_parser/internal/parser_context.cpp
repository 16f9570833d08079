/*
 * Turns grammar matches and byte ranges into tokens of the root template, and builds parse errors
 * that point at places in it. ParseShared::place_root copies the root text into the current record
 * arena, together with a shared line index. Tokens can then be compact offsets into one
 * TokenSource; without an arena, or when the text is too long, tokens hold their own text and
 * position. Match positions are relative to the parsed text and are shifted by the context's byte
 * origin with saturating addition. The expect helpers check a match's rule and report mismatches
 * on the parsed slice of the root.
 */
#include "velmo_template_parser/internal/parser_context.h"

#include <cstring>

#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {

const UserRules& ParseShared::rules() const noexcept {
  // A function-local static, so callers get a valid reference even when no user rules were given.
  static const UserRules kEmpty;
  return user_rules ? *user_rules : kEmpty;
}

ParseShared::Root ParseShared::place_root(std::string_view text) {
  Root r;
  RecordArena* arena = RecordArena::current();
  // Fallback: the caller's text is viewed, not copied, and source stays null, so tokens carry
  // their own text and line/column.
  if (!arena || !Token::fits_compact(text.size())) {
    r.text = text;
    r.own_lines = std::make_unique<text::LineIndex>(text);
    r.lines = r.own_lines.get();
    return r;
  }
  char* p = static_cast<char*>(arena->allocate(text.size(), 1));
  // Skipped on empty input, where text.data() may be null and memcpy must not receive a null
  // pointer.
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  r.text = std::string_view(p, text.size());
  // Held by the arena rather than by own_lines, so it lives as long as the arena-held text.
  r.lines = arena->make_kept<text::LineIndex>(r.text);
  // Tokens read it from any thread once the parse is done.
  r.lines->share();
  // Bundles the copied text, its line index, the arena and a fresh id; tokens made through
  // of_source refer to this one record.
  r.source = arena->make_kept<TokenSource>(TokenSource{r.text, r.lines, arena, TokenSource::next_id()});
  return r;
}

namespace {
bool valid_range(std::string_view root, std::uint64_t start, std::uint64_t end) noexcept {
  // The range must be ordered, lie inside the root, and start and end on UTF-8 character
  // boundaries. For example, with a two-byte character at byte 0, the range 0..1 fails.
  return start <= end && end <= root.size() && utf8::is_boundary(root, start) && utf8::is_boundary(root, end);
}

// Tokens are made by the hundred thousand: built in place, no result wrapper.
Token make_token(const ParseShared& shared, std::uint64_t start, std::uint64_t end) {
  // A non-null source means place_root saw fits_compact hold for the whole root. valid_range has
  // kept end within the root, so both casts keep their values.
  if (shared.source)
    return Token::of_source(shared.source, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start));
  return Token{shared.root_text.substr(start, end - start), start, end, to_pair(shared.lines.at(start))};
}
}  // namespace

// For ranges the caller computed: a bad range becomes a value error, not an InternalFault.
PResult<Token> token_from_range(const ParseShared& shared, std::uint64_t start, std::uint64_t end) {
  if (!valid_range(shared.root_text, start, end))
    return unexpected(ParseError::value(format(messages::kTokenRangeNotUtf8, start, end)));
  return make_token(shared, start, end);
}

Token token_from_match_held(const ParserContext& ctx, Match m) {
  // sat_add clamps an overflowing sum to UINT64_MAX, which then fails the bound check instead of
  // wrapping to a small valid offset.
  std::uint64_t start = sat_add(m.start(), ctx.byte_origin), end = sat_add(m.end(), ctx.byte_origin);
  if (!valid_range(ctx.root(), start, end))
    throw InternalFault("grammar match range is not a valid range of the root template");
  return make_token(*ctx.shared, start, end);
}

Token derived_token(const ParseShared& s, std::string_view content, std::uint64_t start, std::uint64_t end,
                    Token::LineCol line_col) {
  // Compact only when content is exactly the root bytes at start..end and line_col is what the
  // line index gives. Otherwise, for example after the text was rewritten, the token keeps content
  // as given.
  if (s.source && start <= end && end <= s.root_text.size() && s.root_text.substr(start, end - start) == content &&
      to_pair(s.lines.at(start)) == line_col)
    return Token::of_source(s.source, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start));
  return Token{content, start, end, line_col};
}

ParseError error_at_root_span(const ParserContext& ctx, std::uint64_t start, std::uint64_t end, std::string message) {
  return error_at_span(ctx.root(), start, end, std::move(message));
}

ParseError error_at_relative_span(const ParserContext& ctx, std::uint64_t start, std::uint64_t end,
                                  std::string message) {
  return error_at_span(ctx.root(), sat_add(start, ctx.byte_origin), sat_add(end, ctx.byte_origin),
                       std::move(message));
}

ParseError error_at_match(const ParserContext& ctx, Match m, std::string message) {
  return error_at_relative_span(ctx, m.start(), m.end(), std::move(message));
}

ParseError error_at_token(const ParserContext& ctx, const Token& t, std::string message) {
  return error_at_span(ctx.root(), t.start_index(), t.end_index(), std::move(message));
}

PResult<Comment> comment_from_match(const ParserContext& ctx, Match m) {
  Token whole = token_from_match(ctx, m);
  // Shorter than 4 bytes cannot hold the opening and closing delimiters that value is cut from.
  if (whole.content().size() < 4)
    return unexpected(error_at_match(ctx, m, format(messages::kCommentTooShort, whole.content())));
  Comment c;
  // Taken from whole before it is moved into c.token below.
  c.value = whole.part(2, whole.content().size() - 2);
  c.token = std::move(whole);
  return c;
}

// The expect errors are made on the text the grammar ran on: the masked
// parsed text, whose bytes are the root's bytes at the origin with claimed
// ranges blanked. Its positions are relative, so build the error on the
// parsed slice of the root text.
namespace {
ParseError error_on_parsed_text(const ParserContext& ctx, Match m, std::string message) {
  std::string_view root = ctx.root();
  // An origin past the end of the root gives an empty view, so substr is never called out of
  // range.
  std::string_view parsed = ctx.byte_origin <= root.size() ? root.substr(ctx.byte_origin) : std::string_view();
  return error_at_span(parsed, m.start(), m.end(), std::move(message));
}
}  // namespace

PStatus expect_rule(const ParserContext& ctx, Match m, RuleId r) {
  if (m.rule() == r) return Ok{};
  return unexpected(error_on_parsed_text(ctx, m, format(messages::kExpectedRule, rule_name(r), rule_name(m.rule()))));
}

PStatus expect_one_of_rules(const ParserContext& ctx, Match m, const RuleId* rules, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (m.rule() == rules[i]) return Ok{};
  // The list has the form "[a, b]"; with count 0 it is "[]", and the check always fails.
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) list += ", ";
    list += rule_name(rules[i]);
  }
  list += "]";
  return unexpected(error_on_parsed_text(ctx, m, format(messages::kExpectedOneOfRules, list, rule_name(m.rule()))));
}

}  // namespace velmo::template_parser
