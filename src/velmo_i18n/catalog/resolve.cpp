#include "velmo_i18n/catalog/resolve.h"

#include <algorithm>
#include <cstring>

#include "platform/fluent/resolver.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "platform/limits.h"
#include "platform/small_vector.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/work_counter.h"
#include "velmo_i18n/catalog/functions.h"
#include "velmo_i18n/catalog/resolve_messages.h"
#include "velmo_i18n/common/text_checks.h"

namespace velmo::i18n {

std::string output_key(std::string_view message_id, std::optional<std::string_view> attribute) {
  std::string key;
  key.reserve(message_id.size() + 1 + (attribute ? attribute->size() : 0));
  key.append(message_id);
  if (attribute) key.append(".").append(*attribute);
  return key;
}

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
std::string_view accepted_wire_type(SourceType source) noexcept {
  switch (source) {
    case SourceType::Str: return "str";
    case SourceType::Int: return "int";
    case SourceType::Decimal: return "decimal";
    case SourceType::Datetime: return "datetime";
    case SourceType::Slot: return "slot";
    case SourceType::Scalar:
    case SourceType::Unsupported: break;
  }
  return {};
}

bool value_has_syntax(std::string_view wire_type, std::string_view value) noexcept {
  if (wire_type == "str") return true;
  if (wire_type == "int") return is_canonical_integer(value);
  if (wire_type == "decimal") return is_canonical_decimal(value);
  if (wire_type == "slot") return has_slot_marker_shape(value);
  return has_datetime_shape(value);
}

// Bytes 0x20 to 0x7F, eight at a time: such text holds no bidi control and
// no paragraph separator.
bool printable_ascii(std::string_view v) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const char* p = v.data();
  std::size_t n = v.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w | ((w - kOnes * 0x20) & ~w)) & kHigh) return false;
  }
  for (; n > 0; ++p, --n)
    if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

Status<I18nError> check_argument(const IndexedParameter& p, std::string_view type, std::string_view value) {
  std::string_view name = p.name;
  std::string_view wire = accepted_wire_type(p.type);
  if (p.type == SourceType::Scalar) {
    if (type != "decimal" && type != "str" && type != "int")
      return unexpected(error(codes::kArgumentTag, format(texts::kArgumentScalarTag, name, type)));
    wire = type;
  } else if (wire.empty()) {
    return unexpected(
        error(codes::kArgumentTypeUnsupported, format(texts::kArgumentTypeUnsupported, p.type_name, name)));
  } else if (type != wire) {
    return unexpected(error(codes::kArgumentTag, format(texts::kArgumentTag, name, wire, type)));
  }
  if (!printable_ascii(value)) {
    if (contains_bidi_control(value))
      return unexpected(error(codes::kArgumentBidi, format(texts::kArgumentBidi, name)));
    if (contains_paragraph_separator(value))
      return unexpected(error(codes::kArgumentParagraph, format(texts::kArgumentParagraph, name)));
  }
  if (!value_has_syntax(wire, value))
    return unexpected(error(codes::kArgumentValue, format(texts::kArgumentValue, name, p.type_name)));
  return Ok{};
}

// Orders [first, last) by the names that `name_of` gives; `stable` keeps
// equal names in their order (the full reader keeps the last of them), at
// the price of a buffer. The comparisons are counted: whatever the order of
// the names, they grow as n log n.
template <class It, class NameOf>
void sort_by_name(It first, It last, NameOf name_of, bool stable) {
  uint64_t compared = 0;
  auto less = [&](const auto& a, const auto& b) {
    ++compared;
    return name_of(a) < name_of(b);
  };
  if (!std::is_sorted(first, last, less)) {
    if (stable)
      std::stable_sort(first, last, less);
    else
      std::sort(first, last, less);
  }
  work::count(compared);
}

// One argument as views into the argument text or into parsed storage.
struct ArgView {
  std::string_view name;
  std::string_view type;
  std::string_view value;
};
using ArgViews = SmallVector<ArgView, 8>;

// The usual argument text, read without copies: an object of plain strings
// (no escapes, no control characters), each name once, each value an object
// of exactly `type` and `value` or the array of the two. Anything else
// (escapes, a repeated name, an error) is left to the
// full reader, whose results and messages are the reference; this road
// gives the same arguments whenever it accepts a text.
class PlainArgsScanner {
 public:
  explicit PlainArgsScanner(std::string_view text) : p_(text.data()), e_(text.data() + text.size()) {}

