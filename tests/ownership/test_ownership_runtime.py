"""Re-entrant calls, garbage collection and reference leaks of Journal and RecordTable."""
import gc
import sys
import tracemalloc
import weakref

import pytest

import velmo_core._rust as rust

Journal = rust.ownership.Journal
RecordTable = rust.ownership.RecordTable

FIELDS = tuple(range(12))


class Payload:
    """A weak-referenceable row payload."""

    def __init__(self, *fields):
        self.fields = fields
        self.owner = None


# ---- re-entrancy ----

JOURNAL_CALLBACKS = [
    (lambda j: j.capture(FIELDS, 0), "Already borrowed"),
    (lambda j: j.invocation(0), "Already borrowed"),
    (lambda j: j.queues(), "Already borrowed"),
    (lambda j: j.set_tuple_constructor(None), "Already borrowed"),
    (lambda j: j.retire_many([], 0, 0, 0, 0), "Already borrowed"),
    (lambda j: len(j), "Already mutably borrowed"),
    (lambda j: bool(j), "Already mutably borrowed"),
]


@pytest.mark.parametrize("callback, text", JOURNAL_CALLBACKS)
def test_journal_factory_reentry(callback, text):
    errors = []

    def factory(*fields):
        try:
            callback(j)
        except RuntimeError as e:
            errors.append(str(e))
        return fields

    j = Journal(factory, factory, "a", "e", "r")
    j.capture(FIELDS, 0)
    j.invocation(0)
    j.queue(0)
    j.set_tuple_constructor(lambda f, row: f(*row))
    j.settle(0, 1, "s")
    j.queue(0)
    assert errors == [text] * 3
    # still usable afterwards
    assert j.capture(FIELDS, 1) == 1 and len(j) == 2


@pytest.mark.parametrize("callback, text", JOURNAL_CALLBACKS)
def test_journal_index_reentry(callback, text):
    class Index:
        def __index__(self):
            callback(j)
            return 0

    j = Journal(Payload, Payload, "a", "e", "r")
    j.capture(FIELDS, 0)
    for call in (lambda: j.invocation(Index()), lambda: j.settle(Index(), 0, 0),
                 lambda: j.retire_many([Index()], 0, 0, 0, 0)):
        with pytest.raises(RuntimeError, match=f"^{text}$"):
            call()
    assert j.invocation(0).fields[:12] == FIELDS


def test_journal_comparison_and_addition_reentry():
    class State:
        def __eq__(self, other):
            j.capture(FIELDS, 0)

        __hash__ = object.__hash__

    class Order:
        def __add__(self, other):
            return len(j)

    j = Journal(Payload, Payload, "a", "e", "r")
    j.capture(FIELDS, 0)
    j.settle(0, 0, State())
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        j.retire_many([0], 0, "r", "qr", "qf")
    j.settle(0, 0, "fine")
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        j.retire_many([0], Order(), "r", "qr", "qf")
    assert j.queue(0).fields[4:] == (0, "fine")
    assert j.retire_many([0], 0, "r", "qr", "qf") == 1


def test_exceptions_from_callbacks_release_the_borrow():
    class BadIndex:
        def __index__(self):
            raise KeyError("index")

    def bad_factory(*fields):
        raise KeyError("factory")

    j = Journal(bad_factory, bad_factory, "a", "e", "r")
    j.capture(FIELDS, 0)
    for call in (lambda: j.invocation(BadIndex()), lambda: j.invocation(0), lambda: j.queues(),
                 lambda: j.retire_many([0, BadIndex()], 0, 0, 0, 0)):
        with pytest.raises(KeyError):
            call()
        assert len(j) == 1
    t = RecordTable(bad_factory, 1)
    t.append_values((1,))
    for call in (lambda: t[BadIndex()], lambda: t[0], lambda: iter(t), lambda: t.patch(BadIndex(), [])):
        with pytest.raises(KeyError):
            call()
        assert len(t) == 1


