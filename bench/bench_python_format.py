"""Format 10,000 real expressions in the template wrapper at width 94: ours
against `ruff format` (one file holding the same wrapped expressions, process
start-up subtracted) and against `black.format_str` (on 1,000 of them).

Our formatter is reached through the test-only C library that the build makes
next to the module (build/testing); the whole batch goes in one call.
"""
import ctypes
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python_expr"))
import velmo_core._rust as rust  # noqa: E402
from corpus import stdlib_expressions  # noqa: E402

WIDTH = 94
_lib = ctypes.CDLL(str(pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_pyexpr_testing.so"))
_lib.velmo_pyfmt_format_many.restype = ctypes.c_long
_lib.velmo_pyfmt_format_many.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint]

warnings.simplefilter("ignore")
_all = [s for s in stdlib_expressions() if "\0" not in s]
EXPRESSIONS = _all[:: max(1, len(_all) // 10_000)][:10_000]
_BATCH = "\0".join(EXPRESSIONS).encode("utf-8", "surrogatepass")
_SMALL = EXPRESSIONS[:1000]
_SMALL_BATCH = "\0".join(_SMALL).encode("utf-8", "surrogatepass")


def _wrap(text):
    return "x((\n" + text + "\n))\n"


def ours():
    _lib.velmo_pyfmt_format_many(_BATCH, len(_BATCH), WIDTH)


def ours_small():
    _lib.velmo_pyfmt_format_many(_SMALL_BATCH, len(_SMALL_BATCH), WIDTH)


def _ruff_seconds():
    """Best net time of ruff on one file of all wrapped expressions (empty file subtracted)."""
    exe = shutil.which("ruff") or str(pathlib.Path(sys.executable).parent / "ruff")
    with tempfile.TemporaryDirectory() as d:
        full, empty = pathlib.Path(d, "all.py"), pathlib.Path(d, "empty.py")
        text = "".join(_wrap(e) for e in EXPRESSIONS)
        empty.write_text("x = 1\n")

        def run(path, content):
            path.write_text(content)
            start = time.perf_counter()
            subprocess.run([exe, "format", "--isolated", "--line-length", str(WIDTH + 2), "--config", "indent-width=2",
                            "--config", "format.quote-style='preserve'", "--target-version", "py310", str(path)],
                           capture_output=True, check=False)
            return time.perf_counter() - start

        best_full = min(run(full, text) for _ in range(5))
        best_empty = min(run(empty, "x = 1\n") for _ in range(5))
    return max(best_full - best_empty, 1e-6)


def _black():
    import black
    mode = black.Mode(line_length=WIDTH + 2)
    for e in _SMALL:
        try:
            black.format_str(_wrap(e), mode=mode)
        except Exception:
            pass


CASES = [
    ("python_format: 10k stdlib expressions, width 94 (vs ruff format, one file, start-up subtracted)", ours,
     _ruff_seconds()),
    ("python_format: 1k stdlib expressions, width 94 (vs black.format_str)", ours_small, _black),
]
