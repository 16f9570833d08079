/*
 * Walks a parsed template and records in an EditPlan the edits and restrictions of one formatter
 * pass. These are protected ranges, comment placements, start-tag layouts, gap edits that turn
 * whitespace between elements into a line break plus indentation, expression and vl-for
 * replacements, embedded script bodies and verbatim bodies. Renderer::body drives the walk with an
 * explicit stack of frames, one per open element body. prepare_body plans each body, node_start
 * and node_end handle an element's tags, and leaf handles expressions, text and foreign source.
 * Templates nested in template attributes are parsed and rendered by a recursive body call, with
 * depth_ bounding the combined nesting. When the context carries a prediction, each edit is also
 * recorded in it as it is made, so later elements read their columns as they will stand after
 * editing.
 */
#include "velmo_template_formatter/renderer.h"

#include <algorithm>

#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/attribute_python.h"
#include "velmo_template_formatter/comment_placement.h"
#include "velmo_template_formatter/layout_classes.h"
#include "velmo_template_formatter/protected_lookup.h"
#include "velmo_template_formatter/source_edits.h"
#include "velmo_template_formatter/suppression.h"
#include "velmo_template_formatter/template_expression.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

namespace {

// The treatment of one whitespace gap of a body: Break gaps become a line break plus indentation
// when the body may break, Keep gaps stay as written, and Verbatim marks every gap of a verbatim
// body.
enum class GapKind : std::uint8_t { Verbatim = 0, Keep = 1, Break = 2 };

// One non-blank child of a body, or a loose comment, with its range in root-source bytes and the
// layout edges its class gave it; blank text children are left out so their bytes fall into the
// gaps between items.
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
  // Indexed by element position in the body, blank text included; defaults to the body's child
  // indentation.
  std::vector<std::uint64_t> indents;
  // False for a control tag whose edges are not Block on both sides, so its own body keeps its
  // layout.
  std::vector<bool> may_relayout;
  // Suppression state per element, passed to node_start and to the element's body as its starting
  // state.
  std::vector<bool> enabled;
  // Applied to the owning element's end tag when the body's frame is finished.
  bool end_state = true;
  // Per element: the column its start stands at in the source, when known.
  std::vector<std::optional<std::uint64_t>> columns;
  // Per element: whether its indentation is its column (not a broken gap's):
  // with a prediction, the column is read when the element is reached.
  std::vector<bool> from_column;
};

// Callers check the range with is_well_formed_range first; start and end are absolute offsets into
// s.
std::string_view slice(std::string_view s, std::uint64_t start, std::uint64_t end) noexcept {
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Token indices are relative to ctx.source; base is ctx.base_offset, where that source begins in
// the root text, so the result indexes the root source.
ByteRange absolute(const tp::Token& t, std::uint64_t base) noexcept { return {t.start_index() + base, t.end_index() + base}; }

// Tags with foreign source get no start-tag layout, only protection of their foreign bytes.
bool has_foreign_parts(const tp::HtmlStartTag& tag) noexcept {
  return !tag.foreign_parts.empty() ||
         std::any_of(tag.attrs.begin(), tag.attrs.end(), [](const tp::HtmlAttr& a) { return !a.foreign_parts.empty(); });
}

// Built fresh for each render_template_edits call, so its scratch lists and spare plans live only
// for that call.
class Renderer {
 public:
  explicit Renderer(EditPlan& pass) : pass_(pass), protected_(pass.protected_ranges) {}

  // Returns the suppression state at the end of the given body.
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
                                                   const BodyParent& parent, bool enabled,
                                                   std::optional<ColumnCursor> columns = std::nullopt);
  // `parent_indent`: the owning element's indentation, absent for a root body.
  [[gnu::noinline]] FStatus leaf(const RenderContext& ctx, const tp::TemplateElement& element,
                                 std::uint64_t body_start, std::optional<std::uint64_t> parent_indent);
  // Records in the prediction the edits of the pass's lists from the given
  // sizes on.
  FStatus predict_edits(const RenderContext& ctx, std::size_t replacements_from, std::size_t start_tags_from);
  FStatus nested_templates(const RenderContext& ctx, const tp::HtmlStartTag& tag, std::uint64_t indent,
                           const std::vector<bool>& attr_enabled);
  FStatus protect_foreign(const RenderContext& ctx, const tp::Token& token, const char* label);

  EditPlan& pass_;
  ProtectedLookup protected_;  // over pass_.protected_ranges
  // Number of body frames open across this body call and the enclosing ones (nested templates
  // re-enter body), checked against kMaxFormatterRenderDepth.
  std::size_t depth_ = 0;
  // Scratch lists of prepare_body (which never re-enters itself), kept from
  // body to body.
  std::vector<LayoutClass> classes_;
  std::vector<LayoutItem> items_;
  std::vector<std::optional<Edge>> before_, after_;
  std::vector<GapKind> gaps_;
  // Edits of one prediction step, cleared before each use by predict_edits and prepare_body.
  std::vector<Replacement> predicted_;
  // Plans of finished bodies, their lists reused by the next ones.
  std::vector<BodyPlan> spare_plans_;
  // Columns and line ends of the expressions, read along the root text.
  std::optional<LineCursors> cursors_;
  // The root text cursors_ was built for, compared by data pointer and size to decide when to
  // rebuild it.
  std::string_view cursors_source_;
};