TABLE_CALLBACKS = [
    (lambda t: t[0], "Already borrowed"),
    (lambda t: t.append_values((0,)), "Already borrowed"),
    (lambda t: t.__setitem__(0, (0,)), "Already borrowed"),
    (lambda t: list(t), "Already borrowed"),
    (lambda t: len(t), "Already mutably borrowed"),
]


@pytest.mark.parametrize("callback, text", TABLE_CALLBACKS)
def test_table_factory_and_constructor_reentry(callback, text):
    errors = []

    def factory(*fields):
        try:
            callback(t)
        except RuntimeError as e:
            errors.append(str(e))
        return fields

    t = RecordTable(factory, 1)
    t.append_values((1,))
    t.append_values((2,))
    t[0]
    list(t)
    t.set_tuple_constructor(lambda f, row: f(*row))
    t.patch(0, [(0, 5)])
    t[0]
    assert errors == [text] * 3
    t.append((3,))
    assert len(t) == 3 and t[2] == (3,)


def test_begin_slot_region_comparison_reentry():
    fills = RecordTable(None, 13)
    regions = RecordTable(None, 11)
    fills.append((0,) * 12 + ("on",))
    seen = []

    class Active:
        def __eq__(self, other):
            for call in (lambda: len(fills), lambda: fills.append((0,) * 13), lambda: len(regions)):
                try:
                    seen.append(call())
                except RuntimeError as e:
                    seen.append(str(e))
            return True

    assert regions.begin_slot_region(fills, 0, None, (1, 2, 3, 4), None, Active(), "c") == 0
    # fills is taken shared (len works), the region table exclusively
    assert seen == [1, "Already borrowed", "Already mutably borrowed"]


def test_gc_inside_a_borrow_is_safe():
    def factory(*fields):
        assert gc.get_referents(j) == [Journal]  # nothing but the type while taken
        gc.collect()
        return Payload(*fields)

    j = Journal(factory, factory, "a", "e", "r")
    j.capture(FIELDS, 0)
    assert j.invocation(0).fields[:12] == FIELDS
    assert j.queue(0).fields[0] == 0


# ---- garbage collection ----

def test_traverse_reports_held_objects():
    inv_f, queue_f, active, tc = Payload, (lambda *f: f), object(), (lambda f, r: r)
    j = Journal(inv_f, queue_f, active, "e", "r")
    j.set_tuple_constructor(tc)
    j.capture(FIELDS, "order")
    j.bind(0, "cls", "render", "bind-order", False)
    row = j.invocation(0)
    refs = gc.get_referents(j)
    for obj in (Journal, inv_f, queue_f, active, tc, "order", "bind-order", row):
        assert any(r is obj for r in refs)
    t = RecordTable(inv_f, 1)
    payload = Payload()
    t.append((payload,))
    assert {id(r) for r in gc.get_referents(t)} >= {id(RecordTable), id(inv_f), id(payload)}


def collectable(make_cycle):
    gc.collect()
    ref = make_cycle()
    gc.collect()
    return ref() is None


def test_cycle_through_journal_factory():
    def make():
        def factory(*fields):
            return j

        j = Journal(factory, factory, 0, 0, 0)
        return weakref.ref(factory)

    assert collectable(make)


def test_cycle_through_journal_row_payload():
    def make():
        j = Journal(Payload, Payload, 0, 0, 0)
        j.capture(FIELDS, 0)
        row = j.invocation(0)
        row.owner = j
        return weakref.ref(row)

    assert collectable(make)


def test_cycle_through_journal_fields_and_states():
    def make():
        p = Payload()
        j = Journal(None, None, p, p, p)
        p.owner = j
        j.capture((p,) * 12, p)
        return weakref.ref(p)

    assert collectable(make)


def test_cycle_through_tuple_constructor():
    def make():
        j = Journal(Payload, Payload, 0, 0, 0)

        def tc(f, row):
            return j

        j.set_tuple_constructor(tc)
        return weakref.ref(tc)

    assert collectable(make)


