#include "velmo_template_formatter/renderer.h"

#include <algorithm>

#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/attribute_python.h"
#include "velmo_template_formatter/comment_placement.h"
#include "velmo_template_formatter/layout_classes.h"
#include "velmo_template_formatter/suppression.h"
#include "velmo_template_formatter/template_expression.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

namespace {

enum class GapKind : std::uint8_t { Verbatim = 0, Keep = 1, Break = 2 };

struct LayoutItem {
  std::ptrdiff_t element = -1;  // -1: a loose template comment
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Edge start_edge = Edge::Transparent;
  Edge end_edge = Edge::Transparent;
};

// Per element of a body: its indentation, whether its own body may be laid
// out again and the suppression state at its place; and the state at the
// body's end.
struct BodyPlan {
  std::vector<std::uint64_t> indents;
  std::vector<bool> may_relayout;
  std::vector<bool> enabled;
  bool end_state = true;
  // Per element: the column its start stands at in the source, when known.
  std::vector<std::optional<std::uint64_t>> columns;
  // The body's own gap edits in the pass, ascending: [gap_begin, gap_end).
  std::size_t gap_begin = 0, gap_end = 0;
  // Per element: whether what follows it on its line (up to a text holding a
  // line break, or the end of the whole text; end tags may close on the way)
  // is only text, expressions already on several lines or of one word and
  // bare inline elements, none of whose layouts can depend on where the
  // line's earlier content stands.
  std::vector<bool> settled_after;
};

std::string_view slice(std::string_view s, std::uint64_t start, std::uint64_t end) noexcept {
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

ByteRange absolute(const tp::Token& t, std::uint64_t base) noexcept { return {t.start_index + base, t.end_index + base}; }

bool contained_in_protected(const std::vector<ProtectedRange>& prot, std::uint64_t start, std::uint64_t end) noexcept {
  return std::any_of(prot.begin(), prot.end(), [&](const ProtectedRange& r) { return r.start <= start && end <= r.end; });
}

bool inside_protected(const std::vector<ProtectedRange>& prot, std::uint64_t pos) noexcept {
  return std::any_of(prot.begin(), prot.end(), [&](const ProtectedRange& r) {
    return (r.start <= pos && pos < r.end) || (pos == r.end && !r.from_skip);
  });
}

// An expression of one name or number, which no width breaks.
bool is_single_word(std::string_view value) noexcept {
  std::size_t a = value.find_first_not_of(" \t");
  std::size_t b = value.find_last_not_of(" \t");
  if (a == std::string_view::npos) return false;
  return std::all_of(value.begin() + static_cast<std::ptrdiff_t>(a), value.begin() + static_cast<std::ptrdiff_t>(b + 1),
                     [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                     });
}

// An element whose layout no column can change: a start tag of its name
// alone, and a body (if any) of text on one line.
bool is_bare_inline(const tp::Node& node) noexcept {
  const tp::HtmlStartTag& tag = node.start_tag();
  const std::size_t delimiter = tag.is_self_closing ? 2 : 1;
  if (!tag.attrs.empty() || !tag.comments.empty() || !tag.foreign_parts.empty() ||
      tag.token.end_index < delimiter || tag.name.end_index != tag.token.end_index - delimiter)
    return false;
  const tp::Node::WithBody* with_body = node.with_body();
  return !with_body || std::all_of(with_body->body.elements.begin(), with_body->body.elements.end(),
                                   [](const tp::TemplateElement& e) {
                                     const tp::Text* t = e.text();
                                     return t && !contains_line_break(t->token.content);
                                   });
}

bool has_foreign_parts(const tp::HtmlStartTag& tag) noexcept {
  return !tag.foreign_parts.empty() ||
         std::any_of(tag.attrs.begin(), tag.attrs.end(), [](const tp::HtmlAttr& a) { return !a.foreign_parts.empty(); });
}

class Renderer {
 public:
  explicit Renderer(EditPlan& pass) : pass_(pass) {}

  FResult<bool> body(const RenderContext& ctx, const tp::RecordList<tp::TemplateElement>& elements,
                     std::uint64_t body_start, std::uint64_t body_end, const BodyParent& parent, bool enabled);

 private:
  FStatus check_token_span(const RenderContext& ctx, const tp::Token& token, const char* label);
  FStatus check_start_tag_items(const RenderContext& ctx, ByteRange tag, ByteRange name, std::uint64_t delimiter_start,
                                const std::vector<StartTagLayoutItem>& items);
  // Element bodies are walked with an explicit stack; only nested templates
  // (bounded by the parser) recurse.
  [[gnu::noinline]] FStatus node_start(const RenderContext& ctx, const tp::Node& node, std::uint64_t indent,
                                       bool enabled);
  [[gnu::noinline]] FResult<ContentModel> node_end(const RenderContext& ctx, const tp::Node::WithBody& node,
                                                   std::uint64_t indent);
  [[gnu::noinline]] FResult<BodyPlan> prepare_body(const RenderContext& ctx,
                                                   const tp::RecordList<tp::TemplateElement>& elements,
                                                   std::uint64_t body_start, std::uint64_t body_end,
                                                   const BodyParent& parent, bool enabled, bool settled_after_body,
                                                   std::optional<ColumnCursor> columns = std::nullopt);
  // `parent_indent`: the owning element's indentation, absent for a root body.
  [[gnu::noinline]] FStatus leaf(const RenderContext& ctx, const tp::RecordList<tp::TemplateElement>& elements,
                                 const BodyPlan& plan, const tp::TemplateElement& element, std::uint64_t body_start,
                                 std::optional<std::uint64_t> parent_indent);
  std::optional<std::uint64_t> column_after_broken(const RenderContext& ctx,
                                                   const tp::RecordList<tp::TemplateElement>& elements,
                                                   const BodyPlan& plan, const tp::Expr& expr) const;
  FStatus nested_templates(const RenderContext& ctx, const tp::HtmlStartTag& tag, std::uint64_t indent,
                           const std::vector<bool>& attr_enabled);
  FStatus protect_foreign(const RenderContext& ctx, const tp::Token& token, const char* label);

  EditPlan& pass_;
  std::size_t depth_ = 0;
  // Scratch lists of prepare_body (which never re-enters itself), kept from
  // body to body.
  std::vector<LayoutClass> classes_;
  std::vector<LayoutItem> items_;
  std::vector<std::optional<Edge>> before_, after_;
  std::vector<GapKind> gaps_;
  // Plans of finished bodies, their lists reused by the next ones.
  std::vector<BodyPlan> spare_plans_;
  // The last expression laid out, when its replacement breaks lines and
  // nothing but plain text of its body has followed it since: the sizes of
  // the plan's lists just after it tell (see column_after_broken).
  struct BrokenExpression {
    const tp::RecordList<tp::TemplateElement>* elements = nullptr;
    std::uint64_t end = 0;            // in the root text
    std::uint64_t closing_width = 0;  // characters of the replacement's last line
    std::size_t replacements = 0, start_tags = 0, gap_edits = 0, protected_ranges = 0;
    // Start tags laid out since are read once each, by the next expression.
  };
  std::optional<BrokenExpression> broken_;
  // Columns and line ends of the expressions, read along the root text.
  std::optional<LineCursors> cursors_;
  std::string_view cursors_source_;
};

FStatus Renderer::check_token_span(const RenderContext& ctx, const tp::Token& token, const char* label) {
  const std::uint64_t size = token.content.size();
  auto matches = [&](std::string_view s, std::uint64_t start, std::uint64_t end) {
    return is_well_formed_range(s, start, end) && end - start == size && slice(s, start, end) == token.content;
  };
  ByteRange r = absolute(token, ctx.base_offset);
  // At the root the two checks read the same bytes.
  const bool same = ctx.base_offset == 0 && ctx.source.data() == ctx.root_source.data() &&
                    ctx.source.size() == ctx.root_source.size();
  if (token.end_index < token.start_index || r.start < token.start_index ||
      !matches(ctx.source, token.start_index, token.end_index) || (!same && !matches(ctx.root_source, r.start, r.end)))
    return unexpected(source_error(r.start, r.end, format("{} span does not match its source content", label)));
  return Ok{};
}

FStatus Renderer::protect_foreign(const RenderContext& ctx, const tp::Token& token, const char* label) {
  VELMO_TRY(check_token_span(ctx, token, label));
  ByteRange r = absolute(token, ctx.base_offset);
  pass_.protected_ranges.push_back(ProtectedRange{r.start, r.end, false});
  return Ok{};
}

FStatus Renderer::check_start_tag_items(const RenderContext& ctx, ByteRange tag, ByteRange name,
                                        std::uint64_t delimiter_start, const std::vector<StartTagLayoutItem>& items) {
  std::string_view src = ctx.root_source;
  if (!(tag.start <= name.start && name.end <= tag.end && name.end <= delimiter_start && tag.start <= delimiter_start))
    return unexpected(source_error(tag.start, tag.end, "start tag child span lies outside its tag"));
  std::uint64_t cursor = name.end;
  for (const StartTagLayoutItem& item : items) {
    ByteRange span = item.kind == StartTagItemKind::Comment ? item.value : item.attribute;
    if (span.start < cursor || span.end > delimiter_start || span.start > span.end)
      return unexpected(source_error(span.start, span.end, "start tag items overlap or are out of order"));
    if (!is_well_formed_range(src, cursor, span.start) || !is_ascii_blank(slice(src, cursor, span.start)))
      return unexpected(source_error(cursor, span.start, "start tag item gap contains non-whitespace source"));
    cursor = span.end;
  }
  if (!is_well_formed_range(src, cursor, delimiter_start) || !is_ascii_blank(slice(src, cursor, delimiter_start)))
    return unexpected(source_error(cursor, delimiter_start, "start tag delimiter gap contains non-whitespace source"));
  return Ok{};
}

FStatus Renderer::nested_templates(const RenderContext& ctx, const tp::HtmlStartTag& tag, std::uint64_t indent,
                                   const std::vector<bool>& attr_enabled) {
  for (std::size_t a = 0; a < tag.attrs.size(); ++a) {
    const tp::HtmlAttr& attr = tag.attrs[a];
    if (attr.kind != tp::HtmlAttrKind::Template || !attr.inner_value || !attr.foreign_parts.empty()) continue;
    const tp::Token& inner = *attr.inner_value;
    FragmentSplit split = split_fragment_value(inner.content);
    std::uint64_t relative_start = inner.start_index + split.inner_offset;
    std::uint64_t nested_start = ctx.base_offset + relative_start;
    if (relative_start + split.inner_length > ctx.source.size())
      return unexpected(source_error(nested_start, nested_start + split.inner_length,
                                     "attribute inner value span does not match its source content"));
    std::string_view nested_text = ctx.source.substr(static_cast<std::size_t>(relative_start), split.inner_length);
    VELMO_TRY_ASSIGN(tp::ParseOptions options,
                     nested_template_options(*ctx.foreign_spans, nested_start, split.inner_length));
    auto parsed = parse_for_formatter(nested_text, options);
    if (!parsed)
      return unexpected(invariant_error("nested template parsed in the outer document but not in the formatter: " +
                                        display_parse_error(parsed.error())));
    const std::vector<tp::Comment> comments = comments_by_start(*parsed);
    RenderContext nested = ctx;
    nested.root_indent = indent + (split.is_fragment ? 4 : 2);
    nested.closing_indent = split.is_fragment ? std::optional<std::uint64_t>(indent + 2) : std::nullopt;
    nested.source = nested_text;
    nested.comments = &comments;
    nested.base_offset = nested_start;
    VELMO_TRY(body(nested, parsed->elements, 0, nested_text.size(), BodyParent{}, attr_enabled[a]));
  }
  return Ok{};
}

FStatus Renderer::node_start(const RenderContext& ctx, const tp::Node& node, std::uint64_t indent, bool enabled) {
  const tp::HtmlStartTag& tag = node.start_tag();
  const std::uint64_t base = ctx.base_offset;
  for (const tp::ForeignSourcePart& part : tag.foreign_parts)
    VELMO_TRY(protect_foreign(ctx, part.token, "foreign start-tag"));
  for (const tp::HtmlAttr& attr : tag.attrs)
    for (const tp::ForeignSourcePart& part : attr.foreign_parts)
      VELMO_TRY(protect_foreign(ctx, part.token, "foreign start-tag"));

  VELMO_TRY(check_token_span(ctx, tag.token, "start tag"));
  VELMO_TRY(check_token_span(ctx, tag.name, "start tag name"));
  const bool foreign = has_foreign_parts(tag);
  const tp::Node::WithBody* with_body = node.with_body();
  StartTagLayout layout;
  if (!foreign) {
    ByteRange tag_range = absolute(tag.token, base);
    std::string_view delimiter = tag.is_self_closing ? "/>" : ">";
    if (tag.token.end_index < delimiter.size())
      return unexpected(source_error(tag_range.start, tag_range.end, "start tag is shorter than its delimiter"));
    std::uint64_t delimiter_start = tag_range.end - delimiter.size();
    if (!is_well_formed_range(ctx.root_source, delimiter_start, tag_range.end) ||
        slice(ctx.root_source, delimiter_start, tag_range.end) != delimiter)
      return unexpected(source_error(tag_range.start, tag_range.end, "start tag delimiter does not match its parser flag"));
    layout.items.reserve(tag.attrs.size() + tag.comments.size());
    for (const tp::HtmlAttr& attr : tag.attrs) {
      VELMO_TRY(check_token_span(ctx, attr.token, "attribute"));
      VELMO_TRY(check_token_span(ctx, attr.key, "attribute key"));
      if (attr.value) VELMO_TRY(check_token_span(ctx, *attr.value, "attribute value"));
      if (attr.inner_value) VELMO_TRY(check_token_span(ctx, *attr.inner_value, "attribute inner value"));
      StartTagLayoutItem item;
      item.kind = attr.value ? StartTagItemKind::WithValue : StartTagItemKind::Bare;
      item.attribute = absolute(attr.token, base);
      item.key = absolute(attr.key, base);
      item.value = attr.value ? absolute(*attr.value, base) : item.attribute;
      layout.items.push_back(item);
    }
    for (const tp::Comment& comment : tag.comments) {
      VELMO_TRY(check_token_span(ctx, comment.token, "start tag comment"));
      ByteRange r = absolute(comment.token, base);
      bool seen = std::any_of(layout.items.begin(), layout.items.end(), [&](const StartTagLayoutItem& i) {
        return i.kind == StartTagItemKind::Comment && i.value == r;
      });
      if (!seen) layout.items.push_back(StartTagLayoutItem{StartTagItemKind::Comment, r, r, r});
    }
    auto by_start = [](const StartTagLayoutItem& a, const StartTagLayoutItem& b) {
      ByteRange sa = a.kind == StartTagItemKind::Comment ? a.value : a.attribute;
      ByteRange sb = b.kind == StartTagItemKind::Comment ? b.value : b.attribute;
      return sa.start < sb.start;
    };
    if (!std::is_sorted(layout.items.begin(), layout.items.end(), by_start))
      std::stable_sort(layout.items.begin(), layout.items.end(), by_start);
    layout.tag = tag_range;
    layout.name = absolute(tag.name, base);
    layout.delimiter_start = delimiter_start;
    layout.indent = indent;
    VELMO_TRY(check_start_tag_items(ctx, layout.tag, layout.name, delimiter_start, layout.items));
    if (with_body && with_body->end_tag.token.start_index == tag.token.end_index) {
      layout.empty_body = 1;
      layout.end_tag = absolute(with_body->end_tag.token, base);
    }
  }
  VELMO_TRY_ASSIGN(std::vector<bool> attr_enabled, suppress_start_tag(tag, base, enabled, pass_.protected_ranges));
  VELMO_TRY(place_start_tag_comments(pass_.comments, ctx.root_source, tag, base));
  if (!foreign && ctx.layout_allowed) pass_.start_tags.push_back(std::move(layout));
  if (ctx.expressions_allowed)
    VELMO_TRY(format_for_clause(ctx, tag, indent, pass_.protected_ranges, pass_.replacements));
  return nested_templates(ctx, tag, indent, attr_enabled);
}

FResult<ContentModel> Renderer::node_end(const RenderContext& ctx, const tp::Node::WithBody& node, std::uint64_t indent) {
  const std::uint64_t base = ctx.base_offset;
  const tp::HtmlStartTag& tag = node.start_tag;
  const tp::Node::WithBody* with_body = &node;
  const tp::HtmlEndTag& end_tag = with_body->end_tag;
  VELMO_TRY(check_token_span(ctx, end_tag.token, "end tag"));
  VELMO_TRY(check_token_span(ctx, end_tag.name, "end tag name"));
  VELMO_TRY(place_end_tag_comments(pass_.comments, end_tag, base));
  const std::uint64_t body_start = tag.token.end_index;
  const std::uint64_t body_end = end_tag.token.start_index;
  std::string_view name = tag.name.content;
  ScriptBodyLanguage language = script_body_language(name, tag.attrs);
  if (language.element != ScriptElement::Neither) {
    bool has_expressions = std::any_of(with_body->body.elements.begin(), with_body->body.elements.end(),
                                       [](const tp::TemplateElement& e) { return e.expr() != nullptr; });
    pass_.embedded_regions.push_back(EmbeddedRegion{base + body_start, base + body_end, indent, language.language,
                                                    static_cast<std::uint8_t>(language.element), has_expressions});
  }
  ContentModel model = body_content_model(name);
  if (model == ContentModel::Verbatim) {
    if (!is_well_formed_range(ctx.root_source, base + body_start, base + body_end))
      return unexpected(source_error(base + body_start, base + body_end, "verbatim body is not valid UTF-8 source"));
    pass_.verbatim_bodies.emplace_back(slice(ctx.root_source, base + body_start, base + body_end));
  }
  return model;
}

FResult<bool> Renderer::body(const RenderContext& ctx, const tp::RecordList<tp::TemplateElement>& elements,
                             std::uint64_t body_start, std::uint64_t body_end, const BodyParent& parent, bool enabled) {
  struct Frame {
    RenderContext ctx;
    const tp::RecordList<tp::TemplateElement>* elements;
    BodyPlan plan;
    std::uint64_t body_start = 0;
    std::optional<std::uint64_t> parent_indent;
    const tp::HtmlEndTag* end_tag = nullptr;  // of the element owning the body; takes its final state
    std::size_t next = 0;
  };
  auto too_deep = [] {
    return invariant_error(format("template nesting is too deep to format (more than {} levels)",
                                  limits::kMaxFormatterRenderDepth));
  };
  if (depth_ >= limits::kMaxFormatterRenderDepth) return unexpected(too_deep());
  const std::size_t outer_depth = depth_;
  std::vector<Frame> stack;
  {
    // Only the whole text's root body ends its last line.
    const bool at_end = !parent.name && ctx.base_offset == 0 && ctx.source.size() == ctx.root_source.size();
    VELMO_TRY_ASSIGN(BodyPlan plan, prepare_body(ctx, elements, body_start, body_end, parent, enabled, at_end));
    std::optional<std::uint64_t> parent_indent;
    if (parent.name) parent_indent = parent.indent;
    stack.push_back(Frame{ctx, &elements, std::move(plan), body_start, parent_indent});
  }
  const bool end_state = stack.front().plan.end_state;
  struct DepthReset {
    std::size_t& d;
    std::size_t v;
    ~DepthReset() { d = v; }
  } reset{depth_, outer_depth};
  depth_ = outer_depth + 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.elements->size()) {
      if (top.end_tag)
        VELMO_TRY(suppress_end_tag(*top.end_tag, top.ctx.base_offset, top.plan.end_state, pass_.protected_ranges));
      if (broken_ && broken_->elements == top.elements) {
        // A broken expression that no gap edit follows in its body goes on
        // along the line after the end tag, in the parent's body.
        const bool gap_after = top.plan.gap_end > top.plan.gap_begin &&
                               pass_.gap_edits[top.plan.gap_end - 1].end >= broken_->end;
        if (stack.size() < 2 || gap_after)
          broken_.reset();
        else
          broken_->elements = stack[stack.size() - 2].elements;
      }
      spare_plans_.push_back(std::move(top.plan));
      stack.pop_back();
      depth_ = outer_depth + stack.size();
      continue;
    }
    const std::size_t i = top.next++;
    const tp::TemplateElement& el = (*top.elements)[i];
    const tp::Node* nd = el.node();
    if (!nd) {
      VELMO_TRY(leaf(top.ctx, *top.elements, top.plan, el, top.body_start, top.parent_indent));
      continue;
    }
    const std::uint64_t indent = top.plan.indents[i];
    const bool may_relayout_body = top.plan.may_relayout[i];
    const bool node_enabled = top.plan.enabled[i];
    const bool settled_after_node = top.plan.settled_after[i];
    std::optional<ColumnCursor> node_columns;
    if (top.plan.columns[i])
      node_columns.emplace(top.ctx.root_source, top.ctx.base_offset + element_range(el).start,
                           *top.plan.columns[i]);
    VELMO_TRY(node_start(top.ctx, *nd, indent, node_enabled));
    const tp::Node::WithBody* with_body = nd->with_body();
    if (!with_body) continue;
    VELMO_TRY_ASSIGN(ContentModel model, node_end(top.ctx, *with_body, indent));
    if (depth_ >= limits::kMaxFormatterRenderDepth) return unexpected(too_deep());
    RenderContext inner = top.ctx;
    inner.root_indent.reset();
    inner.closing_indent.reset();
    inner.layout_allowed = top.ctx.layout_allowed && may_relayout_body && model != ContentModel::Verbatim;
    inner.expressions_allowed = top.ctx.expressions_allowed && model != ContentModel::Verbatim;
    VELMO_TRY_ASSIGN(BodyPlan plan, prepare_body(inner, with_body->body.elements, with_body->start_tag.token.end_index,
                                                 with_body->end_tag.token.start_index,
                                                 BodyParent{with_body->start_tag.name.content, indent}, node_enabled,
                                                 settled_after_node, node_columns));
    // `top` is not used past here.
    stack.push_back(Frame{inner, &with_body->body.elements, std::move(plan), with_body->start_tag.token.end_index,
                          indent, &with_body->end_tag});
    depth_ = outer_depth + stack.size();
  }
  return end_state;
}