// Fails unless the token's bytes are a well-formed range whose length and content equal
// token.content(). This holds both in ctx.source at the token's own indices and in the root source
// at its absolute ones. Example: a token at 3..7 in a nested template with base 100 is compared
// against ctx.source[3,7) and root_source[103,107).
FStatus Renderer::check_token_span(const RenderContext& ctx, const tp::Token& token, const char* label) {
  const std::uint64_t size = token.content().size();
  auto matches = [&](std::string_view s, std::uint64_t start, std::uint64_t end) {
    return is_well_formed_range(s, start, end) && end - start == size && slice(s, start, end) == token.content();
  };
  ByteRange r = absolute(token, ctx.base_offset);
  // At the root the two checks read the same bytes.
  const bool same = ctx.base_offset == 0 && ctx.source.data() == ctx.root_source.data() &&
                    ctx.source.size() == ctx.root_source.size();
  // A reversed span, or an absolute start that wrapped past 2^64 when base was added, fails before
  // any bytes are compared.
  if (token.end_index() < token.start_index() || r.start < token.start_index() ||
      !matches(ctx.source, token.start_index(), token.end_index()) || (!same && !matches(ctx.root_source, r.start, r.end)))
    return unexpected(source_error(r.start, r.end, format("{} span does not match its source content", label)));
  return Ok{};
}

// Checks the foreign token and adds its absolute range to the pass's protected ranges, so the edit
// step makes no edit touching those bytes.
FStatus Renderer::protect_foreign(const RenderContext& ctx, const tp::Token& token, const char* label) {
  VELMO_TRY(check_token_span(ctx, token, label));
  ByteRange r = absolute(token, ctx.base_offset);
  pass_.protected_ranges.push_back(ProtectedRange{r.start, r.end, false});
  return Ok{};
}

// The items must lie between the tag name's end and the delimiter's start, in start order and
// without overlapping, with only ASCII whitespace in every gap, so the layout step can rewrite
// those gaps without losing source. Comments are placed by their value range, attributes by their
// whole range. Example: in `<a x=1 >` the name ends at 2, the attribute spans 3..6, and the gaps
// [2,3) and [6,7) must be blank.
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
  // The stretch after the last item (or after the name when there are none) up to the delimiter
  // must be blank as well.
  if (!is_well_formed_range(src, cursor, delimiter_start) || !is_ascii_blank(slice(src, cursor, delimiter_start)))
    return unexpected(source_error(cursor, delimiter_start, "start tag delimiter gap contains non-whitespace source"));
  return Ok{};
}

