"""Date, time and date-time formatting: range checks and their messages,
time zones and offsets, and the texts and parts against PyICU with the same
pattern over a proleptic calendar."""

import math

import pytest

from date_lib import Dates, library_path

icu = pytest.importorskip("icu")

LOCALES = ["en", "de", "fr", "ja", "ar", "fa", "he", "th", "zh", "ko", "hi"] + [
    f"en-u-ca-{c}"
    for c in ("buddhist", "persian", "coptic", "ethiopic", "indian", "islamic-civil", "islamic-umalqura")
]
LENGTHS = ["short", "medium", "long"]
FIELDS = ["year", "month", "day", "weekday", "year_month", "month_day", "day_weekday", "month_day_weekday",
          "year_month_day", "year_month_day_weekday"]


@pytest.fixture(scope="module")
def dates():
    path = library_path()
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return Dates(path)


def days_from_civil(y, m, d):
    y -= m <= 2
    era = y // 400  # Python's division already floors
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


def icu_format(locale, pattern, seconds):
    """PyICU's text for a pattern over the locale's calendar made proleptic, in UTC."""
    loc = icu.Locale(locale)
    fmt = icu.SimpleDateFormat(pattern, loc)
    cal = icu.Calendar.createInstance(icu.TimeZone.getGMT(), loc)
    if isinstance(cal, icu.GregorianCalendar):
        cal.setGregorianChange(-math.inf)
    fmt.setCalendar(cal)
    fmt.setTimeZone(icu.TimeZone.getGMT())
    return fmt, fmt.format(seconds)


def utf8_offset(text, utf16_index):
    return len(text.encode("utf-16-le")[: 2 * utf16_index].decode("utf-16-le").encode("utf-8"))


# ICU's date fields and the part names our layouts give them.
PART_FIELDS = {"era": [0], "year": [1, 20], "month": [2, 26], "day": [3], "hour": [4, 5, 15, 16],
               "minute": [6], "second": [7], "dayPeriod": [14, 35, 36], "weekday": [9, 19, 25]}


@pytest.mark.parametrize("method,args,code,message", [
    ("format_date", (2023, 2, 29), "I18N_DATE_VALUE", "The day = 29 argument is out of range 1..=28"),
    ("format_date", (1900, 2, 29), "I18N_DATE_VALUE", "The day = 29 argument is out of range 1..=28"),
    ("format_date", (10000, 1, 1), "I18N_DATE_VALUE", "The year = 10000 argument is out of range -9999..=9999"),
    ("format_date", (-10000, 1, 1), "I18N_DATE_VALUE", "The year = -10000 argument is out of range -9999..=9999"),
    ("format_date", (2024, 0, 1), "I18N_DATE_VALUE", "The month = 0 argument is out of range 1..=12"),
    ("format_date", (2024, 13, 40), "I18N_DATE_VALUE", "The month = 13 argument is out of range 1..=12"),
    ("format_date", (2024, 4, 31), "I18N_DATE_VALUE", "The day = 31 argument is out of range 1..=30"),
    ("format_date", (2024, 4, 0), "I18N_DATE_VALUE", "The day = 0 argument is out of range 1..=30"),
    ("format_time", (24, 0, 0, 0), "I18N_TIME_VALUE", "The Hour = 24 argument is out of range 0..=23"),
    ("format_time", (0, 60, 0, 0), "I18N_TIME_VALUE", "The Minute = 60 argument is out of range 0..=59"),
    ("format_time", (0, 0, 61, 0), "I18N_TIME_VALUE", "The Second = 61 argument is out of range 0..=60"),
    ("format_time", (0, 0, 0, 1000000000), "I18N_TIME_VALUE",
     "The Nanosecond = 1000000000 argument is out of range 0..=999999999"),
    ("format_time", (0, 0, 0, 3000000000), "I18N_TIME_VALUE",
     "The Nanosecond = 3000000000 argument is out of range 0..=999999999"),
])
def test_value_ranges(dates, method, args, code, message):
    profile = "year_month_day-short" if method == "format_date" else "short"
    assert dates.call(method, "en", profile, *args) == ("err", code, message)


@pytest.mark.parametrize("args", [(2024, 2, 29), (2000, 2, 29), (-9999, 1, 1), (0, 2, 29), (9999, 12, 31)])
def test_dates_in_range_format(dates, args):
    assert dates.call("format_date", "en", "year_month_day-short", *args)[0] == "ok"


