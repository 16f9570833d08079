// Importing link units (phase 3 of the compile driver) and the checks of an
// imported catalog: its compiled text holds no bidi control, and every node
// of its syntax trees is one the catalog parser could have produced, since
// lowering writes identifiers, keys, literals and texts into bundles as they
// are.
#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/compiler/link_unit.h"
#include "velmo_i18n/compiler/link_unit_messages.h"

namespace velmo::i18n {

namespace {

using fluent::Expression;
using fluent::InlineExpression;
using fluent::InlineKind;
using fluent::Pattern;
using fluent::Span;

// These classes are ASCII only, so any byte of a multi-byte UTF-8 character fails them.
bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An identifier starts with an ASCII letter and goes on with letters, digits, '_' or '-': "a-1"
// passes, while "1a", "_a" and "" fail.
bool is_identifier(std::string_view s) noexcept {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s)
    if (!is_alpha(c) && !is_digit(c) && c != '_' && c != '-') return false;
  return true;
}

// A callee is an identifier with no lowercase letter: "NUMBER" and "DATE-2" pass, "Number" fails.
bool is_callee(std::string_view s) noexcept {
  if (!is_identifier(s)) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-')) return false;
  return true;
}

// Accepts an optional '-', then at least one digit, then optionally '.' with at least one digit
// after it. "-1.5" passes; "1." fails because `digits` moves past the dot and no digit follows;
// ".5", "-" and "+1" fail as well.
bool is_number_literal(std::string_view s) noexcept {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t digits = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == digits) return false;
  if (i < s.size() && s[i] == '.') {
    digits = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == digits) return false;
  }
  return i == s.size();
}

// The raw text between a string literal's quotes, as the parser accepts it.
bool is_string_literal_text(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\n') return false;
    if (c != '\\') continue;
    // A lone backslash at the end sees '\0' as its next character and is refused by the final
    // branch.
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (next == '\\' || next == '"') {
      ++i;
    } else if (next == 'u' || next == 'U') {
      std::size_t n = next == 'u' ? 4 : 6;
      if (s.size() - (i + 2) < n) return false;
      for (std::size_t k = 0; k < n; ++k)
        if (!is_hex(s[i + 2 + k])) return false;
      // Together with the loop's ++i, this skips 2 + n characters: the backslash, the letter and
      // the n hex digits.
      i += 1 + n;
    } else {
      return false;
    }
  }
  return true;
}

// True when the text, after leading spaces, begins with a character that Fluent does not allow to
// start a continuation line of a pattern.
bool starts_non_continuation(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return i < s.size() && (s[i] == '[' || s[i] == '*' || s[i] == '.' || s[i] == '}');
}

// The first node of a catalog's trees that the parser cannot produce.
class SyntaxCheck {
 public:
  // Only a reference is held: spans are turned into text through `res_`, so the resource must
  // outlive the check.
  explicit SyntaxCheck(const fluent::Resource& res) : res_(res) {}

  // The offending span, or nothing when every node is sound.
  std::optional<Span> entry(Span id, const Pattern* value, const std::vector<fluent::Attribute>& attributes) {
    anchor_ = id;
    if (!identifier(id)) return bad_;
    if (!value && attributes.empty()) {
      fail(id);
      return bad_;
    }
    if (value && !pattern(*value, 0)) return bad_;
    for (const fluent::Attribute& a : attributes)
      if (!identifier(a.id) || !pattern(a.value, 0)) return bad_;
    return std::nullopt;
  }

 private:
  std::string_view text(Span s) const noexcept { return res_.text(s); }
  // Always returns false, so callers can write `check || fail(span)` and return the result
  // directly.
  bool fail(Span s) {
    bad_ = s;
    return false;
  }
  bool identifier(Span s) { return is_identifier(text(s)) || fail(s); }

  // Text elements may not hold braces, and no line after a break may begin with a non-continuation
  // character. `line_start` carries a trailing '\n' into the next text element: text "a\n"
  // followed by text " [x" fails on the second element's span. A placeable clears it.
  bool pattern(const Pattern& p, std::size_t depth) {
    if (p.elements.empty()) return fail(anchor_);
    bool line_start = false;  // right after a line break in the text before
    for (const fluent::PatternElement& el : p.elements) {
      if (!el.is_text) {
        line_start = false;
        // Each placeable adds one level; going past limits::kMaxFluentNesting fails at the entry's
        // id.
        if (depth + 1 > limits::kMaxFluentNesting) return fail(anchor_);
        if (!expression(*el.expression, depth + 1)) return false;
        continue;
      }
      std::string_view t = text(el.span);
      if (t.find_first_of("{}") != std::string_view::npos) return fail(el.span);
      if (line_start && starts_non_continuation(t)) return fail(el.span);
      for (std::size_t nl = t.find('\n'); nl != std::string_view::npos; nl = t.find('\n', nl + 1))
        if (starts_non_continuation(t.substr(nl + 1))) return fail(el.span);
      line_start = !t.empty() && t.back() == '\n';
    }
    return true;
  }

