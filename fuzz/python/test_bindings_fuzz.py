"""Hostile input at the module's Python surface: every function and method
with arguments that raise, mutate or lie, and objects shared by threads.

The process must survive every call; a call may raise any exception except
SystemError (a binding that returned without setting one, or set one and
returned a value). FUZZ_EXAMPLES sets the examples per test (default 200).
"""
import inspect
import os
import random
import threading

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import velmo_core._rust as rust

EXAMPLES = int(os.environ.get("FUZZ_EXAMPLES", "200"))
fuzz_settings = settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=list(HealthCheck))


class Raises(Exception):
    pass


class BadIndex:
    def __index__(self):
        raise Raises("__index__")


class BadEq:
    def __eq__(self, other):
        raise Raises("__eq__")

    def __hash__(self):
        raise Raises("__hash__")


class BadLen:
    def __len__(self):
        raise Raises("__len__")

    def __iter__(self):
        raise Raises("__iter__")

    def __getitem__(self, i):
        raise Raises("__getitem__")


class LyingLen(list):
    """A list that claims more items than it yields."""

    def __len__(self):
        return 1 << 30


class ShrinkingList(list):
    """A list that empties itself while it is read."""

    def __iter__(self):
        for x in list.__iter__(self):
            self.clear()
            yield x


class BadStr(str):
    def __eq__(self, other):
        raise Raises("str __eq__")

    def __hash__(self):
        return 0

    def __str__(self):
        raise Raises("__str__")


class MutatingDict(dict):
    def items(self):
        for k, v in list(dict.items(self)):
            self.clear()
            yield k, v


class Deep(list):
    """Lists nested far beyond any recursion limit (with a short repr)."""

    def __repr__(self):
        return f"Deep(depth={len(self) and 'many'})"


def nested(depth):
    v = Deep()
    for _ in range(depth):
        v = Deep([v])
    return v


def cyclic():
    v = []
    v.append(v)
    return v


# Built fresh for every call: several of them change as they are read.
SPECIALS = [
    lambda: None, lambda: True, lambda: 0, lambda: -1, lambda: 1 << 70, lambda: -(1 << 70), lambda: float("nan"),
    lambda: float("inf"), lambda: 1.5, lambda: b"\xff", lambda: bytearray(b"x"), lambda: "", lambda: "\ud800",
    lambda: "\x00", lambda: "a" * 5000, BadIndex, BadEq, BadLen, lambda: LyingLen([1, 2]),
    lambda: ShrinkingList(["a", "b"]), lambda: BadStr("x"), lambda: MutatingDict(a=1, b=2),
    lambda: {BadStr("k"): 1}, lambda: nested(100000), cyclic, lambda: (), lambda: [], lambda: {}, object, lambda: len,
]


class Special:
    """Stands for SPECIALS[index] in drawn arguments, until the call."""

    def __init__(self, index):
        self.index = index

    def __repr__(self):
        return f"Special({self.index})"


def materialize(value):
    if isinstance(value, Special):
        return SPECIALS[value.index]()
    if type(value) is list:
        return [materialize(v) for v in value]
    if type(value) is tuple:
        return tuple(materialize(v) for v in value)
    if type(value) is dict:
        return {k: materialize(v) for k, v in value.items()}
    return value


scalars = st.one_of(
    st.integers(0, len(SPECIALS) - 1).map(Special), st.text(max_size=60), st.integers(), st.binary(max_size=20),
    st.floats(),
)
values = st.recursive(
    scalars,
    lambda inner: st.one_of(st.lists(inner, max_size=4), st.tuples(inner, inner),
                            st.dictionaries(st.text(max_size=8), inner, max_size=3)),
    max_leaves=8,
)


def functions():
    found = []

    def walk(module, prefix):
        for name in dir(module):
            if name.startswith("_"):
                continue
            obj = getattr(module, name)
            if inspect.ismodule(obj):
                walk(obj, prefix + name + ".")
            elif inspect.isbuiltin(obj):
                found.append((prefix + name, obj))
            elif isinstance(obj, type) and not issubclass(obj, BaseException):
                found.append((prefix + name, obj))

    walk(rust, "")
    return found


FUNCTIONS = functions()


def call(fn, args, kwargs):
    try:
        return fn(*args, **kwargs)
    except SystemError:
        raise
    except (Exception, RecursionError):
        return None


