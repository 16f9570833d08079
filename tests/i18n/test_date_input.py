"""Date, time and date-time input, text and segments, through the cores:
refusals of profiles, locales and calendars, the readers' issues, the two
mends (two-digit years outside the Gregorian calendar, typed blanks), and
round trips of our own formatter's output in every admitted calendar."""

import json

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from date_lib import Dates, library_path


@pytest.fixture(scope="module")
def dates():
    path = library_path()
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return Dates(path)


def valid_date(y, m, d):
    return {"state": "valid", "value": {"year": y, "month": m, "day": d}, "error": None}


def valid_time(h, m, s=0):
    return {"state": "valid", "value": {"hour": h, "minute": m, "second": s, "nanosecond": 0}, "error": None}


def issue(state, name):
    return {"state": state, "value": None, "error": name}


@pytest.mark.parametrize("method,profile,code,message", [
    ("parse_date", "nope", "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown date format profile "nope"'),
    ("parse_date", "year_month-short", "I18N_DATE_INPUT_FIELDS",
     'date format profile "year_month-short" must use year_month_day fields for input'),
    ("parse_date", "year_month_day-short", "I18N_DATE_INPUT_MODE",
     'date format profile "year_month_day-short" does not declare an input mode'),
    ("parse_date", "short-segments", "I18N_DATE_INPUT_MODE",
     'date format profile "short-segments" does not declare strict_text input'),
    ("parse_time", "short", "I18N_TIME_INPUT_MODE", 'time format profile "short" does not declare an input mode'),
    ("parse_time", "short-segments", "I18N_TEMPORAL_INPUT_MODE",
     'time format profile "short-segments" does not declare strict_text input'),
    ("parse_datetime", "short-none", "I18N_DATETIME_INPUT_MODE",
     'datetime format profile "short-none" does not declare an input mode'),
    ("parse_datetime", "short-segments", "I18N_TEMPORAL_INPUT_MODE",
     'datetime format profile "short-segments" does not declare strict_text input'),
])
def test_profile_refusals_come_before_the_locale(dates, method, profile, code, message):
    assert dates.call(method, "not a locale", profile, "") == ("err", code, message)


def test_segment_profiles_need_segments_mode(dates):
    assert dates.call("parse_date_segments", "en", "short-text", "2024", "2", "29") == (
        "err", "I18N_DATE_INPUT_MODE", 'date format profile "short-text" does not declare segments input')
    assert dates.call("parse_time_segments", "en", "short-text", "1", "2", None, None)[1] == "I18N_TEMPORAL_INPUT_MODE"


def test_bad_locale(dates):
    out = dates.call("parse_date", "e", "short-text", "")
    assert out[:2] == ("err", "I18N_FORMAT_LOCALE") and out[2].startswith('invalid format locale "e": ')


@pytest.mark.parametrize("method,locale,field", [
    ("parse_date", "en-u-nu-roman", "day"),
    ("parse_date", "he-u-nu-hebr", "day"),
    ("parse_date", "ja-u-nu-jpan", "year"),
    ("parse_time", "en-u-nu-roman", "hour"),
    ("parse_datetime", "en-u-nu-hans", "day"),
])
def test_text_refuses_fields_in_numerals_it_cannot_read(dates, method, locale, field):
    # The formatter writes "XVII" or "י״ז"; a text reader of the locale's
    # digits could never read its own output back. Segments take digits.
    assert dates.call(method, locale, "short-text", "") == (
        "err", "I18N_TEMPORAL_INPUT_UNSUPPORTED",
        f'temporal profile "short-text" writes its "{field}" field in numerals that text input cannot read')
    assert dates.parse("parse_date_segments", locale, "short-segments", "2024", "10", "17") == valid_date(2024, 10, 17)


def test_roman_months_read_back_as_names(dates):
    # haw's short pattern writes the month in Roman numerals (ICU: 17/x/24):
    # the reader learns them as the month's names.
    text = dates.text("format_date", "haw", "year_month_day-short", 2024, 10, 17)
    assert text == "17/x/24"
    assert dates.parse("parse_date", "haw", "short-text", "17/x/2024") == valid_date(2024, 10, 17)
    assert dates.parse("parse_date", "haw", "short-text", "3/xii/1999") == valid_date(1999, 12, 3)
    assert dates.parse("parse_date", "haw", "short-text", "17/10/2024") == issue("invalid", "unknown_month_name")


@pytest.mark.parametrize("locale,name", [
    ("zh-u-ca-chinese", "Chinese"), ("ko-u-ca-dangi", "Dangi"), ("he-u-ca-hebrew", "Hebrew"),
    ("ar-u-ca-islamic", "HijriSimulatedMecca"), ("ar-u-ca-islamic-rgsa", "HijriSimulatedMecca"),
    ("ja-u-ca-japanese", "Japanese"), ("zh-TW-u-ca-roc", "Roc"),
])
def test_refused_calendars(dates, locale, name):
    want = ("err", "I18N_DATE_INPUT_CALENDAR",
            f'date profile "medium-text" needs explicit era or leap-month fields for calendar {name}')
    assert dates.call("parse_date", locale, "medium-text", "") == want
    assert dates.call("parse_datetime", locale, "medium-text", "") == want
    assert dates.call("parse_date_segments", locale, "medium-segments", "", "", "")[1] == "I18N_DATE_INPUT_CALENDAR"
    # Times have no calendar (zh-TW writes its day period against the hour,
    # which no layout can read).
    assert dates.call("parse_time", locale, "medium-text", "")[:2] != ("err", "I18N_DATE_INPUT_CALENDAR")


@pytest.mark.parametrize("locale,profile,text,want", [
    ("en", "medium-text", "", issue("incomplete", "missing_month_name")),
    ("en", "medium-text", "Feb", issue("incomplete", "unfinished_date_separator")),
    ("en", "medium-text", "Feb 29", issue("incomplete", "unfinished_date_separator")),
    ("en", "medium-text", "Feb 29, ", issue("incomplete", "missing_date_field")),
    ("en", "medium-text", "Feb 29, 2024", valid_date(2024, 2, 29)),
    ("en", "medium-text", "Feb 29, 2024 ", issue("invalid", "trailing_temporal_input")),
    ("en", "medium-text", "Feb 29 2024", issue("invalid", "wrong_date_separator")),
    ("en", "medium-text", "feb 29, 2024", issue("invalid", "unknown_month_name")),
    ("en", "medium-text", "Feb 30, 2024", issue("invalid", "invalid_date")),
    ("en", "medium-text", "Feb 29, 2023", issue("invalid", "invalid_date")),
    ("en", "medium-text", "Jan 1, 10000", issue("invalid", "date_out_of_range")),
    ("en", "medium-text", "Jan 1, 0000", issue("invalid", "date_out_of_range")),
    ("en", "medium-text", "Jan 1, 100000", issue("invalid", "date_field_too_long")),
    ("en", "medium-text", "Jan 1, 202", issue("incomplete", "year_requires_four_digits")),
    ("en", "medium-text", "Jan x, 2024", issue("invalid", "foreign_or_invalid_digit")),
    ("en", "medium-text", "\u200fJan 1, 2024", valid_date(2024, 1, 1)),
    ("en", "medium-text", "Jan 1, 2024\u2067", issue("invalid", "bidi_control")),
    ("en", "short-text", "", issue("incomplete", "missing_date_field")),
    ("en", "short-text", "2/29/24", issue("incomplete", "year_requires_four_digits")),
    ("en", "short-text-1950", "1/1/49", valid_date(2049, 1, 1)),
    ("en", "short-text-1950", "1/1/50", valid_date(1950, 1, 1)),
    ("en", "short-text", "1/1/2024", valid_date(2024, 1, 1)),
    ("de", "medium-text", "29.02.2024", valid_date(2024, 2, 29)),
    ("ar", "medium-text", "\u0662\u0669/\u0660\u0662/\u0662\u0660\u0662\u0664", valid_date(2024, 2, 29)),
    ("ar", "medium-text", "29/02/2024", issue("invalid", "foreign_or_invalid_digit")),
    ("th", "medium-text", "29 ก.พ. 2567", valid_date(2024, 2, 29)),  # Buddhist years read back as ISO
    ("fa", "medium-text", "۱۰ اسفند ۱۴۰۲", valid_date(2024, 2, 29)),
    ("en-u-ca-persian", "medium-text", "Esfand 10, 1402 AP", valid_date(2024, 2, 29)),
    ("en-u-ca-persian", "medium-text", "Esfand 10, 1402", issue("incomplete", "unfinished_date_separator")),
])
def test_date_text(dates, locale, profile, text, want):
    assert dates.parse("parse_date", locale, profile, text) == want


@pytest.mark.parametrize("locale", ["th", "en-u-ca-buddhist"])
def test_two_digit_buddhist_years_round_trip(dates, locale):
    # Mend: the window is one of ISO years, so 67 is 2567 BE (2024), not 1424.
    text = dates.text("format_date", locale, "year_month_day-short", 2024, 2, 29)
    assert dates.parse("parse_date", locale, "short-text-1950", text) == valid_date(2024, 2, 29)
    assert dates.parse("parse_date_segments", locale, "short-segments-1950", "67", "2", "29") == \
        valid_date(2024, 2, 29)


@pytest.mark.parametrize("typed,want", [
    ("1:05 PM", valid_time(13, 5)),
    ("1:05\u202fPM", valid_time(13, 5)),
    ("1:05\u00a0PM", valid_time(13, 5)),
    ("1:05  PM", issue("invalid", "wrong_date_separator")),
    ("1:05 ", issue("incomplete", "missing_day_period")),
    ("1:05", issue("incomplete", "unfinished_date_separator")),
    ("12:05 AM", valid_time(0, 5)),
    ("12:05 PM", valid_time(12, 5)),
    ("13:05 PM", issue("invalid", "hour_out_of_range")),
    ("0:05 AM", issue("invalid", "hour_out_of_range")),
    ("1:05 pm", issue("invalid", "unknown_day_period")),
    ("1:005 PM", issue("invalid", "date_field_too_long")),
])
def test_time_text_en(dates, typed, want):
    # Mend: the layout has U+202F before AM/PM; any typed blank stands for it.
    assert dates.parse("parse_time", "en", "short-text", typed) == want


@pytest.mark.parametrize("locale,profile,typed,want", [
    ("de", "short-text", "23:59", valid_time(23, 59)),
    ("de", "short-text", "24:00", issue("invalid", "time_field_out_of_range")),
    ("de", "short-text", "23:60", issue("invalid", "time_field_out_of_range")),
    ("de", "medium-text", "23:59", issue("incomplete", "unfinished_date_separator")),
    ("de", "medium-text", "23:59:", issue("incomplete", "missing_date_field")),
    ("de", "medium-text", "23:59:58", valid_time(23, 59, 58)),
    ("ko", "short-text", "오후 1:05", valid_time(13, 5)),
])
def test_time_text(dates, locale, profile, typed, want):
    assert dates.parse("parse_time", locale, profile, typed) == want


def test_datetime_text(dates):
    def parse(locale, profile, text):
        return dates.parse("parse_datetime", locale, profile, text)
    both = {"year": 2024, "month": 2, "day": 29, "hour": 13, "minute": 5, "second": 0, "nanosecond": 0}
    assert parse("en", "short-text-1950", "2/29/24, 1:05 PM") == {"state": "valid", "value": both, "error": None}
    assert parse("en", "short-text", "2/29/24, 1:05 PM") == issue("incomplete", "year_requires_four_digits")
    assert parse("en", "short-text", "2/30/2024, 25:05 PM") == issue("invalid", "invalid_date")
    assert parse("en", "short-text", "2/29/2024") == issue("incomplete", "unfinished_date_separator")
    # Mend: fr writes U+202F or U+00A0 where people type a space.
    layout = dates.describe("fr", "datetime", "year_month_day", "medium")["sample"]
    assert "\u202f" in layout or "\u00a0" in layout or " " in layout
    assert parse("fr", "short-text", "29/02/2024 13:05")["state"] == "valid"


@pytest.mark.parametrize("args,want", [
    (("2024", "2", "29"), valid_date(2024, 2, 29)),
    (("2023", "2", "29"), issue("invalid", "invalid_date")),
    (("2024", "Feb", "29"), valid_date(2024, 2, 29)),
    (("2024", "Feb x", "29"), issue("invalid", "trailing_month_input")),
    (("2024", "", "29"), issue("incomplete", "missing_month_name")),
    (("2024", "2", ""), issue("incomplete", "missing_date_field")),
    (("2024", "2", "7x"), issue("invalid", "foreign_or_invalid_digit")),
    (("20\u202b24", "2", "1"), issue("invalid", "bidi_control")),
])
def test_date_segments_with_month_names(dates, args, want):
    assert dates.parse("parse_date_segments", "en", "medium-segments", *args) == want


def test_month_name_needs_a_name_layout(dates):
    assert dates.parse("parse_date_segments", "de", "medium-segments", "2024", "Feb", "29") == \
        issue("invalid", "foreign_or_invalid_digit")


@pytest.mark.parametrize("locale,profile,args,want", [
    ("en", "short-segments", ("1", "05", None, "PM"), valid_time(13, 5)),
    ("en", "short-segments", ("1", "05", "", "PM"), valid_time(13, 5)),
    ("en", "short-segments", ("1", "05", "5", "PM"), issue("invalid", "unexpected_second")),
    ("en", "short-segments", ("1", "05", None, None), issue("incomplete", "missing_day_period")),
    ("en", "short-segments", ("1", "05", None, "PM x"), issue("invalid", "trailing_day_period_input")),
    ("en", "medium-segments", ("1", "05", None, "PM"), issue("incomplete", "missing_second")),
    ("de", "short-segments", ("13", "05", None, "PM"), issue("invalid", "unexpected_day_period")),
    ("de", "short-segments", ("13", "05", None, ""), valid_time(13, 5)),
    ("de", "short-segments", ("7a", "05", None, None), issue("invalid", "foreign_or_invalid_digit")),
    ("de", "short-segments", ("", "05", None, None), issue("incomplete", "missing_date_field")),
])
def test_time_segments(dates, locale, profile, args, want):
    assert dates.parse("parse_time_segments", locale, profile, *args) == want


def test_datetime_segments_report_the_date_first(dates):
    assert dates.parse("parse_datetime_segments", "de", "short-segments", "x", "2", "29", "", "05", None, None) == \
        issue("invalid", "foreign_or_invalid_digit")
    assert dates.parse("parse_datetime_segments", "de", "short-segments", "2024", "2", "29", "", "05", None, None) == \
        issue("incomplete", "missing_date_field")
    assert dates.parse("parse_datetime_segments", "de", "short-segments", "2024", "2", "30", "25", "05", None,
                       None) == issue("invalid", "invalid_date")
    assert dates.parse("parse_datetime_segments", "de", "short-segments", "2024", "2", "29", "13", "05", None,
                       None)["value"]["hour"] == 13


# Round trips: what the formatter writes reads back as the same date.
CALENDARS = {
    # locale: earliest ISO year whose year the locale writes with four digits
    # or more, in the era of the sample date
    "en": 1000, "de": 1000, "fr": 1000, "ja": 1000, "ar": 1000, "fa": 1622, "he": 1000, "th": 500, "zh": 1000,
    "ko": 1000, "hi": 1000, "en-u-ca-buddhist": 500, "en-u-ca-persian": 1622, "en-u-ca-coptic": 1285,
    "en-u-ca-ethiopic": 1009, "en-u-ca-ethiopic-amete-alem": 1, "en-u-ca-indian": 1079,
    "en-u-ca-islamic-civil": 1593, "en-u-ca-islamic-tbla": 1593, "en-u-ca-islamic-umalqura": 1593,
    "en-u-ca-iso8601": 1000,
}


@st.composite
def iso_dates(draw, first_year, last_year=9999):
    y = draw(st.integers(first_year, last_year))
    m = draw(st.integers(1, 12))
    leap = y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)
    last = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1]
    return y, m, draw(st.integers(1, last))


