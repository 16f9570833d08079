"""The date and time methods of CompiledCatalog from Python: binding and
conversion of the arguments, the raised I18nCompileError, and a round trip
through a compiled catalog. The cores' behaviour is tested through the
test-only library (test_date_format.py, test_date_input.py)."""
import json

import pytest

import velmo_core._rust as rust

i18n = rust.i18n
I18nCompileError = i18n.I18nCompileError

FORMATS = {
    "date": {"short": {"length": "short"}, "medium": {"length": "medium"},
             "text": {"length": "medium", "input": {"mode": "strict_text"}},
             "text50": {"length": "short", "input": {"mode": "strict_text", "two_digit_year_start": 1950}},
             "boxes": {"length": "medium", "input": {"mode": "segments"}}},
    "time": {"short": {"length": "short"}, "text": {"length": "short", "input": {"mode": "strict_text"}},
             "boxes": {"length": "medium", "input": {"mode": "segments"}}},
    "datetime": {"zone": {"length": "short", "time_zone_name": "short"},
                 "text": {"length": "short", "time_zone_name": "none",
                          "input": {"mode": "strict_text", "two_digit_year_start": 1950}},
                 "boxes": {"length": "short", "time_zone_name": "none", "input": {"mode": "segments"}}},
}


@pytest.fixture(scope="module")
def catalog():
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]], "formats": FORMATS}
    return i18n.CatalogCompiler().compile(json.dumps(request))


SIGNATURES = {
    "format_date": "($self, locale, profile, year, month, day)",
    "format_time": "($self, locale, profile, hour, minute, second, nanosecond)",
    "format_datetime": "($self, locale, profile, year, month, day, hour, minute, second, nanosecond, time_zone, "
                       "offset_seconds, epoch_seconds)",
    "parse_date_json": "($self, locale, profile, input)",
    "parse_time_json": "($self, locale, profile, input)",
    "parse_datetime_json": "($self, locale, profile, input)",
    "parse_date_segments_json": "($self, locale, profile, year, month, day)",
    "parse_time_segments_json": "($self, locale, profile, hour, minute, second, day_period)",
    "parse_datetime_segments_json": "($self, locale, profile, year, month, day, hour, minute, second, day_period)",
}


@pytest.mark.parametrize("name,signature", SIGNATURES.items())
def test_signatures(name, signature):
    assert getattr(i18n.CompiledCatalog, name).__text_signature__ == signature


def test_keywords_bind_as_positions(catalog):
    assert catalog.format_date(locale="en", profile="short", year=2024, month=1, day=2) == \
        catalog.format_date("en", "short", 2024, 1, 2) == "1/2/24"


