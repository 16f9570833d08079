/*
 * Checks a formatted result before it is returned. verify_formatting replays the fixed-point run,
 * compares the contract projections of the source and the output, and reparses the output and runs
 * a pass over it, or reuses the run's final reading. It then compares the first plan's comments,
 * protected bytes and verbatim bodies with the output plan's, and formats the output again. The
 * first step that fails ends the run with an invariant error naming that step. The two helpers
 * turn plan data into lists that compare by value.
 */
#include "velmo_template_formatter/verification.h"

#include <algorithm>

#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace tp = velmo::template_parser;

// Python comments are left out. Sorting makes the result independent of the inventory's key order.
// Duplicates are kept, so a comment present twice must still be present twice after formatting.
std::vector<CanonicalComment> canonical_comment_list(const CommentInventory& inventory) {
  std::vector<CanonicalComment> out;
  for (const auto& [key, entry] : inventory)
    if (entry.kind != CommentKind::Python) out.push_back(CanonicalComment{entry.kind, entry.content});
  std::sort(out.begin(), out.end(), [](const CanonicalComment& a, const CanonicalComment& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.text < b.text;
  });
  return out;
}

FResult<std::vector<std::string>> collect_protected_bytes(const std::vector<ProtectedRange>& ranges,
                                                          std::string_view text) {
  std::vector<std::string> out;
  out.reserve(ranges.size());
  for (const ProtectedRange& r : ranges) {
    // A range that is reversed, past the end or off a character boundary fails here rather than
    // reaching substr.
    if (!is_well_formed_range(text, r.start, r.end))
      return unexpected(source_error(r.start, r.end, "protected formatter range is not valid UTF-8 source"));
    out.emplace_back(text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.end - r.start)));
  }
  return out;
}

FStatus verify_formatting(std::string_view source, const tp::ParseOptions& working, const FixedPointResult& first,
                          const VerificationServices& services, const FinalReading* final_reading) {
  // Every failure is an invariant error: the formatter broke its own guarantees, whatever the
  // input was.
  auto failed = [](std::string message) { return unexpected(invariant_error(std::move(message))); };

  // 1-2. The same result once more.
  auto replay = services.fixed_point(source, working);
  if (!replay) return failed("formatter could not reproduce its edit plan during verification: " + replay.error().text());
  // Options are compared too, so the replay must also reproduce the adjusted foreign spans.
  if (replay->text != first.text || !(replay->options == first.options))
    return failed("formatted template does not match the deterministic structural edit plan");

  // 3. Only layout changed.
  {
    auto before = services.project(source, working);
    std::optional<ProjectionError> problem;
    if (!before) {
      problem = before.error();
    } else {
      // With a final reading, the output's projection is built from the document already parsed
      // instead of parsing first.text again.
      auto after = final_reading ? project_parsed_template(first.text, final_reading->document)
                                 : services.project(first.text, first.options);
      if (!after)
        problem = after.error();
      else if (!(*before == *after))
        problem = projection_changed(before->render_pretty(), after->render_pretty());
    }
    if (problem) return failed("formatted template changed the structural layout contract: " + problem->text());
  }

  // 4-5. The output parses and passes.
  EditPlan own_plan;
  // own_plan is declared at function scope so that this pointer stays valid after the block below
  // fills it.
  const EditPlan* output = final_reading ? &final_reading->plan : &own_plan;
  if (!final_reading) {
    auto reparsed = services.parse(first.text, first.options);
    if (!reparsed) return failed("formatted template did not reparse: " + display_parse_error(reparsed.error()));
    VELMO_TRY_ASSIGN(own_plan, services.pass(first.text, *reparsed, first.options.foreign_spans));
  }
  const EditPlan& output_plan = *output;

  // 6-8. Nothing that must survive was lost.
  if (canonical_comment_list(first.first_plan.comments) != canonical_comment_list(output_plan.comments))
    return failed("formatted template changed the canonical markup comment inventory");
  // Bytes before come from the source and bytes after from the output, each under its own plan's
  // ranges. Vector equality also requires the same count and order.
  VELMO_TRY_ASSIGN(std::vector<std::string> protected_before,
                   collect_protected_bytes(first.first_plan.protected_ranges, source));
  VELMO_TRY_ASSIGN(std::vector<std::string> protected_after,
                   collect_protected_bytes(output_plan.protected_ranges, first.text));
  if (protected_before != protected_after) return failed("formatted template changed protected suppression bytes");
  if (first.first_plan.verbatim_bodies != output_plan.verbatim_bodies)
    return failed("formatted template changed a verbatim body");

  // 9-10. Formatting the output changes nothing.
  auto second = services.fixed_point(first.text, first.options);
  if (!second) return failed("formatted template failed its second pass: " + second.error().text());
  if (second->text != first.text || !(second->options == first.options))
    return failed("formatted template was not byte-idempotent");
  return Ok{};
}

}  // namespace velmo::template_formatter
