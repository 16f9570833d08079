"""Message resolution over hand-written compiled artifacts, through the
test-only C interface (velmo_catalog_load / velmo_catalog_call).

`Project` builds an artifact from bundle texts and manifest entries with
both revisions computed here; the format registry (number profile "n") is
taken from a catalog that CatalogCompiler compiled, so that its bytes and
revision are the compiler's own."""
import ctypes
import hashlib
import json

import pytest

from conftest import _i18n_library_path

import velmo_core._rust as rust

FORMATS_REQUEST = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
                   "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]],
                   "formats": {"number": {"n": {}}}}


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def by_bytes(mapping):
    return {k: mapping[k] for k in sorted(mapping, key=lambda k: k.encode("utf-8"))}


def sha256(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


_FORMATS = None


def formats():
    global _FORMATS
    if _FORMATS is None:
        compiled = json.loads(rust.i18n.CatalogCompiler().compile(json.dumps(FORMATS_REQUEST)).artifact_json())
        _FORMATS = (compiled["formats"], compiled["formats_revision"])
    return _FORMATS


def entry(internal_id, contract=None, bundle_locale="en", **changes):
    contract = by_bytes(contract or {})
    e = {
        "owner": "app", "owner_source_locale": "en", "definition_path": "app/en.ftl",
        "definition_start": 0, "definition_end": 9, "definition_line": 1, "definition_column": 1,
        "bundle_locale": bundle_locale, "internal_id": internal_id,
        "contract": contract,
        "interface": {k: {"type_name": v, "direct": True, "declarations": []} for k, v in contract.items()},
        "selected_layer": "base", "selected_path": "app/en.ftl",
    }
    e.update(changes)
    return e


def artifact_text(artifacts, manifest):
    fmt, fmt_revision = formats()
    artifacts = by_bytes(artifacts)
    manifest = by_bytes({loc: by_bytes(outputs) for loc, outputs in manifest.items()})
    revision = sha256(compact(["0.1.0", artifacts, manifest, [], [], fmt, fmt_revision]))
    return compact({
        "schema_version": 1, "compiler_version": "0.1.0", "revision": revision, "artifacts": artifacts,
        "manifest": manifest, "source_maps": [],
        "stats": {k: 0 for k in ("parsed_catalogs", "reused_catalogs", "invalidated_catalogs", "evicted_catalogs",
                                 "linked_outputs")},
        "formats": fmt, "formats_revision": fmt_revision, "diagnostics": [],
    })


class Refused(Exception):
    def __init__(self, code, message):
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message


class Lib:
    def __init__(self):
        path = _i18n_library_path()
        if not path.exists():  # a module installed from a wheel comes without the test libraries
            pytest.skip(f"test library not built: {path}")
        self.lib = ctypes.CDLL(str(path))
        self.lib.velmo_catalog_load.restype = ctypes.c_void_p
        self.lib.velmo_catalog_load.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p)]
        self.lib.velmo_catalog_free.argtypes = [ctypes.c_void_p]
        self.lib.velmo_catalog_call.restype = ctypes.c_void_p
        self.lib.velmo_catalog_call.argtypes = [ctypes.c_void_p, ctypes.c_char_p] + [ctypes.c_char_p,
                                                                                     ctypes.c_size_t] * 5
        self.lib.velmo_i18n_free.argtypes = [ctypes.c_void_p]
        self.lib.velmo_icu_plural.restype = ctypes.c_void_p
        self.lib.velmo_icu_plural.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]

    def icu_plural(self, locale, value, ordinal=False):
        """ICU's category through its C interface (the reference for plural tables)."""
        return self.take(self.lib.velmo_icu_plural(locale.encode(), value.encode(), int(ordinal)))

    def take(self, p):
        try:
            return ctypes.string_at(p).decode("utf-8")
        finally:
            self.lib.velmo_i18n_free(p)


_LIB = None


def lib():
    global _LIB
    if _LIB is None:
        _LIB = Lib()
    return _LIB


class Catalog:
    """A loaded hand-written artifact with the resolution methods."""

    def __init__(self, artifacts, manifest):
        self.lib = lib()
        data = artifact_text(artifacts, manifest).encode("utf-8")
        handle = ctypes.c_void_p()
        err = self.lib.take(self.lib.lib.velmo_catalog_load(data, len(data), ctypes.byref(handle)))
        if err:
            e = json.loads(err)
            raise Refused(e["code"], e["message"])
        self.handle = handle

    def __del__(self):
        if getattr(self, "handle", None):
            self.lib.lib.velmo_catalog_free(self.handle)

    def _call(self, method, locale, message_id, args_json, slots, attribute):
        texts = []
        for t in (locale, message_id, args_json, slots):
            b = t.encode("utf-8", "surrogatepass")
            texts += [b, len(b)]
        if attribute is None:
            texts += [None, 0]
        else:
            b = attribute.encode("utf-8")
            texts += [b, len(b)]
        out = json.loads(self.lib.take(self.lib.lib.velmo_catalog_call(self.handle, method.encode(), *texts)))
        if "ok" not in out:
            raise Refused(out["code"], out["message"])
        return out["ok"]

    def format(self, locale, message_id, args_json="{}", attribute=None):
        return self._call("format", locale, message_id, args_json, "", attribute)

    def resolve_json(self, locale, message_id, args_json="{}", attribute=None):
        return self._call("resolve_json", locale, message_id, args_json, "", attribute)

    def resolve_rich_json(self, locale, message_id, args_json, slot_names_json, attribute=None):
        return self._call("rich", locale, message_id, args_json, slot_names_json, attribute)


def args(**values):
    """args_json of (wire type, value) pairs."""
    return json.dumps({k: {"type": t, "value": v} for k, (t, v) in values.items()})


def single(text, contract=None, locale="en", message="m"):
    """A catalog whose one output `message` in `locale` is the bundle message
    m0 = text (plus any further lines of the text)."""
    return Catalog({locale: f"m0 = {text}\n"}, {locale: {message: entry("m0", contract, locale)}})
