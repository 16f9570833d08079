/*
 * Parses the `@param {type} $name - description` lines in a message's comment and collects the
 * variables that its patterns reference. A malformed line ends parsing with a diagnostic that
 * covers the whole comment line. Variable collection walks placeables, function and term
 * arguments, and select variants recursively, keeping document order and repeats.
 * check_unused_params compares the two results.
 */
#include "velmo_i18n/compiler/params.h"

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/text/white_space.h"
#include "platform/work_counter.h"
#include "platform/unicode/utf8.h"
#include "velmo_i18n/common/codes.h"

namespace velmo::i18n {

namespace {

using text::is_white_space;

std::string_view trim(std::string_view s) noexcept { return text::trim_white_space(s); }

// Offset of the first White_Space character, or the size.
std::size_t first_white_space(std::string_view s) noexcept {
  // Decodes one UTF-8 code point at a time and returns the byte offset where it starts. For
  // example, "$n - x" gives 2.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    if (is_white_space(utf8::decode(s, next))) return i;
    i = next;
  }
  return s.size();
}

// The match is exact and case-sensitive, so "Int" or " int" is rejected.
bool is_param_type(std::string_view t) noexcept {
  return t == "str" || t == "int" || t == "Slot" || t == "Decimal" || t == "datetime";
}

// Accepts ASCII letters, digits and `_` in any position, so a name that starts with a digit, such
// as "1x", also passes.
bool is_param_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// This forward declaration is needed because expressions and patterns recurse into each other
// through select variants.
void collect_expression_variables_of(const fluent::Expression& e, std::string_view source,
                                     std::vector<std::string_view>& out);

void collect_pattern_variables_into(const fluent::Pattern& p, std::string_view source,
                                    std::vector<std::string_view>& out) {
  work::count(p.elements.size());
  // Text elements carry no variables; only placeable expressions are walked.
  for (const fluent::PatternElement& el : p.elements)
    if (!el.is_text) collect_expression_variables_of(*el.expression, source, out);
}

void collect_expression_variables_of(const fluent::Expression& e, std::string_view source,
                                     std::vector<std::string_view>& out) {
  // The selector, or the single inline expression, comes first, then each variant's pattern in
  // order.
  collect_expression_variables(e.inline_expression, source, out);
  for (const fluent::Variant& v : e.variants) collect_pattern_variables_into(v.value, source, out);
}

}  // namespace

Expected<ParamDeclarations, I18nError> parse_param_declarations(const fluent::Message& message,
                                                                const CatalogRef& catalog) {
  ParamDeclarations out;
  // A message with no comment declares nothing and returns an empty map.
  if (!message.comment) return out;
  std::string_view src = catalog.source;
  std::string_view message_id = src.substr(message.id.start, message.id.end - message.id.start);
  work::count(message.comment->lines.size());
  for (fluent::Span line_span : message.comment->lines) {
    std::string_view line = trim(src.substr(line_span.start, line_span.end - line_span.start));
    // Other lines are prose and are skipped. A line like "@params" passes this prefix test but
    // then fails the `{` check below.
    if (line.size() < 6 || line.substr(0, 6) != "@param") continue;
    auto error = [&](std::string_view code, std::string message_text) {
      return unexpected(diagnostic_in_message(code, std::move(message_text), catalog, line_span.start, line_span.end,
                                              message_id));
    };
    auto declaration_error = [&] { return error(codes::kParamSyntax, format(texts::kParamDeclaration, text::quoted(line))); };
    // Worked case: "@param {int} $count - Items shown" yields type "int", token "$count", name
    // "count" and description "Items shown".
    std::string_view rest = trim(line.substr(6));
    if (rest.empty() || rest[0] != '{') return declaration_error();
    // The search starts after the `{`. For "{}", the type is empty and is reported as unsupported
    // rather than as a syntax error.
    std::size_t close = rest.find('}', 1);
    if (close == std::string_view::npos) return declaration_error();
    std::string_view type = rest.substr(1, close - 1);
    if (!is_param_type(type)) return error(codes::kParamTypeUnsupported, format(texts::kParamType, text::quoted(type)));
    std::string_view tail = trim(rest.substr(close + 1));
    std::string_view token = tail.substr(0, first_white_space(tail));
    // tail.empty() is tested first, so token[0] is never read when the token is empty.
    if (tail.empty() || token[0] != '$') return declaration_error();
    std::string_view name = token.substr(1);
    if (!is_param_name(name)) return error(codes::kParamSyntax, format(texts::kParamVariable, text::quoted(token)));
    std::string_view after = trim(tail.substr(token.size()));
    std::optional<std::string> description;
    if (!after.empty()) {
      // Anything after the name must start with `-`; "$n extra" is a syntax error.
      if (after[0] != '-') return error(codes::kParamSyntax, format(texts::kParamDescription, text::quoted(line)));
      std::string_view d = trim(after.substr(1));
      // "@param {int} $n -" leaves the description unset rather than empty.
      if (!d.empty()) description = std::string(d);
    }
    // A second declaration of the same name in one comment is an error, even when it has the same
    // type.
    if (out.count(name)) return error(codes::kParamDuplicate, format(texts::kParamDuplicate, name));
    out.emplace(std::string(name), ParamDeclaration{std::string(type), std::move(description), line_span.start,
                                                    line_span.end});
  }
  return out;
}

