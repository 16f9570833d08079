"""CatalogCompiler.compile and clear: the request errors, the artifact's
shape and revision, the parser cache statistics
across compiles, failed compiles and clear, and one compiler shared by
several threads."""
import hashlib
import json
import threading

import pytest

import velmo_core._rust as rust

i18n = rust.i18n
I18nCompileError = i18n.I18nCompileError

STATS_KEYS = ["parsed_catalogs", "reused_catalogs", "invalidated_catalogs", "evicted_catalogs", "linked_outputs"]


def request(catalogs, active=("en",), packages=(("app", "en"),), fallbacks=None, formats=None):
    """catalogs: (path, source) or (path, package, layer, precedence, locale, source)."""
    full = [list(c) if len(c) == 6 else [c[0], "app", "base", 0, "en", c[1]] for c in catalogs]
    r = {"schema_version": 1, "active_locales": list(active), "packages": [list(p) for p in packages],
         "catalogs": full}
    if fallbacks is not None:
        r["fallbacks"] = fallbacks
    if formats is not None:
        r["formats"] = formats
    return json.dumps(r)


def artifact(compiler, text):
    return json.loads(compiler.compile(text).artifact_json())


def stats(compiler, text):
    s = artifact(compiler, text)["stats"]
    assert list(s) == STATS_KEYS
    return [s[k] for k in STATS_KEYS[:4]]


def refused(compiler, text):
    with pytest.raises(I18nCompileError) as info:
        compiler.compile(text)
    exc = info.value
    diag = json.loads(exc.diagnostic_json)
    assert exc.code == diag["code"] and str(exc) == diag["message"]
    return diag


THREE = [("app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"),
         ("app/de.ftl", "app", "base", 0, "de", "hello = Hallo\n"),
         ("app/site.ftl", "app", "site", 5, "en", "-brand = Velmo\n")]


def three(**kw):
    return request(THREE, active=("en", "de"), **kw)


# ---- the methods ----

def test_method_shapes():
    cc = i18n.CatalogCompiler
    assert cc.compile.__text_signature__ == "($self, request_json)"
    assert cc.clear.__text_signature__ == "($self)"
    assert cc().clear() is None


