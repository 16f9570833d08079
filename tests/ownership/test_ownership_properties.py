"""Random operation sequences against the pure-Python model give the same rows and errors."""
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust
from ownership_model import ModelJournal, ModelRecordTable
from test_ownership_retire_output import (World, fill_row, inv_values, link_row, region_row, rel_row)

own = rust.ownership

ints = st.integers(min_value=0, max_value=6)
values = st.sampled_from([None, 0, 1, "a", "b", ("t",)])

journal_ops = st.one_of(
    st.tuples(st.just("capture"), st.lists(values, min_size=11, max_size=13).map(tuple), values),
    st.tuples(st.just("bind"), ints, values, values, values, st.booleans()),
    st.tuples(st.just("settle"), ints, values, st.sampled_from(["s", "failed", "qr"])),
    st.tuples(st.just("retire_many"), st.lists(ints, max_size=4), st.integers(0, 5), values,
              st.sampled_from(["qr", "s"]), st.sampled_from(["failed", "s"])),
    st.tuples(st.just("invocation"), ints),
    st.tuples(st.just("queue"), ints),
    st.tuples(st.just("set_invocation"), ints, st.lists(values, min_size=13, max_size=15).map(tuple)),
    st.tuples(st.just("set_queue"), ints, st.lists(values, min_size=5, max_size=7).map(tuple)),
    st.tuples(st.just("set_tuple_constructor"), st.booleans()),
)


def tc(factory, row):
    return ("tc", factory(*row))


def outcome(call):
    try:
        return ("ok", call())
    except (TypeError, ValueError, IndexError, OverflowError) as e:
        return ("err", type(e))


def run_journal(cls, ops):
    j = cls(lambda *f: ("inv", f), lambda *f: ("queue", f), "active", "enqueued", "rendered")
    trace = []
    for name, *args in ops:
        if name == "set_tuple_constructor":
            args = [tc if args[0] else None]
        trace.append(outcome(lambda: getattr(j, name)(*args)))
        trace.append((len(j), j.invocations(), j.queues()))
    return trace


@settings(max_examples=300, deadline=None)
@given(st.lists(journal_ops, max_size=25))
def test_journal_matches_model(ops):
    assert run_journal(own.Journal, ops) == run_journal(ModelJournal, ops)


table_ops = st.one_of(
    st.tuples(st.just("append"), st.lists(values, min_size=2, max_size=4).map(tuple)),
    st.tuples(st.just("append_values"), st.lists(values, min_size=2, max_size=4).map(tuple)),
    st.tuples(st.just("getitem"), st.integers(-5, 5)),
    st.tuples(st.just("setitem"), st.integers(-5, 5), st.lists(values, min_size=2, max_size=4).map(tuple)),
    st.tuples(st.just("patch"), st.integers(-5, 5), st.lists(st.tuples(st.integers(0, 3), values), max_size=3)),
    st.tuples(st.just("set_tuple_constructor"), st.booleans()),
)


def run_table(cls, ops):
    t = cls(lambda *f: ("row", f), 3)
    trace = []
    for name, *args in ops:
        if name == "getitem":
            call = lambda: t[args[0]]  # noqa: E731
        elif name == "setitem":
            call = lambda: t.__setitem__(*args)  # noqa: E731
        elif name == "set_tuple_constructor":
            call = lambda: t.set_tuple_constructor(tc if args[0] else None)  # noqa: E731
        else:
            call = lambda: getattr(t, name)(*args)  # noqa: E731
        trace.append(outcome(call))
        trace.append((len(t), list(t)))
    return trace


@settings(max_examples=300, deadline=None)
@given(st.lists(table_ops, max_size=25))
def test_record_table_matches_model(ops):
    assert run_table(own.RecordTable, ops) == run_table(ModelRecordTable, ops)


# ---- retirement worlds ----

RELS = ["out", "r1", "r2", "r3", "r4", "r5"]
rel = st.sampled_from(RELS)
opt_rel = st.one_of(st.none(), rel)
order = st.integers(0, 8)
region_id = st.integers(0, 6)


@st.composite
def worlds(draw):
    n_inv = draw(st.integers(0, 6))
    invocations = [
        (inv_values(100 + i, draw(order), draw(rel), draw(opt_rel), draw(st.one_of(st.none(), region_id))),
         tuple(draw(st.lists(rel, max_size=2))))
        for i in range(n_inv)
    ]
    queue_states = [draw(st.sampled_from([None, "q-failed", "custom"])) for _ in range(n_inv)]
    relationships = [rel_row(draw(order), draw(rel), draw(opt_rel), draw(st.sampled_from(["active", "gone"])))
                     for _ in range(draw(st.integers(0, 6)))]
    links = [link_row(draw(order), draw(st.integers(99, 106)), draw(rel), draw(rel))
             for _ in range(draw(st.integers(0, 4)))]
    fill_ids = draw(st.lists(st.integers(0, 6), unique=True, max_size=5))
    fills = [fill_row(f, draw(order), draw(opt_rel), draw(opt_rel)) for f in fill_ids]
    region_ids = draw(st.lists(region_id, unique=True, max_size=6))
    regions = [region_row(g, draw(order), draw(st.integers(0, 6)), draw(opt_rel),
                          draw(st.one_of(st.none(), region_id)), draw(st.sampled_from(["reg-active", "old"])))
               for g in region_ids]
    ins = ("out" if draw(st.booleans()) else draw(rel), draw(order), set(draw(st.lists(rel, max_size=4))),
           set(draw(st.lists(rel, max_size=3))), set(draw(st.lists(region_id, max_size=3))))
    return dict(invocations=invocations, queue_states=queue_states, relationships=relationships, links=links,
                fills=fills, regions=regions), ins


@settings(max_examples=400, deadline=None)
@given(worlds(), st.integers(0, 2**64 - 100))
def test_retire_output_matches_model(world, start):
    kw, ins = world
    native = World(own.Journal, own.RecordTable, **kw)
    model = World(ModelJournal, ModelRecordTable, **kw)
    assert native.retire(ins, start) == model.retire(ins, start)
    assert native.snapshot() == model.snapshot()


slot_ops = st.lists(
    st.tuples(st.integers(-4, 4), st.one_of(st.none(), st.integers(-4, 4)),
              st.lists(values, min_size=3, max_size=5).map(tuple),
              st.one_of(st.none(), st.lists(values, min_size=1, max_size=3).map(tuple)),
              st.sampled_from(["on", "off"])),
    max_size=12,
)


def run_slot_regions(cls, fill_states, ops):
    fills = cls(lambda *f: f, 13)
    for k, state in enumerate(fill_states):
        fills.append_values(tuple(f"fill{k}.{i}" for i in range(12)) + (state,))
    regions = cls(lambda *f: f, 11)
    trace = [outcome(lambda: regions.begin_slot_region(fills, fi, pi, ids, site, active, "cap"))
             for fi, pi, ids, site, active in ops]
    return trace, list(regions), list(fills)


@settings(max_examples=200, deadline=None)
@given(st.lists(st.sampled_from(["on", "off"]), max_size=4), slot_ops)
def test_begin_slot_region_matches_model(fill_states, ops):
    assert run_slot_regions(own.RecordTable, fill_states, ops) == run_slot_regions(ModelRecordTable, fill_states, ops)
