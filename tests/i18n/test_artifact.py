"""The compiled artifact against Python's json and hashlib: exact bytes of
the writers, the revision, and loading of texts laid out by json.dumps."""

import ctypes
import hashlib
import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from conftest import _i18n_library_path

EMPTY_FORMATS = {k: {} for k in ("number", "percent", "currency", "date", "time", "datetime", "relative_time",
                                 "list", "unit")}


class ArtifactLib:
    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        for name in ("velmo_artifact_rewrite", "velmo_artifact_load"):
            fn = getattr(self.lib, name)
            fn.restype = ctypes.c_void_p
            fn.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
        self.lib.velmo_i18n_free.argtypes = [ctypes.c_void_p]

    def _call(self, fn, text):
        data = text.encode("utf-8")
        p = fn(data, len(data))
        try:
            return json.loads(ctypes.string_at(p).decode("utf-8"))
        finally:
            self.lib.velmo_i18n_free(p)

    def rewrite(self, text):
        return self._call(self.lib.velmo_artifact_rewrite, text)

    def load(self, text):
        return self._call(self.lib.velmo_artifact_load, text)


@pytest.fixture(scope="module")
def lib():
    path = _i18n_library_path()
    if not path.exists():
        pytest.skip(f"test library not built: {path}")
    return ArtifactLib(path)


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def by_bytes(mapping):
    return {k: mapping[k] for k in sorted(mapping, key=lambda k: k.encode("utf-8"))}


def sha256(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def entry(bundle_locale="en", internal_id="m0", **changes):
    e = {
        "owner": "app", "owner_source_locale": "en", "definition_path": "app/en.ftl",
        "definition_start": 0, "definition_end": 9, "definition_line": 1, "definition_column": 1,
        "bundle_locale": bundle_locale, "internal_id": internal_id,
        "contract": {"n": "int"},
        "interface": {"n": {"type_name": "int", "direct": True, "declarations": [
            {"path": "app/en.ftl", "start": 3, "end": 20, "line": 1, "column": 4, "description": None,
             "annotated": True}]}},
        "selected_layer": "base", "selected_path": "app/en.ftl",
    }
    e.update(changes)
    return e


def artifact(artifacts, manifest, source_maps=(), diagnostics=(), stats=(0, 0, 0, 0, 0)):
    """The artifact as compile writes it, both revisions computed in Python."""
    artifacts = by_bytes(artifacts)
    manifest = by_bytes({loc: by_bytes(outputs) for loc, outputs in manifest.items()})
    formats_revision = sha256(compact(EMPTY_FORMATS))
    revision_input = compact(["0.1.0", artifacts, manifest, list(source_maps), list(diagnostics), EMPTY_FORMATS,
                              formats_revision])
    names = ("parsed_catalogs", "reused_catalogs", "invalidated_catalogs", "evicted_catalogs", "linked_outputs")
    return {
        "schema_version": 1, "compiler_version": "0.1.0", "revision": sha256(revision_input),
        "artifacts": artifacts, "manifest": manifest, "source_maps": list(source_maps),
        "stats": dict(zip(names, stats)), "formats": EMPTY_FORMATS, "formats_revision": formats_revision,
        "diagnostics": list(diagnostics),
    }


SOURCE_MAP = {"output": "greet", "internal_id": "m0", "authored_path": "app/en.ftl", "authored_start": 8,
              "authored_end": 10, "authored_line": 1, "authored_column": 9, "generated_locale": "en",
              "generated_start": 5, "generated_end": 7, "generated_line": 1, "generated_column": 6,
              "kind": "number", "detail": "profile"}
DIAGNOSTIC = {"code": "velmo.i18n.missing-param-type", "severity": "warning", "message": "m \"q\" \x1f/\x7f\u00e9",
              "path": "app/en.ftl", "start": 0, "end": 4, "line": 1, "column": 1, "message_id": "greet"}


def project():
    return artifact({"en": "m0 = Hello { $n }\n", "de-DE": "m0 = Hallo { $n }\n"},
                    {"en": {"greet": entry()}, "de-DE": {"greet": entry("de-DE")}},
                    [SOURCE_MAP, dict(SOURCE_MAP, detail=None)], [DIAGNOSTIC], stats=(2, 0, 0, 0, 0))


def test_exact_text_and_revision(lib):
    doc = project()
    text = compact(doc)
    out = lib.rewrite(text)
    assert out["text"] == text
    assert out["revision"] == doc["revision"] == sha256(out["revision_input"])
    assert list(json.loads(out["text"])) == list(doc)
    loaded = lib.load(text)
    assert loaded == {"revision": doc["revision"], "formats_revision": doc["formats_revision"],
                      "joined": "m0 = Hallo { $n }\n\nm0 = Hello { $n }\n", "bundles": {"de-DE": "de-DE", "en": "en"}}


@pytest.mark.parametrize("layout", [
    lambda d: json.dumps(d, indent=2),
    lambda d: json.dumps(d, indent="\t", sort_keys=True, ensure_ascii=True),
    lambda d: "\r\n " + json.dumps(dict(reversed(list(d.items())), extra={"x": [[{}]]})) + " \n",
], ids=["indented", "sorted-ascii", "reversed-extra"])
def test_layout_keeps_the_revision(lib, layout):
    doc = project()
    loaded = lib.load(layout(doc))
    assert loaded.get("revision") == doc["revision"], loaded


@pytest.mark.parametrize("change", [
    lambda d: d["artifacts"].update(en="m0 = Hullo { $n }\n"),
    lambda d: d["manifest"]["en"]["greet"].update(definition_line=2),
    lambda d: d["source_maps"][1].update(detail="x"),
    lambda d: d["diagnostics"][0].update(severity="error"),
], ids=["bundle", "manifest", "source-map", "diagnostic"])
def test_content_changes_break_the_revision(lib, change):
    doc = project()
    change(doc)
    assert lib.load(compact(doc)) == {"code": "I18N_ARTIFACT_REVISION",
                                      "message": "compiled artifact revision does not match its semantic contents"}


def test_stats_are_outside_the_revision(lib):
    doc = project()
    doc["stats"]["reused_catalogs"] = 99
    assert lib.load(compact(doc))["revision"] == doc["revision"]


texts = st.text(st.characters(blacklist_categories=("Cs",)), max_size=12)
counts = st.integers(0, 2**64 - 1)


@settings(max_examples=60, deadline=None)
@given(keys=st.lists(texts, max_size=4), values=st.lists(texts, min_size=4, max_size=4), count=counts,
       description=st.none() | texts)
def test_writer_matches_json_dumps(lib, keys, values, count, description):
    decl = {"path": values[0], "start": count, "end": 0, "line": 1, "column": 2, "description": description,
            "annotated": False}
    e = entry(internal_id=values[1], contract=by_bytes({k: values[2] for k in keys}),
              interface=by_bytes({k: {"type_name": values[2], "direct": False, "declarations": [decl]}
                                  for k in keys}))
    doc = artifact({k: values[3] for k in keys}, {values[0]: {values[1]: e}},
                   [dict(SOURCE_MAP, kind=values[2], detail=description)], [dict(DIAGNOSTIC, message=values[3])])
    out = lib.rewrite(json.dumps(doc, indent=1))
    assert out["text"] == compact(doc)
    assert out["revision"] == doc["revision"]
