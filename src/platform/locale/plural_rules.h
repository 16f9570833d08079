// CLDR plural rules, loaded strictly and selected from exact decimal text.
//
// Loading takes the rules of the first locale of a locale's fallback chain
// (de_CH, de, root) that ICU's plural data has an entry for. The root's entry
// ("other" for every number) ends every chain, so any locale has rules, the
// ones ICU's own PluralRules::forLocale picks; only plural data that cannot
// be read at all (a missing resource or table, a root without its entry) is
// an error, where ICU's own lookup would quietly give "other".
//
// Selection reads a decimal as written: its visible fraction digits are
// operands ("1.0" is not "1"). ICU's select(double) and a default number
// formatter drop them, so a value with fraction digits is formatted with
// exactly its own count of them and its category taken from the formatted
// number; integers, which have none, take the shorter road.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include "platform/expected.h"
#include "platform/locale/language_tag.h"
#include "platform/locale/number_data.h"

namespace velmo::locale {

// The CLDR categories, in CLDR order.
enum class PluralCategory : uint8_t { Zero, One, Two, Few, Many, Other };
std::string_view plural_category_name(PluralCategory c) noexcept;

class PluralRuleSet {
 public:
  static Expected<std::shared_ptr<const PluralRuleSet>, std::string> create(const icu::Locale& locale,
                                                                            PluralKind kind);

  // The category of a decimal text: an optional "-", ASCII digits, optionally
  // "." and ASCII digits. A negative value selects as its absolute value.
  // Nothing when the text has another shape or ICU cannot read it.
  std::optional<PluralCategory> select(std::string_view decimal) const;

  PluralRuleSet() = default;

 private:
  static constexpr std::size_t kCachedIntegers = 128;
  static constexpr int32_t kKeptFractionDigits = 4;
  icu::number::LocalizedNumberFormatter formatter(int32_t fraction_digits) const;
  std::optional<PluralCategory> select_integer(double n) const;

  icu::Locale locale_;
  std::unique_ptr<icu::PluralRules> rules_;
  std::vector<icu::number::LocalizedNumberFormatter> formatters_;  // 0 .. kKeptFractionDigits - 1 digits
  std::array<PluralCategory, kCachedIntegers> small_{};            // the categories of 0 .. 127
};

struct LoadedPluralRules {
  std::string data_locale;  // the entry found ("de", "pt_PT", "root")
  std::shared_ptr<const PluralRuleSet> rules;
};

// The entry of the plural data for an ICU base name ("de_CH"; "" is the
// root): the first of its fallback chain that the data has, else the root's.
// `package` names the data package, nullptr being ICU's own (the tests name
// one that does not exist). The error is the data error's text.
Expected<std::string, std::string> find_plural_data_locale(const char* base, PluralKind kind,
                                                           const char* package = nullptr);

// The error is the data error's text.
Expected<LoadedPluralRules, std::string> load_plural_rules(const LanguageTag& tag, PluralKind kind);

}  // namespace velmo::locale