  bool scan(ArgViews& out) {
    const char* p = p_;
    const char* const e = e_;
    if (!lit(p, e, '{')) return false;
    if (lit(p, e, '}')) return end(p, e);
    do {
      ArgView a;
      if (!string(p, e, a.name) || !lit(p, e, ':') || !value(p, e, a)) return false;
      out.push_back(a);
    } while (lit(p, e, ','));
    return lit(p, e, '}') && end(p, e) && sorted_unique(out);
  }

 private:
  // Sorts by name (names usually arrive in order, which one pass confirms);
  // a repeated name is left to the full reader.
  static bool sorted_unique(ArgViews& args) {
    sort_by_name(args.begin(), args.end(), [](const ArgView& a) { return a.name; }, false);
    for (std::size_t i = 1; i < args.size(); ++i)
      if (args[i].name == args[i - 1].name) return false;
    return true;
  }
  static bool space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
  static void ws(const char*& p, const char* e) {
    while (p < e && space(*p)) ++p;
  }
  static bool end(const char* p, const char* e) {
    ws(p, e);
    return p == e;
  }
  // Skips whitespace and takes `c`.
  static bool lit(const char*& p, const char* e, char c) {
    ws(p, e);
    if (p == e || *p != c) return false;
    ++p;
    return true;
  }
  // A string without escapes or control characters. Eight bytes at a time:
  // the lowest flagged byte of a word is exact (a borrow only runs upwards),
  // so the first quote, backslash or control character is found without a
  // byte loop.
  static bool string(const char*& p, const char* e, std::string_view& out) {
    if (!lit(p, e, '"')) return false;
    const char* start = p;
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    while (e - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      uint64_t stop = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w)) &
                      kHigh;
      if (stop) {
        p += __builtin_ctzll(stop) / 8;
        return close(p, start, out);
      }
      p += 8;
    }
    for (; p < e; ++p) {
      auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) return close(p, start, out);
    }
    return false;
  }
  // At the first stop byte of a string: only a quote ends it well.
  static bool close(const char*& p, const char* start, std::string_view& out) {
    if (*p != '"') return false;
    out = std::string_view(start, static_cast<std::size_t>(p - start));
    ++p;
    return true;
  }
  static bool is(std::string_view s, const char (&word)[5]) { return s.size() == 4 && std::memcmp(s.data(), word, 4) == 0; }
  static bool is(std::string_view s, const char (&word)[6]) { return s.size() == 5 && std::memcmp(s.data(), word, 5) == 0; }
  static bool value(const char*& p, const char* e, ArgView& a) {
    if (lit(p, e, '[')) return string(p, e, a.type) && lit(p, e, ',') && string(p, e, a.value) && lit(p, e, ']');
    std::string_view k1, v1, k2, v2;
    if (!lit(p, e, '{') || !string(p, e, k1) || !lit(p, e, ':') || !string(p, e, v1) || !lit(p, e, ',') ||
        !string(p, e, k2) || !lit(p, e, ':') || !string(p, e, v2) || !lit(p, e, '}'))
      return false;
    if (is(k1, "type") && is(k2, "value")) {
      a.type = v1;
      a.value = v2;
      return true;
    }
    if (is(k1, "value") && is(k2, "type")) {
      a.type = v2;
      a.value = v1;
      return true;
    }
    return false;
  }

  const char* p_;
  const char* e_;
};

bool same_names(const std::vector<IndexedParameter>& parameters, const ArgViews& args) {
  if (parameters.size() != args.size()) return false;
  const ArgView* a = args.begin();
  for (const IndexedParameter& p : parameters) {
    if (a->name != p.name) return false;
    ++a;
  }
  return true;
}

// Joins the pieces of a direct message with checked arguments (in contract
// order). A text beyond the resolver's byte budget is left to the resolver,
// which reports it (false, nothing appended).
bool append_direct(const std::vector<DirectPiece>& pieces, const ArgViews& args, std::string& text) {
  using fluent::kFsi;
  using fluent::kPdi;
  std::size_t size = 0;
  for (const DirectPiece& p : pieces)
    size += p.argument == DirectPiece::kText ? p.text.size() : kFsi.size() + args[p.argument].value.size() + kPdi.size();
  if (size > limits::kMaxFluentResolveBytes) return false;
  text.reserve(text.size() + size);
  for (const DirectPiece& p : pieces) {
    if (p.argument == DirectPiece::kText) {
      text.append(p.text);
    } else {
      text.append(kFsi).append(args[p.argument].value).append(kPdi);
    }
  }
  return true;
}