Expected<ReducedParamDeclarations, I18nError> collect_param_declarations(const fluent::Message& message,
                                                                         const CatalogRef& catalog) {
  auto full = parse_param_declarations(message, catalog);
  VELMO_TRY(full);
  ReducedParamDeclarations out;
  // The full map is walked in key order, so each hint at end() is exact. Only the type names are
  // kept.
  for (auto& [name, decl] : *full) out.emplace_hint(out.end(), name, std::move(decl.type_name));
  return out;
}

void collect_expression_variables(const fluent::InlineExpression& e, std::string_view source,
                                  std::vector<std::string_view>& out) {
  switch (e.kind) {
    case fluent::InlineKind::VariableReference:
      out.push_back(source.substr(e.value.start, e.value.end - e.value.start));
      break;
    case fluent::InlineKind::FunctionReference:
    case fluent::InlineKind::TermReference:
      // A call written without an argument list contributes no variables.
      if (!e.arguments) break;
      for (const fluent::InlineExpression& a : e.arguments->positional) collect_expression_variables(a, source, out);
      for (const fluent::NamedArgument& a : e.arguments->named) collect_expression_variables(a.value, source, out);
      break;
    case fluent::InlineKind::Placeable:
      collect_expression_variables_of(*e.expression, source, out);
      break;
    // Literals and message references add nothing; the variables of a referenced message are not
    // followed.
    default:
      break;
  }
}

std::vector<std::string_view> collect_pattern_variables(const fluent::Pattern& pattern, std::string_view source) {
  std::vector<std::string_view> out;
  collect_pattern_variables_into(pattern, source, out);
  return out;
}

std::set<std::string_view> pattern_variables(const fluent::Pattern& pattern, std::string_view source) {
  std::vector<std::string_view> list = collect_pattern_variables(pattern, source);
  return std::set<std::string_view>(list.begin(), list.end());
}

Status<I18nError> check_unused_params(const fluent::Message& message, const ReducedParamDeclarations& declared,
                                      const CatalogRef& catalog) {
  // With no declarations there is nothing that can be unused, so the patterns are not walked.
  if (declared.empty()) return Ok{};
  std::vector<std::string_view> used;
  // A message with no value still has its attributes checked.
  if (message.value) collect_pattern_variables_into(*message.value, catalog.source, used);
  for (const fluent::Attribute& a : message.attributes) collect_pattern_variables_into(a.value, catalog.source, used);
  std::set<std::string_view> used_set(used.begin(), used.end());
  // declared iterates in name byte order, so only the first unused name is reported, as a single
  // error.
  for (const auto& [name, type] : declared) {
    if (used_set.count(name)) continue;
    std::string_view id = catalog.source.substr(message.id.start, message.id.end - message.id.start);
    return unexpected(diagnostic_at_message(codes::kParamUnused, format(texts::kParamUnused, text::quoted(id), name),
                                            catalog, id));
  }
  return Ok{};
}

}  // namespace velmo::i18n
