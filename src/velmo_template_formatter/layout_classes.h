// What the formatter knows of each element of a body: block or inline edges,
// control roles, chains grouped, the content model of a parent, and the
// language of script and style bodies.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

enum class ControlKind : std::uint8_t { If = 0, Elif = 1, Else = 2, For = 3, Empty = 4, None = 5 };
enum class Edge : std::uint8_t { Block = 0, Inline = 1, Open = 2, Transparent = 3 };
enum class ContentModel : std::uint8_t { Root = 0, BlockContainer = 1, InlineContainer = 2, Verbatim = 3 };

struct LayoutClass {
  bool is_control_tag = false;
  Edge start_edge = Edge::Inline;
  Edge end_edge = Edge::Inline;
  ControlKind control = ControlKind::None;
  bool operator==(const LayoutClass&) const = default;
};

enum class ScriptElement : std::uint8_t { Script = 0, Style = 1, Neither = 2 };

struct ScriptBodyLanguage {
  ScriptElement element = ScriptElement::Neither;
  BodyLanguage language = BodyLanguage::Other;
  bool operator==(const ScriptBodyLanguage&) const = default;
};

ControlKind classify_control_name(std::string_view name) noexcept;

// One class per element, in element order, control chains grouped.
// `parent_name` is absent at a root.
std::vector<LayoutClass> classify_child_layouts(const template_parser::RecordList<template_parser::TemplateElement>& children,
                                                std::optional<std::string_view> parent_name);
// The same into `out` (cleared first), reusing its storage.
void classify_child_layouts(const template_parser::RecordList<template_parser::TemplateElement>& children,
                            std::optional<std::string_view> parent_name, std::vector<LayoutClass>& out);

ContentModel body_content_model(std::string_view tag_name) noexcept;

ScriptBodyLanguage script_body_language(std::string_view tag_name,
                                        const template_parser::RecordList<template_parser::HtmlAttr>& attributes) noexcept;

}  // namespace velmo::template_formatter
