"""ICU's plural categories for the locale sample (plural_locales/): the
cardinal ones through PyICU, the ordinal ones through the tests' own ICU
helper (velmo_icu_plural; PyICU has no ordinal rules), each taken from a
number formatted with exactly its written fraction digits, as ICU selects a
formatted number; and the committed sample itself."""
import json
import pathlib

SAMPLE = pathlib.Path(__file__).resolve().parent / "plural_locales" / "categories.jsonl"


# The sample writes each category as one letter.
LETTERS = {"zero": "z", "one": "o", "two": "t", "few": "f", "many": "m", "other": "-"}
CATEGORIES = {letter: name for name, letter in LETTERS.items()}


def read_sample():
    """(values, rows): the header's values and one row per locale, [BCP 47
    tag as canonicalize_locale gives it, ICU's name, cardinal categories,
    ordinal categories], the categories one per value."""
    lines = SAMPLE.read_text(encoding="utf-8").splitlines()
    values = json.loads(lines[0])["values"]
    rows = [json.loads(line) for line in lines[1:]]
    return values, [[tag, name, [CATEGORIES[c] for c in cardinal], [CATEGORIES[c] for c in ordinal]]
                    for tag, name, cardinal, ordinal in rows]


def icu_cardinal(icu, name, value):
    loc = icu.Locale(name)
    point = value.find(".")
    precision = (icu.Precision.integer() if point < 0 else
                 icu.Precision.minMaxFraction(len(value) - point - 1, len(value) - point - 1))
    formatted = icu.NumberFormatter.withLocale(loc).precision(precision).formatDecimalToValue(value.encode())
    return icu.PluralRules.forLocale(loc).select(formatted)


def icu_ordinal(helper, name, value):
    """helper: resolve_lib's Lib, whose icu_plural calls velmo_icu_plural."""
    return helper.icu_plural(name, value, ordinal=True)
