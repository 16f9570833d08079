/*
 * Turns one catalog source into a ParsedCatalog in fixed steps: a raw bidi scan, the Fluent parse,
 * a walk of every message and term pattern for string literals whose decoded value holds a bidi
 * control, the duplicate checks, the attribute index and the digest. The first failure comes back
 * as a diagnostic located in the source. Source spans of inline expressions are rebuilt from the
 * AST's value spans, plus a text scan for call parentheses, and each one is checked to lie on
 * UTF-8 boundaries. The literal check also serves compiled text, after a scan of its text
 * elements.
 */
#include "velmo_i18n/compiler/catalog.h"

#include "platform/digest/sha256.h"
#include "platform/fluent/parser.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/unicode/utf8.h"
#include "platform/work_counter.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/common/text_checks.h"

namespace velmo::i18n {

using fluent::Expression;
using fluent::InlineExpression;
using fluent::InlineKind;
using fluent::Pattern;

namespace {

I18nError source_map_error(std::string message) { return I18nError(codes::kInternalSourceMap, std::move(message)); }

// The first string literal under an expression, pattern or argument list whose
// decoded value holds a bidi control (nullptr when there is none). The tree is
// at most kMaxFluentNesting levels deep.
const InlineExpression* find_bidi_literal(const Pattern& p, std::string_view source);
const InlineExpression* find_bidi_literal(const InlineExpression& e, std::string_view source);

// Looks in the selector or inline expression first, then in each variant's pattern in order, so
// the hit is the first literal in that order.
const InlineExpression* find_bidi_literal(const Expression& e, std::string_view source) {
  if (const InlineExpression* hit = find_bidi_literal(e.inline_expression, source)) return hit;
  for (const fluent::Variant& v : e.variants)
    if (const InlineExpression* hit = find_bidi_literal(v.value, source)) return hit;
  return nullptr;
}

const InlineExpression* find_bidi_literal(const InlineExpression& e, std::string_view source) {
  switch (e.kind) {
    case InlineKind::StringLiteral:
      // The value span covers only the bytes between the quotes, so the check reads the raw
      // escapes rather than a decoded string.
      return literal_escapes_bidi_control(source.substr(e.value.start, e.value.end - e.value.start)) ? &e : nullptr;
    case InlineKind::FunctionReference:
    case InlineKind::TermReference:
      // A reference without an argument list has nothing to search.
      if (!e.arguments) return nullptr;
      for (const InlineExpression& a : e.arguments->positional)
        if (const InlineExpression* hit = find_bidi_literal(a, source)) return hit;
      for (const fluent::NamedArgument& a : e.arguments->named)
        if (const InlineExpression* hit = find_bidi_literal(a.value, source)) return hit;
      return nullptr;
    case InlineKind::Placeable:
      return find_bidi_literal(*e.expression, source);
    // The remaining kinds (numbers, message and variable references) hold no nested literal.
    default:
      return nullptr;
  }
}

const InlineExpression* find_bidi_literal(const Pattern& p, std::string_view source) {
  // Only placeables can hold literals, so text elements are passed over here.
  for (const fluent::PatternElement& el : p.elements)
    if (!el.is_text)
      if (const InlineExpression* hit = find_bidi_literal(*el.expression, source)) return hit;
  return nullptr;
}

Expected<SourceSpan, I18nError> checked_range(std::size_t start, std::size_t end, std::string_view source) {
  // Offset 0 and the source end count as boundaries. A start past the end fails `start > end`,
  // because `end` is already bounded. For example, with the two-byte source "é", the range 1..2
  // fails because offset 1 falls inside the character.
  auto inside_ok = [&](std::size_t at) { return at == 0 || at >= source.size() || utf8::is_boundary(source, at); };
  if (end > source.size() || start > end || !inside_ok(start) || !inside_ok(end))
    return unexpected(source_map_error(format(texts::kInvalidOperationRange, start, end)));
  return SourceSpan{start, end};
}

// From `p` (the end of a callee's name or attribute): just past the `)` that
// closes its call.
Expected<std::size_t, I18nError> scan_call(std::string_view source, std::size_t p) {
  // Skips blank characters between the callee's name and its `(`.
  std::size_t i = p;
  while (i < source.size() && (source[i] == ' ' || source[i] == '\t' || source[i] == '\n' || source[i] == '\f' ||
                               source[i] == '\r'))
    ++i;
  if (i >= source.size() || source[i] != '(')
    return unexpected(source_map_error(format(texts::kExpectedCallParenthesis, p)));
  // Depth counts parentheses outside string literals: the first `(` raises it to 1, and its
  // matching `)` brings it back to 0.
  std::size_t depth = 0;
  bool in_string = false;
  for (; i < source.size(); ++i) {
    char c = source[i];
    if (in_string) {
      // A backslash skips the escaped byte, so `\"` does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return unexpected(source_map_error(std::string(texts::kUnbalancedCallParenthesis)));
      // For `FN("a)", 2)` this returns the offset just past the last `)`, because the `)` inside
      // the string is ignored.
      if (--depth == 0) return i + 1;
    }
  }
  // Reached when the source ends before the call closes, including inside an open string.
  return unexpected(source_map_error(format(texts::kUnterminatedCall, p)));
}

// Where the last element of the last variant of a select ends (0 when a
// nested select has nothing to end with).
std::size_t pattern_end(const Pattern& p);

std::size_t expression_end(const Expression& e) {
  // A select ends with the last element of its last variant; an empty variant list yields 0.
  if (e.is_select) return e.variants.empty() ? 0 : pattern_end(e.variants.back().value);
  const InlineExpression& i = e.inline_expression;
  switch (i.kind) {
    case InlineKind::Placeable: return expression_end(*i.expression);
    case InlineKind::MessageReference:
    // A reference ends at its attribute name when it has one, e.g. at the end of `title` in
    // `msg.title`.
    case InlineKind::TermReference: return i.attribute ? i.attribute->end : i.value.end;
    default: return i.value.end;  // names, variable names, literal values
  }
}

std::size_t pattern_end(const Pattern& p) {
  if (p.elements.empty()) return 0;
  const fluent::PatternElement& last = p.elements.back();
  // A trailing placeable ends where its inline expression's value ends, not at its closing brace.
  return last.is_text ? last.span.end : expression_end(*last.expression);
}

}  // namespace

bool literal_escapes_bidi_control(std::string_view raw) noexcept {
  if (contains_bidi_control(raw)) return true;
  std::size_t i = 0;
  while (i + 2 <= raw.size()) {
    if (raw[i] != '\\' || (raw[i + 1] != 'u' && raw[i + 1] != 'U')) {
      ++i;
      continue;
    }
    std::size_t digits = raw[i + 1] == 'u' ? 4 : 6;
    std::size_t start = i + 2;
    std::size_t end = start + digits;
    // An escape that runs past the raw text, or that ends inside a UTF-8 character, is not
    // decoded.
    if (end <= raw.size() && utf8::is_boundary(raw, end)) {
      uint32_t value = 0;
      bool hex = true;
      for (std::size_t k = start; k < end && hex; ++k) {
        char c = raw[k];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) hex = false;
        else value = value * 16 + static_cast<uint32_t>(d);
      }
      if (hex && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) && is_bidi_control(value)) return true;
    }
    i = end < raw.size() ? end : raw.size();
  }
  return false;
}