// For each template attribute with an inner value and no foreign parts, the value's inner text is
// parsed again as a template. Its body is rendered recursively, starting from the suppression
// state suppress_start_tag gave that attribute.
FStatus Renderer::nested_templates(const RenderContext& ctx, const tp::HtmlStartTag& tag, std::uint64_t indent,
                                   const std::vector<bool>& attr_enabled) {
  for (std::size_t a = 0; a < tag.attrs.size(); ++a) {
    const tp::HtmlAttr& attr = tag.attrs[a];
    if (attr.kind != tp::HtmlAttrKind::Template || !attr.inner_value || !attr.foreign_parts.empty()) continue;
    const tp::Token& inner = *attr.inner_value;
    FragmentSplit split = split_fragment_value(inner.content());
    std::uint64_t relative_start = inner.start_index() + split.inner_offset;
    std::uint64_t nested_start = ctx.base_offset + relative_start;
    // The inner stretch must fit inside ctx.source before substr takes it.
    if (relative_start + split.inner_length > ctx.source.size())
      return unexpected(source_error(nested_start, nested_start + split.inner_length,
                                     "attribute inner value span does not match its source content"));
    std::string_view nested_text = ctx.source.substr(static_cast<std::size_t>(relative_start), split.inner_length);
    VELMO_TRY_ASSIGN(tp::ParseOptions options,
                     nested_template_options(*ctx.foreign_spans, nested_start, split.inner_length));
    auto parsed = parse_for_formatter(nested_text, options);
    // The outer parse already accepted this text, so a failure here is an invariant error rather
    // than a source error.
    if (!parsed)
      return unexpected(invariant_error("nested template parsed in the outer document but not in the formatter: " +
                                        display_parse_error(parsed.error())));
    // Kept in a local because nested.comments points at it for the whole nested body call.
    const std::vector<tp::Comment> comments = comments_by_start(*parsed);
    RenderContext nested = ctx;
    // Fragments indent their content two more columns and close at indent + 2; other values leave
    // closing_indent unset, which prepare_body replaces with the child indent. Example: at indent
    // 4 a fragment's content goes to column 8 and closes at 6, while a plain value's content and
    // close both go to 6.
    nested.root_indent = indent + (split.is_fragment ? 4 : 2);
    nested.closing_indent = split.is_fragment ? std::optional<std::uint64_t>(indent + 2) : std::nullopt;
    nested.source = nested_text;
    nested.comments = &comments;
    nested.base_offset = nested_start;
    VELMO_TRY(body(nested, parsed->elements, 0, nested_text.size(), BodyParent{}, attr_enabled[a]));
  }
  return Ok{};
}