// An expression already on several lines that follows, on the same line,
// one this pass breaks over lines stands, once the edits are made, after the
// closing line of that one's replacement. Measured from the source instead, as
// a pass of its own would, each such expression of a line would settle one
// pass after the one before it: as many passes over the whole text as there
// are expressions on the line. Only text and elements whose tags the pass
// leaves as they are (no attributes or comments, nothing before ">") may lie
// between the two: any other edit in the pass (a start tag's, a gap, another
// replacement, a protected range) leaves the column to the source. An
// expression still on one line is measured in the source as before: whether
// it breaks decides for good that it keeps its braces on lines of their own.
// So the expression must also be the last thing on its line whose place a
// later pass could still see move: only text, expressions already on several
// lines, expressions of one word and bare inline elements may follow it there
// (settled_after), since an expression still on one line, or a tag, that a
// pass saw standing further right might have broken there for good.
std::optional<std::uint64_t> Renderer::column_after_broken(const RenderContext& ctx,
                                                           const tp::RecordList<tp::TemplateElement>& elements,
                                                           const BodyPlan& plan, const tp::Expr& expr) const {
  const std::uint64_t start = ctx.base_offset + expr.token.start_index;
  if (!broken_ || broken_->elements != &elements || broken_->end > start ||
      broken_->replacements != pass_.replacements.size() ||
      !std::all_of(pass_.start_tags.begin() + static_cast<std::ptrdiff_t>(broken_->start_tags), pass_.start_tags.end(),
                   [](const StartTagLayout& t) { return t.items.empty() && t.name.end == t.delimiter_start; }) ||
      broken_->gap_edits != pass_.gap_edits.size() || broken_->protected_ranges != pass_.protected_ranges.size() ||
      !contains_line_break(expr.token.content))
    return std::nullopt;
  // The body's gap edits are in source order: the first one not wholly before
  // the stretch must start after it.
  const auto gaps_begin = pass_.gap_edits.begin() + static_cast<std::ptrdiff_t>(plan.gap_begin);
  const auto gaps_end = pass_.gap_edits.begin() + static_cast<std::ptrdiff_t>(plan.gap_end);
  const auto gap = std::lower_bound(gaps_begin, gaps_end, broken_->end,
                                    [](const GapEdit& g, std::uint64_t position) { return g.end < position; });
  if (gap != gaps_end && gap->start <= start) return std::nullopt;
  if (!is_well_formed_range(ctx.root_source, broken_->end, start)) return std::nullopt;
  const std::string_view between = slice(ctx.root_source, broken_->end, start);
  if (contains_line_break(between)) return std::nullopt;
  return broken_->closing_width + utf8::count_chars(between);
}

