"""Journal.retire_output: argument checks, refusals, write-back and the retirement walk."""
import pytest

import velmo_core._rust as rust
from ownership_model import ModelJournal, ModelRecordTable

own = rust.ownership
Unsupported = own.UnsupportedRetirement
STATES = ("reg-active", "retired", "q-retired", "q-failed", "reg-retired")


def ident(*fields):
    return fields


def rel_row(order, rel, parent=None, state="active", value=None):
    return (order, rel, value if value is not None else f"value:{rel}", None, None, parent, None, state)


def link_row(order, inv_id, linked, linking):
    return (order, inv_id, linked, linking, "link-live")


def fill_row(fill_id, order, owner=None, binder=None, slot="slot", state="fill-live"):
    return (fill_id, order, None, slot, None, owner, None, None, None, binder, "owner-value", None, state)


def region_row(region_id, order, fill_id, owner=None, parent=None, state="reg-active"):
    return (region_id, order, fill_id, owner, None, None, None, parent, "outlet", None, state)


def inv_values(inv_id, order, rel, render=None, region=None):
    return (inv_id, order, rel, None, None, None, None, None, None, render, region, None)


class World:
    """One ownership world, built identically as native objects and as the Python model."""

    def __init__(self, journal_cls, table_cls, invocations=(), relationships=(), links=(), fills=(), regions=(),
                 queue_states=None):
        self.journal = journal_cls(ident, ident, "active", "enqueued", "rendered")
        widths = (8, 5, 13, 11)
        self.tables = tuple(table_cls(ident, w) for w in widths)
        for i, (values, selectors) in enumerate(invocations):
            self.journal.capture(values, f"enq{i}")
            for s in selectors:
                self.journal.bind(i, None, s, None, True)
            if queue_states and queue_states[i] is not None:
                self.journal.settle(i, f"settled{i}", queue_states[i])
        for table, rows in zip(self.tables, (relationships, links, fills, regions)):
            for row in rows:
                table.append_values(row)

    def retire(self, inputs, order=100, states=STATES):
        return self.journal.retire_output(self.tables, inputs, order, states)

    def snapshot(self):
        return (self.journal.invocations(), self.journal.queues(), *[list(t) for t in self.tables])


def native(**kw):
    return World(own.Journal, own.RecordTable, **kw)


def model(**kw):
    return World(ModelJournal, ModelRecordTable, **kw)


def inputs(output="out", cutoff=10, candidates=(), kept=(), kept_regions=()):
    return (output, cutoff, set(candidates), set(kept), set(kept_regions))


def test_empty_world_returns_order_itself():
    w = native()
    order = 12345678901234567890
    before = w.snapshot()
    result = w.retire(inputs(), order)
    assert result == (order, [], False) and result[0] is order
    assert w.snapshot() == before


def test_simple_retirement():
    w = native(
        invocations=[(inv_values(1, 5, "out"), ()), (inv_values(2, 5, "out", render="child"), ()),
                     (inv_values(3, 5, "child"), ()), (inv_values(4, 50, "out"), ())],
        relationships=[rel_row(5, "child"), rel_row(5, "out"), rel_row(50, "child")],
        links=[link_row(5, 2, "x", "y"), link_row(5, 9, "x", "child"), link_row(5, 9, "x", "z")],
        fills=[fill_row(1, 5, owner="out"), fill_row(2, 5, owner="z")],
        regions=[region_row(7, 5, 1)],
    )
    order, rebound, moved = w.retire(inputs(), 100)
    assert (order, rebound, moved) == (103, [], False)
    invs = w.journal.invocations()
    assert [row[13] for row in invs] == ["retired", "retired", "retired", "active"]
    queues = w.journal.queues()
    assert sorted(q[4] for q in queues[:3]) == [101, 102, 103] and queues[3][4] is None
    assert {q[5] for q in queues[:3]} == {"q-retired"}
    rels, links, fills, regions = (list(t) for t in w.tables)
    # "child" was reached as a render relationship; "out" itself never was
    assert [r[7] for r in rels] == ["retired", "active", "active"]
    assert [r[4] for r in links] == ["retired", "retired", "link-live"]
    assert [f[12] for f in fills] == ["retired", "fill-live"]
    assert regions[0][10] == "reg-retired"  # its fill was retired


def test_retired_orders_follow_set_order_of_invocation_ids():
    ids = [64, 8, 3, 1000, 17]
    w = native(invocations=[(inv_values(i, 0, "out"), ()) for i in ids])
    final, _, _ = w.retire(inputs(), 0)
    expected = {inv_id: k + 1 for k, inv_id in enumerate(set(ids))}
    assert {q[0]: q[4] for q in w.journal.queues()} == expected
    assert final == len(ids)


