"""Writes categories.jsonl: ICU's cardinal and ordinal plural categories for a
table of values in every locale ICU has (805 in ICU 72), through
plural_lib's oracles (PyICU for cardinals, the tests' own ICU helper for
ordinals), so that the test over them runs where PyICU is absent.

The first line holds the values; each further line one locale: its BCP 47
tag through canonicalize_locale, ICU's name, then the cardinal and the
ordinal category of each value, one letter each (plural_lib.LETTERS: z, o,
t, f, m and "-" for other) in the order of the values.

    make build && PYTHONPATH=build/pkg .venv/bin/python tests/i18n/plural_locales/generate.py
"""
import json
import pathlib
import sys

import icu

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

from plural_lib import LETTERS, SAMPLE, icu_cardinal, icu_ordinal
from resolve_lib import lib

import velmo_core._rust as rust

# Integers that part the CLDR rules (zero, one, two, the teens, the tens and
# hundreds of the Celtic, Slavic and Semitic rules, Italian ordinals' 8, 11,
# 80, 800, the millions of the Romance "many"), written fraction digits
# (1.0 and 1.50 are not 1 and 1.5), negatives and a value past a double.
VALUES = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "11", "12", "14", "20", "21", "22", "80", "100", "102",
          "103", "111", "800", "1000000", "0.0", "1.0", "1.50", "0.3", "2.5", "-1", "-2.5",
          "123456789012345678901234567890"]


def main():
    helper = lib()
    rows = []
    for name in sorted(icu.Locale.getAvailableLocales().keys()):
        tag = rust.i18n.canonicalize_locale(icu.Locale(name).toLanguageTag())
        cardinal = "".join(LETTERS[icu_cardinal(icu, name, v)] for v in VALUES)
        ordinal = "".join(LETTERS[icu_ordinal(helper, name, v)] for v in VALUES)
        rows.append([tag, name, cardinal, ordinal])
    with SAMPLE.open("w", encoding="utf-8") as f:
        f.write(json.dumps({"icu": icu.ICU_VERSION, "values": VALUES}) + "\n")
        for row in rows:
            f.write(json.dumps(row, ensure_ascii=False) + "\n")
    print(f"{len(rows)} locales written to {SAMPLE}")


if __name__ == "__main__":
    main()
