/*
 * Learns how a locale formats dates and times so that typed input can be read back. Sample
 * instants are formatted through a locale::DateFormatter into text plus ICU field parts, which
 * temporal_part_name names. learn_temporal_layout turns one sample into alternating literals and
 * field kinds, and notes whether months are numeric and which field uses non-locale numerals.
 * month_name_table and day_period_table format series of samples to collect the month names and
 * day-period words the readers match. require_layout_fields and check_input_calendar are separate
 * checks that refuse profiles.
 */
#include "velmo_i18n/format/datetime/temporal_layout.h"

#include <algorithm>
#include <map>

#include <unicode/udat.h>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/unicode/utf8.h"
#include "velmo_i18n/format/datetime/messages.h"
#include "velmo_i18n/format/number_input.h"

namespace velmo::i18n {
namespace {

// Only the seven editable kinds map; weekday, time zone and every other name yield nothing.
std::optional<TemporalFieldKind> kind_of(std::string_view name) {
  static constexpr std::pair<std::string_view, TemporalFieldKind> kKinds[] = {
      {"year", TemporalFieldKind::Year},     {"month", TemporalFieldKind::Month},
      {"day", TemporalFieldKind::Day},       {"hour", TemporalFieldKind::Hour},
      {"minute", TemporalFieldKind::Minute}, {"second", TemporalFieldKind::Second},
      {"dayPeriod", TemporalFieldKind::DayPeriod},
  };
  for (const auto& [n, k] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

bool is_locale_digit(char32_t c, const NumberSymbols& symbols) {
  return std::find(symbols.digits.begin(), symbols.digits.end(), c) != symbols.digits.end();
}

I18nError no_parts() { return I18nError(codes::kTemporalInputData, std::string(msg::kNoTemporalParts)); }

// The text of the first part of a kind, bidi marks removed.
std::optional<std::string> part_text(std::string_view text, std::span<const TemporalPart> parts,
                                     std::string_view name) {
  // Part offsets are byte positions in text, matching learn_temporal_layout's check of each end
  // against text.size().
  for (const auto& p : parts)
    if (p.name == name) return strip_bidi_marks(text.substr(p.start, p.end - p.start));
  return std::nullopt;
}

}  // namespace

bool TemporalLayout::has(TemporalFieldKind kind) const {
  return std::find(fields.begin(), fields.end(), kind) != fields.end();
}

// Groups ICU date-format field ids into part names: the four hour styles all become hour, the
// AM/PM and flexible day-period fields become dayPeriod, and any id not listed becomes unknown,
// which learn_temporal_layout refuses as an unsupported field.
std::string_view temporal_part_name(int field) {
  switch (field) {
    case UDAT_ERA_FIELD: return "era";
    case UDAT_YEAR_FIELD:
    case UDAT_EXTENDED_YEAR_FIELD: return "year";
    case UDAT_MONTH_FIELD:
    case UDAT_STANDALONE_MONTH_FIELD: return "month";
    case UDAT_DATE_FIELD: return "day";
    case UDAT_HOUR_OF_DAY1_FIELD:
    case UDAT_HOUR_OF_DAY0_FIELD:
    case UDAT_HOUR1_FIELD:
    case UDAT_HOUR0_FIELD: return "hour";
    case UDAT_MINUTE_FIELD: return "minute";
    case UDAT_SECOND_FIELD: return "second";
    case UDAT_AM_PM_FIELD:
    case UDAT_AM_PM_MIDNIGHT_NOON_FIELD:
    case UDAT_FLEXIBLE_DAY_PERIOD_FIELD: return "dayPeriod";
    case UDAT_DAY_OF_WEEK_FIELD:
    case UDAT_DOW_LOCAL_FIELD:
    case UDAT_STANDALONE_DAY_FIELD: return "weekday";
    case UDAT_FRACTIONAL_SECOND_FIELD: return "fractionalSecond";
    case UDAT_TIMEZONE_FIELD:
    case UDAT_TIMEZONE_RFC_FIELD:
    case UDAT_TIMEZONE_GENERIC_FIELD:
    case UDAT_TIMEZONE_SPECIAL_FIELD:
    case UDAT_TIMEZONE_LOCALIZED_GMT_OFFSET_FIELD:
    case UDAT_TIMEZONE_ISO_FIELD:
    case UDAT_TIMEZONE_ISO_LOCAL_FIELD: return "timeZoneName";
    case UDAT_RELATED_YEAR_FIELD: return "relatedYear";
    case UDAT_YEAR_NAME_FIELD: return "yearName";
    default: return "unknown";
  }
}

FormatResult<TemporalLayout> learn_temporal_layout(std::string_view text, std::span<const TemporalPart> parts,
                                                   const NumberSymbols& symbols, std::string_view profile) {
  struct Field {
    TemporalFieldKind kind;
    std::size_t start, end;
    std::string_view name;
  };
  std::vector<Field> fields;
  for (const auto& p : parts) {
    // Era parts are dropped, so their text becomes part of the surrounding literal and has to be
    // typed exactly.
    if (p.name == "era") continue;
    auto kind = kind_of(p.name);
    if (!kind)
      return unexpected(I18nError(codes::kTemporalInputUnsupported,
                                  format(msg::kUnsupportedField, text::quoted(profile), text::quoted(p.name))));
    fields.push_back({*kind, p.start, p.end, p.name});
  }
  if (fields.empty())
    return unexpected(I18nError(codes::kTemporalInputUnsupported, format(msg::kNoEditableFields, text::quoted(profile))));
  // Sorting by start, then end, puts fields in text order; stable_sort keeps the given order for
  // equal spans, which the overlap check then refuses.
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  TemporalLayout layout;
  std::size_t at = 0;
  for (const auto& f : fields) {
    // at holds the previous field's end; each field must start at or after it, be non-empty and
    // lie inside text.
    if (f.start < at || f.end <= f.start || f.end > text.size())
      return unexpected(I18nError(codes::kTemporalInputData, format(msg::kOverlappingParts, text::quoted(profile))));
    // Pushes the literal before each field, so literals ends up one entry longer than fields.
    layout.literals.push_back(strip_bidi_marks(text.substr(at, f.start - at)));
    layout.fields.push_back(f.kind);
    // Day periods are words, so only other fields are checked for locale digits. Example: a month
    // sample of "Nov" sets month_numeric to false, and a year in other numerals records "year" in
    // foreign_numerals, where only the first such field is kept.
    if (f.kind != TemporalFieldKind::DayPeriod) {
      std::string value = strip_bidi_marks(text.substr(f.start, f.end - f.start));
      bool digits = true;
      for (std::size_t i = 0; i < value.size();)
        if (!is_locale_digit(utf8::decode(value, i), symbols)) digits = false;
      // A month not in digits is read by its name.
      if (f.kind == TemporalFieldKind::Month) layout.month_numeric = digits;
      else if (!digits && layout.foreign_numerals.empty()) layout.foreign_numerals = f.name;
    }
    at = f.end;
  }
  layout.literals.push_back(strip_bidi_marks(text.substr(at)));
  // Only inner literals must be non-empty: the digit readers take digits greedily, so adjacent
  // fields would have no point where one ends. Example: "11/23/1987" gives the literals "", "/",
  // "/", "" and passes.
  for (std::size_t i = 1; i + 1 < layout.literals.size(); ++i)
    if (layout.literals[i].empty())
      return unexpected(I18nError(codes::kTemporalInputUnsupported, format(msg::kNoSeparator, text::quoted(profile))));
  return layout;
}

Status<I18nError> require_layout_fields(std::span<const TemporalFieldKind> fields,
                                        std::span<const TemporalFieldKind> required, std::string_view profile) {
  // The first missing required kind stops the check with one error that names the profile but not
  // the field.
  for (auto kind : required)
    if (std::find(fields.begin(), fields.end(), kind) == fields.end())
      return unexpected(
          I18nError(codes::kTemporalInputUnsupported, format(msg::kRequiredFields, text::quoted(profile))));
  return Ok{};
}

Status<I18nError> check_input_calendar(std::string_view calendar_type, std::string_view profile) {
  // Calendar types are matched exactly; the second item is the name placed in the message, and any
  // type not listed passes.
  static constexpr std::pair<std::string_view, std::string_view> kRefused[] = {
      {"chinese", "Chinese"},  {"dangi", "Dangi"},
      {"hebrew", "Hebrew"},    {"islamic", "HijriSimulatedMecca"},
      {"islamic-rgsa", "HijriSimulatedMecca"}, {"japanese", "Japanese"},
      {"roc", "Roc"},
  };
  for (const auto& [type, name] : kRefused)
    if (type == calendar_type)
      return unexpected(
          I18nError(codes::kDateInputCalendar, format(msg::kDateInputCalendar, text::quoted(profile), name)));
  return Ok{};
}

FormatResult<std::string> formatted_sample(const locale::DateFormatter& formatter, double udate,
                                           std::vector<TemporalPart>& parts) {
  std::string text;
  std::vector<locale::DatePart> raw;
  // parts is cleared only after a successful format and then refilled in formatter order, so
  // callers can reuse one vector across samples.
  if (!formatter.format_parts(udate, text, raw)) return unexpected(no_parts());
  parts.clear();
  for (const auto& r : raw) parts.push_back({temporal_part_name(r.field), r.start, r.end});
  return text;
}

FormatResult<std::vector<MonthNameEntry>> month_name_table(const locale::DateFormatter& formatter, bool with_time) {
  auto calendar = formatter.calendar();
  std::map<std::string, std::vector<uint8_t>, std::less<>> names;
  std::vector<TemporalPart> parts;
  // 2024 has 366 days, so the loop formats each day of that year once; with_time adds 13:47:59, in
  // milliseconds, to every sample.
  const int64_t first = locale::days_from_civil(2024, 1, 1);
  const int64_t time = with_time ? (13 * 3600 + 47 * 60 + 59) * 1000 : 0;
  for (int64_t d = first; d < first + 366; ++d) {
    double when = locale::udate_of(d, time);
    VELMO_TRY_ASSIGN(std::string text, formatted_sample(formatter, when, parts));
    auto name = part_text(text, parts, "month");
    // A sample whose text has no month part adds nothing.
    if (!name) continue;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(when, status);
    // The month number comes from the formatter's calendar; UCAL_MONTH counts from 0, hence the +
    // 1. ICU calls do nothing once status has failed, so one check covers both calls.
    int32_t month = calendar->get(UCAL_MONTH, status) + 1;
    if (U_FAILURE(status)) return unexpected(no_parts());
    // Names are grouped in a map, so the table comes out sorted by name; a name seen in several
    // months keeps all of them, and read_month_name then reports it as Ambiguous.
    auto& months = names[*name];
    if (std::find(months.begin(), months.end(), month) == months.end()) months.push_back(static_cast<uint8_t>(month));
  }
  std::vector<MonthNameEntry> out;
  for (auto& [name, months] : names) out.push_back({name, std::move(months)});
  return out;
}

FormatResult<std::vector<DayPeriodEntry>> day_period_table(const locale::DateFormatter& formatter, bool with_date) {
  // One fixed day is used with a date and another without; samples are taken at 01:05:09 and
  // 13:05:09.
  const int64_t day = with_date ? locale::days_from_civil(2024, 8, 10) : locale::days_from_civil(2000, 1, 1);
  std::vector<DayPeriodEntry> out;
  std::vector<TemporalPart> parts;
  for (int hour : {1, 13}) {
    VELMO_TRY_ASSIGN(std::string text,
                     formatted_sample(formatter, locale::udate_of(day, ((hour * 60 + 5) * 60 + 9) * 1000), parts));
    auto word = part_text(text, parts, "dayPeriod");
    if (!word) continue;
    // A pm word equal to the am word is dropped, leaving one entry that reads as am; if only the
    // pm sample has a day-period part, its word is the sole entry, marked pm.
    if (hour == 13 && !out.empty() && out.front().text == *word) continue;
    out.push_back({std::move(*word), hour == 13});
  }
  return out;
}

}  // namespace velmo::i18n