  bool expression(const Expression& e, std::size_t depth) {
    const InlineExpression& head = e.inline_expression;
    if (!inline_expression(head, depth)) return false;
    // A nested placeable has no span to report, so its failures point at the entry.
    Span at = head.kind == InlineKind::Placeable ? anchor_ : head.value;
    // Outside a select, a term reference may not carry an attribute. As a selector, a message
    // reference or placeable is refused and a term reference must carry one.
    if (!e.is_select) return head.kind != InlineKind::TermReference || !head.attribute || fail(at);
    switch (head.kind) {
      case InlineKind::MessageReference:
      case InlineKind::Placeable: return fail(at);
      case InlineKind::TermReference:
        if (!head.attribute) return fail(at);
        break;
      default: break;
    }
    // Variants are checked at the select's own depth. Each key must match its kind, and exactly
    // one variant may be the default; none or two fail at the selector.
    std::size_t defaults = 0;
    for (const fluent::Variant& v : e.variants) {
      defaults += v.is_default ? 1 : 0;
      std::string_view key = text(v.key);
      bool ok = v.key_kind == fluent::VariantKeyKind::Identifier ? is_identifier(key) : is_number_literal(key);
      if (!ok) return fail(v.key);
      if (!pattern(v.value, depth)) return false;
    }
    return defaults == 1 || fail(at);
  }

  bool inline_expression(const InlineExpression& e, std::size_t depth) {
    switch (e.kind) {
      case InlineKind::StringLiteral: return is_string_literal_text(text(e.value)) || fail(e.value);
      case InlineKind::NumberLiteral: return is_number_literal(text(e.value)) || fail(e.value);
      case InlineKind::VariableReference: return identifier(e.value);
      // A message reference may name an attribute but never takes call arguments.
      case InlineKind::MessageReference:
        if (!identifier(e.value) || (e.attribute && !identifier(*e.attribute))) return false;
        return !e.arguments || fail(e.value);
      case InlineKind::FunctionReference:
        // A function name must pass is_callee, so a lowercase name fails at the function's span.
        if (!is_callee(text(e.value))) return fail(e.value);
        return !e.arguments || arguments(*e.arguments, depth) || false;
      case InlineKind::TermReference:
        if (!identifier(e.value) || (e.attribute && !identifier(*e.attribute))) return false;
        return !e.arguments || arguments(*e.arguments, depth);
      case InlineKind::Placeable:
        if (depth + 1 > limits::kMaxFluentNesting) return fail(anchor_);
        return expression(*e.expression, depth + 1);
    }
    return fail(anchor_);
  }

  bool arguments(const fluent::CallArguments& args, std::size_t depth) {
    // A call's arguments count as one more level. Named argument names must be identifiers and
    // must be unique within the call: a second "style" fails at that name. Their values may only
    // be string or number literals.
    if (depth + 1 > limits::kMaxFluentNesting) return fail(anchor_);
    for (const InlineExpression& a : args.positional)
      if (!inline_expression(a, depth + 1)) return false;
    for (std::size_t i = 0; i < args.named.size(); ++i) {
      const fluent::NamedArgument& a = args.named[i];
      if (!identifier(a.name)) return false;
      for (std::size_t k = 0; k < i; ++k)
        if (text(args.named[k].name) == text(a.name)) return fail(a.name);
      if (a.value.kind != InlineKind::StringLiteral && a.value.kind != InlineKind::NumberLiteral) return fail(a.name);
      if (!inline_expression(a.value, depth + 1)) return false;
    }
    return true;
  }

  const fluent::Resource& res_;
  Span anchor_;
  Span bad_;
};

// Fills the message text's slot with the quoted catalog path.
I18nError link_error(std::string_view code, std::string_view text, std::string_view path) {
  return I18nError(code, format(text, text::quoted(path)));
}

}  // namespace

