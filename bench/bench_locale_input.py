"""parse_number_json and parse_percent_json with 2-decimal inputs in de, and
the browser parser artifact of 4 number and 4 percent profiles.

Our cores are reached through the test-only C library of tests/i18n
(build/testing), 100 inputs a round made inside C; the peer is
babel.numbers.parse_decimal. The percent parser learns its affixes on every
call (three samples through our percent writer)."""
import ctypes
import pathlib
import random

import babel.numbers

import velmo_core._rust as rust

_lib = ctypes.CDLL(str(pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_format_testing.so"))
_lib.velmo_parse_repeat_many.restype = ctypes.c_long
_lib.velmo_parse_repeat_many.argtypes = [ctypes.c_char_p] * 4 + [ctypes.c_size_t]
_lib.velmo_browser_artifact.restype = ctypes.c_void_p
_lib.velmo_browser_artifact.argtypes = [ctypes.c_char_p] * 2
_lib.velmo_format_free.argtypes = [ctypes.c_void_p]

_rng = random.Random(11)
NUMBERS = [f"{_rng.randint(0, 10**7):,}.{_rng.randint(0, 99):02d}".translate(str.maketrans(",.", ".,"))
           for _ in range(100)]
PERCENTS = [f"{_rng.randint(0, 999)},{_rng.randint(0, 99):02d}\u00a0%" for _ in range(100)]
_NUMBER_BATCH = "\0".join(NUMBERS).encode()
_PERCENT_BATCH = "\0".join(PERCENTS).encode()
_PERCENT_BARE = [p.removesuffix("\u00a0%") for p in PERCENTS]


def ours_number():
    assert _lib.velmo_parse_repeat_many(b"number", b"de", b"n", _NUMBER_BATCH, len(_NUMBER_BATCH)) > 0


def ours_percent():
    assert _lib.velmo_parse_repeat_many(b"percent", b"de", b"p", _PERCENT_BATCH, len(_PERCENT_BATCH)) > 0


def babel_number():
    for text in NUMBERS:
        babel.numbers.parse_decimal(text, locale="de")


def babel_percent():
    for text in _PERCENT_BARE:
        babel.numbers.parse_decimal(text, locale="de")


def ours_artifact():
    _lib.velmo_format_free(_lib.velmo_browser_artifact(b"four", b"de"))


# One artifact against 100 babel parses, so that its figure reads in us.
CASES = [
    ("locale: parse_number_json x100, de, core vs babel.parse_decimal", ours_number, babel_number),
    ("locale: parse_percent_json x100, de, core vs babel.parse_decimal", ours_percent, babel_percent),
    ("locale: browser_parser_artifact_json 4+4 profiles vs babel x100", ours_artifact, babel_number),
]
