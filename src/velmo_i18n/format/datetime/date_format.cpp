/*
 * Formats dates, times and date-times for the value methods. Each method looks up the profile,
 * resolves the locale and range-checks the fields, then builds a TemporalShape. It fetches that
 * shape's formatter, which is cached per locale and shape, and formats the UTC instant that
 * temporal_udate computes from the fields. temporal_pattern chooses the ICU pattern: a standard or
 * skeleton pattern for dates, a time pattern with its zone fields redone, or the locale's joined
 * pattern with our time pattern spliced in. When a zone name is asked for, format_datetime_value
 * formats into parts and swaps the zone field's text for a name computed from the given zone at
 * epoch_seconds.
 */
#include "velmo_i18n/format/datetime/date_format.h"

#include <algorithm>

#include "platform/locale/calendar.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/format/datetime/bounded_cache.h"
#include "velmo_i18n/format/datetime/messages.h"

namespace velmo::i18n {
namespace {

// TemporalCache clears the whole map when an insert finds it already holding this many entries, so
// the 257th distinct shape leaves the cache with one entry.
constexpr std::size_t kMaxCachedFormatters = 256;

// Reached after the switch only if the enum holds a value outside its three named cases; Short is
// then the fallback.
locale::DateStyle style_of(TemporalLength length) {
  switch (length) {
    case TemporalLength::Short: return locale::DateStyle::Short;
    case TemporalLength::Medium: return locale::DateStyle::Medium;
    case TemporalLength::Long: return locale::DateStyle::Long;
  }
  return locale::DateStyle::Short;
}

// Skeletons of the field sets that are not the standard year-month-day,
// by length (short, medium, long).
std::string_view date_skeleton(DateFields fields, TemporalLength length) {
  // The row is the integer value of DateFields and the column the integer value of TemporalLength,
  // so rows must follow DateFields' value order and columns Short, Medium, Long; callers must pass
  // values inside the table's ten rows.
  static constexpr std::string_view kTable[][3] = {
      {"y", "y", "y"},                            // year
      {"M", "MMM", "MMMM"},                       // month
      {"d", "d", "d"},                            // day
      {"EEE", "EEE", "EEEE"},                     // weekday
      {"yM", "yMMM", "yMMMM"},                    // year_month
      {"Md", "MMMd", "MMMMd"},                    // month_day
      {"dEEE", "dEEE", "dEEEE"},                  // day_weekday
      {"MdEEE", "MMMdEEE", "MMMMdEEEE"},          // month_day_weekday
      {"yMd", "yMMMd", "yMMMMd"},                 // year_month_day (standard patterns serve)
      {"yMdEEE", "yMMMdEEE", "yMMMMdEEEE"},       // year_month_day_weekday
  };
  // Example: the month_day row at Medium length gives the skeleton "MMMd".
  return kTable[static_cast<int>(fields)][static_cast<int>(length)];
}

// The zone fields are always stripped first, so a zone appears only when the shape asks for one; a
// Long style passes true to add_zone_field.
Expected<locale::DatePattern, std::string> time_pattern(const icu::Locale& loc, const TemporalShape& shape) {
  auto standard = locale::standard_time_pattern(loc, style_of(shape.length));
  VELMO_TRY(standard);
  // The time of day carries no zone of its own: ICU's long pattern names one.
  standard->text = locale::strip_zone_fields(standard->text);
  if (shape.zone == TimeZoneNameStyle::None) return standard;
  auto zoned = locale::add_zone_field(loc, standard->text, shape.zone == TimeZoneNameStyle::Long);
  VELMO_TRY(zoned);
  standard->text = std::move(*zoned);
  return standard;
}

// A template so each value keeps its own type; the callers' unary plus promotes uint8_t fields to
// int, so format receives a number rather than a character type.
template <class Value>
I18nError out_of_range(std::string_view code, std::string_view field, Value value, int64_t low, int64_t high) {
  return I18nError(code, format(msg::kValueOutOfRange, field, value, low, high));
}

// Month is checked before days_in_month runs, so that call only ever sees months 1 to 12; the
// day's upper bound, and the bound named in the message, are that month's last day.
Status<I18nError> check_date(std::string_view code, int32_t year, uint8_t month, uint8_t day) {
  if (year < -9999 || year > 9999) return unexpected(out_of_range(code, "year", year, -9999, 9999));
  if (month < 1 || month > 12) return unexpected(out_of_range(code, "month", +month, 1, 12));
  uint8_t last = locale::days_in_month(year, month);
  if (day < 1 || day > last) return unexpected(out_of_range(code, "day", +day, 1, last));
  return Ok{};
}

Status<I18nError> check_time(std::string_view code, uint8_t hour, uint8_t minute, uint8_t second,
                             uint32_t nanosecond) {
  if (hour > 23) return unexpected(out_of_range(code, "Hour", +hour, 0, 23));
  if (minute > 59) return unexpected(out_of_range(code, "Minute", +minute, 0, 59));
  // 60 admits a leap second; temporal_udate shows it as 59.
  if (second > 60) return unexpected(out_of_range(code, "Second", +second, 0, 60));
  if (nanosecond > 999999999) return unexpected(out_of_range(code, "Nanosecond", nanosecond, 0, 999999999));
  return Ok{};
}

// The formatter of a method: the locale's data step, then the cache.
FormatResult<std::shared_ptr<const locale::DateFormatter>> method_formatter(const LocaleNumberData& data,
                                                                           const TemporalShape& shape,
                                                                           std::string_view kind,
                                                                           std::string_view profile) {
  // A locale resolution error is reported under the method's kind and profile before any formatter
  // is built.
  if (!data.locale_error.empty()) return unexpected(format_data_error(kind, profile, data.locale_error));
  auto formatter = temporal_formatter(data.locale, shape);
  if (!formatter) return unexpected(format_data_error(kind, profile, formatter.error()));
  return std::move(*formatter);
}

}  // namespace

Expected<locale::DatePattern, std::string> temporal_pattern(const icu::Locale& loc, const TemporalShape& shape) {
  auto style = style_of(shape.length);
  switch (shape.kind) {
    case TemporalShape::Kind::Date: {
      // Only the full year-month-day set uses the locale's standard date pattern, which can carry
      // numbering overrides; every other field set goes through a skeleton.
      if (shape.fields == DateFields::YearMonthDay) return locale::standard_date_pattern(loc, style);
      // Generated patterns have no numbering overrides in the locale data.
      auto generated = locale::skeleton_pattern(loc, date_skeleton(shape.fields, shape.length));
      VELMO_TRY(generated);
      return locale::DatePattern{std::move(*generated), nullptr};
    }
    case TemporalShape::Kind::Time: return time_pattern(loc, shape);
    case TemporalShape::Kind::DateTime: {
      auto both = locale::standard_datetime_pattern(loc, style);
      VELMO_TRY(both);
      // The unstripped standard time pattern is fetched because that is the form the locale's
      // joined pattern contains, and rfind below must match it verbatim.
      auto standard_time = locale::standard_time_pattern(loc, style);
      VELMO_TRY(standard_time);
      auto time = time_pattern(loc, shape);
      VELMO_TRY(time);
      // The locale joins its date and time patterns; put ours in the place of its time.
      std::string& text = both->text;
      // rfind takes the last occurrence, which is the time part of the joined pattern; replacing
      // it keeps the locale's own separator and date part.
      std::size_t at = text.rfind(standard_time->text);
      if (at != std::string::npos) {
        text.replace(at, standard_time->text.size(), time->text);
        return both;
      }
      // When the locale's joined text does not contain its time pattern verbatim, the fallback
      // strips every zone field and appends " zzzz" for Long or " z" for Short.
      text = locale::strip_zone_fields(text);
      if (shape.zone != TimeZoneNameStyle::None) text += shape.zone == TimeZoneNameStyle::Long ? " zzzz" : " z";
      return both;
    }
  }
  // Reached only for a Kind value outside Date, Time and DateTime.
  return unexpected(std::string("unknown shape"));
}

Expected<std::shared_ptr<const locale::DateFormatter>, std::string> temporal_formatter(const icu::Locale& loc,
                                                                                     const TemporalShape& shape) {
  static TemporalCache<locale::DateFormatter> cache(kMaxCachedFormatters);
  // The key is the locale name, a 0x1f separator, then one character per enum value: kind DateTime
  // (value 2) writes '2'. Two threads missing together both build, and insert_or_assign keeps the
  // later formatter.
  std::string key = loc.getName();
  key += '\x1f';
  key += static_cast<char>('0' + static_cast<int>(shape.kind));
  key += static_cast<char>('0' + static_cast<int>(shape.fields));
  key += static_cast<char>('0' + static_cast<int>(shape.length));
  key += static_cast<char>('0' + static_cast<int>(shape.zone));
  if (auto hit = cache.find(key)) return hit;
  auto pattern = temporal_pattern(loc, shape);
  VELMO_TRY(pattern);
  auto built = locale::DateFormatter::create(loc, *pattern);
  VELMO_TRY(built);
  // The formatter is held as const and shared, so the cache and every caller use one immutable
  // object.
  std::shared_ptr<const locale::DateFormatter> formatter = std::move(*built);
  cache.insert(std::move(key), formatter);
  return formatter;
}

double temporal_udate(int32_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
                      uint32_t nanosecond) {
  // ICU has no leap second: 60 shows as 59 rather than rolling the date over.
  int64_t s = std::min<int64_t>(second, 59);
  // Example: 13:47:59 with 500000000 ns gives ((13*60+47)*60+59)*1000+500 = 49679500 ms;
  // nanoseconds below a millisecond are dropped by integer division.
  int64_t millis = ((int64_t{hour} * 60 + minute) * 60 + s) * 1000 + nanosecond / 1000000;
  return locale::udate_of(locale::days_from_civil(year, month, day), millis);
}

FormatResult<std::string> format_date_value(const ProfileMap<DateProfile>& profiles, std::string_view locale_text,
                                            std::string_view profile, int32_t year, uint8_t month, uint8_t day) {
  // Order matters for which error wins: an unknown profile is reported before a bad locale, and
  // both before an out-of-range date.
  VELMO_TRY_ASSIGN(const DateProfile* p, lookup_profile(profiles, profile));
  VELMO_TRY_ASSIGN(auto data, resolve_format_locale(locale_text));
  VELMO_TRY(check_date(codes::kDateValue, year, month, day));
  TemporalShape shape{TemporalShape::Kind::Date, p->fields, p->length, TimeZoneNameStyle::None};
  VELMO_TRY_ASSIGN(auto formatter, method_formatter(*data, shape, "date", profile));
  return formatter->format(temporal_udate(year, month, day, 0, 0, 0, 0));
}

FormatResult<std::string> format_time_value(const ProfileMap<TimeProfile>& profiles, std::string_view locale_text,
                                            std::string_view profile, uint8_t hour, uint8_t minute, uint8_t second,
                                            uint32_t nanosecond) {
  VELMO_TRY_ASSIGN(const TimeProfile* p, lookup_profile(profiles, profile));
  VELMO_TRY_ASSIGN(auto data, resolve_format_locale(locale_text));
  VELMO_TRY(check_time(codes::kTimeValue, hour, minute, second, nanosecond));
  // Time patterns ignore the field set, so a fixed YearMonthDay keeps one cache entry per time
  // length.
  TemporalShape shape{TemporalShape::Kind::Time, DateFields::YearMonthDay, p->length, TimeZoneNameStyle::None};
  VELMO_TRY_ASSIGN(auto formatter, method_formatter(*data, shape, "time", profile));
  // The date does not show; any day serves.
  return formatter->format(temporal_udate(2000, 1, 1, hour, minute, second, nanosecond));
}

FormatResult<std::string> format_datetime_value(const ProfileMap<DateTimeProfile>& profiles,
                                                std::string_view locale_text, std::string_view profile, int32_t year,
                                                uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                                                uint8_t second, uint32_t nanosecond, std::string_view time_zone,
                                                int32_t offset_seconds, int64_t epoch_seconds) {
  VELMO_TRY_ASSIGN(const DateTimeProfile* p, lookup_profile(profiles, profile));
  VELMO_TRY_ASSIGN(auto data, resolve_format_locale(locale_text));
  VELMO_TRY(check_date(codes::kDateTimeValue, year, month, day));
  VELMO_TRY(check_time(codes::kDateTimeValue, hour, minute, second, nanosecond));
  double when = temporal_udate(year, month, day, hour, minute, second, nanosecond);
  TemporalShape shape{TemporalShape::Kind::DateTime, DateFields::YearMonthDay, p->length, p->time_zone_name};
  if (p->time_zone_name == TimeZoneNameStyle::None) {
    VELMO_TRY_ASSIGN(auto formatter, method_formatter(*data, shape, "datetime", profile));
    return formatter->format(when);
  }
  // The zone is resolved only when its name is shown; without a zone name, time_zone and the
  // offset are never checked.
  auto zone_id = locale::find_time_zone_id(time_zone);
  if (!zone_id) return unexpected(I18nError(codes::kTimeZoneData, format(msg::kTimeZoneUnknown, time_zone)));
  // 64800 seconds is 18 hours on either side of UTC.
  if (offset_seconds < -64800 || offset_seconds > 64800)
    return unexpected(I18nError(codes::kTimeZoneOffset, std::string(msg::kTimeZoneOffset)));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone_id)));
  int32_t fixed_offset = 0;
  // A fixed-offset zone whose offset disagrees with the given offset is replaced by ICU's unknown
  // zone rather than shown with a wrong name.
  if (locale::is_fixed_offset_zone(*zone, fixed_offset) && fixed_offset != offset_seconds)
    zone.reset(icu::TimeZone::getUnknown().clone());
  VELMO_TRY_ASSIGN(auto formatter, method_formatter(*data, shape, "datetime", profile));
  std::string text;
  std::vector<locale::DatePart> parts;
  if (!formatter->format_parts(when, text, parts))
    return unexpected(format_data_error("datetime", profile, "the formatted parts are not available"));
  // The fields show the wall time as given; the zone's name is the one in
  // effect at `epoch_seconds`, clamped to ICU's range.
  double instant = std::clamp(static_cast<double>(epoch_seconds) * 1000.0, locale::kMinIcuMillis, locale::kMaxIcuMillis);
  std::string name = locale::zone_name_text(data->locale, *zone, p->time_zone_name == TimeZoneNameStyle::Long, instant);
  // Only the first zone field is replaced; if the parts contain none, the formatted text is
  // returned unchanged.
  for (const auto& part : parts)
    if (part.field == UDAT_TIMEZONE_FIELD) return text.replace(part.start, part.end - part.start, name);
  return text;
}

}  // namespace velmo::i18n