// Runs every bidi check first, then every syntax check, each over messages and then terms, and
// stops at the first failure. Term keys get a leading '-', so diagnostics name them as "-id".
Status<I18nError> import_link_catalog(const LinkCatalog& catalog) {
  const ParsedCatalog& parsed = *catalog.parsed;
  CatalogRef ref{catalog.path, parsed.source()};
  for (const auto& [id, m] : parsed.messages) {
    if (m->value) VELMO_TRY(check_compiled_text_bidi(*m->value, ref, id));
    for (const fluent::Attribute& a : m->attributes) VELMO_TRY(check_compiled_text_bidi(a.value, ref, id));
  }
  for (const auto& [id, t] : parsed.terms) {
    std::string key = "-" + id;
    VELMO_TRY(check_compiled_text_bidi(t->value, ref, key));
    for (const fluent::Attribute& a : t->attributes) VELMO_TRY(check_compiled_text_bidi(a.value, ref, key));
  }
  // Then the syntax of every node, in the same order.
  SyntaxCheck check(*parsed.resource);
  auto refuse = [&](Span at, std::string_view key) {
    // The error is placed at the offending span's byte range in the catalog's source, which keeps
    // the authored positions.
    I18nError e = diagnostic_at_span(link_error(codes::kLinkUnitSyntax, texts::kLinkUnitSyntax, catalog.path),
                                     catalog.path, ref.source, at.start, at.end);
    return unexpected(diagnostic_with_message_id(std::move(e), key));
  };
  for (const auto& [id, m] : parsed.messages)
    if (auto bad = check.entry(m->id, m->value ? &*m->value : nullptr, m->attributes)) return refuse(*bad, id);
  for (const auto& [id, t] : parsed.terms)
    if (auto bad = check.entry(t->id, &t->value, t->attributes)) return refuse(*bad, "-" + id);
  return Ok{};
}

// For each unit in turn: read, schema version, compiler version, recomputed revision, and then
// each catalog's digest, id keys and import checks. A unit's packages and catalogs are appended
// only after all of its checks pass, but units appended before a failure stay in `packages` and
// `linked`.
Status<I18nError> import_link_units(std::vector<LinkUnitInput> inputs, std::vector<PackageSpec>& packages,
                                    std::vector<CheckedCatalog>& linked) {
  for (LinkUnitInput& input : inputs) {
    auto read = read_link_unit(input.artifact_json);
    if (!read) return unexpected(I18nError(codes::kLinkUnitJson, format(texts::kLinkUnitJson, read.error().text())));
    LinkUnit& unit = *read;
    if (unit.schema_version != kLinkUnitSchemaVersion)
      return unexpected(I18nError(codes::kLinkUnitSchema,
                                  format(texts::kLinkUnitSchema, kLinkUnitSchemaVersion, unit.schema_version)));
    if (unit.compiler_version != kLinkCompilerVersion)
      return unexpected(I18nError(codes::kLinkUnitCompiler, format(texts::kLinkUnitCompiler,
                                                                   text::quoted(unit.compiler_version),
                                                                   text::quoted(kLinkCompilerVersion))));
    auto revision = link_unit_revision(unit.packages, unit.catalogs);
    VELMO_TRY(revision);
    // The revision is recomputed from the packages and catalogs as read and must equal the stored
    // text.
    if (*revision != unit.revision)
      return unexpected(I18nError(codes::kLinkUnitRevision, std::string(texts::kLinkUnitRevision)));
    for (const LinkCatalog& c : unit.catalogs) {
      const ParsedCatalog& parsed = *c.parsed;
      if (c.source_digest != parsed.digest)
        return unexpected(link_error(codes::kLinkUnitSourceDigest, texts::kLinkUnitSourceDigest, c.path));
      // Each map key must equal the text of its node's id span, so a lookup by key finds the entry
      // whose id the diagnostics show.
      for (const auto& [key, m] : parsed.messages)
        if (parsed.text(m->id) != key)
          return unexpected(link_error(codes::kLinkUnitMessageId, texts::kLinkUnitMessageId, c.path));
      for (const auto& [key, t] : parsed.terms)
        if (parsed.text(t->id) != key)
          return unexpected(link_error(codes::kLinkUnitTermId, texts::kLinkUnitTermId, c.path));
      VELMO_TRY(import_link_catalog(c));
    }
    for (PackageSpec& p : unit.packages) packages.push_back(std::move(p));
    for (LinkCatalog& c : unit.catalogs) {
      CheckedCatalog checked;
      checked.spec.path = std::move(c.path);
      checked.spec.package = std::move(c.package);
      // The layer and precedence come from the input, not from the unit's own text.
      checked.spec.layer = input.layer;
      checked.spec.precedence = input.precedence;
      checked.spec.locale = std::move(c.locale);
      // The layout with the slices' texts over it: the positions of the
      // authored source, and its text wherever the trees look.
      checked.spec.source = std::string(c.parsed->source());
      checked.spec.missing_param_type = c.missing_param_type;
      checked.spec.index = index_catalog_entries(*c.parsed);
      checked.parsed = std::move(c.parsed);
      linked.push_back(std::move(checked));
    }
  }
  return Ok{};
}

}  // namespace velmo::i18n
