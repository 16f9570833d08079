"""RecordTable: storage, caches, sequence protocol, patch and begin_slot_region."""
import pytest

import velmo_core._rust as rust

RecordTable = rust.ownership.RecordTable


class Factory:
    def __init__(self):
        self.calls = []

    def __call__(self, *fields):
        self.calls.append(fields)
        return ["row", *fields]


@pytest.fixture
def factory():
    return Factory()


@pytest.fixture
def table(factory):
    t = RecordTable(factory, 3)
    t.append((1, 2, 3))
    t.append_values((4, 5, 6))
    return t


def test_class_shape():
    assert RecordTable.__module__ == "velmo_core._ownership"
    assert RecordTable.__doc__ == ""
    assert RecordTable.__text_signature__ == "(factory, width)"
    assert RecordTable.begin_slot_region.__doc__ == (
        "Resolve and append one active fill placement without exporting source rows.")
    with pytest.raises(TypeError):
        type("Sub", (RecordTable,), {})


def test_rows_and_caches(table, factory):
    t = (7, 8, 9)
    table.append(t)
    assert table[2] is t and table[-1] is t
    first = table[1]
    assert first == ["row", 4, 5, 6]
    assert table[1] is first
    assert factory.calls == [(4, 5, 6)]
    assert list(table) == [(1, 2, 3), first, t]
    assert len(table) == 3


def test_sequence_protocol(table):
    match table:
        case [a, b]:
            assert a == (1, 2, 3) and b[0] == "row"
        case _:
            pytest.fail("RecordTable should match a sequence pattern")
    assert list(reversed(table))[0][0] == "row"
    assert not RecordTable(None, 0)
    assert (1, 2, 3) in table


@pytest.mark.parametrize("index", [2, -3, 2**62, -(2**62)])
def test_index_out_of_range(table, index):
    with pytest.raises(IndexError, match="^record index is out of range$"):
        table[index]
    with pytest.raises(IndexError, match="^record index is out of range$"):
        table[index] = (0, 0, 0)


def test_empty_table_negative_index():
    with pytest.raises(IndexError, match="^record index is out of range$"):
        RecordTable(None, 1)[-1]


@pytest.mark.parametrize("key, exc", [(slice(0, 1), TypeError), ("0", TypeError), (2**63, OverflowError)])
def test_bad_item_keys(table, key, exc):
    with pytest.raises(exc) as info:
        table[key]
    if exc is TypeError:
        assert str(info.value).startswith("argument 'index': ")


def test_item_assignment(table):
    t = (0, 0, 0)
    table[-1] = t
    assert table[1] is t
    with pytest.raises(ValueError, match="^unexpected stored record width$"):
        table[0] = (1,)
    with pytest.raises(TypeError, match="^argument 'value': 'list' object cannot be cast as 'tuple'$"):
        table[0] = [1, 2, 3]
    assert table[0] == (1, 2, 3)


def test_deletion_refused():
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del RecordTable(None, 1)[0]
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del RecordTable(None, 1)["not even an index"]


def test_append_errors(table):
    with pytest.raises(ValueError, match="^unexpected stored record width$"):
        table.append((1, 2))
    with pytest.raises(TypeError, match="^argument 'value': 'list' object cannot be cast as 'tuple'$"):
        table.append([1, 2, 3])
    with pytest.raises(TypeError, match="^argument 'values': 'list' object cannot be cast as 'tuple'$"):
        table.append_values([1, 2, 3])
    assert len(table) == 2


def test_width_zero_and_construction():
    calls = []
    t = RecordTable(lambda *a: calls.append(a) or "empty", 0)
    t.append_values(())
    assert t[0] == "empty" and calls == [()]
    with pytest.raises(OverflowError):
        RecordTable(None, -1)
    with pytest.raises(TypeError, match="^argument 'width': "):
        RecordTable(None, "3")
    assert len(RecordTable(factory=None, width=True)) == 0


def test_patch(table):
    row0 = table[0]
    table.patch(0, [])
    assert table[0] is row0
    table.patch(0, [(1, "x"), (1, "y"), (2, "z")])
    assert table[0] == ["row", 1, "y", "z"]
    cached = table[1]
    table.patch(-2, [(0, "a")])
    assert table[1] is cached  # only the patched record loses its row


@pytest.mark.parametrize(
    "fields, exc, text",
    [
        ([(1, "x"), (5, "y")], IndexError, "^field index is out of range$"),
        ("ab", TypeError, "^argument 'fields': "),
        ({1: 2}, TypeError, "^argument 'fields': 'dict' object cannot be cast as 'Sequence'$"),
        ([(1,)], ValueError, "^expected tuple of length 2, but got tuple of length 1$"),
        ([[1, 2]], TypeError, "^argument 'fields': 'list' object cannot be cast as 'tuple'$"),
        ([(-1, 0)], OverflowError, None),
        ([("1", 0)], TypeError, "^argument 'fields': "),
    ],
)
def test_patch_errors_change_nothing(table, fields, exc, text):
    row0 = table[0]
    with pytest.raises(exc, match=text):
        table.patch(0, fields)
    assert table[0] is row0 and row0 == (1, 2, 3)


