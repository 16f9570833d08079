// The six date and time parsers of the value methods: the profile and locale
// steps, the formatter and the layout it writes for a sample, then the
// reader and the checks. Typed text never raises: the answer is the
// parse-result JSON; only the profile, the locale and the locale data raise.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "velmo_i18n/common/registry.h"
#include "velmo_i18n/format/frame.h"

namespace velmo::i18n {

// The input settings of a profile for a requested mode, or the profile's
// refusal (I18N_DATE_INPUT_FIELDS, I18N_*_INPUT_MODE, I18N_TEMPORAL_INPUT_MODE).
FormatResult<const DateProfile*> date_input_profile(const ProfileMap<DateProfile>& profiles, std::string_view name,
                                                    TemporalInputMode mode);
FormatResult<const TimeProfile*> time_input_profile(const ProfileMap<TimeProfile>& profiles, std::string_view name,
                                                    TemporalInputMode mode);
FormatResult<const DateTimeProfile*> datetime_input_profile(const ProfileMap<DateTimeProfile>& profiles,
                                                            std::string_view name, TemporalInputMode mode);

FormatResult<std::string> parse_date_json(const FormatRegistrySpec& registry, std::string_view locale,
                                          std::string_view profile, std::string_view input);
FormatResult<std::string> parse_time_json(const FormatRegistrySpec& registry, std::string_view locale,
                                          std::string_view profile, std::string_view input);
FormatResult<std::string> parse_datetime_json(const FormatRegistrySpec& registry, std::string_view locale,
                                              std::string_view profile, std::string_view input);

FormatResult<std::string> parse_date_segments_json(const FormatRegistrySpec& registry, std::string_view locale,
                                                   std::string_view profile, std::string_view year,
                                                   std::string_view month, std::string_view day);
FormatResult<std::string> parse_time_segments_json(const FormatRegistrySpec& registry, std::string_view locale,
                                                   std::string_view profile, std::string_view hour,
                                                   std::string_view minute, std::optional<std::string_view> second,
                                                   std::optional<std::string_view> day_period);
FormatResult<std::string> parse_datetime_segments_json(const FormatRegistrySpec& registry, std::string_view locale,
                                                       std::string_view profile, std::string_view year,
                                                       std::string_view month, std::string_view day,
                                                       std::string_view hour, std::string_view minute,
                                                       std::optional<std::string_view> second,
                                                       std::optional<std::string_view> day_period);

}  // namespace velmo::i18n