FStatus Renderer::leaf(const RenderContext& ctx, const tp::RecordList<tp::TemplateElement>& elements,
                       const BodyPlan& plan, const tp::TemplateElement& el, std::uint64_t body_start,
                       std::optional<std::uint64_t> parent_indent) {
  if (const tp::Expr* e = el.expr()) {
    VELMO_TRY(check_token_span(ctx, e->token, "expression"));
    VELMO_TRY(check_token_span(ctx, e->value, "expression value"));
    std::optional<std::uint64_t> indent = parent_indent;
    if (e->token.start_index != body_start) {
      indent.reset();
      if (plan.settled_after[static_cast<std::size_t>(&el - elements.data())])
        indent = column_after_broken(ctx, elements, plan, *e);
    }
    const std::size_t before = pass_.replacements.size();
    if (!cursors_ || cursors_source_.data() != ctx.root_source.data() ||
        cursors_source_.size() != ctx.root_source.size()) {
      cursors_.emplace(ctx.root_source);
      cursors_source_ = ctx.root_source;
    }
    VELMO_TRY(render_template_expression(ctx, *e, indent, pass_, &*cursors_));
    broken_.reset();
    if (pass_.replacements.size() == before + 1) {
      const std::string_view text = pass_.replacements.back().text;
      const std::size_t last_break = text.find_last_of("\r\n");
      if (last_break != std::string_view::npos)
        broken_ = BrokenExpression{&elements,
                                   pass_.replacements.back().end,
                                   utf8::count_chars(text.substr(last_break + 1)),
                                   pass_.replacements.size(),
                                   pass_.start_tags.size(),
                                   pass_.gap_edits.size(),
                                   pass_.protected_ranges.size()};
    }
  } else if (const tp::Text* t = el.text()) {
    VELMO_TRY(check_token_span(ctx, t->token, "text"));
  } else if (const tp::ForeignSourcePart* f = el.foreign()) {
    VELMO_TRY(protect_foreign(ctx, f->token, "foreign source"));
  }
  return Ok{};
}

