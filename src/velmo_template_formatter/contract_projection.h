// The contract projection of a template: what a reader of it can observe
// (tags, attributes and their quotes, text, Python syntax trees, comments and
// where they sit, whitespace whose width matters), without what the formatter
// may change. Formatting is correct only when input and output project
// equally.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "velmo_template_formatter/projection_value.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

enum class ProjectionErrorKind : std::uint8_t {
  ParseFailed,
  InvalidSpan,
  SpanMismatch,
  ItemsOutOfOrder,
  UnclaimedGap,
  Changed,
  PythonProjectionFailed,
};

struct ProjectionError {
  ProjectionErrorKind kind = ProjectionErrorKind::ParseFailed;
  std::string message;
  const std::string& text() const noexcept { return message; }
};

template <class T>
using PjResult = Expected<T, ProjectionError>;

ProjectionError projection_changed(std::string_view before, std::string_view after);

struct DocumentProjection {
  ProjectionArena arena;
  PId root = 0;

  bool operator==(const DocumentProjection& o) const { return projection_equal(arena, root, o.arena, o.root); }
  std::string render() const { return arena.render(root); }
  std::string render_pretty() const { return arena.render_pretty(root); }
};

PjResult<DocumentProjection> build_contract_projection(std::string_view source,
                                                       const template_parser::ParseOptions& options);

// The projection of a tree already parsed from `source`; every span of the
// tree is checked against `source`.
PjResult<DocumentProjection> project_parsed_template(std::string_view source,
                                                     const template_parser::Template& document);

// The Python expression projection: its syntax tree without positions and a
// signature per comment binding it to its neighbouring tokens. Written into
// `arena`; `label` names the piece of template in the error.
PjResult<PId> project_python_expression(ProjectionArena& arena, std::string_view text, std::string_view label);

}  // namespace velmo::template_formatter
