#include "velmo_template_formatter/format_pass.h"

#include <algorithm>

#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/comment_placement.h"
#include "velmo_template_formatter/python_memo.h"
#include "velmo_template_formatter/renderer.h"
#include "velmo_template_formatter/source_edits.h"
#include "velmo_template_formatter/text_layout.h"
#include "velmo_template_formatter/verification.h"
#include "velmo_template_parser/parser.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

CommentKind comment_kind(std::string_view token_text) noexcept {
  if (token_text.starts_with("{#")) return CommentKind::Template;
  if (token_text.size() >= 4 && token_text.starts_with("<!--")) return CommentKind::Html;
  return CommentKind::Python;
}

namespace {

bool token_matches(std::string_view source, const tp::Token& token) noexcept {
  return token.start_index() <= token.end_index() && token.end_index() <= source.size() &&
         utf8::is_boundary(source, static_cast<std::size_t>(token.start_index())) &&
         utf8::is_boundary(source, static_cast<std::size_t>(token.end_index())) &&
         token.end_index() - token.start_index() == token.content().size() &&
         source.substr(static_cast<std::size_t>(token.start_index()), token.content().size()) == token.content();
}

FResult<CommentInventory> build_comment_inventory(std::string_view source, const tp::Template& document) {
  CommentInventory inventory;
  std::optional<FormatError> failure;
  document.comments.for_each([&](const tp::Comment& comment) {
    if (failure) return;
    const tp::Token& token = comment.token;
    if (!token_matches(source, token)) {
      failure = source_error(token.start_index(), token.end_index(), "comment span does not match its source content");
      return;
    }
    CommentKind kind = comment_kind(token.content());
    CommentEntry entry;
    entry.content = token.content();
    entry.kind = kind;
    entry.placement = static_cast<std::uint8_t>(kind);
    inventory.try_emplace(CommentKey{token.start_index(), token.end_index(), kind}, std::move(entry));
  });
  if (failure) return unexpected(std::move(*failure));
  return inventory;
}

// The renderer appends mostly in source order: a sorted list is left as it is
// (a stable sort would not move it either).
template <class T, class Key>
void sort_by(std::vector<T>& v, Key key) {
  auto less = [&](const T& a, const T& b) { return key(a) < key(b); };
  if (!std::is_sorted(v.begin(), v.end(), less)) std::stable_sort(v.begin(), v.end(), less);
}

tp::ParseOptions working_options(std::vector<tp::ForeignSpan> spans) {
  tp::ParseOptions o;
  o.foreign_spans = std::move(spans);
  return o;
}

}  // namespace

std::vector<ProtectedRange> merge_protected_ranges(const std::vector<ProtectedRange>& sorted) {
  std::vector<ProtectedRange> merged;
  merged.reserve(sorted.size());
  for (const ProtectedRange& r : sorted) {
    if (merged.empty() || r.start > merged.back().end) {
      merged.push_back(r);
      continue;
    }
    ProtectedRange& kept = merged.back();
    if (r.end > kept.end) {
      kept.end = r.end;
      kept.from_skip = r.from_skip;
    } else if (r.end == kept.end) {
      kept.from_skip = kept.from_skip && r.from_skip;
    }
  }
  return merged;
}

namespace {

FResult<EditPlan> render_pass(std::string_view source, const tp::Template& document,
                              const std::vector<tp::ForeignSpan>& foreign_spans, OutputColumns* prediction) {
  EditPlan plan;
  VELMO_TRY_ASSIGN(plan.comments, build_comment_inventory(source, document));
  const std::vector<tp::Comment> comments = comments_by_start(document);
  PythonPassMemo memo;
  RenderContext context;
  context.python_memo = &memo;
  context.root_source = source;
  context.newline = detect_newline(source);
  context.source = source;
  context.comments = &comments;
  context.foreign_spans = &foreign_spans;
  context.prediction = prediction;
  VELMO_TRY(render_template_edits(context, document.elements, 0, source.size(), BodyParent{}, true, plan));

  std::size_t unplaced = 0;
  for (const auto& [key, entry] : plan.comments) unplaced += entry.placement == 0;
  if (unplaced > 0)
    return unexpected(invariant_error(format("formatter could not associate {} template comment(s)", unplaced)));

  sort_by(plan.start_tags, [](const StartTagLayout& t) { return t.tag.start; });
  sort_by(plan.gap_edits, [](const GapEdit& g) { return g.start; });
  sort_by(plan.replacements, [](const Replacement& r) { return r.start; });
  sort_by(plan.protected_ranges, [](const ProtectedRange& r) { return std::pair(r.start, r.end); });
  plan.protected_ranges = merge_protected_ranges(plan.protected_ranges);
  return plan;
}

}  // namespace

// Laid out at the columns their elements will stand at once the pass's
// earlier edits on their line are made, the elements of a long line settle in
// one pass, not one more per pass: every pass works on the whole text, and the
// text of a line whose elements break over lines indented to their columns
// grows with the square of its length. A prediction holds when the pass makes
// exactly the edits it assumed: an edit that a protected range recorded later
// in the walk blocks, or any failure, sends the pass back to the columns of
// its own text.
FResult<EditPlan> run_format_pass(std::string_view source, const tp::Template& document,
                                  const std::vector<tp::ForeignSpan>& foreign_spans) {
  OutputColumns prediction(source);
  auto plan = render_pass(source, document, foreign_spans, &prediction);
  if (plan) {
    auto edits = collect_plan_edits(source, *plan, detect_newline(source));
    if (edits && prediction.same_edits(*edits)) return plan;
  }
  return render_pass(source, document, foreign_spans, nullptr);
}

