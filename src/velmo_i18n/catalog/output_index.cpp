/*
 * Builds the load-time lookup table of message resolution: for each manifest locale and output
 * key, one IndexedOutput holding borrowed pointers to its manifest entry, bundle and compiled
 * message, plus the contract's parameters typed by source type. For each output it also tries to
 * flatten the message value into direct pieces, which are literal text plus argument positions,
 * optionally wrapped in FSI/PDI. This works only when the value consists of text and
 * VELMO_TEXT($p) placeables of the output's own parameters. If it holds anything else, `direct`
 * stays false, the pieces are emptied and the resolver formats the value on each call.
 */
#include "velmo_i18n/catalog/output_index.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "platform/fluent/resolver.h"
#include "platform/limits.h"
#include "platform/work_counter.h"

namespace velmo::i18n {
namespace {

using fluent::kFsi;
using fluent::kPdi;

// The contract position of a VELMO_TEXT($p) placeable's parameter; nothing
// for any other expression.
std::optional<uint32_t> velmo_text_argument(const fluent::Resource& res, const fluent::Expression& e,
                                            const std::vector<IndexedParameter>& parameters) {
  const fluent::InlineExpression& x = e.inline_expression;
  // Anything but a lone positional variable passed to the bundle's VELMO_TEXT function, with no
  // named arguments, disqualifies the placeable.
  if (e.is_select || x.kind != fluent::InlineKind::FunctionReference || !x.arguments ||
      res.text(x.value) != kBundleFunctionNames[static_cast<std::size_t>(BundleFunction::VelmoText)] ||
      x.arguments->positional.size() != 1 || !x.arguments->named.empty() ||
      x.arguments->positional[0].kind != fluent::InlineKind::VariableReference)
    return std::nullopt;
  // The contract is in byte order of the names: a scan per placeable would
  // be quadratic in a message of many parameters.
  std::string_view name = res.text(x.arguments->positional[0].value);
  // Counts the binary search's steps, for example bit_width(5) = 3 for five parameters.
  work::count(std::bit_width(parameters.size()));
  auto it = std::lower_bound(parameters.begin(), parameters.end(), name,
                             [](const IndexedParameter& p, std::string_view n) { return p.name < n; });
  // A variable that is not in the contract leaves the whole message to the resolver.
  if (it == parameters.end() || it->name != name) return std::nullopt;
  // The index is the contract position, which is also the argument's position once same_names has
  // matched the arguments to the contract.
  return static_cast<uint32_t>(it - parameters.begin());
}

// The pieces of the output's message value, as the resolver would write
// them for arguments that passed their checks; false when the value holds
// anything else.
bool direct_pieces(const IndexedOutput& out, std::vector<DirectPiece>& pieces) {
  // A missing bundle, message or value is not flattened; the resolver path reports these as
  // artifact errors.
  if (!out.bundle || !out.message || out.message->kind != BundleEntry::Kind::Message || !out.message->message->value)
    return false;
  const auto& functions = out.bundle->functions();
  // The bundle must register VELMO_TEXT, otherwise the resolver's own handling applies.
  if (std::find(functions.begin(), functions.end(), BundleFunction::VelmoText) == functions.end()) return false;
  const fluent::Resource& res = *out.message->resource;
  const fluent::Pattern& pattern = *out.message->message->value;
  // A pattern of one element gets no isolation marks: "{VELMO_TEXT($n)}" yields a single argument
  // piece.
  const bool isolating = out.bundle->use_isolating() && pattern.elements.size() > 1;
  std::size_t placeables = 0;
  for (const fluent::PatternElement& el : pattern.elements) {
    if (el.is_text) {
      pieces.push_back({res.text(el.span)});
      continue;
    }
    auto argument = velmo_text_argument(res, *el.expression, out.parameters);
    // Past the resolver's placeable limit, the resolver path reports the error. Pieces already
    // pushed remain, so the caller clears them.
    if (!argument || ++placeables > limits::kMaxFluentResolvePlaceables) return false;
    if (isolating) pieces.push_back({kFsi});
    pieces.push_back({{}, *argument});
    if (isolating) pieces.push_back({kPdi});
  }
  return true;
}

}  // namespace

// The match is exact and case-sensitive, so "Decimal" maps but "decimal" gives Unsupported, which
// check_argument rejects.
SourceType source_type_of(std::string_view name) noexcept {
  if (name == "str") return SourceType::Str;
  if (name == "int") return SourceType::Int;
  if (name == "Decimal") return SourceType::Decimal;
  if (name == "datetime") return SourceType::Datetime;
  if (name == "Slot") return SourceType::Slot;
  if (name == "scalar") return SourceType::Scalar;
  return SourceType::Unsupported;
}

OutputIndex build_output_index(const Manifest& manifest, const KeyedMap<LocaleBundle>& bundles) {
  OutputIndex index;
  index.reserve(manifest.size());
  for (const auto& [locale, outputs] : manifest) {
    auto& by_key = index[locale];
    by_key.reserve(outputs.size());
    for (const auto& [key, entry] : outputs) {
      IndexedOutput& out = by_key[key];
      // The pointers borrow the manifest and bundles, so the index must not outlive them.
      out.entry = &entry;
      auto bundle = bundles.find(entry.bundle_locale);
      if (bundle != bundles.end()) {
        out.bundle = &bundle->second;
        out.message = bundle->second.entry(entry.internal_id);
      }
      out.parameters.reserve(entry.contract.size());
      // The parameters keep the contract's order, which the lower_bound in velmo_text_argument
      // depends on.
      for (const auto& [name, type] : entry.contract) out.parameters.push_back({name, type, source_type_of(type)});
      out.direct = direct_pieces(out, out.pieces);
      if (!out.direct) out.pieces.clear();
    }
  }
  return index;
}

}  // namespace velmo::i18n
