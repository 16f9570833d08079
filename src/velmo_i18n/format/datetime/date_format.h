// Date, time and date-time formatting of the value methods: our range
// checks, then ICU's formatter for the profile's field set and length in the
// locale's calendar (made proleptic), dates handed over as our own day count.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/locale/date_formatter.h"
#include "velmo_i18n/common/registry.h"
#include "velmo_i18n/format/frame.h"
#include "velmo_i18n/format/symbols.h"

namespace velmo::i18n {

// What a formatter shows: a date field set, the time of day, or both, at a
// length, with or without a zone name.
struct TemporalShape {
  enum class Kind : uint8_t { Date, Time, DateTime };
  Kind kind = Kind::Date;
  DateFields fields = DateFields::YearMonthDay;
  TemporalLength length = TemporalLength::Short;
  TimeZoneNameStyle zone = TimeZoneNameStyle::None;
};

// The ICU pattern of a shape for a locale; the error is ICU's description.
Expected<locale::DatePattern, std::string> temporal_pattern(const icu::Locale& locale, const TemporalShape& shape);

// The formatter of a shape, built once per locale and shape and kept in a
// bounded cache; the error is ICU's description.
Expected<std::shared_ptr<const locale::DateFormatter>, std::string> temporal_formatter(const icu::Locale& locale,
                                                                                     const TemporalShape& shape);

// The UTC instant that the formatters take for an ISO date and a time.
double temporal_udate(int32_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
                      uint32_t nanosecond);

FormatResult<std::string> format_date_value(const ProfileMap<DateProfile>& profiles, std::string_view locale,
                                            std::string_view profile, int32_t year, uint8_t month, uint8_t day);
FormatResult<std::string> format_time_value(const ProfileMap<TimeProfile>& profiles, std::string_view locale,
                                            std::string_view profile, uint8_t hour, uint8_t minute, uint8_t second,
                                            uint32_t nanosecond);
FormatResult<std::string> format_datetime_value(const ProfileMap<DateTimeProfile>& profiles, std::string_view locale,
                                                std::string_view profile, int32_t year, uint8_t month, uint8_t day,
                                                uint8_t hour, uint8_t minute, uint8_t second, uint32_t nanosecond,
                                                std::string_view time_zone, int32_t offset_seconds,
                                                int64_t epoch_seconds);

}  // namespace velmo::i18n