@pytest.mark.parametrize("locale", sorted(CALENDARS))
@pytest.mark.parametrize("length", ["medium", "long"])
@settings(max_examples=25, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data())
def test_date_round_trip(dates, locale, length, data):
    y, m, d = data.draw(iso_dates(CALENDARS[locale]))
    text = dates.text("format_date", locale, f"year_month_day-{length}", y, m, d)
    got = dates.parse("parse_date", locale, f"{length}-text", text)
    if got["state"] == "ambiguous":
        # Two months of the year written alike: the text cannot tell them apart.
        assert got["error"] == "ambiguous_month_name"
        return
    assert got == valid_date(y, m, d), text


@pytest.mark.parametrize("locale", sorted(CALENDARS))
@settings(max_examples=15, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data())
def test_short_date_round_trip_in_the_window(dates, locale, data):
    y, m, d = data.draw(iso_dates(1951, 2048))
    text = dates.text("format_date", locale, "year_month_day-short", y, m, d)
    assert dates.parse("parse_date", locale, "short-text-1950", text) == valid_date(y, m, d), text


@pytest.mark.parametrize("locale", ["en", "de", "ko", "ar", "hi", "fa", "he", "ja", "zh", "th", "fr"])
@pytest.mark.parametrize("length", ["short", "medium"])
@settings(max_examples=20, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(h=st.integers(0, 23), mi=st.integers(0, 59), s=st.integers(0, 59))
def test_time_round_trip(dates, locale, length, h, mi, s):
    text = dates.text("format_time", locale, length, h, mi, s, 0)
    got = dates.parse("parse_time", locale, f"{length}-text", text)
    shows_seconds = any(p[0] == "second" for p in dates.describe(locale, "time", "year_month_day", length)["parts"])
    assert got == valid_time(h, mi, s if shows_seconds else 0), text


@pytest.mark.parametrize("locale", ["en", "de", "fr", "ar", "th", "en-u-ca-persian", "en-u-ca-coptic"])
@settings(max_examples=15, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data(), h=st.integers(0, 23), mi=st.integers(0, 59))
def test_datetime_round_trip(dates, locale, data, h, mi):
    y, m, d = data.draw(iso_dates(CALENDARS[locale]))
    text = dates.text("format_datetime", locale, "medium-none", y, m, d, h, mi, 7, 0, "", 0, 0)
    got = dates.parse("parse_datetime", locale, "medium-text", text)
    assert got == {"state": "valid", "value": {"year": y, "month": m, "day": d, "hour": h, "minute": mi,
                                               "second": 7, "nanosecond": 0}, "error": None}, text


@pytest.mark.parametrize("locale", ["en", "de", "ar", "fa", "th", "en-u-ca-buddhist", "en-u-ca-ethiopic"])
@settings(max_examples=15, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data(), h=st.integers(0, 23), mi=st.integers(0, 59))
def test_segments_round_trip(dates, locale, data, h, mi):
    # The segments a form shows are the fields the locale writes.
    y, m, d = data.draw(iso_dates(CALENDARS[locale]))
    p = dates.pieces(locale, "datetime", "medium", (y, m, d, h, mi, 9))
    got = dates.parse("parse_datetime_segments", locale, "medium-segments", p["year"], p["month"], p["day"],
                      p["hour"], p["minute"], p.get("second"), p.get("dayPeriod"))
    assert got == {"state": "valid", "value": {"year": y, "month": m, "day": d, "hour": h, "minute": mi,
                                               "second": 9 if "second" in p else 0, "nanosecond": 0},
                   "error": None}, p


STATES = {"valid", "incomplete", "invalid", "ambiguous"}


@pytest.mark.parametrize("method,locale,profile", [
    ("parse_date", "en", "medium-text"), ("parse_date", "ar", "short-text-1950"),
    ("parse_time", "en", "short-text"), ("parse_datetime", "fa", "medium-text"),
])
@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(text=st.text(st.characters(blacklist_categories=("Cs",), blacklist_characters="\x18\x1f"), max_size=30)
       | st.sampled_from(["Feb 29, 2024", "1:05 PM", "۱۰ اسفند ۱۴۰۲, ۱۳:۰۵:۰۹"]).flatmap(
           lambda s: st.integers(0, len(s)).map(lambda n: s[:n])))
def test_any_text_gives_a_result(dates, method, locale, profile, text):
    got = dates.parse(method, locale, profile, text)
    assert list(got) == ["state", "value", "error"]
    assert got["state"] in STATES
    assert (got["value"] is None) == (got["state"] != "valid") == (got["error"] is not None)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(parts=st.lists(st.one_of(st.none(), st.text(st.characters(blacklist_categories=("Cs",), blacklist_characters="\x18\x1f"), max_size=6)), min_size=7, max_size=7))
def test_any_segments_give_a_result(dates, parts):
    y, m, d, h, mi = ("" if x is None else x for x in parts[:5])
    got = dates.parse("parse_datetime_segments", "en", "medium-segments", y, m, d, h, mi, parts[5], parts[6])
    assert got["state"] in STATES