// Protects foreign parts first, then checks the tag's spans; for a tag without foreign parts it
// builds and validates a StartTagLayout of its attributes and comments. Suppression and comment
// placement follow. The layout is then queued when layout is allowed, and a vl-for clause is
// formatted when expressions are allowed. The resulting edits are predicted, and nested templates
// are rendered last.
FStatus Renderer::node_start(const RenderContext& ctx, const tp::Node& node, std::uint64_t indent, bool enabled) {
  const tp::HtmlStartTag& tag = node.start_tag();
  const std::uint64_t base = ctx.base_offset;
  for (const tp::ForeignSourcePart& part : tag.foreign_parts)
    VELMO_TRY(protect_foreign(ctx, part.token, "foreign start-tag source"));
  for (const tp::HtmlAttr& attr : tag.attrs)
    for (const tp::ForeignSourcePart& part : attr.foreign_parts)
      VELMO_TRY(protect_foreign(ctx, part.token, "foreign start-tag source"));

  VELMO_TRY(check_token_span(ctx, tag.token, "start tag"));
  VELMO_TRY(check_token_span(ctx, tag.name, "start tag name"));
  const bool foreign = has_foreign_parts(tag);
  const tp::Node::WithBody* with_body = node.with_body();
  StartTagLayout layout;
  if (!foreign) {
    ByteRange tag_range = absolute(tag.token, base);
    std::string_view delimiter = tag.is_self_closing ? "/>" : ">";
    // Subtracting the delimiter size from a shorter token's end would wrap, so this case is
    // refused first.
    if (tag.token.end_index() < delimiter.size())
      return unexpected(source_error(tag_range.start, tag_range.end, "start tag is shorter than its delimiter"));
    std::uint64_t delimiter_start = tag_range.end - delimiter.size();
    // The source bytes just before the tag end must be "/>" for a self-closing tag and ">"
    // otherwise.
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
      // Bare attributes reuse their whole range as their value.
      item.value = attr.value ? absolute(*attr.value, base) : item.attribute;
      layout.items.push_back(item);
    }
    // A comment range already present as a Comment item is not added a second time.
    for (const tp::Comment& comment : tag.comments) {
      VELMO_TRY(check_token_span(ctx, comment.token, "start tag comment"));
      ByteRange r = absolute(comment.token, base);
      bool seen = std::any_of(layout.items.begin(), layout.items.end(), [&](const StartTagLayoutItem& i) {
        return i.kind == StartTagItemKind::Comment && i.value == r;
      });
      if (!seen) layout.items.push_back(StartTagLayoutItem{StartTagItemKind::Comment, r, r, r});
    }
    // Items are ordered by where they start: comments by their value, attributes by their whole
    // range; stable_sort keeps the order of equal starts and runs only when needed.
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
    // An end tag starting exactly where the start tag ends, as in `<div></div>`, marks an empty
    // body.
    if (with_body && with_body->end_tag.token.start_index() == tag.token.end_index()) {
      layout.empty_body = 1;
      layout.end_tag = absolute(with_body->end_tag.token, base);
    }
  }
  // Per-attribute suppression states, used by nested_templates.
  VELMO_TRY_ASSIGN(std::vector<bool> attr_enabled, suppress_start_tag(tag, base, enabled, pass_.protected_ranges));
  VELMO_TRY(place_start_tag_comments(pass_.comments, ctx.root_source, tag, base));
  // Sizes taken before this tag adds anything, so predict_edits records only this tag's layout and
  // clause replacements.
  const std::size_t tags_before = pass_.start_tags.size(), replacements_before = pass_.replacements.size();
  if (!foreign && ctx.layout_allowed) pass_.start_tags.push_back(std::move(layout));
  if (ctx.expressions_allowed)
    VELMO_TRY(format_for_clause(ctx, tag, indent, protected_, pass_.replacements));
  VELMO_TRY(predict_edits(ctx, replacements_before, tags_before));
  return nested_templates(ctx, tag, indent, attr_enabled);
}

