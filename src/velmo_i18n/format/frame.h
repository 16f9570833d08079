// The shared steps of the value methods: the error record, the profile
// lookups by kind and name, and the parse of the locale argument.
#pragma once
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/locale/language_tag.h"
#include "velmo_i18n/format/registry.h"

namespace velmo::i18n {

// What a value method hands back on failure: a fixed upper snake code and a
// message. The binding raises it as I18nCompileError.
struct FormatError {
  std::string code;
  std::string message;
};

template <class T>
using FormatResult = Expected<T, FormatError>;

// "unknown {} format profile {}": kind word plain, name in quoted form.
FormatError unknown_profile_error(std::string_view kind, std::string_view name);
// "could not construct {} profile {}: {}" (I18N_FORMAT_DATA).
FormatError format_data_error(std::string_view kind, std::string_view name, std::string_view library_error);

template <class Profile>
FormatResult<const Profile*> lookup_profile(const ProfileMap<Profile>& map, std::string_view kind,
                                            std::string_view name) {
  auto it = map.find(name);
  if (it == map.end()) return unexpected(unknown_profile_error(kind, name));
  return &it->second;
}

inline FormatResult<const NumberProfile*> lookup_number_profile(const ProfileMap<NumberProfile>& map,
                                                                std::string_view name) {
  return lookup_profile(map, "number", name);
}
inline FormatResult<const PercentProfile*> lookup_percent_profile(const ProfileMap<PercentProfile>& map,
                                                                  std::string_view name) {
  return lookup_profile(map, "percent", name);
}
inline FormatResult<const EmptyProfile*> lookup_currency_profile(const ProfileMap<EmptyProfile>& map,
                                                                  std::string_view name) {
  return lookup_profile(map, "currency", name);
}
inline FormatResult<const DateProfile*> lookup_date_profile(const ProfileMap<DateProfile>& map,
                                                            std::string_view name) {
  return lookup_profile(map, "date", name);
}
inline FormatResult<const TimeProfile*> lookup_time_profile(const ProfileMap<TimeProfile>& map,
                                                            std::string_view name) {
  return lookup_profile(map, "time", name);
}
inline FormatResult<const DateTimeProfile*> lookup_datetime_profile(const ProfileMap<DateTimeProfile>& map,
                                                                    std::string_view name) {
  return lookup_profile(map, "datetime", name);
}
inline FormatResult<const RelativeTimeProfile*> lookup_relative_time_profile(
    const ProfileMap<RelativeTimeProfile>& map, std::string_view name) {
  return lookup_profile(map, "relative_time", name);
}
inline FormatResult<const ListProfile*> lookup_list_profile(const ProfileMap<ListProfile>& map,
                                                            std::string_view name) {
  return lookup_profile(map, "list", name);
}
inline FormatResult<const UnitProfile*> lookup_unit_profile(const ProfileMap<UnitProfile>& map,
                                                            std::string_view name) {
  return lookup_profile(map, "unit", name);
}

// The locale argument, parsed (letter case normalised, no alias replacement),
// or I18N_FORMAT_LOCALE "invalid format locale {}: {}".
FormatResult<locale::LanguageTag> parse_format_locale(std::string_view text);

}  // namespace velmo::i18n
