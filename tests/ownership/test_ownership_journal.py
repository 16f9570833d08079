"""Journal: rows, caches, state transitions, check order and error texts."""
import pytest

import velmo_core._rust as rust

Journal = rust.ownership.Journal


class Calls:
    """A row factory that records its calls and tags the row with its kind."""

    def __init__(self, kind):
        self.kind = kind
        self.calls = []

    def __call__(self, *fields):
        self.calls.append(fields)
        return (self.kind, *fields)


@pytest.fixture
def factories():
    return Calls("inv"), Calls("queue")


@pytest.fixture
def journal(factories):
    return Journal(*factories, "active", "enqueued", "rendered")


def fields(i=0):
    return tuple(f"f{i}.{k}" for k in range(12))


def test_class_shape():
    assert rust.ownership.__all__ == ["Journal", "RecordTable", "UnsupportedRetirement"]
    assert Journal.__module__ == "velmo_core._ownership"
    assert Journal.__name__ == Journal.__qualname__ == "Journal"
    assert Journal.__doc__ == ""
    assert Journal.__text_signature__ == "(invocation_factory, queue_factory, active, enqueued, rendered)"
    with pytest.raises(TypeError):
        type("Sub", (Journal,), {})
    assert Journal.capture.__text_signature__ == "($self, values, enqueued_order)"


def test_capture_and_rows(journal, factories):
    inv_f, queue_f = factories
    assert not journal
    assert journal.capture(fields(0), "e0") == 0
    assert journal.capture(values=fields(1), enqueued_order="e1") == 1
    assert len(journal) == 2
    assert journal.invocation(0) == ("inv", *fields(0), (), "active")
    assert journal.queue(1) == ("queue", "f1.0", "e1", "f1.9", None, None, "enqueued")
    # cached: the same object, one factory call
    assert journal.invocation(0) is journal.invocation(0)
    assert len(inv_f.calls) == 1
    assert journal.invocations() == [journal.invocation(0), journal.invocation(1)]
    assert [q[0] for q in journal.queues()] == ["queue", "queue"]
    assert len(queue_f.calls) == 2


def test_plain_and_selector_bind(journal):
    journal.capture(fields(), "e")
    inv_before = journal.invocation(0)
    queue_before = journal.queue(0)
    assert journal.bind(0, "cls", "a", 5, True) == "f0.2"
    assert journal.bind(0, "cls", "b", 6, True) == "f0.2"
    row = journal.invocation(0)
    assert row is not inv_before
    assert row[1 + 12] == ("a", "b") and row[1 + 6] == "f0.6" and row[1 + 9] == "f0.9"
    assert journal.queue(0) is queue_before  # selector binds keep the queue row
    assert journal.bind(0, "cls", "render", 7, False) == "f0.2"
    assert journal.invocation(0)[1 + 6] == "cls"
    assert journal.queue(0) == ("queue", "f0.0", "e", "render", 7, None, "rendered")


def test_settle_keeps_invocation_cache(journal):
    journal.capture(fields(), "e")
    inv = journal.invocation(0)
    q = journal.queue(0)
    assert journal.settle(0, 9, "done") is None
    assert journal.invocation(0) is inv
    assert journal.queue(0) is not q
    assert journal.queue(0)[5:] == (9, "done")


def test_set_invocation_and_set_queue(journal):
    journal.capture(fields(), "e")
    q = journal.queue(0)
    new = tuple(range(14))
    journal.set_invocation(0, new)
    assert journal.invocation(0) is new
    assert journal.queue(0) is not q
    t = ("x", "eo", "y", None, 3, "st")
    journal.set_queue(0, t)
    assert journal.queue(0) is t
    journal.settle(0, 4, "st2")
    # rebuilt row: positions 0 and 2 come from the invocation row
    assert journal.queue(0) == ("queue", 0, "eo", 9, None, 4, "st2")


def test_retire_many_orders(journal):
    for i in range(3):
        journal.capture(fields(i), f"e{i}")
    assert journal.retire_many([0, 1], 10, "ret", "qret", "qfail") == 12
    assert [journal.queue(i)[5:] for i in range(2)] == [(11, "qret"), (12, "qret")]
    assert journal.invocation(0)[-1] == "ret"
    journal.settle(2, 0, "qfail")
    assert journal.retire_many([2, 0], 20, "ret2", "qret2", "qfail") == 21
    assert journal.queue(2)[5:] == (0, "qfail")  # failed queue row keeps order and state
    assert journal.invocation(2)[-1] == "ret2"
    assert journal.queue(0)[5:] == (21, "qret2")


def test_retire_many_duplicates_and_empty(journal):
    journal.capture(fields(), "e")
    order = object()
    assert journal.retire_many([], order, 1, 2, 3) is order
    assert journal.retire_many([0, 0], 0, "r", "qr", "qf") == 2
    assert journal.queue(0)[5:] == (2, "qr")
    # a repeat sees the state its first occurrence left behind
    assert journal.retire_many((0, 0), 5, "r", "qr", "qr") == 5


def test_retire_many_out_of_range_changes_nothing(journal):
    journal.capture(fields(), "e")
    before = (journal.invocation(0), journal.queue(0))
    with pytest.raises(IndexError, match="^journal row index is out of range$"):
        journal.retire_many([0, 99], 10, "r", "qr", "qf")
    assert (journal.invocation(0), journal.queue(0)) == before
    assert journal.invocation(0) is before[0]


def test_retire_many_failing_comparison_changes_nothing(journal):
    class Boom:
        def __eq__(self, other):
            raise KeyError("eq")

    journal.capture(fields(0), "e")
    journal.capture(fields(1), "e")
    journal.settle(1, 0, Boom())
    inv0 = journal.invocation(0)
    with pytest.raises(KeyError):
        journal.retire_many([0, 1], 10, "r", "qr", "qf")
    assert journal.invocation(0) is inv0
    assert journal.queue(0)[5:] == (None, "enqueued")