def test_cycle_through_table_values_and_rows():
    def make():
        t = RecordTable(Payload, 2)
        p = Payload()
        p.owner = t
        t.append_values((p, 1))
        t[0].owner = t
        return weakref.ref(p), weakref.ref(t[0])

    gc.collect()
    refs = make()
    gc.collect()
    assert all(r() is None for r in refs)


def test_cycle_between_journal_and_tables():
    def make():
        tables = tuple(RecordTable(Payload, w) for w in (8, 5, 13, 11))
        j = Journal(lambda *f: tables, Payload, 0, 0, 0)
        tables[0].append_values((0, "x", j, None, None, None, None, 0))
        j.capture((1, 0, "x") + (None,) * 9, 0)
        j.invocation(0)
        j.retire_output(tables, ("x", 5, set(), set(), set()), 0, ("a", "r", "qr", "qf", "rr"))
        p = Payload()
        p.owner = tables
        tables[1].append_values((0, 0, "a", "b", p))
        return weakref.ref(p)

    assert collectable(make)


# ---- leaks ----

def test_refcounts_return_after_many_cycles():
    token = object()
    base = sys.getrefcount(token)
    j = Journal(Payload, Payload, token, token, token)
    t = RecordTable(Payload, 3)
    for i in range(1000):
        j.capture((token,) * 12, token)
        j.bind(i, token, token, token, i % 2 == 0)
        j.settle(i, token, token)
        j.invocation(i)
        j.queue(i)
        t.append((token, token, token))
        t.append_values((token, token, token))
        t.patch(-1, [(0, token)])
        t[-1] = (token, token, token)
    j.retire_many(range(1000), 0, token, token, "never")
    assert sys.getrefcount(token) > base + 10000
    del j, t
    assert sys.getrefcount(token) == base


def test_retire_output_releases_everything():
    token = "tok-" + "en"
    base = sys.getrefcount(token)
    tables = tuple(RecordTable(Payload, w) for w in (8, 5, 13, 11))
    j = Journal(Payload, Payload, "active", "e", "r")
    for i in range(200):
        j.capture((i, 0, token, None, None, None, None, None, None, None, None, None), 0)
        tables[0].append_values((0, token, None, None, None, None, None, "active"))
        tables[2].append_values((i, 0, None, token, None, token, None, None, None, None, None, None, None))
    result = j.retire_output(tables, (token, 5, {token}, {token}, set()), 0, ("a", "r", "qr", "qf", "rr"))
    assert result[0] == 200
    with pytest.raises(rust.ownership.UnsupportedRetirement):
        j.retire_output(tables, (token, 5, {token}, {token}, {"no"}), 0, ("a", "r", "qr", "qf", "rr"))
    del result, tables, j
    assert sys.getrefcount(token) == base


def test_hundred_thousand_cycles_do_not_grow_memory():
    # Tokens stand in for every kind of value the journal and the table hold, so
    # that a reference kept on any path shows in their counts.
    tokens = [object() for _ in range(8)]
    active, enqueued, rendered, cls, render, state, retired, queue_retired = tokens

    def round_trip():
        j = Journal(Payload, Payload, active, enqueued, rendered)
        t = RecordTable(Payload, 2)
        for i in range(100_000):
            j.capture(FIELDS, i)
            j.bind(i, cls, render, i, i % 3 == 0)
            j.settle(i, i, state)
            t.append((i, render))
            t.append_values((cls, i))
            t.patch(-1, [(1, state)])
        j.retire_many(range(100_000), 0, retired, queue_retired, "qf")
        j.queues()
        j.invocations()
        list(t)

    round_trip()
    counts = [sys.getrefcount(token) for token in tokens]
    tracemalloc.start()
    try:
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        round_trip()
        gc.collect()
        after = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    assert after - before < 64 * 1024
    assert [sys.getrefcount(token) for token in tokens] == counts


def test_deep_chains_deallocate_without_recursion():
    t = None
    for _ in range(500_000):
        n = RecordTable(None, 1)
        n.append_values((t,))
        t = n
    j = None
    for _ in range(200_000):
        j = Journal(j, [j], None, None, None)
    del t, n, j
    gc.collect()
