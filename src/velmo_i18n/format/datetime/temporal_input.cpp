/*
 * Reads a user's typed date or time against a TemporalLayout and turns it into checked values and
 * a JSON verdict. Text goes either whole through parse_date_text, which matches literals and reads
 * fields in turn, or piece by piece through the segment readers; both yield a TemporalFieldMap of
 * ASCII field texts or a TemporalIssue. validate_date_fields and validate_time_fields then
 * range-check that map, expanding two-digit years and converting dates through a DateSystem
 * (proleptic Gregorian arithmetic, or a cloned ICU calendar behind a mutex). combine_datetime
 * merges both checks, and the *_json functions write any result as state, value or null, and
 * issue.
 */
#include "velmo_i18n/format/datetime/temporal_input.h"

#include <algorithm>
#include <mutex>

#include "platform/json/writer.h"
#include "platform/unicode/utf8.h"
#include "velmo_i18n/format/datetime/messages.h"

namespace velmo::i18n {
namespace issue = temporal_issue;
namespace {

// Incomplete is used where the text stops short (an empty field, an unfinished separator, too few
// year digits); Invalid is used where what was typed is wrong.
TemporalIssue incomplete(std::string_view name) { return {ParseState::Incomplete, name}; }
TemporalIssue invalid(std::string_view name) { return {ParseState::Invalid, name}; }

// Embeddings and overrides (U+202A..U+202E) and isolates (U+2066..U+2069); these refuse the input,
// whereas the text is otherwise run through strip_bidi_marks before reading.
bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool has_bidi_control(std::string_view text) {
  // decode advances i past each UTF-8 sequence, so the loop steps one code point at a time.
  for (std::size_t i = 0; i < text.size();)
    if (is_bidi_control(utf8::decode(text, i))) return true;
  return false;
}

// The blanks that keyboards and locales put between fields.
bool is_blank(char32_t c) { return c == 0x20 || c == 0xA0 || c == 0x202F; }

enum class LiteralMatch { Matched, Unfinished, Wrong };

// Matches `literal` at the start of `rest` and consumes it. A blank of the
// literal is matched by any one typed blank; every other character exactly.
LiteralMatch match_literal(std::string_view& rest, std::string_view literal) {
  // i walks the literal and j the typed text, both in bytes, comparing one code point per step;
  // substituted records that a typed blank differed from the literal's blank, for example a space
  // typed for a narrow no-break space.
  std::size_t i = 0, j = 0;
  bool substituted = false;
  while (i < literal.size()) {
    // The typed text ends inside the literal, for example "." against the literal ". ", so partial
    // typing is reported as Unfinished rather than Wrong.
    if (j >= rest.size()) return LiteralMatch::Unfinished;
    std::size_t li = i, rj = j;
    char32_t lc = utf8::decode(literal, i);
    char32_t rc = utf8::decode(rest, j);
    // A literal blank accepts any of the three blanks; any other literal character must match the
    // typed one byte for byte, so "/" against "-" is Wrong.
    if (is_blank(lc) ? !is_blank(rc) : literal.substr(li, i - li) != rest.substr(rj, j - rj))
      return LiteralMatch::Wrong;
    substituted = substituted || literal.substr(li, i - li) != rest.substr(rj, j - rj);
  }
  // Where a blank stood in for another, one more blank after the literal is
  // a wrong separator (as it was before any stand-in was allowed).
  if (substituted && j < rest.size()) {
    // Steps back over UTF-8 continuation bytes to the start of the literal's last code point, so
    // that code point is decoded whole.
    std::size_t last = literal.size() - 1;
    while (last > 0 && utf8::is_continuation(static_cast<unsigned char>(literal[last]))) --last;
    std::size_t li = last, rj = j;
    // Example: for the literal U+202F with two typed spaces, the first space substitutes and the
    // second makes the match Wrong; for a typed U+202F followed by a space, substituted stays
    // false and the extra space is left for the next reader.
    if (is_blank(utf8::decode(literal, li)) && is_blank(utf8::decode(rest, rj))) return LiteralMatch::Wrong;
  }
  // Only a full match consumes text; Unfinished and Wrong leave rest untouched.
  rest.remove_prefix(j);
  return LiteralMatch::Matched;
}

Status<TemporalIssue> apply_literal(std::string_view& rest, std::string_view literal) {
  switch (match_literal(rest, literal)) {
    case LiteralMatch::Matched: return Ok{};
    case LiteralMatch::Unfinished: return unexpected(incomplete(issue::kUnfinishedDateSeparator));
    case LiteralMatch::Wrong: return unexpected(invalid(issue::kWrongDateSeparator));
  }
  return Ok{};
}

// The longest name that starts the text (the first in table order on a tie).
template <class Entry, class NameOf>
const Entry* longest_prefix(std::span<const Entry> entries, std::string_view text, NameOf name_of) {
  // The strict > keeps the earlier entry when lengths are equal; empty names are skipped because
  // every text starts with them. The result points into entries, or is null when no name starts
  // the text.
  const Entry* best = nullptr;
  for (const auto& e : entries) {
    std::string_view name = name_of(e);
    if (name.empty() || !text.starts_with(name)) continue;
    if (!best || name.size() > name_of(*best).size()) best = &e;
  }
  return best;
}

// Years take up to five digits, a month two digits or a name depending on month_numeric, a day
// period a word from its table, and every other kind two digits.
Expected<FieldRead, TemporalIssue> read_field(const TemporalLayout& layout, TemporalFieldKind kind,
                                              std::string_view text, const NumberSymbols& symbols) {
  switch (kind) {
    case TemporalFieldKind::Year: return read_digit_field(text, symbols, 5);
    case TemporalFieldKind::Month:
      if (layout.month_numeric) return read_digit_field(text, symbols, 2);
      return read_month_name(layout.month_names, text);
    case TemporalFieldKind::DayPeriod: return read_day_period(layout.day_periods, text);
    default: return read_digit_field(text, symbols, 2);
  }
}

// A small decimal of ASCII digits, or nothing when it does not fit `limit`.
std::optional<int64_t> small_number(std::string_view digits, int64_t limit) {
  // Returns as soon as the value passes limit, so long input cannot overflow: with limit 255,
  // "300" stops at 300 and gives nothing, while "0255" gives 255. Empty input gives 0, and the
  // digits must already be ASCII.
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > limit) return std::nullopt;
  }
  return v;
}