// Checks the end tag and places its comments. A script-like body is recorded as an embedded
// region, noting whether any child is a template expression, and a verbatim body's source text is
// recorded. The returned content model tells body whether the child body may be laid out and its
// expressions formatted.
FResult<ContentModel> Renderer::node_end(const RenderContext& ctx, const tp::Node::WithBody& node, std::uint64_t indent) {
  const std::uint64_t base = ctx.base_offset;
  const tp::HtmlStartTag& tag = node.start_tag;
  const tp::Node::WithBody* with_body = &node;
  const tp::HtmlEndTag& end_tag = with_body->end_tag;
  VELMO_TRY(check_token_span(ctx, end_tag.token, "end tag"));
  VELMO_TRY(check_token_span(ctx, end_tag.name, "end tag name"));
  VELMO_TRY(place_end_tag_comments(pass_.comments, end_tag, base));
  // Body bounds in ctx.source coordinates, between the start tag's end and the end tag's start.
  const std::uint64_t body_start = tag.token.end_index();
  const std::uint64_t body_end = end_tag.token.start_index();
  std::string_view name = tag.name.content();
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

// Walks the body depth first: each frame holds one body's plan and the index of its next element.
// Leaves are handled in place. An element with a body gets node_start and node_end, then a plan
// for its body is pushed as a new frame, so its children finish before the parent's next sibling.
// A finished frame suppresses its owner's end tag with the body's end state, returns its plan to
// spare_plans_ and is popped.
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
  // Checked on entry too, since nested templates re-enter body with depth_ still counting the
  // enclosing frames.
  if (depth_ >= limits::kMaxFormatterRenderDepth) return unexpected(too_deep());
  const std::size_t outer_depth = depth_;
  std::vector<Frame> stack;
  {
    VELMO_TRY_ASSIGN(BodyPlan plan, prepare_body(ctx, elements, body_start, body_end, parent, enabled));
    std::optional<std::uint64_t> parent_indent;
    if (parent.name) parent_indent = parent.indent;
    stack.push_back(Frame{ctx, &elements, std::move(plan), body_start, parent_indent});
  }
  // Read now because the frame holding this plan is moved and popped during the walk; it is the
  // value returned.
  const bool end_state = stack.front().plan.end_state;
  // Restores depth_ to its entry value on every return, error returns through VELMO_TRY included.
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
      spare_plans_.push_back(std::move(top.plan));
      stack.pop_back();
      depth_ = outer_depth + stack.size();
      continue;
    }
    // Advanced before the element is handled, so after a child body's frame pops the walk resumes
    // at the following sibling.
    const std::size_t i = top.next++;
    const tp::TemplateElement& el = (*top.elements)[i];
    const tp::Node* nd = el.node();
    if (!nd) {
      VELMO_TRY(leaf(top.ctx, el, top.body_start, top.parent_indent));
      continue;
    }
    std::uint64_t indent = top.plan.indents[i];
    const bool may_relayout_body = top.plan.may_relayout[i];
    const bool node_enabled = top.plan.enabled[i];
    std::optional<ColumnCursor> node_columns;
    // With a prediction, an element whose indentation came from its column reads the predicted
    // column now, after the edits of earlier elements. Without one, a known column lets the child
    // body's cursor start at this element.
    if (top.ctx.prediction) {
      if (top.plan.from_column[i]) {
        auto column = top.ctx.prediction->column(top.ctx.base_offset + element_range(el).start);
        if (column) indent = *column;
      }
    } else if (top.plan.columns[i]) {
      node_columns.emplace(top.ctx.root_source, top.ctx.base_offset + element_range(el).start,
                           *top.plan.columns[i]);
    }
    VELMO_TRY(node_start(top.ctx, *nd, indent, node_enabled));
    const tp::Node::WithBody* with_body = nd->with_body();
    if (!with_body) continue;
    VELMO_TRY_ASSIGN(ContentModel model, node_end(top.ctx, *with_body, indent));
    // Checked before each push, so the stack never grows past the limit.
    if (depth_ >= limits::kMaxFormatterRenderDepth) return unexpected(too_deep());
    RenderContext inner = top.ctx;
    inner.root_indent.reset();
    inner.closing_indent.reset();
    // The child body may be relaid out only if its parent body allows it, plan.may_relayout allows
    // this element, and the body is not verbatim; expressions are formatted in every body except
    // verbatim ones.
    inner.layout_allowed = top.ctx.layout_allowed && may_relayout_body && model != ContentModel::Verbatim;
    inner.expressions_allowed = top.ctx.expressions_allowed && model != ContentModel::Verbatim;
    VELMO_TRY_ASSIGN(BodyPlan plan, prepare_body(inner, with_body->body.elements, with_body->start_tag.token.end_index(),
                                                 with_body->end_tag.token.start_index(),
                                                 BodyParent{with_body->start_tag.name.content(), indent}, node_enabled,
                                                 node_columns));
    // `top` is not used past here.
    stack.push_back(Frame{inner, &with_body->body.elements, std::move(plan), with_body->start_tag.token.end_index(),
                          indent, &with_body->end_tag});
    // Depth counts the new frame; push_back may have moved the frames, which is why `top` is no
    // longer used.
    depth_ = outer_depth + stack.size();
  }
  return end_state;
}