def test_patch_index_checked_before_fields():
    t = RecordTable(None, 2)
    with pytest.raises(TypeError, match="^argument 'fields'"):
        t.patch(5, "ab")
    with pytest.raises(IndexError, match="^record index is out of range$"):
        t.patch(5, [(9, 0)])


def test_tuple_constructor(table, factory):
    early = table[1]
    table.set_tuple_constructor(lambda f, row: ("tc", f is factory, row))
    assert table[1] is early
    table.append_values((1, 1, 1))
    assert table[2] == ("tc", True, (1, 1, 1))
    table.set_tuple_constructor(None)
    table.append_values((2, 2, 2))
    assert table[3] == ["row", 2, 2, 2]


def test_iteration_failure_keeps_earlier_rows():
    n = []

    def factory(*f):
        if f[0] == 2:
            raise RuntimeError("no")
        n.append(f)
        return f

    t = RecordTable(factory, 1)
    for i in range(3):
        t.append_values((i,))
    with pytest.raises(RuntimeError, match="no"):
        iter(t)
    assert len(n) == 2
    assert t[0] == (0,) and len(n) == 2  # cached by the failed iteration


def test_iterator_is_a_snapshot(table):
    it = iter(table)
    table.append((9, 9, 9))
    assert len(list(it)) == 2


# ---- begin_slot_region ----

def fill_record(state="on"):
    rec = [f"fill{k}" for k in range(13)]
    rec[12] = state
    return tuple(rec)


@pytest.fixture
def fills():
    t = RecordTable(None, 13)
    t.append(fill_record("on"))
    t.append(fill_record("off"))
    return t


@pytest.fixture
def regions():
    t = RecordTable(None, 11)
    t.append(tuple(f"reg{k}" for k in range(11)))
    return t


def test_begin_slot_region_without_site(regions, fills):
    assert regions.begin_slot_region(fills, 0, None, ("a", "b", "c", "d"), None, "on", "cap") == 1
    regions.set_tuple_constructor(lambda f, row: row)
    assert regions[1] == ("a", "b", "c", "fill9", "fill11", "fill5", "fill7", "d", "fill9", None, "cap")


def test_begin_slot_region_with_site_and_parent(regions, fills):
    regions.set_tuple_constructor(lambda f, row: row)
    assert regions.begin_slot_region(fills, -2, 0, ("a", "b", "c", "d"), ("s", "t"), "on", "cap") == 1
    assert regions[1] == ("a", "b", "c", "s", "t", "fill5", "fill7", "d", "reg5", None, "cap")


def test_begin_slot_region_inactive_fill(regions, fills):
    # the parent index is not looked at when the fill is not active
    assert regions.begin_slot_region(fills, 1, 99, ("a", "b", "c", "d"), None, "on", "cap") is None
    assert len(regions) == 1
    with pytest.raises(IndexError, match="^record index is out of range$"):
        regions.begin_slot_region(fills, 0, 99, ("a", "b", "c", "d"), None, "on", "cap")
    assert len(regions) == 1


@pytest.mark.parametrize(
    "args, exc, text",
    [
        (lambda f: ([], 0, None, (1, 2, 3, 4), None), TypeError,
         "^argument 'fills': 'list' object cannot be cast as 'RecordTable'$"),
        (lambda f: (f, "0", None, (1, 2, 3, 4), None), TypeError, "^argument 'fill_index': "),
        (lambda f: (f, 0, "0", (1, 2, 3, 4), None), TypeError, "^argument 'parent_index': "),
        (lambda f: (f, 0, None, [1, 2, 3, 4], None), TypeError, "^argument 'ids': "),
        (lambda f: (f, 0, None, (1, 2, 3, 4), [1, 2]), TypeError, "^argument 'site': "),
        (lambda f: (f, 0, None, (1, 2, 3), None), ValueError, "^unexpected region IDs or outlet fields$"),
        (lambda f: (f, 0, None, (1, 2, 3, 4), (1,)), ValueError, "^unexpected region IDs or outlet fields$"),
        (lambda f: (f, 5, None, (1, 2, 3, 4), None), IndexError, "^record index is out of range$"),
        (lambda f: (RecordTable(None, 12), 0, None, (1,), (1,)), ValueError,
         "^expected region and logical fill tables$"),
    ],
)
def test_begin_slot_region_errors(regions, fills, args, exc, text):
    with pytest.raises(exc, match=text):
        regions.begin_slot_region(*args(fills), "on", "cap")
    assert len(regions) == 1


def test_begin_slot_region_width_checked_before_lengths(fills):
    wrong = RecordTable(None, 12)
    with pytest.raises(ValueError, match="^expected region and logical fill tables$"):
        wrong.begin_slot_region(fills, 0, None, (1,), (1,), "on", "cap")


def test_begin_slot_region_comparison_raises(regions, fills):
    class Boom:
        def __eq__(self, other):
            raise ZeroDivisionError

    with pytest.raises(ZeroDivisionError):
        regions.begin_slot_region(fills, 0, None, (1, 2, 3, 4), None, Boom(), "cap")
    assert len(regions) == 1


def test_begin_slot_region_fills_is_self():
    t = RecordTable(None, 11)
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        t.begin_slot_region(t, 0, None, (1, 2, 3, 4), None, "on", "cap")