@pytest.mark.parametrize("name,fn", FUNCTIONS, ids=[n for n, _ in FUNCTIONS])
@fuzz_settings
@given(args=st.lists(values, max_size=6), kw=st.dictionaries(st.sampled_from(
    ["lang", "user_rules", "options", "mode", "check_end_names", "width", "value", "source", "path",
     "track_added_attributes_for_tags_with_this_attribute", "foreign_spans", "root_source", "source_offset"]),
    values, max_size=2))
def test_any_arguments(name, fn, args, kw):
    args, kw = materialize(args), materialize(kw)
    call(fn, args, kw)
    # Every method of what the call built, with the same hostile arguments.
    obj = call(fn, args[:2], {})
    if obj is not None and isinstance(fn, type):
        for attr in dir(obj):
            if not attr.startswith("_"):
                method = getattr(obj, attr, None)
                if callable(method):
                    call(method, args[2:], {})


tp = rust.template_parser


@fuzz_settings
@given(text=st.lists(st.sampled_from(list("<>{}/=\"' abx-\n#!%") + ["vl-if", "{{", "}}", "<!--", "-->", "{#", "#}",
                                                                    "é", "\ud800", "\x00"]),
                     max_size=40).map("".join),
       lang=st.sampled_from([None, "python", "js", "go", "rust", "php", "javascript", "?"]),
       spans=st.lists(st.tuples(st.integers(-2, 90), st.integers(-2, 90), st.sampled_from(["p", "", "q"]),
                                st.integers(-1, 3), st.booleans()), max_size=3),
       offset=st.integers(-1, 100))
def test_template_entry_points(text, lang, spans, offset):
    opts = call(tp.ParseOptions, (), {"foreign_spans": [call(tp.ForeignSpan, s, {}) for s in spans],
                                      "source_offset": offset, "root_source": text if offset >= 0 else None})
    parsed = call(tp.parse_template, (text,), {"lang": lang, "options": opts})
    if parsed is not None:
        call(tp.compile_template, (parsed,), {"lang": lang})
        repr(parsed)
        assert parsed == parsed
    formatter = getattr(rust, "template_formatter", None)
    if formatter is not None and hasattr(formatter, "format_template"):
        call(formatter.format_template, (text,), {})
    call(rust.safe_eval.safe_eval, (text,), {})
    for mode in ("expression", "statement", "x"):
        call(tp.analyze_browser_source, (text, mode), {})
    call(rust.html_transform.transform_html, (text, ["r"], ["a"]),
         {"check_end_names": True, "track_added_attributes_for_tags_with_this_attribute": "id"})
    call(rust.html_transform.mark_html, (text, ["r"], "data-p"), {})


class Factory:
    """A row factory that reads and writes its own table while it builds a row."""

    def __init__(self):
        self.target = None

    def __call__(self, *fields):
        t = self.target
        if t is not None and random.random() < 0.3:
            for op in (lambda: len(t), lambda: t[0], lambda: list(t)[:1]):
                call(op, (), {})
        return ("row", *fields)


def hammer(obj, plans, seed):
    rnd = random.Random(seed)
    names = [n for n in dir(obj) if not n.startswith("_") and callable(getattr(obj, n, None))]
    pool = [0, 1, 2, -1, 99, "a", "e", None, True, tuple(f"f{k}" for k in range(12)), (1, 2, 3), [0, 1], BadEq(),
            BadIndex(), ShrinkingList([0, 1]), object()]
    for _ in range(plans):
        method = getattr(obj, rnd.choice(names))
        args = [rnd.choice(pool) for _ in range(rnd.randrange(0, 6))]
        call(method, args, {})
        call(len, (obj,), {})
        if hasattr(obj, "__getitem__"):
            call(obj.__getitem__, (rnd.randrange(-3, 5),), {})


def shared_objects():
    own = rust.ownership
    made = []
    f1, f2 = Factory(), Factory()
    j = own.Journal(f1, f2, "active", "enqueued", "rendered")
    f1.target = f2.target = j
    for i in range(8):
        j.capture(tuple(f"f{i}.{k}" for k in range(12)), f"e{i}")
    made.append(j)
    f3 = Factory()
    t = own.RecordTable(f3, 3)
    f3.target = t
    for i in range(8):
        t.append((i, i, i))
    made.append(t)
    compiler = getattr(rust.i18n, "CatalogCompiler", None)
    if compiler is not None:
        made.append(compiler())
    return made


@pytest.mark.parametrize("index", range(3))
def test_threads_share_objects(index):
    objects = shared_objects()
    if index >= len(objects):
        pytest.skip("not in this build")
    obj = objects[index]
    rounds = max(1, EXAMPLES // 4)
    threads = [threading.Thread(target=hammer, args=(obj, rounds, s)) for s in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    del threads, objects, obj