Expected<SourceSpan, I18nError> expression_source_span(const InlineExpression& e, std::string_view source) {
  std::size_t start = 0, end = 0;
  switch (e.kind) {
    case InlineKind::StringLiteral:
      // A string's value span excludes its quotes, so the span is widened by one byte on each side
      // to take them in; offset 0 leaves no room for the opening quote.
      if (e.value.start == 0) return unexpected(source_map_error(std::string(texts::kStringWithoutQuote)));
      start = e.value.start - 1;
      end = e.value.end + 1;
      break;
    case InlineKind::NumberLiteral:
      start = e.value.start;
      end = e.value.end;
      break;
    case InlineKind::FunctionReference: {
      start = e.value.start;
      // A function's value is its name; the span runs on to the `)` of its call, found by scanning
      // the source.
      auto close = scan_call(source, e.value.end);
      VELMO_TRY(close);
      end = *close;
      break;
    }
    case InlineKind::MessageReference:
      start = e.value.start;
      end = e.attribute ? e.attribute->end : e.value.end;
      break;
    case InlineKind::TermReference: {
      // A term's value excludes its `-`, so the span starts one byte earlier.
      if (e.value.start == 0) return unexpected(source_map_error(std::string(texts::kTermWithoutHyphen)));
      start = e.value.start - 1;
      end = e.attribute ? e.attribute->end : e.value.end;
      // Arguments follow the attribute when there is one, as in `-brand.name(case: "x")`.
      if (e.arguments) {
        auto close = scan_call(source, end);
        VELMO_TRY(close);
        end = *close;
      }
      break;
    }
    case InlineKind::VariableReference:
      // A variable's value excludes its `$`.
      if (e.value.start == 0) return unexpected(source_map_error(std::string(texts::kVariableWithoutDollar)));
      start = e.value.start - 1;
      end = e.value.end;
      break;
    case InlineKind::Placeable:
      // A nested placeable takes its expression's span, without the braces.
      return placeable_source_span(*e.expression, source);
  }
  return checked_range(start, end, source);
}

