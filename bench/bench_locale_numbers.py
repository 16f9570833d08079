"""format_number and format_currency with 2-decimal numbers in de: our cores
against babel and PyICU, 100 values a round; format_percent in ar-AE and ar,
whose percent signs carry bidi marks.

"method" rows call CompiledCatalog.format_number / format_currency once per
value from Python, as an application does. The cores are also reached through
the test-only C library of tests/i18n (build/testing): "core" rows run the 100
calls inside C; "ctypes" rows make one ctypes call per value.
"""
import json
import ctypes
import pathlib
import random
from decimal import Decimal

import babel.numbers
import icu

import velmo_core._rust as rust

_lib = ctypes.CDLL(str(pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_format_testing.so"))
_lib.velmo_format_repeat_many.restype = ctypes.c_long
_lib.velmo_format_repeat_many.argtypes = [ctypes.c_char_p] * 4 + [ctypes.c_char_p, ctypes.c_size_t]
_lib.velmo_format_value.restype = ctypes.c_void_p
_lib.velmo_format_value.argtypes = [ctypes.c_char_p] * 5
_lib.velmo_format_free.argtypes = [ctypes.c_void_p]

_REQUEST = {"schema_version": 1, "active_locales": ["de"], "packages": [["app", "de"]],
            "catalogs": [["app/de.ftl", "app", "base", 0, "de", "hello = Hallo\n"]],
            "formats": {"number": {"n": {}}, "currency": {"c": {}}, "percent": {"p": {"input": {"affix": "required"}}}}}
_CATALOG = rust.i18n.CatalogCompiler().compile(json.dumps(_REQUEST))

_rng = random.Random(7)
VALUES = [f"{_rng.randint(0, 10**7)}.{_rng.randint(0, 99):02d}" for _ in range(100)]
DECIMALS = [Decimal(v) for v in VALUES]
_BATCH = "\0".join(VALUES).encode()
_ENCODED = [v.encode() for v in VALUES]
_DE = icu.Locale("de")
_PREBUILT = icu.NumberFormatter.withLocale(_DE).precision(icu.Precision.fixedFraction(2))
_CURRENCY = icu.NumberFormatter.withLocale(_DE).unit(icu.CurrencyUnit("EUR"))
RATIOS = [f"0.{_rng.randint(0, 9999):04d}" for _ in range(100)]
_RATIOS_ENCODED = [v.encode() for v in RATIOS]
_PERCENT = {tag: icu.NumberFormatter.withLocale(icu.Locale.forLanguageTag(tag)).unit(icu.NoUnit.percent())
            .scale(icu.Scale.powerOfTen(2)).precision(icu.Precision.maxFraction(2)) for tag in ("ar-AE", "ar")}


def ours_number():
    _lib.velmo_format_repeat_many(b"number", b"de", b"n", b"", _BATCH, len(_BATCH))


def method_number():
    fmt = _CATALOG.format_number
    for v in VALUES:
        fmt("de", "n", v)


def method_currency():
    fmt = _CATALOG.format_currency
    for v in VALUES:
        fmt("de", "c", v, "EUR")


def ours_number_ctypes():
    for v in _ENCODED:
        _lib.velmo_format_free(_lib.velmo_format_value(b"number", b"de", b"n", v, b""))


def ours_currency():
    _lib.velmo_format_repeat_many(b"currency", b"de", b"c", b"EUR", _BATCH, len(_BATCH))


def method_percent(tag):
    fmt = _CATALOG.format_percent
    return lambda: [fmt(tag, "p", v) for v in RATIOS]


def icu_percent_prebuilt(tag):
    f = _PERCENT[tag]
    return lambda: [f.formatDecimal(v) for v in _RATIOS_ENCODED]


def babel_number():
    for d in DECIMALS:
        babel.numbers.format_decimal(d, locale="de")


def babel_currency():
    for d in DECIMALS:
        babel.numbers.format_currency(d, "EUR", locale="de")


def icu_per_call():
    for v in _ENCODED:
        icu.NumberFormatter.withLocale(icu.Locale("de")).precision(icu.Precision.fixedFraction(2)).formatDecimal(v)


def icu_prebuilt():
    for v in _ENCODED:
        _PREBUILT.formatDecimal(v)


def icu_currency_per_call():
    for v in _ENCODED:
        icu.NumberFormatter.withLocale(icu.Locale("de")).unit(icu.CurrencyUnit("EUR")).formatDecimal(v)


CASES = [
    ("locale: format_number x100, de, method vs babel.format_decimal", method_number, babel_number),
    ("locale: format_number x100, de, method vs PyICU formatter per call", method_number, icu_per_call),
    ("locale: format_number x100, de, method vs PyICU pre-built formatter", method_number, icu_prebuilt),
    ("locale: format_currency x100, de, EUR, method vs babel.format_currency", method_currency, babel_currency),
    ("locale: format_number x100, de, core vs babel.format_decimal", ours_number, babel_number),
    ("locale: format_number x100, de, core vs PyICU formatter per call", ours_number, icu_per_call),
    ("locale: format_number x100, de, core vs PyICU pre-built formatter", ours_number, icu_prebuilt),
    ("locale: format_number x100, de, via ctypes vs babel.format_decimal", ours_number_ctypes, babel_number),
    ("locale: format_currency x100, de, EUR, core vs babel.format_currency", ours_currency, babel_currency),
    ("locale: format_currency x100, de, EUR, core vs PyICU per call", ours_currency, icu_currency_per_call),
    ("locale: format_percent x100, ar-AE, method vs PyICU pre-built", method_percent("ar-AE"),
     icu_percent_prebuilt("ar-AE")),
    ("locale: format_percent x100, ar, method vs PyICU pre-built", method_percent("ar"), icu_percent_prebuilt("ar")),
]
