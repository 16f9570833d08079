#include "velmo_template_formatter/renderer.h"

namespace velmo::template_formatter {

// The layout rules are not written yet: a pass records no request, so every
// template is its own fixed point.
FResult<bool> render_template_edits(const RenderContext&, const std::vector<template_parser::TemplateElement>&,
                                    std::uint64_t, std::uint64_t, const BodyParent&, bool enabled, EditPlan&) {
  return enabled;
}

}  // namespace velmo::template_formatter
