// Calendar arithmetic: the proleptic Gregorian (ISO) day count of our own,
// and the ICU calendars of a locale with the Gregorian rules extended to
// every date (ICU otherwise switches to the Julian calendar before 1582).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include "platform/expected.h"

namespace velmo::locale {

struct IsoDate {
  int64_t year = 0;
  uint8_t month = 1;
  uint8_t day = 1;
};

bool is_leap_year(int64_t year);
// 1..31; 0 for a month outside 1..12.
uint8_t days_in_month(int64_t year, int month);
// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
IsoDate civil_from_days(int64_t days);

inline constexpr double kMillisPerDay = 86400000.0;
// ICU's own bounds of a date, in milliseconds since the epoch.
inline constexpr double kMinIcuMillis = -184303902528000000.0;
inline constexpr double kMaxIcuMillis = 183882168921600000.0;

// A UTC instant in ICU's milliseconds for a day count and a time of day.
double udate_of(int64_t days, int64_t millis_of_day);
// The ISO date of a UTC instant in ICU's milliseconds.
IsoDate iso_date_of_udate(double udate);

// Sets the Gregorian change of every calendar built on ICU's Gregorian one
// (Gregorian, Buddhist, Japanese, ROC, ISO) to the earliest date.
void make_proleptic(icu::Calendar& calendar);

// The locale's calendar (its default, or the one its "ca" keyword names) in
// UTC, proleptic; the error is ICU's refusal.
Expected<std::unique_ptr<icu::Calendar>, std::string> proleptic_calendar(const icu::Locale& locale);

// A calendar's date by era, year of that era, ordinal month and day, read
// strictly; nothing when the calendar has no such day.
std::optional<IsoDate> calendar_date_to_iso(icu::Calendar& calendar, int32_t era, int32_t year, int32_t month,
                                            int32_t day);

struct CalendarFields {
  int32_t era = 0;
  int32_t year = 0;
  int32_t month = 1;  // ordinal, from 1
  int32_t day = 1;
};
// An ISO date in the calendar's own fields.
std::optional<CalendarFields> iso_to_calendar_date(icu::Calendar& calendar, const IsoDate& date);

}  // namespace velmo::locale
