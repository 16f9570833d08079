// The records of the format registry: the named profiles of a project, one
// ordered map per kind, names compared by their bytes.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velmo::i18n {

enum class NumberNotation : uint8_t { Decimal, DecimalOrScientific };
enum class PercentAffixPolicy : uint8_t { Required, Omit };
enum class TemporalInputMode : uint8_t { StrictText, Segments };
enum class DateFields : uint8_t {
  Year, Month, Day, Weekday, YearMonth, MonthDay, DayWeekday, MonthDayWeekday, YearMonthDay, YearMonthDayWeekday,
};
enum class TemporalLength : uint8_t { Short, Medium, Long };
enum class TimeZoneNameStyle : uint8_t { None, Short, Long };
enum class ListKind : uint8_t { And, Or };
enum class ListLength : uint8_t { Wide, Short, Narrow };
enum class UnitWidth : uint8_t { Long, Short, Narrow };
enum class RelativeTimeUnit : uint8_t { Day };

struct NumberInputProfile {
  // These member initialisers give the starting values of every profile that read_profile_map
  // reads into.
  NumberNotation notation = NumberNotation::Decimal;
};
struct NumberProfile {
  NumberInputProfile input;
};
struct PercentInputProfile {
  PercentAffixPolicy affix = PercentAffixPolicy::Required;
};
struct PercentProfile {
  PercentInputProfile input;
};
struct EmptyProfile {};
struct DateInputProfile {
  TemporalInputMode mode = TemporalInputMode::StrictText;
  // When present, build_format_registry accepts only values from 1 to 9900 inclusive.
  std::optional<int32_t> two_digit_year_start;
};
struct DateProfile {
  DateFields fields = DateFields::YearMonthDay;
  TemporalLength length = TemporalLength::Short;
  // An empty input is written as "input":null in the canonical text.
  std::optional<DateInputProfile> input;
};
struct TimeInputProfile {
  TemporalInputMode mode = TemporalInputMode::StrictText;
};
struct TimeProfile {
  TemporalLength length = TemporalLength::Short;
  std::optional<TimeInputProfile> input;
};
struct DateTimeInputProfile {
  TemporalInputMode mode = TemporalInputMode::StrictText;
  // Same 1 to 9900 rule as the date input's year start.
  std::optional<int32_t> two_digit_year_start;
};
struct DateTimeProfile {
  TemporalLength length = TemporalLength::Short;
  TimeZoneNameStyle time_zone_name = TimeZoneNameStyle::None;
  std::optional<DateTimeInputProfile> input;
};
struct RelativeTimeProfile {
  RelativeTimeUnit unit = RelativeTimeUnit::Day;
};
struct ListProfile {
  ListKind kind = ListKind::And;
  ListLength length = ListLength::Wide;
};
struct UnitProfile {
  UnitWidth width = UnitWidth::Long;
};

// std::less<> compares names by their bytes and lets lookups take a view.
template <class Profile>
using ProfileMap = std::map<std::string, Profile, std::less<>>;

// Members follow the order of kRegistryFields and for_each_map, which is the order of reading,
// writing and checking.
struct FormatRegistrySpec {
  ProfileMap<NumberProfile> number;
  ProfileMap<PercentProfile> percent;
  // Currency profiles have no settings; each is an empty record.
  ProfileMap<EmptyProfile> currency;
  ProfileMap<DateProfile> date;
  ProfileMap<TimeProfile> time;
  ProfileMap<DateTimeProfile> datetime;
  ProfileMap<RelativeTimeProfile> relative_time;
  ProfileMap<ListProfile> list;
  ProfileMap<UnitProfile> unit;
};

struct FormatRegistry {
  // Computed by format_registry_revision from this spec's canonical text.
  std::string revision;  // 64 lower-case hexadecimal digits
  FormatRegistrySpec spec;
};

}  // namespace velmo::i18n
