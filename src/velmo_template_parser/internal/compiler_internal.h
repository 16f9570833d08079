// Pieces shared by the compiler's files; not part of its interface.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/white_space.h"
#include "platform/unicode/nfkc.h"
#include "velmo_template_parser/compiler.h"

namespace velmo::template_parser::compiler {

template <class T>
using Result = Expected<T, CompileError>;
using Values = CompileValues;

inline Unexpected<CompileError> value_error(std::string message) {
  return unexpected(CompileError{CompileErrorKind::Value, std::move(message)});
}
inline Unexpected<CompileError> syntax_error(std::string message) {
  return unexpected(CompileError{CompileErrorKind::Syntax, std::move(message)});
}

// Appends a value to a list being built. A Str (or QuotedName) joins a Str
// (or QuotedName) that ends the list at once, which gives the list that
// merge_string_runs would give, without a second pass over it.
inline void emit(Values& out, GeneratedValue v) {
  using Kind = GeneratedValue::Kind;
  if ((v.kind == Kind::Str || v.kind == Kind::QuotedName) && !out.empty() && out.back().kind == v.kind)
    out.back().text += v.text;
  else
    out.push_back(std::move(v));
}
template <class... Pieces>
void emit_text(Values& out, const Pieces&... pieces) {
  if (out.empty() || out.back().kind != GeneratedValue::Kind::Str) out.push_back(GeneratedValue::str({}));
  (out.back().text.append(pieces), ...);
}

// ---- text helpers ----
using text::ascii_iequals;
using text::is_blank;
using text::is_white_space;
using text::trim_white_space;
using unicode::nfkc;
inline bool starts_with(std::string_view s, std::string_view prefix) noexcept {
  return s.substr(0, prefix.size()) == prefix;
}
bool is_void_element_name(std::string_view name) noexcept;  // any ASCII case

// ---- value builders ----
inline GeneratedValue source_arg() { return GeneratedValue::code("source"); }
inline GeneratedValue span(uint64_t start, uint64_t end) {
  Values v;
  v.reserve(2);
  v.push_back(GeneratedValue::int_(start));
  v.push_back(GeneratedValue::int_(end));
  return GeneratedValue::tuple(std::move(v));
}
GeneratedValue node_span(const Node& node);
// A Tuple of QuotedName, one per token content as written.
GeneratedValue token_names(std::span<const Token> tokens);
// A Tuple of QuotedName, one per text.
GeneratedValue names(std::vector<std::string> texts);

// ---- element and attribute emission ----
Result<GeneratedValue> compile_attribute_value(const HtmlAttr& attr);
Result<GeneratedValue> compile_html_attr(std::string_view callee, const HtmlAttr& attr);
Result<Values> split_around_foreign_parts(const Token& token, const std::vector<const ForeignSourcePart*>& parts);

// compile_element in two halves around the body: `begin_element` appends the
// values that come before the children to `out`; when the node has a body to
// compile, `body` receives it and `tail` the value that follows the children.
struct ElementStart {
  std::optional<Template> body;
  GeneratedValue tail;
};
Result<ElementStart> begin_element(Node&& node, Values& out);

}  // namespace velmo::template_parser::compiler
