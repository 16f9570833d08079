// Message resolution on what a drawn compile request builds: every output of
// every locale of the loaded catalog resolves with arguments of its contract's
// types (or refuses them with a coded error), resolve_json and the rich
// resolution write JSON that reads back to the same text, the browser
// artifacts are JSON, the link unit of the compile reads back and writes the
// same text and every catalog of it passes the import checks; a catalog's
// first source built as a TextCatalog formats every message and attribute.
// Seeds: catalog_compile's requests.
#include <array>
#include <functional>
#include <set>

#include "fuzz.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/browser_artifact.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/catalog/output_index.h"
#include "velmo_i18n/catalog/resolve.h"
#include "velmo_i18n/catalog/rich.h"
#include "velmo_i18n/catalog/text_catalog.h"
#include "velmo_i18n/compiler/cache.h"
#include "velmo_i18n/compiler/driver.h"
#include "velmo_i18n/compiler/link_unit.h"
#include "velmo_i18n/compiler/request.h"
#include "velmo_i18n/format/browser_artifact.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// Markers that differ from call to call but repeat from run to run.
class CountingRandom : public RandomSource {
 public:
  Status<std::string> fill(std::span<uint8_t, 16> out) const override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(next_ * 131 + i * 7);
    ++next_;
    return Ok{};
  }

 private:
  mutable unsigned next_ = 1;
};

// A text of JSON: one value and nothing after it.
bool is_json(std::string_view text) {
  json::Reader r(text);
  return r.skip_value() && r.finish();
}

// The "text" member of a resolve_json object, which comes first.
std::string text_member(std::string_view json_text) {
  json::Reader r(json_text);
  std::string key, value;
  bool more = false;
  if (!r.begin_object() || !r.next_key(key, more) || !more || key != "text" || !r.colon() || !r.read_string(value))
    fuzz::fail("resolve_json does not start with its text", json_text);
  return value;
}

// Valid wire values of each source type; `pick` chooses among them.
std::string_view sample_value(SourceType type, std::size_t pick, std::string& wire) {
  static constexpr std::array<std::string_view, 4> kStr{"", "x", "a \xc3\xa9 {$b}", "0"};
  static constexpr std::array<std::string_view, 4> kInt{"0", "-1", "42", "123456789012345678901234567890"};
  static constexpr std::array<std::string_view, 4> kDecimal{"0", "-12.5", "1000000.25", "0.000000000000000001"};
  static constexpr std::array<std::string_view, 3> kDatetime{"2024-02-29T12:34:56Z", "1970-01-01T00:00:00+01:00",
                                                             "9999-12-31T23:59:59.999999-12:00"};
  switch (type) {
    case SourceType::Str: wire = "str"; return kStr[pick % kStr.size()];
    case SourceType::Int: wire = "int"; return kInt[pick % kInt.size()];
    case SourceType::Decimal: wire = "decimal"; return kDecimal[pick % kDecimal.size()];
    case SourceType::Datetime: wire = "datetime"; return kDatetime[pick % kDatetime.size()];
    case SourceType::Scalar: {
      static constexpr std::array<SourceType, 3> kScalar{SourceType::Str, SourceType::Int, SourceType::Decimal};
      return sample_value(kScalar[pick % kScalar.size()], pick / 3, wire);
    }
    case SourceType::Slot:
    case SourceType::Unsupported: break;
  }
  wire = "str";
  return "x";
}

struct OutputArgs {
  TaggedArgs args;             // every parameter, slots as markers
  TaggedArgs scalars;          // the parameters that are not Slots
  std::string slot_names_json;  // the Slots' names
  bool typed = true;           // every parameter has a type resolution takes
};

OutputArgs output_args(const ManifestEntry& entry, std::size_t seed, const RandomSource& random) {
  OutputArgs out;
  std::vector<std::string> slots;
  for (const auto& [name, type_name] : entry.contract) {
    SourceType type = source_type_of(type_name);
    TaggedArg arg;
    if (type == SourceType::Slot) {
      auto marker = make_slot_marker(name, random);
      if (!marker) fuzz::fail("a slot marker could not be made", marker.error());
      arg = {"slot", *marker};
      slots.push_back(name);
    } else {
      out.typed = out.typed && type != SourceType::Unsupported;
      arg.value = std::string(sample_value(type, seed, arg.type));
      out.scalars.emplace_back(name, arg);
    }
    out.args.emplace_back(name, std::move(arg));
    seed = seed * 31 + 7;
  }
  std::string& names = out.slot_names_json;
  json::Writer w(names);
  w.begin_array();
  for (const std::string& s : slots) w.string(s);
  w.end_array();
  return out;
}

