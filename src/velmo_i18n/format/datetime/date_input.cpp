/*
 * Implements the six date and time parsers of the value methods, for typed text and for separate
 * segments. Each parser checks that the profile allows the requested input mode, then gets an
 * InputModel for the locale, kind and length. It reads the input with the model's layout and
 * digits, validates the fields, and returns the parse-result JSON; only profile, locale and
 * locale-data errors come back as errors. The model is learned once by formatting a fixed sample
 * with the same cached formatter the format methods use, then it is cached. The cache key omits
 * mode and profile, so check_fields runs again on every cache hit.
 */
#include "velmo_i18n/format/datetime/date_input.h"

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/format/datetime/bounded_cache.h"
#include "velmo_i18n/format/datetime/date_format.h"
#include "velmo_i18n/format/datetime/messages.h"
#include "velmo_i18n/format/datetime/temporal_input.h"
#include "velmo_i18n/format/symbols.h"

namespace velmo::i18n {
namespace {

using Kind = TemporalShape::Kind;
using FK = TemporalFieldKind;

// Same clear-when-full rule as the formatter cache: inserting into a full cache of 256 leaves one
// entry.
constexpr std::size_t kMaxCachedLayouts = 256;

std::string_view mode_name(TemporalInputMode mode) {
  // Any mode other than StrictText is named "segments".
  return mode == TemporalInputMode::StrictText ? "strict_text" : "segments";
}

// What one locale, kind and length give every parse: the layout with its
// tables, the calendar of typed dates and the digits. Immutable once built.
struct InputModel {
  TemporalLayout layout;
  // For Time models this is always the Gregorian system, since no date is typed.
  std::shared_ptr<const DateSystem> calendar;
  // A copy of the locale's number symbols, kept so each parse reads digits without resolving the
  // locale again.
  NumberSymbols symbols;
};

std::string_view kind_word(Kind kind) {
  switch (kind) {
    case Kind::Date: return "date";
    case Kind::Time: return "time";
    case Kind::DateTime: return "datetime";
  }
  return "date";
}

// The layout check of a parser, after the layout is learned.
Status<I18nError> check_fields(const TemporalLayout& layout, Kind kind, TemporalInputMode mode,
                               std::string_view profile) {
  // The fields a strict date layout must contain; strict date-time layouts also need hour and
  // minute, and seconds are never required.
  static constexpr FK kDate[] = {FK::Year, FK::Month, FK::Day};
  static constexpr FK kDateTime[] = {FK::Year, FK::Month, FK::Day, FK::Hour, FK::Minute};
  // Segments take each field in the locale's digits whatever the layout writes.
  if (mode == TemporalInputMode::StrictText && !layout.foreign_numerals.empty())
    return unexpected(I18nError(codes::kTemporalInputUnsupported,
                                format(msg::kForeignNumerals, text::quoted(profile),
                                       text::quoted(layout.foreign_numerals))));
  // Segments-mode Time and DateTime layouts pass without a field check, because each segment
  // arrives separately.
  switch (kind) {
    case Kind::Date: return require_layout_fields(layout.fields, kDate, profile);
    case Kind::Time:
      if (mode == TemporalInputMode::StrictText && (!layout.has(FK::Hour) || !layout.has(FK::Minute)))
        return unexpected(I18nError(codes::kTimeInputUnsupported, format(msg::kTimeFields, text::quoted(profile))));
      return Ok{};
    case Kind::DateTime:
      if (mode == TemporalInputMode::StrictText) return require_layout_fields(layout.fields, kDateTime, profile);
      return Ok{};
  }
  return Ok{};
}

// The preparation steps shared by the six parsers, from the locale on:
// symbols, formatter, calendar admission, layout, its check, the tables.
FormatResult<std::shared_ptr<const InputModel>> prepare_input(std::string_view locale_text, Kind kind,
                                                              TemporalLength length, TemporalInputMode mode,
                                                              std::string_view profile) {
  VELMO_TRY_ASSIGN(auto data, resolve_format_locale(locale_text));
  // The number symbols are required even on a cache hit, since every parse reads digits with them.
  if (!data->symbols) return unexpected(format_data_error("number parser", profile, data->symbols.error()));
  // Keyed by locale name, kind and length only; mode and profile differ between callers sharing an
  // entry, hence the check_fields call on a hit.
  static TemporalCache<InputModel> cache(kMaxCachedLayouts);
  std::string key = data->locale.getName();
  key += '\x1f';
  key += static_cast<char>('0' + static_cast<int>(kind));
  key += static_cast<char>('0' + static_cast<int>(length));
  if (auto hit = cache.find(key)) {
    VELMO_TRY(check_fields(hit->layout, kind, mode, profile));
    return hit;
  }
  std::string parser_kind = std::string(kind_word(kind)) + " parser";
  // Checked only when the model must be built, before the formatter is requested.
  if (!data->locale_error.empty()) return unexpected(format_data_error(parser_kind, profile, data->locale_error));
  auto formatter = temporal_formatter(data->locale, TemporalShape{kind, DateFields::YearMonthDay, length,
                                                                  TimeZoneNameStyle::None});
  if (!formatter) return unexpected(format_data_error(parser_kind, profile, formatter.error()));
  const auto& f = **formatter;
  auto model = std::make_shared<InputModel>();
  model->symbols = *data->symbols;
  if (kind != Kind::Time) {
    // Dates are validated in the formatter's own calendar, which must first be one that
    // check_input_calendar admits.
    VELMO_TRY(check_input_calendar(f.calendar_type(), profile));
    model->calendar = date_system_of(*f.calendar());
  } else {
    model->calendar = gregorian_date_system();
  }
  // The sample's field values 1987, 11, 23, 13, 47 and 59 all differ from one another; the time
  // sample uses 2000-01-01, the same day format_time_value uses.
  double sample = kind == Kind::Date   ? temporal_udate(1987, 11, 23, 0, 0, 0, 0)
                  : kind == Kind::Time ? temporal_udate(2000, 1, 1, 13, 47, 59, 0)
                                       : temporal_udate(1987, 11, 23, 13, 47, 59, 0);
  std::vector<TemporalPart> parts;
  VELMO_TRY_ASSIGN(std::string text, formatted_sample(f, sample, parts));
  VELMO_TRY_ASSIGN(model->layout, learn_temporal_layout(text, parts, model->symbols, profile));
  VELMO_TRY(check_fields(model->layout, kind, mode, profile));
  // Month names are needed only when the layout writes the month as text; the flag tells
  // month_name_table the formatter is a date-time one.
  if (kind != Kind::Time && !model->layout.month_numeric) {
    VELMO_TRY_ASSIGN(model->layout.month_names, month_name_table(f, kind == Kind::DateTime));
  }
  // The day-period table is built only when the learned layout contains a day period.
  if (kind != Kind::Date && model->layout.has(FK::DayPeriod)) {
    VELMO_TRY_ASSIGN(model->layout.day_periods, day_period_table(f, kind == Kind::DateTime));
  }
  // Only a model that passed every step is cached; a failed build leaves nothing behind and the
  // next call tries again.
  std::shared_ptr<const InputModel> built = std::move(model);
  cache.insert(std::move(key), built);
  return built;
}

I18nError mode_missing(std::string_view kind, std::string_view code, std::string_view name) {
  return I18nError(code, format(msg::kInputModeMissing, kind, text::quoted(name)));
}

}  // namespace

FormatResult<const DateProfile*> date_input_profile(const ProfileMap<DateProfile>& profiles, std::string_view name,
                                                    TemporalInputMode mode) {
  VELMO_TRY_ASSIGN(const DateProfile* p, lookup_profile(profiles, name));
  // Date input needs the full year-month-day field set; then the profile must have input settings,
  // and those must use the requested mode.
  if (p->fields != DateFields::YearMonthDay)
    return unexpected(I18nError(codes::kDateInputFields, format(msg::kDateInputFields, text::quoted(name))));
  if (!p->input) return unexpected(mode_missing("date", codes::kDateInputMode, name));
  // A date profile reports a mode mismatch with kDateInputMode, while the time and date-time
  // lookups below use kTemporalInputMode.
  if (p->input->mode != mode)
    return unexpected(I18nError(codes::kDateInputMode, format(msg::kInputModeOther, "date", text::quoted(name),
                                                              mode_name(mode))));
  return p;
}

FormatResult<const TimeProfile*> time_input_profile(const ProfileMap<TimeProfile>& profiles, std::string_view name,
                                                    TemporalInputMode mode) {
  VELMO_TRY_ASSIGN(const TimeProfile* p, lookup_profile(profiles, name));
  if (!p->input) return unexpected(mode_missing("time", codes::kTimeInputMode, name));
  if (p->input->mode != mode)
    return unexpected(I18nError(codes::kTemporalInputMode, format(msg::kInputModeOther, "time", text::quoted(name),
                                                                  mode_name(mode))));
  return p;
}

FormatResult<const DateTimeProfile*> datetime_input_profile(const ProfileMap<DateTimeProfile>& profiles,
                                                            std::string_view name, TemporalInputMode mode) {
  VELMO_TRY_ASSIGN(const DateTimeProfile* p, lookup_profile(profiles, name));
  if (!p->input) return unexpected(mode_missing("datetime", codes::kDateTimeInputMode, name));
  if (p->input->mode != mode)
    return unexpected(I18nError(codes::kTemporalInputMode, format(msg::kInputModeOther, "datetime",
                                                                  text::quoted(name), mode_name(mode))));
  return p;
}

FormatResult<std::string> parse_date_json(const FormatRegistrySpec& registry, std::string_view locale,
                                          std::string_view profile, std::string_view input) {
  constexpr auto mode = TemporalInputMode::StrictText;
  VELMO_TRY_ASSIGN(const DateProfile* p, date_input_profile(registry.date, profile, mode));
  VELMO_TRY_ASSIGN(auto model, prepare_input(locale, Kind::Date, p->length, mode, profile));
  // A reader failure becomes a result with the reader's state and issue and no value; only
  // successfully read fields reach validation, which applies the profile's two-digit-year start
  // and the model's calendar.
  auto fields = parse_date_text(model->layout, input, model->symbols);
  DateParseResult result = fields ? validate_date_fields(*fields, p->input->two_digit_year_start, *model->calendar)
                                  : DateParseResult{fields.error().state, fields.error().issue, std::nullopt};
  return date_parse_result_json(result);
}

FormatResult<std::string> parse_time_json(const FormatRegistrySpec& registry, std::string_view locale,
                                          std::string_view profile, std::string_view input) {
  constexpr auto mode = TemporalInputMode::StrictText;
  VELMO_TRY_ASSIGN(const TimeProfile* p, time_input_profile(registry.time, profile, mode));
  VELMO_TRY_ASSIGN(auto model, prepare_input(locale, Kind::Time, p->length, mode, profile));
  auto fields = parse_date_text(model->layout, input, model->symbols);
  // Time validation takes no year pivot or calendar.
  TimeParseResult result = fields ? validate_time_fields(*fields)
                                  : TimeParseResult{fields.error().state, fields.error().issue, std::nullopt};
  return time_parse_result_json(result);
}

FormatResult<std::string> parse_datetime_json(const FormatRegistrySpec& registry, std::string_view locale,
                                              std::string_view profile, std::string_view input) {
  constexpr auto mode = TemporalInputMode::StrictText;
  VELMO_TRY_ASSIGN(const DateTimeProfile* p, datetime_input_profile(registry.datetime, profile, mode));
  VELMO_TRY_ASSIGN(auto model, prepare_input(locale, Kind::DateTime, p->length, mode, profile));
  auto fields = parse_date_text(model->layout, input, model->symbols);
  // combine_datetime receives the reader's outcome whether it succeeded or failed, and builds the
  // result from either.
  return datetime_parse_result_json(combine_datetime(fields, p->input->two_digit_year_start, *model->calendar));
}

FormatResult<std::string> parse_date_segments_json(const FormatRegistrySpec& registry, std::string_view locale,
                                                   std::string_view profile, std::string_view year,
                                                   std::string_view month, std::string_view day) {
  constexpr auto mode = TemporalInputMode::Segments;
  VELMO_TRY_ASSIGN(const DateProfile* p, date_input_profile(registry.date, profile, mode));
  VELMO_TRY_ASSIGN(auto model, prepare_input(locale, Kind::Date, p->length, mode, profile));
  // The segment reader takes each part in the locale's digits, whatever numerals the layout
  // writes.
  auto fields = parse_date_segments(model->layout, model->symbols, year, month, day);
  DateParseResult result = fields ? validate_date_fields(*fields, p->input->two_digit_year_start, *model->calendar)
                                  : DateParseResult{fields.error().state, fields.error().issue, std::nullopt};
  return date_parse_result_json(result);
}

FormatResult<std::string> parse_time_segments_json(const FormatRegistrySpec& registry, std::string_view locale,
                                                   std::string_view profile, std::string_view hour,
                                                   std::string_view minute, std::optional<std::string_view> second,
                                                   std::optional<std::string_view> day_period) {
  constexpr auto mode = TemporalInputMode::Segments;
  VELMO_TRY_ASSIGN(const TimeProfile* p, time_input_profile(registry.time, profile, mode));
  VELMO_TRY_ASSIGN(auto model, prepare_input(locale, Kind::Time, p->length, mode, profile));
  auto fields = parse_time_segments(model->layout, model->symbols, hour, minute, second, day_period);
  TimeParseResult result = fields ? validate_time_fields(*fields)
                                  : TimeParseResult{fields.error().state, fields.error().issue, std::nullopt};
  return time_parse_result_json(result);
}

FormatResult<std::string> parse_datetime_segments_json(const FormatRegistrySpec& registry, std::string_view locale,
                                                       std::string_view profile, std::string_view year,
                                                       std::string_view month, std::string_view day,
                                                       std::string_view hour, std::string_view minute,
                                                       std::optional<std::string_view> second,
                                                       std::optional<std::string_view> day_period) {
  constexpr auto mode = TemporalInputMode::Segments;
  VELMO_TRY_ASSIGN(const DateTimeProfile* p, datetime_input_profile(registry.datetime, profile, mode));
  VELMO_TRY_ASSIGN(auto model, prepare_input(locale, Kind::DateTime, p->length, mode, profile));
  // Both segment readers run; the date's issue is reported first.
  auto date = parse_date_segments(model->layout, model->symbols, year, month, day);
  auto time = parse_time_segments(model->layout, model->symbols, hour, minute, second, day_period);
  // If the date segments fail, their error stands whatever the time reader returned; if only the
  // time fails, its error replaces the outcome.
  TemporalParseOutcome joined = date;
  if (date && !time) joined = unexpected(time.error());
  if (date && time)
    for (std::size_t k = 3; k < kTemporalFieldKinds; ++k) (*joined)[k] = (*time)[k];
  return datetime_parse_result_json(combine_datetime(joined, p->input->two_digit_year_start, *model->calendar));
}

}  // namespace velmo::i18n
