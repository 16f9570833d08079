"""CompiledCatalog.browser_artifact_json: the selection of outputs, the closure
over message references, the exact bytes and revision (recomputed with json
and hashlib), and every refusal in its order."""
import ctypes
import inspect
import re
import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from conftest import _i18n_library_path
from test_artifact import artifact, compact, entry, sha256
from velmo_core._rust import i18n

RUNTIME = "@fluent/bundle@0.19.1"


class BrowserLib:
    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        fn = self.lib.velmo_browser_artifact_of
        fn.restype = ctypes.c_void_p
        fn.argtypes = [ctypes.c_char_p, ctypes.c_size_t] * 3
        self.lib.velmo_i18n_free.argtypes = [ctypes.c_void_p]

    def export(self, doc, locale, request):
        """The artifact text, or (code, message)."""
        args = []
        for text in (compact(doc), locale, request if isinstance(request, str) else json.dumps(request)):
            data = text.encode("utf-8")
            args += [data, len(data)]
        p = self.lib.velmo_browser_artifact_of(*args)
        try:
            out = json.loads(ctypes.string_at(p).decode("utf-8"))
        finally:
            self.lib.velmo_i18n_free(p)
        return out["text"] if "text" in out else (out["code"], out["message"])


@pytest.fixture(scope="module")
def lib():
    path = _i18n_library_path()
    if not path.exists():
        pytest.skip(f"test library not built: {path}")
    return BrowserLib(path)


# The en bundle as message chunks: each runs from its identifier to the next.
EN_CHUNKS = {
    "m0": "m0 = Hello { m1 }\n\n",
    "m1": "m1 = World\n",
    "m2": "m2 = { $n ->\n    [one] { m3 }\n   *[other] x\n}\n",
    "m3": "m3 = Three\n",
    "m4": "m4 = { FN(m5, k: 1) }\n",
    "m5": "m5 = Five\n    .title = T\n",
    "m6": "m6 = { -t(m7) } { $x }\n",
    "m7": "m7 = { m8.title }\n",
    "m8": "m8 = Eight\n    .title = { m9 }\n",
    "m9": "m9 = Nine { m9 } { m0 }\n\n\n",
    "a0": "a0 =\n    .label = { m3 }\n",
    "a1": "a1 = { a0.label }\n",
    "z0": "z0 = { \"literal\" } { 12 }\n",
}
LEAD = "\n\n"  # before the first identifier: never exported
EN_TEXT = LEAD + "".join(EN_CHUNKS.values())
DE_TEXT = "m0 = Hallo\nm1 = { m0 }\n"


def contract_entry(bundle_locale, internal_id, contract=None):
    contract = {"n": "int"} if contract is None else contract
    interface = {k: {"type_name": v, "direct": True, "declarations": []} for k, v in contract.items()}
    return entry(bundle_locale, internal_id, contract=contract, interface=interface)


def project(**changes):
    en = {
        "greet": contract_entry("en", "m0"),
        "count": contract_entry("en", "m2"),
        "fn": contract_entry("en", "m4", {}),
        "term": contract_entry("en", "m6", {"x": "str"}),
        "checkout": contract_entry("en", "m3", {}),
        "checkout.title": contract_entry("en", "m5", {}),
        "checkout-total": contract_entry("en", "m1", {}),
        "menu.label": contract_entry("en", "a1", {}),
        "lit": contract_entry("en", "z0", {}),
        "lone": contract_entry("en", "m9", {}),
    }
    de = {"greet": contract_entry("de", "m1"), "count": contract_entry("en", "m2")}
    artifacts = {"en": changes.pop("en_text", EN_TEXT), "de": DE_TEXT}
    manifest = {"en": en, "de": de}
    for key, value in changes.items():
        loc, output = key.split("__")
        manifest[loc][output.replace("_", ".")] = value
    return artifact(artifacts, manifest)


def expected(doc, locale, outputs, bundles):
    """The artifact text built in Python from the selected outputs and the
    exported bundle texts."""
    manifest = doc["manifest"][locale]
    messages = {}
    for key in sorted(outputs, key=lambda k: k.encode()):
        e = manifest[key]
        messages[key] = {"bundle_locale": e["bundle_locale"], "internal_id": e["internal_id"],
                         "contract": {k: e["contract"][k] for k in sorted(e["contract"], key=lambda k: k.encode())}}
    bundles = {k: bundles[k] for k in sorted(bundles, key=lambda k: k.encode())}
    revision = sha256(compact([1, RUNTIME, doc["revision"], doc["formats_revision"], locale, messages, bundles]))
    return compact({"schema_version": 1, "runtime": RUNTIME, "catalog_revision": doc["revision"],
                    "formats_revision": doc["formats_revision"], "requested_locale": locale,
                    "messages": messages, "bundles": bundles, "revision": revision})


