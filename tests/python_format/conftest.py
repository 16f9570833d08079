import ctypes
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import velmo_core._rust as rust

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "python_expr"))

NEWLINES = {"\n": 0, "\r\n": 1, "\r": 2}


def _library_path():
    env = os.environ.get("VELMO_PYEXPR_LIB")
    if env:
        return pathlib.Path(env)
    return pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_pyexpr_testing.so"


class Formatter:
    """The expression formatter through the test-only C interface."""

    def __init__(self, path):
        lib = ctypes.CDLL(str(path))
        for name in ("velmo_pyfmt_format", "velmo_pyfmt_check"):
            fn = getattr(lib, name)
            fn.restype = ctypes.c_void_p
            fn.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint, ctypes.c_int]
        lib.velmo_pyfmt_check_many.restype = ctypes.c_void_p
        lib.velmo_pyfmt_check_many.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint, ctypes.c_int]
        lib.velmo_pyfmt_free.argtypes = [ctypes.c_void_p]
        self.lib = lib

    def _call(self, fn, text, *args):
        data = text.encode("utf-8", "surrogatepass")
        p = fn(data, len(data), *args)
        try:
            return ctypes.string_at(p).decode("utf-8", "surrogatepass")
        finally:
            self.lib.velmo_pyfmt_free(p)

    def format(self, text, width, newline="\n"):
        """The formatted wrapper, or a ValueError with the parse error."""
        out = self._call(self.lib.velmo_pyfmt_format, text, width, NEWLINES[newline])
        if out[0] == "E":
            raise ValueError(out[1:])
        return out[1:]

    def check(self, text, width, newline="\n"):
        """None when tree, comments, wrapper shape and idempotence hold, else what broke.

        Four outcomes pass with a reason the harness records, three due to
        the unwrapping (dedent, then parentheses dropped only when the rest
        parses): its dedent changes a multi-line string, which the wrapper
        itself keeps ("M"); a split expression keeps the wrapper's parentheses,
        which become the neighbours of a comment at its end, or one read in
        its own parentheses comes back without them, as the template
        formatter allows ("P"); a split
        tuple written without parentheses keeps them, and its next round is
        final ("T"). As in the reference, a magic trailing comma in a lambda's
        default is dropped and implicitly joined strings written over lines
        there are joined on one line (its parameters stay on one line), but
        they break the groups around the lambda; the next round joins those
        and is final ("L")."""
        out = self._call(self.lib.velmo_pyfmt_check, text, width, NEWLINES[newline])
        return None if out[0] in "OMPTL" else out[1:]

    def check_many(self, texts, width, newline="\n"):
        """{index: what broke} over many expressions."""
        out = self._call(self.lib.velmo_pyfmt_check_many, "\0".join(texts), width, NEWLINES[newline])
        broken = {}
        for line in filter(None, out.split("\n")):
            i, _, what = line.partition(" ")
            broken[int(i)] = what
        return broken


@pytest.fixture(scope="session")
def formatter():
    path = _library_path()
    if not path.exists():
        pytest.skip(f"test library not built: {path}")
    return Formatter(path)


def ruff_executable():
    exe = pathlib.Path(sys.executable).parent / "ruff"
    return str(exe) if exe.exists() else shutil.which("ruff")


@pytest.fixture(scope="session")
def ruff():
    exe = ruff_executable()
    if exe is None:
        pytest.skip("ruff is not installed")
    version = subprocess.run([exe, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    if not version.startswith("0.17."):
        pytest.skip(f"ruff {version} is not of the 0.17 series")
    return exe


@pytest.fixture(scope="session")
def ruff_or_none():
    return ruff_executable()