FResult<FixedPointResult> format_to_fixed_point(std::string_view source, const tp::ParseOptions& options,
                                                std::optional<FinalReading>* final_reading) {
  auto document = parse_for_formatter(source, options);
  if (!document) return unexpected(wrap_parse_error(document.error()));
  FixedPointResult result;
  VELMO_TRY_ASSIGN(result.first_plan, run_format_pass(source, *document, options.foreign_spans));
  // The first plan is kept as it is; later passes' plans replace each other.
  const EditPlan* plan = &result.first_plan;
  EditPlan later_plan;
  std::optional<tp::Template> later_document;  // the parse `later_plan` was made of
  const std::size_t limit = plan->start_tags.size() + plan->gap_edits.size() + plan->replacements.size() + 2;

  std::string text(source);
  std::vector<tp::ForeignSpan> spans = options.foreign_spans;
  for (std::size_t pass = 0; pass < limit; ++pass) {
    std::string_view newline = detect_newline(text);
    VELMO_TRY_ASSIGN(std::vector<Replacement> edits, collect_plan_edits(text, *plan, newline));
    VELMO_TRY(validate_source_edits(text, edits, plan->protected_ranges));
    std::string new_text = apply_source_edits(text, edits);
    VELMO_TRY_ASSIGN(std::vector<tp::ForeignSpan> new_spans, remap_foreign_spans(spans, edits));
    if (new_text == text) {
      result.text = std::move(new_text);
      result.options = working_options(std::move(new_spans));
      if (final_reading && later_document)
        final_reading->emplace(FinalReading{std::move(*later_document), std::move(later_plan)});
      return result;
    }
    tp::ParseOptions next_options = working_options(new_spans);
    auto reparsed = parse_for_formatter(new_text, next_options);
    if (!reparsed)
      return unexpected(invariant_error("an intermediate formatter pass did not reparse: " +
                                        display_parse_error(reparsed.error())));
    auto next_plan = run_format_pass(new_text, *reparsed, new_spans);
    if (!next_plan)
      return unexpected(invariant_error("an intermediate formatter pass failed source validation: " +
                                        next_plan.error().text()));
    later_plan = std::move(next_plan).value();
    later_document = std::move(reparsed).value();
    plan = &later_plan;
    text = std::move(new_text);
    spans = std::move(new_spans);
  }
  return unexpected(invariant_error(format("formatter did not converge after {} passes", limit)));
}

namespace {

FResult<std::string> format_body(std::string_view source, const tp::ParseOptions& working) {
  std::optional<FinalReading> final_reading;
  VELMO_TRY_ASSIGN(FixedPointResult first, format_to_fixed_point(source, working, &final_reading));
  VELMO_TRY(verify_formatting(source, working, first, VerificationServices{}, final_reading ? &*final_reading : nullptr));
  return std::move(first.text);
}

}  // namespace

FResult<std::string> format_source(std::string_view source, const tp::ParseOptions& options) {
  auto claims = tp::validate_foreign_span_claims(options, source);
  if (!claims) return unexpected(wrap_parse_error(claims.error()));
  std::vector<tp::ForeignSpan> rebased = std::move(claims->claims);
  for (tp::ForeignSpan& span : rebased) {
    span.start_byte -= options.source_offset;
    span.end_byte -= options.source_offset;
  }
  // A leading byte-order mark stays where it is and takes no column: the
  // text after it is formatted as if it were the whole template. A foreign
  // span that claims the mark keeps it in the text.
  std::size_t mark = byte_order_mark_length(source);
  if (std::any_of(rebased.begin(), rebased.end(), [&](const tp::ForeignSpan& s) { return s.start_byte < mark; }))
    mark = 0;
  for (tp::ForeignSpan& span : rebased) {
    span.start_byte -= mark;
    span.end_byte -= mark;
  }
  const tp::ParseOptions working = working_options(std::move(rebased));
  const std::string_view body = source.substr(mark);
  auto formatted = format_body(body, working);
  if (!formatted && mark > 0) {
    FormatError error = std::move(formatted).error();
    // A syntax error is the template's own: reported as the parser reads the
    // whole text, mark included.
    if (error.diagnostic) {
      tp::ParseOptions whole = working;
      for (tp::ForeignSpan& span : whole.foreign_spans) {
        span.start_byte += mark;
        span.end_byte += mark;
      }
      auto parsed = parse_for_formatter(source, whole);
      if (!parsed) return unexpected(wrap_parse_error(parsed.error()));
      error.diagnostic.reset();
    }
    if (error.range) {
      error.range->start += mark;
      error.range->end += mark;
    }
    return unexpected(std::move(error));
  }
  if (!formatted || mark == 0) return formatted;
  return std::string(source.substr(0, mark)) + *formatted;
}

}  // namespace velmo::template_formatter