@pytest.mark.parametrize("call", [
    lambda c: c.compile(b"{}"),
    lambda c: c.compile(None),
    lambda c: c.compile(),
    lambda c: c.compile("{}", "x"),
    lambda c: c.compile(request_text="{}"),
    lambda c: c.clear(1),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call(i18n.CatalogCompiler())


@pytest.mark.parametrize("text, message", [
    ("", "invalid compile request: EOF while parsing a value at line 1 column 0"),
    ("[1]", "invalid compile request: invalid length 1, expected struct CompileRequest with 7 elements "
            "at line 1 column 3"),
    ('{"schema_version":1,"active_locales":["en"],\n"packages":[],"catalogs":[7]}',
     "invalid compile request: invalid type: integer `7`, expected struct CatalogSpec at line 2 column 27"),
])
def test_unreadable_request(text, message):
    diag = refused(i18n.CatalogCompiler(), text)
    assert diag == {"code": "I18N_REQUEST_JSON", "message": message, "path": None, "start": None, "end": None,
                    "line": None, "column": None, "message_id": None, "related": []}


EN_CATALOG = ["a.ftl", "app", "base", 0, "en", "hello = Hi\n"]


@pytest.mark.parametrize("packages, catalogs, link_layer, message", [
    ([["", "en"]], [], None, "package name must not be empty"),
    ([["app", "en"]], [["", "app", "base", 0, "en", "hello = Hi\n"]], None, "catalog path must not be empty"),
    ([["app", "en"], ["", "en"]], [["a.ftl", "", "base", 0, "en", "hello = Hi\n"]], None,
     "package name must not be empty"),
    ([["app", "en"]], [["a.ftl", "", "base", 0, "en", "hello = Hi\n"]], None,
     'catalog "a.ftl" package must not be empty'),
    ([["app", "en"]], [["a.ftl", "app", "", 0, "en", "hello = Hi\n"]], None,
     'catalog "a.ftl" layer must not be empty'),
    # A linked catalog takes the layer of its unit.
    ([], [], "", 'catalog "a.ftl" layer must not be empty'),
])
def test_empty_ownership_names_are_refused(packages, catalogs, link_layer, message):
    # The artifact records them as an output's owner and origin, which the
    # loader requires to be given: the compile refuses them first.
    cc = i18n.CatalogCompiler()
    r = {"schema_version": 1, "active_locales": ["en"], "packages": packages, "catalogs": catalogs}
    if link_layer is not None:
        unit = cc.compile_link_unit(request([EN_CATALOG]))
        r["link_units"] = [[unit, link_layer, 0]]
    diag = refused(cc, json.dumps(r))
    assert (diag["code"], diag["message"]) == ("I18N_EMPTY_NAME", message)
    # Given, they compile and load.
    assert cc.compile(request([EN_CATALOG])).format("en", "hello") == "Hi"


@pytest.mark.parametrize("locale", ["dn", "dn-Latn-AQ", "und"])
def test_locale_without_plural_data_takes_the_roots(locale):
    # Well-formed, but no plural rules of its own or of a parent: the chain
    # ends with the root's entry, "other" for every number of both kinds.
    source = ("hello = x\n# @param {Decimal} $n - n\n"
              "c = { $n ->\n    [one] one\n    [zero] zero\n   *[other] other\n}\n"
              "# @param {Decimal} $n - n\n"
              'o = { NUMBER($n, type: "ordinal") ->\n    [one] one\n    [two] two\n   *[other] other\n}\n')
    text = request([("app/x.ftl", "app", "base", 0, locale, source)], active=(locale,), packages=(("app", locale),))
    compiled = i18n.CatalogCompiler().compile(text)
    assert compiled.format(locale, "hello") == "x"
    for value in ("0", "1", "1.0", "2", "-1"):
        arg = json.dumps({"n": {"type": "decimal", "value": value}})
        assert (compiled.format(locale, "c", arg), compiled.format(locale, "o", arg)) == ("other", "other"), value


def test_keyword_argument():
    assert i18n.CatalogCompiler().compile(request_json=three()).revision


# ---- the artifact ----

def test_artifact_shape_and_revision():
    formats = {"number": {"n": {}}}
    cc = i18n.CatalogCompiler()
    compiled = cc.compile(three(formats=formats))
    text = compiled.artifact_json()
    a = json.loads(text)
    assert list(a) == ["schema_version", "compiler_version", "revision", "artifacts", "manifest", "source_maps",
                       "stats", "formats", "formats_revision", "diagnostics"]
    assert a["schema_version"] == 1 and a["compiler_version"] == "0.1.0"
    ids = {locale: a["manifest"][locale]["hello"]["internal_id"] for locale in ("de", "en")}
    assert a["artifacts"] == {"de": f"{ids['de']} = Hallo\n", "en": f"{ids['en']} = Hi\n"}
    assert a["source_maps"] == [] and a["diagnostics"] == []
    assert list(a["manifest"]) == ["de", "en"] and [list(m) for m in a["manifest"].values()] == [["hello"]] * 2
    assert a["stats"] == {"parsed_catalogs": 3, "reused_catalogs": 0, "invalidated_catalogs": 0,
                          "evicted_catalogs": 0, "linked_outputs": 2}
    assert "n" in a["formats"]["number"]
    # Compact, and the revisions are the digests of the canonical texts.
    assert text == json.dumps(a, separators=(",", ":"), ensure_ascii=False)
    canonical = lambda v: json.dumps(v, separators=(",", ":"), ensure_ascii=False).encode()
    assert a["formats_revision"] == hashlib.sha256(canonical(a["formats"])).hexdigest()
    revision_input = [a["compiler_version"], a["artifacts"], a["manifest"], a["source_maps"], a["diagnostics"],
                      a["formats"], a["formats_revision"]]
    assert a["revision"] == hashlib.sha256(canonical(revision_input)).hexdigest()
    assert compiled.revision == a["revision"] and compiled.formats_revision == a["formats_revision"]
    # A warm compile differs only in stats.
    warm = json.loads(cc.compile(three(formats=formats)).artifact_json())
    assert warm["revision"] == a["revision"]
    assert {k: v for k, v in warm.items() if k != "stats"} == {k: v for k, v in a.items() if k != "stats"}


def test_project_errors_raise_with_their_location():
    text = request([("a.ftl", "app", "base", 0, "en", "hello = A\n"),
                    ("b.ftl", "app", "base", 0, "en", "x = 1\nhello = B\n")])
    diag = refused(i18n.CatalogCompiler(), text)
    assert diag == {"code": "I18N_DUPLICATE_LAYER_OUTPUT",
                    "message": 'message "hello" is defined more than once in locale "en", layer "base", precedence 0',
                    "path": "b.ftl", "start": 6, "end": 11, "line": 2, "column": 1, "message_id": "hello",
                    "related": [{"message": "previous definition is here", "path": "a.ftl", "start": 0, "end": 5,
                                 "line": 1, "column": 1}]}


# ---- the parser cache across compiles ----

def test_cache_statistics_across_compiles():
    cc = i18n.CatalogCompiler()
    assert stats(cc, three()) == [3, 0, 0, 0]
    assert stats(cc, three()) == [0, 3, 0, 0]
    edited = [c if c[0] != "app/de.ftl" else c[:5] + ("hello = Servus\n",) for c in THREE]
    assert stats(cc, request(edited, active=("en", "de"))) == [1, 2, 1, 0]
    assert stats(cc, request(edited[:2], active=("en", "de"))) == [0, 2, 0, 1]
    cc.clear()
    assert stats(cc, request(edited[:2], active=("en", "de"))) == [2, 0, 0, 0]


def test_analyze_source_leaves_the_cache_alone():
    cc = i18n.CatalogCompiler()
    stats(cc, three())
    cc.analyze_source("app/en.ftl", "hello = Hi\n")
    cc.analyze_source("app/de.ftl", "other = 1\n")
    assert stats(cc, three()) == [0, 3, 0, 0]


def test_failed_compiles_leave_a_usable_compiler():
    cc = i18n.CatalogCompiler()
    stats(cc, three())
    failing = [
        ("{", "I18N_REQUEST_JSON"),
        (three().replace('"schema_version": 1', '"schema_version": 3'), "I18N_SCHEMA_VERSION"),
        (three(formats={"number": {"a b": {}}}), "I18N_FORMAT_PROFILE_NAME"),
        (three(packages=(("app", "en"), ("app", "en"))), "I18N_DUPLICATE_PACKAGE"),
        # The last catalog in catalog order (de, en, site) fails to parse,
        # after de.ftl was reused and en.ftl parsed anew.
        (request([THREE[0][:5] + ("hello = Hey\n",), THREE[1], THREE[2][:5] + ("-brand = {\n",)],
                 active=("en", "de")), "I18N_FTL_SYNTAX"),
    ]
    for text, code in failing:
        assert refused(cc, text)["code"] == code
    # en.ftl's new parse replaced the old one, so the original request parses
    # it again; the failed site.ftl kept its entry.
    assert stats(cc, three()) == [1, 2, 1, 0]
    assert stats(cc, three()) == [0, 3, 0, 0]


def test_clear_after_failures_and_on_a_new_compiler():
    cc = i18n.CatalogCompiler()
    assert cc.clear() is None
    refused(cc, request([("a.ftl", "a = {")]))
    assert cc.clear() is None
    assert stats(cc, three()) == [3, 0, 0, 0]


# ---- several threads on one compiler ----

def test_threads_share_one_compiler():
    variants = [three(),
                request(THREE[:2], active=("de", "en")),
                request([THREE[0], ("app/more.ftl", "app", "base", 0, "en", "bye = Bye\n")])]
    counts = [3, 2, 2]
    expected = []
    for text in variants:
        a = artifact(i18n.CatalogCompiler(), text)
        del a["stats"]
        expected.append(a)
    cc = i18n.CatalogCompiler()
    failures = []

    def work(seed):
        try:
            for i in range(200):
                pick = (seed * 7 + i) % 5
                if pick < 3:
                    a = artifact(cc, variants[pick])
                    s = a.pop("stats")
                    assert s["parsed_catalogs"] + s["reused_catalogs"] == counts[pick]
                    assert a == expected[pick]
                elif pick == 3:
                    assert cc.clear() is None
                else:
                    assert json.loads(cc.analyze_source("x.ftl", "a = { b }\n"))["schema_version"] == 1
        except BaseException as e:  # reported on the main thread
            failures.append(e)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not any(t.is_alive() for t in threads)
    assert failures == []
    # Nothing is poisoned.
    assert cc.clear() is None
    assert stats(cc, variants[0]) == [3, 0, 0, 0]
