// Variable bindings of tags: vl-for clauses (tag and directive), vl-if and
// vl-elif conditions, and the data bindings of vl-fill.
#include <algorithm>
#include <set>

#include "platform/strings.h"
#include "velmo_template_parser/internal/parser_internal.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {

namespace {

Token clause_token(const Token& v, const lang::ExpressionVariable& e, const ParserContext& ctx) {
  auto [vl, vc] = position_of(*ctx.shared, v);
  std::uint64_t line = vl + e.line - 1;
  std::uint64_t column = e.line == 1 ? e.column + (vc - 1) : e.column;
  return derived_token(*ctx.shared, e.name, v.start_index() + e.start, v.start_index() + e.end, {line, column});
}

struct EachClause {
  std::vector<Token> loop_variables;
  std::vector<Token> used_variables;
};

// Extraction results are memoized by clause text in the shared parser state, so a repeated clause
// is analysed by the language only once. Loop targets are compared after NFKC, and the second
// occurrence is the one reported.
PResult<EachClause> parse_each_clause(const Token& v, const ParserContext& ctx) {
  auto& memo = ctx.shared->clause_memo;
  std::optional<lang::LoopVariables> once;
  const lang::LoopVariables* r = memo.find(v.content());
  if (!r) {
    auto parsed = ctx.language().extract_loop_variables(v.content());
    if (!parsed) return unexpected(error_at_token(ctx, v, std::string(messages::kLoopClauseFailed) + parsed.error()));
    r = memo.add(v.content(), std::move(parsed).value(), once);
  }
  EachClause out;
  std::set<std::string> seen;
  for (const auto& e : r->loop_variables) {
    Token t = clause_token(v, e, ctx);
    if (!seen.insert(nfkc(t.content())).second)
      return unexpected(error_at_token(
          ctx, t,
          format(messages::kLoopTargetRepeated, t.content())));
    out.loop_variables.push_back(std::move(t));
  }
  for (const auto& e : r->used_variables) out.used_variables.push_back(clause_token(v, e, ctx));
  // Records in the shared state that at least one clause read a variable.
  if (!out.used_variables.empty()) ctx.shared->any_used_variables = true;
  return out;
}

// Only the first attribute keyed exactly "each" is used. Marking it as Expression makes the
// compiler emit it as ExprHtmlAttr with the clause's used variables.
PResult<std::vector<Token>> bind_for_tag(RecordList<HtmlAttr>& attrs, std::uint64_t tag_start, std::uint64_t tag_end,
                                         const ParserContext& ctx) {
  auto it = std::find_if(attrs.begin(), attrs.end(), [](const HtmlAttr& a) { return a.key.content() == "each"; });
  if (it == attrs.end())
    return unexpected(error_at_root_span(ctx, tag_start, tag_end, std::string(messages::kLoopWithoutEach)));
  if (!it->inner_value)
    return unexpected(error_at_token(ctx, it->token, std::string(messages::kLoopEachWithoutValue)));
  Token v = *it->inner_value;
  auto clause = parse_each_clause(v, ctx);
  VELMO_TRY(clause);
  it->kind = HtmlAttrKind::Expression;
  it->used_variables = std::move(clause->used_variables);
  return std::move(clause->loop_variables);
}

// ---- vl-fill data bindings ----

PStatus validate_fill_identifier(const Token& x, const ParserContext& ctx) {
  // The text is accepted only if it parses as exactly one variable reference covering the whole
  // text, with no assignment and no comment. For example "a.b" fails, because its only variable
  // "a" ends at offset 1.
  auto r = lang::python_parse_expression(x.content());
  bool ok = r && r->used_variables.size() == 1 && r->assigned_variables.empty() && r->comments.empty() &&
            r->used_variables[0].name == x.content() && r->used_variables[0].start == 0 &&
            r->used_variables[0].end == x.content().size();
  if (ok) return Ok{};
  // The rejected text is quoted for the message, with its quotes and backslashes escaped.
  std::string quoted = "\"";
  for (char c : x.content()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return unexpected(error_at_token(ctx, x, format(messages::kFillDataIdentifier, quoted)));
}

// The caller must ensure inner_value is present; bind_fill_attributes checks this before calling.
PResult<std::vector<Token>> parse_fill_data(HtmlAttr& attr, const ParserContext& ctx) {
  const Token& v = *attr.inner_value;
  auto tree = parse_rule(rule::fill_data_pattern, v.content());
  if (!tree || !tree->top()) return unexpected(error_at_token(ctx, v, std::string(messages::kFillDataInvalid)));
  text::LineIndex lines(v.content());
  // Converts a grammar match inside the value into a token with template coordinates. The value's
  // column is added only on the value's first line, and both shifts are skipped when the value's
  // own line or column is 0.
  auto tok = [&](Match m) {
    text::LineCol lc = lines.at(m.start());
    auto [vl, vc] = position_of(*ctx.shared, v);
    return derived_token(*ctx.shared, v.content().view().substr(m.start(), m.end() - m.start()),
                         v.start_index() + m.start(), v.start_index() + m.end(),
                         {lc.line + (vl > 0 ? vl - 1 : 0), lc.column + (lc.line == 1 && vc > 0 ? vc - 1 : 0)});
  };
  auto first_of = [](Match m, RuleId r) -> std::optional<Match> {
    for (Match c : m.children())
      if (c.rule() == r) return c;
    return std::nullopt;
  };
  Match top = tree->top();
  std::optional<Match> form;
  // The first identifier or destructuring child decides between binding the whole data value to
  // one name and unpacking fields.
  for (Match c : top.children())
    if (c.rule() == rule::fill_data_identifier || c.rule() == rule::fill_data_destructure) {
      form = c;
      break;
    }
  if (!form) return unexpected(error_at_token(ctx, v, std::string(messages::kFillDataInvalid)));
  FillDataPattern pattern;
  pattern.token = v;
  std::vector<Token> introduced;
  if (form->rule() == rule::fill_data_identifier) {
    Token w = tok(*form);
    VELMO_TRY(validate_fill_identifier(w, ctx));
    pattern.whole = w;
    introduced.push_back(std::move(w));
  } else {
    std::vector<Match> items;
    for (Match c : form->children())
      if (c.rule() == rule::fill_data_item) items.push_back(c);
    std::set<std::string> read, defined;
    for (std::size_t k = 0; k < items.size(); ++k) {
      Match item = items[k];
      // A rest item must be the last item. Its name is checked only against targets defined by
      // earlier fields.
      if (auto rest = first_of(item, rule::fill_data_rest)) {
        auto ident = first_of(*rest, rule::fill_data_identifier);
        if (!ident) return unexpected(error_at_token(ctx, v, std::string(messages::kFillDataInvalid)));
        Token r = tok(*ident);
        VELMO_TRY(validate_fill_identifier(r, ctx));
        if (k + 1 != items.size())
          return unexpected(error_at_token(ctx, r, std::string(messages::kFillDataRestNotLast)));
        if (defined.count(nfkc(r.content())))
          return unexpected(error_at_token(ctx, r, format(messages::kFillDataTargetRepeated, r.content())));
        pattern.rest = std::move(r);
        continue;
      }
      auto field = first_of(item, rule::fill_data_field);
      if (!field) return unexpected(error_at_token(ctx, v, std::string(messages::kFillDataInvalid)));
      std::vector<Match> idents;
      for (Match c : field->children())
        if (c.rule() == rule::fill_data_identifier) idents.push_back(c);
      if (idents.empty()) return unexpected(error_at_token(ctx, v, std::string(messages::kFillDataInvalid)));
      Token s = tok(idents[0]);
      // A field with one identifier binds the source under its own name; a second identifier gives
      // the target.
      Token t = idents.size() > 1 ? tok(idents[1]) : s;
      VELMO_TRY(validate_fill_identifier(s, ctx));
      VELMO_TRY(validate_fill_identifier(t, ctx));
      // Sources must be unique as written, while targets must be unique after NFKC.
      if (!read.insert(s.content()).second)
        return unexpected(error_at_token(ctx, s, format(messages::kFillDataSourceRepeated, s.content())));
      if (!defined.insert(nfkc(t.content())).second)
        return unexpected(error_at_token(ctx, t, format(messages::kFillDataTargetRepeated, t.content())));
      pattern.fields.push_back(FillDataField{std::move(s), std::move(t)});
    }
    // Introduced names come in field order, with the rest name last.
    for (const FillDataField& f : pattern.fields) introduced.push_back(f.target);
    if (pattern.rest) introduced.push_back(*pattern.rest);
  }
  attr.fill_data_pattern = std::move(pattern);
  return introduced;
}

// A later data or fallback attribute replaces an earlier one. A vl-bind attribute clears both as
// seen so far, but attributes after it still count. A data value is still parsed, and can fail,
// even when it is later cleared.
PResult<std::vector<Token>> bind_fill_attributes(RecordList<HtmlAttr>& attrs, const ParserContext& ctx) {
  std::optional<std::pair<std::size_t, std::vector<Token>>> data, fallback;
  for (std::size_t p = 0; p < attrs.size(); ++p) {
    HtmlAttr& a = attrs[p];
    std::string_view key = a.key.content().view();
    if (key == "data" && a.inner_value) {
      auto r = parse_fill_data(a, ctx);
      VELMO_TRY(r);
      data = std::make_pair(p, std::move(r).value());
    } else if (key == "fallback" && a.inner_value) {
      // The fallback value token itself is returned as an introduced name.
      fallback = std::make_pair(p, std::vector<Token>{*a.inner_value});
    } else if (key == "vl-bind") {
      data.reset();
      fallback.reset();
    }
  }
  std::vector<Token> out;
  auto add = [&](auto& r) {
    if (r) out.insert(out.end(), r->second.begin(), r->second.end());
  };
  // The two bindings are returned in the source order of the attributes that supplied them.
  if (data && fallback && fallback->first < data->first) {
    add(fallback);
    add(data);
  } else {
    add(data);
    add(fallback);
  }
  return out;
}

bool is_control_flow_tag_name(std::string_view n) {
  return n == "vl-if" || n == "vl-elif" || n == "vl-else" || n == "vl-for" || n == "vl-empty" || n == "vl-raw";
}

}  // namespace

// vl-for tags and vl-fill tags take their own binding paths. For other tags, a non-blank vl-for
// attribute supplies the loop variables, and the last such attribute wins. A non-blank cond on
// vl-if or vl-elif is checked as an expression, which introduces no names.
PResult<std::vector<Token>> bind_tag_attributes(std::string_view tag_name, std::uint64_t tag_start,
                                                std::uint64_t tag_end, RecordList<HtmlAttr>& attrs,
                                                const ParserContext& ctx) {
  // vl-bind is rejected on vl-if, vl-elif, vl-else, vl-for, vl-empty and vl-raw.
  if (is_control_flow_tag_name(tag_name)) {
    for (const HtmlAttr& a : attrs)
      if (a.key.content() == "vl-bind")
        return unexpected(error_at_token(
            ctx, a.token,
            format(messages::kBindOnStructuralTag, tag_name)));
  }
  if (tag_name == "vl-for") return bind_for_tag(attrs, tag_start, tag_end, ctx);
  if (tag_name == "vl-fill") return bind_fill_attributes(attrs, ctx);
  std::vector<Token> result;
  bool conditional = tag_name == "vl-if" || tag_name == "vl-elif";
  for (HtmlAttr& a : attrs) {
    std::string_view key = a.key.content().view();
    if (key == "vl-for") {
      if (!a.inner_value || trim_white_space(a.inner_value->content()).empty()) continue;
      Token v = *a.inner_value;
      auto clause = parse_each_clause(v, ctx);
      VELMO_TRY(clause);
      a.used_variables = std::move(clause->used_variables);
      a.kind = HtmlAttrKind::Expression;
      result = std::move(clause->loop_variables);
    } else if (key == "cond" && conditional) {
      if (!a.inner_value || trim_white_space(a.inner_value->content()).empty()) continue;
      Token v = *a.inner_value;
      auto checked = check_expression(v, nullptr, ctx);
      VELMO_TRY(checked);
      a.used_variables = std::move(checked->used_variables);
      // Comments found in the condition are appended to any the attribute already has, not put in
      // their place.
      a.comments.insert(a.comments.end(), checked->comments.begin(), checked->comments.end());
      a.kind = HtmlAttrKind::Expression;
    }
  }
  return result;
}

}  // namespace velmo::template_parser
