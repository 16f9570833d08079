// Reading typed dates and times against a learned layout: the text reader and
// its field readers, the segment readers, the date and time checks and the
// parse-result JSON. Nothing here raises for what the user typed.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/locale/calendar.h"
#include "velmo_i18n/format/datetime/temporal_layout.h"
#include "velmo_i18n/format/number_input.h"

namespace velmo::i18n {

// A reader's verdict on the text when it is not a field map.
struct TemporalIssue {
  ParseState state = ParseState::Invalid;
  std::string_view issue;
};

// Kind -> ASCII text of the field (digits; the month number for a month
// name; "am" or "pm" for a day period).
using TemporalFieldMap = std::array<std::optional<std::string>, kTemporalFieldKinds>;
using TemporalParseOutcome = Expected<TemporalFieldMap, TemporalIssue>;

// The calendar in which typed dates are read: Gregorian and ISO by our own
// proleptic arithmetic, the others through ICU in the era of the sample date.
class DateSystem {
 public:
  virtual ~DateSystem() = default;
  // The ISO date of a year (of the sample's era), ordinal month and day, or
  // nothing when the calendar has no such day.
  virtual std::optional<locale::IsoDate> to_iso(int32_t year, int32_t month, int32_t day) const = 0;
  // The calendar year (of the sample's era) in which an ISO year's 1 July falls.
  virtual int64_t year_of_iso(int64_t iso_year) const = 0;
  virtual bool is_gregorian() const { return false; }
};

std::shared_ptr<const DateSystem> gregorian_date_system();
// The system of an ICU calendar (a copy is kept); Gregorian and ISO give ours.
std::shared_ptr<const DateSystem> date_system_of(const icu::Calendar& calendar);

// The field readers: each gives the field's ASCII text and the rest of the text.
struct FieldRead {
  std::string text;
  std::string_view rest;
};
Expected<FieldRead, TemporalIssue> read_digit_field(std::string_view text, const NumberSymbols& symbols,
                                                    std::size_t most);
Expected<FieldRead, TemporalIssue> read_month_name(std::span<const MonthNameEntry> names, std::string_view text);
Expected<FieldRead, TemporalIssue> read_day_period(std::span<const DayPeriodEntry> periods, std::string_view text);

// A whole typed text against the layout.
TemporalParseOutcome parse_date_text(const TemporalLayout& layout, std::string_view text,
                                     const NumberSymbols& symbols);

// One numeric segment (at most `most` digits, nothing after them).
Expected<std::string, TemporalIssue> read_digit_segment(std::string_view text, const NumberSymbols& symbols,
                                                        std::size_t most);
TemporalParseOutcome parse_date_segments(const TemporalLayout& layout, const NumberSymbols& symbols,
                                         std::string_view year, std::string_view month, std::string_view day);
TemporalParseOutcome parse_time_segments(const TemporalLayout& layout, const NumberSymbols& symbols,
                                         std::string_view hour, std::string_view minute,
                                         std::optional<std::string_view> second,
                                         std::optional<std::string_view> day_period);

struct DateValue {
  int32_t year = 0;
  uint8_t month = 1;
  uint8_t day = 1;
};
struct TimeValue {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t nanosecond = 0;
};

struct DateParseResult {
  ParseState state = ParseState::Valid;
  std::string_view issue;
  std::optional<DateValue> value;
};
struct TimeParseResult {
  ParseState state = ParseState::Valid;
  std::string_view issue;
  std::optional<TimeValue> value;
};
struct DateTimeParseResult {
  ParseState state = ParseState::Valid;
  std::string_view issue;
  std::optional<DateValue> date;
  std::optional<TimeValue> time;
};

DateParseResult validate_date_fields(const TemporalFieldMap& fields, std::optional<int32_t> two_digit_year_start,
                                     const DateSystem& calendar);
TimeParseResult validate_time_fields(const TemporalFieldMap& fields);

// The date-time verdict of a field map (or of the readers' issue): the
// date's issue first, then the time's.
DateTimeParseResult combine_datetime(const TemporalParseOutcome& outcome, std::optional<int32_t> two_digit_year_start,
                                     const DateSystem& calendar);

std::string date_parse_result_json(const DateParseResult& result);
std::string time_parse_result_json(const TimeParseResult& result);
std::string datetime_parse_result_json(const DateTimeParseResult& result);

}  // namespace velmo::i18n
