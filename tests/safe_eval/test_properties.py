"""Properties of the rewrite over generated expressions: it agrees with a
reference rewrite over CPython's `ast`, evaluates to what `eval` gives, never
lets code reach anything but the helpers, and never fails except by SyntaxError."""
import ast
import types
import warnings

import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

import velmo_core._rust as rust
from sandbox_support import Refused, confinement_violations, dump, evaluate, reference_rewrite

pytestmark = pytest.mark.skipif(not hasattr(rust.safe_eval, "safe_eval"), reason="safe_eval not registered")

SETTINGS = settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])

NAMES = ["a", "b", "s", "d", "f", "o", "n", "x", "y", "len", "call", "variable", "context", "source",
         "attribute", "subscript", "format", "slice", "assign", "ｃall", "ｘ"]
ATOMS = st.one_of(
    st.sampled_from(NAMES),
    st.integers(-3, 12).map(str),
    st.sampled_from(['"xy"', '"a{b}"', "None", "True", "False", "...", "2.5", "b''"]),
)


def _combine(children):
    two = st.tuples(children, children)
    three = st.tuples(children, children, children)
    name = st.sampled_from(NAMES)
    return st.one_of(
        st.builds(lambda p, op: f"({p[0]} {op} {p[1]})", two, st.sampled_from(["+", "-", "*", "%", "//", "|"])),
        st.builds(lambda p, op: f"({p[0]} {op} {p[1]})", two,
                  st.sampled_from(["==", "!=", "<", "in", "not in", "is", "and", "or"])),
        st.builds(lambda e, op: f"({op}{e})", children, st.sampled_from(["not ", "-", "~"])),
        st.builds(lambda p: f"({p[0]} if {p[1]} else {p[2]})", three),
        st.builds(lambda f, args: f"{f}({', '.join(args)})", children, st.lists(children, max_size=3)),
        st.builds(lambda f, a, k: f"{f}(*{a}, k={k})", children, children, children),
        st.builds(lambda o, attr: f"{o}.{attr}", children, st.sampled_from(["p", "real", "upper", "q"])),
        st.builds(lambda p: f"{p[0]}[{p[1]}]", two),
        st.builds(lambda p: f"{p[0]}[{p[1]}:{p[2]}]", three),
        st.builds(lambda o: f"{o}[::-1]", children),
        st.builds(lambda items: f"[{', '.join(items)}]", st.lists(children, max_size=3)),
        st.builds(lambda items: f"({', '.join(items)},)", st.lists(children, min_size=1, max_size=3)),
        st.builds(lambda p: f"{{{p[0]}: {p[1]}}}", two),
        st.builds(lambda ps, body: f"(lambda {', '.join(dict.fromkeys(ps))}: {body})",
                  st.lists(name, min_size=1, max_size=2), children),
        st.builds(lambda p, d, body: f"(lambda {p}={d}: {body})", name, children, children),
        st.builds(lambda e, t, it, c: f"[{e} for {t} in {it} if {c}]", children, name, children, children),
        st.builds(lambda e, t1, t2, it: f"[{e} for {t1}, {t2} in {it}]", children, name, name, children),
        st.builds(lambda e, t, it, t2, it2: f"[{e} for {t} in {it} for {t2} in {it2}]",
                  children, name, children, name, children),
        st.builds(lambda k, v, t, it: f"{{{k}: {v} for {t} in {it}}}", children, children, name, children),
        st.builds(lambda n, v: f"({n} := {v})", name, children),
        st.builds(lambda n, spec: f"f'<{{{n}{spec}}}>'", name, st.sampled_from(["", "!r", ":>4", "=", "!s:{n}"])),
        # Every kind of lambda parameter, the other comprehensions, unpacking,
        # and f-strings whose literal text and format specifiers hold braces.
        st.builds(lambda ps, body: f"(lambda *{ps[0]}, **{ps[1]}: {body})",
                  st.lists(name, min_size=2, max_size=2, unique=True), children),
        st.builds(lambda ps, d, body: f"(lambda {ps[0]}, /, *, {ps[1]}={d}: {body})",
                  st.lists(name, min_size=2, max_size=2, unique=True), children, children),
        st.builds(lambda e, t, it: f"({e} for {t} in {it})", children, name, children),
        st.builds(lambda e, t, it: f"{{{e} for {t} in {it}}}", children, name, children),
        st.builds(lambda e, t, it, n, v: f"[{e} for {t} in {it} if ({n} := {v})]",
                  children, name, children, name, children),
        st.builds(lambda a, k, v: f"{{**{a}, {k}: {v}}}", children, children, children),
        st.builds(lambda f, a, m: f"{f}(*{a}, **{m})", children, children, children),
        st.builds(lambda a, b: f"[*{a}, {b}]", children, children),
        st.builds(lambda a, w: "f'{{{" + a + ":>{" + w + "}}}}'", name, name),
        st.builds(lambda a, b: "'{' f'{" + a + "}}}' '}{' f'{" + b + "=}'", name, name),
    )