def en_text(*ids):
    return "".join(chunk for key, chunk in EN_CHUNKS.items() if key in ids)


@pytest.mark.parametrize("request_, outputs, ids", [
    # Placeable reference; blank lines after a message stay with it.
    ({"outputs": ["greet"]}, ["greet"], ["m0", "m1"]),
    # A reference inside a select variant.
    ({"outputs": ["count"]}, ["count"], ["m2", "m3"]),
    # A function's positional argument; its attribute comes along.
    ({"outputs": ["fn"]}, ["fn"], ["m4", "m5"]),
    # A term's argument (the term itself is not collected), then an attribute
    # reference that pulls the whole message, then its attribute's reference,
    # a self-reference and a cycle back to m0.
    ({"outputs": ["term"]}, ["term"], ["m6", "m7", "m8", "m9", "m0", "m1"]),
    # Literals reference nothing; an attribute-only message comes whole.
    ({"outputs": ["lit", "menu.label"]}, ["lit", "menu.label"], ["z0", "a1", "a0", "m3"]),
    # A message id selects itself and its attribute outputs, not checkout-total.
    ({"messages": ["checkout"]}, ["checkout", "checkout.title"], ["m3", "m5"]),
    # An output named twice (in outputs and through messages) is listed once.
    ({"outputs": ["checkout.title"], "messages": ["checkout"]}, ["checkout", "checkout.title"], ["m3", "m5"]),
    # Attribute outputs only.
    ({"messages": ["menu"]}, ["menu.label"], ["a1", "a0", "m3"]),
    # The request order is not the text order.
    ([["lone", "checkout"]], ["lone", "checkout"], ["m9", "m0", "m1", "m3"]),
    ({}, [], []),
    ([], [], []),
    ([[], []], [], []),
])
def test_closure_and_exact_bytes(lib, request_, outputs, ids):
    doc = project()
    bundles = {"en": en_text(*ids)} if ids else {}
    assert lib.export(doc, "en", request_) == expected(doc, "en", outputs, bundles)


def test_fallback_outputs_and_two_bundles(lib):
    doc = project()
    out = lib.export(doc, "de", {"outputs": ["greet", "count"]})
    assert out == expected(doc, "de", ["greet", "count"], {"de": DE_TEXT, "en": en_text("m2", "m3")})
    parsed = json.loads(out)
    assert list(parsed["bundles"]) == ["de", "en"]
    assert parsed["messages"]["count"]["bundle_locale"] == "en"


def test_same_input_same_bytes_and_what_moves_the_revision(lib):
    doc = project()
    base = json.loads(lib.export(doc, "en", {"outputs": ["greet"]}))
    assert len(base["revision"]) == 64 and base["revision"] == base["revision"].lower()
    assert lib.export(doc, "en", {"outputs": ["greet"]}) == lib.export(doc, "en", [["greet"]])
    changed = [
        lib.export(project(en_text=EN_TEXT.replace("World", "Earth")), "en", {"outputs": ["greet"]}),
        lib.export(project(en__greet=contract_entry("en", "m0", {"n": "str"})), "en", {"outputs": ["greet"]}),
        lib.export(project(en__other=contract_entry("en", "m3", {})), "en", {"outputs": ["greet"]}),
    ]
    revisions = {json.loads(text)["revision"] for text in changed} | {base["revision"]}
    assert len(revisions) == 4
    # Text outside the exported chunks changes the catalog revision only.
    other = json.loads(lib.export(project(en_text=EN_TEXT.replace("Nine", "Neun")), "en", {"outputs": ["greet"]}))
    assert other["bundles"] == base["bundles"] and other["catalog_revision"] != base["catalog_revision"]


def refusal(code, message):
    return (code, message)


LOCALE_MISSING = "browser artifact locale {} is not compiled"