// The indexed output, or I18N_OUTPUT_MISSING.
Expected<const IndexedOutput*, I18nError> find_indexed(const LoadedCatalog& catalog, std::string_view locale,
                                                       std::string_view message_id,
                                                       std::optional<std::string_view> attribute) {
  std::string joined;
  std::string_view key = message_id;
  if (attribute) {
    joined = output_key(message_id, attribute);
    key = joined;
  }
  auto outputs = catalog.outputs.find(locale);
  if (outputs != catalog.outputs.end()) {
    auto found = outputs->second.find(key);
    if (found != outputs->second.end()) return &found->second;
  }
  return unexpected(error(codes::kOutputMissing, format(texts::kOutputMissing, key, locale)));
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
      out.emplace_back(key, std::move(arg));
    }
    if (!r.failed()) r.end_object();
  }
  if (!r.failed()) r.finish();
  if (r.failed()) return unexpected(r.error());
  // In text order so far; sorted stably, the last member of each name ends
  // its run and is the one kept.
  sort_by_name(out.begin(), out.end(), [](const auto& e) -> std::string_view { return e.first; }, true);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i + 1 < out.size() && out[i + 1].first == out[i].first) continue;
    if (kept != i) out[kept] = std::move(out[i]);
    ++kept;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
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
  auto found = find_indexed(catalog, locale, message_id, attribute);
  VELMO_TRY(found);
  return (*found)->entry;
}

Expected<ResolvedMessage, I18nError> resolve_message(const LoadedCatalog& catalog, std::string_view locale,
                                                     std::string_view message_id, std::string_view args_json,
                                                     std::optional<std::string_view> attribute) {
  std::string text;
  text.reserve(64 + args_json.size());
  auto resolved = resolve_message_into(catalog, locale, message_id, args_json, attribute, text);
  if (resolved) resolved->text = std::move(text);
  return resolved;
}

Expected<ResolvedMessage, I18nError> resolve_message_into(const LoadedCatalog& catalog, std::string_view locale,
                                                          std::string_view message_id, std::string_view args_json,
                                                          std::optional<std::string_view> attribute,
                                                          std::string& text) {
  auto found = find_indexed(catalog, locale, message_id, attribute);
  VELMO_TRY(found);
  const IndexedOutput& output = **found;
  const ManifestEntry& entry = *output.entry;
  ArgViews args;
  TaggedArgs parsed;
  if (!PlainArgsScanner(args_json).scan(args)) {
    auto full = parse_tagged_args(args_json);
    if (!full) return unexpected(error(codes::kArgumentJson, format(texts::kArgumentJson, full.error().text())));
    parsed = std::move(*full);
    args.truncate(0);
    for (const auto& [name, arg] : parsed) args.push_back({name, arg.type, arg.value});
  }
  if (!same_names(output.parameters, args)) {
    std::vector<std::string_view> expected, given;
    for (const IndexedParameter& p : output.parameters) expected.push_back(p.name);
    for (const ArgView& a : args) given.push_back(a.name);
    return unexpected(error(codes::kArgumentSet, format(texts::kArgumentSet, output_key(message_id, attribute),
                                                        name_set_text(expected), name_set_text(given))));
  }
  for (std::size_t i = 0; i < args.size(); ++i)
    VELMO_TRY(check_argument(output.parameters[i], args[i].type, args[i].value));
  if (!output.bundle) return unexpected(error(codes::kArtifactBundle, std::string(texts::kArtifactBundle)));
  const BundleEntry* e = output.message;
  if (!e || e->kind != BundleEntry::Kind::Message)
    return unexpected(error(codes::kArtifactMessage, std::string(texts::kArtifactMessage)));
  if (!e->message->value) return unexpected(error(codes::kArtifactValue, std::string(texts::kArtifactValue)));

  ResolvedMessage out;
  if (!output.direct || !append_direct(output.pieces, args, text)) {
    SmallVector<fluent::NamedValue, 8> values;
    for (const ArgView& a : args) values.push_back({a.name, fluent::Value::string(a.value)});
    std::vector<fluent::ResolveError> errors;
    format_bundle_pattern(*output.bundle, *e->resource, *e->message->value, values.span(), text, errors);
    if (!errors.empty()) return unexpected(error(codes::kFormat, format(texts::kFormat, fluent::error_list(errors))));
  }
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
