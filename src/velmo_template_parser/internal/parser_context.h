// The parser context: what one parse shares (rules, language backend, the
// root text, foreign-span claims and the collections builders fill), the
// origin of the text being parsed inside the root text, and the token
// operations that turn grammar matches into root-text tokens.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "platform/text/line_index.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_parser/ast.h"
#include "velmo_template_parser/foreign_spans.h"
#include "velmo_template_parser/lang/language.h"
#include "velmo_template_parser/parse_error.h"
#include "velmo_template_parser/internal/parser_grammar.h"
#include "velmo_template_parser/internal/parser_text.h"
#include "velmo_template_parser/parser.h"

namespace velmo::template_parser {

// Lookup by string_view without making a key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The hashes of the texts a parse has met: an open-addressing table of 64-bit
// hashes, one slot each, so that recording a text allocates nothing but the
// table's occasional doubling (a template of distinct expressions records
// tens of thousands).
class SeenHashes {
 public:
  // True when `h` was not recorded before (and records it).
  bool insert(std::uint64_t h) {
    if (h == 0) h = 1;  // 0 marks an empty slot
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = mix(h) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == h) return false;
      if (slots_[i] == 0) {
        slots_[i] = h;
        ++count_;
        return true;
      }
    }
  }

 private:
  // The hash of a short text may keep its low bits in few values.
  static std::size_t mix(std::uint64_t h) noexcept {
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> 17);
  }
  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    std::size_t mask = slots_.size() - 1;
    for (std::uint64_t h : old) {
      if (h == 0) continue;
      std::size_t i = mix(h) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = h;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

// What the language reported for each text met so far: a template repeats
// its expressions, and the analysis depends on the text alone. A template of
// distinct expressions would fill a memo with entries read once, so an entry
// is kept from the second sighting of its text on.
template <class V>
class AnalysisMemo {
 public:
  const V* find(std::string_view text) const {
    if (kept_.empty()) return nullptr;
    auto it = kept_.find(text);
    return it == kept_.end() ? nullptr : &it->second;
  }
  // Where `v`, the analysis of `text`, lives from now on: in the memo, or in
  // `once` on the first sighting.
  const V* add(std::string_view text, V v, std::optional<V>& once) {
    if (seen_.insert(TextHash{}(text))) return &once.emplace(std::move(v));
    return &kept_.emplace(std::string(text), std::move(v)).first->second;
  }

 private:
  TextMap<V> kept_;
  SeenHashes seen_;  // the texts met (a collision only keeps an entry early)
};

// Shared by a parse and every nested parse of the same call.
struct ParseShared {
  std::shared_ptr<const UserRules> user_rules;
  lang::LanguageHandle language;
  // Made while a parse's arena is current, the root text is copied into it
  // once with its line index, and the tokens read both through `source`
  // (null when tokens hold their own texts: no arena, or a text too long for
  // 32-bit offsets).
  struct Root {
    std::string_view text;
    const TokenSource* source = nullptr;
    text::LineIndex* lines = nullptr;
    std::unique_ptr<text::LineIndex> own_lines;
  };
  Root root;
  std::string_view root_text;
  const TokenSource* source;
  text::LineIndex& lines;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<Token>> nested_attribute_variables;
  std::vector<ForeignSpan> foreign_claims;  // validated and sorted
  std::set<std::pair<std::string, std::uint64_t>> consumed_claims;
  foreign::TagNameIndex tag_names;  // built on first use, by text runs with claims
  std::size_t nested_depth = 0;
  std::deque<std::vector<Match>> match_scratch;  // lent out by ScratchMatches, innermost last
  std::size_t match_scratch_used = 0;
  bool any_introduced_variables = false;  // some tag of the parse introduced a name
  bool any_used_variables = false;        // some expression or clause of the parse read a name
  // The language's analyses of expression and loop clause texts; positions
  // are relative to the text.
  AnalysisMemo<lang::ExpressionAnalysis> expression_memo;
  AnalysisMemo<lang::LoopVariables> clause_memo;

  ParseShared(std::shared_ptr<const UserRules> rules, lang::LanguageHandle lang, std::string_view root_in)
      : user_rules(std::move(rules)),
        language(std::move(lang)),
        root(place_root(root_in)),
        root_text(root.text),
        source(root.source),
        lines(*root.lines),
        tag_names(root_text) {}
  const UserRules& rules() const noexcept;

 private:
  static Root place_root(std::string_view text);
};

// A list of matches lent by the parse for the life of one builder call:
// tags are many, and each needs a list of its meaningful children. Lists are
// lent and returned innermost first, so a nested parse inside an attribute
// value borrows its own.
class ScratchMatches {
 public:
  explicit ScratchMatches(ParseShared& shared) : shared_(shared) {
    if (shared.match_scratch_used == shared.match_scratch.size()) shared.match_scratch.emplace_back();
    list_ = &shared.match_scratch[shared.match_scratch_used++];
    list_->clear();
  }
  ~ScratchMatches() { --shared_.match_scratch_used; }
  ScratchMatches(const ScratchMatches&) = delete;
  ScratchMatches& operator=(const ScratchMatches&) = delete;
  std::vector<Match>& get() noexcept { return *list_; }

 private:
  ParseShared& shared_;
  std::vector<Match>* list_;
};

struct ParserContext {
  ParseShared* shared = nullptr;
  std::uint64_t line_origin = 0;
  std::uint64_t column_origin = 0;
  std::uint64_t byte_origin = 0;

  std::string_view root() const noexcept { return shared->root_text; }
  const lang::TemplateLanguage& language() const noexcept { return *shared->language; }
};


inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = a + b;
  return r < a ? UINT64_MAX : r;
}

