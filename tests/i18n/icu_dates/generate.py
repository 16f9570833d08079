"""Writes rows.jsonl: a sample of date, time and date-time texts as ICU writes
them (PyICU, the same ICU 72 and CLDR 42 as the module) over every locale ICU
has, with calendar and numbering-system variants, for the shapes where our
formatting and ICU's agree by design:

- format_date, every field set and length: ICU's standard date formatter for
  year-month-day, its formatter for the field set's skeleton otherwise;
- format_time and format_datetime without a zone, short and medium: ICU's
  standard formatters (their patterns name no zone);
- format_datetime, long with the short zone name: ICU's long date-time
  formatter in that zone, at an instant whose wall time is the given fields.

Gregorian calendars are made proleptic, as ours are. Each line is one JSON
array: method, locale, profile, the method's arguments, ICU's text.

    .venv/bin/python tests/i18n/icu_dates/generate.py

The sample is drawn with a fixed seed, so a run on the same ICU writes the
same file.
"""
import json
import math
import pathlib
import random

import icu

OUT = pathlib.Path(__file__).resolve().parent / "rows.jsonl"
SEED = 20241017
ROWS_PER_LOCALE = 4
LENGTHS = {"short": icu.DateFormat.kShort, "medium": icu.DateFormat.kMedium, "long": icu.DateFormat.kLong}
# Our skeleton of each field set by length (short, medium, long), as the
# formatter asks the pattern generator; year_month_day is the standard pattern.
SKELETONS = {
    "year": ("y", "y", "y"), "month": ("M", "MMM", "MMMM"), "day": ("d", "d", "d"),
    "weekday": ("EEE", "EEE", "EEEE"), "year_month": ("yM", "yMMM", "yMMMM"),
    "month_day": ("Md", "MMMd", "MMMMd"), "day_weekday": ("dEEE", "dEEE", "dEEEE"),
    "month_day_weekday": ("MdEEE", "MMMdEEE", "MMMMdEEEE"), "year_month_day": None,
    "year_month_day_weekday": ("yMdEEE", "yMMMdEEE", "yMMMMdEEEE"),
}
CALENDARS = ["buddhist", "chinese", "coptic", "dangi", "ethiopic-amete-alem", "ethiopic", "hebrew", "indian", "islamic",
             "islamic-civil", "islamic-tbla", "islamic-umalqura", "japanese", "persian", "roc"]
CALENDAR_LOCALES = ["en", "ar", "fa", "he", "yi", "ja", "zh", "zh-Hant", "yue", "ko", "th", "hi", "haw", "de", "ru",
                    "am", "tr", "fr"]
NUMBERING = ["arab", "arabext", "beng", "deva", "fullwide", "hanidec", "latn", "mymr", "tamldec", "thai", "roman",
             "hebr", "jpan"]
NUMBERING_LOCALES = ["en", "ar", "fa", "hi", "zh", "ja", "he", "th", "de", "bn", "my"]
ZONES = ["Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Sydney", "UTC", "America/Sao_Paulo",
         "Asia/Kolkata", "Africa/Cairo"]


def proleptic(fmt, name, zone):
    cal = icu.Calendar.createInstance(zone, icu.Locale(name))
    if isinstance(cal, icu.GregorianCalendar):
        cal.setGregorianChange(-math.inf)
    fmt.setCalendar(cal)
    fmt.setTimeZone(zone)
    return fmt


def days_from_civil(y, m, d):
    y -= m <= 2
    era = y // 400  # Python's division already floors
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy - 719468


def days_in_month(y, m):
    if m == 2:
        return 29 if y % 4 == 0 and (y % 100 != 0 or y % 400 == 0) else 28
    return 30 if m in (4, 6, 9, 11) else 31


def random_date(rng, low, high):
    y = rng.randint(low, high)
    m = rng.randint(1, 12)
    return y, m, rng.randint(1, days_in_month(y, m))


def utc_formatter(fmt, name):
    return proleptic(fmt, name, icu.TimeZone.getGMT())


def date_row(rng, name, tag, fields, length, years):
    loc = icu.Locale(name)
    if SKELETONS[fields] is None:
        fmt = icu.DateFormat.createDateInstance(LENGTHS[length], loc)
    else:
        skeleton = SKELETONS[fields][list(LENGTHS).index(length)]
        # ICU's formatter for a skeleton: the generator's best pattern.
        pattern = icu.DateTimePatternGenerator.createInstance(loc).getBestPattern(skeleton)
        fmt = icu.SimpleDateFormat(pattern, loc)
    y, m, d = random_date(rng, *years)
    text = utc_formatter(fmt, name).format(float(days_from_civil(y, m, d) * 86400))
    return ["format_date", tag, f"{fields}-{length}", y, m, d, text]