// A name segment: bidi controls refused, marks removed, one name, nothing after it.
template <class Read>
Expected<std::string, TemporalIssue> read_name_segment(std::string_view segment, std::string_view trailing, Read read) {
  // Controls are refused on the raw segment; the reader then sees the stripped copy, and the text
  // it returns is an owned string that outlives clean.
  if (has_bidi_control(segment)) return unexpected(invalid(issue::kBidiControl));
  std::string clean = strip_bidi_marks(segment);
  auto got = read(std::string_view(clean));
  VELMO_TRY(got);
  if (!got->rest.empty()) return unexpected(invalid(trailing));
  return std::move(got->text);
}

class GregorianSystem final : public DateSystem {
 public:
  std::optional<locale::IsoDate> to_iso(int32_t year, int32_t month, int32_t day) const override {
    // A zero last day is taken as no such month; otherwise the day must lie in 1..last, so 30
    // February gives nothing.
    uint8_t last = locale::days_in_month(year, month);
    if (last == 0 || day < 1 || day > last) return std::nullopt;
    return locale::IsoDate{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
  }
  // Gregorian and ISO years coincide, so two-digit expansion needs no search for this system.
  int64_t year_of_iso(int64_t iso_year) const override { return iso_year; }
  bool is_gregorian() const override { return true; }
};

class IcuSystem final : public DateSystem {
 public:
  // The clone passed in is owned here, so later conversions never touch the caller's calendar.
  explicit IcuSystem(std::unique_ptr<icu::Calendar> calendar) : calendar_(std::move(calendar)) {
    // Typed years count in the era of the layout's sample date.
    auto sample = locale::iso_to_calendar_date(*calendar_, locale::IsoDate{1987, 11, 23});
    // If the calendar cannot convert the sample, era 0 is used.
    era_ = sample ? sample->era : 0;
  }
  std::optional<locale::IsoDate> to_iso(int32_t year, int32_t month, int32_t day) const override {
    // The const methods pass the owned calendar to conversion helpers by non-const reference, so
    // the mutex keeps concurrent callers of one shared system from using it at the same time.
    std::lock_guard<std::mutex> lock(mutex_);
    return locale::calendar_date_to_iso(*calendar_, era_, year, month, day);
  }
  int64_t year_of_iso(int64_t iso_year) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    // 1 July stands for the whole ISO year; if the conversion fails, the ISO year itself is
    // returned.
    auto f = locale::iso_to_calendar_date(*calendar_, locale::IsoDate{iso_year, 7, 1});
    return f ? f->year : iso_year;
  }

