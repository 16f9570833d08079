// Date and time input, as typed text and as form segments, in locales of
// every admitted calendar: the answer is always a well-formed parse result,
// and a valid date or time that our formatter writes for that value reads
// back as the same value.
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz.h"
#include "platform/json/reader.h"
#include "velmo_i18n/format/datetime/date_format.h"
#include "velmo_i18n/format/datetime/date_input.h"

using namespace velmo::i18n;

namespace {

struct LocaleCase {
  const char* tag;
  // The first ISO year that the locale writes with four digits or more in
  // the era of the sample date (0: no round trip checked).
  int first_full_year;
};
// Entries whose threshold is 0 are parsed only; check_round_trip returns early for them.
const LocaleCase kLocales[] = {
    {"en", 1000}, {"de", 1000}, {"fr", 1000}, {"ja", 1000}, {"ar", 1000}, {"fa", 1622}, {"he", 1000},
    {"th", 500}, {"zh", 1000}, {"ko", 1000}, {"hi", 1000}, {"en-u-ca-buddhist", 500}, {"en-u-ca-persian", 1622},
    {"en-u-ca-coptic", 1285}, {"en-u-ca-ethiopic", 1009}, {"en-u-ca-ethiopic-amete-alem", 1},
    {"en-u-ca-indian", 1079}, {"en-u-ca-islamic-civil", 1593}, {"en-u-ca-islamic-umalqura", 1593},
    {"en-u-ca-iso8601", 1000}, {"ar-EG", 0}, {"my", 0}, {"bn", 0}, {"ru", 0}, {"en-u-ca-japanese", 0},
    {"en-u-ca-hebrew", 0}, {"en-u-ca-chinese", 0},
};
// The modulus for take_choice, so the first input byte always indexes inside kLocales.
constexpr unsigned kLocaleCount = sizeof kLocales / sizeof kLocales[0];
// The locales whose time and date-time round trips the test suite covers.
const char* const kTimeRoundTrip[] = {"en", "de", "ko", "ar", "hi", "fa", "he", "ja", "zh", "th", "fr"};
const char* const kDateTimeRoundTrip[] = {"en", "de", "fr", "ar", "th", "en-u-ca-persian", "en-u-ca-coptic"};

// Indexed by the length choice 0..2, which make_registry also casts to TemporalLength.
const char* const kLengths[] = {"short", "medium", "long"};

// date: "year_month_day-<length>" (formatting), "<length>-text[-1950]",
// "<length>-segments[-1950]"; time: "<length>", "<length>-text",
// "<length>-segments"; datetime: "<length>", "<length>-text[-1950]",
// "<length>-segments[-1950]".
FormatRegistrySpec make_registry() {
  FormatRegistrySpec r;
  // Each length registers a format-only entry plus text and segment input profiles. Dates and
  // date-times get two profiles per mode, one plain and one with start 1950. For example, "medium"
  // yields the date names "year_month_day-medium", "medium-text", "medium-text-1950",
  // "medium-segments" and "medium-segments-1950".
  for (int l = 0; l < 3; ++l) {
    auto length = static_cast<TemporalLength>(l);
    std::string ln = kLengths[l];
    r.date["year_month_day-" + ln] = {DateFields::YearMonthDay, length, {}};
    r.time[ln] = {length, {}};
    r.datetime[ln] = {length, TimeZoneNameStyle::None, {}};
    for (auto mode : {TemporalInputMode::StrictText, TemporalInputMode::Segments}) {
      std::string name = ln + (mode == TemporalInputMode::StrictText ? "-text" : "-segments");
      r.time[name] = {length, TimeInputProfile{mode}};
      for (std::optional<int32_t> start : {std::optional<int32_t>(), std::optional<int32_t>(1950)}) {
        std::string full = name + (start ? "-1950" : "");
        r.date[full] = {DateFields::YearMonthDay, length, DateInputProfile{mode, start}};
        r.datetime[full] = {length, TimeZoneNameStyle::None, DateTimeInputProfile{mode, start}};
      }
    }
  }
  return r;
}

// Built on first use as a function-local static and shared by every run of the target.
const FormatRegistrySpec& registry() {
  static const FormatRegistrySpec r = make_registry();
  return r;
}

// A decoded parse result. The defaulted == compares every member, so a round trip must match
// state, error and all fields.
struct Answer {
  std::string state;
  std::optional<std::string> error;
  bool has_value = false;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanosecond = 0;
  bool operator==(const Answer&) const = default;
};

// Reads a parse result: {"state": ..., "value": {...} or null, "error": ... or null}.
Answer read_answer(const std::string& text) {
  velmo::json::Reader r(text);
  Answer a;
  std::string key;
  bool more = false;
  std::vector<std::string> keys;
  bool ok = r.begin_object();
  // next_key sets more to false at the end of the object, which ends the loop. Keys are recorded
  // in the order they are met.
  while (ok && r.next_key(key, more) && more && r.colon()) {
    keys.push_back(key);
    if (key == "state") {
      ok = r.read_string(a.state);
    } else if (key == "error") {
      if (r.peek() == velmo::json::ValueKind::Null) {
        ok = r.read_null();
      } else {
        a.error.emplace();
        ok = r.read_string(*a.error);
      }
    } else if (key == "value") {
      if (r.peek() == velmo::json::ValueKind::Null) {
        ok = r.read_null();
        continue;
      }
      a.has_value = true;
      std::string field;
      bool more_fields = false;
      ok = r.begin_object();
      while (ok && r.next_key(field, more_fields) && more_fields && r.colon()) {
        // Maps a value member to its field. Any other name stops the run through the check below.
        int64_t* slot = field == "year"     ? &a.year
                        : field == "month"  ? &a.month
                        : field == "day"    ? &a.day
                        : field == "hour"   ? &a.hour
                        : field == "minute" ? &a.minute
                        : field == "second" ? &a.second
                        : field == "nanosecond" ? &a.nanosecond
                                                : nullptr;
        FUZZ_CHECK(slot != nullptr, text);
        ok = r.read_i64(*slot);
      }
      ok = ok && r.end_object();
    } else {
      velmo::fuzz::fail("unknown member of a parse result", text);
    }
  }
  // ok turns false at the first failed read. After that the remaining reads are skipped and the
  // report carries the reader's error.
  ok = ok && r.end_object() && r.finish();
  FUZZ_CHECK(ok, text + "\n" + r.error().text());
  // The three members must appear exactly once each, in this order.
  FUZZ_CHECK((keys == std::vector<std::string>{"state", "value", "error"}), text);
  FUZZ_CHECK(a.state == "valid" || a.state == "invalid" || a.state == "incomplete" || a.state == "ambiguous", text);
  // The state is "valid" exactly when a value is present, and a value and an error never appear
  // together or both go missing.
  FUZZ_CHECK((a.state == "valid") == a.has_value && a.has_value != a.error.has_value(), text);
  return a;
}

// Checks only answers that carry a value. Date fields need month 1..12 and day 1..31; time fields
// need hour 0..23, minute and second 0..59, and a zero nanosecond.
void check_ranges(const Answer& a, bool date, bool time, const std::string& text) {
  if (!a.has_value) return;
  if (date) FUZZ_CHECK(a.month >= 1 && a.month <= 12 && a.day >= 1 && a.day <= 31, text);
  if (time)
    FUZZ_CHECK(a.hour >= 0 && a.hour <= 23 && a.minute >= 0 && a.minute <= 59 && a.second >= 0 && a.second <= 59 &&
                   a.nanosecond == 0,
               text);
}

// Linear search by string equality.
bool listed(const char* const* list, std::size_t n, const char* tag) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::strcmp(list[i], tag) == 0) return true;
  return false;
}

