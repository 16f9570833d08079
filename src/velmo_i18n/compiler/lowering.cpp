/*
 * Lowers one checked Fluent pattern into the run-time text of a bundle line plus its source-map
 * operations. lower_catalog_text walks the elements, copying text line by line with
 * re-indentation. It sends each placeable through lower_placeable_expression, which chooses select
 * or inline lowering. Inline lowering accepts typed variables, NUMBER/DATETIME with one profile,
 * selected message references, bare term references and literals, turning references into
 * SHA-256-derived ids. Constructs are recorded by emit_operation, and append_fragment shifts
 * nested results' generated offsets; each refusal is an I18nError.
 */
#include "velmo_i18n/compiler/lowering.h"

#include "platform/digest/sha256.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/common/format_registry.h"
#include "velmo_i18n/common/text_checks.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/lowering_messages.h"

namespace velmo::i18n {
namespace {

// How many hex digits of the digest an internal id keeps.
constexpr std::size_t kIdDigits = 20;

// Only the first 20 hex digits (80 bits) of the digest follow the prefix, e.g. "velmo-" plus 20
// digits gives a 26-character id.
std::string hashed_id(std::string_view prefix, std::string_view key) {
  std::string out(prefix);
  out += digest::sha256_hex(key).substr(0, kIdDigits);
  return out;
}

// A NUL goes before each part, e.g. head "v1", locale "en", name "hi" gives "v1\0en\0hi", then
// package, layer and path, each after a NUL. The separators keep "ab"+"c" and "a"+"bc" from
// hashing alike, so the same name in another locale, package, layer or path gets another id.
std::string id_key(std::string_view head, std::string_view locale, std::string_view name, const CatalogSpec& c) {
  std::string key(head);
  for (std::string_view part : {locale, name, std::string_view(c.package), std::string_view(c.layer),
                                std::string_view(c.path)}) {
    key.push_back('\0');
    key.append(part);
  }
  return key;
}

const CheckedCatalog& holding_catalog(const LoweringInputs& in) { return in.graph.catalogs.at(in.catalog); }

// An error of the lowered output, located at start..end of the catalog that
// holds the pattern.
I18nError located(std::string_view code, std::string message, const LoweringInputs& in, std::size_t start,
                  std::size_t end) {
  return diagnostic_in_message(code, std::move(message), holding_catalog(in).ref(), start, end, in.output.message);
}

// Appends one rewritten construct and its operation.
void emit_operation(LoweredPattern& out, std::string_view text, std::string_view kind,
                    std::optional<std::string> detail, SourceSpan authored) {
  // The generated range runs from the text size before the append to the size after. In a fresh
  // fragment, "SLOT($x)" records 0..8, which append_fragment shifts later.
  uint64_t start = out.text.size();
  out.text += text;
  out.operations.push_back({std::move(detail), kind, authored.start, authored.end, start, out.text.size()});
}

Expected<LoweredPattern, I18nError> lower_placeable_expression(const fluent::Expression& e, const LoweringInputs& in) {
  // A select goes to lower_select_expression; any other placeable goes to inline lowering of its
  // single expression.
  return e.is_select ? lower_select_expression(e, in) : lower_inline_expression(e.inline_expression, in);
}

Expected<LoweredPattern, I18nError> lower_variable(std::string_view name, SourceSpan span, const LoweringInputs& in) {
  // A variable missing from types is a contract failure with no source location. Any type other
  // than str, scalar or Slot is refused with kFormatRequired at the variable's span;
  // lower_function is where int, Decimal and datetime are accepted.
  auto type = in.types.find(name);
  if (type == in.types.end())
    return unexpected(I18nError(codes::kInternalContract, format(texts::kNoSourceType, name)));
  LoweredPattern out;
  if (type->second == "str" || type->second == "scalar") {
    emit_operation(out, format("VELMO_TEXT(${})", name), "scalar", std::string(name), span);
  } else if (type->second == "Slot") {
    emit_operation(out, format("SLOT(${})", name), "slot", std::string(name), span);
  } else {
    return unexpected(located(codes::kFormatRequired, format(texts::kFormatRequired, name, type->second), in,
                              span.start, span.end));
  }
  return out;
}

Expected<LoweredPattern, I18nError> lower_function(const fluent::InlineExpression& e, SourceSpan span,
                                                   const LoweringInputs& in) {
  const fluent::Resource& res = *holding_catalog(in).parsed->resource;
  std::string_view f = res.text(e.value);
  auto refuse = [&](std::string_view code, std::string message) {
    return unexpected(located(code, std::move(message), in, span.start, span.end));
  };
  if (f != "NUMBER" && f != "DATETIME") return refuse(codes::kFunctionUnsupported, format(texts::kFunctionUnsupported, f));
  // e.arguments is dereferenced, so a function reference reaching this point must carry an
  // argument list.
  const fluent::CallArguments& args = *e.arguments;
  if (args.positional.size() != 1 || args.positional[0].kind != fluent::InlineKind::VariableReference)
    return refuse(codes::kFormatOperand, format(texts::kFormatOperand, f));
  std::string_view v = res.text(args.positional[0].value);
  auto type = in.types.find(v);
  // NUMBER accepts an int or Decimal variable and DATETIME a datetime one. The refusal shows the
  // found type as None when the variable has no type, or as Some() around the quoted type name.
  bool formats = type != in.types.end() &&
                 (f == "NUMBER" ? type->second == "int" || type->second == "Decimal" : type->second == "datetime");
  if (!formats) {
    std::string written = type == in.types.end() ? std::string("None") : "Some(" + text::quoted(type->second) + ")";
    return refuse(codes::kFormatType, format(texts::kFormatType, f, v, written));
  }
  // Exactly one named argument is allowed: it must be called profile, hold a string literal and
  // pass valid_profile_name, so any other option is refused.
  if (args.named.size() != 1) return refuse(codes::kFormatProfile, format(texts::kProfileOptions, f));
  const fluent::NamedArgument& named = args.named[0];
  if (res.text(named.name) != "profile") return refuse(codes::kFormatProfile, format(texts::kProfileNamed, f));
  if (named.value.kind != fluent::InlineKind::StringLiteral)
    return refuse(codes::kFormatProfile, format(texts::kProfileLiteral, f));
  std::string_view p = res.text(named.value.value);
  if (!valid_profile_name(p)) return refuse(codes::kFormatProfile, format(texts::kProfileInvalid, text::quoted(p)));
  LoweredPattern out;
  // E.g. NUMBER($count, profile: "short") with count typed int yields that same text, kind number
  // and detail short. The profile is written from the literal's raw text.
  emit_operation(out, format("{}(${}, profile: \"{}\")", f, v, p), f == "NUMBER" ? "number" : "datetime",
                 std::string(p), span);
  return out;
}

// Text at the start of a line of the lowered pattern. The bundle line puts
// continuation lines at four spaces, the run-time's common indentation; a
// line's own extra indentation (and leading spaces of the pattern, which
// the run-time drops after "=" or "]") go into a string literal.
void emit_line_text(LoweredPattern& out, std::string_view line, bool continuation) {
  // E.g. a continuation line "  total" becomes four spaces of common indentation, then { "  " },
  // then total, so the run-time keeps the author's two extra spaces.
  if (continuation) out.text += "    ";
  std::size_t lead = 0;
  while (lead < line.size() && line[lead] == ' ') ++lead;
  if (lead > 0) {
    out.text += "{ \"";
    out.text.append(lead, ' ');
    out.text += "\" }";
  }
  out.text += line.substr(lead);
}

}  // namespace

// Messages and terms use different heads and prefixes. The hex digits after "velmo-" can never
// spell "term-", so a message and a term of the same name and catalog never share an id.
std::string internal_message_id(std::string_view locale, const OutputKey& output, const CatalogSpec& catalog) {
  return hashed_id("velmo-", id_key("v1", locale, display_key(output), catalog));
}

std::string internal_term_id(std::string_view locale, std::string_view term, const CatalogSpec& catalog) {
  return hashed_id("velmo-term-", id_key("v1-term", locale, term, catalog));
}

// Unlike the internal ids, this keeps all 64 hex digits and puts no locale or catalog into the
// hashed text.
std::string exact_key(std::string_view canonical) { return "exact-" + digest::sha256_hex(canonical); }

// E.g. out "{ " (2 bytes) plus a fragment "SLOT($x)" whose operation spans 0..8 gives "{ SLOT($x)"
// with the operation at 2..10. Authored ranges are left unchanged.
void append_fragment(LoweredPattern& out, LoweredPattern fragment) {
  uint64_t base = out.text.size();
  out.text += fragment.text;
  for (SourceMapOperation& op : fragment.operations) {
    op.generated_start += base;
    op.generated_end += base;
    out.operations.push_back(std::move(op));
  }
}

// The text is split at each newline. The at state decides whether emit_line_text indents the next
// piece. Placeables are written as "{ ", the fragment, " }", so fragment operations land two bytes
// after the brace.
Expected<LoweredPattern, I18nError> lower_catalog_text(const fluent::Pattern& pattern, const LoweringInputs& in) {
  const CheckedCatalog& catalog = holding_catalog(in);
  LoweredPattern out;
  // Where the next emitted piece stands: the pattern's start, the start of a
  // continuation line, or inside a line.
  enum class At { PatternStart, LineStart, InLine } at = At::PatternStart;
  for (const fluent::PatternElement& el : pattern.elements) {
    if (el.is_text) {
      std::string_view t = catalog.parsed->text(el.span);
      // Bidi controls in authored text are refused for the whole element, before any of its text
      // is copied.
      if (contains_bidi_control(t))
        return unexpected(located(codes::kBidiControlCatalog, std::string(texts::kBidiInLoweredText), in,
                                  el.span.start, el.span.end));
      while (!t.empty()) {
        std::size_t nl = t.find('\n');
        std::string_view line = t.substr(0, nl);
        // A line of spaces that a line end closes is blank, as the run-time
        // reads it (trees of link units may hold one).
        if (at != At::InLine && nl != std::string_view::npos && line.find_first_not_of(' ') == std::string_view::npos)
          line = {};
        if (!line.empty()) {
          if (at == At::InLine)
            out.text += line;
          else
            emit_line_text(out, line, at == At::LineStart);
          at = At::InLine;
        }
        if (nl == std::string_view::npos) break;
        out.text.push_back('\n');
        at = At::LineStart;
        t.remove_prefix(nl + 1);
      }
      continue;
    }
    // A placeable that opens a continuation line still needs the four spaces of common indentation
    // that a text line would get.
    if (at == At::LineStart) out.text += "    ";
    at = At::InLine;
    out.text += "{ ";
    auto fragment = lower_placeable_expression(*el.expression, in);
    VELMO_TRY(fragment);
    append_fragment(out, std::move(*fragment));
    out.text += " }";
  }
  return out;
}

Expected<LoweredPattern, I18nError> lower_inline_expression(const fluent::InlineExpression& e,
                                                            const LoweringInputs& in) {
  const CheckedCatalog& catalog = holding_catalog(in);
  const fluent::Resource& res = *catalog.parsed->resource;
  auto span = expression_source_span(e, catalog.spec.source);
  VELMO_TRY(span);
  LoweredPattern out;
  switch (e.kind) {
    case fluent::InlineKind::VariableReference: return lower_variable(res.text(e.value), *span, in);
    case fluent::InlineKind::FunctionReference: return lower_function(e, *span, in);
    case fluent::InlineKind::MessageReference: {
      // The key is the message id plus its optional attribute, and it must be in selected; a
      // missing key is an internal graph error, not an authoring one. The id is built from the
      // spec of the catalog that selected records for the referenced output, not from the holding
      // catalog.
      OutputKey key{std::string(res.text(e.value)), std::nullopt};
      if (e.attribute) key.attribute = std::string(res.text(*e.attribute));
      auto selected = in.selected.find(key);
      if (selected == in.selected.end())
        return unexpected(I18nError(codes::kInternalGraph, format(texts::kOmittedReference, text::quoted(display_key(key)))));
      emit_operation(out, internal_message_id(in.locale, key, in.graph.catalogs.at(selected->second.references.catalog).spec),
                     "public-reference", display_key(key), *span);
      return out;
    }
    case fluent::InlineKind::TermReference: {
      // Only bare term references pass; a term with an attribute or arguments is refused. Term ids
      // use the holding catalog's spec, and the detail keeps the "-" sigil, e.g. "-brand".
      if (e.attribute || e.arguments)
        return unexpected(located(codes::kPhase0SubsetExpression, std::string(texts::kTermSubset), in, span->start,
                                  span->end));
      std::string_view t = res.text(e.value);
      emit_operation(out, internal_term_id(in.locale, t, catalog.spec), "private-term", "-" + std::string(t), *span);
      return out;
    }
    case fluent::InlineKind::StringLiteral: {
      std::string_view raw = res.text(e.value);
      // The escapes are checked because the raw text is copied with them intact, and a bidi
      // control could hide in an escape.
      if (literal_escapes_bidi_control(raw))
        return unexpected(located(codes::kBidiControlCatalog, std::string(texts::kBidiInDecodedString), in,
                                  span->start, span->end));
      // The raw text keeps its escapes, so it reads back as the same value.
      out.text.push_back('"');
      out.text += raw;
      out.text.push_back('"');
      return out;
    }
    // Number and string literals are copied as they are and add no source-map operation.
    case fluent::InlineKind::NumberLiteral: out.text = std::string(res.text(e.value)); return out;
    case fluent::InlineKind::Placeable: {
      // A nested placeable keeps its braces, so the inner fragment's operations shift by the two
      // bytes of "{ ".
      out.text = "{ ";
      auto inner = lower_placeable_expression(*e.expression, in);
      VELMO_TRY(inner);
      append_fragment(out, std::move(*inner));
      out.text += " }";
      return out;
    }
  }
  // This is reached only if e.kind holds a value outside the listed kinds.
  throw InternalFault("inline expression of an unknown kind");
}

}  // namespace velmo::i18n