 private:
  std::unique_ptr<icu::Calendar> calendar_;
  int32_t era_ = 0;
  mutable std::mutex mutex_;
};

// The ISO year of a typed calendar date; when the day does not exist, that
// of the month's first day, or of the year's.
std::optional<int64_t> iso_year_near(const DateSystem& calendar, int32_t year, int32_t month, int32_t day) {
  // Example: day 30 in a month of 29 days falls back to that month's day 1, and a month the
  // calendar lacks falls back to month 1, day 1.
  if (auto d = calendar.to_iso(year, month, day)) return d->year;
  if (auto d = calendar.to_iso(year, month, 1)) return d->year;
  if (auto d = calendar.to_iso(year, 1, 1)) return d->year;
  return std::nullopt;
}

int64_t first_year_ending_in(int64_t from, int64_t two_digits) {
  // Gives the smallest year not below from whose last two digits are two_digits (0..99); the + 100
  // and the second % 100 keep the step non-negative when the remainder is negative. Example: 1950
  // and 23 give 1950 + 73 = 2023, and 1950 and 75 give 1975.
  return from + (((two_digits - from % 100) % 100) + 100) % 100;
}

// A two-digit year: the earliest calendar year ending in those digits whose
// typed date falls in the ISO years start..start+99. In the Gregorian
// calendar that is the year of the window itself.
int64_t expand_two_digit_year(const DateSystem& calendar, int64_t digits, int32_t start, int32_t month, int32_t day) {
  int64_t plain = first_year_ending_in(start, digits);
  if (calendar.is_gregorian()) return plain;
  // The calendar years at the window's ends are widened by one on each side, because a calendar
  // year need not line up with an ISO year; candidates ending in the digits are then tried 100
  // years apart.
  int64_t low = calendar.year_of_iso(start) - 1, high = calendar.year_of_iso(int64_t{start} + 99) + 1;
  for (int64_t y = first_year_ending_in(low, digits); y <= high; y += 100) {
    // Candidates outside int32 cannot be passed to to_iso, so they are skipped.
    if (y < INT32_MIN || y > INT32_MAX) continue;
    auto iso = iso_year_near(calendar, static_cast<int32_t>(y), month, day);
    if (iso && *iso >= start && *iso <= int64_t{start} + 99) return y;
  }
  // No candidate landed in the window, so the Gregorian-style answer is used.
  return plain;
}

void write_date_members(json::Writer& w, const DateValue& d) {
  // Appends members to an object the caller has opened; no braces are written here.
  write_year_field(w, d.year);
  w.key("month");
  w.uint(d.month);
  w.key("day");
  w.uint(d.day);
}

void write_time_members(json::Writer& w, const TimeValue& t) {
  w.key("hour");
  w.uint(t.hour);
  w.key("minute");
  w.uint(t.minute);
  w.key("second");
  w.uint(t.second);
  w.key("nanosecond");
  w.uint(t.nanosecond);
}

// write_value runs only when has_value is true, so callers may dereference their optional inside
// it; the output is the state, then value as an object or null, then the issue.
template <class WriteValue>
std::string result_json(ParseState state, std::string_view issue_name, bool has_value, WriteValue write_value) {
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  w.begin_object();
  write_parse_state(w, state);
  w.key("value");
  if (has_value) {
    w.begin_object();
    write_value(w);
    w.end_object();
  } else {
    w.null();
  }
  write_issue_field(w, issue_name);
  w.end_object();
  return out;
}

}  // namespace

std::shared_ptr<const DateSystem> gregorian_date_system() {
  // A function-local static is initialised once even under concurrent first calls, so every caller
  // shares one instance.
  static const std::shared_ptr<const DateSystem> system = std::make_shared<GregorianSystem>();
  return system;
}

