#include "velmo_i18n/catalog/resolve.h"

#include <algorithm>

#include "platform/fluent/resolver.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/catalog/functions.h"
#include "velmo_i18n/catalog/resolve_messages.h"
#include "velmo_i18n/compiler/text_checks.h"

namespace velmo::i18n {
namespace {

constexpr json::Field kTaggedArgFields[] = {{"type"}, {"value"}};
constexpr json::RecordShape kTaggedArgShape{"TaggedArg", kTaggedArgFields};

I18nError error(std::string_view code, std::string message) { return I18nError(code, std::move(message)); }

// ASCII only, a "T", and either a final "Z" or a sign after the first "T".
bool has_datetime_shape(std::string_view v) noexcept {
  for (char c : v)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  std::size_t t = v.find('T');
  if (t == std::string_view::npos) return false;
  if (v.back() == 'Z') return true;
  return v.find_first_of("+-", t + 1) != std::string_view::npos;
}

// The one wire type a source type accepts; empty for "scalar" and unknown types.
std::string_view accepted_wire_type(std::string_view source) noexcept {
  if (source == "str") return "str";
  if (source == "int") return "int";
  if (source == "Decimal") return "decimal";
  if (source == "datetime") return "datetime";
  if (source == "Slot") return "slot";
  return {};
}

bool value_has_syntax(std::string_view wire_type, std::string_view value) noexcept {
  if (wire_type == "str") return true;
  if (wire_type == "int") return is_canonical_integer(value);
  if (wire_type == "decimal") return is_canonical_decimal(value);
  if (wire_type == "slot") return has_slot_marker_shape(value);
  return has_datetime_shape(value);
}

Status<I18nError> check_argument(std::string_view name, std::string_view source, const TaggedArg& arg) {
  std::string_view wire = accepted_wire_type(source);
  if (source == "scalar") {
    if (arg.type != "decimal" && arg.type != "str" && arg.type != "int")
      return unexpected(error(codes::kArgumentTag, format(texts::kArgumentScalarTag, name, arg.type)));
    wire = arg.type;
  } else if (wire.empty()) {
    return unexpected(error(codes::kArgumentTypeUnsupported, format(texts::kArgumentTypeUnsupported, source, name)));
  } else if (arg.type != wire) {
    return unexpected(error(codes::kArgumentTag, format(texts::kArgumentTag, name, wire, arg.type)));
  }
  if (contains_bidi_control(arg.value))
    return unexpected(error(codes::kArgumentBidi, format(texts::kArgumentBidi, name)));
  if (contains_paragraph_separator(arg.value))
    return unexpected(error(codes::kArgumentParagraph, format(texts::kArgumentParagraph, name)));
  if (!value_has_syntax(wire, arg.value))
    return unexpected(error(codes::kArgumentValue, format(texts::kArgumentValue, name, source)));
  return Ok{};
}

bool same_names(const TextMap& contract, const TaggedArgs& args) {
  if (contract.size() != args.size()) return false;
  auto a = args.begin();
  for (const auto& [name, type] : contract) {
    if (a->first != name) return false;
    ++a;
  }
  return true;
}

}  // namespace

Expected<TaggedArgs, json::ReadError> parse_tagged_args(std::string_view text) {
  json::Reader r(text);
  TaggedArgs out;
  std::string key;
  if (r.begin_object()) {
    while (true) {
      bool more = false;
      if (!r.next_key(key, more) || !more) break;
      TaggedArg arg;
      if (!r.colon()) break;
      bool ok = json::read_record(r, kTaggedArgShape, [&](json::Reader& rr, std::size_t i) {
        return rr.read_string(i == 0 ? arg.type : arg.value);
      });
      if (!ok) break;
      // Names usually arrive in order; a later duplicate replaces.
      auto at = out.empty() || out.back().first < key
                    ? out.end()
                    : std::lower_bound(out.begin(), out.end(), key,
                                       [](const auto& e, const std::string& k) { return e.first < k; });
      if (at != out.end() && at->first == key)
        at->second = std::move(arg);
      else
        out.insert(at, {key, std::move(arg)});
    }
    if (!r.failed()) r.end_object();
  }
  if (!r.failed()) r.finish();
  if (r.failed()) return unexpected(r.error());
  return out;
}

std::string write_tagged_args(const TaggedArgs& args) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  for (const auto& [name, arg] : args) {
    w.key(name);
    w.begin_object();
    w.key("type");
    w.string(arg.type);
    w.key("value");
    w.string(arg.value);
    w.end_object();
  }
  w.end_object();
  return out;
}

