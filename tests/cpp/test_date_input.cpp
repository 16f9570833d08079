// Temporal input over hand-built layouts: layout learning from named parts,
// the text reader with its literal rule (blanks standing in for each other),
// the field readers, the segment readers, the date and time checks and the
// result JSON. The calendar here is our proleptic Gregorian one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmo_i18n/format/datetime/temporal_input.h"
#include "velmo_i18n/format/datetime/temporal_layout.h"

using namespace velmo::i18n;
using FK = TemporalFieldKind;

namespace {

// These are the default ASCII digits for symbols().
constexpr std::array<char32_t, 10> kLatn = {U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9'};
// This is a second digit set, used where a test needs locale digits to differ from ASCII.
constexpr std::array<char32_t, 10> kArab = {0x660, 0x661, 0x662, 0x663, 0x664, 0x665, 0x666, 0x667, 0x668, 0x669};

NumberSymbols symbols(std::array<char32_t, 10> digits = kLatn) {
  // Across the tests only the digit set varies; every other symbol stays fixed.
  return NumberSymbols{".", ",", "-", "", "+", "", "latn", digits, 3, 3};
}

// "Nov 23, 1987": month name, day, year.
TemporalLayout month_name_layout() {
  TemporalLayout l;
  // The literals always hold one entry more than the fields: the text before the first field, the
  // text between each pair of fields, and the text after the last field.
  l.fields = {FK::Month, FK::Day, FK::Year};
  l.literals = {"", " ", ", ", ""};
  l.month_numeric = false;
  // "Jun" and "June" exercise longest-match reading. "Ma" maps to two months, so a name that reads
  // only as "Ma" is ambiguous.
  l.month_names = {{"Jun", {6}}, {"June", {6}}, {"Ma", {3, 5}}, {"Mar", {3}}, {"Nov", {11}}};
  return l;
}

// "23.11.1987"
TemporalLayout numeric_layout() {
  TemporalLayout l;
  l.fields = {FK::Day, FK::Month, FK::Year};
  l.literals = {"", ".", ".", ""};
  return l;
}

// "1:47\u202fPM"
TemporalLayout twelve_hour_layout() {
  TemporalLayout l;
  l.fields = {FK::Hour, FK::Minute, FK::DayPeriod};
  l.literals = {"", ":", "\u202F", ""};
  // The true entry marks the later half of the day: 1 PM reads as 13, and 12 AM reads as 0.
  l.day_periods = {{"AM", false}, {"PM", true}};
  return l;
}

// "13:47:59"
TemporalLayout seconds_layout() {
  TemporalLayout l;
  l.fields = {FK::Hour, FK::Minute, FK::Second};
  l.literals = {"", ":", ":", ""};
  return l;
}

std::string date_json(const TemporalLayout& l, std::string_view text, std::optional<int32_t> start = std::nullopt) {
  auto fields = parse_date_text(l, text, symbols());
  // A parse failure carries only its state and issue, so it is wrapped into a result with no
  // value. Both paths then go through the same serializer. start is the first year of the
  // two-digit window; without it, years need four digits.
  DateParseResult r = fields ? validate_date_fields(*fields, start, *gregorian_date_system())
                             : DateParseResult{fields.error().state, fields.error().issue, std::nullopt};
  return date_parse_result_json(r);
}

std::string time_json(const TemporalLayout& l, std::string_view text) {
  auto fields = parse_date_text(l, text, symbols());
  TimeParseResult r = fields ? validate_time_fields(*fields)
                             : TimeParseResult{fields.error().state, fields.error().issue, std::nullopt};
  return time_parse_result_json(r);
}

std::string issue(std::string_view state, std::string_view name) {
  // The key order state, value, error must match the serializer byte for byte, because the tests
  // compare whole strings.
  return "{\"state\":\"" + std::string(state) + "\",\"value\":null,\"error\":\"" + std::string(name) + "\"}";
}

std::string date(int y, int m, int d) {
  return "{\"state\":\"valid\",\"value\":{\"year\":" + std::to_string(y) + ",\"month\":" + std::to_string(m) +
         ",\"day\":" + std::to_string(d) + "},\"error\":null}";
}

std::string time(int h, int m, int s) {
  // The nanosecond is always 0, since none of these layouts has a fraction field.
  return "{\"state\":\"valid\",\"value\":{\"hour\":" + std::to_string(h) + ",\"minute\":" + std::to_string(m) +
         ",\"second\":" + std::to_string(s) + ",\"nanosecond\":0},\"error\":null}";
}

TEST(TemporalLayout, LearnsFieldsAndLiteralsFromParts) {
  // "Nov 23, 1987 AD": the era stays inside the last literal.
  std::string text = "Nov 23, 1987 AD";
  // The parts are given out of order; the expected fields follow their byte offsets (month 0, day
  // 4, year 8). The era at 13..15 is not an editable field, so its text joins the gap 12..15 and
  // becomes the last literal " AD".
  std::vector<TemporalPart> parts = {{"year", 8, 12}, {"month", 0, 3}, {"day", 4, 6}, {"era", 13, 15}};
  auto l = learn_temporal_layout(text, parts, symbols(), "p");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->fields, (std::vector<FK>{FK::Month, FK::Day, FK::Year}));
  EXPECT_EQ(l->literals, (std::vector<std::string>{"", " ", ", ", " AD"}));
  EXPECT_FALSE(l->month_numeric);
}

TEST(TemporalLayout, RefusesWhatCannotBeTyped) {
  struct Case {
    std::string text;
    std::vector<TemporalPart> parts;
    std::string_view code, message;
  };
  // The cases are: a weekday field that is refused; an era alone, which leaves nothing to edit;
  // the parts 0..2 and 2..4, which touch with no literal between them; the parts 0..3 and 2..5,
  // which overlap; and a part ending at 3 in a two-byte text.
  const Case cases[] = {
      {"Mon 23", {{"weekday", 0, 3}, {"day", 4, 6}}, "I18N_TEMPORAL_INPUT_UNSUPPORTED",
       "temporal profile \"p\" needs the unsupported field \"weekday\""},
      {"AD", {{"era", 0, 2}}, "I18N_TEMPORAL_INPUT_UNSUPPORTED", "temporal profile \"p\" resolved no editable fields"},
      {"1123", {{"month", 0, 2}, {"day", 2, 4}}, "I18N_TEMPORAL_INPUT_UNSUPPORTED",
       "temporal profile \"p\" has no visible separator between fields"},
      {"11/23", {{"month", 0, 3}, {"day", 2, 5}}, "I18N_TEMPORAL_INPUT_DATA",
       "temporal profile \"p\" returned overlapping or invalid parts"},
      {"11", {{"month", 0, 3}}, "I18N_TEMPORAL_INPUT_DATA", "temporal profile \"p\" returned overlapping or invalid parts"},
  };
  for (const auto& c : cases) {
    auto l = learn_temporal_layout(c.text, c.parts, symbols(), "p");
    ASSERT_FALSE(l) << c.text;
    EXPECT_EQ(l.error().code, c.code);
    EXPECT_EQ(l.error().message, c.message);
  }
}

TEST(TemporalLayout, MonthOfLocaleDigitsIsNumeric) {
  // Each of these digits takes two bytes in UTF-8, so the parts use byte offsets: the day 0..4,
  // the slash at 4, the month 5..9.
  std::string text = "\u0662\u0663/\u0661\u0661";
  std::vector<TemporalPart> parts = {{"day", 0, 4}, {"month", 5, 9}};
  EXPECT_TRUE(learn_temporal_layout(text, parts, symbols(kArab), "p")->month_numeric);
  // With ASCII symbols the same month text does not read as digits, so the month is not numeric.
  EXPECT_FALSE(learn_temporal_layout(text, parts, symbols(), "p")->month_numeric);
}

TEST(TemporalLayout, CalendarAdmission) {
  // Each of these calendar types is refused with the same code.
  for (std::string_view type : {"chinese", "dangi", "hebrew", "islamic", "islamic-rgsa", "japanese", "roc"})
    EXPECT_EQ(check_input_calendar(type, "p").error().code, "I18N_DATE_INPUT_CALENDAR") << type;
  // The message names the calendar by its internal name, not by the type string that was passed.
  EXPECT_EQ(check_input_calendar("islamic-rgsa", "p").error().message,
            "date profile \"p\" needs explicit era or leap-month fields for calendar HijriSimulatedMecca");
  for (std::string_view type : {"gregorian", "iso8601", "buddhist", "persian", "coptic", "ethiopic",
                                "ethiopic-amete-alem", "indian", "islamic-civil", "islamic-tbla", "islamic-umalqura"})
    EXPECT_TRUE(check_input_calendar(type, "p")) << type;
}

TEST(DateText, MonthNameLayout) {
  auto l = month_name_layout();
  // A prefix that could still grow into a valid date is "incomplete"; text that no longer can is
  // "invalid". "Nov" is incomplete because the " " after the month is still owed. "10000" has a
  // valid length but is out of range, while six digits are too long. Bidi marks are accepted at
  // the ends but refused inside a field.
  const std::pair<std::string_view, std::string> cases[] = {
      {"", issue("incomplete", "missing_month_name")},
      {"Nov", issue("incomplete", "unfinished_date_separator")},
      {"Nov 2", issue("incomplete", "unfinished_date_separator")},
      {"Nov 23,", issue("incomplete", "unfinished_date_separator")},
      {"Nov 23, ", issue("incomplete", "missing_date_field")},
      {"Nov 23, 1987", date(1987, 11, 23)},
      {"Nov 23, 1987 ", issue("invalid", "trailing_temporal_input")},
      {"Nov 23; 1987", issue("invalid", "wrong_date_separator")},
      {"nov 23, 1987", issue("invalid", "unknown_month_name")},
      {"June 1, 2024", date(2024, 6, 1)},   // the longer name wins over "Jun"
      {"Jun 1, 2024", date(2024, 6, 1)},
      {"Mar 1, 2024", date(2024, 3, 1)},
      {"May 1, 2024", issue("ambiguous", "ambiguous_month_name")},  // "Ma" is the longest match
      {"Nov x, 1987", issue("invalid", "foreign_or_invalid_digit")},
      {"Nov 123, 1987", issue("invalid", "date_field_too_long")},
      {"Nov 23, 123456", issue("invalid", "date_field_too_long")},
      {"Nov 23, 10000", issue("invalid", "date_out_of_range")},
      {"Nov 23, 0000", issue("invalid", "date_out_of_range")},  // year 0 is a real date
      {"Nov 31, 2024", issue("invalid", "invalid_date")},
      {"Nov 23, 987", issue("incomplete", "year_requires_four_digits")},
      {"Nov 23, 87", issue("incomplete", "year_requires_four_digits")},
      {"\u200FNov 23, 1987\u200E", date(1987, 11, 23)},
      {"Nov 23, 19\u206787", issue("invalid", "bidi_control")},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(date_json(l, text), want) << text;
}

TEST(DateText, TwoDigitYearWindowAndLeapDays) {
  auto l = numeric_layout();
  // With the window starting at 1950, two-digit years cover 1950 to 2049: "49" reads as 2049, "50"
  // as 1950, "99" as 1999.
  EXPECT_EQ(date_json(l, "1.1.49", 1950), date(2049, 1, 1));
  EXPECT_EQ(date_json(l, "1.1.50", 1950), date(1950, 1, 1));
  EXPECT_EQ(date_json(l, "1.1.99", 1950), date(1999, 1, 1));
  EXPECT_EQ(date_json(l, "29.2.2024"), date(2024, 2, 29));
  EXPECT_EQ(date_json(l, "29.2.2023"), issue("invalid", "invalid_date"));
  // 1900 is not a leap year but 2000 is: the Gregorian century rule.
  EXPECT_EQ(date_json(l, "29.2.1900"), issue("invalid", "invalid_date"));
  EXPECT_EQ(date_json(l, "29.2.2000"), date(2000, 2, 29));
  EXPECT_EQ(date_json(l, "1.13.2024"), issue("invalid", "invalid_date"));
  EXPECT_EQ(date_json(l, "0.1.2024"), issue("invalid", "invalid_date"));
  EXPECT_EQ(date_json(l, "23."), issue("incomplete", "missing_date_field"));
  // "23" has no "." yet, so the separator is unfinished. "23." has the separator but still lacks
  // the month.
  EXPECT_EQ(date_json(l, "23"), issue("incomplete", "unfinished_date_separator"));
}

TEST(TimeText, TwelveHourLayoutAndTypedBlanks) {
  auto l = twelve_hour_layout();
  // The layout's separator here is U+202F, and a single space or U+00A0 is accepted in its place.
  // Two spaces, or a '-', are wrong separators. A trailing space stands for the whole literal, so
  // the day period is what is missing.
  const std::pair<std::string_view, std::string> cases[] = {
      {"1:05\u202FPM", time(13, 5, 0)},
      {"1:05 PM", time(13, 5, 0)},        // a space for the narrow no-break space
      {"1:05\u00A0PM", time(13, 5, 0)},
      {"1:05  PM", issue("invalid", "wrong_date_separator")},
      {"1:05 ", issue("incomplete", "missing_day_period")},
      {"1:05", issue("incomplete", "unfinished_date_separator")},
      {"1:05-PM", issue("invalid", "wrong_date_separator")},
      {"12:05 AM", time(0, 5, 0)},
      {"12:05 PM", time(12, 5, 0)},
      {"13:05 PM", issue("invalid", "hour_out_of_range")},
      {"0:05 AM", issue("invalid", "hour_out_of_range")},
      {"1:60 AM", issue("invalid", "time_field_out_of_range")},
      {"1:05 pm", issue("invalid", "unknown_day_period")},
      {"1:005 PM", issue("invalid", "date_field_too_long")},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(time_json(l, text), want) << text;
}

TEST(TimeText, ExactLiteralsKeepTheirOldAnswers) {
  // Where the layout's own blank is typed, a second blank is read as before.
  auto l = twelve_hour_layout();
  // With a literal space, "1:05  PM" matches the first space as the separator. The second space
  // then starts the day period text, which names no known period. U+202F is still accepted in
  // place of the space.
  l.literals[2] = " ";
  EXPECT_EQ(time_json(l, "1:05  PM"), issue("invalid", "unknown_day_period"));
  EXPECT_EQ(time_json(l, "1:05\u202FPM"), time(13, 5, 0));
}

TEST(TimeText, TwentyFourHourLayout) {
  auto l = seconds_layout();
  EXPECT_EQ(time_json(l, "23:59:58"), time(23, 59, 58));
  // The hour must stay below 24, so 24:00:00 is out of range.
  EXPECT_EQ(time_json(l, "24:00:00"), issue("invalid", "time_field_out_of_range"));
  EXPECT_EQ(time_json(l, "23:59"), issue("incomplete", "unfinished_date_separator"));
  EXPECT_EQ(time_json(l, "23:59:"), issue("incomplete", "missing_date_field"));
  // Dropping the seconds field means shrinking the literals to fields + 1 as well.
  l.fields = {FK::Hour, FK::Minute};
  l.literals = {"", ":", ""};
  EXPECT_EQ(time_json(l, "23:59"), time(23, 59, 0));
}

TEST(Segments, DateSegments) {
  auto names = month_name_layout();
  auto numeric = numeric_layout();
  auto run = [](const TemporalLayout& l, std::string_view y, std::string_view m, std::string_view d) {
    // The segments arrive as year, month and day, each read on its own with no separators between
    // them. A name layout still takes a numeric month such as "2", but a numeric layout refuses
    // "Nov" as a digit error.
    auto fields = parse_date_segments(l, symbols(), y, m, d);
    DateParseResult r = fields ? validate_date_fields(*fields, std::nullopt, *gregorian_date_system())
                               : DateParseResult{fields.error().state, fields.error().issue, std::nullopt};
    return date_parse_result_json(r);
  };
  EXPECT_EQ(run(numeric, "2024", "2", "29"), date(2024, 2, 29));
  EXPECT_EQ(run(numeric, "2023", "2", "29"), issue("invalid", "invalid_date"));
  EXPECT_EQ(run(numeric, "2024", "Nov", "1"), issue("invalid", "foreign_or_invalid_digit"));
  EXPECT_EQ(run(names, "2024", "Nov", "1"), date(2024, 11, 1));
  EXPECT_EQ(run(names, "2024", "2", "1"), date(2024, 2, 1));
  EXPECT_EQ(run(names, "2024", "Nov ", "1"), issue("invalid", "trailing_month_input"));
  EXPECT_EQ(run(names, "2024", "", "1"), issue("incomplete", "missing_month_name"));
  EXPECT_EQ(run(names, "2024", "May", "1"), issue("ambiguous", "ambiguous_month_name"));
  EXPECT_EQ(run(names, "2024", "N\u202Bov", "1"), issue("invalid", "bidi_control"));
  EXPECT_EQ(run(numeric, "2024", "2", ""), issue("incomplete", "missing_date_field"));
  EXPECT_EQ(run(numeric, "2024", "2", "7x"), issue("invalid", "foreign_or_invalid_digit"));
  // The invalid year is reported, not the empty month and day.
  EXPECT_EQ(run(numeric, "x", "", ""), issue("invalid", "foreign_or_invalid_digit"));
}

TEST(Segments, TimeSegments) {
  auto run = [](const TemporalLayout& l, std::string_view h, std::string_view m, std::optional<std::string_view> s,
                std::optional<std::string_view> p) {
    auto fields = parse_time_segments(l, symbols(), h, m, s, p);
    TimeParseResult r = fields ? validate_time_fields(*fields)
                               : TimeParseResult{fields.error().state, fields.error().issue, std::nullopt};
    return time_parse_result_json(r);
  };
  auto twelve = twelve_hour_layout();
  auto seconds = seconds_layout();
  EXPECT_EQ(run(twelve, "1", "05", std::nullopt, "PM"), time(13, 5, 0));
  EXPECT_EQ(run(twelve, "1", "05", "", "PM"), time(13, 5, 0));
  EXPECT_EQ(run(twelve, "1", "05", "5", "PM"), issue("invalid", "unexpected_second"));
  EXPECT_EQ(run(twelve, "1", "05", std::nullopt, std::nullopt), issue("incomplete", "missing_day_period"));
  EXPECT_EQ(run(twelve, "1", "05", std::nullopt, "PM!"), issue("invalid", "trailing_day_period_input"));
  EXPECT_EQ(run(twelve, "1", "05", std::nullopt, ""), issue("incomplete", "missing_day_period"));
  EXPECT_EQ(run(seconds, "13", "05", std::nullopt, std::nullopt), issue("incomplete", "missing_second"));
  EXPECT_EQ(run(seconds, "13", "05", "09", "PM"), issue("invalid", "unexpected_day_period"));
  EXPECT_EQ(run(seconds, "13", "05", "09", ""), time(13, 5, 9));
  EXPECT_EQ(run(seconds, "7a", "05", "09", std::nullopt), issue("invalid", "foreign_or_invalid_digit"));
  EXPECT_EQ(run(seconds, "", "05", "09", std::nullopt), issue("incomplete", "missing_date_field"));
}

TEST(DateTime, DateIssueComesFirst) {
  TemporalLayout l;
  l.fields = {FK::Day, FK::Month, FK::Year, FK::Hour, FK::Minute};
  l.literals = {"", ".", ".", " ", ":", ""};
  auto run = [&](std::string_view text) {
    // combine_datetime takes the parse result as is, so a parse error passes straight through to
    // the JSON.
    return datetime_parse_result_json(
        combine_datetime(parse_date_text(l, text, symbols()), std::nullopt, *gregorian_date_system()));
  };
  // The date is checked before the time: with both the day and the hour out of range, invalid_date
  // is what gets reported.
  EXPECT_EQ(run("30.2.2024 25:00"), issue("invalid", "invalid_date"));
  EXPECT_EQ(run("29.2.2024 25:00"), issue("invalid", "time_field_out_of_range"));
  // The date alone lacks the " " literal before the hour, so the separator is unfinished.
  EXPECT_EQ(run("29.2.2024"), issue("incomplete", "unfinished_date_separator"));
  EXPECT_EQ(run("29.2.2024 13:05"),
            "{\"state\":\"valid\",\"value\":{\"year\":2024,\"month\":2,\"day\":29,\"hour\":13,\"minute\":5,"
            "\"second\":0,\"nanosecond\":0},\"error\":null}");
}

TEST(DigitFields, LocaleDigitsOnly) {
  auto arab = symbols(kArab);
  // The field reads at most two locale digits and stops at the first non-digit. It returns the
  // digits as ASCII text, plus the rest of the input.
  auto got = read_digit_field("\u0661\u0662/", arab, 2);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "12");
  EXPECT_EQ(got->rest, "/");
  // ASCII digits count as foreign when the symbols carry another digit set.
  EXPECT_EQ(read_digit_field("12", arab, 2).error().issue, "foreign_or_invalid_digit");
  // The segment reader skips a leading bidi mark before reading its digits.
  EXPECT_EQ(read_digit_segment("\u200F\u0661", arab, 2).value(), "1");
}

}  // namespace