// Token of a root range; a value error off character boundaries.
PResult<Token> token_from_range(const ParseShared& shared, std::uint64_t start, std::uint64_t end);
// Token of a match (shifted by the origin). A range invalid in the root text
// is a broken invariant and throws InternalFault. (Inline: a token is made
// for every tag, name, attribute and text run.)
Token token_from_match_held(const ParserContext& ctx, Match m);
inline Token token_from_match(const ParserContext& ctx, Match m) {
  const ParseShared& s = *ctx.shared;
  const std::uint64_t start = sat_add(m.start(), ctx.byte_origin), end = sat_add(m.end(), ctx.byte_origin);
  const std::string_view root = s.root_text;
  if (s.source && start <= end && end <= root.size() && utf8::is_boundary(root, start) &&
      utf8::is_boundary(root, end))
    return Token::of_source(s.source, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start));
  return token_from_match_held(ctx, m);
}
PResult<Comment> comment_from_match(const ParserContext& ctx, Match m);
PStatus expect_rule(const ParserContext& ctx, Match m, RuleId r);
PStatus expect_one_of_rules(const ParserContext& ctx, Match m, const RuleId* rules, std::size_t count);

// Located errors on the root text: relative to the parsed text, or absolute.
ParseError error_at_relative_span(const ParserContext& ctx, std::uint64_t start, std::uint64_t end,
                                  std::string message);
ParseError error_at_match(const ParserContext& ctx, Match m, std::string message);
ParseError error_at_token(const ParserContext& ctx, const Token& t, std::string message);
ParseError error_at_root_span(const ParserContext& ctx, std::uint64_t start, std::uint64_t end, std::string message);

inline std::pair<std::uint64_t, std::uint64_t> to_pair(text::LineCol lc) noexcept { return {lc.line, lc.column}; }

// The position of a token of this parse, by the parse's own line index (which
// remembers where it looked last).
inline Token::LineCol position_of(const ParseShared& s, const Token& t) {
  if (t.is_compact()) return to_pair(s.lines.at(t.start_index()));
  return t.line_col();
}

// A token whose text and position the caller worked out (from an analysis
// of a token's text): compact when they are the root text's, so that it
// reads the same.
Token derived_token(const ParseShared& s, std::string_view content, std::uint64_t start, std::uint64_t end,
                    Token::LineCol line_col);

}  // namespace velmo::template_parser
