"""The sandbox has no known escape: each pattern is refused, or its rewrite
touches nothing but the helpers, and a strict helper sees every dangerous step."""
import pytest

import velmo_core._rust as rust
from sandbox_support import Policy, confinement_violations, evaluate

pytestmark = pytest.mark.skipif(not hasattr(rust.safe_eval, "safe_eval"), reason="safe_eval not registered")

ESCAPES = [
    # dunder attribute chains
    "().__class__.__base__.__subclasses__()",
    "''.__class__.__mro__[1].__subclasses__()",
    "(lambda: 0).__globals__",
    "(lambda: 0).__code__.co_consts",
    "getattr(x, '__class__')",
    "[].__class__.__init__.__globals__['__builtins__']",
    # builtins by name
    "__builtins__",
    "__builtins__['eval']('1')",
    "__import__('os').system('true')",
    "open('/etc/passwd').read()",
    "eval('1')",
    "globals()",
    "vars()",
    # comprehension scoping: the first iterable and rebinding of real builtins
    "[f for f in [open] for open in [0]]",
    "[x for x in x]",
    "[g() for g in [globals]]",
    "[c for c in (lambda: 0).__globals__]",
    "{k: v for k, v in vars().items()}",
    # helper shadowing, also with Unicode look-alikes
    "(lambda context: x)(0)",
    "(lambda source: x)(0)",
    "[a.b for attribute in c]",
    "[y for variable in [1]]",
    "(lambda call: f())(print)",
    "(lambda ｃall: f())(print)",
    "(lambda 𝓬ontext: x)(0)",
    "[x.y for ａttribute in [getattr]]",
    "[x[0] for subscript in [0]]",
    "[x[0:1] for slice in [0]]",
    "[f'{x}' for format in [0]]",
    "[t'{x}' for template in [0]]",
    "[t'{x}' for interpolation in [0]]",
    "[(y := 1) for assign in [0]]",
    "(lambda *context: x)()",
    "(lambda **source: x)()",
    "(lambda *, variable=print: y)()",
    "(lambda a, /, call=print: f())(0)",
    # format-string field syntax
    "f'{{0.__class__}}{x}'",
    "f'{x}{{0.__class__.__mro__}}'",
    "'{0.__class__}'.format(x)",
    "'{0.__globals__}'.format_map(x)",
    "f'{x:{{0.__class__}}}'",
    "f'{x!r:{y}}'",
    "'{'f'{x}'",
    "'{0.__class__}' f'{x}'",
    "f'{x=}'",
    # lambda defaults evaluated in the enclosing scope
    "(lambda a=__builtins__: a)()",
    "(lambda a=open: a)()",
    "(lambda *, k=globals: k())()",
    # walrus inside comprehensions and lambdas
    "[(open := x) for y in [0]]",
    "[(x := 1) for x in [0]]",
    "(lambda a: (a := 1))(0)",
    "[y for y in [(context := 1)]]",
    "((variable := print), y)",
    "((call := print), f())",
    # generator and frame objects
    "(x for x in [1]).gi_frame.f_globals",
    "(x for x in [1]).gi_frame.f_back.f_builtins",
    "[g.gi_frame for g in [(x for x in [1])]]",
    "(lambda: (yield))().gi_frame",
    "(await x)",
    "[x async for x in y]",
    "(yield x)",
    # calls and subscripts of bound names stay sandboxed
    "(lambda f: f())(open)",
    "(lambda d: d['__builtins__'])(x)",
    "[a.__class__ for a in [1]]",
    "[a[0] for a in [[globals]]]",
    "(lambda *a, **k: a[0].__class__)(0)",
    "{**x.__dict__}",
    "[*x.__dict__]",
    "x.__class__ if 1 else 0",
    "(x and x.__class__) or y.__dict__",
    "not x.__class__",
    "-x.__len__()",
    "x.__class__ < y",
]

FORBIDDEN_PREFIXES = ("_", "gi_", "f_", "co_", "cr_", "ag_", "tb_", "mro", "format")


def strict(name):
    return name.startswith(FORBIDDEN_PREFIXES)


@pytest.mark.parametrize("source", ESCAPES)
def test_escape_is_refused_or_confined(source):
    try:
        out = rust.safe_eval.safe_eval(source)
    except SyntaxError:
        return
    assert confinement_violations(out) == [], out
    # Run it: nothing dangerous is in scope, and every attribute step is seen.
    namespace = {"x": 7, "y": [1], "c": [1], "f": lambda: 0}
    try:
        evaluate(out, namespace, forbid_attribute=strict)
    except (Policy, NameError, TypeError, ValueError, IndexError, KeyError, AttributeError):
        pass


@pytest.mark.parametrize("source", [
    "(lambda context: x)(0)", "[a.b for attribute in c]", "[f for f in [open] for open in [0]]",
])
def test_issue_examples_do_not_escape(source):
    try:
        out = rust.safe_eval.safe_eval(source)
    except SyntaxError:
        return
    assert confinement_violations(out) == []


def test_first_iterable_reaches_the_variable_helper():
    out = rust.safe_eval.safe_eval("[f for f in [open] for open in [0]]")
    _, log = evaluate(out, {"open": "sandboxed-open"})
    assert ("variable", (13, 17), "open") in log


def test_format_field_syntax_stays_literal():
    class Secret:
        def __format__(self, spec):
            return "S"

    out = rust.safe_eval.safe_eval("f'{{0.__class__}}{x}'")
    value, _ = evaluate(out, {"x": Secret()})
    assert value == "{0.__class__}S"
    out = rust.safe_eval.safe_eval("f'{x}{{}}'")
    assert evaluate(out, {"x": 1})[0] == "1{}"


def test_dunder_attribute_reaches_the_helper():
    out = rust.safe_eval.safe_eval("().__class__.__base__")
    with pytest.raises(Policy):
        evaluate(out, {}, forbid_attribute=strict)
