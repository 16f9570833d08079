"""The template parser checks expressions with the transform's analysis-only
mode, which skips building the rewritten tree. It must agree with the full
transform on every input: the same used and assigned variables, the same
comments, and the same message for every failure."""
import ctypes
import importlib.util
import json
import pathlib

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import velmo_core._rust as rust
import test_rewrite
from test_properties import EXPRESSIONS, NAMES

HERE = pathlib.Path(__file__).resolve().parent


def _library():
    path = pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_pyexpr_testing.so"
    if not path.exists():
        pytest.skip(f"test library not built: {path}")
    lib = ctypes.CDLL(str(path))
    lib.velmo_transform_compare_many.restype = ctypes.c_void_p
    lib.velmo_transform_compare_many.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.velmo_pyexpr_free.argtypes = [ctypes.c_void_p]
    return lib


@pytest.fixture(scope="module")
def compare():
    lib = _library()

    def run(sources):
        assert all("\0" not in s for s in sources)
        data = "\0".join(sources).encode("utf-8", "surrogatepass")
        p = lib.velmo_transform_compare_many(data, len(data))
        try:
            out = json.loads(ctypes.string_at(p).decode("utf-8"))
        finally:
            lib.velmo_pyexpr_free(p)
        assert out["count"] == len(sources)
        out["mismatches"] = [sources[i] for i in out["mismatches"]]
        return out

    return run


def _table_sources():
    out = []
    for name in ("REWRITES", "MENDED", "REFUSALS", "SHADOWING"):
        out += [row[0] for row in getattr(test_rewrite, name)]
    return out


# Inputs whose outcome hangs on the order of the walk, on the scope state or
# on the depth guard: several refusals in one expression (the last one met
# wins), refusals and shadowing inside format specifiers and t-strings, comments,
# and nesting near and past the limits.
EXTRA = [
    "(await a, [b async for b in c], lambda x: (x := 1))",
    "[(q := 1) for q in r] + [s for s.t in u]",
    "f'{(await x)}{[a for a.b in c]:{await y}}'",
    "t'{a!r:{(await b)}} {c:>{d}}'",
    "lambda format: f'{x:{y}}'",
    "lambda interpolation: t'{a:{b}}'",
    "lambda template: t''",
    "[f'{a:{attribute}}' for attribute in b]",
    "[t'{call()}' for call in b]",
    "[x for call in y if lambda: z()]",
    "lambda slice: a[1:2:3]",
    "lambda subscript: {**a}[b]",
    "lambda call: f(*a, k=g(**b))",
    "lambda assign, variable: [(w := 1) for _ in z]",
    "(a  # one\n + b)  # two\n",
    "x # é\r\n + y\r + z # last",
    "(\u00e9 := ｘ) + ｃall.ａ",
    "a" + ".b" * 199,
    "f(" * 199 + ")" * 199,
    "(" * 150 + "x" + ")" * 150,
    "[x for x in " * 40 + "y" + "]" * 40,
    "f'{x:{" * 2 + "y" + "}}'" * 2,
    "(" * 100_000 + ")" * 100_000,
    "a" + "[0]" * 100_000,
    "lambda: " * 100_000 + "x",
    "f'{" * 1_000 + "x" + "}'" * 1_000,
    "",
    "   ",
    "# only",
    "x y",
    "(",
]


def test_tables_agree(compare):
    sources = _table_sources() + EXTRA
    out = compare(sources)
    assert out["mismatches"] == []
    # The tables reach the refusals, not only successes.
    assert out["refused"] >= len(test_rewrite.REFUSALS) + len(test_rewrite.SHADOWING)


def test_stdlib_corpus_agrees(compare):
    spec = importlib.util.spec_from_file_location("_corpus", HERE.parent / "python_expr" / "corpus.py")
    corpus = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(corpus)
    sources = corpus.stdlib_expressions()
    assert len(sources) > 1000
    out = compare(sources)
    assert out["mismatches"] == []
    assert 0 < out["refused"] < out["count"]


# Binding names drawn from the sandbox names makes the shadowing refusals
# (which follow what the rewritten code refers to) likely.
_SCOPED = st.builds(
    lambda kind, n, body: (f"lambda {n}: {body}" if kind == 0 else
                           f"[{body} for {n} in q]" if kind == 1 else
                           f"[{body} for ({n}, w) in q if ({n} := 1)]"),
    st.integers(0, 2), st.sampled_from(NAMES), EXPRESSIONS)


@settings(max_examples=300, deadline=None)
@given(st.lists(st.one_of(EXPRESSIONS, _SCOPED), min_size=20, max_size=20))
def test_generated_expressions_agree(compare, sources):
    assert compare(sources)["mismatches"] == []
