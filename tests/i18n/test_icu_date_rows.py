"""Date, time and date-time texts beside ICU's own over every locale ICU has,
with calendar and numbering-system variants: a committed sample of rows
(icu_dates/rows.jsonl, written by icu_dates/generate.py through PyICU) for
the shapes where our formatting and ICU's agree by design."""
import json
import pathlib

import pytest

from date_lib import Dates, library_path

ROWS = [json.loads(line) for line in
        (pathlib.Path(__file__).resolve().parent / "icu_dates" / "rows.jsonl").read_text(encoding="utf-8").splitlines()]
CHUNKS = 16


@pytest.fixture(scope="module")
def dates():
    path = library_path()
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return Dates(path)


@pytest.mark.parametrize("chunk", range(CHUNKS))
def test_texts_equal_icus(dates, chunk):
    wrong = []
    for method, locale, profile, *args, want in ROWS[chunk::CHUNKS]:
        got = dates.call(method, locale, profile, *args)
        if got != ("ok", want):
            wrong.append((method, locale, profile, args, want, got))
    assert wrong == []


def test_the_sample_covers_what_it_claims():
    methods = {(row[0], row[2].rsplit("-", 1)[-1]) for row in ROWS}
    assert {("format_date", "short"), ("format_date", "long"), ("format_time", "medium"),
            ("format_datetime", "none"), ("format_datetime", "short")} <= methods
    tags = {row[1] for row in ROWS}
    assert {"haw", "he-u-ca-hebrew", "zh-u-ca-chinese", "zh-Hant-HK", "en-u-nu-roman"} <= tags
