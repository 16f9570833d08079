"""The date and time cores through the test-only C library (build/testing/
libvelmo_date_testing.so), over its fixed registry:

- date: "<fields>-<length>" without input settings; "<length>-text" and
  "<length>-segments", and both with "-1950" (two-digit year start 1950);
- time: "<length>" without input settings, "<length>-text", "<length>-segments";
- datetime: "<length>-<none|short|long>" (zone name) without input settings,
  "<length>-text", "<length>-segments", and both with "-1950".
"""

import ctypes
import json
import os
import pathlib

import velmo_core._rust as rust

NONE = "\x18"


def library_path():
    env = os.environ.get("VELMO_DATE_LIB")
    if env:
        return pathlib.Path(env)
    return pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_date_testing.so"


class Dates:
    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.velmo_date_call.restype = ctypes.c_void_p
        self.lib.velmo_date_call.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
        self.lib.velmo_date_repeat.restype = ctypes.c_long
        self.lib.velmo_date_repeat.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_long]
        self.lib.velmo_date_free.argtypes = [ctypes.c_void_p]

    @staticmethod
    def _args(args):
        return "\x1f".join(NONE if a is None else str(a) for a in args).encode("utf-8", "surrogatepass")

    def call(self, method, *args):
        """("ok", text) or ("err", code, message)."""
        data = self._args(args)
        p = self.lib.velmo_date_call(method.encode(), data, len(data))
        try:
            parts = ctypes.string_at(p).decode("utf-8").split("\x1f")
        finally:
            self.lib.velmo_date_free(p)
        return tuple(parts) if parts[0] == "err" else ("ok", "\x1f".join(parts[1:]))

    def text(self, method, *args):
        out = self.call(method, *args)
        assert out[0] == "ok", out
        return out[1]

    def parse(self, method, *args):
        return json.loads(self.text(method, *args))

    def describe(self, locale, kind, fields, length, zone="none", at=()):
        """Pattern, calendar type, and the text and parts of the parser's
        sample, or of `at` (year, month, day, hour, minute, second)."""
        return json.loads(self.text("describe", locale, kind, fields, length, zone, *at))

    def pieces(self, locale, kind, length, at):
        """The formatted text's fields by part name (the first of each)."""
        info = self.describe(locale, kind, "year_month_day", length, "none", at)
        raw = info["sample"].encode()
        out = {}
        for name, start, end in info["parts"]:
            out.setdefault(name, raw[start:end].decode())
        return out

    def repeat(self, method, args, count):
        data = self._args(args)
        return self.lib.velmo_date_repeat(method.encode(), data, len(data), count)
