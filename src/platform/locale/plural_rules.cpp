/*
 * Finds the locale whose entry in CLDR's plural data actually applies, and selects plural
 * categories with ICU's PluralRules. find_plural_data_locale opens the "plurals" resource, picks
 * the cardinal or ordinal table, and walks a locale's parent chain until an entry exists, ending
 * at "root". PluralRuleSet::create loads the rules, then preloads formatters and the categories of
 * small integers, which select uses as a fast path. load_plural_rules chains these steps: tag to
 * ICU locale, data locale lookup, and rule set built for that data locale.
 */
#include "platform/locale/plural_rules.h"

#include <charconv>
#include <cstring>

#include <unicode/ures.h>

#include "platform/locale/icu_locale.h"

namespace velmo::locale {
namespace {

struct ResourceCloser {
  // Wrapping bundles in Resource closes them on every return path of find_plural_data_locale.
  void operator()(UResourceBundle* r) const noexcept { ures_close(r); }
};
using Resource = std::unique_ptr<UResourceBundle, ResourceCloser>;

// The table of the plural data that maps locales to rule sets.
const char* table_name(PluralKind kind) { return kind == PluralKind::Cardinal ? "locales" : "locales_ordinals"; }

// The root's key in the plural data: CLDR's root carries an entry for both
// kinds ("other" for every number), so a chain that reaches it ends there.
constexpr const char* kRootEntry = "root";

bool has_entry(const UResourceBundle* table, const char* name) {
  UErrorCode lookup = U_ZERO_ERROR;
  int32_t length = 0;
  // An entry exists when a string lookup by that key succeeds; the string itself is not used.
  ures_getStringByKey(table, name, &length, &lookup);
  return U_SUCCESS(lookup);
}

}  // namespace

Expected<std::string, std::string> find_plural_data_locale(const char* base, PluralKind kind, const char* package) {
  UErrorCode status = U_ZERO_ERROR;
  // ures_openDirect opens the bundle as is, with no locale fallback, so the parent walk below is
  // done by hand.
  Resource plurals(ures_openDirect(package, "plurals", &status));
  if (U_FAILURE(status)) return unexpected(std::string(u_errorName(status)));
  Resource table(ures_getByKey(plurals.get(), table_name(kind), nullptr, &status));
  if (U_FAILURE(status)) return unexpected(std::string(u_errorName(status)));
  char name[ULOC_FULLNAME_CAPACITY];
  // The name is copied into a fixed buffer, truncated to fit and always NUL-terminated.
  std::strncpy(name, base, sizeof name - 1);
  name[sizeof name - 1] = '\0';
  while (name[0] != '\0') {
    if (has_entry(table.get(), name)) return std::string(name);
    UErrorCode parent = U_ZERO_ERROR;
    char up[ULOC_FULLNAME_CAPACITY];
    // uloc_getParent cuts at the last '_': "sr_Latn_BA" becomes "sr_Latn", then "sr". The parent
    // of "sr" has length 0, which ends the loop.
    int32_t n = uloc_getParent(name, up, sizeof up, &parent);
    if (U_FAILURE(parent) || n <= 0) break;
    // n + 1 copies the terminator as well.
    std::memcpy(name, up, static_cast<std::size_t>(n) + 1);
  }
  if (has_entry(table.get(), kRootEntry)) return std::string(kRootEntry);
  // A locale without data of its own was read as the root, whose base name
  // is empty: name it.
  return unexpected(std::string("no plural data for ") + (base[0] != '\0' ? base : "und") + " or its parents (" +
                    u_errorName(U_MISSING_RESOURCE_ERROR) + ")");
}

namespace {

// category_of casts an index in this array to PluralCategory, and plural_category_name indexes the
// array by the enum, so the two orders must match.
constexpr std::array<std::string_view, 6> kCategoryNames = {"zero", "one", "two", "few", "many", "other"};

std::optional<PluralCategory> category_of(const icu::UnicodeString& keyword) {
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    std::string_view name = kCategoryNames[i];
    // The length is compared first; the UTF-16 units are then compared one by one with the ASCII
    // name. A keyword outside the six names gives nullopt.
    if (keyword.length() != static_cast<int32_t>(name.size())) continue;
    bool same = true;
    for (int32_t k = 0; k < keyword.length() && same; ++k) same = keyword.charAt(k) == name[static_cast<std::size_t>(k)];
    if (same) return static_cast<PluralCategory>(i);
  }
  return std::nullopt;
}

bool all_digits(std::string_view s) noexcept {
  // An empty part fails, so "1." and ".5" are both rejected by select.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// There is no range check, so c must be one of the six categories.
std::string_view plural_category_name(PluralCategory c) noexcept { return kCategoryNames[static_cast<std::size_t>(c)]; }

Expected<std::shared_ptr<const PluralRuleSet>, std::string> PluralRuleSet::create(const icu::Locale& locale,
                                                                                  PluralKind kind) {
  UErrorCode status = U_ZERO_ERROR;
  auto set = std::make_shared<PluralRuleSet>();
  set->locale_ = locale;
  set->rules_.reset(icu::PluralRules::forLocale(
      locale, kind == PluralKind::Cardinal ? UPLURAL_TYPE_CARDINAL : UPLURAL_TYPE_ORDINAL, status));
  if (U_FAILURE(status) || !set->rules_) return unexpected(std::string("no plural rules: ") + u_errorName(status));
  for (int32_t v = 0; v < kKeptFractionDigits; ++v) set->formatters_.push_back(set->formatter(v));
  // This step needs rules_ loaded. An integer whose keyword is not one of the six names is cached
  // as Other.
  for (std::size_t n = 0; n < kCachedIntegers; ++n) {
    auto c = set->select_integer(static_cast<double>(n));
    set->small_[n] = c.value_or(PluralCategory::Other);
  }
  return std::shared_ptr<const PluralRuleSet>(std::move(set));
}

icu::number::LocalizedNumberFormatter PluralRuleSet::formatter(int32_t fraction_digits) const {
  return icu::number::NumberFormatter::withLocale(locale_)
      .precision(icu::number::Precision::minMaxFraction(fraction_digits, fraction_digits))
      .grouping(UNUM_GROUPING_OFF);
}

// Exact for integers below 2^53: they have no fraction digits to lose.
std::optional<PluralCategory> PluralRuleSet::select_integer(double n) const {
  // The double overload of PluralRules::select is used, and a keyword outside the six names gives
  // nullopt.
  return category_of(rules_->select(n));
}

std::optional<PluralCategory> PluralRuleSet::select(std::string_view decimal) const {
  // One leading minus is dropped, so "-1" selects like "1".
  if (!decimal.empty() && decimal[0] == '-') decimal.remove_prefix(1);
  std::size_t point = decimal.find('.');
  std::string_view integer = decimal.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : decimal.substr(point + 1);
  // Only digits around at most one point pass: "1.2.3" splits into "1" and "2.3", which fails.
  if (!all_digits(integer) || (point != std::string_view::npos && !all_digits(fraction))) return std::nullopt;
  // Fifteen digits stay below 10^15, which is under 2^53, so the parsed value converts to double
  // exactly.
  if (point == std::string_view::npos && integer.size() <= 15) {
    uint64_t n = 0;
    // The text is all digits and at most 15 long, so from_chars cannot fail or overflow uint64_t.
    std::from_chars(integer.data(), integer.data() + integer.size(), n);
    if (n < kCachedIntegers) return small_[n];
    return select_integer(static_cast<double>(n));
  }
  // Integers of 16 or more digits and every decimal are formatted from the text itself, which
  // avoids losing precision; a long integer uses formatters_[0].
  auto digits = static_cast<int32_t>(fraction.size());
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece text(decimal.data(), static_cast<int32_t>(decimal.size()));
  auto formatted = digits < kKeptFractionDigits ? formatters_[static_cast<std::size_t>(digits)].formatDecimal(text, status)
                                                : formatter(digits).formatDecimal(text, status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString keyword = rules_->select(formatted, status);
  if (U_FAILURE(status)) return std::nullopt;
  return category_of(keyword);
}

Expected<LoadedPluralRules, std::string> load_plural_rules(const LanguageTag& tag, PluralKind kind) {
  auto loc = to_icu_locale(tag);
  VELMO_TRY(loc);
  // The base name drops keywords, so only language, script, region and variants guide the parent
  // walk.
  auto found = find_plural_data_locale(loc->getBaseName(), kind);
  VELMO_TRY(found);
  // The rules are built for the data locale that was found rather than for the tag's own locale,
  // so the returned name and the rules describe the same entry.
  auto rules = PluralRuleSet::create(icu::Locale(found->c_str()), kind);
  VELMO_TRY(rules);
  return LoadedPluralRules{std::move(*found), std::move(*rules)};
}

}  // namespace velmo::locale
