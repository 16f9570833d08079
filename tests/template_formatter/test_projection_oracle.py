"""The Python projection against CPython: two expressions get equal syntax
texts exactly when their ast.dump (without positions) is equal."""
import ast
import ctypes
import itertools
import pathlib

import pytest

import velmo_core._rust as rust

_path = pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_template_format_testing.so"
if not _path.exists():  # a module installed from a wheel comes without the test libraries
    pytest.skip(f"test library not built: {_path}", allow_module_level=True)
_lib = ctypes.CDLL(str(_path))
_lib.vl_project_python.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
_lib.vl_project_python.restype = ctypes.c_void_p
_lib.vl_free.argtypes = [ctypes.c_void_p]


def syntax(text):
    data = text.encode()
    p = _lib.vl_project_python(data, len(data))
    assert p, text
    try:
        return ctypes.string_at(p).decode()
    finally:
        _lib.vl_free(p)


EXPRESSIONS = [
    "x and y", "x  and   y", "(x and y)", "y and x", "x or y", "x and y and z", "(x and y) and z",
    "x and (y and z)", "a + b * c", "(a + b) * c", "a+b*c", "a - -b", "a - (-b)", "f(x)", "f(x,)",
    "f( x )", "f(*x)", "x[1:2]", "x[1:2,]", "x[(1, 2)]", "x[1, 2]", "'a' 'b'", "'ab'", '"ab"', "1", "1.0",
    "0x1", "True", "None", "[x for x in y]", "[x\n for x in y]", "(x for x in y)", "{x: y}", "{x, y}",
    "lambda: 0", "lambda x: x", "x if y else z", "(x if y else z)", "a < b < c", "a < b and b < c",
    "not x", "not (x)", "-x", "x.y.z", "(x.y).z", "x.y(z)", "f'{x}'", "f'{x!r}'", "f'{x=}'", "b'x'",
    "(\n  x  # note\n  + y\n)", "(x + y)",
]


def test_equal_syntax_exactly_when_ast_dumps_are_equal():
    ours = {e: syntax(e) for e in EXPRESSIONS}
    dumps = {e: ast.dump(ast.parse(e, mode="eval")) for e in EXPRESSIONS}
    wrong = [(a, b) for a, b in itertools.combinations(EXPRESSIONS, 2)
             if (ours[a] == ours[b]) != (dumps[a] == dumps[b])]
    assert wrong == []