@pytest.mark.parametrize("locale, request_, want", [
    ("en", '{"schema_version":1}', refusal(
        "I18N_BROWSER_REQUEST_JSON",
        "invalid browser artifact request: unknown field `schema_version`, expected `outputs` or `messages` "
        "at line 1 column 17")),
    ("en", '{"output":[]}', refusal(
        "I18N_BROWSER_REQUEST_JSON",
        "invalid browser artifact request: unknown field `output`, expected `outputs` or `messages` "
        "at line 1 column 9")),
    ("en", '{"outputs":[],"outputs":[]}', refusal(
        "I18N_BROWSER_REQUEST_JSON", "invalid browser artifact request: duplicate field `outputs` at line 1 column 23")),
    ("en", '"x"', refusal(
        "I18N_BROWSER_REQUEST_JSON",
        'invalid browser artifact request: invalid type: string "x", expected struct BrowserArtifactRequest '
        "at line 1 column 3")),
    ("en", "[[],[],[]]", refusal(
        "I18N_BROWSER_REQUEST_JSON", "invalid browser artifact request: trailing characters at line 1 column 8")),
    ("en", "{} x", refusal(
        "I18N_BROWSER_REQUEST_JSON", "invalid browser artifact request: trailing characters at line 1 column 4")),
    ("en", '{"outputs":[1]}', refusal(
        "I18N_BROWSER_REQUEST_JSON",
        "invalid browser artifact request: invalid type: integer `1`, expected a string at line 1 column 13")),
    ("en", "", refusal(
        "I18N_BROWSER_REQUEST_JSON", "invalid browser artifact request: EOF while parsing a value at line 1 column 0")),
    # Deep nesting is refused at once, whatever its length.
    ("en", "[" * 200_000, refusal(
        "I18N_BROWSER_REQUEST_JSON",
        "invalid browser artifact request: invalid type: sequence, expected a string at line 1 column 2")),
    ("en", '{"outputs":' + "[" * 200_000, refusal(
        "I18N_BROWSER_REQUEST_JSON",
        "invalid browser artifact request: invalid type: sequence, expected a string at line 1 column 12")),
    # The request is read before the locale is looked up.
    ("xx", "{", refusal(
        "I18N_BROWSER_REQUEST_JSON", "invalid browser artifact request: EOF while parsing an object at line 1 column 1")),
    ("EN", {}, refusal("I18N_BROWSER_LOCALE", LOCALE_MISSING.format("EN"))),
    (" en", {}, refusal("I18N_BROWSER_LOCALE", LOCALE_MISSING.format(" en"))),
    ("en_US", {}, refusal("I18N_BROWSER_LOCALE", LOCALE_MISSING.format("en_US"))),
    ("fr", {"outputs": ["greet"]}, refusal("I18N_BROWSER_LOCALE", LOCALE_MISSING.format("fr"))),
    ("en", {"outputs": ["greet", "greet"]}, refusal("I18N_BROWSER_OUTPUT", "browser output greet is empty or repeated")),
    ("en", {"outputs": [""]}, refusal("I18N_BROWSER_OUTPUT", "browser output  is empty or repeated")),
    # Every output entry is checked before the messages.
    ("en", {"outputs": ["nope", "nope"], "messages": ["nope"]},
     refusal("I18N_BROWSER_OUTPUT", "browser output nope is empty or repeated")),
    ("en", {"messages": ["checkout", "checkout"]},
     refusal("I18N_BROWSER_MESSAGE", "browser message checkout is empty or repeated")),
    ("en", {"messages": [""]}, refusal("I18N_BROWSER_MESSAGE", "browser message  is empty or repeated")),
    ("en", {"messages": ["checkout-"]}, refusal("I18N_BROWSER_MESSAGE", "unknown browser message checkout- for locale en")),
    ("en", {"messages": ["check"]}, refusal("I18N_BROWSER_MESSAGE", "unknown browser message check for locale en")),
    ("de", {"messages": ["lone"]}, refusal("I18N_BROWSER_MESSAGE", "unknown browser message lone for locale de")),
    # Messages come before outputs that the locale lacks.
    ("en", {"outputs": ["zz", "yy"], "messages": ["greet", "nope"]},
     refusal("I18N_BROWSER_MESSAGE", "unknown browser message nope for locale en")),
    ("en", {"outputs": ["zz", "greet", "yy"]}, refusal("I18N_BROWSER_OUTPUT", "unknown browser output yy for locale en")),
    ("en", {"outputs": ["checkout.Title"]},
     refusal("I18N_BROWSER_OUTPUT", "unknown browser output checkout.Title for locale en")),
])
def test_refusals_in_order(lib, locale, request_, want):
    assert lib.export(project(), locale, request_) == want


@pytest.mark.parametrize("text, want", [
    # A reference to a message the bundle lacks (another bundle's is no help).
    (EN_TEXT + "b0 = { m0 } { de1 }\n", "browser bundle closure refers to missing internal message de1"),
    # Terms and comments are not messages, even when nothing selected uses them.
    (EN_TEXT + "-t = Term\nb0 = x\n", "checked browser bundle contains a non-message entry"),
    (EN_TEXT + "## Group\nb0 = x\n", "checked browser bundle contains a non-message entry"),
])
def test_bundle_refusals(lib, text, want):
    doc = project(en_text=text, en__b=contract_entry("en", "b0", {}))
    assert lib.export(doc, "en", {"outputs": ["b"]}) == ("I18N_BROWSER_BUNDLE", want)


