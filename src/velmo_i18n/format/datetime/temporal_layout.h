// The layout of typed dates and times, learned from what the locale's
// formatter writes for a sample value: the editable fields in display order
// and the literal text between them, with the month names and day-period
// words the formatter produces.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale/calendar.h"
#include "platform/locale/date_formatter.h"
#include "velmo_i18n/format/frame.h"
#include "velmo_i18n/format/symbols.h"

namespace velmo::i18n {

enum class TemporalFieldKind : uint8_t { Year = 0, Month, Day, Hour, Minute, Second, DayPeriod };
inline constexpr std::size_t kTemporalFieldKinds = 7;

struct MonthNameEntry {
  std::string name;             // bidi marks removed
  std::vector<uint8_t> months;  // ordinal months of the formatter's calendar, no repeats
};

struct DayPeriodEntry {
  std::string text;  // bidi marks removed
  bool pm = false;
};

struct TemporalLayout {
  std::vector<TemporalFieldKind> fields;
  std::vector<std::string> literals;  // fields.size() + 1, bidi marks removed
  bool month_numeric = true;
  // The first field other than the month written in numerals that are not the
  // locale's digits (CLDR's "d=hanidec", "y=hebr", an algorithmic numbering
  // system): text input cannot read it back. Empty when there is none.
  std::string_view foreign_numerals;
  std::vector<MonthNameEntry> month_names;  // ordered by name bytes
  std::vector<DayPeriodEntry> day_periods;

  bool has(TemporalFieldKind kind) const;
};

// One named stretch of a formatted sample: "year", "month", "day", "hour",
// "minute", "second", "dayPeriod", "era", or any other name the library
// reports; offsets in UTF-8 bytes.
struct TemporalPart {
  std::string_view name;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The part name of an ICU date field.
std::string_view temporal_part_name(int icu_field);

// The layout of a formatted sample, or I18N_TEMPORAL_INPUT_DATA /
// I18N_TEMPORAL_INPUT_UNSUPPORTED.
FormatResult<TemporalLayout> learn_temporal_layout(std::string_view text, std::span<const TemporalPart> parts,
                                                   const NumberSymbols& symbols, std::string_view profile);

// I18N_TEMPORAL_INPUT_UNSUPPORTED "... did not resolve the required fields"
// unless every required kind is among the fields.
Status<I18nError> require_layout_fields(std::span<const TemporalFieldKind> fields,
                                        std::span<const TemporalFieldKind> required, std::string_view profile);

// I18N_DATE_INPUT_CALENDAR for the calendars whose dates need an era or a
// leap-month marker (ICU's calendar type names).
Status<I18nError> check_input_calendar(std::string_view calendar_type, std::string_view profile);

// The sample parts of a formatter at an instant; I18N_TEMPORAL_INPUT_DATA
// "could not inspect temporal parts" when it cannot report them.
FormatResult<std::string> formatted_sample(const locale::DateFormatter& formatter, double udate,
                                           std::vector<TemporalPart>& parts);

// The month names of 2024 (every day, in the formatter's calendar; with the
// time 13:47:59 when `with_time`), and the two day-period words.
FormatResult<std::vector<MonthNameEntry>> month_name_table(const locale::DateFormatter& formatter, bool with_time);
FormatResult<std::vector<DayPeriodEntry>> day_period_table(const locale::DateFormatter& formatter, bool with_date);

}  // namespace velmo::i18n