// Only the entries from the given indices on are run through the edit step's own functions into
// predicted_ and recorded; without a prediction nothing happens.
FStatus Renderer::predict_edits(const RenderContext& ctx, std::size_t replacements_from, std::size_t start_tags_from) {
  if (!ctx.prediction) return Ok{};
  // The edit step's own filters: an edit that changes nothing or touches a
  // protected range is not made.
  std::vector<Replacement>& edits = predicted_;
  edits.clear();
  for (std::size_t r = replacements_from; r < pass_.replacements.size(); ++r) {
    const Replacement& rep = pass_.replacements[r];
    VELMO_TRY(push_source_edit(ctx.root_source, protected_, edits, rep.start, rep.end, rep.text));
  }
  for (std::size_t t = start_tags_from; t < pass_.start_tags.size(); ++t)
    VELMO_TRY(layout_start_tag(ctx.root_source, pass_.start_tags[t], protected_, ctx.line_break(), edits));
  for (const Replacement& e : edits) ctx.prediction->record(e.start, e.end, e.text);
  return Ok{};
}

// Expressions are checked, given an indentation, formatted into the pass's replacements and
// predicted; text is only checked, and foreign source is protected.
FStatus Renderer::leaf(const RenderContext& ctx, const tp::TemplateElement& el, std::uint64_t body_start,
                       std::optional<std::uint64_t> parent_indent) {
  if (const tp::Expr* e = el.expr()) {
    VELMO_TRY(check_token_span(ctx, e->token, "expression"));
    VELMO_TRY(check_token_span(ctx, e->value, "expression value"));
    std::optional<std::uint64_t> indent = parent_indent;
    // Only an expression that starts its body inherits the parent's indentation. In `<p>{{ x }}`
    // it does; in `<p>a {{ x }}` it does not, and it falls back to the predicted column when there
    // is one.
    if (e->token.start_index() != body_start) indent.reset();
    if (!indent && ctx.prediction) {
      auto column = ctx.prediction->column(ctx.base_offset + e->token.start_index());
      if (column) indent = *column;
    }
    const std::size_t before = pass_.replacements.size();
    // Rebuilt only when the root text changes; nested templates share their root source and reuse
    // the same cursors.
    if (!cursors_ || cursors_source_.data() != ctx.root_source.data() ||
        cursors_source_.size() != ctx.root_source.size()) {
      cursors_.emplace(ctx.root_source);
      cursors_source_ = ctx.root_source;
    }
    VELMO_TRY(render_template_expression(ctx, *e, indent, pass_, protected_, &*cursors_));
    VELMO_TRY(predict_edits(ctx, before, pass_.start_tags.size()));
  } else if (const tp::Text* t = el.text()) {
    VELMO_TRY(check_token_span(ctx, t->token, "text"));
  } else if (const tp::ForeignSourcePart* f = el.foreign()) {
    VELMO_TRY(protect_foreign(ctx, f->token, "foreign source"));
  }
  return Ok{};
}

