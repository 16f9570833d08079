import ctypes
import json
import os
import pathlib

import pytest

import velmo_core._rust as rust


def _library_path():
    env = os.environ.get("VELMO_FORMAT_LIB")
    if env:
        return pathlib.Path(env)
    build = pathlib.Path(rust.__file__).resolve().parents[2]
    return build / "testing" / "libvelmo_format_testing.so"


class Formatter:
    """The value-formatting cores through the test-only C interface, over a
    fixed registry: number "n", percent "p", currency "c", unit "long",
    "short" and "narrow", list "<and|or>-<wide|short|narrow>", relative time
    "days"."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.velmo_format_value.restype = ctypes.c_void_p
        self.lib.velmo_format_value.argtypes = [ctypes.c_char_p] * 5
        self.lib.velmo_format_free.argtypes = [ctypes.c_void_p]
        for name, count in (("velmo_number_symbols", 1), ("velmo_plural_category", 2),
                            ("velmo_browser_artifact", 2)):
            getattr(self.lib, name).restype = ctypes.c_void_p
            getattr(self.lib, name).argtypes = [ctypes.c_char_p] * count
        self.lib.velmo_parse_value.restype = ctypes.c_void_p
        self.lib.velmo_parse_value.argtypes = [ctypes.c_char_p] * 4 + [ctypes.c_size_t]

    def _answer(self, p):
        try:
            parts = ctypes.string_at(p).decode("utf-8").split("\x1f")
        finally:
            self.lib.velmo_format_free(p)
        assert parts[0] == "ok", parts
        return parts[1:]

    def symbols(self, locale):
        return self._answer(self.lib.velmo_number_symbols(locale.encode()))

    def plural(self, locale, value):
        return self._answer(self.lib.velmo_plural_category(locale.encode(), value.encode()))[0]

    def call(self, method, locale, profile, value, extra=""):
        args = [s.encode("utf-8") for s in (method, locale, profile, value, extra)]
        p = self.lib.velmo_format_value(*args)
        try:
            parts = ctypes.string_at(p).decode("utf-8").split("\x1f")
        finally:
            self.lib.velmo_format_free(p)
        return ("ok", parts[1]) if parts[0] == "ok" else ("err", parts[1], parts[2])

    def text(self, method, locale, profile, value, extra=""):
        out = self.call(method, locale, profile, value, extra)
        assert out[0] == "ok", out
        return out[1]

    def parse(self, method, locale, profile, text):
        """The parse-result JSON text of parse_number_json (method "number",
        profiles "n" and "sci") or parse_percent_json ("percent", profiles
        "p" and "bare")."""
        data = text.encode("utf-8")
        p = self.lib.velmo_parse_value(method.encode(), locale.encode(), profile.encode(), data, len(data))
        return self._answer(p)[0]

    def artifact(self, registry, locale):
        """The browser parser artifact over the "empty" registry or "four"
        (number n1..n4, n3 and n4 with exponents; percent p1..p4, p3 and p4
        with the affix omitted); the formats revision is 64 zeros."""
        return self._answer(self.lib.velmo_browser_artifact(registry.encode(), locale.encode()))[0]

    def list(self, locale, profile, items):
        return self.text("list", locale, profile, "1" if items == [""] else "", "\x1f".join(items))


class ModuleFormatter:
    """The same calls as Formatter, made through CompiledCatalog's value
    methods on a catalog compiled with the same registry: what a user of the
    module (an installed wheel included) gets."""

    FORMATS = {
        "number": {"n": {}, "sci": {"input": {"notation": "decimal_or_scientific"}}},
        "percent": {"p": {"input": {"affix": "required"}}, "bare": {"input": {"affix": "omit"}}},
        "currency": {"c": {}},
        "unit": {width: {"width": width} for width in ("long", "short", "narrow")},
        "list": {f"{kind}-{length}": {"kind": kind, "length": length}
                 for kind in ("and", "or") for length in ("wide", "short", "narrow")},
        "relative_time": {"days": {"unit": "day"}},
    }

    def __init__(self):
        request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
                   "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]], "formats": self.FORMATS}
        self.catalog = rust.i18n.CatalogCompiler().compile(json.dumps(request))

    def call(self, method, locale, profile, value, extra=""):
        c = self.catalog
        try:
            if method == "list":
                items = extra.split("\x1f") if extra or value == "1" else []
                out = c.format_list(locale, profile, items)
            elif method in ("currency", "unit", "relative_time"):
                out = getattr(c, f"format_{method}")(locale, profile, value, extra)
            else:
                out = getattr(c, f"format_{method}")(locale, profile, value)
        except rust.i18n.I18nCompileError as e:
            return ("err", e.code, str(e))
        return ("ok", out)

    def parse(self, method, locale, profile, text):
        return getattr(self.catalog, f"parse_{method}_json")(locale, profile, text)

    text = Formatter.text
    list = Formatter.list


@pytest.fixture(scope="session")
def module_formatter():
    return ModuleFormatter()


@pytest.fixture(scope="session")
def formatter():
    path = _library_path()
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return Formatter(path)


def _i18n_library_path():
    env = os.environ.get("VELMO_I18N_LIB")
    if env:
        return pathlib.Path(env)
    build = pathlib.Path(rust.__file__).resolve().parents[2]
    return build / "testing" / "libvelmo_i18n_testing.so"


class Native:
    """The Fluent parser and the JSON reader through the test-only C interface."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        for name in ("velmo_fluent_dump", "velmo_json_check"):
            fn = getattr(self.lib, name)
            fn.restype = ctypes.c_void_p
            fn.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
        self.lib.velmo_i18n_free.argtypes = [ctypes.c_void_p]

    def _call(self, fn, text):
        data = text.encode("utf-8", "surrogatepass") if isinstance(text, str) else text
        p = fn(data, len(data))
        try:
            return ctypes.string_at(p).decode("utf-8")
        finally:
            self.lib.velmo_i18n_free(p)

    def fluent(self, source):
        """{"body": [...]} or {"error": message, "start": n, "end": n}."""
        return json.loads(self._call(self.lib.velmo_fluent_dump, source))

    def json_error(self, text):
        """"" when the text is one JSON value, else the reader's error text."""
        return self._call(self.lib.velmo_json_check, text)


@pytest.fixture(scope="session")
def native():
    path = _i18n_library_path()
    if not path.exists():
        pytest.skip(f"test library not built: {path}")
    return Native(path)