EXPRESSIONS = st.recursive(ATOMS, _combine, max_leaves=12)


def cpython_accepts(source):
    try:
        ast.parse("(\n" + source + "\n)", mode="eval")
        return True
    except SyntaxError:
        return False


@SETTINGS
@given(EXPRESSIONS)
def test_agrees_with_the_reference_rewrite(source):
    assume(cpython_accepts(source))
    try:
        expected = reference_rewrite(source)
    except Refused:
        with pytest.raises(SyntaxError):
            rust.safe_eval.safe_eval(source)
        return
    out = rust.safe_eval.safe_eval(source)
    assert dump(ast.parse(out, mode="eval")) == expected, out


@SETTINGS
@given(EXPRESSIONS)
def test_output_is_confined(source):
    try:
        out = rust.safe_eval.safe_eval(source)
    except SyntaxError:
        return
    assert confinement_violations(out) == [], out


class Obj:
    p = 3

    def q(self):
        return 4


def _f(*a, **k):
    return a, sorted(k.items())


_OBJ = Obj()


def _namespace():
    return {"a": 3, "b": [1, 2, 3], "s": "xy", "d": {"k": 1, 3: "v"}, "f": _f,
            "o": _OBJ, "n": None, "x": 2, "y": (5, 6), "len": len, "call": 7, "variable": "v", "context": 0,
            "source": 1, "attribute": 2, "subscript": 3, "format": 4, "slice": 5, "assign": 6}


def _observable(value):
    if isinstance(value, types.GeneratorType):
        return ("generator", _observable(list(value)))
    if isinstance(value, (list, tuple)):
        return type(value).__name__, [_observable(v) for v in value]
    if isinstance(value, dict):
        return "dict", [(_observable(k), _observable(v)) for k, v in value.items()]
    if isinstance(value, (set, frozenset)):
        return "set", sorted(repr(_observable(v)) for v in value)
    if callable(value) and not isinstance(value, type):
        return "callable"
    return value


def _run(thunk):
    try:
        return "ok", _observable(thunk())
    except NameError:  # includes the unbound locals of `:=` inside lambdas
        return "name-error", None
    except Exception:  # noqa: BLE001 - helpers may order the checks of a failing call differently
        return "error", None


@SETTINGS
@given(EXPRESSIONS)
def test_evaluates_like_eval(source):
    assume(cpython_accepts(source))
    try:
        out = rust.safe_eval.safe_eval(source)
    except SyntaxError:
        return
    ns_plain = _namespace()
    ns_plain["__builtins__"] = {}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", SyntaxWarning)
            code = compile(source, "<e>", "eval")
    except SyntaxError:
        return  # e.g. a `:=` that CPython's compiler refuses
    expected = _run(lambda: eval(code, ns_plain))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        got = _run(lambda: evaluate(out, _namespace(), source)[0])
    assume(expected[0] != "name-error")
    assert got == expected, out


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=40))
def test_any_text_is_rewritten_or_refused(source):
    try:
        out = rust.safe_eval.safe_eval(source)
    except SyntaxError as e:
        assert len(e.args) == 1 and isinstance(e.args[0], str)
        return
    compile(out, "<sandboxed>", "eval")
    assert confinement_violations(out) == []


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet="()[]{}ab1 +-*:.,='\"f#\\\nlambdforinf{}!r", max_size=30))
def test_python_like_text_is_rewritten_or_refused(source):
    try:
        out = rust.safe_eval.safe_eval(source)
    except SyntaxError:
        return
    compile(out, "<sandboxed>", "eval")
    assert confinement_violations(out) == []
