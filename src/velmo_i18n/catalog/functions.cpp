/*
 * Implements the four message functions and the Fluent environment in which a LocaleBundle's
 * patterns resolve. BundleEnvironment looks up messages and terms in the bundle's one id table,
 * filtered by kind. It dispatches calls by name to the registered function and passes it the
 * NUMBER or VELMO_PLURAL state that the bundle holds. Each function appends to `out` only after
 * all its checks pass, so a refusal leaves `out` unchanged.
 */
#include "velmo_i18n/catalog/functions.h"

#include "platform/fluent/resolver.h"
#include "velmo_i18n/common/text_checks.h"
#include "velmo_i18n/format/number_format.h"

namespace velmo::i18n {
namespace {

using fluent::kFsi;
using fluent::kPdi;

// The text of the first positional value, for a call that must have one.
bool first_text(const fluent::CallArgs& args, std::string& scratch, std::string_view& out) {
  return !args.positional.empty() && fluent::value_text(args.positional[0], scratch, out);
}

// The text of the named argument `name`; false when absent or textless.
bool named_text(const fluent::CallArgs& args, std::string_view name, std::string& scratch, std::string_view& out) {
  const fluent::Value* v = args.find(name);
  return v && fluent::value_text(*v, scratch, out);
}

// The key of the first `exact` item whose value equals `canonical`; nothing
// when none does; refused (false) at a piece without ":", even after a
// later match would have been found.
bool exact_match(std::string_view exact, std::string_view canonical, std::optional<std::string_view>& key) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = exact.find(',', start);
    // Each comma-separated piece is `number:key`; with exact "1:one,2:two" and canonical "2", the
    // piece "1:one" is checked first and then key "two" is returned.
    std::string_view piece = exact.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) return false;
    auto number = canonical_exact_number(piece.substr(0, colon));
    if (number && *number == canonical) {
      key = piece.substr(colon + 1);
      return true;
    }
    // The last piece was checked without a match: this is success with `key` left empty, so the
    // caller falls back to the plural rules.
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

bool call_velmo_text(const fluent::CallArgs& args, std::string& out) {
  if (!args.named.empty() || args.positional.empty()) return false;
  std::string scratch;
  std::string_view text = args.positional[0].text;
  // A String argument is used as its own text; any other kind must give text through value_text,
  // or the call refuses.
  if (args.positional[0].kind != fluent::ValueKind::String && !first_text(args, scratch, text)) return false;
  if (contains_bidi_control(text) || contains_paragraph_separator(text)) return false;
  // The 6 extra bytes are the UTF-8 lengths of U+2068 and U+2069, three each.
  out.reserve(out.size() + text.size() + 6);
  out += kFsi;
  out += text;
  out += kPdi;
  return true;
}

bool call_slot(const fluent::CallArgs& args, std::string& out) {
  std::string scratch;
  std::string_view text;
  if (!args.named.empty() || !first_text(args, scratch, text) || !has_slot_marker_shape(text)) return false;
  out += text;
  return true;
}

bool call_number(const NumberFunctionState& state, const fluent::CallArgs& args, std::string& out) {
  std::string scratch, profile_scratch;
  std::string_view value, profile;
  if (!first_text(args, scratch, value)) return false;
  // Exactly one named argument is allowed, and it must be `profile`; any other option, or a second
  // one, refuses.
  if (args.named.size() != 1 || !named_text(args, "profile", profile_scratch, profile)) return false;
  auto formatted = format_number_value(state.registry.spec.number, state.locale, profile, value);
  if (!formatted) return false;
  out += kFsi;
  out += *formatted;
  out += kPdi;
  return true;
}

bool call_velmo_plural(const PluralFunctionState& state, const fluent::CallArgs& args, std::string& out) {
  for (const fluent::NamedValue& n : args.named)
    if (n.name != "mode" && n.name != "exact") return false;
  std::string scratch, exact_scratch, mode_scratch;
  std::string_view value, exact, mode = "cardinal";
  if (!first_text(args, scratch, value)) return false;
  bool has_exact = named_text(args, "exact", exact_scratch, exact);
  // A missing or textless mode counts as cardinal; a mode that names neither kind leaves rules as
  // nullptr and refuses.
  if (!named_text(args, "mode", mode_scratch, mode)) mode = "cardinal";
  if (!is_canonical_decimal(value)) return false;
  if (has_exact) {
    auto canonical = canonical_exact_number(value);
    std::optional<std::string_view> key;
    // A piece without ':' reached before any match refuses the call; a match returns its key
    // instead of a plural category.
    if (!exact_match(exact, *canonical, key)) return false;
    if (key) {
      out += *key;
      return true;
    }
  }
  const locale::LoadedPluralRules* rules = mode == "cardinal"  ? &state.cardinal
                                           : mode == "ordinal" ? &state.ordinal
                                                               : nullptr;
  if (!rules) return false;
  auto category = rules->rules->select(value);
  if (!category) return false;
  out += locale::plural_category_name(*category);
  return true;
}

fluent::Environment::Found BundleEnvironment::message(std::string_view id) const {
  const BundleEntry* e = bundle_.entry(id);
  if (!e || e->kind != BundleEntry::Kind::Message) return {};
  return {e->resource, e->message, nullptr};
}

fluent::Environment::Found BundleEnvironment::term(std::string_view id) const {
  const BundleEntry* e = bundle_.entry(id);
  if (!e || e->kind != BundleEntry::Kind::Term) return {};
  return {e->resource, nullptr, e->term};
}

fluent::Environment::Call BundleEnvironment::call(std::string_view name, const fluent::CallArgs& args,
                                                  std::string& out) const {
  for (BundleFunction f : bundle_.functions()) {
    // Only registered functions are searched; a matching name whose function refuses gives
    // Refused, and an unregistered name gives Unknown.
    if (kBundleFunctionNames[static_cast<std::size_t>(f)] != name) continue;
    bool done = false;
    switch (f) {
      case BundleFunction::VelmoText: done = call_velmo_text(args, out); break;
      case BundleFunction::Slot: done = call_slot(args, out); break;
      // NUMBER and VELMO_PLURAL refuse while the bundle lacks their state, as it does before
      // build_locale_bundle sets it.
      case BundleFunction::Number: done = bundle_.number && call_number(*bundle_.number, args, out); break;
      case BundleFunction::VelmoPlural: done = bundle_.plural && call_velmo_plural(*bundle_.plural, args, out); break;
    }
    return done ? Call::Done : Call::Refused;
  }
  return Call::Unknown;
}

std::string_view BundleEnvironment::plural_category(const fluent::Value& number) const {
  if (!bundle_.plural || number.kind != fluent::ValueKind::Number) return {};
  std::string text;
  // The number is written out with its own fraction digits before selection; only the cardinal
  // rules are consulted here, and an empty view means no category.
  fluent::append_number(text, number.number, number.fraction_digits);
  auto category = bundle_.plural->cardinal.rules->select(text);
  return category ? locale::plural_category_name(*category) : std::string_view();
}

void format_bundle_pattern(const LocaleBundle& bundle, const fluent::Resource& resource,
                           const fluent::Pattern& pattern, std::span<const fluent::NamedValue> args,
                           std::string& out, std::vector<fluent::ResolveError>& errors) {
  BundleEnvironment env(bundle);
  fluent::ResolveOptions options{bundle.use_isolating()};
  fluent::format_pattern(env, resource, pattern, args, options, out, errors);
}

}  // namespace velmo::i18n