FResult<BodyPlan> Renderer::prepare_body(const RenderContext& ctx, const tp::RecordList<tp::TemplateElement>& elements,
                                         std::uint64_t body_start, std::uint64_t body_end, const BodyParent& parent,
                                         bool enabled, bool settled_after_body,
                                         std::optional<ColumnCursor> given_columns) {
  const std::uint64_t base = ctx.base_offset;

  // 1. Ranges.
  if (!is_well_formed_range(ctx.source, body_start, body_end))
    return unexpected(source_error(base + body_start, base + body_end, "template body span is not valid UTF-8 source"));
  for (const tp::TemplateElement& el : elements) {
    ByteRange r = element_range(el);
    if (!is_well_formed_range(ctx.source, r.start, r.end))
      return unexpected(source_error(base + r.start, base + r.end, "template element span is not valid UTF-8 source"));
  }

  // 2-3. Suppression, then the loose comments placed.
  std::vector<const tp::Comment*> loose = loose_template_comments(elements, *ctx.comments, body_start, body_end);
  VELMO_TRY_ASSIGN(BodySuppression suppression,
                   suppress_body(elements, loose, ByteRange{body_start, body_end}, base, enabled, pass_.protected_ranges));
  const ByteRange body_range{base + body_start, base + body_end};
  VELMO_TRY(place_body_comments(pass_.comments, ctx.root_source, elements, loose, base, body_range));

  // 4-5. Classes and layout items.
  std::vector<LayoutClass>& classes = classes_;
  classify_child_layouts(elements, parent.name, classes);
  std::vector<LayoutItem>& items = items_;
  items.clear();
  items.reserve(elements.size() + loose.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const tp::Text* t = elements[i].text();
    if (t && is_ascii_blank(t->token.content)) continue;
    ByteRange r = element_range(elements[i]);
    items.push_back(LayoutItem{static_cast<std::ptrdiff_t>(i), base + r.start, base + r.end, classes[i].start_edge,
                               classes[i].end_edge});
  }
  for (const tp::Comment* c : loose)
    items.push_back(LayoutItem{-1, base + c->token.start_index, base + c->token.end_index, Edge::Transparent,
                               Edge::Transparent});
  auto by_start = [](const LayoutItem& a, const LayoutItem& b) { return a.start < b.start; };
  if (!std::is_sorted(items.begin(), items.end(), by_start)) std::stable_sort(items.begin(), items.end(), by_start);
  std::uint64_t cursor = body_range.start;
  for (const LayoutItem& item : items) {
    if (!is_well_formed_range(ctx.root_source, item.start, item.end))
      return unexpected(source_error(item.start, item.end, "body item is not valid UTF-8 source"));
    if (item.start < cursor || item.end > body_range.end)
      return unexpected(source_error(item.start, item.end, "body items overlap or lie outside their body"));
    cursor = item.end;
  }

  // 6-7. Content model and permission to break.
  const bool at_root = !parent.name;
  const ContentModel model = at_root ? ContentModel::Root : body_content_model(*parent.name);
  const std::vector<ProtectedRange>& prot = pass_.protected_ranges;
  bool may_break = ctx.layout_allowed;
  for (const LayoutClass& c : classes) {
    if (c.start_edge != Edge::Transparent && (c.start_edge == Edge::Inline || c.end_edge == Edge::Inline))
      may_break = false;
    if (c.is_control_tag && (c.start_edge != Edge::Block || c.end_edge != Edge::Block)) may_break = false;
  }
  bool any_significant = false;
  bool all_protected = true;
  for (const LayoutItem& item : items) {
    if (item.start_edge == Edge::Transparent) continue;
    any_significant = true;
    if (!contained_in_protected(prot, item.start, item.end)) all_protected = false;
  }
  const bool every_item_protected = any_significant && all_protected;
  if (every_item_protected && (inside_protected(prot, body_range.start) || inside_protected(prot, body_range.end)))
    may_break = false;
  const bool may_break_inner = !every_item_protected;

  // 8. Indentation.
  std::uint64_t child_indent = 0;
  std::uint64_t closing_indent = 0;
  if (at_root) {
    if (ctx.root_indent) {
      child_indent = *ctx.root_indent;
    } else if (!items.empty()) {
      VELMO_TRY_ASSIGN(child_indent, char_column(ctx.root_source, items.front().start));
    }
    closing_indent = ctx.closing_indent.value_or(child_indent);
  } else {
    child_indent = parent.indent + 2;
    closing_indent = parent.indent;
  }

  // 9. Gaps.
  const std::size_t n = items.size();
  // The significant edges either side of each gap, found in one sweep each
  // way (a run of comments between two elements would otherwise be rescanned
  // for every gap in it).
  std::vector<std::optional<Edge>>& before = before_;
  std::vector<std::optional<Edge>>& after = after_;
  before.assign(n + 1, std::nullopt);
  after.assign(n + 1, std::nullopt);
  for (std::size_t g = 1; g <= n; ++g) {
    const LayoutItem& it = items[g - 1];
    before[g] = it.start_edge != Edge::Transparent && it.end_edge != Edge::Transparent ? std::optional(it.end_edge)
                                                                                      : before[g - 1];
  }
  for (std::size_t g = n; g-- > 0;)
    after[g] = items[g].start_edge != Edge::Transparent ? std::optional(items[g].start_edge) : after[g + 1];
  std::vector<GapKind>& gaps = gaps_;
  gaps.assign(n + 1, GapKind::Keep);
  const std::size_t gap_begin = pass_.gap_edits.size();
  for (std::size_t g = 0; g <= n; ++g) {
    std::uint64_t start = g == 0 ? body_range.start : items[g - 1].end;
    std::uint64_t end = g == n ? body_range.end : items[g].start;
    if (!is_well_formed_range(ctx.root_source, start, end))
      return unexpected(source_error(start, end, "structural body gap is not valid UTF-8 source"));
    if (!is_ascii_blank(slice(ctx.root_source, start, end)))
      return unexpected(source_error(start, end, "body gap contains non-whitespace source"));
    const std::optional<Edge> prev = before[g], next = after[g];
    const bool empty = start == end;
    GapKind kind = GapKind::Keep;
    switch (model) {
      case ContentModel::Root:
        if (prev && next) {
          kind = *prev == Edge::Block && *next == Edge::Block ? GapKind::Break : GapKind::Keep;
        } else if (prev) {
          kind = *prev == Edge::Block && !empty ? GapKind::Break : GapKind::Keep;
        } else if (next) {
          kind = !empty && *next == Edge::Block ? GapKind::Break : GapKind::Keep;
        }
        break;
      case ContentModel::BlockContainer:
        if (prev && next) {
          kind = *prev == Edge::Block && *next == Edge::Block ? GapKind::Break : GapKind::Keep;
        } else if (prev) {
          kind = *prev == Edge::Block ? GapKind::Break : GapKind::Keep;
        } else if (next) {
          kind = *next == Edge::Block ? GapKind::Break : GapKind::Keep;
        }
        break;
      case ContentModel::InlineContainer: kind = GapKind::Keep; break;
      case ContentModel::Verbatim: kind = GapKind::Verbatim; break;
    }
    gaps[g] = kind;
    if (kind == GapKind::Break && may_break && (g == 0 || g == n || may_break_inner))
      pass_.gap_edits.push_back(GapEdit{start, end, g == n ? closing_indent : child_indent});
  }

  // 10. Element indentation.
  BodyPlan plan;
  if (!spare_plans_.empty()) {
    plan = std::move(spare_plans_.back());
    spare_plans_.pop_back();
  }
  std::vector<std::uint64_t>& indents = plan.indents;
  std::vector<bool>& may_relayout = plan.may_relayout;
  indents.assign(elements.size(), child_indent);
  may_relayout.assign(elements.size(), true);
  // A child body's cursor starts at its element's start, whose column its
  // parent's body found: each body reads only its own stretch of a long line.
  ColumnCursor columns = given_columns ? *given_columns : ColumnCursor(ctx.root_source);
  plan.columns.assign(elements.size(), std::nullopt);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto column = columns.column(base + element_range(elements[i]).start);
    if (column) indents[i] = *column;
    if (column) plan.columns[i] = *column;
    const LayoutClass& c = classes[i];
    if (c.is_control_tag && (c.start_edge == Edge::Transparent || c.start_edge != Edge::Block || c.end_edge != Edge::Block))
      may_relayout[i] = false;
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (items[j].element < 0) continue;
    bool broken = may_break && gaps[j] == GapKind::Break && (j == 0 || may_break_inner);
    if (broken || (at_root && ctx.root_indent)) indents[static_cast<std::size_t>(items[j].element)] = child_indent;
  }

  plan.enabled = std::move(suppression.enabled);
  plan.end_state = suppression.end_state;
  plan.gap_begin = gap_begin;
  plan.gap_end = pass_.gap_edits.size();
  std::vector<bool>& settled = plan.settled_after;
  settled.assign(elements.size(), false);
  bool rest = settled_after_body;
  for (std::size_t i = elements.size(); i-- > 0;) {
    settled[i] = rest;
    const tp::TemplateElement& el = elements[i];
    if (const tp::Text* t = el.text())
      rest = rest || contains_line_break(t->token.content);
    else if (const tp::Expr* e = el.expr())
      rest = rest && (contains_line_break(e->token.content) || is_single_word(e->value.content));
    else
      rest = rest && el.node() && is_bare_inline(*el.node());
  }
  return plan;
}

}  // namespace

std::string_view RenderContext::line_break() const noexcept {
  return newline.empty() ? detect_newline(root_source) : newline;
}

FResult<bool> render_template_edits(const RenderContext& context, const tp::RecordList<tp::TemplateElement>& elements,
                                    std::uint64_t body_start, std::uint64_t body_end, const BodyParent& parent,
                                    bool enabled, EditPlan& pass) {
  Renderer renderer(pass);
  return renderer.body(context, elements, body_start, body_end, parent, enabled);
}

}  // namespace velmo::template_formatter
