/*
 * Builds a locale's number data from ICU and keeps it in process-wide caches of immutable shared
 * records, each cache guarded by its own mutex. resolve_format_locale looks up the argument text
 * first, then parses it and asks locale_number_data. That cache is keyed by the tag's canonical
 * string, so different spellings of one tag share a record made once by build. Callers keep their
 * record even after a full cache is emptied.
 */
#include "velmo_i18n/format/symbols.h"

#include <map>
#include <mutex>

#include "platform/locale/icu_locale.h"
#include "platform/locale/number_data.h"
#include "platform/unicode/utf8.h"

namespace velmo::i18n {
namespace {

// Entries kept at most; a cache starts afresh beyond it.
constexpr std::size_t kMaxCachedLocales = 64;
constexpr std::size_t kMaxCachedCurrencySymbols = 1024;

Expected<NumberSymbols, std::string> build_symbols(const icu::Locale& loc, const locale::LanguageTag& tag,
                                                  LocaleNumberData& into) {
  const auto* nu = tag.keyword("nu");
  // A nu keyword counts only when it has exactly one value; otherwise the locale's default system
  // is requested.
  std::string requested = nu && nu->size() == 1 ? (*nu)[0] : std::string();
  auto data = locale::load_decimal_symbols(loc, requested);
  VELMO_TRY(data);
  // The pattern follows the system ICU actually chose, not the requested one.
  auto pattern_text = locale::load_number_pattern(loc, data->numbering_system, locale::PatternKind::Decimal);
  VELMO_TRY(pattern_text);
  NumberPattern pattern = parse_number_pattern(*pattern_text);
  // The bare signs are written into the record only after both loads succeed; on failure they stay
  // empty.
  into.minus_sign = data->minus_sign;
  into.plus_sign = data->plus_sign;
  into.percent_sign = data->percent_sign;
  NumberSymbols s;
  s.decimal = data->decimal;
  s.grouping = data->grouping;
  const AffixSigns signs{data->minus_sign, data->plus_sign, data->percent_sign};
  append_affix(s.minus_prefix, pattern.negative_prefix, signs);
  append_affix(s.minus_suffix, pattern.negative_suffix, signs);
  append_affix(s.plus_prefix, pattern.negative_prefix, signs, {}, true);
  append_affix(s.plus_suffix, pattern.negative_suffix, signs, {}, true);
  s.numbering_system = data->numbering_system;
  s.digits = data->digits;
  s.primary_group = pattern.primary_group;
  // After this, secondary_group is zero only when grouping is off.
  s.secondary_group = pattern.secondary_group == 0 ? pattern.primary_group : pattern.secondary_group;
  return s;
}

std::shared_ptr<const LocaleNumberData> build(const locale::LanguageTag& tag) {
  auto data = std::make_shared<LocaleNumberData>();
  auto loc = locale::to_icu_locale(tag);
  // When ICU refuses the tag, all four parts carry its message, and the record keeps the root
  // locale, minimum_grouping 1 and empty digit_text.
  if (!loc) {
    data->locale = icu::Locale::getRoot();
    data->locale_error = loc.error();
    data->symbols = unexpected(loc.error());
    data->percent = unexpected(loc.error());
    data->currency = unexpected(loc.error());
    data->plural = unexpected(loc.error());
    return data;
  }
  data->locale = *loc;
  data->symbols = build_symbols(*loc, tag, *data);
  data->minimum_grouping = locale::minimum_grouping_digits(*loc);
  if (data->symbols) {
    for (std::size_t i = 0; i < 10; ++i) {
      data->digit_text[i].clear();
      utf8::append(data->digit_text[i], data->symbols->digits[i]);
    }
    const std::string& ns = data->symbols->numbering_system;
    // Both patterns use the symbols' numbering system. When the symbols failed, these patterns are
    // not loaded and repeat the symbols' error instead.
    auto percent = locale::load_number_pattern(*loc, ns, locale::PatternKind::Percent);
    data->percent = percent ? Expected<NumberPattern, std::string>(parse_number_pattern(*percent))
                            : unexpected(std::move(percent).error());
    auto currency = locale::load_number_pattern(*loc, ns, locale::PatternKind::Currency);
    data->currency = currency ? Expected<NumberPattern, std::string>(parse_number_pattern(*currency))
                              : unexpected(std::move(currency).error());
  } else {
    data->percent = unexpected(data->symbols.error());
    data->currency = unexpected(data->symbols.error());
  }
  // Plural rules load whatever became of the symbols.
  data->plural = locale::PluralSelector::create(*loc);
  return data;
}

// A small process-wide map of immutable entries, emptied when full.
template <class Value>
class BoundedCache {
 public:
  explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {}
  std::shared_ptr<const Value> find(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  void insert(std::string_view key, std::shared_ptr<const Value> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A full map is emptied whole. emplace keeps an existing key, so when two threads build one
    // entry, the first stays cached and the second caller returns its own record.
    if (map_.size() >= capacity_) map_.clear();
    map_.emplace(std::string(key), std::move(value));
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::shared_ptr<const Value>, std::less<>> map_;
};

BoundedCache<LocaleNumberData>& by_text() {
  static BoundedCache<LocaleNumberData> cache(kMaxCachedLocales);
  return cache;
}
BoundedCache<LocaleNumberData>& by_tag() {
  static BoundedCache<LocaleNumberData> cache(kMaxCachedLocales);
  return cache;
}
BoundedCache<std::string>& currency_symbols() {
  static BoundedCache<std::string> cache(kMaxCachedCurrencySymbols);
  return cache;
}

}  // namespace

FormatResult<std::shared_ptr<const LocaleNumberData>> resolve_format_locale(std::string_view text) {
  // A failed parse returns before insert, so bad text is parsed again on every call.
  if (auto hit = by_text().find(text)) return hit;
  auto tag = parse_format_locale(text);
  VELMO_TRY(tag);
  auto data = locale_number_data(*tag);
  by_text().insert(text, data);
  return data;
}

std::shared_ptr<const LocaleNumberData> locale_number_data(const locale::LanguageTag& tag) {
  std::string key = locale::to_string(tag);
  if (auto hit = by_tag().find(key)) return hit;
  auto data = build(tag);
  by_tag().insert(key, data);
  return data;
}

std::string currency_symbol(const LocaleNumberData& data, std::string_view code) {
  // The 0x1F byte separates the locale name from the currency code in one key.
  std::string key = std::string(data.locale.getName()) + "\x1f" + std::string(code);
  if (auto hit = currency_symbols().find(key)) return *hit;
  auto symbol = std::make_shared<const std::string>(locale::currency_symbol(data.locale, code));
  currency_symbols().insert(key, symbol);
  return *symbol;
}

FormatResult<NumberSymbols> load_number_symbols(const locale::LanguageTag& tag, std::string_view profile) {
  auto data = locale_number_data(tag);
  // ICU's message is reported under the kind word "number parser"; on success the caller gets a
  // copy of the cached symbols.
  if (!data->symbols) return unexpected(format_data_error("number parser", profile, data->symbols.error()));
  return *data->symbols;
}

}  // namespace velmo::i18n
