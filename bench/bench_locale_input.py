"""parse_number_json and parse_percent_json with 2-decimal inputs in de, and
the browser parser artifact of 4 number and 4 percent profiles.

The methods are called on a CompiledCatalog, one Python call per input, as an
application calls them; the peer is babel.numbers.parse_decimal. The percent
parser learns its affixes on every call (three samples through our percent
writer)."""
import json
import random

import babel.numbers

import velmo_core._rust as rust

_FORMATS = {
    "number": {f"n{i}": {"input": {"notation": "decimal_or_scientific" if i > 2 else "decimal"}} for i in range(1, 5)},
    "percent": {f"p{i}": {"input": {"affix": "omit" if i > 2 else "required"}} for i in range(1, 5)},
}
_REQUEST = {"schema_version": 1, "active_locales": ["de"], "packages": [["app", "de"]],
            "catalogs": [["app/de.ftl", "app", "base", 0, "de", "hello = Hallo\n"]], "formats": _FORMATS}
_CATALOG = rust.i18n.CatalogCompiler().compile(json.dumps(_REQUEST))

_rng = random.Random(11)
NUMBERS = [f"{_rng.randint(0, 10**7):,}.{_rng.randint(0, 99):02d}".translate(str.maketrans(",.", ".,"))
           for _ in range(100)]
PERCENTS = [f"{_rng.randint(0, 999)},{_rng.randint(0, 99):02d}\u00a0%" for _ in range(100)]
_PERCENT_BARE = [p.removesuffix("\u00a0%") for p in PERCENTS]


def ours_number():
    parse = _CATALOG.parse_number_json
    for text in NUMBERS:
        parse("de", "n1", text)


def ours_percent():
    parse = _CATALOG.parse_percent_json
    for text in PERCENTS:
        parse("de", "p1", text)


def babel_number():
    for text in NUMBERS:
        babel.numbers.parse_decimal(text, locale="de")


def babel_percent():
    for text in _PERCENT_BARE:
        babel.numbers.parse_decimal(text, locale="de")


def ours_artifact():
    _CATALOG.browser_parser_artifact_json("de")


# One artifact against 100 babel parses, so that its figure reads in us.
CASES = [
    ("locale: parse_number_json x100, de, vs babel.parse_decimal", ours_number, babel_number),
    ("locale: parse_percent_json x100, de, vs babel.parse_decimal", ours_percent, babel_percent),
    ("locale: browser_parser_artifact_json 4+4 profiles vs babel x100", ours_artifact, babel_number),
]