std::string name_set_text(const std::vector<std::string_view>& names) {
  if (names.empty()) return "{}";
  std::string out = "{";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    text::append_quoted(out, names[i]);
  }
  out += "}";
  return out;
}

Expected<const ManifestEntry*, I18nError> find_output(const LoadedCatalog& catalog, std::string_view locale,
                                                      std::string_view message_id,
                                                      std::optional<std::string_view> attribute) {
  std::string joined;
  std::string_view key = message_id;
  if (attribute) {
    joined.reserve(message_id.size() + 1 + attribute->size());
    joined.append(message_id).append(".").append(*attribute);
    key = joined;
  }
  auto outputs = catalog.manifest.find(locale);
  if (outputs != catalog.manifest.end()) {
    auto entry = outputs->second.find(key);
    if (entry != outputs->second.end()) return &entry->second;
  }
  return unexpected(error(codes::kOutputMissing, format(texts::kOutputMissing, key, locale)));
}

Expected<ResolvedMessage, I18nError> resolve_message(const LoadedCatalog& catalog, std::string_view locale,
                                                     std::string_view message_id, std::string_view args_json,
                                                     std::optional<std::string_view> attribute) {
  auto found = find_output(catalog, locale, message_id, attribute);
  VELMO_TRY(found);
  const ManifestEntry& entry = **found;
  auto args = parse_tagged_args(args_json);
  if (!args) return unexpected(error(codes::kArgumentJson, format(texts::kArgumentJson, args.error().text())));
  if (!same_names(entry.contract, *args)) {
    std::vector<std::string_view> expected, given;
    for (const auto& [name, type] : entry.contract) expected.push_back(name);
    for (const auto& [name, arg] : *args) given.push_back(name);
    std::string key = attribute ? format("{}.{}", message_id, *attribute) : std::string(message_id);
    return unexpected(error(codes::kArgumentSet,
                            format(texts::kArgumentSet, key, name_set_text(expected), name_set_text(given))));
  }
  // Few arguments: a small array keeps the hot path off the heap.
  constexpr std::size_t kInline = 8;
  fluent::NamedValue inline_values[kInline];
  std::vector<fluent::NamedValue> heap_values;
  fluent::NamedValue* values = inline_values;
  if (args->size() > kInline) {
    heap_values.resize(args->size());
    values = heap_values.data();
  }
  auto source = entry.contract.begin();
  for (std::size_t i = 0; i < args->size(); ++i, ++source) {
    const auto& [name, arg] = (*args)[i];
    VELMO_TRY(check_argument(name, source->second, arg));
    values[i] = {name, fluent::Value::string(arg.value)};
  }
  auto bundle = catalog.bundles.find(entry.bundle_locale);
  if (bundle == catalog.bundles.end())
    return unexpected(error(codes::kArtifactBundle, std::string(texts::kArtifactBundle)));
  const BundleEntry* e = bundle->second.entry(entry.internal_id);
  if (!e || e->kind != BundleEntry::Kind::Message)
    return unexpected(error(codes::kArtifactMessage, std::string(texts::kArtifactMessage)));
  if (!e->message->value) return unexpected(error(codes::kArtifactValue, std::string(texts::kArtifactValue)));

  ResolvedMessage out;
  std::vector<fluent::ResolveError> errors;
  format_bundle_pattern(bundle->second, *e->resource, *e->message->value,
                        std::span<const fluent::NamedValue>(values, args->size()), out.text, errors);
  if (!errors.empty()) return unexpected(error(codes::kFormat, format(texts::kFormat, fluent::error_list(errors))));
  out.requested_locale = locale;
  out.selected_locale = entry.bundle_locale;
  out.owner = entry.owner;
  out.owner_source_locale = entry.owner_source_locale;
  out.selected_layer = entry.selected_layer;
  out.selected_path = entry.selected_path;
  out.used_fallback = entry.bundle_locale != locale;
  return out;
}

void write_resolution_facts(json::Writer& w, const ResolvedMessage& m) {
  w.key("requested_locale");
  w.string(m.requested_locale);
  w.key("selected_locale");
  w.string(m.selected_locale);
  w.key("owner");
  w.string(m.owner);
  w.key("owner_source_locale");
  w.string(m.owner_source_locale);
  w.key("selected_layer");
  w.string(m.selected_layer);
  w.key("selected_path");
  w.string(m.selected_path);
  w.key("used_fallback");
  w.boolean(m.used_fallback);
}

std::string write_resolved_message(const ResolvedMessage& m) {
  std::string out;
  out.reserve(m.text.size() + 160);
  json::Writer w(out);
  w.begin_object();
  w.key("text");
  w.string(m.text);
  write_resolution_facts(w, m);
  w.end_object();
  return out;
}

}  // namespace velmo::i18n
