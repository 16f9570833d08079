// The template builder: the walk over the grammar's flat element matches with
// a stack of open elements, text runs and foreign spans, text containers and
// raw blocks, comments and template expressions, and the parse entries.
#include <algorithm>
#include <exception>

#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_parser/foreign_spans.h"
#include "velmo_template_parser/internal/parser_internal.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {

namespace {

// Maps a grammar failure to a parse error in root coordinates. The grammar reports offsets in the
// text it was given, so both ends are shifted by ctx.byte_origin with sat_add. A span failure
// becomes a span error; any other failure becomes an error at its start position.
ParseError grammar_failure_error(const ParserContext& ctx, const GrammarError& f) {
  std::string message = std::string(messages::kGrammarFailurePrefix) + f.message();
  if (f.is_span())
    return error_at_span(ctx.root(), sat_add(f.start(), ctx.byte_origin), sat_add(f.end(), ctx.byte_origin),
                         std::move(message));
  return error_at_position(ctx.root(), sat_add(f.start(), ctx.byte_origin), std::move(message));
}

using NodeVariant = std::variant<Node::WithBody, Node::SelfClosing>;

// Copies every element of `from` onto the end of `to`, in order, leaving `from` untouched.
template <class T, class From>
void append_copies(std::vector<T>& to, const From& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// ---- variables -------------------------------------------------------------

std::vector<Token> remove_introduced_variables(std::span<const Token> used, std::span<const Token> introduced) {
  // With nothing introduced, the used list is returned as a copy and the normalization below is
  // skipped.
  if (introduced.empty()) return std::vector<Token>(used.begin(), used.end());
  std::vector<std::string> names;
  names.reserve(introduced.size());
  // Names are compared after nfkc normalization, so two spellings that normalize alike count as
  // one variable. Each used token is a linear search of this list, so the cost is used ×
  // introduced.
  for (const Token& t : introduced) names.push_back(nfkc(t.content()));
  std::vector<Token> kept;
  kept.reserve(used.size());
  for (const Token& u : used) {
    std::string n = nfkc(u.content());
    // Kept tokens keep their order in `used`; repeated uses of one name are all kept or all
    // dropped together.
    if (std::find(names.begin(), names.end(), n) == names.end()) kept.push_back(u);
  }
  return kept;
}

// Concatenates the used variables of each attribute in attribute order, with no de-duplication.
std::vector<Token> collect_attribute_used_variables(const RecordList<HtmlAttr>& attrs) {
  std::vector<Token> out;
  for (const HtmlAttr& a : attrs) append_copies(out, a.used_variables);
  return out;
}

Node close_element(HtmlStartTag&& start_tag, HtmlEndTag&& end_tag, Template&& body, std::vector<Token>&& introduced) {
  // The used variables are added when the node joins its container
  // (add_node_used_variables); the body's comments are held by reference.
  SharedList<Comment> comments;
  // A node gets its own comment list only when its end tag, its start tag or any attribute carries
  // comments.
  bool own_comments = !end_tag.comments.empty() || !start_tag.comments.empty();
  for (const HtmlAttr& a : start_tag.attrs) own_comments = own_comments || !a.comments.empty();
  if (!own_comments) {
    comments = body.comments;  // the body's list itself: nothing is added to it
  } else {
    // The order of comments is body first, then the end tag, then each attribute in order, then
    // the start tag's own.
    comments.append_shared(body.comments);
    comments.append(end_tag.comments);
    for (const HtmlAttr& a : start_tag.attrs) comments.append(a.comments);
    comments.append(start_tag.comments);
  }
  // Made in its place: a node is large, and moving it costs more than filling it.
  return Node{NodeVariant(std::in_place_type<Node::WithBody>, std::move(start_tag), std::move(end_tag), std::move(body),
                          SharedList<Token>{}, std::move(introduced), std::move(comments), false)};
}

// ---- foreign spans ---------------------------------------------------------

bool overlaps_claim(const ParserContext& ctx, std::uint64_t start, std::uint64_t end) {
  // Whether the byte range start..end meets any foreign claim, as foreign::overlaps_any decides;
  // callers pass root coordinates.
  return foreign::overlaps_any(ctx.shared->foreign_claims, start, end);
}

PResult<std::string> mask_foreign_spans(const std::vector<ForeignSpan>& claims, std::uint64_t base,
                                        std::string_view text, bool* masked) {
  // The result holds an optional masked copy. An error becomes a ParseError value. An empty
  // optional means no claim fell in the text: *masked is set false and an empty string is
  // returned, and the caller keeps the original text. `masked` must not be null.
  auto r = foreign::mask_claims(claims, base, text);
  if (!r) return unexpected(ParseError::value(std::move(r).error()));
  *masked = r->has_value();
  return *masked ? std::move(**r) : std::string();
}

PResult<std::vector<ForeignSourcePart>> claim_foreign_parts(const ParserContext& ctx, std::uint64_t start,
                                                            std::uint64_t end) {
  std::vector<ForeignSourcePart> parts;
  const auto& claims = ctx.shared->foreign_claims;
  // With no claims there is nothing to split, and the range comes back with no parts.
  if (claims.empty()) return parts;
  // Claims are walked in stored order from the first one that ends after `start`, stopping at the
  // first claim that starts at or after `end`.
  for (std::size_t i = foreign::first_claim_ending_after(claims, start);
       i < claims.size() && claims[i].start_byte < end;
       ++i) {
    const ForeignSpan& c = claims[i];
    // A claim that meets the range but reaches past either end is an error, and the reported span
    // is clipped to the range. Example: range 10..20 and claim 5..15 give an error at 10..15.
    if (c.start_byte < start || c.end_byte > end)
      return unexpected(error_at_root_span(
          ctx, std::max(c.start_byte, start), std::min(c.end_byte, end),
          format(messages::kForeignCrossesBoundary, c.provider, c.start_byte, c.end_byte)));
    auto key = std::make_pair(c.provider, c.ordinal);
    // Claims are keyed by provider and ordinal in a set shared by the whole parse, so each claim
    // becomes a part at most once. The set is checked afterwards in parse_template_with_options
    // for claims never placed.
    if (ctx.shared->consumed_claims.count(key)) continue;
    auto tok = token_from_range(*ctx.shared, c.start_byte, c.end_byte);
    VELMO_TRY(tok);
    // A claim is marked consumed only after its token was built; a failure leaves it unconsumed.
    ctx.shared->consumed_claims.insert(std::move(key));
    parts.push_back(ForeignSourcePart{std::move(tok).value(), c.provider, c.ordinal, c.may_control_body});
  }
  return parts;
}

namespace {
// A foreign part must not own the name of a tag whose start it follows.
PStatus check_part_tag_name(const ParserContext& ctx, const ForeignSourcePart& p) {
  // The check fails when the tag-name index reports that the part's byte range owns a tag name.
  std::uint64_t ps = p.token.start_index(), pe = p.token.end_index();
  if (!ctx.shared->tag_names.owns_tag_name(ps, pe)) return Ok{};
  return unexpected(error_at_root_span(ctx, ps, pe, foreign::tag_name_message(p.provider, ps, pe)));
}

PStatus append_text_range(RecordList<TemplateElement>& elements, const ParserContext& ctx, std::uint64_t s,
                          std::uint64_t e) {
  // Adds a Text element for root bytes s..e, propagating a failure to build the token.
  auto t = token_from_range(*ctx.shared, s, e);
  VELMO_TRY(t);
  elements.push_back(TemplateElement{Text{std::move(t).value()}});
  return Ok{};
}
}  // namespace

// Splits a text token around the foreign parts claimed inside it. Example: token 0..30 with a part
// at 10..15 yields Text 0..10, the part, and Text 15..30. The cursor comparisons skip empty text
// pieces when a part sits at either edge.
PStatus append_text_run(RecordList<TemplateElement>& elements, Token token, const ParserContext& ctx) {
  auto parts = claim_foreign_parts(ctx, token.start_index(), token.end_index());
  VELMO_TRY(parts);
  if (parts->empty()) {
    elements.push_back(TemplateElement{Text{std::move(token)}});
    return Ok{};
  }
  std::uint64_t cursor = token.start_index();
  for (ForeignSourcePart& p : *parts) {
    // The tag-name check runs before each part is added, so on failure `elements` already holds
    // the pieces before it.
    if (auto st = check_part_tag_name(ctx, p); !st) return st;
    if (cursor < p.token.start_index())
      if (auto st = append_text_range(elements, ctx, cursor, p.token.start_index()); !st) return st;
    cursor = p.token.end_index();
    elements.push_back(TemplateElement{std::move(p)});
  }
  if (cursor < token.end_index())
    if (auto st = append_text_range(elements, ctx, cursor, token.end_index()); !st) return st;
  return Ok{};
}

// ---- comments and expressions ----------------------------------------------

namespace {
Token shifted(const ParserContext& ctx, const Token& base, std::string_view content, std::uint64_t s, std::uint64_t e,
              std::uint64_t line, std::uint64_t column) {
  auto [bl, bc] = position_of(*ctx.shared, base);
  if (line == 1) column += bc - 1;
  return derived_token(*ctx.shared, content, base.start_index() + s, base.start_index() + e, {line + bl - 1, column});
}
}  // namespace

PResult<CheckedExpression> check_expression(const Token& value, const std::pair<std::size_t, std::size_t>* span,
                                            const ParserContext& ctx) {
  auto& memo = ctx.shared->expression_memo;
  std::optional<lang::ExpressionAnalysis> once;
  // The memo is keyed by the expression text, so identical text is analysed once per parse and a
  // later occurrence reuses the result.
  const lang::ExpressionAnalysis* found = memo.find(value.content());
  if (!found) {
    auto analysis = ctx.language().parse_expression(value.content());
    if (!analysis) {
      std::string message = std::string(messages::kExpressionFailurePrefix) + analysis.error();
      // When the caller passes a span, the error covers that relative span; otherwise it is placed
      // at the value token.
      if (span) return unexpected(error_at_relative_span(ctx, span->first, span->second, std::move(message)));
      return unexpected(error_at_token(ctx, value, std::move(message)));
    }
    found = memo.add(value.content(), std::move(analysis).value(), once);
  }
  const lang::ExpressionAnalysis& analysis = *found;
  CheckedExpression out;
  // The shared flag is set on every call whose analysis has variables, including memo hits.
  if (!analysis.used_variables.empty()) ctx.shared->any_used_variables = true;
  out.used_variables.reserve(analysis.used_variables.size());
  // Analysis positions are relative to the expression text, so each call shifts them against its
  // own token. Two occurrences of the same text therefore get tokens at their own places.
  for (const auto& v : analysis.used_variables)
    out.used_variables.push_back(shifted(ctx, value, v.name, v.start, v.end, v.line, v.column));
  for (const auto& c : analysis.comments) {
    Comment cm;
    cm.token = shifted(ctx, value, c.token.text, c.token.start, c.token.end, c.token.line, c.token.column);
    cm.value = shifted(ctx, value, c.value.text, c.value.start, c.value.end, c.value.line, c.value.column);
    out.comments.push_back(std::move(cm));
  }
  return out;
}

// The children are split into significant matches and comments. Only the first significant match
// is the expression value; any further ones are not read. Comments from the split come before
// those found by the language analysis.
PResult<Expr> build_template_expression(Match m, const ParserContext& ctx) {
  Expr e;
  e.token = token_from_match(ctx, m);
  ScratchMatches scratch(*ctx.shared);
  std::vector<Match>& significant = scratch.get();
  std::vector<Comment> comments;
  VELMO_TRY(split_child_pairs(m.children(), ctx, significant, comments));
  // An expression with no significant child has no body and is an error at the whole match.
  if (significant.empty()) return unexpected(error_at_match(ctx, m, std::string(messages::kExpressionWithoutBody)));
  Match v = significant.front();
  e.value = token_from_match(ctx, v);
  std::pair<std::size_t, std::size_t> span{v.start(), v.end()};
  auto checked = check_expression(e.value, &span, ctx);
  VELMO_TRY(checked);
  e.used_variables.reserve(checked->used_variables.size());
  move_append(e.used_variables, std::move(checked->used_variables));
  e.comments.reserve(comments.size() + checked->comments.size());
  move_append(e.comments, std::move(comments));
  move_append(e.comments, std::move(checked->comments));
  return e;
}

// With a child, the value is that content match, which must have the content rule. Without one,
// the value is cut from the token itself, two bytes in from its start.
PResult<Comment> build_template_comment(Match m, const ParserContext& ctx) {
  Comment c;
  c.token = token_from_match(ctx, m);
  if (m.has_children()) {
    Match child = m.first_child();
    VELMO_TRY(expect_rule(ctx, child, rule::template_comment_content));
    c.value = token_from_match(ctx, child);
    return c;
  }
  const Token& t = c.token;
  // For a token under four bytes the value is an empty token two bytes past the start, with its
  // column moved two to the right. Its end is clamped to 0 when end_index is below 2, so it cannot
  // wrap.
  if (t.content().size() >= 4)
    c.value = t.part(2, t.content().size() - 2);
  else
    c.value = Token{"", t.start_index() + 2, t.end_index() >= 2 ? t.end_index() - 2 : 0,
                    {t.line_col().first, t.line_col().second + 2}};
  return c;
}

namespace {

// `whole` is the full HTML comment, kept as text among the elements; `comment` holds the same
// token with the inner content as its value.
struct HtmlCommentParts {
  Token whole;
  Comment comment;
};

PResult<HtmlCommentParts> build_html_comment(Match m, const ParserContext& ctx) {
  HtmlCommentParts out;
  out.whole = token_from_match(ctx, m);
  // A missing content child is an error that names both the pair rule and its expected child.
  if (!m.has_children())
    return unexpected(error_at_match(
        ctx, m, format(messages::kPairWithoutPair, "html_comment", "html_comment_content")));
  Match child = m.first_child();
  VELMO_TRY(expect_rule(ctx, child, rule::html_comment_content));
  out.comment.token = out.whole;
  out.comment.value = token_from_match(ctx, child);
  return out;
}

// ---- text containers and raw blocks ----

struct ContainerRow {
  // Rule ids for one kind of text container: the wrapper, its three parts, and the text rule
  // allowed in its body.
  RuleId container, start_tag, content, end_tag, text;
};
// build_text_container picks the row whose container rule equals the wrapper's first child.
constexpr ContainerRow kContainerRows[] = {
    {rule::html_script, rule::html_script_start_tag, rule::html_script_content, rule::html_script_end_tag,
     rule::html_script_text},
    {rule::html_style, rule::html_style_start_tag, rule::html_style_content, rule::html_style_end_tag,
     rule::html_style_text},
    {rule::html_textarea, rule::html_textarea_start_tag, rule::html_textarea_content, rule::html_textarea_end_tag,
     rule::html_textarea_text},
    {rule::html_title, rule::html_title_start_tag, rule::html_title_content, rule::html_title_end_tag,
     rule::html_title_text},
};

// Copies the children into a vector so they can be read by position and counted.
std::vector<Match> child_list(Match m) {
  std::vector<Match> out;
  for (Match c : m.children()) out.push_back(c);
  return out;
}

// An expression that meets a foreign claim is rejected, since a claim may not cover part of an
// expression. Match offsets are shifted by byte_origin so they compare in root coordinates.
PStatus add_expression_to(Template& body, Match c, const ParserContext& ctx) {
  if (overlaps_claim(ctx, sat_add(c.start(), ctx.byte_origin), sat_add(c.end(), ctx.byte_origin)))
    return unexpected(error_at_match(ctx, c, std::string(messages::kForeignPartialExpression)));
  auto e = build_template_expression(c, ctx);
  VELMO_TRY(e);
  // The expression's comments and used variables go to the body's lists before the element itself
  // is added.
  body.comments.append(e->comments);
  body.used_variables.append(e->used_variables);
  mark_if_arena_only(body.elements.emplace_back(std::move(e).value()));
  return Ok{};
}

// The node is optional so the result can be default-built; it is set only on success, together
// with the start tag's slots.
struct ContainerNode {
  std::optional<Node> node;
  std::vector<StaticNamedSlot> slots;
};

// Expects m → wrapper → [start tag, content, end tag], checking the presence and rule of each part
// in that order. Only the first three children are read. Body children may be the row's text rule,
// template comments, which go to body.comments rather than elements, or template expressions; any
// other rule is an error.
PResult<ContainerNode> build_text_container(Match m, const ParserContext& ctx) {
  if (!m.has_children())
    return unexpected(error_at_match(ctx, m, std::string(messages::kTextContainerWithoutRule)));
  Match c = m.first_child();
  const ContainerRow* row = nullptr;
  // The loop does not stop at a match; the rows have distinct container rules, so at most one is
  // found.
  for (const auto& r : kContainerRows)
    if (r.container == c.rule()) row = &r;
  if (!row)
    return unexpected(error_at_match(ctx, c, format(messages::kUnexpectedTextContainerRule, rule_name(c.rule()))));
  std::vector<Match> kids = child_list(c);
  if (kids.empty()) return unexpected(error_at_match(ctx, m, std::string(messages::kTextContainerWithoutStartTag)));
  VELMO_TRY(expect_rule(ctx, kids[0], row->start_tag));
  StartTagParts start_parts;
  VELMO_TRY(build_start_tag(kids[0], ctx, start_parts));
  StartTagParts* start = &start_parts;
  if (kids.size() < 2) return unexpected(error_at_match(ctx, m, std::string(messages::kTextContainerWithoutBody)));
  VELMO_TRY(expect_rule(ctx, kids[1], row->content));
  Template body;
  for (Match b : kids[1].children()) {
    if (b.rule() == row->text) {
      VELMO_TRY(append_text_run(body.elements, token_from_match(ctx, b), ctx));
    } else if (b.rule() == rule::template_comment) {
      auto cm = build_template_comment(b, ctx);
      VELMO_TRY(cm);
      body.comments.push_back(std::move(cm).value());
    } else if (b.rule() == rule::template_expression) {
      VELMO_TRY(add_expression_to(body, b, ctx));
    } else {
      return unexpected(
          error_at_match(ctx, b, format(messages::kUnexpectedTextContainerBodyRule, rule_name(b.rule()))));
    }
  }
  if (kids.size() < 3) return unexpected(error_at_match(ctx, m, std::string(messages::kTextContainerWithoutEndTag)));
  VELMO_TRY(expect_rule(ctx, kids[2], row->end_tag));
  auto end = build_end_tag(kids[2], ctx);
  VELMO_TRY(end);
  ContainerNode out;
  // close_element merges the tag and attribute comments with the body's.
  out.node = close_element(std::move(start->start_tag), std::move(end).value(), std::move(body),
                           std::move(start->introduced_variables));
  out.slots = std::move(start->slots);
  return out;
}

// Same three-part shape as a text container, but the content is one text run: expressions are not
// parsed inside it, and only foreign parts split it.
PResult<Node> build_raw_block(Match m, const ParserContext& ctx) {
  std::vector<Match> kids = child_list(m);
  if (kids.empty()) return unexpected(error_at_match(ctx, m, std::string(messages::kRawWithoutStartTag)));
  VELMO_TRY(expect_rule(ctx, kids[0], rule::html_raw_start_tag));
  StartTagParts start_parts;
  VELMO_TRY(build_start_tag(kids[0], ctx, start_parts));
  StartTagParts* start = &start_parts;
  if (kids.size() < 2) return unexpected(error_at_match(ctx, m, std::string(messages::kRawWithoutContent)));
  VELMO_TRY(expect_rule(ctx, kids[1], rule::html_raw_content));
  Template body;
  VELMO_TRY(append_text_run(body.elements, token_from_match(ctx, kids[1]), ctx));
  if (kids.size() < 3) return unexpected(error_at_match(ctx, m, std::string(messages::kRawWithoutEndTag)));
  VELMO_TRY(expect_rule(ctx, kids[2], rule::html_raw_end_tag));
  auto end = build_end_tag(kids[2], ctx);
  VELMO_TRY(end);
  // A raw block introduces no variables. check_raw_block runs on the finished node, after the tags
  // have been checked.
  Node node = close_element(std::move(start->start_tag), std::move(end).value(), std::move(body), std::vector<Token>{});
  VELMO_TRY(check_raw_block(node, ctx));
  return node;
}

// ---- the builder -----------------------------------------------------------

// The element lists of the open containers. A container collects its
// elements in a heap list taken from here, and gets its final list in the
// arena, at its exact size, when it closes: the arena never holds the
// outgrown storage of a list. Lists come back empty, keeping their storage.
class ElementLists {
 public:
  // A fresh list is made under a null arena scope so its storage lands on the heap, with room for
  // eight elements.
  RecordList<TemplateElement> take() {
    if (spare_.empty()) {
      // A list stays where its first storage is: on the heap.
      RecordArena::Scope heap(nullptr);
      RecordList<TemplateElement> list;
      list.reserve(8);
      return list;
    }
    // A spare list was emptied by settle but kept its storage, so reuse avoids a new allocation.
    RecordList<TemplateElement> list = std::move(spare_.back());
    spare_.pop_back();
    return list;
  }
  // Replaces `list` (one from take) by its final list.
  void settle(RecordList<TemplateElement>& list) {
    // The exact-size list is made under the current arena scope, which during a parse is the one
    // build_in_arena sets. After the swap, `list` holds it and `settled` holds the old heap
    // storage, which is returned to spare_.
    RecordList<TemplateElement> settled;
    settled.reserve(list.size());
    move_append(settled, list);
    list.clear();
    list.swap(settled);
    spare_.push_back(std::move(settled));
  }

 private:
  // Cleared heap lists ready for the next take.
  std::vector<RecordList<TemplateElement>> spare_;
};

// The first failure of a stage of the build: its error, or what it threw.
struct StageFailure {
  // The first error recorded. Callers check failed() before run, so later steps do not overwrite
  // it.
  PStatus status = Ok{};
  std::exception_ptr thrown;

  bool failed() const noexcept { return !status || thrown; }
  template <class F>
  void run(F&& step) {
    // A throw is captured instead of propagated, so the grammar stream can run to its end; result
    // rethrows it.
    try {
      PStatus st = step();
      if (!st) status = std::move(st);
    } catch (...) {
      thrown = std::current_exception();
    }
  }
  // A captured exception is rethrown before the status is looked at. The status is moved out, so
  // result is meant to be read once.
  PStatus result() {
    if (thrown) std::rethrow_exception(thrown);
    return std::move(status);
  }
};

// Builds a template from its elements as the grammar hands them over, with a
// stack of open elements.
//
// Which error wins is that of a build that would start only once the whole
// text has matched: a grammar failure anywhere first, then the first bad
// template comment among the elements, then the builder's first error in
// element order. So after the builder fails the grammar runs on and the
// comments are still read; an error is reported when the grammar is done.
class TemplateBuilder final : public TemplateElementSink {
 public:
  // The root template takes its element list first, so it is settled in finish like any
  // container's.
  explicit TemplateBuilder(const ParserContext& ctx) : ctx_(ctx) { tmpl_.elements = lists_.take(); }

  void element(Match m) override {
    // After a bad template comment every later element is ignored, since that error already wins.
    if (comments_.failed()) return;
    // Template comments go through their own stage, so they are still read after the build stage
    // has failed. They are collected at any depth into top_comments_ and never reach add.
    if (m.has_children() && m.first_child().rule() == rule::template_comment) {
      comments_.run([&]() -> PStatus {
        auto c = comment_from_match(ctx_, m.first_child());
        VELMO_TRY(c);
        top_comments_.push_back(std::move(c).value());
        return Ok{};
      });
      return;
    }
    // The build stage stops at its first failure, while elements keep arriving for the comment
    // stage.
    if (!build_.failed()) build_.run([&] { return add(m); });
  }

  PResult<Template> finish();

 private:
  PStatus add(Match m);
  PStatus add_tag(Match c, Template& cont, bool& cont_fill);

  const ParserContext& ctx_;
  Template tmpl_;
  // The template comments among the elements, at any depth: they belong to
  // the template itself, ahead of every comment its elements contribute.
  std::vector<Comment> top_comments_;
  // The open elements, innermost at the back; its size is the current nesting depth.
  std::vector<OpenElement> stack_;
  ScopeChecks scopes_;
  // The root's counterpart of an open element's has_fill, handed to finish_node for nodes placed
  // at the top level.
  bool root_has_fill_ = false;
  ElementLists lists_;
  // Two stages so that the comment error can win over a build error reported earlier in element
  // order.
  StageFailure comments_, build_;
};

PStatus TemplateBuilder::add(Match m) {
  if (m.rule() != rule::template_element) return expect_rule(ctx_, m, rule::template_element);
  if (!m.has_children()) return unexpected(error_at_match(ctx_, m, std::string(messages::kElementWithoutInnerRule)));
  Match c = m.first_child();
  // New content goes into the innermost open element's body, or into the root when nothing is
  // open.
  Template& cont = stack_.empty() ? tmpl_ : stack_.back().body;
  bool& cont_fill = stack_.empty() ? root_has_fill_ : stack_.back().has_fill;
  switch (c.rule()) {
    // Directives and processing instructions are kept as plain text runs, like text.
    case rule::text:
    case rule::html_directive:
    case rule::html_processing_instruction:
      return append_text_run(cont.elements, token_from_match(ctx_, c), ctx_);
    case rule::html_comment: {
      auto hc = build_html_comment(c, ctx_);
      VELMO_TRY(hc);
      // An HTML comment appears twice: as text among the elements and as a Comment in the
      // container's comment list.
      VELMO_TRY(append_text_run(cont.elements, std::move(hc->whole), ctx_));
      cont.comments.push_back(std::move(hc->comment));
      return Ok{};
    }
    case rule::html_text_container: {
      auto tc = build_text_container(c, ctx_);
      VELMO_TRY(tc);
      // A text container is complete when matched, so it never goes on the stack. Its variables
      // are registered with scopes_, and finish_node places it.
      scopes_.add(tc->node->start_tag(), tc->node->with_body()->introduced_variables, ctx_);
      return finish_node(std::move(*tc->node), std::move(tc->slots), stack_, cont, cont_fill, ctx_);
    }
    case rule::html_raw: {
      auto raw = build_raw_block(c, ctx_);
      VELMO_TRY(raw);
      // A raw block has no introduced variables and bypasses finish_node: its used variables are
      // added to the container, then it is appended directly.
      scopes_.add(raw->start_tag(), {}, ctx_);
      add_node_used_variables(*raw, cont);
      cont.elements.push_back(TemplateElement{std::move(raw).value()});
      return Ok{};
    }
    case rule::html_tag:
      return add_tag(c, cont, cont_fill);
    case rule::template_expression:
      return add_expression_to(cont, c, ctx_);
    case rule::template_comment: {
      auto cm = build_template_comment(c, ctx_);
      VELMO_TRY(cm);
      cont.comments.push_back(std::move(cm).value());
      return Ok{};
    }
    default:
      return unexpected(error_at_match(ctx_, c, format(messages::kUnexpectedElementRule, rule_name(c.rule()))));
  }
}

PStatus TemplateBuilder::add_tag(Match c, Template& cont, bool& cont_fill) {
  // Start and end tags are built straight into their places on the stack and
  // in the node; the tag dispatcher assembles the rest.
  Match d = c.has_children() ? c.first_child() : Match();
  // Three cases: a start tag opens an element, an end tag closes the innermost one, and anything
  // else is a whole self-closing tag. A childless tag gives an empty Match, which falls through to
  // the last case.
  if (d && d.rule() == rule::html_start_tag) {
    // Built in its place on the stack; a void element leaves it again.
    OpenElement& open = stack_.emplace_back();
    VELMO_TRY(build_start_tag(d, ctx_, open.start_tag, open.introduced_variables, open.declared_slots));
    scopes_.add(open.start_tag, open.introduced_variables, ctx_);
    // A void element, found by case-insensitive name, becomes a SelfClosing node at once and never
    // stays open. A later end tag with its name is therefore unexpected or mismatched.
    if (is_html_void_element_ci(open.start_tag.name.content())) {
      Node node{NodeVariant(std::in_place_type<Node::SelfClosing>)};
      auto& n = std::get<Node::SelfClosing>(node.value);
      n.introduced_variables = std::move(open.introduced_variables);
      // The comments are copied before start_tag is moved out of `open`.
      n.comments = std::vector<Comment>(open.start_tag.comments.begin(), open.start_tag.comments.end());
      n.start_tag = std::move(open.start_tag);
      std::vector<StaticNamedSlot> slots = std::move(open.declared_slots);
      // `open` is invalid after pop_back, so every field is moved out first. The target is then
      // the new innermost element, which is the void element's parent.
      stack_.pop_back();
      Template& into = stack_.empty() ? tmpl_ : stack_.back().body;
      bool& into_fill = stack_.empty() ? root_has_fill_ : stack_.back().has_fill;
      return finish_node(std::move(node), std::move(slots), stack_, into, into_fill, ctx_);
    }
    // Depth is checked after the push, so opening one element beyond kMaxTemplateNesting fails.
    // Void elements leave before this check and are not counted.
    if (stack_.size() > limits::kMaxTemplateNesting)
      return unexpected(error_at_match(ctx_, c, format(messages::kNestingTooDeep, limits::kMaxTemplateNesting)));
    // Only elements that stay open take a body list; scopes_.open here pairs with scopes_.close
    // when the element closes.
    open.body.elements = lists_.take();
    scopes_.open(open.introduced_variables);
    return Ok{};
  }
  if (d && d.rule() == rule::html_end_tag) {
    auto end_tag = build_end_tag(d, ctx_);
    VELMO_TRY(end_tag);
    std::string_view end_name = end_tag->name.content().view();
    if (stack_.empty()) return unexpected(error_at_match(ctx_, c, format(messages::kUnexpectedClosingTag, end_name)));
    OpenElement& top_el = stack_.back();
    std::string_view open_name = top_el.start_tag.name.content().view();
    // An end tag must match the innermost open element, ignoring ASCII case; nothing is closed
    // implicitly. Example: <div><span></div> is a mismatch of span and div.
    if (!ascii_iequals(open_name, end_name))
      return unexpected(error_at_match(ctx_, c, format(messages::kMismatchedTags, open_name, end_name)));
    // The body list is settled before close_element moves the body into the node.
    lists_.settle(top_el.body.elements);
    Node node = close_element(std::move(top_el.start_tag), std::move(end_tag).value(), std::move(top_el.body),
                              std::move(top_el.introduced_variables));
    std::vector<StaticNamedSlot> declared = std::move(top_el.declared_slots);
    // top_el dangles after the pop, which is why the node and slots were moved out first. The node
    // then goes to the new innermost container.
    stack_.pop_back();
    scopes_.close();
    Template& parent = stack_.empty() ? tmpl_ : stack_.back().body;
    bool& parent_fill = stack_.empty() ? root_has_fill_ : stack_.back().has_fill;
    return finish_node(std::move(node), std::move(declared), stack_, parent, parent_fill, ctx_);
  }
  HtmlTagOutcome o;
  VELMO_TRY(build_html_tag(c, ctx_, o));
  scopes_.add(o.self_closing->start_tag(), o.self_closing->self_closing()->introduced_variables, ctx_);
  return finish_node(std::move(*o.self_closing), std::move(o.slots), stack_, cont, cont_fill, ctx_);
}

PResult<Template> TemplateBuilder::finish() {
  // Errors are reported in the order the class comment gives: template comments, then the build,
  // then an unclosed element.
  VELMO_TRY(comments_.result());
  VELMO_TRY(build_.result());
  if (!stack_.empty()) {
    const Token& t = stack_.back().start_tag.token;
    std::string_view n = stack_.back().start_tag.name.content().view();
    // Only the innermost unclosed element is reported.
    return unexpected(error_at_token(ctx_, t, format(messages::kUnclosedTag, n, n)));
  }
  // The root list is settled only on success, after every container inside it has closed.
  lists_.settle(tmpl_.elements);
  if (!top_comments_.empty()) {
    // Template comments are placed ahead of the comments the elements contributed.
    SharedList<Comment> comments(std::move(top_comments_));
    comments.append_shared(tmpl_.comments);
    tmpl_.comments = std::move(comments);
  }
  // Scope checks on the whole template run last, after the comment lists are complete.
  VELMO_TRY(scopes_.finish(tmpl_, ctx_));
  return std::move(tmpl_);
}

}  // namespace

PResult<Template> build_template(std::string_view text, const ParserContext& ctx) {
  // Empty text yields an empty template without running the grammar, so no claim is consumed.
  if (text.empty()) return Template{};
  bool masked = false;
  auto masked_text = mask_foreign_spans(ctx.shared->foreign_claims, ctx.byte_origin, text, &masked);
  VELMO_TRY(masked_text);
  // The grammar runs on the masked copy when any claim fell in the text; masked_text lives until
  // this function returns, past the stream.
  std::string_view grammar_text = masked ? std::string_view(*masked_text) : text;
  TemplateBuilder builder(ctx);
  // A grammar failure wins over anything the builder recorded, because finish is then never
  // called.
  if (auto failure = stream_template(grammar_text, builder)) return unexpected(grammar_failure_error(ctx, *failure));
  return builder.finish();
}

// ---- entries ---------------------------------------------------------------

namespace {
// Builds with a new arena current; the result keeps it. The records made and
// dropped on the way (a failed parse) are released before the arena is.
template <class F>
PResult<Template> build_in_arena(F&& build) {
  auto arena = std::make_unique<RecordArena>();
  // The scope ends inside the lambda, so the arena is no longer current when it is moved or
  // destroyed.
  PResult<Template> built = [&] {
    RecordArena::Scope scope(arena.get());
    return build();
  }();
  // Only a successful result keeps the arena; on failure it is destroyed when this function
  // returns.
  if (built) built->arena = std::move(arena);
  return built;
}
}  // namespace

PResult<Template> parse_template_source(std::string_view source, lang::LanguageHandle language,
                                        std::shared_ptr<const UserRules> user_rules) {
  // The whole source is the root, with zero line, column and byte origin.
  return build_in_arena([&] {
    ParseShared shared(std::move(user_rules), std::move(language), source);
    ParserContext ctx{&shared, 0, 0, 0};
    return build_template(source, ctx);
  });
}

// The checked root text and claims are passed on unchanged; a check error becomes a ParseError
// value.
PResult<ValidatedClaims> validate_foreign_span_claims(const ParseOptions& options, std::string_view source) {
  auto checked = foreign::check_claims(options, source);
  if (!checked) return unexpected(ParseError::value(std::move(checked).error()));
  return ValidatedClaims{std::move(checked->root), std::move(checked->claims)};
}

PResult<Template> parse_template_with_options(std::string_view source, lang::LanguageIndex language,
                                              std::shared_ptr<const UserRules> user_rules,
                                              const ParseOptions& options) {
  // A language that was not given falls back to the Python provider.
  lang::LanguageHandle handle = lang::language_provider_for(language == lang::kLanguageNotGiven ? lang::kPython : language);
  // With no claims, no offset and no root source, the plain path is taken and validation is
  // skipped.
  if (options.foreign_spans.empty() && options.source_offset == 0 && !options.root_source)
    return parse_template_source(source, std::move(handle), std::move(user_rules));
  auto validated = validate_foreign_span_claims(options, source);
  VELMO_TRY(validated);
  return build_in_arena([&]() -> PResult<Template> {
    ParseShared shared(std::move(user_rules), std::move(handle), validated->root);
    shared.foreign_claims = std::move(validated->claims);
    text::LineCol origin = shared.lines.at(options.source_offset);
    ParserContext ctx{&shared, origin.line - 1, origin.column - 1, options.source_offset};
    auto built = build_template(source, ctx);
    if (!built) return built;
    // After a successful build every claim must have been placed; the first one left unconsumed,
    // in stored order, is an error.
    for (const ForeignSpan& c : shared.foreign_claims) {
      if (!shared.consumed_claims.count({c.provider, c.ordinal}))
        return unexpected(error_at_root_span(ctx, c.start_byte, c.end_byte, foreign::unplaced_message(c)));
    }
    return built;
  });
}

void release_parse_caches() {
  // Frees the arena's cached blocks and the spare match nodes kept for reuse.
  RecordArena::release_cached_blocks();
  release_spare_match_nodes();
}

ParseDiagnostic to_parse_diagnostic(const ParseError& error) {
  // The fields are copied one by one from the diagnostic form of the error.
  ParseDiagnosticFields f = parse_error_to_diagnostic(error);
  ParseDiagnostic d;
  d.code = std::move(f.code);
  d.message = std::move(f.message);
  d.start_index = f.start_index;
  d.end_index = f.end_index;
  d.start_line = f.start_line;
  d.start_column = f.start_column;
  d.end_line = f.end_line;
  d.end_column = f.end_column;
  return d;
}

}  // namespace velmo::template_parser