// Plans one body in numbered steps and appends its suppression ranges, comment placements and gap
// edits to the pass. The returned plan gives each element's indentation, relayout permission and
// suppression state.
FResult<BodyPlan> Renderer::prepare_body(const RenderContext& ctx, const tp::RecordList<tp::TemplateElement>& elements,
                                         std::uint64_t body_start, std::uint64_t body_end, const BodyParent& parent,
                                         bool enabled,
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
  // Yields the per-element states and the body's end state, and is handed the pass's protected
  // ranges to add to.
  VELMO_TRY_ASSIGN(BodySuppression suppression,
                   suppress_body(elements, loose, ByteRange{body_start, body_end}, base, enabled, pass_.protected_ranges));
  const ByteRange body_range{base + body_start, base + body_end};
  VELMO_TRY(place_body_comments(pass_.comments, ctx.root_source, elements, loose, base, body_range));

  // 4-5. Classes and layout items.
  std::vector<LayoutClass>& classes = classes_;
  // Fills classes_ with one class per element, indexed like elements.
  classify_child_layouts(elements, parent.name, classes);
  std::vector<LayoutItem>& items = items_;
  items.clear();
  items.reserve(elements.size() + loose.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const tp::Text* t = elements[i].text();
    // Whitespace-only text is not an item; its bytes belong to the gap around it.
    if (t && is_ascii_blank(t->token.content())) continue;
    ByteRange r = element_range(elements[i]);
    items.push_back(LayoutItem{static_cast<std::ptrdiff_t>(i), base + r.start, base + r.end, classes[i].start_edge,
                               classes[i].end_edge});
  }
  // Transparent edges: comments never decide whether a gap breaks; the nearest elements do.
  for (const tp::Comment* c : loose)
    items.push_back(LayoutItem{-1, base + c->token.start_index(), base + c->token.end_index(), Edge::Transparent,
                               Edge::Transparent});
  auto by_start = [](const LayoutItem& a, const LayoutItem& b) { return a.start < b.start; };
  if (!std::is_sorted(items.begin(), items.end(), by_start)) std::stable_sort(items.begin(), items.end(), by_start);
  // After sorting, each item must start at or after the previous one's end and end inside the
  // body.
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
  bool may_break = ctx.layout_allowed;
  // Any significant child with an inline edge, or a control tag not Block on both edges, forbids
  // breaking anywhere in this body.
  for (const LayoutClass& c : classes) {
    if (c.start_edge != Edge::Transparent && (c.start_edge == Edge::Inline || c.end_edge == Edge::Inline))
      may_break = false;
    if (c.is_control_tag && (c.start_edge != Edge::Block || c.end_edge != Edge::Block)) may_break = false;
  }
  // every_item_protected: at least one significant item, and each of them lies inside a protected
  // range.
  bool any_significant = false;
  bool all_protected = true;
  for (const LayoutItem& item : items) {
    if (item.start_edge == Edge::Transparent) continue;
    any_significant = true;
    if (!protected_.contains(item.start, item.end)) all_protected = false;
  }
  const bool every_item_protected = any_significant && all_protected;
  // At a body edge or inside a range, as an insertion there would be blocked.
  if (every_item_protected && (protected_.blocks(body_range.start, body_range.start) ||
                               protected_.blocks(body_range.end, body_range.end)))
    may_break = false;
  // Gaps between items may break only when some significant item is unprotected; the two edge gaps
  // are governed by may_break alone.
  const bool may_break_inner = !every_item_protected;

  // 8. Indentation.
  std::uint64_t child_indent = 0;
  std::uint64_t closing_indent = 0;
  // A root body takes root_indent (set for nested templates) or the first item's current column,
  // and closes at closing_indent or the child indent. An element body indents two past its parent
  // and closes at the parent's indent. Example: a parent at 4 gives children at 6 and a closing
  // line at 4.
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
  // before[g] is the end edge of the nearest item left of gap g with both edges significant;
  // after[g] is the start edge of the nearest item at or right of g with a significant start.
  // Example: items div(Block,Block), comment, span(Inline,Inline) give before = [none, Block,
  // Block, Inline] and after = [Block, Inline, Inline, none].
  for (std::size_t g = 1; g <= n; ++g) {
    const LayoutItem& it = items[g - 1];
    before[g] = it.start_edge != Edge::Transparent && it.end_edge != Edge::Transparent ? std::optional(it.end_edge)
                                                                                      : before[g - 1];
  }
  for (std::size_t g = n; g-- > 0;)
    after[g] = items[g].start_edge != Edge::Transparent ? std::optional(items[g].start_edge) : after[g + 1];
  std::vector<GapKind>& gaps = gaps_;
  gaps.assign(n + 1, GapKind::Keep);
  // Index of this body's first gap edit, from which the prediction below starts.
  const std::size_t gap_begin = pass_.gap_edits.size();
  for (std::size_t g = 0; g <= n; ++g) {
    std::uint64_t start = g == 0 ? body_range.start : items[g - 1].end;
    std::uint64_t end = g == n ? body_range.end : items[g].start;
    if (!is_well_formed_range(ctx.root_source, start, end))
      return unexpected(source_error(start, end, "structural body gap is not valid UTF-8 source"));
    // Gap edits replace whole gaps, so a gap must hold only ASCII whitespace.
    if (!is_ascii_blank(slice(ctx.root_source, start, end)))
      return unexpected(source_error(start, end, "body gap contains non-whitespace source"));
    const std::optional<Edge> prev = before[g], next = after[g];
    const bool empty = start == end;
    GapKind kind = GapKind::Keep;
    switch (model) {
      // At the root an edge gap breaks only if it already holds whitespace, so a template that
      // starts right at a block element gets no leading line break; a block container breaks its
      // edge gaps even when empty.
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
    // A Break gap becomes an edit only where breaking is allowed; the last gap takes
    // closing_indent, every other gap the child indent.
    if (kind == GapKind::Break && may_break && (g == 0 || g == n || may_break_inner))
      pass_.gap_edits.push_back(GapEdit{start, end, g == n ? closing_indent : child_indent});
  }
  // Replays this body's gap edits, as a line break plus spaces, through the edit step's filters
  // into the prediction.
  if (ctx.prediction) {
    std::vector<Replacement>& edits = predicted_;
    edits.clear();
    std::string text;
    for (std::size_t g = gap_begin; g < pass_.gap_edits.size(); ++g) {
      const GapEdit& gap = pass_.gap_edits[g];
      text.assign(ctx.line_break()).append(static_cast<std::size_t>(gap.indent), ' ');
      VELMO_TRY(push_source_edit(ctx.root_source, protected_, edits, gap.start, gap.end, text));
    }
    for (const Replacement& e : edits) ctx.prediction->record(e.start, e.end, e.text);
  }

  // 10. Element indentation.
  BodyPlan plan;
  // A finished body's plan is reused so its vectors keep their capacity.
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
  // With a prediction the columns are read as the elements are reached.
  ColumnCursor columns = given_columns ? *given_columns : ColumnCursor(ctx.root_source);
  plan.columns.assign(elements.size(), std::nullopt);
  plan.from_column.assign(elements.size(), ctx.prediction != nullptr);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Without a prediction, an element's indentation is its current column when known, which
    // leaves unbroken elements where they stand.
    if (!ctx.prediction) {
      auto column = columns.column(base + element_range(elements[i]).start);
      if (column) indents[i] = *column;
      if (column) plan.columns[i] = *column;
    }
    const LayoutClass& c = classes[i];
    // A control tag that is not Block on both edges keeps its body's layout.
    if (c.is_control_tag && (c.start_edge == Edge::Transparent || c.start_edge != Edge::Block || c.end_edge != Edge::Block))
      may_relayout[i] = false;
  }
  // Gap j precedes item j. When it is broken, or at a root with root_indent, the element takes the
  // child indent instead of its column, also under a prediction.
  for (std::size_t j = 0; j < n; ++j) {
    if (items[j].element < 0) continue;
    bool broken = may_break && gaps[j] == GapKind::Break && (j == 0 || may_break_inner);
    if (broken || (at_root && ctx.root_indent)) {
      indents[static_cast<std::size_t>(items[j].element)] = child_indent;
      plan.from_column[static_cast<std::size_t>(items[j].element)] = false;
    }
  }

  // Suppression's per-element states and end state complete the plan.
  plan.enabled = std::move(suppression.enabled);
  plan.end_state = suppression.end_state;
  return plan;
}

}  // namespace

// The context's newline when set, else the one detected in the root source.
std::string_view RenderContext::line_break() const noexcept {
  return newline.empty() ? detect_newline(root_source) : newline;
}

// Renders one body of a template with a Renderer of its own and returns the suppression state at
// the body's end.
FResult<bool> render_template_edits(const RenderContext& context, const tp::RecordList<tp::TemplateElement>& elements,
                                    std::uint64_t body_start, std::uint64_t body_end, const BodyParent& parent,
                                    bool enabled, EditPlan& pass) {
  Renderer renderer(pass);
  return renderer.body(context, elements, body_start, body_end, parent, enabled);
}

}  // namespace velmo::template_formatter
