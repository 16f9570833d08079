// Tags: the meaningful children of tag matches, start and end tags,
// self-closing assembly, attributes and directives with nested template
// values, and foreign source inside tags.
#include <algorithm>

#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_parser/internal/parser_internal.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {

using namespace std::string_view_literals;

namespace {

// The rules a start or end tag's name may match; both tag builders pass this array with the
// explicit count 6, which must stay equal to its length.
constexpr RuleId kTagNameRules[] = {rule::html_tag_name,          rule::html_raw_tag_name,
                                    rule::html_script_tag_name,   rule::html_style_tag_name,
                                    rule::html_textarea_tag_name, rule::html_title_tag_name};

// Appends every element of from after the existing contents of to, in from's order; to is never
// cleared.
template <class T, class From>
void append_copies(std::vector<T>& to, const From& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Walks a spacing match depth first. It turns each template comment into a Comment in document
// order and descends only into nested rule::spacing children. The first comment that fails to
// convert ends the walk with its error, and the comments already pushed stay in place.
PStatus collect_spacing_comments(RuleMatch::Range matches, std::vector<Comment>& comments, const ParserContext& ctx) {
  for (Match q : matches) {
    if (q.rule() == rule::template_comment) {
      auto c = comment_from_match(ctx, q);
      VELMO_TRY(c);
      comments.push_back(std::move(c).value());
    } else if (q.rule() == rule::spacing) {
      if (auto st = collect_spacing_comments(q.children(), comments, ctx); !st) return st;
    }
  }
  return Ok{};
}

std::string reserved_name_message(const std::string& name) {
  return format(messages::kReservedTagName, name);
}

}  // namespace

// Sorts a tag's children in one pass. Spacing runs contribute only their comments, and a template
// element led by a template comment becomes a Comment. Every other child goes to significant in
// its original order. Both outputs are appended to, not cleared.
PStatus split_child_pairs(RuleMatch::Range children, const ParserContext& ctx, std::vector<Match>& significant,
                          std::vector<Comment>& comments) {
  for (Match m : children) {
    RuleId r = m.rule();
    if (r == rule::spacing || r == rule::spacing_with_whitespace) {
      if (auto st = collect_spacing_comments(m.children(), comments, ctx); !st) return st;
    } else if (r == rule::template_element && m.has_children() &&
               m.first_child().rule() == rule::template_comment) {
      auto c = comment_from_match(ctx, m.first_child());
      VELMO_TRY(c);
      comments.push_back(std::move(c).value());
    } else {
      significant.push_back(m);
    }
  }
  return Ok{};
}

// Gathers into a local vector and assigns to the record list only when something was found, so an
// existing list is left as it was when the tag has no comments or when gathering fails.
PStatus split_child_pairs(RuleMatch::Range children, const ParserContext& ctx, std::vector<Match>& significant,
                          RecordList<Comment>& comments) {
  std::vector<Comment> found;
  VELMO_TRY(split_child_pairs(children, ctx, significant, found));
  if (!found.empty()) comments = std::move(found);
  return Ok{};
}

// ---- start and end tags ----------------------------------------------------

PStatus build_start_tag(Match m, const ParserContext& ctx, StartTagParts& out) {
  return build_start_tag(m, ctx, out.start_tag, out.introduced_variables, out.slots);
}

// Builds a start tag in a fixed order: token, comments and significant children, then the name,
// which is the first significant child. Attributes come from the rest, then the variables they
// introduce, then the foreign source check. Later steps read what earlier ones filled in.
PStatus build_start_tag(Match m, const ParserContext& ctx, HtmlStartTag& tag, std::vector<Token>& introduced_out,
                        std::vector<StaticNamedSlot>& slots) {
  tag.token = token_from_match(ctx, m);
  ScratchMatches scratch(*ctx.shared);
  std::vector<Match>& significant = scratch.get();
  VELMO_TRY(split_child_pairs(m.children(), ctx, significant, tag.comments));
  if (significant.empty()) return unexpected(error_at_match(ctx, m, std::string(messages::kStartTagWithoutName)));
  Match n = significant[0];
  VELMO_TRY(expect_one_of_rules(ctx, n, kTagNameRules, 6));
  tag.name = token_from_match(ctx, n);
  // The exact, case-sensitive name "vl-raw" is refused only when it arrived as a plain
  // html_tag_name; the other name rules in kTagNameRules are not checked against it here.
  if (n.rule() == rule::html_tag_name && tag.name.content() == "vl-raw"sv)
    return unexpected(error_at_match(ctx, n, reserved_name_message(tag.name.content())));
  auto parsed = parse_attributes(significant, 1, ctx);
  VELMO_TRY(parsed);
  tag.attrs = std::move(parsed->attrs);
  slots = std::move(parsed->slots);
  auto introduced = bind_tag_attributes(tag.name.content(), tag.token.start_index(), tag.token.end_index(), tag.attrs, ctx);
  VELMO_TRY(introduced);
  introduced_out = std::move(introduced).value();
  // Only raised here, never lowered by this function, so the shared flag records whether any tag
  // in the parse introduced a variable.
  if (!introduced_out.empty()) ctx.shared->any_introduced_variables = true;
  auto foreign = check_start_tag_foreign_content(tag.token.start_index(), tag.token.end_index(), tag.name, tag.attrs,
                                                 false, ctx);
  VELMO_TRY(foreign);
  tag.foreign_parts = std::move(foreign).value();
  tag.is_self_closing = false;
  return Ok{};
}

// Builds an end tag with the same name checks as a start tag, except that any significant child
// after the name is an error, because end tags carry no attributes; spacing and comments after the
// name are still allowed.
PResult<HtmlEndTag> build_end_tag(Match m, const ParserContext& ctx) {
  HtmlEndTag tag;
  tag.token = token_from_match(ctx, m);
  ScratchMatches scratch(*ctx.shared);
  std::vector<Match>& significant = scratch.get();
  VELMO_TRY(split_child_pairs(m.children(), ctx, significant, tag.comments));
  if (significant.empty())
    return unexpected(error_at_match(ctx, m, format(messages::kTagWithoutName, rule_name(m.rule()))));
  Match n = significant[0];
  VELMO_TRY(expect_one_of_rules(ctx, n, kTagNameRules, 6));
  tag.name = token_from_match(ctx, n);
  if (n.rule() == rule::html_tag_name && tag.name.content() == "vl-raw"sv)
    return unexpected(error_at_match(ctx, n, reserved_name_message(tag.name.content())));
  if (significant.size() > 1)
    return unexpected(error_at_match(ctx, significant[1], format(messages::kTagWithAttributes, rule_name(m.rule()))));
  return tag;
}

// Dispatches on the first child's rule: start and end tags are delegated, and the self-closing
// form is assembled here into a finished node. out.kind is set to Start before the start tag is
// built, but to End only after the end tag succeeds.
PStatus build_html_tag(Match m, const ParserContext& ctx, HtmlTagOutcome& out) {
  if (!m.has_children())
    return unexpected(error_at_match(ctx, m, std::string(messages::kTagWithoutKind)));
  Match c = m.first_child();
  if (c.rule() == rule::html_start_tag) {
    out.kind = HtmlTagOutcome::Kind::Start;
    return build_start_tag(c, ctx, out.start);
  }
  if (c.rule() == rule::html_end_tag) {
    auto e = build_end_tag(c, ctx);
    VELMO_TRY(e);
    out.kind = HtmlTagOutcome::Kind::End;
    out.end = std::move(e).value();
    return Ok{};
  }
  if (c.rule() != rule::html_self_closing_tag)
    return unexpected(error_at_match(ctx, c, format(messages::kUnexpectedTagRule, rule_name(c.rule()))));

  HtmlStartTag tag;
  tag.token = token_from_match(ctx, c);
  ScratchMatches scratch(*ctx.shared);
  std::vector<Match>& significant = scratch.get();
  VELMO_TRY(split_child_pairs(c.children(), ctx, significant, tag.comments));
  if (significant.empty())
    return unexpected(error_at_match(ctx, c, std::string(messages::kSelfClosingWithoutName)));
  // Unlike start and end tags, a self-closing tag accepts only the plain tag-name rule, so the
  // raw, script, style, textarea and title name rules are refused here.
  VELMO_TRY(expect_rule(ctx, significant[0], rule::html_tag_name));
  tag.name = token_from_match(ctx, significant[0]);
  if (tag.name.content() == "vl-raw"sv)
    return unexpected(error_at_match(ctx, significant[0], reserved_name_message(tag.name.content())));
  auto parsed = parse_attributes(significant, 1, ctx);
  VELMO_TRY(parsed);
  tag.attrs = std::move(parsed->attrs);
  auto introduced = bind_tag_attributes(tag.name.content(), tag.token.start_index(), tag.token.end_index(), tag.attrs, ctx);
  VELMO_TRY(introduced);
  if (!introduced->empty()) ctx.shared->any_introduced_variables = true;
  auto foreign =
      check_start_tag_foreign_content(tag.token.start_index(), tag.token.end_index(), tag.name, tag.attrs, true, ctx);
  VELMO_TRY(foreign);
  tag.foreign_parts = std::move(foreign).value();
  tag.is_self_closing = true;

  Node::SelfClosing n;
  n.introduced_variables = std::move(introduced).value();
  // The node's comments are the tag's own followed by each attribute's, in attribute order; the
  // start tag keeps its own copy when it is moved in below.
  n.comments = std::vector<Comment>(tag.comments.begin(), tag.comments.end());
  for (const HtmlAttr& a : tag.attrs) n.comments.append(a.comments);
  // A self-closing node has no body, so it can never contain fills.
  n.contains_fills = false;
  n.start_tag = std::move(tag);
  out.kind = HtmlTagOutcome::Kind::SelfClosing;
  out.self_closing = make_node(std::move(n));
  out.slots = std::move(parsed->slots);
  return Ok{};
}

// ---- attributes ------------------------------------------------------------

namespace {

// The fragment form `<>...</>`: the body's offsets within the text.
std::optional<std::pair<std::size_t, std::size_t>> split_fragment(std::string_view text) {
  // Example: for "  <>ab</>" the trim reports lead 2 and t is "<>ab</>" (size 7), so the body is
  // [4, 6), the offsets of ab in the untrimmed text. "<></>" gives an empty body. Trailing white
  // space does not matter because the end is computed from the start.
  std::size_t lead = 0;
  std::string_view t = trim_white_space(text, &lead);
  if (t.size() < 5 || t.substr(0, 2) != "<>" || t.substr(t.size() - 3) != "</>") return std::nullopt;
  std::size_t b = lead + 2;
  return std::make_pair(b, b + (t.size() - 5));
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decides whether a masked value is one complete element: after a prefix test it parses the
// trimmed text as a template and inspects the last template element. Raw blocks, text containers,
// end tags and self-closing tags count; a start tag counts only for a void element name, so "<br>"
// passes and "<div>" does not.
bool looks_like_element(std::string_view masked) {
  std::string_view t = trim_white_space(masked);
  if (t.size() < 2 || t[0] != '<' || !is_ascii_letter(t[1])) return false;
  auto tree = parse_rule(rule::template_, t);
  if (!tree || !tree->top()) return false;
  Match top = tree->top();
  std::optional<Match> last;
  for (Match c : top.children())
    if (c.rule() == rule::template_element) last = c;
  if (!last || !last->has_children()) return false;
  Match c = last->first_child();
  if (c.rule() == rule::html_raw || c.rule() == rule::html_text_container) return true;
  if (c.rule() != rule::html_tag || !c.has_children()) return false;
  Match d = c.first_child();
  if (d.rule() == rule::html_end_tag || d.rule() == rule::html_self_closing_tag) return true;
  if (d.rule() != rule::html_start_tag) return false;
  for (Match k : d.children())
    if (k.rule() == rule::html_tag_name) return is_html_void_element_ci(t.substr(k.start(), k.end() - k.start()));
  return false;
}

// Parses an attribute body as a template of its own under the shared nesting counter; the counter
// is raised around build_template and lowered once it returns, so sibling values start at the same
// depth.
PResult<Template> parse_nested_template(const Token& body, const ParserContext& ctx) {
  if (ctx.shared->nested_depth >= limits::kMaxNestedTemplateDepth)
    return unexpected(error_at_token(ctx, body,
                                     format(messages::kAttributeNestingTooDeep, limits::kMaxNestedTemplateDepth)));
  // The child context carries the body's line and column, each reduced by one, and its start byte,
  // so positions found inside the nested parse are placed at the body's location.
  ParserContext child{ctx.shared, body.line_col().first - 1, body.line_col().second - 1, body.start_index()};
  ++ctx.shared->nested_depth;
  auto result = build_template(body.content(), child);
  --ctx.shared->nested_depth;
  return result;
}

PStatus parse_meta_attribute(HtmlAttr& a, Match m, Match name_match, bool overlap, const ParserContext& ctx) {
  // overlap is true only when the attribute has an inner value, which the error is reported on.
  if (overlap)
    return unexpected(error_at_token(ctx, *a.inner_value, std::string(messages::kForeignInMetaAttribute)));
  std::string_view key = a.key.content().view();
  if (key == "#vl-key"sv) {
    if (!a.inner_value || is_blank(a.inner_value->content()))
      return unexpected(error_at_match(
          ctx, m,
          format(messages::kKeyNeedsExpression, "#vl-key", "#vl-key")));
    auto checked = check_expression(*a.inner_value, nullptr, ctx);
    VELMO_TRY(checked);
    a.used_variables = std::move(checked->used_variables);
    a.comments = std::move(checked->comments);
    a.kind = HtmlAttrKind::Meta;
    return Ok{};
  }
  if (key == "#vl-ignore"sv) {
    if (a.value)
      return unexpected(error_at_match(
          ctx, m,
          format(messages::kIgnoreTakesNoValue, "#vl-ignore", "#vl-ignore")));
    a.kind = HtmlAttrKind::Meta;
    return Ok{};
  }
  return unexpected(error_at_match(
      ctx, name_match,
      format(messages::kUnknownMetaAttribute, key, "#vl-key", "#vl-ignore")));
}

// Classifies a vl- attribute. No value gives an Expression with nothing to check. A value shaped
// as a fragment or element, judged on the text with foreign spans masked, is parsed as a nested
// Template. Otherwise it must not overlap foreign source and is checked as an expression, except
// for vl-for.
PStatus parse_directive_attribute(HtmlAttr& a, Match m, bool overlap, ParsedAttributes& out,
                                  const ParserContext& ctx) {
  if (!a.value) {
    a.kind = HtmlAttrKind::Expression;
    return Ok{};
  }
  const Token& inner = *a.inner_value;
  std::string_view key = a.key.content().view();
  bool masked_flag = false;
  auto masked = mask_foreign_spans(ctx.shared->foreign_claims, inner.start_index(), inner.content(), &masked_flag);
  VELMO_TRY(masked);
  std::string_view mtext = masked_flag ? std::string_view(*masked) : std::string_view(inner.content());
  auto frag = split_fragment(mtext);
  bool element = !frag && looks_like_element(mtext);
  if (frag || element) {
    if (key == "vl-if"sv || key == "vl-elif"sv)
      return unexpected(error_at_match(ctx, m, format(messages::kConditionTemplateValue, key)));
    if (key == "vl-for"sv)
      return unexpected(error_at_match(ctx, m, std::string(messages::kLoopTemplateValue)));
    Token body;
    if (frag) {
      auto own = split_fragment(inner.content());
      // The masked text is a fragment while the value itself is not: a claim
      // blanked a delimiter. Foreign source cannot own the fragment's frame.
      if (!own)
        return unexpected(error_at_token(ctx, inner, std::string(messages::kForeignInExpressionAttribute)));
      body = inner.part(own->first, own->second);
    } else {
      body = inner;
    }
    auto tmpl = parse_nested_template(body, ctx);
    VELMO_TRY(tmpl);
    // Keyed by the attribute's byte range; collect_introduced_variables looks the range up again
    // when it walks enclosing elements.
    ctx.shared->nested_attribute_variables[{a.token.start_index(), a.token.end_index()}] =
        collect_introduced_variables(tmpl->elements, ctx);
    a.comments = tmpl->comments.to_vector();
    a.used_variables = tmpl->used_variables.to_vector();
    tmpl->slots.for_each([&](const StaticNamedSlot& s) { out.slots.push_back(s); });
    const auto& claims = ctx.shared->foreign_claims;
    // Sorted and disjoint: start at the first claim ending inside the value.
    for (std::size_t i = foreign::first_claim_ending_after(claims, inner.start_index());
         i < claims.size() && claims[i].start_byte < inner.end_index(); ++i) {
      const ForeignSpan& c = claims[i];
      // A claim partly outside the value is reported on its clipped range: with the value at bytes
      // [10, 20) and a claim at [15, 25), the error covers [15, 20).
      if (c.start_byte < inner.start_index() || c.end_byte > inner.end_index())
        return unexpected(error_at_root_span(
            ctx, std::max(c.start_byte, inner.start_index()), std::min(c.end_byte, inner.end_index()),
            format(messages::kForeignCrossesBoundary, c.provider, c.start_byte, c.end_byte)));
      auto tok = token_from_range(*ctx.shared, c.start_byte, c.end_byte);
      VELMO_TRY(tok);
      a.foreign_parts.push_back(ForeignSourcePart{std::move(tok).value(), c.provider, c.ordinal, c.may_control_body});
    }
    a.kind = HtmlAttrKind::Template;
    return Ok{};
  }
  if (overlap)
    return unexpected(error_at_token(ctx, inner, std::string(messages::kForeignInExpressionAttribute)));
  a.kind = HtmlAttrKind::Expression;
  // The loop directive's value is a clause, not an expression: the binding
  // step checks it as one.
  if (key == "vl-for"sv) return Ok{};
  auto checked = check_expression(inner, nullptr, ctx);
  VELMO_TRY(checked);
  a.used_variables = std::move(checked->used_variables);
  a.comments = std::move(checked->comments);
  return Ok{};
}

}  // namespace

PResult<ParsedAttributes> parse_attributes(const std::vector<Match>& matches, std::size_t from,
                                           const ParserContext& ctx) {
  ParsedAttributes out;
  static constexpr RuleId kNameRules[] = {rule::html_attribute_name, rule::html_meta_attribute_name};
  std::size_t count = 0;
  // Counts only html_attribute matches, so the reserve equals the number of emplace_back calls
  // below; spacing entries add nothing.
  for (std::size_t i = from; i < matches.size(); ++i) count += matches[i].rule() == rule::html_attribute;
  out.attrs.reserve(count);
  for (std::size_t i = from; i < matches.size(); ++i) {
    Match m = matches[i];
    if (m.rule() == rule::spacing || m.rule() == rule::spacing_with_whitespace) continue;
    VELMO_TRY(expect_rule(ctx, m, rule::html_attribute));
    // Built in place: on an error the whole list is dropped.
    HtmlAttr& a = out.attrs.emplace_back();
    a.token = token_from_match(ctx, m);
    if (!m.has_children())
      return unexpected(error_at_match(ctx, m, std::string(messages::kAttributeWithoutName)));
    Match n = m.first_child();
    VELMO_TRY(expect_one_of_rules(ctx, n, kNameRules, 2));
    a.key = token_from_match(ctx, n);
    if (Match v = n.next_sibling()) {
      if (!v.has_children())
        return unexpected(error_at_match(ctx, v, std::string(messages::kAttributeValueWithoutKind)));
      Match c = v.first_child();
      if (c.rule() == rule::double_quoted_value || c.rule() == rule::single_quoted_value) {
        const Token& value = a.value.emplace(token_from_match(ctx, c));
        // Example: the quoted token "ab" (size 4, quotes included) yields the inner part [1, 3),
        // the text ab; a token shorter than two characters yields an empty inner token placed one
        // column past the opening quote.
        if (value.content().size() >= 2)
          a.inner_value = value.part(1, value.content().size() - 1);
        else
          a.inner_value = Token{"", value.start_index() + 1, value.end_index() - 1,
                                {value.line_col().first, value.line_col().second + 1}};
        a.quote_char = c.rule() == rule::double_quoted_value ? U'"' : U'\'';
      } else if (c.rule() == rule::unquoted_value) {
        a.value = token_from_match(ctx, c);
        a.inner_value = a.value;
      } else {
        return unexpected(error_at_match(
            ctx, c,
            format(messages::kUnexpectedAttributeValueRule, c.debug_string())));
      }
    }
    bool overlap = a.inner_value && overlaps_claim(ctx, a.inner_value->start_index(), a.inner_value->end_index());
    std::string_view key = a.key.content().view();
    // vl-else and vl-empty are bare markers: any value, even an empty quoted one, is refused
    // before kind-specific parsing.
    if ((key == "vl-else"sv || key == "vl-empty"sv) && a.value)
      return unexpected(error_at_match(ctx, m, format(messages::kMarkerTakesNoValue, key)));
    // The name rule picks meta attributes first, then an exact vl- prefix marks a directive;
    // everything else is a Static attribute whose value may hold foreign parts claimed over its
    // inner range.
    if (n.rule() == rule::html_meta_attribute_name) {
      VELMO_TRY(parse_meta_attribute(a, m, n, overlap, ctx));
    } else if (has_exact_prefix(key)) {
      VELMO_TRY(parse_directive_attribute(a, m, overlap, out, ctx));
    } else {
      a.kind = HtmlAttrKind::Static;
      if (a.inner_value) {
        auto parts = claim_foreign_parts(ctx, a.inner_value->start_index(), a.inner_value->end_index());
        VELMO_TRY(parts);
        a.foreign_parts = std::move(parts).value();
      }
    }
  }
  return out;
}

// Gathers, in document order, every variable introduced by nodes at any depth. Each node gives its
// own introduced variables, then those recorded for its template-valued attributes, and its body
// is visited before its later siblings. Non-node elements give nothing.
std::vector<Token> collect_introduced_variables(const RecordList<TemplateElement>& elements,
                                                const ParserContext& ctx) {
  std::vector<Token> out;
  // Explicit stack over the bodies: depth costs no C stack.
  std::vector<std::pair<const RecordList<TemplateElement>*, std::size_t>> work{{&elements, 0}};
  while (!work.empty()) {
    auto& [list, i] = work.back();
    if (i >= list->size()) {
      work.pop_back();
      continue;
    }
    // The index is advanced before any push_back, because the structured bindings refer into work
    // and a push may reallocate it.
    const TemplateElement& el = (*list)[i++];
    const Node* node = el.node();
    if (!node) continue;
    const auto& intro = node->with_body() ? node->with_body()->introduced_variables
                                          : node->self_closing()->introduced_variables;
    append_copies(out, intro);
    for (const HtmlAttr& a : node->start_tag().attrs) {
      auto it = ctx.shared->nested_attribute_variables.find({a.token.start_index(), a.token.end_index()});
      if (it != ctx.shared->nested_attribute_variables.end()) append_copies(out, it->second);
    }
    if (const auto* wb = node->with_body()) work.push_back({&wb->body.elements, 0});
  }
  return out;
}

// ---- foreign source in tags ------------------------------------------------

namespace {
// A non-static attribute is always dynamic; a static one is dynamic when its name starts with
// :vl-, $vl- or @vl- (case-sensitive) or with data-vlev- (ASCII case-insensitive).
bool is_dynamic_attribute(const HtmlAttr& a) {
  if (a.kind != HtmlAttrKind::Static) return true;
  std::string_view k = a.key.content();
  return k.substr(0, 4) == ":vl-" || k.substr(0, 4) == "$vl-" || k.substr(0, 4) == "@vl-" ||
         starts_with_ascii_ci(k, "data-vlev-");
}
}  // namespace

// Decides which foreign source a start tag may hold. Parts claimed within the tag's range must not
// meet the name or any attribute token. vl- tags may hold foreign source only inside static
// attribute values and get an empty list. Other tags may hold it only with no dynamic attribute
// and, when self-closing, only as void elements.
PResult<std::vector<ForeignSourcePart>> check_start_tag_foreign_content(std::uint64_t tag_start,
                                                                        std::uint64_t tag_end, const Token& name,
                                                                        const RecordList<HtmlAttr>& attrs,
                                                                        bool self_closing,
                                                                        const ParserContext& ctx) {
  if (ctx.shared->foreign_claims.empty()) return std::vector<ForeignSourcePart>{};
  auto parts_r = claim_foreign_parts(ctx, tag_start, tag_end);
  VELMO_TRY(parts_r);
  std::vector<ForeignSourcePart> parts = std::move(parts_r).value();
  const HtmlAttr* valued = nullptr;
  for (const HtmlAttr& a : attrs)
    if (a.kind == HtmlAttrKind::Static && !a.foreign_parts.empty()) {
      valued = &a;
      break;
    }
  if (parts.empty() && !valued) return parts;
  auto meets = [](const Token& p, const Token& t) {
    return p.start_index() < t.end_index() && p.end_index() > t.start_index();
  };
  for (const ForeignSourcePart& p : parts) {
    bool touch = meets(p.token, name);
    for (const HtmlAttr& a : attrs) touch = touch || meets(p.token, a.token);
    if (touch)
      return unexpected(error_at_token(
          ctx, p.token,
          std::string(messages::kForeignOwnsTagPart)));
  }
  if (has_exact_prefix(name.content())) {
    if (!parts.empty())
      return unexpected(error_at_token(
          ctx, parts.front().token,
          std::string(messages::kForeignBetweenAttributes)));
    return std::vector<ForeignSourcePart>{};
  }
  // Errors below point at the first tag-level part, or when there is none, at the first foreign
  // part of the first static attribute carrying one.
  const Token& report = !parts.empty() ? parts.front().token : valued->foreign_parts.front().token;
  for (const HtmlAttr& a : attrs)
    if (is_dynamic_attribute(a))
      return unexpected(error_at_token(
          ctx, report,
          std::string(messages::kForeignRawStartTag)));
  if (self_closing && !is_html_void_element_ci(name.content()))
    return unexpected(error_at_token(
        ctx, report,
        std::string(messages::kForeignSelfClosingTag)));
  return parts;
}

}  // namespace velmo::template_parser
