// Test-only C interface to the date and time cores over a fixed registry,
// loaded through ctypes by the date tests (against PyICU) and by the date
// benchmark. It is not part of the extension module.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/writer.h"
#include "platform/locale/calendar.h"
#include "velmo_i18n/format/datetime/date_format.h"
#include "velmo_i18n/format/datetime/date_input.h"
#include "velmo_i18n/format/datetime/temporal_input.h"
#include "velmo_i18n/format/datetime/temporal_layout.h"

using namespace velmo::i18n;

namespace {

// The position of each name is the value cast to TemporalLength in make_registry and matched back
// in shape_of, so reordering this array changes which length a name selects.
constexpr const char* kLengths[] = {"short", "medium", "long"};
// Index f is cast to DateFields, and the loops here and in shape_of count to a literal 10, so this
// array must keep exactly ten names in enum order; "year_month_day" is index 8.
constexpr const char* kFields[] = {"year",      "month",     "day",         "weekday",        "year_month",
                                   "month_day", "day_weekday", "month_day_weekday", "year_month_day",
                                   "year_month_day_weekday"};
// Index z is cast to TimeZoneNameStyle, with "none" at 0; the loops assume three names.
constexpr const char* kZones[] = {"none", "short", "long"};

// Profiles. date: "<fields>-<length>" (no input), "<length>-text",
// "<length>-segments", and both with "-1950" (two-digit year start).
// time: "<length>" (no input), "<length>-text", "<length>-segments".
// datetime: "<length>-<zone>" (no input), "<length>-text", "<length>-segments",
// and both with "-1950".
FormatRegistrySpec make_registry() {
  // Per length this builds 14 date, 3 time and 7 datetime profiles, so 42, 9 and 21 in all.
  FormatRegistrySpec r;
  for (int l = 0; l < 3; ++l) {
    auto length = static_cast<TemporalLength>(l);
    std::string ln = kLengths[l];
    // For example "year_month_day-long" becomes fields 8, length 2 and no input profile.
    for (int f = 0; f < 10; ++f) r.date[std::string(kFields[f]) + "-" + ln] = {static_cast<DateFields>(f), length, {}};
    // The plain time profile is named by the length alone, such as "medium".
    r.time[ln] = {length, {}};
    // For example "short-long" is short length with the long zone-name style and no input.
    for (int z = 0; z < 3; ++z) r.datetime[ln + "-" + kZones[z]] = {length, static_cast<TimeZoneNameStyle>(z), {}};
    for (auto mode : {TemporalInputMode::StrictText, TemporalInputMode::Segments}) {
      // The name is, for example, "short-text" or "long-segments".
      std::string name = ln + (mode == TemporalInputMode::StrictText ? "-text" : "-segments");
      r.time[name] = {length, TimeInputProfile{mode}};
      // Each input profile is registered twice for dates and datetimes: with no two-digit year
      // start, and with start 1950 under a "-1950" suffix.
      for (std::optional<int32_t> start : {std::optional<int32_t>(), std::optional<int32_t>(1950)}) {
        std::string full = name + (start ? "-1950" : "");
        // Date profiles that take input always use YearMonthDay fields, whatever the length.
        r.date[full] = {DateFields::YearMonthDay, length, DateInputProfile{mode, start}};
        // Datetime profiles that take input never show a zone name.
        r.datetime[full] = {length, TimeZoneNameStyle::None, DateTimeInputProfile{mode, start}};
      }
    }
  }
  return r;
}

const FormatRegistrySpec& registry() {
  // A function-local static is built once, on first use, and is then shared by every call from
  // either entry point.
  static const FormatRegistrySpec r = make_registry();
  return r;
}

// The buffer comes from malloc, so the caller must release it with velmo_date_free. The appended
// NUL lets it be read as a C string.
char* copy_out(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

std::string answer(const FormatResult<std::string>& result) {
  // A success becomes "ok", U+001F, then the text.
  if (result) return "ok\x1f" + *result;
  // A failure becomes "err", the code and the message, joined by U+001F. For example, an unknown
  // method gives "err", "HARNESS" and "unknown method or argument count".
  return std::string("err\x1f").append(result.error().code).append("\x1f").append(result.error().message);
}

// Arguments joined by U+001F; U+0018 alone stands for None.
std::vector<std::optional<std::string>> split_args(std::string_view text) {
  std::vector<std::optional<std::string>> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\x1f', start);
    // With no separator left, substr with npos takes the rest of the text. Because of this, an
    // empty input yields one empty argument and never zero arguments.
    std::string_view item = text.substr(start, end == std::string_view::npos ? end : end - start);
    // Only an argument that is exactly U+0018 becomes None; a U+0018 inside longer text stays
    // literal.
    if (item == "\x18") out.emplace_back();
    else out.emplace_back(std::string(item));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The argument must hold a value. Text with no leading digits gives 0 through atoll.
long long num(const std::optional<std::string>& s) { return std::atoll(s->c_str()); }

// The view borrows from the argument vector, so it is valid only while that vector lives.
std::optional<std::string_view> opt(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

FormatResult<std::string> dispatch(std::string_view m, const std::vector<std::optional<std::string>>& a) {
  const auto& r = registry();
  // Counts must match exactly; a known method with the wrong count falls through to the HARNESS
  // error.
  auto need = [&](std::size_t n) { return a.size() == n; };
  // The first two arguments pass through as text. The numbers are narrowed by static_cast, so 300
  // given as a uint8 argument becomes 44.
  if (m == "format_date" && need(5))
    return format_date_value(r.date, *a[0], *a[1], static_cast<int32_t>(num(a[2])), static_cast<uint8_t>(num(a[3])),
                             static_cast<uint8_t>(num(a[4])));
  if (m == "format_time" && need(6))
    return format_time_value(r.time, *a[0], *a[1], static_cast<uint8_t>(num(a[2])), static_cast<uint8_t>(num(a[3])),
                             static_cast<uint8_t>(num(a[4])), static_cast<uint32_t>(num(a[5])));
  if (m == "format_datetime" && need(12))
    return format_datetime_value(r.datetime, *a[0], *a[1], static_cast<int32_t>(num(a[2])),
                                 static_cast<uint8_t>(num(a[3])), static_cast<uint8_t>(num(a[4])),
                                 static_cast<uint8_t>(num(a[5])), static_cast<uint8_t>(num(a[6])),
                                 static_cast<uint8_t>(num(a[7])), static_cast<uint32_t>(num(a[8])), *a[9],
                                 static_cast<int32_t>(num(a[10])), static_cast<int64_t>(num(a[11])));
  // The parse cores take the whole registry, not a single profile table.
  if (m == "parse_date" && need(3)) return parse_date_json(r, *a[0], *a[1], *a[2]);
  if (m == "parse_time" && need(3)) return parse_time_json(r, *a[0], *a[1], *a[2]);
  if (m == "parse_datetime" && need(3)) return parse_datetime_json(r, *a[0], *a[1], *a[2]);
  if (m == "parse_date_segments" && need(5)) return parse_date_segments_json(r, *a[0], *a[1], *a[2], *a[3], *a[4]);
  // Only the last two arguments may be None; every other argument is dereferenced and must be
  // present.
  if (m == "parse_time_segments" && need(6))
    return parse_time_segments_json(r, *a[0], *a[1], *a[2], *a[3], opt(a[4]), opt(a[5]));
  if (m == "parse_datetime_segments" && need(9))
    return parse_datetime_segments_json(r, *a[0], *a[1], *a[2], *a[3], *a[4], *a[5], *a[6], opt(a[7]), opt(a[8]));
  return velmo::unexpected(I18nError("HARNESS", "unknown method or argument count"));
}

TemporalShape shape_of(const std::vector<std::optional<std::string>>& a) {
  TemporalShape s;
  // Any kind text other than "date" or "time" selects DateTime.
  s.kind = *a[1] == "date" ? TemporalShape::Kind::Date
           : *a[1] == "time" ? TemporalShape::Kind::Time
                             : TemporalShape::Kind::DateTime;
  for (int f = 0; f < 10; ++f)
    if (*a[2] == kFields[f]) s.fields = static_cast<DateFields>(f);
  for (int l = 0; l < 3; ++l)
    if (*a[3] == kLengths[l]) s.length = static_cast<TemporalLength>(l);
  for (int z = 0; z < 3; ++z)
    if (*a[4] == kZones[z]) s.zone = static_cast<TimeZoneNameStyle>(z);
  return s;
}

// The pattern and the calendar type of a shape (locale, kind, fields,
// length, zone), and the parts of its parser sample, or of the date and time
// given after them (year, month, day, hour, minute, second).
FormatResult<std::string> describe(const std::vector<std::optional<std::string>>& a) {
  // Five arguments describe a shape; six more give the sample's year, month, day, hour, minute and
  // second.
  if (a.size() != 5 && a.size() != 11)
    return velmo::unexpected(I18nError("HARNESS", "describe takes five or eleven arguments"));
  auto data = resolve_format_locale(*a[0]);
  if (!data) return velmo::unexpected(data.error());
  TemporalShape shape = shape_of(a);
  auto formatter = temporal_formatter((*data)->locale, shape);
  // The formatter's error is plain text, so it is wrapped under the code "ICU".
  if (!formatter) return velmo::unexpected(I18nError("ICU", formatter.error()));
  std::string out;
  velmo::json::Writer w(out);
  w.begin_object();
  w.key("pattern");
  w.string((*formatter)->pattern());
  w.key("calendar");
  w.string((*formatter)->calendar_type());
  // The default sample is 2000-01-01 13:47:59 for time shapes and 1987-11-23 13:47:59 otherwise.
  double sample = shape.kind == TemporalShape::Kind::Time ? temporal_udate(2000, 1, 1, 13, 47, 59, 0)
                                                          : temporal_udate(1987, 11, 23, 13, 47, 59, 0);
  // Date shapes use midnight of that day instead.
  if (shape.kind == TemporalShape::Kind::Date) sample = temporal_udate(1987, 11, 23, 0, 0, 0, 0);
  // Milliseconds are always 0.
  if (a.size() == 11)
    sample = temporal_udate(static_cast<int32_t>(num(a[5])), static_cast<uint8_t>(num(a[6])),
                            static_cast<uint8_t>(num(a[7])), static_cast<uint8_t>(num(a[8])),
                            static_cast<uint8_t>(num(a[9])), static_cast<uint8_t>(num(a[10])), 0);
  std::vector<TemporalPart> parts;
  auto text = formatted_sample(**formatter, sample, parts);
  w.key("sample");
  // If formatting fails, the sample is written as "" but the parts collected so far are still
  // listed.
  w.string(text ? *text : "");
  w.key("parts");
  w.begin_array();
  // Each part is written as [name, start, end].
  for (const auto& p : parts) {
    w.begin_array();
    w.string(p.name);
    w.uint(p.start);
    w.uint(p.end);
    w.end_array();
  }
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace

extern "C" {

// One call of a core: method and its arguments joined by U+001F. The answer
// is "ok" and the text, or "err", the code and the message, joined by U+001F.
__attribute__((visibility("default"))) char* velmo_date_call(const char* method, const char* args,
                                                             std::size_t length) {
  std::string_view m(method);
  auto a = split_args(std::string_view(args, length));
  // describe is handled only here, so velmo_date_repeat given "describe" gets the HARNESS error
  // and returns -1.
  if (m == "describe") return copy_out(answer(describe(a)));
  return copy_out(answer(dispatch(m, a)));
}

// The same call `count` times (for the benchmark); returns the length of the
// last answer, or -1 on an error.
__attribute__((visibility("default"))) long velmo_date_repeat(const char* method, const char* args,
                                                              std::size_t length, long count) {
  std::string_view m(method);
  auto a = split_args(std::string_view(args, length));
  // Starting at -1 means a count of zero or less returns -1.
  long last = -1;
  for (long i = 0; i < count; ++i) {
    // Only the core's result is kept; no answer string is built, so the timing covers the core
    // call alone.
    auto out = dispatch(m, a);
    last = out ? static_cast<long>(out->size()) : -1;
  }
  return last;
}

// This must be used for every string from velmo_date_call, since they were allocated with malloc.
__attribute__((visibility("default"))) void velmo_date_free(char* p) { std::free(p); }
}
