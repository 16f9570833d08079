// One iteration's edits: plan requests become byte-range replacements,
// checked against protected bytes and each other, applied in one copy, and
// the foreign-provider spans carried over to the new text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_formatter/protected_lookup.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

// Start tags wider than this (in characters, indentation included) break.
inline constexpr std::uint64_t kLineWidth = 100;
// With two or more items, an item longer than this breaks the tag.
inline constexpr std::uint64_t kLongItemWidth = 50;

// Adds one edit, or nothing when it changes nothing or a protected range
// blocks it.
FStatus push_source_edit(std::string_view text, ProtectedLookup& protected_ranges, std::vector<Replacement>& edits,
                         std::uint64_t start, std::uint64_t end, std::string_view replacement);
FResult<std::string> start_tag_item_text(std::string_view text, const StartTagLayoutItem& item,
                                         ProtectedLookup& protected_ranges);
FStatus layout_start_tag(std::string_view text, const StartTagLayout& tag, ProtectedLookup& protected_ranges,
                         std::string_view newline, std::vector<Replacement>& edits);

// The same over a list of ranges read once per call.
FStatus push_source_edit(std::string_view text, const std::vector<ProtectedRange>& protected_ranges,
                         std::vector<Replacement>& edits, std::uint64_t start, std::uint64_t end,
                         std::string_view replacement);
FStatus layout_start_tag(std::string_view text, const StartTagLayout& tag,
                         const std::vector<ProtectedRange>& protected_ranges, std::string_view newline,
                         std::vector<Replacement>& edits);

// Every edit of one iteration, sorted stably by (start, end).
FResult<std::vector<Replacement>> collect_plan_edits(std::string_view text, const EditPlan& plan,
                                                     std::string_view newline);

FStatus validate_source_edits(std::string_view text, const std::vector<Replacement>& edits,
                              const std::vector<ProtectedRange>& protected_ranges);

std::string apply_source_edits(std::string_view text, const std::vector<Replacement>& edits);

FResult<std::vector<template_parser::ForeignSpan>> remap_foreign_spans(
    const std::vector<template_parser::ForeignSpan>& spans, const std::vector<Replacement>& edits);

}  // namespace velmo::template_formatter