def test_failed_queue_row_keeps_order_and_state():
    w = native(invocations=[(inv_values(1, 0, "out"), ()), (inv_values(2, 0, "out"), ())],
               queue_states=["q-failed", None])
    assert w.retire(inputs(), 7)[0] == 8
    q = w.journal.queues()
    assert q[0][4:] == ("settled0", "q-failed") and q[1][4:] == (8, "q-retired")
    assert w.journal.invocation(0)[13] == "retired"


def test_rebinding_to_output_without_active_row():
    # fill with a young active region, no binder and no active owner: rebound to the output
    w = native(fills=[fill_row(1, 5, owner="gone")], regions=[region_row(7, 50, 1, owner="young")],
               relationships=[rel_row(1, "young", state="inactive")])
    _, rebound, moved = w.retire(inputs(cutoff=10))
    assert rebound == [("out", "slot", 1)] and moved is True
    fill = w.tables[2][0]
    assert (fill[9], fill[10], fill[12]) == ("out", None, "active")
    region = w.tables[3][0]
    assert (region[3], region[8]) == ("out", "out")


def test_rebinding_prefers_active_binder_and_keeps_field_8_with_parent():
    w = native(
        relationships=[rel_row(1, "binder", value="binder-value"), rel_row(1, "owner")],
        fills=[fill_row(1, 5, binder="binder")],
        regions=[region_row(7, 50, 1, owner="nobody", parent=3), region_row(8, 50, 1, owner="owner")],
    )
    _, rebound, moved = w.retire(inputs(cutoff=10))
    assert rebound == [("binder", "slot", 1)] and moved
    fill = w.tables[2][0]
    assert (fill[9], fill[10]) == ("binder", "binder-value")
    r0, r1 = list(w.tables[3])
    assert (r0[3], r0[8]) == ("binder", "outlet")  # has a parent region: field 8 kept
    assert r1[3] == "owner"  # its own owner is active: not re-owned


def test_kept_region_protects_fill_and_its_ancestors():
    w = native(
        fills=[fill_row(1, 5, owner="out")],
        regions=[region_row(7, 5, 1, owner="out", parent=6), region_row(6, 5, 2, owner="out")],
    )
    assert w.retire(inputs(kept_regions={7})) == (100, [], False)
    assert [r[10] for r in w.tables[3]] == ["reg-active", "reg-active"]
    assert w.tables[2][0][12] == "fill-live"


@pytest.mark.parametrize(
    "setup, exc, text",
    [
        (lambda w: ((w.tables[0], w.tables[0], w.tables[2], w.tables[3]), inputs(), 0, STATES), RuntimeError,
         "^Already borrowed$"),
        (lambda w: ((w.tables[0], w.tables[1], w.tables[2], own.RecordTable(ident, 12)), inputs(), 0, STATES),
         ValueError, "^unexpected ownership table width$"),
        (lambda w: ((w.tables[0], w.tables[1], w.tables[2], "x"), inputs(), 0, STATES), TypeError,
         "^'str' object cannot be cast as 'RecordTable'$"),
        (lambda w: (list(w.tables), inputs(), 0, STATES), TypeError, "^argument 'tables': "),
        (lambda w: (w.tables, list(inputs()), 0, STATES), TypeError, "^argument 'inputs': "),
        (lambda w: (w.tables, inputs(), 0, list(STATES)), TypeError, "^argument 'states': "),
        (lambda w: (w.tables[:3], inputs(), 0, STATES), ValueError,
         "^retirement needs four tables, five inputs and five states$"),
        (lambda w: (w.tables, inputs()[:4], 0, STATES), ValueError, "^retirement needs four tables"),
        (lambda w: (w.tables, inputs(), 0, STATES + (1,)), ValueError, "^retirement needs four tables"),
        (lambda w: (w.tables, inputs(), True, STATES), Unsupported,
         "^relationship IDs and orders require exact int values$"),
        (lambda w: (w.tables, inputs(), -1, STATES), Unsupported, "^relationship IDs and orders must fit u64$"),
        (lambda w: (w.tables, inputs(), 2**64, STATES), Unsupported, "^relationship IDs and orders must fit u64$"),
        (lambda w: (w.tables, inputs(output=type("S", (str,), {})("out")), 0, STATES), Unsupported,
         "^relationship IDs require exact str values$"),
        (lambda w: (w.tables, inputs(output="\ud800"), 0, STATES), Unsupported,
         "^relationship ID is not representable as UTF-8$"),
        (lambda w: (w.tables, inputs(cutoff=1.0), 0, STATES), Unsupported, "require exact int values"),
        (lambda w: (w.tables, inputs(candidates={1}), 0, STATES), Unsupported, "require exact str values"),
        (lambda w: (w.tables, inputs(kept={None}), 0, STATES), Unsupported, "require exact str values"),
        (lambda w: (w.tables, inputs(kept_regions={"1"}), 0, STATES), Unsupported, "require exact int values"),
        (lambda w: (w.tables, ("out", 1, frozenset(), set(), set()), 0, STATES), TypeError,
         "^'frozenset' object cannot be cast as 'set'$"),
        (lambda w: (w.tables, ("out", 1, set(), [], set()), 0, STATES), TypeError, "cannot be cast as 'set'"),
        (lambda w: (w.tables, ("out", 1, set(), set(), {1: 2}), 0, STATES), TypeError, "cannot be cast as 'set'"),
    ],
)
def test_argument_errors(setup, exc, text):
    w = native(invocations=[(inv_values(1, 0, "out"), ())], relationships=[rel_row(0, "out")])
    before = w.snapshot()
    with pytest.raises(exc, match=text):
        w.journal.retire_output(*setup(w))
    assert w.snapshot() == before
    # every borrow was released
    w.tables[0].append_values(rel_row(0, "again"))
    w.journal.capture(inv_values(2, 0, "out"), "e")