def time_row(rng, name, tag, length):
    fmt = icu.DateFormat.createTimeInstance(LENGTHS[length], icu.Locale(name))
    if any(c in fmt.toPattern() for c in "zZvVOXx"):
        return None
    h, mi, s = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)
    text = utc_formatter(fmt, name).format(float(days_from_civil(2000, 1, 1) * 86400 + h * 3600 + mi * 60 + s))
    return ["format_time", tag, length, h, mi, s, 0, text]


def datetime_row(rng, name, tag, length, years):
    style = LENGTHS[length]
    fmt = icu.DateFormat.createDateTimeInstance(style, style, icu.Locale(name))
    if any(c in fmt.toPattern() for c in "zZvVOXx"):
        return None
    y, m, d = random_date(rng, *years)
    h, mi, s = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)
    text = utc_formatter(fmt, name).format(float(days_from_civil(y, m, d) * 86400 + h * 3600 + mi * 60 + s))
    return ["format_datetime", tag, f"{length}-none", y, m, d, h, mi, s, 0, "", 0, 0, text]


def zoned_row(rng, name, tag):
    zone_id = rng.choice(ZONES)
    zone = icu.TimeZone.createTimeZone(zone_id)
    epoch = rng.randint(631152000, 1893456000)  # 1990 to 2030
    # The wall time of the instant in the zone, as ISO fields.
    cal = icu.GregorianCalendar(zone)
    cal.setTime(float(epoch))
    fields = [cal.get(icu.Calendar.YEAR), cal.get(icu.Calendar.MONTH) + 1, cal.get(icu.Calendar.DATE),
              cal.get(icu.Calendar.HOUR_OF_DAY), cal.get(icu.Calendar.MINUTE), cal.get(icu.Calendar.SECOND)]
    offset = (cal.get(icu.Calendar.ZONE_OFFSET) + cal.get(icu.Calendar.DST_OFFSET)) // 1000
    fmt = icu.DateFormat.createDateTimeInstance(icu.DateFormat.kLong, icu.DateFormat.kLong, icu.Locale(name))
    text = proleptic(fmt, name, zone).format(float(epoch))
    return ["format_datetime", tag, "long-short", *fields, 0, zone_id, offset, epoch, text]


# Where the locale data asks for numerals of a field's own (haw months, Hebrew
# years, Chinese days) or holds the zone in brackets: every standard shape.
SPECIAL = ["haw", "he@calendar=hebrew", "yi@calendar=hebrew", "zh@calendar=chinese", "ja@calendar=chinese",
           "yue@calendar=chinese", "zh@calendar=dangi", "ko@calendar=dangi", "zh_Hant", "zh_Hant_HK", "zh_Hant_MO",
           "yue", "yue_Hant_HK", "ca", "es", "eu"]


def special_rows(rng, name):
    tag = icu.Locale(name).toLanguageTag()
    rows = [date_row(rng, name, tag, "year_month_day", length, (1900, 2100)) for length in LENGTHS]
    rows += [datetime_row(rng, name, tag, length, (1900, 2100)) for length in ("short", "medium")]
    if "@" not in name:
        rows.append(zoned_row(rng, name, tag))
    return [row for row in rows if row is not None]


def shapes():
    out = [("date", f, ln) for f in SKELETONS for ln in LENGTHS]
    out += [("time", None, ln) for ln in ("short", "medium")]
    out += [("datetime", None, ln) for ln in ("short", "medium")]
    out += [("zoned", None, "long")]
    return out


def rows_for(rng, name, count, years, zoned=True):
    tag = icu.Locale(name).toLanguageTag()
    kinds = [s for s in shapes() if zoned or s[0] != "zoned"]
    rows = []
    for kind, fields, length in rng.sample(kinds, count):
        if kind == "date":
            row = date_row(rng, name, tag, fields, length, years)
        elif kind == "time":
            row = time_row(rng, name, tag, length)
        elif kind == "datetime":
            row = datetime_row(rng, name, tag, length, years)
        else:
            row = zoned_row(rng, name, tag)
        if row is not None:
            rows.append(row)
    return rows


def main():
    rng = random.Random(SEED)
    rows = []
    for name in sorted(icu.Locale.getAvailableLocales().keys()):
        # Mostly modern dates; some before the Gregorian reform and at the ends
        # of the range, where only a proleptic calendar agrees.
        years = rng.choice([(1900, 2100), (1900, 2100), (1583, 2100), (-9999, 9999)])
        rows += rows_for(rng, name, ROWS_PER_LOCALE, years)
    for calendar in CALENDARS:
        for name in CALENDAR_LOCALES:
            rows += rows_for(rng, f"{name}@calendar={calendar}", 3, (1900, 2100), zoned=False)
    for numbering in NUMBERING:
        for name in NUMBERING_LOCALES:
            rows += rows_for(rng, f"{name}@numbers={numbering}", 3, (1900, 2100))
    for name in SPECIAL:
        rows += special_rows(rng, name)
    with OUT.open("w", encoding="utf-8") as f:
        for row in rows:
            f.write(json.dumps(row, ensure_ascii=False) + "\n")
    print(f"{len(rows)} rows written to {OUT}")


if __name__ == "__main__":
    main()