std::shared_ptr<const DateSystem> date_system_of(const icu::Calendar& calendar) {
  std::string_view type = calendar.getType();
  // These two types get the shared Gregorian system; any other type gets its own clone, which
  // IcuSystem takes ownership of.
  if (type == "gregorian" || type == "iso8601") return gregorian_date_system();
  return std::make_shared<IcuSystem>(std::unique_ptr<icu::Calendar>(calendar.clone()));
}

Expected<FieldRead, TemporalIssue> read_digit_field(std::string_view text, const NumberSymbols& symbols,
                                                    std::size_t most) {
  // Empty text is Incomplete rather than Invalid, so a field not yet typed is not an error.
  if (text.empty()) return unexpected(incomplete(issue::kMissingDateField));
  std::string digits;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    char32_t c = utf8::decode(text, next);
    // A digit is any code point in symbols.digits, and its position there becomes the ASCII digit,
    // so locale numerals are stored as ASCII.
    auto it = std::find(symbols.digits.begin(), symbols.digits.end(), c);
    if (it == symbols.digits.end()) break;
    // This is checked before appending, so with most 2 the text "123" fails on its third digit
    // rather than stopping after two.
    if (digits.size() == most) return unexpected(invalid(issue::kDateFieldTooLong));
    digits += static_cast<char>('0' + (it - symbols.digits.begin()));
    i = next;
  }
  // Text remains, but it does not start with a locale digit.
  if (digits.empty()) return unexpected(invalid(issue::kForeignOrInvalidDigit));
  return FieldRead{std::move(digits), text.substr(i)};
}

Expected<FieldRead, TemporalIssue> read_month_name(std::span<const MonthNameEntry> names, std::string_view text) {
  const auto* best = longest_prefix(names, text, [](const MonthNameEntry& e) -> std::string_view { return e.name; });
  // No name matched: empty text is still Incomplete, and anything else is an unknown name.
  if (!best) return unexpected(text.empty() ? incomplete(issue::kMissingMonthName) : invalid(issue::kUnknownMonthName));
  if (best->months.size() != 1) return unexpected(TemporalIssue{ParseState::Ambiguous, issue::kAmbiguousMonthName});
  // The month number is stored as decimal text, so an entry for month 5 gives "5", and named and
  // numeric months are validated the same way.
  return FieldRead{std::to_string(best->months[0]), text.substr(best->name.size())};
}

Expected<FieldRead, TemporalIssue> read_day_period(std::span<const DayPeriodEntry> periods, std::string_view text) {
  const auto* best = longest_prefix(periods, text, [](const DayPeriodEntry& e) -> std::string_view { return e.text; });
  if (!best) return unexpected(text.empty() ? incomplete(issue::kMissingDayPeriod) : invalid(issue::kUnknownDayPeriod));
  // Only the pm flag is kept; validate_time_fields compares the stored text with "pm".
  return FieldRead{best->pm ? "pm" : "am", text.substr(best->text.size())};
}

TemporalParseOutcome parse_date_text(const TemporalLayout& layout, std::string_view text,
                                     const NumberSymbols& symbols) {
  // Controls are checked on the raw text; reading then runs on the stripped copy, which rest
  // views.
  if (has_bidi_control(text)) return unexpected(invalid(issue::kBidiControl));
  std::string clean = strip_bidi_marks(text);
  std::string_view rest = clean;
  // layout.literals has one more entry than layout.fields, so literals[0] comes before the first
  // field and literals[i + 1] follows field i. Each step consumes its part or returns the first
  // issue met, so a partly typed text stops at the first short field as Incomplete.
  VELMO_TRY(apply_literal(rest, layout.literals[0]));
  TemporalFieldMap fields;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    auto kind = layout.fields[i];
    VELMO_TRY_ASSIGN(FieldRead got, read_field(layout, kind, rest, symbols));
    fields[static_cast<std::size_t>(kind)] = std::move(got.text);
    rest = got.rest;
    VELMO_TRY(apply_literal(rest, layout.literals[i + 1]));
  }
  // Every literal and field matched, but typed text is left over.
  if (!rest.empty()) return unexpected(invalid(issue::kTrailingTemporalInput));
  return fields;
}

Expected<std::string, TemporalIssue> read_digit_segment(std::string_view text, const NumberSymbols& symbols,
                                                        std::size_t most) {
  // Unlike read_digit_field, this needs the whole segment to be digits; anything after them is
  // foreign_or_invalid_digit.
  if (has_bidi_control(text)) return unexpected(invalid(issue::kBidiControl));
  std::string clean = strip_bidi_marks(text);
  VELMO_TRY_ASSIGN(FieldRead got, read_digit_field(clean, symbols, most));
  if (!got.rest.empty()) return unexpected(invalid(issue::kForeignOrInvalidDigit));
  return std::move(got.text);
}

