// The shared steps of the value methods: the error record, the profile
// lookups by kind and name, and the parse of the locale argument.
#pragma once
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/locale/language_tag.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/common/registry.h"

namespace velmo::i18n {

// A value method's failure is an I18nError with a code and a message only;
// the binding raises it as I18nCompileError.
template <class T>
using FormatResult = Expected<T, I18nError>;

// "unknown {} format profile {}": kind word plain, name in quoted form.
I18nError unknown_profile_error(std::string_view kind, std::string_view name);
// "could not construct {} profile {}: {}" (I18N_FORMAT_DATA).
I18nError format_data_error(std::string_view kind, std::string_view name, std::string_view library_error);

// The kind word of each profile record, as messages name it.
template <class Profile>
struct ProfileKind;
template <> struct ProfileKind<NumberProfile> { static constexpr std::string_view word = "number"; };
template <> struct ProfileKind<PercentProfile> { static constexpr std::string_view word = "percent"; };
template <> struct ProfileKind<EmptyProfile> { static constexpr std::string_view word = "currency"; };
template <> struct ProfileKind<DateProfile> { static constexpr std::string_view word = "date"; };
template <> struct ProfileKind<TimeProfile> { static constexpr std::string_view word = "time"; };
template <> struct ProfileKind<DateTimeProfile> { static constexpr std::string_view word = "datetime"; };
template <> struct ProfileKind<RelativeTimeProfile> { static constexpr std::string_view word = "relative_time"; };
template <> struct ProfileKind<ListProfile> { static constexpr std::string_view word = "list"; };
template <> struct ProfileKind<UnitProfile> { static constexpr std::string_view word = "unit"; };

// The profile of that exact name (bytes compared) in one kind's map, or
// I18N_FORMAT_PROFILE_UNKNOWN with the kind's word. Allocates nothing on success.
template <class Profile>
FormatResult<const Profile*> lookup_profile(const ProfileMap<Profile>& map, std::string_view name) {
  auto it = map.find(name);
  if (it == map.end()) return unexpected(unknown_profile_error(ProfileKind<Profile>::word, name));
  return &it->second;
}

// The locale argument, parsed (letter case normalised, no alias replacement),
// or I18N_FORMAT_LOCALE "invalid format locale {}: {}".
FormatResult<locale::LanguageTag> parse_format_locale(std::string_view text);

}  // namespace velmo::i18n
