// The render step of one template expression "{{ ... }}": formatted through
// the Python expression formatter at the width its line leaves, laid out in
// braces, recorded as a Replacement of the whole token.
#pragma once
#include <cstdint>
#include <optional>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_formatter/protected_lookup.h"
#include "velmo_template_formatter/renderer.h"
#include "velmo_template_formatter/text_layout.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

// `known_indent` is the indentation the caller has decided: the owning
// element's when the expression opens its body (the token starts at the body
// start), or the column the expression will stand at once the pass's edits
// before it on its line are made; absent, the expression's column in the
// source. The token spans are verified by the caller. `cursors`, over the
// root source, measure the line when given.
FStatus render_template_expression(const RenderContext& context, const template_parser::Expr& expr,
                                   std::optional<std::uint64_t> known_indent, EditPlan& pass,
                                   ProtectedLookup& protected_ranges, LineCursors* cursors = nullptr);

}  // namespace velmo::template_formatter