@pytest.mark.parametrize(
    "table, row, text",
    [
        (0, rel_row(True, "r"), "require exact int values"),
        (0, rel_row(0, b"r"), "require exact str values"),
        (0, rel_row(0, "r", parent=1), "require exact str values"),
        (1, link_row(0, -5, "a", "b"), "must fit u64"),
        (1, link_row(0, 1, "a", None), "require exact str values"),
        (2, fill_row(1, 99, slot=None), "^slot names require exact str values$"),
        (2, fill_row(1, 0, owner=type("S", (str,), {})("x")), "require exact str values"),
        (3, region_row(1, 0, 1, parent="p"), "require exact int values"),
        (3, region_row(1, 2**64, 1), "must fit u64"),
    ],
)
def test_row_refusals(table, row, text):
    w = native()
    w.tables[table].append_values(row)
    with pytest.raises(Unsupported, match=text):
        w.retire(inputs())


@pytest.mark.parametrize(
    "invocation, exc, text",
    [
        (inv_values(1, 0, "out", render=5), Unsupported, "require exact str values"),
        (inv_values(1, 0, "out", region="g"), Unsupported, "require exact int values"),
        (inv_values(1.0, 0, "out"), Unsupported, "require exact int values"),
    ],
)
def test_invocation_refusals(invocation, exc, text):
    w = native(invocations=[(invocation, ())])
    with pytest.raises(exc, match=text):
        w.retire(inputs())


def test_invocation_selectors_must_be_tuple_of_str():
    w = native(invocations=[(inv_values(1, 0, "out"), (7,))])
    with pytest.raises(Unsupported, match="require exact str values"):
        w.retire(inputs())
    w = native(invocations=[(inv_values(1, 0, "out"), ())])
    w.journal.set_invocation(0, (*inv_values(1, 0, "out"), ["list"], "active"))
    with pytest.raises(TypeError, match="^'list' object cannot be cast as 'tuple'$"):
        w.retire(inputs())


@pytest.mark.parametrize(
    "kw, text",
    [
        (dict(invocations=[(inv_values(1, 99, "a"), ()), (inv_values(1, 99, "b"), ())]), "duplicate invocation ID"),
        (dict(fills=[fill_row(3, 99), fill_row(3, 0)]), "duplicate fill ID"),
        (dict(regions=[region_row(3, 0, 1), region_row(3, 0, 1)]), "duplicate region ID"),
        (dict(invocations=[(inv_values(1, 0, "a"), ()), (inv_values(1, 0, "b"), ())],
              regions=[region_row(3, 0, 1), region_row(3, 0, 1)]), "duplicate invocation ID"),
        (dict(fills=[fill_row(3, 0), fill_row(3, 0)],
              regions=[region_row(3, 0, 1), region_row(3, 0, 1)]), "duplicate fill ID"),
    ],
)
def test_duplicates(kw, text):
    w = native(**kw)
    before = w.snapshot()
    with pytest.raises(ValueError, match=f"^{text}$"):
        w.retire(inputs())
    assert w.snapshot() == before


def test_invocation_and_fill_may_share_an_id():
    w = native(invocations=[(inv_values(3, 0, "out"), ())], fills=[fill_row(3, 0)])
    assert w.retire(inputs())[0] == 101


