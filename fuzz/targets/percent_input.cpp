// Percent input with affixes learned from our own percent writer, in locales
// whose percent sign stands before, after or apart from the number, in other
// digits, with bidi marks: a valid reading is an ASCII decimal ratio, and the
// locale's percent formatting of it reads back valid.
#include <map>
#include <memory>

#include "fuzz.h"
#include "velmo_i18n/format/input_methods.h"
#include "velmo_i18n/format/number_format.h"
#include "velmo_i18n/format/percent_input.h"
#include "velmo_i18n/format/value_steps.h"

using namespace velmo::i18n;

namespace {

const char* const kLocales[] = {"en", "de", "fr", "ar", "ar-EG", "fa", "he", "tr", "eu", "hi-u-nu-deva",
                                "de-CH", "sv", "ur-IN", "bn", "ckb", "ps"};
constexpr unsigned kLocaleCount = sizeof kLocales / sizeof kLocales[0];

FormatRegistrySpec make_registry() {
  FormatRegistrySpec r;
  r.percent["required"] = {PercentInputProfile{PercentAffixPolicy::Required}};
  r.percent["omit"] = {PercentInputProfile{PercentAffixPolicy::Omit}};
  return r;
}

const FormatRegistrySpec& registry() {
  static const FormatRegistrySpec r = make_registry();
  return r;
}

// The parsers, built once per locale and policy.
const PercentParser* parser_of(unsigned locale, PercentAffixPolicy affix) {
  static std::map<std::pair<unsigned, PercentAffixPolicy>, std::unique_ptr<PercentParser>> cache;
  auto key = std::make_pair(locale, affix);
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::unique_ptr<PercentParser> p;
    auto data = resolve_format_locale(kLocales[locale]);
    if (data) {
      auto built = build_percent_parser(**data, "p", affix);
      if (built) p = std::make_unique<PercentParser>(std::move(*built));
    }
    it = cache.emplace(key, std::move(p)).first;
  }
  return it->second.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  unsigned locale = velmo::fuzz::take_choice(text, kLocaleCount);
  auto affix = velmo::fuzz::take_choice(text, 2) == 0 ? PercentAffixPolicy::Required : PercentAffixPolicy::Omit;
  if (!velmo::fuzz::is_utf8(text)) return -1;
  const PercentParser* parser = parser_of(locale, affix);
  FUZZ_CHECK(parser != nullptr, kLocales[locale]);
  NumberParseResult r = parse_percent_input(*parser, text);
  FUZZ_CHECK(r.state == ParseState::Valid ? r.value.has_value() && r.issue.empty() : !r.value && !r.issue.empty(),
             "state, value and issue disagree");
  const char* profile = affix == PercentAffixPolicy::Required ? "required" : "omit";
  auto json = parse_percent_json(registry(), kLocales[locale], profile, text);
  FUZZ_CHECK(json.has_value() && *json == number_parse_result_json(r), "the method and the core disagree");
  if (!r.value) return 0;
  FUZZ_CHECK(velmo::fuzz::is_ascii_decimal(*r.value), *r.value);
  FUZZ_CHECK(parse_value(*r.value).has_value(), *r.value);
  // A bare number is what Omit reads; the writer's text has its affixes.
  if (affix != PercentAffixPolicy::Required) return 0;
  auto written = format_percent(registry(), kLocales[locale], profile, *r.value);
  if (!written) return 0;
  NumberParseResult again = parse_percent_input(*parser, *written);
  FUZZ_CHECK(again.state == ParseState::Valid,
             *r.value + " -> " + *written + " -> " + std::string(again.issue));
  return 0;
}