Expected<SourceSpan, I18nError> placeable_source_span(const Expression& e, std::string_view source) {
  if (!e.is_select) return expression_source_span(e.inline_expression, source);
  // A select runs from the start of its selector to the end of its last variant's last element.
  auto selector = expression_source_span(e.inline_expression, source);
  if (!selector) return selector;
  // An empty last variant would make pattern_end return 0, which gives a range that ends before
  // the selector.
  if (e.variants.empty() || e.variants.back().value.elements.empty())
    return unexpected(source_map_error(std::string(texts::kSelectWithoutVariants)));
  return checked_range(selector->start, pattern_end(e.variants.back().value), source);
}

Status<I18nError> check_literal_bidi(const Pattern& pattern, const CatalogRef& catalog, std::string_view key) {
  const InlineExpression* hit = find_bidi_literal(pattern, catalog.source);
  if (!hit) return Ok{};
  auto span = expression_source_span(*hit, catalog.source);
  VELMO_TRY(span);
  I18nError e(codes::kBidiControlCatalog, std::string(texts::kBidiInDecodedString));
  // The error covers the literal with its quotes and carries the message or term key.
  e = diagnostic_at_span(std::move(e), catalog.path, catalog.source, span->start, span->end);
  return unexpected(diagnostic_with_message_id(std::move(e), key));
}

Status<I18nError> check_compiled_text_bidi(const Pattern& pattern, const CatalogRef& catalog, std::string_view key) {
  // Text elements of this pattern, and of every select variant recursively, are checked before any
  // literal, so a bidi control in text is reported first.
  for (const fluent::PatternElement& el : pattern.elements) {
    if (el.is_text) {
      if (contains_bidi_control(catalog.source.substr(el.span.start, el.span.end - el.span.start))) {
        I18nError e(codes::kBidiControlCatalog, std::string(texts::kBidiInCompiledText));
        e = diagnostic_at_span(std::move(e), catalog.path, catalog.source, el.span.start, el.span.end);
        return unexpected(diagnostic_with_message_id(std::move(e), key));
      }
    } else if (el.expression->is_select) {
      for (const fluent::Variant& v : el.expression->variants) {
        auto r = check_compiled_text_bidi(v.value, catalog, key);
        if (!r) return r;
      }
    }
  }
  return check_literal_bidi(pattern, catalog, key);
}

