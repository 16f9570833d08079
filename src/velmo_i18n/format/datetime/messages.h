// Codes, message texts and issue names of date and time formatting and input.
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
// Error codes carried by the I18nError values that layout learning and its checks raise; each is
// paired with a text from msg, as kTemporalInputData goes with kNoTemporalParts and
// kOverlappingParts.
inline constexpr std::string_view kDateValue = "I18N_DATE_VALUE";
inline constexpr std::string_view kTimeValue = "I18N_TIME_VALUE";
inline constexpr std::string_view kDateTimeValue = "I18N_DATETIME_VALUE";
inline constexpr std::string_view kTimeZoneData = "I18N_TIME_ZONE_DATA";
inline constexpr std::string_view kTimeZoneOffset = "I18N_TIME_ZONE_OFFSET";
inline constexpr std::string_view kDateInputFields = "I18N_DATE_INPUT_FIELDS";
inline constexpr std::string_view kDateInputMode = "I18N_DATE_INPUT_MODE";
inline constexpr std::string_view kTimeInputMode = "I18N_TIME_INPUT_MODE";
inline constexpr std::string_view kDateTimeInputMode = "I18N_DATETIME_INPUT_MODE";
inline constexpr std::string_view kTemporalInputMode = "I18N_TEMPORAL_INPUT_MODE";
// Raised by check_input_calendar for each calendar type it refuses, with kDateInputCalendar's
// message naming the profile and the calendar's display name.
inline constexpr std::string_view kDateInputCalendar = "I18N_DATE_INPUT_CALENDAR";
inline constexpr std::string_view kTemporalInputData = "I18N_TEMPORAL_INPUT_DATA";
// Shared by four refusals: a part of unsupported kind, no editable fields, no separator between
// fields, and required fields that the layout lacks.
inline constexpr std::string_view kTemporalInputUnsupported = "I18N_TEMPORAL_INPUT_UNSUPPORTED";
inline constexpr std::string_view kTimeInputUnsupported = "I18N_TIME_INPUT_UNSUPPORTED";
inline constexpr std::string_view kDateParseJson = "I18N_DATE_PARSE_JSON";
inline constexpr std::string_view kTimeParseJson = "I18N_TIME_PARSE_JSON";
inline constexpr std::string_view kDateTimeParseJson = "I18N_DATETIME_PARSE_JSON";
}  // namespace codes

namespace msg {
// Each {} is filled in order by format: here the field name, its value and the inclusive bounds,
// so a month of 13 against 1..=12 reads "The month = 13 argument is out of range 1..=12".
inline constexpr std::string_view kValueOutOfRange = "The {} = {} argument is out of range {}..={}";
inline constexpr std::string_view kTimeZoneUnknown = "ICU does not recognize IANA time-zone ID {}";
// The bound is written with the plus-minus sign, so offsets up to 18 hours either side of UTC are
// allowed.
inline constexpr std::string_view kTimeZoneOffset =
    "invalid UTC offset: The time zone offset was invalid. Must be within \u00b118:00:00.";
inline constexpr std::string_view kDateInputFields = "date format profile {} must use year_month_day fields for input";
inline constexpr std::string_view kInputModeMissing = "{} format profile {} does not declare an input mode";
inline constexpr std::string_view kInputModeOther = "{} format profile {} does not declare {} input";
inline constexpr std::string_view kDateInputCalendar =
    "date profile {} needs explicit era or leap-month fields for calendar {}";
inline constexpr std::string_view kNoTemporalParts = "could not inspect temporal parts";
// Raised when a sorted part starts before the previous one ends, is empty, or ends past the
// formatted text.
inline constexpr std::string_view kOverlappingParts = "temporal profile {} returned overlapping or invalid parts";
inline constexpr std::string_view kUnsupportedField = "temporal profile {} needs the unsupported field {}";
inline constexpr std::string_view kNoEditableFields = "temporal profile {} resolved no editable fields";
// Raised when a literal between two fields is empty once bidi marks are removed; the first and
// last literals may be empty.
inline constexpr std::string_view kNoSeparator = "temporal profile {} has no visible separator between fields";
inline constexpr std::string_view kRequiredFields = "temporal profile {} did not resolve the required fields";
inline constexpr std::string_view kTimeFields = "time profile {} did not resolve hour and minute fields";
inline constexpr std::string_view kForeignNumerals =
    "temporal profile {} writes its {} field in numerals that text input cannot read";
}  // namespace msg

// Issue names of temporal input (the number issues live in number_input.h).
namespace temporal_issue {
// These names fill the issue member of parse results and reach the result JSON through
// write_issue_field; each is raised with a ParseState, and a bidi control anywhere in the text
// makes it Invalid.
inline constexpr std::string_view kBidiControl = "bidi_control";
inline constexpr std::string_view kWrongDateSeparator = "wrong_date_separator";
// Incomplete when the typed text stops inside a separator, whereas wrong_date_separator is
// Invalid.
inline constexpr std::string_view kUnfinishedDateSeparator = "unfinished_date_separator";
inline constexpr std::string_view kTrailingTemporalInput = "trailing_temporal_input";
// Incomplete: a digit field was reached with no text left.
inline constexpr std::string_view kMissingDateField = "missing_date_field";
inline constexpr std::string_view kForeignOrInvalidDigit = "foreign_or_invalid_digit";
// Invalid once a field gets more digits than it allows: five for a year, two for every other digit
// field.
inline constexpr std::string_view kDateFieldTooLong = "date_field_too_long";
inline constexpr std::string_view kMissingMonthName = "missing_month_name";
inline constexpr std::string_view kUnknownMonthName = "unknown_month_name";
// The only issue raised with ParseState::Ambiguous: the matched month name stands for more than
// one month number.
inline constexpr std::string_view kAmbiguousMonthName = "ambiguous_month_name";
inline constexpr std::string_view kMissingDayPeriod = "missing_day_period";
inline constexpr std::string_view kUnknownDayPeriod = "unknown_day_period";
inline constexpr std::string_view kMissingTemporalField = "missing_temporal_field";
// Incomplete for a typed year of one or three digits, or of two when no two-digit window is given.
inline constexpr std::string_view kYearRequiresFourDigits = "year_requires_four_digits";
inline constexpr std::string_view kDateFieldOutOfRange = "date_field_out_of_range";
inline constexpr std::string_view kInvalidDate = "invalid_date";
inline constexpr std::string_view kDateOutOfRange = "date_out_of_range";
inline constexpr std::string_view kTimeFieldOutOfRange = "time_field_out_of_range";
// Invalid when a day period is present and the hour lies outside 1..12.
inline constexpr std::string_view kHourOutOfRange = "hour_out_of_range";
inline constexpr std::string_view kTrailingMonthInput = "trailing_month_input";
// Incomplete when the layout has seconds and none was passed; unexpected_second is Invalid for a
// non-empty second that the layout lacks.
inline constexpr std::string_view kMissingSecond = "missing_second";
inline constexpr std::string_view kUnexpectedSecond = "unexpected_second";
inline constexpr std::string_view kUnexpectedDayPeriod = "unexpected_day_period";
inline constexpr std::string_view kTrailingDayPeriodInput = "trailing_day_period_input";
}  // namespace temporal_issue

}  // namespace velmo::i18n