// Formats the value and reads it back with the same profile.
void check_round_trip(const std::string& method, const LocaleCase& loc, unsigned length, bool window, const Answer& a,
                      const std::string& profile) {
  // Nothing is checked without a value or for a locale whose threshold is 0.
  if (!a.has_value || loc.first_full_year == 0) return;
  const auto& r = registry();
  std::string ln = kLengths[length];
  // Both results start as errors, so a value that never gets formatted or parsed fails the checks
  // below.
  FormatResult<std::string> written = velmo::unexpected(I18nError("", ""));
  FormatResult<std::string> again = velmo::unexpected(I18nError("", ""));
  bool date = method != "time";
  if (date) {
    // Dates round-trip only for years from the locale's threshold to 9999. The short length also
    // needs the -1950 window and a year in 1951..2048. For example, 1999 at short with the window
    // is checked; 2050 is not.
    bool in_range = a.year >= loc.first_full_year && a.year <= 9999;
    bool short_ok = window && a.year >= 1951 && a.year <= 2048;
    if (!in_range || (length == 0 && !short_ok)) return;
  }
  if (method == "date") {
    written = format_date_value(r.date, loc.tag, "year_month_day-" + ln, static_cast<int32_t>(a.year),
                                static_cast<uint8_t>(a.month), static_cast<uint8_t>(a.day));
    if (written) again = parse_date_json(r, loc.tag, profile, *written);
  } else if (method == "time") {
    // Time round trips cover only short and medium, and only locales in kTimeRoundTrip.
    if (length == 2 || !listed(kTimeRoundTrip, std::size(kTimeRoundTrip), loc.tag)) return;
    written = format_time_value(r.time, loc.tag, ln, static_cast<uint8_t>(a.hour), static_cast<uint8_t>(a.minute),
                                static_cast<uint8_t>(a.second), 0);
    if (written) again = parse_time_json(r, loc.tag, profile, *written);
  } else {
    // Date-time round trips cover only medium, and only locales in kDateTimeRoundTrip.
    if (length != 1 || !listed(kDateTimeRoundTrip, std::size(kDateTimeRoundTrip), loc.tag)) return;
    written = format_datetime_value(r.datetime, loc.tag, ln, static_cast<int32_t>(a.year),
                                    static_cast<uint8_t>(a.month), static_cast<uint8_t>(a.day),
                                    static_cast<uint8_t>(a.hour), static_cast<uint8_t>(a.minute),
                                    static_cast<uint8_t>(a.second), 0, "", 0, 0);
    if (written) again = parse_datetime_json(r, loc.tag, profile, *written);
  }
  FUZZ_CHECK(written.has_value(), written ? "" : written.error().message);
  FUZZ_CHECK(again.has_value(), again ? "" : again.error().message);
  Answer back = read_answer(*again);
  // An ambiguous answer caused by a month name is accepted without comparing it.
  if (back.state == "ambiguous" && back.error == "ambiguous_month_name") return;
  FUZZ_CHECK(back == a, std::string(loc.tag) + " " + profile + ": " + *written + " -> " + *again);
}