class Exploding:
    def __init__(self, exc):
        self.exc = exc

    def __eq__(self, other):
        raise self.exc

    __hash__ = object.__hash__


@pytest.mark.parametrize("where", ["relationship", "region", "queue"])
def test_failing_comparison_changes_nothing(where):
    boom = Exploding(ArithmeticError("eq"))
    w = native(
        invocations=[(inv_values(1, 0, "out"), ()), (inv_values(2, 0, "out"), ())],
        relationships=[rel_row(0, "out", state=boom if where == "relationship" else "active")],
        regions=[region_row(1, 0, 1, owner="out", state=boom if where == "region" else "x")],
        queue_states=[None, boom if where == "queue" else None],
    )
    before = w.snapshot()
    with pytest.raises(ArithmeticError):
        w.retire(inputs())
    assert w.snapshot() == before


def test_reentrant_set_methods_get_borrow_errors():
    seen = []

    class Sneaky(set):
        def copy(self):
            for call in (lambda: w.journal.capture(inv_values(9, 0, "x"), 0), lambda: len(w.journal),
                         lambda: w.tables[0].append_values(rel_row(0, "x")), lambda: len(w.tables[0])):
                try:
                    call()
                except RuntimeError as e:
                    seen.append(str(e))
            return Sneaky(self)

    w = native(invocations=[(inv_values(1, 0, "out"), ())])
    w.retire(("out", 10, Sneaky({"cand"}), set(), set()))
    assert seen == ["Already borrowed", "Already mutably borrowed", "Already borrowed", "Already mutably borrowed"]
    assert len(w.journal) == 1


def test_set_subclass_difference_result_must_be_set():
    class Odd(set):
        def copy(self):
            return self

        calls = 0

        def difference(self, other):
            Odd.calls += 1
            return [*self] if Odd.calls == 2 else self

    w = native()
    with pytest.raises(TypeError, match="^'list' object cannot be cast as 'set'$"):
        w.retire(("out", 10, Odd({"a"}), set(), set()))


def test_failing_set_iteration_surfaces():
    class Bad(set):
        def __iter__(self):
            raise OSError("iter")

    w = native()
    with pytest.raises(OSError, match="iter"):
        w.retire(("out", 10, Bad({"a"}), set(), set()))


def test_write_drops_cached_rows():
    w = native(invocations=[(inv_values(1, 0, "out"), ())], fills=[fill_row(1, 0, owner="out")])
    fill_before = w.tables[2][0]
    inv_before = w.journal.invocation(0)
    w.retire(inputs())
    assert w.tables[2][0] is not fill_before and w.tables[2][0][12] == "retired"
    assert w.journal.invocation(0) is not inv_before


@pytest.mark.parametrize("scenario", ["orphans", "selectors", "links", "regions"])
def test_scenarios_match_model(scenario):
    worlds = {
        "orphans": dict(
            invocations=[(inv_values(1, 1, "orphan", render="deep"), ()), (inv_values(2, 1, "deep"), ()),
                         (inv_values(3, 1, "kept", render="k2"), ())],
            relationships=[rel_row(1, "deep", parent="orphan"), rel_row(1, "k2"), rel_row(1, "orphan")],
            fills=[fill_row(1, 1, binder="deep"), fill_row(2, 1, binder="kept")],
        ),
        "selectors": dict(
            invocations=[(inv_values(1, 1, "a", render="out"), ("s1", "s2")), (inv_values(2, 1, "s1"), ())],
            relationships=[rel_row(1, "s2", parent="a")],
        ),
        "links": dict(
            invocations=[(inv_values(1, 1, "out", render="r"), ()), (inv_values(2, 1, "l"), ())],
            links=[link_row(1, 1, "l", "r"), link_row(20, 1, "l", "r"), link_row(1, 5, "zz", "other")],
        ),
        "regions": dict(
            invocations=[(inv_values(1, 1, "x", region=10), ()), (inv_values(2, 1, "y", region=11), ())],
            regions=[region_row(10, 1, 1, owner="out"), region_row(11, 1, 2, parent=10),
                     region_row(12, 20, 3, owner="out"), region_row(13, 1, 4, owner="k")],
            fills=[fill_row(1, 1), fill_row(2, 1), fill_row(3, 1, binder="k"), fill_row(4, 1, owner="out")],
            relationships=[rel_row(1, "k")],
        ),
    }
    ins = inputs(cutoff=5, candidates={"orphan", "kept", "deep", "zz"}, kept={"kept", "k"})
    n, m = native(**worlds[scenario]), model(**worlds[scenario])
    assert n.retire(ins) == m.retire(ins)
    assert n.snapshot() == m.snapshot()