def test_leap_second_and_time_bounds_format(dates):
    assert dates.text("format_time", "de", "medium", 23, 59, 60, 0) == "23:59:59"
    assert dates.text("format_time", "de", "medium", 0, 0, 0, 999999999) == "00:00:00"


@pytest.mark.parametrize("values,message", [
    ((2024, 2, 30, 25, 0, 0, 0), "The day = 30 argument is out of range 1..=29"),
    ((2024, 2, 1, 25, 0, 0, 0), "The Hour = 25 argument is out of range 0..=23"),
])
def test_datetime_checks_date_before_time(dates, values, message):
    out = dates.call("format_datetime", "en", "short-short", *values, "Nowhere/Zone", 999999, 0)
    assert out == ("err", "I18N_DATETIME_VALUE", message)


def test_profile_before_locale_before_values(dates):
    assert dates.call("format_date", "??", "nope", 2024, 13, 1) == (
        "err", "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown date format profile "nope"')
    assert dates.call("format_datetime", "??", "Short-none", 2024, 1, 1, 0, 0, 0, 0, "", 0, 0) == (
        "err", "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown datetime format profile "Short-none"')
    out = dates.call("format_date", "e", "year_month_day-short", 2024, 13, 1)
    assert out[:2] == ("err", "I18N_FORMAT_LOCALE")
    assert out[2].startswith('invalid format locale "e": ')
    # Letter case of the locale does not matter; a locale without messages passes.
    assert dates.text("format_date", "DE-at", "year_month_day-short", 2024, 1, 2) == \
        dates.text("format_date", "de-AT", "year_month_day-short", 2024, 1, 2)


@pytest.mark.parametrize("zone,offset,code,message", [
    ("Nowhere/Zone", 0, "I18N_TIME_ZONE_DATA", "ICU does not recognize IANA time-zone ID Nowhere/Zone"),
    ("Nowhere/Zone", 64801, "I18N_TIME_ZONE_DATA", "ICU does not recognize IANA time-zone ID Nowhere/Zone"),
    ("", 0, "I18N_TIME_ZONE_DATA", "ICU does not recognize IANA time-zone ID "),
    ("America/New_York", 64801, "I18N_TIME_ZONE_OFFSET",
     "invalid UTC offset: The time zone offset was invalid. Must be within \u00b118:00:00."),
    ("America/New_York", -64801, "I18N_TIME_ZONE_OFFSET",
     "invalid UTC offset: The time zone offset was invalid. Must be within \u00b118:00:00."),
])
def test_zone_refusals(dates, zone, offset, code, message):
    for style in ("short", "long"):
        out = dates.call("format_datetime", "en", f"short-{style}", 2024, 2, 29, 13, 5, 0, 0, zone, offset, 0)
        assert out == ("err", code, message)


def test_zone_arguments_ignored_without_zone_name(dates):
    assert dates.text("format_datetime", "en", "short-none", 2024, 2, 29, 13, 5, 0, 0, "", 100000, -2**63) == \
        "2/29/24, 1:05\u202fPM"


@pytest.mark.parametrize("zone,offset,epoch,style,want", [
    ("america/new_york", 0, 1709229909, "short", "EST"),
    ("AMERICA/NEW_YORK", 0, 1720000000, "short", "EDT"),  # names at the instant, not at the fields
    ("America/New_York", 0, 1720000000, "long", "Eastern Daylight Time"),
    ("America/New_York", 64800, 0, "short", "EST"),
    ("America/New_York", -64800, 0, "short", "EST"),
    ("UTC", 0, 0, "long", "Coordinated Universal Time"),
    ("UTC", 3600, 0, "short", "GMT"),  # a fixed zone with another offset is the unknown zone
    ("Etc/GMT+5", -18000, 0, "short", "GMT-5"),
    ("America/New_York", 0, 2**63 - 1, "short", "GMT-5"),
    ("America/New_York", 0, -2**63, "short", "GMT-4:56:02"),  # clamped to ICU's earliest instant
])
def test_zone_names(dates, zone, offset, epoch, style, want):
    text = dates.text("format_datetime", "en", f"short-{style}", 2024, 2, 29, 13, 5, 9, 0, zone, offset, epoch)
    assert text == "2/29/24, 1:05\u202fPM " + want


@pytest.mark.parametrize("locale", ["en", "de", "ja", "fa", "zh"])
def test_zone_name_is_icus_at_the_instant(dates, locale):
    epoch = 1720000000
    for style, pattern in (("short", "z"), ("long", "zzzz")):
        fmt = icu.SimpleDateFormat(pattern, icu.Locale(locale))
        fmt.setTimeZone(icu.TimeZone.createTimeZone("Europe/Berlin"))
        name = fmt.format(float(epoch))
        text = dates.text("format_datetime", locale, f"medium-{style}", 2024, 2, 29, 13, 5, 9, 0,
                          "Europe/Berlin", 3600, epoch)
        assert name in text


def test_weekday_and_year_field_sets(dates):
    assert dates.text("format_date", "en", "weekday-long", 2024, 2, 29) == "Thursday"
    assert dates.text("format_date", "en", "year-long", 2024, 2, 29) == "2024"


SAMPLE_DATES = [(2024, 2, 29), (1987, 11, 23), (1600, 1, 1), (9999, 12, 31)]


@pytest.mark.parametrize("locale", LOCALES)
def test_texts_equal_pyicu(dates, locale):
    shapes = [("date", f, ln, "none") for f in FIELDS for ln in LENGTHS]
    shapes += [("time", "year_month_day", ln, "none") for ln in LENGTHS]
    shapes += [("datetime", "year_month_day", ln, "none") for ln in LENGTHS]
    for kind, fields, length, zone in shapes:
        pattern = dates.describe(locale, kind, fields, length, zone)["pattern"]
        for y, m, d in SAMPLE_DATES:
            if kind == "date":
                ours = dates.text("format_date", locale, f"{fields}-{length}", y, m, d)
                seconds = days_from_civil(y, m, d) * 86400
            elif kind == "time":
                ours = dates.text("format_time", locale, length, 13, 5, 9, 0)
                seconds = days_from_civil(2000, 1, 1) * 86400 + 13 * 3600 + 5 * 60 + 9
            else:
                ours = dates.text("format_datetime", locale, f"{length}-none", y, m, d, 13, 5, 9, 0, "", 0, 0)
                seconds = days_from_civil(y, m, d) * 86400 + 13 * 3600 + 5 * 60 + 9
            assert ours == icu_format(locale, pattern, float(seconds))[1], (locale, kind, fields, length, y)


def test_proleptic_before_1582(dates):
    # ICU's default Gregorian calendar is Julian before 1582; ours is not.
    assert dates.text("format_date", "en", "year_month_day-short", 1500, 3, 1) == "3/1/00"
    assert dates.text("format_date", "en-u-ca-buddhist", "year_month_day-medium", 1200, 2, 29) == "Feb 29, 1743 BE"
    assert dates.text("format_date", "en", "year_month_day-medium", 1, 1, 1) == "Jan 1, 1"


@pytest.mark.parametrize("locale", LOCALES)
@pytest.mark.parametrize("kind", ["date", "time", "datetime"])
def test_layout_parts_equal_pyicu_positions(dates, locale, kind):
    for length in LENGTHS:
        info = dates.describe(locale, kind, "year_month_day", length)
        seconds = {"date": days_from_civil(1987, 11, 23) * 86400,
                   "time": days_from_civil(2000, 1, 1) * 86400 + 13 * 3600 + 47 * 60 + 59,
                   "datetime": days_from_civil(1987, 11, 23) * 86400 + 13 * 3600 + 47 * 60 + 59}[kind]
        fmt, text = icu_format(locale, info["pattern"], float(seconds))
        assert text == info["sample"]
        ours = {}
        for name, start, end in info["parts"]:
            ours.setdefault(name, (start, end))
        theirs = {}
        for name, fields in PART_FIELDS.items():
            for field in fields:
                fp = icu.FieldPosition(field)
                fmt.format(float(seconds), icu.UnicodeString(), fp)
                if fp.getEndIndex() > 0:
                    span = (utf8_offset(text, fp.getBeginIndex()), utf8_offset(text, fp.getEndIndex()))
                    if name not in theirs or span < theirs[name]:
                        theirs[name] = span
        assert ours == theirs, (locale, kind, length, text)


ALL_LOCALES = sorted(icu.Locale.getAvailableLocales().keys())
BERLIN_EPOCH = 1729163109  # 2024-10-17T11:05:09Z, 13:05:09 in Berlin


def icu_standard(kind, length, locale, zone="UTC"):
    style = {"short": icu.DateFormat.kShort, "medium": icu.DateFormat.kMedium, "long": icu.DateFormat.kLong}[length]
    loc = icu.Locale(locale)
    fmt = (icu.DateFormat.createDateInstance(style, loc) if kind == "date"
           else icu.DateFormat.createTimeInstance(style, loc) if kind == "time"
           else icu.DateFormat.createDateTimeInstance(style, style, loc))
    fmt.setTimeZone(icu.TimeZone.createTimeZone(zone))
    return fmt


@pytest.mark.parametrize("locale,want", [
    ("zh-Hant", "下午1:05:09"), ("zh-Hant-TW", "下午1:05:09"), ("zh-Hant-HK", "下午1:05:09"),
    ("zh-Hant-MO", "下午1:05:09"), ("yue", "下午1:05:09"), ("yue-Hant-HK", "下午1:05:09"),
    ("ca", "13:05:09"), ("eu", "13:05:09"), ("en", "1:05:09\u202fPM"),
])
def test_long_time_drops_the_zone_with_its_brackets(dates, locale, want):
    assert dates.text("format_time", locale, "long", 13, 5, 9, 0) == want


def test_no_empty_brackets_in_any_locale(dates):
    for locale in ALL_LOCALES:
        tag = icu.Locale(locale).toLanguageTag()
        for length in LENGTHS:
            for text in (dates.text("format_time", tag, length, 13, 5, 9, 0),
                         dates.text("format_datetime", tag, f"{length}-none", 2024, 10, 17, 13, 5, 9, 0, "", 0, 0)):
                assert not any(pair in text.replace(" ", "") for pair in ("()", "[]", "\uff08\uff09", "\uff3b\uff3d")), \
                    (tag, length, text)


def test_zone_stands_where_icu_writes_it_in_every_locale(dates):
    # ICU's long date-time pattern names the zone in its short form; ours with
    # the short zone name takes the same place, brackets included.
    for locale in ALL_LOCALES:
        fmt = icu_standard("datetime", "long", locale, "Europe/Berlin")
        tag = icu.Locale(locale).toLanguageTag()
        ours = dates.text("format_datetime", tag, "long-short", 2024, 10, 17, 13, 5, 9, 0, "Europe/Berlin", 7200,
                          BERLIN_EPOCH)
        assert ours == fmt.format(float(BERLIN_EPOCH)), (tag, fmt.toPattern())


@pytest.mark.parametrize("locale,profile,want", [
    ("haw", "year_month_day-short", "17/x/24"),
    ("he-u-ca-hebrew", "year_month_day-long", "ט״ו בתשרי תשפ״ה"),
    ("zh-u-ca-chinese", "year_month_day-medium", "2024年九月十五"),
    ("ja-u-ca-chinese", "year_month_day-medium", "甲辰年九月一五日"),
    ("zh-u-ca-dangi", "year_month_day-long", "2024甲辰年九月十五"),
])
def test_numbering_overrides_are_kept(dates, locale, profile, want):
    assert dates.text("format_date", locale, profile, 2024, 10, 17) == want


def test_standard_patterns_keep_their_numerals_as_icu(dates):
    # Every row where ICU's standard formatter writes other numerals than its
    # bare pattern would: the overrides of the locale data.
    when = float(days_from_civil(2024, 10, 17) * 86400 + 13 * 3600 + 5 * 60 + 9)
    rows = 0
    for locale in ALL_LOCALES:
        for calendar in ("", "@calendar=hebrew", "@calendar=chinese", "@calendar=dangi", "@calendar=buddhist"):
            name = locale + calendar
            tag = icu.Locale(name).toLanguageTag()
            for kind in ("date", "datetime"):
                for length in LENGTHS[: 3 if kind == "date" else 2]:
                    fmt = icu_standard(kind, length, name)
                    bare = icu.SimpleDateFormat(fmt.toPattern(), icu.Locale(name))
                    bare.setCalendar(fmt.getCalendar())
                    bare.setTimeZone(icu.TimeZone.getGMT())
                    want = fmt.format(when)
                    if bare.format(when) == want:
                        continue
                    rows += 1
                    ours = (dates.text("format_date", tag, f"year_month_day-{length}", 2024, 10, 17) if kind == "date"
                            else dates.text("format_datetime", tag, f"{length}-none", 2024, 10, 17, 13, 5, 9, 0,
                                            "", 0, 0))
                    assert ours == want, (tag, kind, length)
    assert rows >= 50  # haw, he and yi, ja, zh and yue at least