// Splits on U+001F into at most n pieces, and the last piece keeps the rest of the text, further
// separators included. Missing pieces are empty. For example, "12\x1f5" with n 3 gives "12", "5"
// and "".
std::vector<std::optional<std::string_view>> split_segments(std::string_view text, std::size_t n) {
  std::vector<std::optional<std::string_view>> out;
  while (out.size() + 1 < n) {
    std::size_t cut = text.find('\x1f');
    if (cut == std::string_view::npos) break;
    out.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  out.emplace_back(text);
  while (out.size() < n) out.emplace_back(std::string_view());
  // A lone U+0018 stands for a segment the form does not have.
  for (auto& s : out)
    if (s == "\x18") s.reset();
  return out;
}

// Turns an absent segment into an empty view for the parameters that take plain text. Only the
// trailing time segments are passed on as optional.
std::string_view seg(const std::optional<std::string_view>& s) { return s ? *s : std::string_view(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  // The first two bytes choose the locale and the case. Text that is not valid UTF-8 returns -1,
  // which tells libFuzzer to keep the input out of the corpus.
  const LocaleCase& loc = kLocales[velmo::fuzz::take_choice(text, kLocaleCount)];
  unsigned pick = velmo::fuzz::take_choice(text, 36);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  // pick runs 0..35. method = pick % 6, where 0..2 are text and 3..5 are segments, with method % 3
  // giving date, time or datetime. length = (pick / 6) % 3, and window = pick >= 18. For example,
  // pick 25 gives method 1 (time text), length 1 (medium) and window true.
  unsigned method = pick % 6, length = (pick / 6) % 3;
  bool window = pick / 18 != 0;
  const auto& r = registry();
  std::string ln = kLengths[length];
  // Time (method % 3 == 1) has no -1950 profiles, so the window is dropped for it.
  std::string tail = window && method % 3 != 1 ? "-1950" : "";
  FormatResult<std::string> out = velmo::unexpected(I18nError("", ""));
  switch (method) {
    case 0: out = parse_date_json(r, loc.tag, ln + "-text" + tail, text); break;
    case 1: out = parse_time_json(r, loc.tag, ln + "-text", text); break;
    case 2: out = parse_datetime_json(r, loc.tag, ln + "-text" + tail, text); break;
    case 3: {
      auto s = split_segments(text, 3);
      out = parse_date_segments_json(r, loc.tag, ln + "-segments" + tail, seg(s[0]), seg(s[1]), seg(s[2]));
      break;
    }
    case 4: {
      auto s = split_segments(text, 4);
      out = parse_time_segments_json(r, loc.tag, ln + "-segments", seg(s[0]), seg(s[1]), s[2], s[3]);
      break;
    }
    default: {
      auto s = split_segments(text, 7);
      out = parse_datetime_segments_json(r, loc.tag, ln + "-segments" + tail, seg(s[0]), seg(s[1]), seg(s[2]),
                                         seg(s[3]), seg(s[4]), s[5], s[6]);
      break;
    }
  }
  // Only the locale data may refuse (a calendar that typed dates cannot use).
  if (!out) {
    // A refusal must still carry an error code.
    FUZZ_CHECK(out.error().code != std::string_view(), out.error().message);
    return 0;
  }
  Answer a = read_answer(*out);
  // Date ranges apply to every method except time, and time ranges to every method except date, so
  // datetime gets both.
  check_ranges(a, method % 3 != 1, method % 3 != 0, *out);
  static const char* const kMethods[] = {"date", "time", "datetime"};
  // Only the text methods round-trip, reading the formatted value back with the same profile used
  // to parse the input.
  if (method < 3) check_round_trip(kMethods[method], loc, length, window, a, ln + "-text" + tail);
  return 0;
}