Expected<ParsedCatalog, I18nError> parse_catalog_source(std::string_view path, std::string_view source) {
  // The raw scan covers the whole source, comments included, before anything is parsed.
  std::size_t bidi = find_bidi_control(source);
  if (bidi != std::string_view::npos) {
    // The diagnostic covers the whole encoded character: 2 bytes when it starts with 0xD8, 3 bytes
    // otherwise.
    std::size_t len = static_cast<unsigned char>(source[bidi]) == 0xD8 ? 2 : 3;
    return unexpected(diagnostic_at_span(I18nError(codes::kBidiControlCatalog, std::string(texts::kBidiInCatalog)),
                                         path, source, bidi, bidi + len));
  }
  // The parser gets its own std::string built from the view; the Resource keeps it as the buffer
  // that every span indexes.
  auto parsed = fluent::parse_resource(std::make_shared<const std::string>(source));
  if (!parsed) {
    const fluent::ParseError& pe = parsed.error();
    return unexpected(diagnostic_at_span(I18nError(codes::kFtlSyntax, pe.message()), path, source, pe.range.start,
                                         pe.range.end));
  }
  ParsedCatalog catalog;
  catalog.resource = std::make_shared<const fluent::Resource>(std::move(parsed).value());
  const fluent::Resource& res = *catalog.resource;
  CatalogRef ref{path, source};
  catalog.message_index.reserve(res.messages.size());
  // Locates the error at the later definition, tags it with the key and adds a note at the earlier
  // definition.
  auto duplicate = [&](std::string_view code, std::string message, fluent::Span later, fluent::Span earlier,
                       std::string key) {
    I18nError e = diagnostic_at_span(I18nError(code, std::move(message)), path, source, later.start, later.end);
    e = diagnostic_with_message_id(std::move(e), key);
    return diagnostic_with_related(std::move(e),
                                   related_note(std::string(texts::kPreviousDefinition), ref, earlier.start, earlier.end));
  };
  // The body is walked in source order, so the first definition is kept and the second is
  // reported.
  for (const fluent::Entry& entry : res.body) {
    if (entry.kind == fluent::EntryKind::Message) {
      const fluent::Message& m = res.messages[entry.index];
      std::string id(res.text(m.id));
      // Literals are checked before the duplicate test, so a duplicate whose literal holds a bidi
      // control reports the bidi error.
      if (m.value)
        VELMO_TRY(check_literal_bidi(*m.value, ref, id));
      for (const fluent::Attribute& a : m.attributes)
        VELMO_TRY(check_literal_bidi(a.value, ref, id));
      // message_index views the key stored in `messages`; std::map nodes stay in place as later
      // entries are added.
      auto [it, fresh] = catalog.messages.try_emplace(std::move(id), &m);
      if (!fresh)
        return unexpected(duplicate(codes::kDuplicateMessage, format(texts::kMessageDefinedTwice, text::quoted(it->first)),
                                    m.id, it->second->id, it->first));
      catalog.message_index.emplace(it->first, &m);
    } else if (entry.kind == fluent::EntryKind::Term) {
      const fluent::Term& t = res.terms[entry.index];
      std::string id(res.text(t.id));
      // Diagnostics and the entry index name a term with its `-`, while `terms` keys it without.
      std::string key = "-" + id;
      VELMO_TRY(check_literal_bidi(t.value, ref, key));
      for (const fluent::Attribute& a : t.attributes)
        VELMO_TRY(check_literal_bidi(a.value, ref, key));
      auto it = catalog.terms.find(id);
      if (it != catalog.terms.end())
        return unexpected(duplicate(codes::kDuplicateTerm, format(texts::kTermDefinedTwice, id), t.id,
                                    it->second->id, key));
      catalog.terms.emplace(std::move(id), &t);
    }
  }
  // Runs only after `resource` is set, because index_attributes reads through it.
  catalog.index_attributes();
  // run_cache_pass compares this digest with a fresh one of the request source to decide on reuse.
  catalog.digest = digest::sha256_hex(source);
  return catalog;
}

void ParsedCatalog::index_attributes() {
  // Clearing first makes a second call rebuild the index instead of adding to it.
  attribute_index.clear();
  for (const fluent::Message& m : resource->messages) {
    // Only messages with at least kIndexedAttributes (8) attributes are indexed; find_attribute
    // scans the others in order.
    if (m.attributes.size() < kIndexedAttributes) continue;
    // emplace keeps the first attribute of a repeated name, which matches what the in-order scan
    // returns.
    for (const fluent::Attribute& a : m.attributes) attribute_index.emplace(AttributeKey{&m, text(a.id)}, &a);
  }
  attributes_indexed = true;
}

const fluent::Attribute* ParsedCatalog::find_attribute(const fluent::Message& m, std::string_view name) const {
  // Both conditions must hold: the index has been built, and this message is large enough to be in
  // it.
  if (attributes_indexed && m.attributes.size() >= kIndexedAttributes) {
    // Work counts one step for a hash lookup and one step per attribute for a scan.
    work::count();
    auto it = attribute_index.find(AttributeKey{&m, name});
    return it == attribute_index.end() ? nullptr : it->second;
  }
  work::count(m.attributes.size());
  for (const fluent::Attribute& a : m.attributes)
    if (text(a.id) == name) return &a;
  return nullptr;
}

EntryIndex index_catalog_entries(const ParsedCatalog& catalog) {
  // Identifiers begin with a letter, so every "-" key sorts before every
  // message key, and both maps come in order: each insertion goes at the end.
  EntryIndex index;
  for (const auto& [id, t] : catalog.terms)
    index.emplace_hint(index.end(), "-" + id, std::make_pair(t->id.start, t->id.end));
  for (const auto& [id, m] : catalog.messages)
    index.emplace_hint(index.end(), id, std::make_pair(m->id.start, m->id.end));
  return index;
}

}  // namespace velmo::i18n
