// One pass's layout decisions for a parsed template, recorded into an
// EditPlan as byte-range facts about the root source.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

class PythonPassMemo;
class OutputColumns;

struct RenderContext {
  std::optional<std::uint64_t> root_indent;
  std::optional<std::uint64_t> closing_indent;
  std::string_view root_source;
  std::string_view source;
  const std::vector<template_parser::Comment>* comments = nullptr;  // sorted by start
  const std::vector<template_parser::ForeignSpan>* foreign_spans = nullptr;
  std::uint64_t base_offset = 0;
  bool layout_allowed = true;
  bool expressions_allowed = true;
  PythonPassMemo* python_memo = nullptr;  // the pass's; absent: every result computed afresh
  std::string_view newline;               // detect_newline of root_source once known, else empty
  // When given, elements and expressions are laid out at the columns they
  // will stand at after the pass's earlier edits on their line, which are
  // recorded there; otherwise at their columns in the root source.
  OutputColumns* prediction = nullptr;

  // The root source's line break (detect_newline).
  std::string_view line_break() const noexcept;
};

struct BodyParent {
  std::optional<std::string_view> name;  // absent for a root body
  std::uint64_t indent = 0;
};

// Renders one body; returns the suppression state at its end. Fails with
// "template nesting is too deep to format" past the renderer's depth limit.
FResult<bool> render_template_edits(const RenderContext& context,
                                    const template_parser::RecordList<template_parser::TemplateElement>& elements,
                                    std::uint64_t body_start, std::uint64_t body_end, const BodyParent& parent,
                                    bool enabled, EditPlan& pass);

}  // namespace velmo::template_formatter
