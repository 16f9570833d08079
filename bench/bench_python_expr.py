"""Parse + generate 10,000 real expressions: ours against `ast.parse` + `ast.unparse`.

Our parser and generator are reached through the test-only C library that the
build makes next to the module (build/testing); the whole batch goes in one call.
"""
import ast
import ctypes
import pathlib
import sys
import warnings

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python_expr"))
import velmo_core._rust as rust  # noqa: E402
from corpus import stdlib_expressions  # noqa: E402

_lib = ctypes.CDLL(str(pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_pyexpr_testing.so"))
_lib.velmo_pyexpr_roundtrip_many.restype = ctypes.c_long
_lib.velmo_pyexpr_roundtrip_many.argtypes = [ctypes.c_char_p, ctypes.c_size_t]

warnings.simplefilter("ignore")
_all = [s for s in stdlib_expressions() if "\0" not in s]
EXPRESSIONS = _all[:: max(1, len(_all) // 10_000)][:10_000]
_BATCH = "\0".join(EXPRESSIONS).encode("utf-8")


def ours():
    _lib.velmo_pyexpr_roundtrip_many(_BATCH, len(_BATCH))


def peer():
    for s in EXPRESSIONS:
        try:
            ast.unparse(ast.parse(s, mode="eval"))
        except SyntaxError:
            pass


CASES = [("python_expr: parse + unparse, 10k stdlib expressions", ours, peer)]
