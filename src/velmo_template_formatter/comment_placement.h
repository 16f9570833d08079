// Where each template comment sits: in a body beside its neighbours, in a
// start tag beside its attributes, in an end tag, or inside a value. Every
// template comment the parser found must be placed by the end of a pass.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"
#include "velmo_template_parser/ast.h"

namespace velmo::template_formatter {

enum class CommentPlacement : std::uint8_t {
  Pending = 0,
  HtmlComment = 1,
  PythonComment = 2,
  Leading = 3,
  Trailing = 4,
  Dangling = 5,
  AttributeLeading = 6,
  AttributeTrailing = 7,
  StartTagDangling = 8,
  EndTag = 9,
  InsideAttribute = 10,
};

// The range an element covers: a node with a body from its start tag to its
// end tag, anything else its token.
ByteRange element_range(const template_parser::TemplateElement& element) noexcept;

// A template's comments (all nesting levels) by start: the parser lists a
// body's comments after those of its children.
std::vector<template_parser::Comment> comments_by_start(const template_parser::Template& document);

// The template comments of one body (offsets of the template's own source),
// sorted by start, once per range: inside the body and inside no element.
// `comments` is sorted by start (`comments_by_start`).
std::vector<const template_parser::Comment*> loose_template_comments(
    const template_parser::RecordList<template_parser::TemplateElement>& elements,
    const std::vector<template_parser::Comment>& comments, std::uint64_t body_start, std::uint64_t body_end);

FStatus place_comment(CommentInventory& inventory, const template_parser::Comment& comment, std::uint64_t base_offset,
                      CommentPlacement placement, std::optional<ByteRange> scope, std::optional<ByteRange> attached);

// Body comments against the body's significant element spans (root offsets).
FStatus place_body_comments(CommentInventory& inventory, std::string_view root_source,
                            const template_parser::RecordList<template_parser::TemplateElement>& elements,
                            const std::vector<const template_parser::Comment*>& loose, std::uint64_t base_offset,
                            ByteRange body);

FStatus place_start_tag_comments(CommentInventory& inventory, std::string_view root_source,
                                 const template_parser::HtmlStartTag& start_tag, std::uint64_t base_offset);

FStatus place_end_tag_comments(CommentInventory& inventory, const template_parser::HtmlEndTag& end_tag,
                               std::uint64_t base_offset);

}  // namespace velmo::template_formatter
