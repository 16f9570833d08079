// Number input with the symbols of locales that differ in separators, sign
// affixes, digits and grouping: a valid reading is ASCII decimal text that the
// value parser takes, and the locale's own formatting of it reads back valid.
#include <map>
#include <memory>

#include "fuzz.h"
#include "velmo_i18n/format/number_format.h"
#include "velmo_i18n/format/number_input.h"
#include "velmo_i18n/format/symbols.h"
#include "velmo_i18n/format/value_steps.h"

using namespace velmo::i18n;

namespace {

const char* const kLocales[] = {"en", "de", "fr", "ar", "hi-u-nu-deva", "fa", "de-CH", "en-IN", "he", "my"};
constexpr unsigned kLocaleCount = sizeof kLocales / sizeof kLocales[0];

// Each index is loaded once into the static map; a tag that fails to parse or symbols that fail to
// load are cached as a null pointer, so later calls return null without retrying and the caller's
// check reports the locale.
const NumberSymbols* symbols_of(unsigned i) {
  static std::map<unsigned, std::unique_ptr<NumberSymbols>> cache;
  auto it = cache.find(i);
  if (it == cache.end()) {
    auto tag = velmo::locale::parse_language_tag(kLocales[i]);
    std::unique_ptr<NumberSymbols> s;
    if (tag) {
      auto loaded = load_number_symbols(*tag, "n");
      if (loaded) s = std::make_unique<NumberSymbols>(*loaded);
    }
    it = cache.emplace(i, std::move(s)).first;
  }
  return it->second.get();
}

// The value, when present, is formatted with the locale's own "n" profile and read back with its
// symbols; symbols_of(locale) is dereferenced here, so callers must already have checked it is
// non-null.
void check_valid(const NumberParseResult& r, unsigned locale) {
  FUZZ_CHECK(r.state == ParseState::Valid ? r.value.has_value() && r.issue.empty() : !r.value && !r.issue.empty(),
             "state, value and issue disagree");
  (void)number_parse_result_json(r);
  if (!r.value) return;
  FUZZ_CHECK(velmo::fuzz::is_ascii_decimal(*r.value), *r.value);
  FUZZ_CHECK(parse_value(*r.value).has_value(), *r.value);
  // Built once on first call: a single default profile under "n", the same name the symbols are
  // loaded with.
  static const ProfileMap<NumberProfile> profiles = [] {
    ProfileMap<NumberProfile> p;
    p["n"] = {};
    return p;
  }();
  auto written = format_number_value(profiles, kLocales[locale], "n", *r.value);
  // A value the formatter refuses ends the check rather than failing it.
  if (!written) return;
  auto again = parse_localized_number(*symbols_of(locale), *written);
  FUZZ_CHECK(again.state == ParseState::Valid, *r.value + " -> " + *written + " -> " + std::string(again.issue));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  unsigned locale = velmo::fuzz::take_choice(text, kLocaleCount);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  const NumberSymbols* symbols = symbols_of(locale);
  FUZZ_CHECK(symbols != nullptr, kLocales[locale]);
  // Both readings below take the text with bidi marks removed, so the stripped text must itself
  // stay valid UTF-8.
  std::string plain = strip_bidi_marks(text);
  FUZZ_CHECK(velmo::fuzz::is_utf8(plain), plain);
  check_valid(parse_localized_number(*symbols, plain), locale);
  check_valid(apply_scientific_exponent(*symbols, plain), locale);
  return 0;
}
