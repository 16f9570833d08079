// The formatter's main road: claims checked and rebased, passes repeated
// until one changes nothing.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

struct FixedPointResult {
  std::string text;
  EditPlan first_plan;               // made over the input text
  template_parser::ParseOptions options;  // how to parse `text`
};

// The reading of a run's result that the run itself made: the parse of its
// text under its options and the plan of that parse. Only a run whose text
// moved makes one; the input's own reading is the first plan's.
struct FinalReading {
  template_parser::Template document;
  EditPlan plan;
};

FResult<std::string> format_source(std::string_view source, const template_parser::ParseOptions& options);

// `final_reading`, when given, receives the run's FinalReading if it made one.
FResult<FixedPointResult> format_to_fixed_point(std::string_view source, const template_parser::ParseOptions& options,
                                                std::optional<FinalReading>* final_reading = nullptr);

FResult<EditPlan> run_format_pass(std::string_view source, const template_parser::Template& document,
                                  const std::vector<template_parser::ForeignSpan>& foreign_spans);

// Sorted ranges joined where they overlap or touch.
std::vector<ProtectedRange> merge_protected_ranges(const std::vector<ProtectedRange>& sorted);

}  // namespace velmo::template_formatter
