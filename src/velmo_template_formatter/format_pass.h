// The formatter's main road: claims checked and rebased, passes repeated
// until one changes nothing.
#pragma once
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

FResult<std::string> format_source(std::string_view source, const template_parser::ParseOptions& options);

FResult<FixedPointResult> format_to_fixed_point(std::string_view source, const template_parser::ParseOptions& options);

FResult<EditPlan> run_format_pass(std::string_view source, const template_parser::Template& document,
                                  const std::vector<template_parser::ForeignSpan>& foreign_spans);

// Sorted ranges joined where they overlap or touch.
std::vector<ProtectedRange> merge_protected_ranges(const std::vector<ProtectedRange>& sorted);

}  // namespace velmo::template_formatter