TemporalParseOutcome parse_date_segments(const TemporalLayout& layout, const NumberSymbols& symbols,
                                         std::string_view year, std::string_view month, std::string_view day) {
  TemporalFieldMap fields;
  // Segments fill fixed slots: 0 year, 1 month, 2 day; parse_time_segments uses 3 to 6 for hour,
  // minute, second and day period.
  VELMO_TRY_ASSIGN(fields[0], read_digit_segment(year, symbols, 5));
  // Digits are tried first even for a layout of month names, so "3" is accepted either way; only a
  // name layout falls back to reading a name.
  auto numeric = read_digit_segment(month, symbols, 2);
  if (numeric) {
    fields[1] = std::move(*numeric);
  } else if (layout.month_numeric) {
    return unexpected(numeric.error());
  } else {
    VELMO_TRY_ASSIGN(fields[1], read_name_segment(month, issue::kTrailingMonthInput, [&](std::string_view t) {
                       return read_month_name(layout.month_names, t);
                     }));
  }
  VELMO_TRY_ASSIGN(fields[2], read_digit_segment(day, symbols, 2));
  return fields;
}

TemporalParseOutcome parse_time_segments(const TemporalLayout& layout, const NumberSymbols& symbols,
                                         std::string_view hour, std::string_view minute,
                                         std::optional<std::string_view> second,
                                         std::optional<std::string_view> day_period) {
  TemporalFieldMap fields;
  VELMO_TRY_ASSIGN(fields[3], read_digit_segment(hour, symbols, 2));
  VELMO_TRY_ASSIGN(fields[4], read_digit_segment(minute, symbols, 2));
  if (layout.has(TemporalFieldKind::Second)) {
    // An absent second is Incomplete, while a present but empty one goes to the digit reader and
    // returns missing_date_field; without seconds in the layout, an empty second is ignored and
    // only text in it is refused.
    if (!second) return unexpected(incomplete(issue::kMissingSecond));
    VELMO_TRY_ASSIGN(fields[5], read_digit_segment(*second, symbols, 2));
  } else if (second && !second->empty()) {
    return unexpected(invalid(issue::kUnexpectedSecond));
  }
  if (layout.has(TemporalFieldKind::DayPeriod)) {
    if (!day_period) return unexpected(incomplete(issue::kMissingDayPeriod));
    VELMO_TRY_ASSIGN(fields[6], read_name_segment(*day_period, issue::kTrailingDayPeriodInput, [&](std::string_view t) {
                       return read_day_period(layout.day_periods, t);
                     }));
  } else if (day_period && !day_period->empty()) {
    return unexpected(invalid(issue::kUnexpectedDayPeriod));
  }
  return fields;
}

DateParseResult validate_date_fields(const TemporalFieldMap& fields, std::optional<int32_t> two_digit_year_start,
                                     const DateSystem& calendar) {
  auto fail = [](ParseState state, std::string_view name) { return DateParseResult{state, name, std::nullopt}; };
  if (!fields[0]) return fail(ParseState::Incomplete, issue::kMissingTemporalField);
  const std::string& year_text = *fields[0];
  // A year of 1 or 3 digits counts as still being typed, 2 digits need a window, and 4 or 5 are
  // taken as given. Example: "98" with start 1950 becomes 1998.
  if (year_text.size() == 1 || year_text.size() == 3 || (year_text.size() == 2 && !two_digit_year_start))
    return fail(ParseState::Incomplete, issue::kYearRequiresFourDigits);
  if (!fields[1] || !fields[2]) return fail(ParseState::Incomplete, issue::kMissingTemporalField);
  // The caps bound the later casts: the year stays within int32, and month and day within 255.
  auto year = small_number(year_text, INT32_MAX);
  auto month = small_number(*fields[1], 255);
  auto day = small_number(*fields[2], 255);
  if (!year || !month || !day) return fail(ParseState::Invalid, issue::kDateFieldOutOfRange);
  int64_t y = *year;
  if (year_text.size() == 2)
    y = expand_two_digit_year(calendar, *year, *two_digit_year_start, static_cast<int32_t>(*month),
                              static_cast<int32_t>(*day));
  // Expansion can add up to 99 to the window start, so the year is checked against int32 again.
  if (y > INT32_MAX) return fail(ParseState::Invalid, issue::kDateFieldOutOfRange);
  auto iso = calendar.to_iso(static_cast<int32_t>(y), static_cast<int32_t>(std::min<int64_t>(*month, 99)),
                             static_cast<int32_t>(*day));
  if (!iso) return fail(ParseState::Invalid, issue::kInvalidDate);
  // Only ISO years 1..9999 are accepted, whatever the calendar.
  if (iso->year < 1 || iso->year > 9999) return fail(ParseState::Invalid, issue::kDateOutOfRange);
  return DateParseResult{ParseState::Valid, {}, DateValue{static_cast<int32_t>(iso->year), iso->month, iso->day}};
}

