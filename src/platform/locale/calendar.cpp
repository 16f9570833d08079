/*
 * Converts between proleptic Gregorian day counts, ICU millisecond instants and the fields of ICU
 * calendars. Day counts from days_from_civil become UTC instants through udate_of, and instants
 * become ISO dates through iso_date_of_udate. proleptic_calendar builds a UTC calendar through
 * make_proleptic. The two field conversions reuse one caller-owned calendar and reset its state
 * themselves.
 */
#include "platform/locale/calendar.h"

#include <cmath>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace velmo::locale {

// Example: 1900 is not a leap year; 2000 is.
bool is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

uint8_t days_in_month(int64_t year, int month) {
  static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// Howard Hinnant's civil-date algorithms, valid for every int64 year we pass
// (callers keep years within a few million).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that February and its leap day close the year. The era division
  // rounds negative years down.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

IsoDate civil_from_days(int64_t z) {
  // Shifts the epoch to 0000-03-01. The month index mp counts from March, and m <= 2 moves January
  // and February into the next year.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return IsoDate{y + (m <= 2), static_cast<uint8_t>(m), static_cast<uint8_t>(d)};
}

double udate_of(int64_t days, int64_t millis_of_day) {
  return static_cast<double>(days) * kMillisPerDay + static_cast<double>(millis_of_day);
}

IsoDate iso_date_of_udate(double udate) {
  // Floor keeps instants before midnight on the previous day: -1 ms gives day -1, which is
  // 1969-12-31.
  return civil_from_days(static_cast<int64_t>(std::floor(udate / kMillisPerDay)));
}

void make_proleptic(icu::Calendar& calendar) {
  // The C++ setter works on every subclass; the C function refuses some.
  if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(&calendar)) {
    UErrorCode status = U_ZERO_ERROR;
    // Setting the change to negative infinity applies Gregorian rules to every date. The status is
    // not checked, and calendars that are not Gregorian-based are left as they are.
    gregorian->setGregorianChange(-HUGE_VAL, status);
  }
}

Expected<std::unique_ptr<icu::Calendar>, std::string> proleptic_calendar(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale, status));
  if (U_FAILURE(status) || !calendar) return unexpected(std::string("calendar not available (") + u_errorName(status) + ")");
  make_proleptic(*calendar);
  return calendar;
}

std::optional<IsoDate> calendar_date_to_iso(icu::Calendar& calendar, int32_t era, int32_t year, int32_t month,
                                            int32_t day) {
  calendar.clear();
  // Month is zero-based in ICU, hence month - 1. Leniency is switched off only for this read and
  // restored before any return.
  calendar.setLenient(false);
  calendar.set(UCAL_ERA, era);
  calendar.set(UCAL_YEAR, year);
  calendar.set(UCAL_MONTH, month - 1);
  calendar.set(UCAL_DATE, day);
  UErrorCode status = U_ZERO_ERROR;
  UDate when = calendar.getTime(status);
  calendar.setLenient(true);
  if (U_FAILURE(status)) return std::nullopt;
  // A strict read still accepts what it normalises in some calendars: the
  // fields must come back as they were given.
  calendar.setTime(when, status);
  if (U_FAILURE(status) || calendar.get(UCAL_ERA, status) != era || calendar.get(UCAL_YEAR, status) != year ||
      calendar.get(UCAL_MONTH, status) != month - 1 || calendar.get(UCAL_DATE, status) != day || U_FAILURE(status))
    return std::nullopt;
  return iso_date_of_udate(when);
}

std::optional<CalendarFields> iso_to_calendar_date(icu::Calendar& calendar, const IsoDate& date) {
  UErrorCode status = U_ZERO_ERROR;
  // Noon (43200000 ms) keeps the instant inside the same day under any zone offset smaller than
  // twelve hours. Errors accumulate in status and are checked once after all four reads.
  calendar.setTime(udate_of(days_from_civil(date.year, date.month, date.day), 12 * 3600000), status);
  CalendarFields f;
  f.era = calendar.get(UCAL_ERA, status);
  f.year = calendar.get(UCAL_YEAR, status);
  f.month = calendar.get(UCAL_MONTH, status) + 1;
  f.day = calendar.get(UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  return f;
}

}  // namespace velmo::locale
