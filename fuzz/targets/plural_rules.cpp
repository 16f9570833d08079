// Plural rules: any locale text and any value. Loading follows the fallback
// chain to an entry of the plural data, the root's at the latest; the category of a value,
// cardinal (through the value methods' step) or ordinal, is one of the six
// and one the locale's rules have.
#include <map>
#include <set>

#include "fuzz.h"
#include "platform/locale/plural_rules.h"
#include "velmo_i18n/format/symbols.h"
#include "velmo_i18n/format/value_steps.h"

using namespace velmo;

namespace {

struct Rules {
  std::optional<locale::LoadedPluralRules> cardinal, ordinal;
};

// Loaded rules by canonical tag; cleared when it grows, as ICU's own caches do not.
const Rules& rules_of(const locale::LanguageTag& tag) {
  static std::map<std::string, Rules> cache;
  std::string key = locale::to_string(tag);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() > 4096) cache.clear();
  Rules r;
  auto c = locale::load_plural_rules(tag, locale::PluralKind::Cardinal);
  auto o = locale::load_plural_rules(tag, locale::PluralKind::Ordinal);
  FUZZ_CHECK(c || !c.error().empty(), key);
  FUZZ_CHECK(o || !o.error().empty(), key);
  if (c) r.cardinal = std::move(*c);
  if (o) r.ordinal = std::move(*o);
  return cache.emplace(std::move(key), std::move(r)).first->second;
}

// Locales whose rules differ (six categories, fraction rules, ordinals),
// picked by the first byte; its last values read the tag from the text
// (a new tag loads ICU data for milliseconds, so most inputs reuse one).
const char* const kTags[] = {"en", "fr", "ar", "ru", "pl", "cy", "ga", "lv", "lt", "sl", "mt", "br", "gd", "he",
                             "ja", "zh-Hant", "de-CH", "pt-PT", "pt", "es-419", "sr-Latn", "kw", "gv", "is", "mk",
                             "ro", "cs", "uk", "be", "sv", "it", "ca", "hu", "ka", "sq", "ne", "as", "bn", "gu",
                             "hi", "kk", "az", "tk", "mo", "dsb", "hsb", "shi", "ksh", "lag", "ast"};
constexpr unsigned kTagCount = sizeof kTags / sizeof kTags[0];

bool is_category(const std::string& c) {
  static const std::set<std::string> kCategories = {"zero", "one", "two", "few", "many", "other"};
  return kCategories.count(c) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  unsigned pick = fuzz::take_choice(text, 256);
  if (!fuzz::is_utf8(text)) return -1;
  std::string_view tag_text, value = text;
  if (pick < 240) {
    tag_text = kTags[pick % kTagCount];
  } else {
    // The tag, U+001F, the value.
    std::size_t cut = text.find('\x1f');
    tag_text = text.substr(0, cut);
    value = cut == std::string_view::npos ? std::string_view("1") : text.substr(cut + 1);
  }
  auto tag = locale::parse_language_tag(tag_text);
  if (!tag) return 0;
  const Rules& rules = rules_of(*tag);
  if (rules.cardinal) {
    // The data entry is the tag's own base name or one of its parents.
    FUZZ_CHECK(!rules.cardinal->data_locale.empty(), locale::to_string(*tag));
    FUZZ_CHECK(rules.cardinal->rules->select("1").has_value(), rules.cardinal->data_locale);
  }
  auto d = i18n::parse_value(value);
  if (!d) return 0;
  auto number = i18n::locale_number_data(*tag);
  if (number->plural) {
    std::string category = i18n::plural_category_of(*d, *number);
    FUZZ_CHECK(is_category(category), category);
  }
  if (rules.ordinal) {
    // Ordinals read non-negative integers; the value's integer part, clipped
    // as the value step clips it.
    i18n::ExactDecimal whole = *d;
    whole.sign = i18n::DecimalSign::None;
    std::string plain = i18n::write_plain_decimal(whole);
    plain = plain.substr(0, std::min(plain.find('.'), plain.size()));
    if (plain.size() > 15) plain = "1" + plain.substr(plain.size() - 15);
    // Plain digits always have a category.
    FUZZ_CHECK(rules.ordinal->rules->select(plain).has_value(), plain);
    if (rules.cardinal) FUZZ_CHECK(rules.cardinal->rules->select(plain).has_value(), plain);
  }
  return 0;
}
