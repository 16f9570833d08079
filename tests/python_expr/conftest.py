import ctypes
import glob
import json
import os
import pathlib
import subprocess

import pytest

import velmo_core._rust as rust

HERE = pathlib.Path(__file__).resolve().parent


def _library_path():
    env = os.environ.get("VELMO_PYEXPR_LIB")
    if env:
        return pathlib.Path(env)
    build = pathlib.Path(rust.__file__).resolve().parents[2]
    return build / "testing" / "libvelmo_pyexpr_testing.so"


class Platform:
    """The parser and generator through the test-only C interface."""

    def __init__(self, path):
        self.path = path
        self.lib = ctypes.CDLL(str(path))
        self.lib.velmo_pyexpr_analyze.restype = ctypes.c_void_p
        self.lib.velmo_pyexpr_analyze.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
        self.lib.velmo_pyexpr_free.argtypes = [ctypes.c_void_p]
        self.lib.velmo_pyexpr_roundtrip.restype = ctypes.c_long
        self.lib.velmo_pyexpr_roundtrip.argtypes = [ctypes.c_char_p, ctypes.c_size_t]

    def analyze(self, source):
        data = source.encode("utf-8", "surrogatepass") if isinstance(source, str) else source
        p = self.lib.velmo_pyexpr_analyze(data, len(data))
        try:
            return json.loads(ctypes.string_at(p).decode("utf-8"))
        finally:
            self.lib.velmo_pyexpr_free(p)


@pytest.fixture(scope="session")
def platform():
    path = _library_path()
    if not path.exists():
        pytest.skip(f"test library not built: {path}")
    return Platform(path)


def _newer_python():
    env = os.environ.get("VELMO_NEWER_PYTHON")
    if env:
        return env
    for pattern in ("/root/.pyenv/versions/3.1[3-9]*/bin/python3", "/usr/bin/python3.1[3-9]", "/usr/local/bin/python3.1[3-9]"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[-1]
    return None


class NewerOracle:
    """CPython 3.13+ in a subprocess: the oracle for the 3.12 f-string grammar."""

    def __init__(self, exe):
        self.exe = exe

    def run(self, op, sources=(), **extra):
        proc = subprocess.run(
            [self.exe, str(HERE / "oracle.py")],
            input=json.dumps({"op": op, "sources": list(sources), **extra}),
            capture_output=True, text=True, check=True, timeout=600,
        )
        return json.loads(proc.stdout)


@pytest.fixture(scope="session")
def newer_oracle():
    exe = _newer_python()
    if exe is None:
        pytest.skip("no CPython 3.13 or newer on this machine")
    return NewerOracle(exe)
