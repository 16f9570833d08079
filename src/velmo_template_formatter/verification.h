// The checks every formatted text passes before it is returned: the same
// result on a replay, the same contract projection, a clean reparse, every
// comment, protected byte and verbatim body kept, and idempotence.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/contract_projection.h"
#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_formatter/format_pass.h"
#include "velmo_template_formatter/text_layout.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

struct CanonicalComment {
  CommentKind kind = CommentKind::Template;
  std::string text;
  bool operator==(const CanonicalComment&) const = default;
};

// Template and HTML comments of an inventory by kind, then text.
std::vector<CanonicalComment> canonical_comment_list(const CommentInventory& inventory);

// The bytes under each range, in order.
FResult<std::vector<std::string>> collect_protected_bytes(const std::vector<ProtectedRange>& ranges,
                                                          std::string_view text);

// The services the battery runs; tests replace one to force a step to fail.
struct VerificationServices {
  std::function<FResult<FixedPointResult>(std::string_view, const template_parser::ParseOptions&)> fixed_point =
      [](std::string_view text, const template_parser::ParseOptions& options) {
        return format_to_fixed_point(text, options);
      };
  std::function<PjResult<DocumentProjection>(std::string_view, const template_parser::ParseOptions&)> project =
      build_contract_projection;
  std::function<template_parser::PResult<template_parser::Template>(std::string_view,
                                                                    const template_parser::ParseOptions&)>
      parse = parse_for_formatter;
  std::function<FResult<EditPlan>(std::string_view, const template_parser::Template&,
                                  const std::vector<template_parser::ForeignSpan>&)>
      pass = run_format_pass;
};

// `final_reading`: the formatting run's own reading of `first.text` when its
// text moved. The output's projection, reparse and output pass then start
// from it: the same parse and plan they would make. A run over a text that
// was already formatted has none, and the battery parses the output itself.
FStatus verify_formatting(std::string_view source, const template_parser::ParseOptions& working,
                          const FixedPointResult& first, const VerificationServices& services = {},
                          const FinalReading* final_reading = nullptr);

}  // namespace velmo::template_formatter
