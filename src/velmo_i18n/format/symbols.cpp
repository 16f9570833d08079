#include "velmo_i18n/format/symbols.h"

#include <map>
#include <mutex>

#include "platform/locale/icu_locale.h"
#include "platform/locale/number_data.h"
#include "platform/unicode/utf8.h"

namespace velmo::i18n {
namespace {

// Locales kept at most; the cache starts afresh beyond it.
constexpr std::size_t kMaxCachedLocales = 64;

std::string render_affix(const Affix& affix, const locale::DecimalSymbolsData& s, bool plus_for_minus) {
  std::string out;
  for (const auto& part : affix) {
    switch (part.token) {
      case AffixToken::Literal: out += part.text; break;
      case AffixToken::Minus: out += plus_for_minus ? s.plus_sign : s.minus_sign; break;
      case AffixToken::Plus: out += s.plus_sign; break;
      case AffixToken::Percent: out += '%'; break;
      case AffixToken::PerMille: out += "\u2030"; break;
      case AffixToken::Currency: break;
    }
  }
  return out;
}

Expected<NumberSymbols, std::string> build_symbols(const icu::Locale& loc, const locale::LanguageTag& tag,
                                                  LocaleNumberData& into) {
  const auto* nu = tag.keyword("nu");
  std::string requested = nu && nu->size() == 1 ? (*nu)[0] : std::string();
  auto data = locale::load_decimal_symbols(loc, requested);
  if (!data) return unexpected(std::move(data).error());
  auto pattern_text = locale::load_number_pattern(loc, data->numbering_system, locale::PatternKind::Decimal);
  if (!pattern_text) return unexpected(std::move(pattern_text).error());
  NumberPattern pattern = parse_number_pattern(*pattern_text);
  into.minus_sign = data->minus_sign;
  into.plus_sign = data->plus_sign;
  NumberSymbols s;
  s.decimal = data->decimal;
  s.grouping = data->grouping;
  s.minus_prefix = render_affix(pattern.negative_prefix, *data, false);
  s.minus_suffix = render_affix(pattern.negative_suffix, *data, false);
  s.plus_prefix = render_affix(pattern.negative_prefix, *data, true);
  s.plus_suffix = render_affix(pattern.negative_suffix, *data, true);
  s.numbering_system = data->numbering_system;
  s.digits = data->digits;
  s.primary_group = pattern.primary_group;
  s.secondary_group = pattern.secondary_group == 0 ? pattern.primary_group : pattern.secondary_group;
  return s;
}

std::shared_ptr<const LocaleNumberData> build(const icu::Locale& loc, const locale::LanguageTag& tag) {
  auto data = std::make_shared<LocaleNumberData>();
  data->locale = loc;
  data->symbols = build_symbols(loc, tag, *data);
  data->minimum_grouping = locale::minimum_grouping_digits(loc);
  if (data->symbols) {
    for (std::size_t i = 0; i < 10; ++i) {
      data->digit_text[i].clear();
      utf8::append(data->digit_text[i], data->symbols->digits[i]);
    }
    const std::string& ns = data->symbols->numbering_system;
    auto percent = locale::load_number_pattern(loc, ns, locale::PatternKind::Percent);
    data->percent = percent ? Expected<NumberPattern, std::string>(parse_number_pattern(*percent))
                            : unexpected(std::move(percent).error());
    auto currency = locale::load_number_pattern(loc, ns, locale::PatternKind::Currency);
    data->currency = currency ? Expected<NumberPattern, std::string>(parse_number_pattern(*currency))
                              : unexpected(std::move(currency).error());
  } else {
    data->percent = unexpected(data->symbols.error());
    data->currency = unexpected(data->symbols.error());
  }
  data->plural = locale::load_plural_rules(loc);
  return data;
}

}  // namespace

Expected<std::shared_ptr<const LocaleNumberData>, std::string> locale_number_data(const locale::LanguageTag& tag) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const LocaleNumberData>, std::less<>> cache;
  std::string key = locale::to_string(tag);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  auto loc = locale::to_icu_locale(tag);
  if (!loc) return unexpected(std::move(loc).error());
  auto data = build(*loc, tag);
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.size() >= kMaxCachedLocales) cache.clear();
  cache.emplace(std::move(key), data);
  return data;
}

FormatResult<NumberSymbols> load_number_symbols(const locale::LanguageTag& tag, std::string_view profile) {
  auto data = locale_number_data(tag);
  if (!data) return unexpected(format_data_error("number parser", profile, data.error()));
  if (!(*data)->symbols) return unexpected(format_data_error("number parser", profile, (*data)->symbols.error()));
  return *(*data)->symbols;
}

}  // namespace velmo::i18n