def test_retire_many_uses_python_addition(journal):
    journal.capture(fields(), "e")
    assert journal.retire_many([0], 1.5, "r", "qr", "qf") == 2.5
    with pytest.raises(TypeError):
        journal.retire_many([0], "x", "r", "qr", "qf")


def test_tuple_constructor(journal, factories):
    inv_f, queue_f = factories
    journal.capture(fields(), "e")
    early = journal.queue(0)
    seen = []
    journal.set_tuple_constructor(lambda factory, row: seen.append((factory, row)) or ("tc", row))
    assert journal.queue(0) is early
    inv = journal.invocation(0)
    assert inv == ("tc", (*fields(), (), "active"))
    assert seen == [(inv_f, (*fields(), (), "active"))]
    journal.settle(0, 1, "s")
    assert journal.queue(0) == ("tc", ("f0.0", "e", "f0.9", None, 1, "s"))
    journal.set_tuple_constructor(None)
    journal.settle(0, 2, "s")
    assert journal.queue(0)[0] == "queue"


def test_factory_failure_caches_nothing(journal):
    calls = []

    def flaky(*f):
        calls.append(f)
        if len(calls) == 1:
            raise LookupError("first")
        return "row"

    j = Journal(flaky, flaky, 0, 0, 0)
    j.capture(fields(), "e")
    with pytest.raises(LookupError):
        j.invocation(0)
    assert j.invocation(0) == "row"
    assert j.invocation(0) == "row" and len(calls) == 2


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda j: j.capture([0] * 12, 0), TypeError, "argument 'values': 'list' object cannot be cast as 'tuple'"),
        (lambda j: j.capture((0,) * 11, 0), ValueError, "capture requires twelve invocation fields"),
        (lambda j: j.capture((0,) * 13, 0), ValueError, "capture requires twelve invocation fields"),
        (lambda j: j.bind(1, 0, 0, 0, False), IndexError, "journal row index is out of range"),
        (lambda j: j.bind(0, 0, 0, 0, 1), TypeError, "argument 'selector': 'int' object cannot be cast as 'bool'"),
        (lambda j: j.bind("0", 0, 0, 0, False), TypeError, "argument 'index': "),
        (lambda j: j.bind(-1, 0, 0, 0, False), OverflowError, ""),
        (lambda j: j.bind(2**64, 0, 0, 0, False), OverflowError, ""),
        (lambda j: j.settle(5, 0, 0), IndexError, "journal row index is out of range"),
        (lambda j: j.invocation(1), IndexError, "journal row index is out of range"),
        (lambda j: j.queue(1), IndexError, "journal row index is out of range"),
        (lambda j: j.set_invocation(0, [0] * 14), TypeError, "'list' object cannot be cast as 'tuple'"),
        (lambda j: j.set_invocation(9, (0,) * 13), ValueError, "invocation requires fourteen fields"),
        (lambda j: j.set_invocation(9, (0,) * 14), IndexError, "journal row index is out of range"),
        (lambda j: j.set_queue(9, (0,) * 5), ValueError, "queue requires six fields"),
        (lambda j: j.set_queue(9, (0,) * 6), IndexError, "journal row index is out of range"),
        (lambda j: j.retire_many("01", 0, 0, 0, 0), TypeError, "argument 'indexes': "),
        (lambda j: j.retire_many({0: 1}, 0, 0, 0, 0), TypeError,
         "argument 'indexes': 'dict' object cannot be cast as 'Sequence'"),
        (lambda j: j.retire_many((i for i in [0]), 0, 0, 0, 0), TypeError, "'Sequence'"),
        (lambda j: j.retire_many([0, "x"], 0, 0, 0, 0), TypeError, "argument 'indexes': "),
        (lambda j: j.retire_many([0, -1], 0, 0, 0, 0), OverflowError, ""),
        (lambda j: j.capture(fields()), TypeError, "missing 1 required positional argument: 'enqueued_order'"),
        (lambda j: j.settle(0, 0, 0, 0), TypeError, "takes 3 positional arguments but 4 were given"),
        (lambda j: j.queue(index=0, extra=1), TypeError, "unexpected keyword argument 'extra'"),
    ],
)
def test_errors_leave_journal_unchanged(journal, call, exc, text):
    journal.capture(fields(), "e")
    inv, queue = journal.invocation(0), journal.queue(0)
    with pytest.raises(exc) as info:
        call(journal)
    assert text in str(info.value)
    assert len(journal) == 1
    assert journal.invocation(0) is inv and journal.queue(0) is queue


def test_selector_bind_on_non_tuple_field(journal):
    journal.capture(fields(), "e")
    journal.set_invocation(0, (0,) * 14)
    with pytest.raises(TypeError, match="^'int' object cannot be cast as 'tuple'$"):
        journal.bind(0, 0, "r", 0, True)


def test_index_accepts_index_objects(journal):
    class Idx:
        def __index__(self):
            return 1

    journal.capture(fields(0), "e")
    journal.capture(fields(1), "e")
    assert journal.invocation(True)[1] == "f1.0"
    assert journal.invocation(Idx())[1] == "f1.0"


def test_arguments_are_held_unchanged():
    sentinel = object()
    j = Journal(None, None, sentinel, sentinel, sentinel)
    j.capture(fields(), "e")
    j.set_tuple_constructor(lambda f, row: row)
    assert j.invocation(0)[13] is sentinel
    assert j.queue(0)[5] is sentinel