TimeParseResult validate_time_fields(const TemporalFieldMap& fields) {
  auto fail = [](ParseState state, std::string_view name) { return TimeParseResult{state, name, std::nullopt}; };
  // Slots 3, 4 and 5 hold hour, minute and second: hour and minute must be present, and a missing
  // second counts as 0.
  std::optional<int64_t> values[3];
  for (int i = 0; i < 3; ++i) {
    const auto& text = fields[3 + i];
    if (!text) {
      if (i < 2) return fail(ParseState::Incomplete, issue::kMissingTemporalField);
      values[i] = 0;
      continue;
    }
    values[i] = small_number(*text, 255);
    if (!values[i]) return fail(ParseState::Invalid, issue::kTimeFieldOutOfRange);
  }
  int64_t hour = *values[0];
  // With a day period the hour is on a 12-hour clock: 12 maps to 0 and pm adds 12, so 12 am is 0,
  // 12 pm is 12 and 1 pm is 13.
  if (fields[6]) {
    if (hour < 1 || hour > 12) return fail(ParseState::Invalid, issue::kHourOutOfRange);
    if (hour == 12) hour = 0;
    if (*fields[6] == "pm") hour += 12;
  } else if (hour > 23) {
    return fail(ParseState::Invalid, issue::kTimeFieldOutOfRange);
  }
  if (*values[1] > 59 || *values[2] > 59) return fail(ParseState::Invalid, issue::kTimeFieldOutOfRange);
  // Typed input never sets nanoseconds, so the value is always 0 here.
  return TimeParseResult{ParseState::Valid, {},
                         TimeValue{static_cast<uint8_t>(hour), static_cast<uint8_t>(*values[1]),
                                   static_cast<uint8_t>(*values[2]), 0}};
}

DateTimeParseResult combine_datetime(const TemporalParseOutcome& outcome, std::optional<int32_t> two_digit_year_start,
                                     const DateSystem& calendar) {
  // The readers' issue wins; otherwise the date is checked before the time, so a map with both
  // faults reports the date's issue.
  if (!outcome) return DateTimeParseResult{outcome.error().state, outcome.error().issue, std::nullopt, std::nullopt};
  auto date = validate_date_fields(*outcome, two_digit_year_start, calendar);
  if (date.state != ParseState::Valid) return DateTimeParseResult{date.state, date.issue, std::nullopt, std::nullopt};
  auto time = validate_time_fields(*outcome);
  if (time.state != ParseState::Valid) return DateTimeParseResult{time.state, time.issue, std::nullopt, std::nullopt};
  return DateTimeParseResult{ParseState::Valid, {}, date.value, time.value};
}

std::string date_parse_result_json(const DateParseResult& r) {
  return result_json(r.state, r.issue, r.value.has_value(), [&](json::Writer& w) { write_date_members(w, *r.value); });
}

std::string time_parse_result_json(const TimeParseResult& r) {
  return result_json(r.state, r.issue, r.value.has_value(), [&](json::Writer& w) { write_time_members(w, *r.value); });
}

std::string datetime_parse_result_json(const DateTimeParseResult& r) {
  // A value object is written only when both parts are present, with the date's members followed
  // by the time's in one flat object.
  return result_json(r.state, r.issue, r.date && r.time, [&](json::Writer& w) {
    write_date_members(w, *r.date);
    write_time_members(w, *r.time);
  });
}

}  // namespace velmo::i18n