REQUEST_PIECES = ['{', '}', '[', ']', '"outputs"', '"messages"', '"greet"', '"checkout"', '""', ":", ",", " ",
                  "null", "1", '"\\u0000"', "\n"]


@settings(max_examples=200, deadline=None)
@given(st.one_of(st.text(max_size=30), st.lists(st.sampled_from(REQUEST_PIECES), max_size=14).map("".join)))
def test_any_request_text_gives_an_artifact_or_a_request_refusal(lib, text):
    out = lib.export(project(), "en", text)
    if isinstance(out, tuple):
        assert out[0] in ("I18N_BROWSER_REQUEST_JSON", "I18N_BROWSER_OUTPUT", "I18N_BROWSER_MESSAGE"), out
    else:
        json.loads(out)


def test_method_binding():
    method = i18n.CompiledCatalog.browser_artifact_json
    assert method.__text_signature__ == "($self, locale, request_json)"
    assert inspect.getdoc(method) is None
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]]}
    catalog = i18n.CatalogCompiler().compile(json.dumps(request))
    text = catalog.browser_artifact_json("en", "[]")
    assert text == catalog.browser_artifact_json(request_json="{}", locale="en")
    out = json.loads(text)
    assert out["messages"] == {} and out["bundles"] == {}
    assert out["catalog_revision"] == catalog.revision and out["formats_revision"] == catalog.formats_revision
    assert out["revision"] == sha256(compact([1, RUNTIME, catalog.revision, catalog.formats_revision, "en", {}, {}]))
    with pytest.raises(i18n.I18nCompileError) as info:
        catalog.browser_artifact_json("de", "{}")
    err = info.value
    assert (err.code, err.args[0], str(err)) == ("I18N_BROWSER_LOCALE", LOCALE_MISSING.format("de"),
                                                 LOCALE_MISSING.format("de"))
    assert json.loads(err.diagnostic_json) == {
        "code": "I18N_BROWSER_LOCALE", "message": LOCALE_MISSING.format("de"), "path": None, "start": None,
        "end": None, "line": None, "column": None, "message_id": None, "related": []}
    with pytest.raises(i18n.I18nCompileError) as info:
        catalog.browser_artifact_json("en", "[" * 200_000)
    assert info.value.code == "I18N_BROWSER_REQUEST_JSON"
    for args, name in ((("en", None), "request_json"), ((b"en", "{}"), "locale")):
        with pytest.raises(TypeError, match=name):
            catalog.browser_artifact_json(*args)
    with pytest.raises(TypeError):
        catalog.browser_artifact_json("en")


# ---- through the compiler ----

E2E_SOURCE = """# @param {str} $n
greet = Hello { $n } { -brand }
    .title = Title { other }
other = Other { -brand }
-brand = Velmo
checkout = Pay
    .title = Pay now
lonely = Alone
"""


def test_compiled_catalog_end_to_end():
    request = {"schema_version": 1, "active_locales": ["en", "de"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", E2E_SOURCE]]}
    catalog = i18n.CatalogCompiler().compile(json.dumps(request))
    doc = json.loads(catalog.artifact_json())
    bundle = doc["artifacts"]["en"]
    # Every compiled message stands on one line here; its references are the
    # ids inside braces that are not function calls.
    lines = {line.split(" = ", 1)[0]: line + "\n" for line in bundle.splitlines()}
    assert "".join(lines.values()) == bundle

    def closure(ids):
        seen, stack = set(), list(ids)
        while stack:
            mid = stack.pop()
            if mid not in seen:
                seen.add(mid)
                stack += re.findall(r"\{ ([a-zA-Z][\w-]*) \}", lines[mid])
        return seen

    out = catalog.browser_artifact_json("de", json.dumps({"messages": ["greet"]}))
    manifest = doc["manifest"]["de"]
    roots = [manifest[k]["internal_id"] for k in ("greet", "greet.title")]
    keep = closure(roots)
    assert len(keep) == 4  # greet, its title, other, the lowered term
    exported = "".join(line for mid, line in lines.items() if mid in keep)
    assert out == expected(doc, "de", ["greet", "greet.title"], {"en": exported})
    assert json.loads(out)["messages"]["greet"]["contract"] == {"n": "str"}
    with pytest.raises(i18n.I18nCompileError) as info:
        catalog.browser_artifact_json("de", json.dumps({"outputs": ["greet"], "messages": ["checkout", "nope"]}))
    assert str(info.value) == "unknown browser message nope for locale de"
