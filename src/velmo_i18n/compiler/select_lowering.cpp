// Selector lowering: a select on a text variable stays a plain select; a
// numeric one selects on VELMO_PLURAL, its number keys replaced by exact keys.
#include <unordered_set>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/work_counter.h"
#include "velmo_i18n/common/text_checks.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/lowering.h"
#include "velmo_i18n/compiler/lowering_messages.h"

namespace velmo::i18n {
namespace {

// These are the only identifier keys a numeric select accepts, and they must match exactly, so
// "One" is rejected.
constexpr std::string_view kPluralCategories[] = {"zero", "one", "two", "few", "many", "other"};

bool is_plural_category(std::string_view key) {
  for (std::string_view c : kPluralCategories)
    if (c == key) return true;
  return false;
}

// Cardinal is the default. Ordinal is chosen only for NUMBER($var, type: "ordinal").
enum class Mode { Cardinal, Ordinal };

// Holds a number key in canonical form and the key exact_key derives from it. Both are written
// into the exact: option of the plural call.
struct ExactValue {
  std::string canonical;
  std::string key;
};

// Appends "\n    [key] " or "\n    *[key] " and the variant's lowered value.
Status<I18nError> emit_variant(LoweredPattern& out, const fluent::Variant& v, std::string_view key,
                               const LoweringInputs& in) {
  // For example, a default variant keyed "other" starts with "\n    *[other] ", followed by its
  // lowered value.
  out.text += "\n    ";
  if (v.is_default) out.text.push_back('*');
  out.text.push_back('[');
  out.text += key;
  out.text += "] ";
  auto value = lower_catalog_text(v.value, in);
  VELMO_TRY(value);
  append_fragment(out, std::move(*value));
  return Ok{};
}

}  // namespace

// Rejects duplicate identifier keys, then the selector's form, then the variable's type. It then
// emits either a plain text select or a select on a VELMO_PLURAL call whose number keys become
// exact keys.
Expected<LoweredPattern, I18nError> lower_select_expression(const fluent::Expression& e, const LoweringInputs& in) {
  const CheckedCatalog& catalog = in.graph.catalogs.at(in.catalog);
  const fluent::Resource& res = *catalog.parsed->resource;
  auto located = [&](std::string_view code, std::string message, std::size_t start, std::size_t end) {
    return diagnostic_in_message(code, std::move(message), catalog.ref(), start, end, in.output.message);
  };
  const fluent::InlineExpression& selector = e.inline_expression;
  auto span = expression_source_span(selector, catalog.spec.source);
  VELMO_TRY(span);
  auto at_selector = [&](std::string_view code, std::string message) {
    return unexpected(located(code, std::move(message), span->start, span->end));
  };

  std::unordered_set<std::string_view> identifiers;
  // Duplicate identifier keys are found before the selector is examined, so they are reported even
  // for a selector that would be refused.
  for (const fluent::Variant& v : e.variants) {
    if (v.key_kind != fluent::VariantKeyKind::Identifier) continue;
    std::string_view key = res.text(v.key);
    work::count();
    if (!identifiers.insert(key).second)
      return unexpected(located(codes::kSelectorVariantDuplicate, format(texts::kVariantDuplicate, text::quoted(key)),
                                v.key.start, v.key.end));
  }

  Mode mode = Mode::Cardinal;
  std::string_view variable;
  // NUMBER must have exactly one positional variable and exactly the named option type: "ordinal".
  // For example, NUMBER($n) with no options fails as unsupported, so a cardinal select has to name
  // the variable directly.
  if (selector.kind == fluent::InlineKind::FunctionReference && res.text(selector.value) == "NUMBER") {
    const fluent::CallArguments& args = *selector.arguments;
    if (args.positional.size() != 1 || args.positional[0].kind != fluent::InlineKind::VariableReference)
      return at_selector(codes::kOrdinalSelector, std::string(texts::kOrdinalSelector));
    bool ordinal = args.named.size() == 1 && res.text(args.named[0].name) == "type" &&
                   args.named[0].value.kind == fluent::InlineKind::StringLiteral &&
                   res.text(args.named[0].value.value) == "ordinal";
    if (!ordinal) return at_selector(codes::kSelectorUnsupported, std::string(texts::kOrdinalOption));
    mode = Mode::Ordinal;
    variable = res.text(args.positional[0].value);
  } else if (selector.kind == fluent::InlineKind::VariableReference) {
    variable = res.text(selector.value);
  } else {
    return at_selector(codes::kSelectorUnsupported, std::string(texts::kSelectorUnsupported));
  }

  auto type = in.types.find(variable);
  // A variable with no declared type gets an empty type name, which fails the type check below.
  std::string_view type_name = type == in.types.end() ? std::string_view() : std::string_view(type->second);
  // Only a cardinal select on a str variable selects by text. An ordinal select on str fails the
  // type check, since that check then requires int or Decimal.
  bool text_selection = mode == Mode::Cardinal && type_name == "str";
  if (!text_selection && type_name != "int" && type_name != "Decimal")
    return at_selector(codes::kSelectorType, format(texts::kSelectorType, variable));

  LoweredPattern out;
  if (text_selection) {
    // A text select refuses number keys, then keeps every key as written, giving "$var ->", the
    // variants and a closing newline.
    for (const fluent::Variant& v : e.variants)
      if (v.key_kind == fluent::VariantKeyKind::NumberLiteral)
        return at_selector(codes::kStringSelectorNumberVariant, format(texts::kStringSelectorNumber, variable));
    out.text = format("${} ->", variable);
    for (const fluent::Variant& v : e.variants) VELMO_TRY(emit_variant(out, v, res.text(v.key), in));
    out.text.push_back('\n');
    return out;
  }

  // Exact values, then plural categories: every number key is judged first.
  std::vector<ExactValue> exact;
  std::unordered_set<std::string> canonicals;
  // Keys are held by variant position, so the variants are emitted in source order with number
  // keys replaced by exact keys.
  std::vector<std::string> keys(e.variants.size());
  for (std::size_t i = 0; i < e.variants.size(); ++i) {
    const fluent::Variant& v = e.variants[i];
    if (v.key_kind != fluent::VariantKeyKind::NumberLiteral) continue;
    std::string_view raw = res.text(v.key);
    auto canonical = canonical_exact_number(raw);
    if (!canonical)
      return unexpected(located(codes::kExactSelectorValue, format(texts::kExactValue, text::quoted(raw)), v.key.start,
                                v.key.end));
    work::count();
    // Duplicates are found on the canonical form, so two spellings that canonicalize the same
    // count as one value.
    if (!canonicals.insert(*canonical).second)
      return unexpected(located(codes::kExactSelectorDuplicate,
                                format(texts::kExactDuplicate, text::quoted(*canonical)), v.key.start, v.key.end));
    keys[i] = exact_key(*canonical);
    exact.push_back({std::move(*canonical), keys[i]});
  }
  // This pass runs only after every number key is judged, so a bad number key is reported before
  // any bad category name.
  for (std::size_t i = 0; i < e.variants.size(); ++i) {
    const fluent::Variant& v = e.variants[i];
    if (v.key_kind != fluent::VariantKeyKind::Identifier) continue;
    std::string_view key = res.text(v.key);
    if (!is_plural_category(key))
      return unexpected(located(codes::kSelectorVariant, format(texts::kPluralCategory, text::quoted(key)),
                                v.key.start, v.key.end));
    keys[i] = std::string(key);
  }

  // With two exact values and ordinal mode the call reads VELMO_PLURAL($n, exact: "c1:k1,c2:k2",
  // mode: "ordinal"), where each ci is a canonical value and ki its key.
  std::string call = format("VELMO_PLURAL(${}", variable);
  std::optional<std::string> detail;
  if (!exact.empty()) {
    call += ", exact: \"";
    // The detail lists the canonical values only, comma-separated, and stays empty (nullopt) when
    // there are no number keys.
    detail.emplace();
    for (std::size_t i = 0; i < exact.size(); ++i) {
      if (i) {
        call.push_back(',');
        detail->push_back(',');
      }
      call += format("{}:{}", exact[i].canonical, exact[i].key);
      *detail += exact[i].canonical;
    }
    call.push_back('"');
  }
  if (mode == Mode::Ordinal) call += ", mode: \"ordinal\"";
  call.push_back(')');
  out.text = call;
  std::string_view kind = mode == Mode::Ordinal ? "ordinal-selector" : "plural-selector";
  // This operation maps the selector's source span onto output bytes 0 to the length of the call,
  // so the " ->" appended next falls outside the mapped range.
  out.operations.push_back(SourceMapOperation{std::move(detail), kind, span->start, span->end, 0, call.size()});
  out.text += " ->";
  for (std::size_t i = 0; i < e.variants.size(); ++i) VELMO_TRY(emit_variant(out, e.variants[i], keys[i], in));
  out.text.push_back('\n');
  return out;
}

}  // namespace velmo::i18n
