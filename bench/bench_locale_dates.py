"""format_date and parse_date_json: our cores against babel and PyICU, 100
calls a round.

Our cores are reached through the test-only C library of tests/i18n
(build/testing/libvelmo_date_testing.so): "core" rows make the 100 calls
inside C (a binding adds one string conversion each way), the "ctypes" rows
one foreign call per value.
"""
import ctypes
import datetime
import pathlib
import random

import babel.dates
import icu

import velmo_core._rust as rust

_lib = ctypes.CDLL(str(pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_date_testing.so"))
_lib.velmo_date_repeat.restype = ctypes.c_long
_lib.velmo_date_repeat.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_long]
_lib.velmo_date_call.restype = ctypes.c_void_p
_lib.velmo_date_call.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.velmo_date_free.argtypes = [ctypes.c_void_p]

_rng = random.Random(7)
DATES = [datetime.date(_rng.randint(1950, 2049), _rng.randint(1, 12), _rng.randint(1, 28)) for _ in range(100)]
_DE = icu.Locale("de")


def _args(*parts):
    return "\x1f".join(str(p) for p in parts).encode()


_FORMAT = [_args("de", "year_month_day-short", d.year, d.month, d.day) for d in DATES]
DE_SHORT = [d.strftime("%d.%m.%y") for d in DATES]
EN_LONG = [babel.dates.format_date(d, "long", locale="en") for d in DATES]
_PARSE_DE = [_args("de", "short-text-1950", t) for t in DE_SHORT]
_PARSE_EN = [_args("en", "long-text", t) for t in EN_LONG]


def _repeat(method, batch):
    def run():
        for a in batch:
            assert _lib.velmo_date_repeat(method, a, len(a), 1) > 0
    return run


def _per_call(method, batch):
    def run():
        for a in batch:
            _lib.velmo_date_free(_lib.velmo_date_call(method, a, len(a)))
    return run


def ours_format_core():
    # The 100 dates in one C loop each: the cost of the core alone.
    for a in _FORMAT[:1]:
        _lib.velmo_date_repeat(b"format_date", a, len(a), 100)


def babel_format():
    for d in DATES:
        babel.dates.format_date(d, "short", locale="de")


def icu_format_per_call():
    for d in DATES:
        icu.DateFormat.createDateInstance(icu.DateFormat.SHORT, _DE).format(
            float((d - datetime.date(1970, 1, 1)).days * 86400))


def ours_parse_de_core():
    _lib.velmo_date_repeat(b"parse_date", _PARSE_DE[0], len(_PARSE_DE[0]), 100)


def ours_parse_en_core():
    _lib.velmo_date_repeat(b"parse_date", _PARSE_EN[0], len(_PARSE_EN[0]), 100)


def babel_parse_de():
    for t in DE_SHORT:
        babel.dates.parse_date(t, locale="de", format="short")


EN_SHORT = [f"{d.month}/{d.day}/{d.year}" for d in DATES]


def babel_parse_en():
    # babel 2.19 cannot read month names ("February 29, 2024" raises
    # IndexError): it reads the numeric form of the same dates instead.
    for t in EN_SHORT:
        babel.dates.parse_date(t, locale="en", format="short")


CASES = [
    ("locale: format_date x100, de short, core vs babel.dates.format_date", ours_format_core, babel_format),
    ("locale: format_date x100, de short, core vs PyICU formatter per call", ours_format_core, icu_format_per_call),
    ("locale: format_date x100, de short, via ctypes vs babel", _per_call(b"format_date", _FORMAT), babel_format),
    ("locale: parse_date_json x100, de short, core vs babel.dates.parse_date", ours_parse_de_core, babel_parse_de),
    ("locale: parse_date_json x100, de short, via ctypes vs babel", _per_call(b"parse_date", _PARSE_DE),
     babel_parse_de),
    ("locale: parse_date_json x100, en long (names), core vs babel en numeric", ours_parse_en_core, babel_parse_en),
    ("locale: parse_date_json x100, en long (names), via ctypes vs babel en numeric", _per_call(b"parse_date", _PARSE_EN),
     babel_parse_en),
]