void check_resolutions(const LoadedCatalog& catalog, std::size_t seed, const std::string& context) {
  const CountingRandom random;
  for (const auto& [locale, outputs] : catalog.manifest) {
    for (const auto& [key, entry] : outputs) {
      std::size_t dot = key.find('.');
      std::string_view id = std::string_view(key).substr(0, dot);
      std::optional<std::string_view> attribute;
      if (dot != std::string::npos) attribute = std::string_view(key).substr(dot + 1);
      OutputArgs a = output_args(entry, seed++, random);
      std::string args_json = write_tagged_args(a.args);
      auto parsed = parse_tagged_args(args_json);
      FUZZ_CHECK(parsed && parsed->size() == a.args.size(), args_json);

      auto m = resolve_message(catalog, locale, id, args_json, attribute);
      if (!m) {
        // The loader checked the manifest against the bundles, and the
        // arguments keep the contract: only a parameter type resolution
        // does not take, or the formatting itself, may refuse.
        std::string_view code = m.error().code;
        FUZZ_CHECK(!m.error().message.empty(), context);
        FUZZ_CHECK(code == "I18N_FORMAT" || (!a.typed && code == "I18N_ARGUMENT_TYPE_UNSUPPORTED"),
                   context + "\n" + key + " " + args_json + "\n" + std::string(code) + ": " + m.error().message);
        continue;
      }
      FUZZ_CHECK(fuzz::is_utf8(m->text), context + "\n" + key);
      FUZZ_CHECK(m->selected_locale == entry.bundle_locale, context + "\n" + key);
      std::string written = write_resolved_message(*m);
      FUZZ_CHECK(is_json(written), written);
      FUZZ_CHECK(text_member(written) == m->text, written);

      // The same message through the rich road: the Slots become segments.
      auto rich = resolve_rich_json(catalog, locale, id, write_tagged_args(a.scalars), a.slot_names_json, attribute,
                                    random);
      if (rich) {
        FUZZ_CHECK(is_json(*rich), *rich);
      } else {
        std::string_view code = rich.error().code;
        FUZZ_CHECK(code == "I18N_FORMAT" || code == "I18N_REQUIRED_SLOT_MISSING",
                   context + "\n" + key + "\n" + std::string(code) + ": " + rich.error().message);
      }
    }
    // Every output of the locale in one browser artifact.
    std::string request;
    json::Writer w(request);
    w.begin_object();
    w.key("outputs");
    w.begin_array();
    for (const auto& [key, entry] : outputs) w.string(key);
    w.end_array();
    w.end_object();
    auto browser = build_browser_artifact(catalog, locale, request);
    FUZZ_CHECK(browser.has_value(), context + "\n" + (browser ? std::string() : browser.error().message));
    FUZZ_CHECK(is_json(*browser), *browser);
    auto parsers = browser_parser_artifact_json(catalog.format_registry, locale);
    if (parsers) FUZZ_CHECK(is_json(*parsers), *parsers);
  }
}

// The link unit of the compile reads back to records that write the same text.
void check_link_unit(const CompileRequest& request, const ParserCache& cache) {
  auto unit = export_link_unit(request, cache);
  if (!unit) {
    FUZZ_CHECK(!unit.error().code.empty() && !unit.error().message.empty(), unit.error().message);
    return;
  }
  auto read = read_link_unit(*unit);
  FUZZ_CHECK(read.has_value(), *unit + "\n" + (read ? std::string() : read.error().text()));
  auto again = write_link_unit_json(*read);
  FUZZ_CHECK(again.has_value() && *again == *unit, *unit + "\n" + (again ? *again : again.error()));
  for (const LinkCatalog& c : read->catalogs) {
    auto imported = import_link_catalog(c);
    FUZZ_CHECK(imported.has_value(), *unit + "\n" + (imported ? std::string() : imported.error().message));
  }
}

// A TextCatalog formats every part it reports.
void check_text_catalog(const CatalogSpec& spec) {
  auto catalog = TextCatalog::build(spec.locale, spec.source, spec.path);
  if (!catalog) {
    FUZZ_CHECK(!catalog.error().message.empty(), spec.source);
    return;
  }
  for (const auto& [id, message] : catalog->messages()) {
    auto value = catalog->format(id, std::nullopt);
    FUZZ_CHECK(value.has_value() == message.has_value, spec.source);
    if (value) FUZZ_CHECK(fuzz::is_utf8(*value), spec.source);
    for (const std::string& name : message.attributes) {
      auto text = catalog->format(id, name);
      FUZZ_CHECK(text.has_value() && fuzz::is_utf8(*text), spec.source);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  if (!fuzz::is_utf8(text)) return -1;
  auto request = read_compile_request(text);
  if (!request) return 0;
  if (!request->catalogs.empty()) check_text_catalog(request->catalogs.front());
  ParserCache cache;
  auto compiled = compile_catalogs(cache, *request);
  if (!compiled) return 0;
  check_link_unit(*request, cache);
  std::string written = write_compile_result(*compiled);
  auto loaded = load_compiled_artifact(written);
  if (!loaded) return 0;  // catalog_compile's concern
  check_resolutions(*loaded, std::hash<std::string_view>{}(text), written);
  return 0;
}
