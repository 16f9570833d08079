"""Ownership journal and record tables against the tests' pure-Python model of the same operations."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "ownership"))

import velmo_core._rust as rust  # noqa: E402
from ownership_model import ModelJournal, ModelRecordTable  # noqa: E402

CYCLES = 100_000
FIELDS = tuple(range(12))


def row(*fields):
    return fields


def cycles(journal_cls):
    def run():
        j = journal_cls(row, row, "active", "enqueued", "rendered")
        order = 0
        for i in range(CYCLES):
            j.capture(FIELDS, i)
            j.bind(i, "class", "render", i, False)
            j.settle(i, i, "settled")
            order = j.retire_many([i], order, "retired", "q-retired", "q-failed")
        return order

    return run


def table_cycles(table_cls):
    def run():
        t = table_cls(row, 13)
        rec = tuple(range(13))
        for i in range(CYCLES):
            t.append_values(rec)
            t.patch(i, [(12, "done")])
            t[i]
        return len(t)

    return run


def world(journal_cls, table_cls, n=5_000):
    j = journal_cls(row, row, "active", "enqueued", "rendered")
    tables = tuple(table_cls(row, w) for w in (8, 5, 13, 11))
    for i in range(n):
        rel = f"r{i}"
        j.capture((i, 1, "out" if i % 2 else rel, None, None, None, None, None, None, rel, i, None), 0)
        tables[0].append_values((1, rel, None, None, None, "out", None, "active"))
        tables[1].append_values((1, i, rel, "out", None))
        tables[2].append_values((i, 1, None, "slot", None, rel, None, None, None, None, None, None, "live"))
        tables[3].append_values((i, 1, i, rel, None, None, None, None, None, None, "reg-active"))
    return j, tables


def retire_output(journal_cls, table_cls):
    # Retiring again re-reads every row and re-walks the same graph: the cost of one call.
    j, tables = world(journal_cls, table_cls)

    def run():
        return j.retire_output(tables, ("out", 5, {"r1", "r2"}, set(), set()), 0,
                               ("reg-active", "retired", "q-retired", "q-failed", "reg-retired"))

    return run


CASES = [
    ("ownership: 100k capture/bind/settle/retire", cycles(rust.ownership.Journal), cycles(ModelJournal)),
    ("ownership: 100k table append/patch/read", table_cycles(rust.ownership.RecordTable),
     table_cycles(ModelRecordTable)),
    ("ownership: retire_output over 5k-row tables", retire_output(rust.ownership.Journal, rust.ownership.RecordTable),
     retire_output(ModelJournal, ModelRecordTable)),
]
