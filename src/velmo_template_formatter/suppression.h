// The "fmt: off", "fmt: on" and "fmt: skip" directives: template comments that
// turn into protected byte ranges while the renderer walks a template. Every
// scope (body, start tag, end tag) takes the state of its place by value;
// only a body's final state flows on, into its own end tag.
#pragma once
#include <cstdint>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

enum class Directive : std::uint8_t { None, Off, On, Skip };

// The directive a comment spells: a "{#" comment whose value, trimmed of
// Unicode White_Space, is exactly one of the three texts.
Directive directive_of(const template_parser::Comment& comment) noexcept;

// The state after an "fmt: off" or "fmt: on" comment (any other comment
// leaves it). Ranges of errors are shifted by `base_offset`.
FResult<bool> apply_toggle_directive(const template_parser::Comment& comment, std::uint64_t base_offset, bool enabled);

struct BodySuppression {
  std::vector<bool> enabled;  // per element: the state at its place
  bool end_state = true;
};

// One body's items (its elements and its loose template comments, both in
// source order; `body` in offsets of the template's own source).
FResult<BodySuppression> suppress_body(const template_parser::RecordList<template_parser::TemplateElement>& elements,
                                       const std::vector<const template_parser::Comment*>& loose, ByteRange body,
                                       std::uint64_t base_offset, bool enabled,
                                       std::vector<ProtectedRange>& protected_ranges);

// Per attribute, in attribute order: the state at its place.
FResult<std::vector<bool>> suppress_start_tag(const template_parser::HtmlStartTag& start_tag,
                                              std::uint64_t base_offset, bool enabled,
                                              std::vector<ProtectedRange>& protected_ranges);

FStatus suppress_end_tag(const template_parser::HtmlEndTag& end_tag, std::uint64_t base_offset, bool enabled,
                         std::vector<ProtectedRange>& protected_ranges);

}  // namespace velmo::template_formatter
