// format_unit, format_list and format_relative_time.
#include "platform/locale/patterns.h"
#include "platform/strings.h"
#include "velmo_i18n/format/messages.h"
#include "velmo_i18n/format/number_format.h"
#include "velmo_i18n/format/render.h"
#include "velmo_i18n/format/value_steps.h"

namespace velmo::i18n {
namespace {

// An id must be nonempty and hold only lowercase ASCII letters, digits and hyphens; uppercase
// letters or an empty id fail with kUnitId.
bool is_unit_id(std::string_view unit) {
  if (unit.empty()) return false;
  for (char c : unit)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Long and Short map across; every other width becomes Narrow.
locale::UnitWidth unit_width(UnitWidth w) {
  return w == UnitWidth::Long ? locale::UnitWidth::Long
         : w == UnitWidth::Short ? locale::UnitWidth::Short
                                 : locale::UnitWidth::Narrow;
}

// The number written into a one-placeholder pattern of its plural category.
template <class LoadPattern>
FormatResult<std::string> write_in_plural_pattern(const ExactDecimal& d, const LocaleNumberData& data, bool signed_,
                                                  std::string_view kind, std::string_view profile,
                                                  LoadPattern&& load) {
  // Missing plural rules fail before any pattern is loaded, under the caller's kind word.
  if (!data.plural) return unexpected(format_data_error(kind, profile, data.plural.error()));
  // The category is that of the absolute value, so -2 selects the same form as 2; that is why the
  // negative check below is needed.
  auto pattern = load(plural_category_of(d, data));
  if (!pattern) return unexpected(format_data_error(kind, profile, pattern.error()));
  // Some forms carry the number in the word (Arabic "two meters"); a negative
  // value written so would lose its sign, so it takes the "other" form.
  if (d.sign == DecimalSign::Negative && pattern->find("{0}") == std::string::npos) {
    pattern = load("other");
    if (!pattern) return unexpected(format_data_error(kind, profile, pattern.error()));
  }
  std::string number;
  // With signed_, the sign affixes surround the digits before they fill the placeholder.
  append_decimal(number, d, data, signed_);
  auto text = locale::fill_pattern(*pattern, number);
  if (!text) return unexpected(format_data_error(kind, profile, text.error()));
  return std::move(*text);
}

}  // namespace

FormatResult<std::string> format_unit(const FormatRegistrySpec& registry, std::string_view locale,
                                      std::string_view profile, std::string_view value, std::string_view unit) {
  // Checks run in this order: profile, unit id, locale text, value, then ICU data. A bad unit id
  // is therefore reported even when the locale is also bad.
  auto found = lookup_profile(registry.unit, profile);
  VELMO_TRY(found);
  if (!is_unit_id(unit)) return unexpected(I18nError(codes::kUnitId, format(msg::kUnitId, unit)));
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  auto d = parse_value(value);
  VELMO_TRY(d);
  // A locale ICU refused, or symbols that failed to load, are reported here under "unit".
  VELMO_TRY(check_number_data(**data, "unit", profile));
  locale::UnitWidth width = unit_width((*found)->width);
  return write_in_plural_pattern(*d, **data, true, "unit", profile, [&](const std::string& plural) {
    return locale::load_unit_pattern((*data)->locale, width, unit, plural);
  });
}

FormatResult<std::string> format_list(const FormatRegistrySpec& registry, std::string_view locale,
                                      std::string_view profile, const std::vector<std::string>& values) {
  auto found = lookup_profile(registry.list, profile);
  VELMO_TRY(found);
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  // Lists need no number symbols, so only ICU's refusal of the locale is checked.
  if (!(*data)->locale_error.empty()) return unexpected(format_data_error("list", profile, (*data)->locale_error));
  auto type = (*found)->kind == ListKind::And ? locale::ListType::And : locale::ListType::Or;
  // Wide and Short map across; any other length becomes Narrow.
  auto width = (*found)->length == ListLength::Wide    ? locale::ListWidth::Wide
               : (*found)->length == ListLength::Short ? locale::ListWidth::Short
                                                       : locale::ListWidth::Narrow;
  auto text = locale::format_icu_list((*data)->locale, type, width, values);
  if (!text) return unexpected(format_data_error("list", profile, text.error()));
  return std::move(*text);
}

FormatResult<std::string> format_relative_time(const FormatRegistrySpec& registry, std::string_view locale,
                                               std::string_view profile, std::string_view value,
                                               std::string_view unit) {
  auto found = lookup_profile(registry.relative_time, profile);
  VELMO_TRY(found);
  // Only "day" is accepted, and it is checked before the locale is resolved.
  if (unit != "day") {
    return unexpected(
        I18nError(codes::kRelativeTimeUnit, format(msg::kRelativeTimeUnit, profile, unit)));
  }
  auto data = resolve_format_locale(locale);
  VELMO_TRY(data);
  auto d = parse_value(value);
  VELMO_TRY(d);
  VELMO_TRY(check_number_data(**data, "relative_time", profile));
  // The sign picks the past or future pattern and is then cleared, so "-3" writes "3" into a past
  // pattern. With no sign left, write_in_plural_pattern never falls back to "other" here.
  bool past = d->sign == DecimalSign::Negative;
  d->sign = DecimalSign::None;
  // signed_ is false, so no sign affixes are written either.
  return write_in_plural_pattern(*d, **data, false, "relative_time", profile, [&](const std::string& plural) {
    return locale::load_relative_day_pattern((*data)->locale, past, plural);
  });
}

}  // namespace velmo::i18n