@pytest.mark.parametrize("call,error,message", [
    (lambda c: c.parse_time_segments_json("en", "boxes", "1", "2", None), TypeError,
     "CompiledCatalog.parse_time_segments_json() missing 1 required positional argument: 'day_period'"),
    (lambda c: c.format_date("en", "short", 2024, 1, 2, 3), TypeError,
     "CompiledCatalog.format_date() takes 5 positional arguments but 6 were given"),
    (lambda c: c.format_date("en", "short", 2024, 1, day=2, days=3), TypeError,
     "CompiledCatalog.format_date() got an unexpected keyword argument 'days'"),
    (lambda c: c.format_date("en", "short", 2024, 256, 1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda c: c.format_date("en", "short", 2024, -1, 1), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda c: c.format_time("en", "short", 1, 2, 3, 2**32), OverflowError,
     "out of range integral type conversion attempted"),
    (lambda c: c.format_date("en", "short", 2**31, 1, 1), OverflowError,
     "out of range integral type conversion attempted"),
])
def test_binding_errors(catalog, call, error, message):
    with pytest.raises(error) as info:
        call(catalog)
    assert str(info.value) == message


def test_conversion_errors(catalog):
    with pytest.raises(TypeError, match=r"^argument 'month': "):
        catalog.format_date("en", "short", 2024, "1", 1)
    with pytest.raises(TypeError, match=r"^argument 'locale': "):
        catalog.parse_date_json(b"en", "text", "")
    with pytest.raises(TypeError, match=r"^argument 'second': "):
        catalog.parse_time_segments_json("en", "boxes", "1", "2", 3, None)
    with pytest.raises(OverflowError):
        catalog.format_datetime("en", "zone", 2024, 1, 1, 0, 0, 0, 0, "UTC", 0, 2**64)
    with pytest.raises(UnicodeEncodeError):
        catalog.parse_date_json("en", "text", "\ud800")
    # An index conversion and a str subclass are accepted.
    class Month:
        def __index__(self):
            return 2
    class Text(str):
        pass
    assert catalog.format_date(Text("en"), "short", True, Month(), 28) == "2/28/01"


def test_refusals_are_i18n_compile_errors(catalog):
    with pytest.raises(I18nCompileError) as info:
        catalog.format_date("not a locale", "Short", 2024, 13, 1)
    assert info.value.code == "I18N_FORMAT_PROFILE_UNKNOWN"
    assert str(info.value) == 'unknown date format profile "Short"'
    assert json.loads(info.value.diagnostic_json) == {
        "code": "I18N_FORMAT_PROFILE_UNKNOWN", "message": 'unknown date format profile "Short"', "path": None,
        "start": None, "end": None, "line": None, "column": None, "message_id": None, "related": []}
    with pytest.raises(I18nCompileError) as info:
        catalog.format_date("en", "short", 2024, 13, 1)
    assert info.value.code == "I18N_DATE_VALUE"
    with pytest.raises(I18nCompileError) as info:
        catalog.parse_date_json("en", "boxes", "")
    assert str(info.value) == 'date format profile "boxes" does not declare strict_text input'


def test_format_and_parse_round_trip(catalog):
    text = catalog.format_datetime("en", "zone", 2024, 2, 29, 13, 5, 0, 0, "America/New_York", 0, 1720000000)
    assert text == "2/29/24, 1:05\u202fPM EDT"
    date = catalog.format_date("de", "medium", 2024, 2, 29)
    assert json.loads(catalog.parse_date_json("de", "text", date))["value"] == {"year": 2024, "month": 2, "day": 29}
    assert catalog.parse_time_json("en", "text", "1:05 PM") == \
        '{"state":"valid","value":{"hour":13,"minute":5,"second":0,"nanosecond":0},"error":null}'
    assert json.loads(catalog.parse_datetime_json("en", "text", "2/29/24, 1:05 PM"))["state"] == "valid"
    assert json.loads(catalog.parse_date_segments_json("en", "boxes", "2024", "Feb", "29"))["state"] == "valid"
    assert json.loads(catalog.parse_time_segments_json("en", "boxes", "1", "05", None, "PM"))["error"] == \
        "missing_second"
    assert json.loads(catalog.parse_datetime_segments_json("en", "boxes", "2024", "2", "29", "1", "05", "",
                                                           "PM"))["value"]["hour"] == 13


STYLE_FORMATS = {
    "date": {length: {"length": length} for length in ("short", "medium", "long")},
    "time": {length: {"length": length} for length in ("short", "medium")},
    "datetime": {length: {"length": length, "time_zone_name": "none"} for length in ("short", "medium")},
}


@pytest.fixture(scope="module")
def styles():
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]], "formats": STYLE_FORMATS}
    return i18n.CatalogCompiler().compile(json.dumps(request))


# The module's own texts against ICU's date and time styles through PyICU (the
# same ICU 72, CLDR 42), over the locale's calendar made proleptic, in UTC:
# run from an installed wheel, this shows that the ICU and data linked into it
# are the ones the outputs are pinned to. Longer times name their zone, which
# these profiles leave out.
@pytest.mark.parametrize("locale", ["en", "de", "fr", "ja", "ar", "fa", "he", "th", "zh", "ko", "hi", "ru",
                                    "en-u-ca-buddhist", "en-u-ca-persian", "en-u-ca-islamic-umalqura"])
def test_styles_equal_pyicu(styles, locale):
    icu = pytest.importorskip("icu")
    import math

    loc = icu.Locale.forLanguageTag(locale)

    def theirs(fmt, seconds):
        cal = icu.Calendar.createInstance(icu.TimeZone.getGMT(), loc)
        if isinstance(cal, icu.GregorianCalendar):
            cal.setGregorianChange(-math.inf)
        fmt.setCalendar(cal)
        fmt.setTimeZone(icu.TimeZone.getGMT())
        return fmt.format(float(seconds))

    style = {"short": icu.DateFormat.kShort, "medium": icu.DateFormat.kMedium, "long": icu.DateFormat.kLong}
    for (y, m, d), days in [((2024, 2, 29), 19782), ((1987, 11, 23), 6535), ((1600, 1, 1), -135140)]:
        for length in STYLE_FORMATS["date"]:
            assert styles.format_date(locale, length, y, m, d) == \
                theirs(icu.DateFormat.createDateInstance(style[length], loc), days * 86400), (length, y)
        at = days * 86400 + 13 * 3600 + 5 * 60 + 9
        for length in STYLE_FORMATS["time"]:
            assert styles.format_time(locale, length, 13, 5, 9, 0) == \
                theirs(icu.DateFormat.createTimeInstance(style[length], loc), at), length
            assert styles.format_datetime(locale, length, y, m, d, 13, 5, 9, 0, "", 0, 0) == \
                theirs(icu.DateFormat.createDateTimeInstance(style[length], style[length], loc), at), (length, y)
