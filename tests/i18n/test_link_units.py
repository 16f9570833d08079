"""Link units: compile_link_unit and its exact JSON, the catalog key order,
the diagnostic layout, the revision (against hashlib over the canonical
input), the strict reader with its positioned errors, the import checks of
the compile driver in their order, and the round trip through a unit."""
import hashlib
import json

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import velmo_core._rust as rust

i18n = rust.i18n
I18nCompileError = i18n.I18nCompileError


def canonical(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def layout(source):
    """The diagnostic layout, written independently of the compiler."""
    out = []
    for ch in source:
        n = len(ch.encode())
        if n == 1:
            out.append(ch if ch in '\n\r"()\\' else " ")
        else:
            out.append({2: "\u00e9", 3: "\u20ac", 4: "\U00010000"}[n])
    return "".join(out)


FORMATS = {"number": {"p": {}}}


def request(catalogs, active=("en",), packages=(("app", "en"),), link_units=None, formats=FORMATS):
    """catalogs: (path, source) or (path, package, layer, precedence, locale, source[, policy])."""
    full = [list(c) if len(c) >= 6 else [c[0], "app", "base", 0, "en", c[1]] for c in catalogs]
    r = {"schema_version": 1, "active_locales": list(active), "packages": [list(p) for p in packages],
         "catalogs": full}
    if link_units is not None:
        r["link_units"] = [list(u) for u in link_units]
    if formats is not None:
        r["formats"] = formats
    return json.dumps(r)


def export(catalogs, **kw):
    return i18n.CatalogCompiler().compile_link_unit(request(catalogs, **kw))


def importing(unit, layer="base", precedence=0, active=("en",)):
    return request([], active=active, packages=(), link_units=[(unit, layer, precedence)])


def refused(call, *args):
    with pytest.raises(I18nCompileError) as info:
        call(*args)
    diag = json.loads(info.value.diagnostic_json)
    assert info.value.code == diag["code"] and str(info.value) == diag["message"]
    return diag


def import_refused(unit, **kw):
    text = unit if isinstance(unit, str) else canonical(unit)
    return refused(i18n.CatalogCompiler().compile, importing(text, **kw))


def revision_of(unit):
    return hashlib.sha256(canonical(["0.1.0", unit["packages"], unit["catalogs"]]).encode()).hexdigest()


def reseal(unit):
    unit["revision"] = revision_of(unit)
    return canonical(unit)


def slices(node):
    """Every slice of a syntax tree, in document order of the JSON."""
    if isinstance(node, list):
        if len(node) == 3 and isinstance(node[0], str) and all(isinstance(x, int) for x in node[1:]):
            yield node
        else:
            for n in node:
                yield from slices(n)
    elif isinstance(node, dict):
        for v in node.values():
            yield from slices(v)


def set_slice(catalog, slice_, text):
    """Replace a slice's text (same byte length) and the layout under it."""
    start, end = slice_[1], slice_[2]
    assert len(text.encode()) == end - start
    lay = catalog["diagnostic_layout"].encode()
    catalog["diagnostic_layout"] = (lay[:start] + layout(text).encode() + lay[end:]).decode()
    slice_[0] = text


# ---- exact text ----

SMALL = ("# @param {str} $name - who\n"
         "hello = Hi { $name }\n"
         "-brand = Velmo\n"
         "# @param {int} $n - how many\n"
         "pick = { $n ->\n"
         "    [one] { -brand }\n"
         "   *[other] many\n"
         "}\n"
         "count = { 12 }\n")


def test_exact_text_of_a_small_unit():
    unit = export([("app/en.ftl", "app", "base", 0, "en", SMALL, "error")])
    d = hashlib.sha256(SMALL.encode()).hexdigest()
    at = SMALL.index
    s = lambda text, start: [text, start, start + len(text.encode())]
    ident = lambda text, start: {"name": s(text, start)}
    text = lambda t, start: {"type": "TextElement", "value": s(t, start)}
    catalog = {
        "path": "app/en.ftl", "package": "app", "locale": "en", "source_digest": d,
        "diagnostic_layout": layout(SMALL), "missing_param_type": "error",
        "parsed": {"digest": d, "messages": {
            "count": {"id": ident("count", at("count =")), "value": {"elements": [
                {"type": "Placeable", "expression": {"type": "NumberLiteral", "value": s("12", at("12"))}}]},
                "attributes": [], "comment": None},
            "hello": {"id": ident("hello", at("hello =")), "value": {"elements": [
                text("Hi ", at("Hi ")),
                {"type": "Placeable", "expression": {"type": "VariableReference", "id": ident("name", at("name }"))}}]},
                "attributes": [], "comment": {"content": [s("@param {str} $name - who", 2)]}},
            "pick": {"id": ident("pick", at("pick =")), "value": {"elements": [{"type": "Placeable", "expression": {
                "selector": {"type": "VariableReference", "id": ident("n", at("n ->"))},
                "variants": [
                    {"type": "Variant", "key": {"type": "Identifier", "name": s("one", at("one"))},
                     "value": {"elements": [{"type": "Placeable", "expression": {
                         "type": "TermReference", "id": ident("brand", at("brand }")), "attribute": None,
                         "arguments": None}}]}, "default": False},
                    {"type": "Variant", "key": {"type": "Identifier", "name": s("other", at("other"))},
                     "value": {"elements": [text("many", at("] many") + 2)]}, "default": True}]}}]},
                "attributes": [], "comment": {"content": [s("@param {int} $n - how many", at("@param {int}"))]}}},
            "terms": {"brand": {"id": ident("brand", at("brand =")),
                                "value": {"elements": [text("Velmo", at("Velmo"))]},
                                "attributes": [], "comment": None}}}}
    packages = [{"name": "app", "source_locale": "en", "exports": []}]
    revision = hashlib.sha256(canonical(["0.1.0", packages, [catalog]]).encode()).hexdigest()
    expected = {"schema_version": 1, "compiler_version": "0.1.0", "revision": revision, "packages": packages,
                "catalogs": [catalog]}
    assert unit == canonical(expected)


def test_empty_unit_and_empty_maps():
    cc = i18n.CatalogCompiler()
    empty = cc.compile_link_unit(request([], packages=()))
    revision = hashlib.sha256(b'["0.1.0",[],[]]').hexdigest()
    assert empty == ('{"schema_version":1,"compiler_version":"0.1.0","revision":"%s","packages":[],"catalogs":[]}'
                     % revision)
    unit = json.loads(cc.compile_link_unit(request([("e.ftl", "## group\n")])))
    c = unit["catalogs"][0]
    assert c["missing_param_type"] == "warning"
    assert c["parsed"]["messages"] == {} and c["parsed"]["terms"] == {}
    assert unit["packages"] == [{"name": "app", "source_locale": "en", "exports": []}]


def test_attribute_only_message_call_arguments_and_policy():
    src = '# @param {int} $n - n\nm =\n    .title = { NUMBER($n, profile: "p") } { -t } { other.attr }\n-t = T\n    .a = A\nother = O\n    .attr = x\n'
    unit = json.loads(export([("a.ftl", "app", "base", 0, "en", src, "ignore")]))
    c = unit["catalogs"][0]
    assert c["missing_param_type"] == "ignore"
    m = c["parsed"]["messages"]["m"]
    assert m["value"] is None and m["comment"] == {"content": [["@param {int} $n - n", 2, 21]]}
    els = m["attributes"][0]["value"]["elements"]
    call = els[0]["expression"]
    assert list(call) == ["type", "id", "arguments"] and call["type"] == "FunctionReference"
    assert call["arguments"]["type"] == "CallArguments"
    n = src.index("$n,") + 1
    assert call["arguments"]["positional"] == [{"type": "VariableReference", "id": {"name": ["n", n, n + 1]}}]
    named = call["arguments"]["named"][0]
    assert list(named) == ["type", "name", "value"] and named["value"]["type"] == "StringLiteral"
    term = els[2]["expression"]
    assert term["attribute"] is None and term["arguments"] is None
    msg = els[4]["expression"]
    assert list(msg) == ["type", "id", "attribute"] and msg["attribute"]["name"][0] == "attr"


# ---- diagnostic layout ----

@pytest.mark.parametrize("source", [
    "# \u00e9\tx=1\r\n",
    "# \u20ac \u2713 \U0001f600 \u0800 \uffff \U0010ffff\n",
    '# "quoted" (paren) back\\slash {brace} [k] *[d]\r\n# \x7f end\n',
])
def test_diagnostic_layout(source):
    unit = json.loads(export([("a.ftl", source + "k = v\n")]))
    lay = unit["catalogs"][0]["diagnostic_layout"]
    assert lay == layout(source + "k = v\n")
    assert len(lay.encode()) == len((source + "k = v\n").encode()) and len(lay) == len(source) + 6


def test_layout_of_the_example():
    unit = json.loads(export([("a.ftl", "# \u00e9\tx=1\r\nk = v\n")]))
    assert unit["catalogs"][0]["diagnostic_layout"].startswith("  \u00e9    \r\n")


# ---- key order ----

def test_key_order():
    pk = (("a", "en"), ("a-b", "en"), ("ab", "en"))
    cats = [("ab.ftl", "ab", "l", 0, "en", "z = 1\n"),
            ("p9.ftl", "a", "l", 9, "en", "x = 1\n"),
            ("a-b.ftl", "a-b", "l", 0, "en", "y = 1\n"),
            ("p10.ftl", "a", "l", 10, "en", "x = 2\n"),
            ("m1.ftl", "a", "l", -1, "en", "x = 3\n"),
            ("p0.ftl", "a", "l", 0, "en", "x = 4\n")]
    unit = json.loads(export(cats, packages=pk))
    assert [c["path"] for c in unit["catalogs"]] == ["m1.ftl", "p0.ftl", "p10.ftl", "p9.ftl", "a-b.ftl", "ab.ftl"]
    assert [p["name"] for p in unit["packages"]] == ["a", "a-b", "ab"]


# ---- mend: two catalogs under one key ----

@pytest.mark.parametrize("first, second, packages", [
    (("same.ftl", "app", "base", 0, "en", "x = 1\n"), ("same.ftl", "app", "base", 0, "en", "y = 2\n"),
     (("app", "en"),)),
    (("one.ftl", "p\x00x", "l", 0, "en", "x = 1\n"), ("one.ftl", "p", "x\x00l", 0, "en", "y = 2\n"),
     (("p\x00x", "en"), ("p", "en"))),
])
def test_two_catalogs_under_one_key_are_refused(first, second, packages):
    cc = i18n.CatalogCompiler()
    text = request([first, ("other.ftl", "x" * 0 + packages[0][0], "z", 1, "en", "w = 1\n"), second],
                   packages=packages)
    cc.compile(text)  # the project itself compiles
    diag = refused(cc.compile_link_unit, text)
    assert diag["code"] == "I18N_LINK_UNIT_CATALOG_KEY"
    assert diag["message"] == 'catalogs "%s" and "%s" share one catalog key' % (first[0], second[0])
    assert diag["path"] is None


# ---- the compile_link_unit binding ----

def test_binding_shape_and_refusals():
    cc = i18n.CatalogCompiler()
    assert i18n.CatalogCompiler.compile_link_unit.__text_signature__ == "($self, request_json)"
    with pytest.raises(TypeError):
        cc.compile_link_unit(b"{}")
    diag = refused(cc.compile_link_unit, "{}")
    assert diag["code"] == "I18N_REQUEST_JSON"
    text = request([("a.ftl", "k = v\n")])
    unit = cc.compile_link_unit(request_json=text)
    assert cc.compile_link_unit(text) == unit  # the same text twice
    nested = request([("a.ftl", "k = v\n")], link_units=[(unit, "base", 0)])
    diag = refused(cc.compile_link_unit, nested)
    assert diag == {"code": "I18N_LINK_UNIT_NESTED",
                    "message": "a package link unit must be compiled directly from authored catalogs",
                    "path": None, "start": None, "end": None, "line": None, "column": None, "message_id": None,
                    "related": []}
    # The refusal left the cache as it was: the next compile reuses the catalog.
    stats = json.loads(cc.compile(text).artifact_json())["stats"]
    assert stats["reused_catalogs"] == 1 and stats["evicted_catalogs"] == 0
    # A failing compile is reported as it is.
    assert refused(cc.compile_link_unit, request([("a.ftl", "k = {\n")]))["code"] == "I18N_FTL_SYNTAX"


# ---- the revision ----

def test_revision_is_the_digest_of_the_canonical_input():
    unit = json.loads(export([("app/en.ftl", SMALL)]))
    assert unit["revision"] == revision_of(unit)


@pytest.mark.parametrize("edit", [
    lambda u: u["packages"][0].update(exports=["hello"]),
    lambda u: u["packages"][0].update(source_locale="de"),
    lambda u: u["catalogs"][0].update(path="b.ftl"),
    lambda u: u["catalogs"][0].update(missing_param_type="error"),
    lambda u: u["catalogs"][0]["parsed"]["messages"]["hello"].update(comment=None),
])
def test_edited_content_fails_the_revision(edit):
    unit = json.loads(export([("app/en.ftl", SMALL)]))
    edit(unit)
    assert revision_of(unit) != unit["revision"]
    diag = import_refused(unit)
    assert diag["code"] == "I18N_LINK_UNIT_REVISION"
    assert diag["message"] == "link-unit semantic revision does not match its contents"


def test_schema_version_and_revision_field_are_not_covered():
    unit = json.loads(export([("app/en.ftl", SMALL)]))
    before = revision_of(unit)
    unit["schema_version"] = 7
    assert revision_of(unit) == before
    assert import_refused(unit)["message"] == "expected link-unit schema 1, got 7"


# ---- the reader ----

def reader_error(text):
    diag = import_refused(text)
    assert diag["code"] == "I18N_LINK_UNIT_JSON"
    assert diag["message"].startswith("invalid compiled link unit: ")
    return diag["message"][len("invalid compiled link unit: "):]


HEAD = '{"schema_version":1,"compiler_version":"0.1.0","revision":"r","packages":[],"catalogs":['
CAT = '{"path":"a","package":"app","locale":"en","source_digest":"d","diagnostic_layout":"%s",' \
      '"missing_param_type":"warning","parsed":{"digest":"d","messages":{%s},"terms":{}}}'


def unit_with(message_json, lay=" " * 40):
    return HEAD + CAT % (lay, '"m":' + message_json) + "]}"


def at_end_of(text, fragment):
    """The column just past `fragment` in a one-line text."""
    return text.index(fragment) + len(fragment)


MSG = '{"id":{"name":["m",0,1]},"value":{"elements":[%s]},"attributes":[],"comment":null}'
TEXT = '{"type":"TextElement","value":["hi",4,6]}'


@pytest.mark.parametrize("text, message", [
    ("", "EOF while parsing a value at line 1 column 0"),
    ("{} x", "missing field `schema_version` at line 1 column 2"),
    (HEAD + "]} x", "trailing characters at line 1 column 92"),
    ('{"schema_version":1,"compiler_version":"0.1.0","revision":"r","packages":[],"catalogs":[],"x":1}',
     "unknown field `x`, expected one of `schema_version`, `compiler_version`, `revision`, `packages`, "
     "`catalogs` at line 1 column 93"),
    ('[1,"0.1.0","r",[]]', "invalid length 4, expected struct LinkUnit with 5 elements at line 1 column 18"),
    ('{"schema_version":1}', "missing field `compiler_version` at line 1 column 20"),
    ("7", "invalid type: integer `7`, expected struct LinkUnit at line 1 column 1"),
    (HEAD + '["a","app","en","d","","warning"]]}',
     "invalid length 6, expected struct LinkCatalog with 7 elements at line 1 column 121"),
    (HEAD + '{"path":"a","extra":1}]}',
     "unknown field `extra`, expected one of `path`, `package`, `locale`, `source_digest`, `diagnostic_layout`, "
     "`missing_param_type`, `parsed` at line 1 column 107"),
])
def test_record_errors(text, message):
    assert reader_error(text) == message


def test_record_error_positions_are_counted_per_line():
    text = '{\n  "schema_version": 1,\n  "compiler_version": 2\n}'
    assert reader_error(text) == "invalid type: integer `2`, expected a string at line 3 column 23"


def test_link_catalog_requires_its_policy():
    text = HEAD + ('{"path":"a","package":"app","locale":"en","source_digest":"d","diagnostic_layout":"",'
                   '"parsed":{"digest":"d","messages":{},"terms":{}}}]}')
    assert reader_error(text) == "missing field `missing_param_type` at line 1 column %d" % (len(text) - 2)


def test_parsed_catalog_skips_unknown_keys_and_keeps_the_later_node():
    text = HEAD + CAT % (" " * 10, '"m":' + MSG % TEXT.replace('"hi",4,6', '"ab",4,6') + ',"m":' + MSG % TEXT) + "]}"
    unit = json.loads(text)  # keeps the later "m" too
    text = text.replace('"terms":{}', '"terms":{},"extra":[1,{"deep":[]}]').replace('"r"', '"%s"' % revision_of(unit))
    # Reading succeeded and the revision matched: the import goes on.
    assert import_refused(text)["code"] == "I18N_UNKNOWN_PACKAGE"


@pytest.mark.parametrize("slice_json, message", [
    ('["abc",5,7]', "invalid compiled Fluent source range"),
    ('["abc",7,4]', "invalid compiled Fluent source range"),
    ('["abc",-1,2]', "invalid value: integer `-1`, expected usize"),
    ('["abc",1.5,2]', "invalid type: floating point `1.5`, expected usize"),
    ('["abc",0]', "invalid length 2, expected a tuple of size 3"),
    ('["abc",0,3,4]', "trailing characters"),
    ('"abc"', 'invalid type: string "abc", expected a tuple of size 3'),
])
def test_slice_errors_read_straight_from_the_text(slice_json, message):
    text = unit_with('{"id":{"name":%s},"attributes":[]}' % slice_json)
    got = reader_error(text)
    assert got.startswith(message + " at line 1 column ")


def test_slice_range_error_position():
    text = unit_with('{"id":{"name":["abc",5,7]},"attributes":[]}')
    assert reader_error(text) == ("invalid compiled Fluent source range at line 1 column %d"
                                  % at_end_of(text, '["abc",5,7]'))


@pytest.mark.parametrize("element, message", [
    ('{"value":["hi",4,6]}', "missing field `type`"),
    ('{"type":"Text","value":["hi",4,6]}', "unknown variant `Text`, expected `TextElement` or `Placeable`"),
    ('7', "invalid type: integer `7`, expected internally tagged enum PatternElement"),
    ('{"type":"TextElement","value":["hi",4,6,9]}', "invalid length 4, expected 3 elements in sequence"),
    ('{"type":"TextElement","value":["hi",4,9]}', "invalid compiled Fluent source range"),
    ('{"type":"TextElement"}', "missing field `value`"),
    ('{"type":"TextElement","value":["hi",4,6],"value":["hi",4,6]}', "duplicate field `value`"),
    ('{"type":"Placeable","expression":{"type":"Function","id":{"name":["F",4,5]}}}',
     "data did not match any variant of untagged enum Expression"),
    ('{"type":"Placeable","expression":{"type":"VariableReference"}}',
     "data did not match any variant of untagged enum Expression"),
])
def test_node_errors_are_reported_at_the_end_of_the_element(element, message):
    text = unit_with(MSG % element)
    assert reader_error(text) == "%s at line 1 column %d" % (message, at_end_of(text, element))


def test_syntax_errors_inside_a_node_keep_their_own_position():
    element = '{"type":"TextElement","value":["hi",4,6] "x":1}'
    text = unit_with(MSG % element)
    assert reader_error(text) == "expected `,` or `}` at line 1 column %d" % (at_end_of(text, '6]') + 2)


@pytest.mark.parametrize("element", [
    # The tag anywhere among the keys, unknown keys skipped, the array form.
    '{"value":["hi",4,6],"type":"TextElement","extra":{"a":[1]}}',
    '["TextElement",["hi",4,6]]',
    '{"type":"Placeable","expression":["VariableReference",{"name":["hi",4,6]}]}',
    '{"type":"Placeable","expression":{"variants":[{"key":["Identifier",["hi",4,6]],"value":{"elements":[]},'
    '"default":true}],"selector":{"id":{"name":["n",8,9]},"type":"VariableReference"}}}',
])
def test_node_forms_are_read(element):
    # The unit reads; the import stops at its revision.
    assert import_refused(unit_with(MSG % element))["code"] == "I18N_LINK_UNIT_REVISION"


def test_comment_content_forms():
    for content in ('["c",10,11]', '[["c",10,11],["d",12,13]]', "[]"):
        msg = '{"id":{"name":["m",0,1]},"attributes":[],"comment":{"content":%s}}' % content
        assert import_refused(unit_with(msg))["code"] == "I18N_LINK_UNIT_REVISION"
    msg = '{"id":{"name":["m",0,1]},"attributes":[],"comment":{"content":7}}'
    text = unit_with(msg)
    assert reader_error(text) == ("data did not match any variant of untagged enum CommentContent at line 1 "
                                  "column %d" % at_end_of(text, '"content":7}'))


def test_variant_reads_without_its_type():
    unit = json.loads(export([("a.ftl", "# @param {int} $n - n\nk = { $n ->\n   *[other] y\n}\n")]))
    variant = unit["catalogs"][0]["parsed"]["messages"]["k"]["value"]["elements"][0]["expression"]["variants"][0]
    del variant["type"]
    # The revision covers the records as read, which are unchanged.
    i18n.CatalogCompiler().compile(importing(canonical(unit)))


def test_recursion_limit_on_skipped_values():
    deep = "[" * 130 + "]" * 130
    text = HEAD + CAT % ("", "") + "]}"
    text = text.replace('"terms":{}', '"terms":{},"extra":' + deep)
    assert reader_error(text).startswith("recursion limit exceeded at line 1 column ")


# ---- the import checks, in their order ----

def two_catalog_unit():
    cats = [("a.ftl", "app", "base", 0, "en", "a = A\n-t = T\n"), ("b.ftl", "app", "base", 0, "en", "b = B\n")]
    return json.loads(export(cats))


@pytest.mark.parametrize("edit, code, message", [
    (lambda u: u.update(schema_version=2), "I18N_LINK_UNIT_SCHEMA", "expected link-unit schema 1, got 2"),
    (lambda u: u.update(compiler_version="0.1.1"), "I18N_LINK_UNIT_COMPILER",
     'link unit uses compiler "0.1.1", expected "0.1.0"'),
    (lambda u: u["catalogs"][1].update(source_digest="0" * 64), "I18N_LINK_UNIT_SOURCE_DIGEST",
     'link catalog "b.ftl" has inconsistent source digests'),
    (lambda u: u["catalogs"][0]["parsed"]["messages"].update(z=u["catalogs"][0]["parsed"]["messages"]["a"]),
     "I18N_LINK_UNIT_MESSAGE_ID", 'link catalog "a.ftl" has inconsistent message metadata'),
    (lambda u: u["catalogs"][0]["parsed"]["terms"].update(u=u["catalogs"][0]["parsed"]["terms"]["t"]),
     "I18N_LINK_UNIT_TERM_ID", 'link catalog "a.ftl" has inconsistent term metadata'),
])
def test_import_refusals(edit, code, message):
    unit = two_catalog_unit()
    edit(unit)
    diag = import_refused(reseal(unit))
    assert (diag["code"], diag["message"]) == (code, message)


def test_compiler_version_comes_before_the_revision():
    unit = two_catalog_unit()
    unit["compiler_version"] = "0.1.1"
    unit["packages"] = []
    assert import_refused(unit)["code"] == "I18N_LINK_UNIT_COMPILER"


def test_each_catalog_passes_every_check_before_the_next():
    unit = json.loads(export([("a.ftl", "app", "base", 0, "en", "a = AAA\n"),
                              ("b.ftl", "app", "base", 0, "en", "b = B\n")]))
    a = unit["catalogs"][0]
    set_slice(a, a["parsed"]["messages"]["a"]["value"]["elements"][0]["value"], "\u200e")
    unit["catalogs"][1]["source_digest"] = "0" * 64
    diag = import_refused(reseal(unit))
    assert diag == {"code": "I18N_BIDI_CONTROL_CATALOG",
                    "message": "compiled Fluent text contains a prohibited bidi-control character",
                    "path": "a.ftl", "start": 4, "end": 7, "line": 1, "column": 5, "message_id": "a",
                    "related": []}


def test_bidi_in_a_term_names_the_term():
    unit = json.loads(export([("a.ftl", "-brand = VVV\nz = Z\n")]))
    c = unit["catalogs"][0]
    set_slice(c, c["parsed"]["terms"]["brand"]["value"]["elements"][0]["value"], "\u2067")
    diag = import_refused(reseal(unit))
    assert diag["message_id"] == "-brand" and (diag["start"], diag["line"], diag["column"]) == (9, 1, 10)


# ---- mend: imported trees are checked against what the parser produces ----

NODES = ('a = Hello aaaaaaaaaaa\n'
         '# @param {str} $name - who\n'
         'b = { $name }\n'
         '# @param {int} $n - count\n'
         'c = { $n ->\n    [one] x\n   *[other] y\n}\n'
         'd = { "lit" } { 42 }\n'
         '# @param {int} $n - count\n'
         'e = { NUMBER($n, profile: "p") }\n'
         'f = { -term }\n'
         'g = line\n    next\n'
         '-term = T\n')


def node_unit():
    return json.loads(export([("app/en.ftl", NODES)]))


def els(unit, msg):
    return unit["catalogs"][0]["parsed"]["messages"][msg]["value"]["elements"]


@pytest.mark.parametrize("pick, text, msg", [
    (lambda u: els(u, "a")[0]["value"], "Hello { $secret }", "a"),
    (lambda u: els(u, "a")[0]["value"], "Hello aaaaaaaaa}}", "a"),
    (lambda u: els(u, "b")[0]["expression"]["id"]["name"], "n}me", "b"),
    (lambda u: els(u, "b")[0]["expression"]["id"]["name"], "1ame", "b"),
    (lambda u: els(u, "c")[0]["expression"]["variants"][0]["key"]["name"], 'o"e', "c"),
    (lambda u: els(u, "d")[0]["expression"]["value"], 'l"t', "d"),
    (lambda u: els(u, "d")[0]["expression"]["value"], "l\nt", "d"),
    (lambda u: els(u, "d")[0]["expression"]["value"], "l\\t", "d"),
    (lambda u: els(u, "d")[0]["expression"]["value"], "l\\{", "d"),
    (lambda u: els(u, "d")[2]["expression"]["value"], "4x", "d"),
    (lambda u: els(u, "e")[0]["expression"]["id"]["name"], "NUMBEr", "e"),
    (lambda u: els(u, "f")[0]["expression"]["id"]["name"], "te m", "f"),
    (lambda u: els(u, "g")[0]["value"], "l\n[e\n", "g"),
    (lambda u: els(u, "g")[0]["value"], "l\n .\n", "g"),
    (lambda u: els(u, "g")[1]["value"], "*ext", "g"),
    (lambda u: els(u, "g")[1]["value"], " }xt", "g"),
])
def test_nodes_the_parser_cannot_produce_are_refused(pick, text, msg):
    unit = node_unit()
    node = pick(unit)
    set_slice(unit["catalogs"][0], node, text)
    sealed = reseal(unit)
    diag = import_refused(sealed)
    assert diag["code"] == "I18N_LINK_UNIT_SYNTAX"
    assert diag["message"] == 'link catalog "app/en.ftl" holds a syntax node that the parser cannot produce'
    assert diag["message_id"] == msg and diag["path"] == "app/en.ftl"
    assert (diag["start"], diag["end"]) == (node[1], node[2])


def test_sound_edits_still_compile():
    unit = node_unit()
    set_slice(unit["catalogs"][0], els(unit, "g")[1]["value"], "n*x[")
    set_slice(unit["catalogs"][0], els(unit, "d")[0]["expression"]["value"], '\\"x')
    i18n.CatalogCompiler().compile(importing(reseal(unit)))


@pytest.mark.parametrize("edit", [
    # Two defaults, no default, a message reference as selector.
    lambda c: c["variants"][0].update(default=True),
    lambda c: c["variants"][1].update(default=False),
    lambda c: c.update(selector={"type": "MessageReference", "id": c["selector"]["id"], "attribute": None}),
    lambda c: c.update(variants=[]),
])
def test_select_structure_is_checked(edit):
    unit = node_unit()
    edit(els(unit, "c")[0]["expression"])
    diag = import_refused(reseal(unit))
    assert diag["code"] == "I18N_LINK_UNIT_SYNTAX" and diag["message_id"] == "c"


def test_named_argument_value_must_be_a_literal():
    unit = node_unit()
    call = els(unit, "e")[0]["expression"]
    variable = call["arguments"]["positional"][0]
    call["arguments"]["named"] = [{"type": "NamedArgument", "name": variable["id"], "value": variable}]
    assert import_refused(reseal(unit))["code"] == "I18N_LINK_UNIT_SYNTAX"


def nested_placeables(depth, number_slice):
    node = {"type": "NumberLiteral", "value": number_slice}
    for _ in range(depth):
        node = {"type": "Placeable", "expression": node}
    return [{"type": "Placeable", "expression": node}]


def test_nesting_beyond_the_parser_limit_is_refused():
    unit = node_unit()
    number = els(unit, "d")[2]["expression"]["value"]
    unit["catalogs"][0]["parsed"]["messages"]["d"]["value"]["elements"] = nested_placeables(100, number)
    assert import_refused(reseal(unit))["code"] == "I18N_LINK_UNIT_SYNTAX"
    unit["catalogs"][0]["parsed"]["messages"]["d"]["value"]["elements"] = nested_placeables(99, number)
    i18n.CatalogCompiler().compile(importing(reseal(unit)))


def test_bidi_finding_comes_before_a_syntax_finding():
    unit = node_unit()
    c = unit["catalogs"][0]
    set_slice(c, els(unit, "a")[0]["value"], "Hello { $secret }")
    set_slice(c, els(unit, "g")[0]["value"], "l\u2066\n")
    diag = import_refused(reseal(unit))
    assert diag["code"] == "I18N_BIDI_CONTROL_CATALOG" and diag["message_id"] == "g"


# ---- mend: slices off the layout's character boundaries ----

def test_slices_off_character_boundaries_are_refused():
    cc = i18n.CatalogCompiler()
    unit = json.loads(export([("a.ftl", "k = \u00e9\u00e9\u00e9x\n")]))
    s = unit["catalogs"][0]["parsed"]["messages"]["k"]["value"]["elements"][0]["value"]
    s[1] += 1
    s[2] += 1
    s[0] = "a" * (s[2] - s[1])
    text = reseal(unit)
    with pytest.raises(I18nCompileError) as info:
        cc.compile(importing(text))
    diag = json.loads(info.value.diagnostic_json)
    assert diag["code"] == "I18N_LINK_UNIT_JSON"
    raw = text.encode()
    end_of_catalog = raw.index(b'"parsed"') + len(b'"parsed":') + len(canonical(unit["catalogs"][0]["parsed"]).encode()) + 1
    assert diag["message"] == ("invalid compiled link unit: invalid compiled Fluent source range at line 1 column %d"
                               % end_of_catalog)
    # The compiler stays usable.
    cc.compile(request([("a.ftl", "k = v\n")]))


@pytest.mark.parametrize("edit", [
    lambda c, s: s.__setitem__(0, "k\n"),                      # a line break the layout lacks
    lambda c, s: c.update(diagnostic_layout=c["diagnostic_layout"][:2]),  # beyond the layout
    lambda c, s: c.update(diagnostic_layout="{" + c["diagnostic_layout"][1:]),  # not a layout
])
def test_slices_must_agree_with_the_layout(edit):
    unit = json.loads(export([("a.ftl", "k = vv\n")]))
    c = unit["catalogs"][0]
    edit(c, c["parsed"]["messages"]["k"]["value"]["elements"][0]["value"])
    assert "invalid compiled Fluent source range" in import_refused(reseal(unit))["message"]


def test_overlapping_slices_must_agree():
    unit = json.loads(export([("a.ftl", "k = vv\n")]))
    c = unit["catalogs"][0]
    c["parsed"]["messages"]["k"]["attributes"] = [{"id": {"name": ["vw", 4, 6]}, "value": {"elements": [
        {"type": "TextElement", "value": ["x", 0, 1]}]}}]
    assert "invalid compiled Fluent source range" in import_refused(reseal(unit))["message"]


# ---- mend: units that their own reader refuses ----

@pytest.mark.parametrize("body", [
    "{" * 100 + " 1 " + "}" * 100,
    "# @param {int} $n - n\nk = " + "".join("{ $n ->\n *[other] " for _ in range(99)) + "x" + "\n}" * 99,
])
def test_deepest_trees_export_and_import_or_are_refused_at_export(body):
    cc = i18n.CatalogCompiler()
    text = request([("a.ftl", ("" if body.startswith("#") else "k = ") + body + "\n")])
    try:
        cc.compile(text)
    except I18nCompileError:
        pytest.skip("the project itself does not compile")
    try:
        unit = cc.compile_link_unit(text)
    except I18nCompileError as e:
        diag = json.loads(e.diagnostic_json)
        assert (diag["code"], diag["message"]) == ("I18N_LINK_UNIT_JSON", "recursion limit exceeded")
        return
    try:
        i18n.CatalogCompiler().compile(importing(unit))
    except I18nCompileError as e:
        assert e.code != "I18N_LINK_UNIT_JSON", e.diagnostic_json


def test_nested_selects_are_refused_at_export():
    cc = i18n.CatalogCompiler()
    body = "".join("{ $n ->\n *[other] " for _ in range(40)) + "x" + "\n}" * 40
    diag = refused(cc.compile_link_unit, request([("a.ftl", "# @param {int} $n - n\nk = " + body + "\n")]))
    assert (diag["code"], diag["message"]) == ("I18N_LINK_UNIT_JSON", "recursion limit exceeded")


# ---- the round trip ----

def same_result(catalogs, active=("en",), packages=(("app", "en"),), layer="base", precedence=0):
    cc = i18n.CatalogCompiler()
    text = request(catalogs, active=active, packages=packages)
    direct = json.loads(cc.compile(text).artifact_json())
    unit = cc.compile_link_unit(text)
    linked = json.loads(i18n.CatalogCompiler().compile(
        request([], active=active, packages=(), link_units=[(unit, layer, precedence)])).artifact_json())
    assert linked["revision"] == direct["revision"]
    del direct["stats"], linked["stats"]
    assert linked == direct
    return unit


def test_round_trip_of_a_project():
    same_result([("app/en.ftl", "app", "base", 0, "en", SMALL),
                 ("app/de.ftl", "app", "base", 0, "de", "hello = Hallo { $name }\npick = { $n ->\n *[other] y\n}\n"),
                 ("lib/en.ftl", "lib", "base", 0, "en", "# @param {str} $v - a value\nlibmsg = { $v } \u00e9\r\n")],
                active=("de", "en"), packages=(("app", "en"), ("lib", "en")))


WORD = st.text(alphabet="abcxyz", min_size=1, max_size=6)
TEXT_ST = st.text(alphabet=st.sampled_from(list("ab c\u00e9\u20ac\U0001f600.,'()\\")), min_size=1, max_size=12)
TEXT_ST = TEXT_ST.filter(lambda t: t.strip() == t)


@st.composite
def catalog_source(draw):
    lines = []
    for i in range(draw(st.integers(1, 5))):
        kind = draw(st.sampled_from(["text", "var", "select", "term", "comment", "multi", "literal"]))
        name = "m%d%s" % (i, draw(WORD))
        if kind == "text":
            lines.append("%s = %s" % (name, draw(TEXT_ST)))
        elif kind == "var":
            var = draw(WORD)
            lines.append("# @param {str} $%s - text\n%s = %s { $%s }" % (var, name, draw(TEXT_ST), var))
        elif kind == "select":
            var = draw(WORD)
            lines.append("# @param {int} $%s - count\n%s = { $%s ->\n    [%s] %s\n   *[other] %s\n}"
                         % (var, name, var, draw(st.sampled_from(["zero", "one", "two", "few", "many"])),
                            draw(TEXT_ST), draw(TEXT_ST)))
        elif kind == "term":
            lines.append("-t%d = %s\n%s = { -t%d }" % (i, draw(TEXT_ST), name, i))
        elif kind == "comment":
            lines.append("# %s\n%s = x\n    .attr = %s" % (draw(TEXT_ST), name, draw(TEXT_ST)))
        elif kind == "multi":
            lines.append("%s =\n    %s\n      %s" % (name, draw(TEXT_ST), draw(TEXT_ST)))
        else:
            lines.append('%s = { "%s" } { -%d.5 }' % (name, draw(WORD), draw(st.integers(0, 99))))
    return draw(st.sampled_from(["\n", "\r\n"])).join(lines) + "\n"


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(catalog_source(), st.sampled_from(["ignore", "warning", "error"]))
def test_round_trip_property(source, policy):
    try:
        i18n.CatalogCompiler().compile(request([("p/en.ftl", "app", "base", 0, "en", source, policy)]))
    except I18nCompileError:
        return
    unit = same_result([("p/en.ftl", "app", "base", 0, "en", source, policy)])
    u = json.loads(unit)
    assert u["revision"] == revision_of(u)
    assert u["catalogs"][0]["diagnostic_layout"] == layout(source)
    for s in slices(u["catalogs"][0]["parsed"]):
        assert source.encode()[s[1]:s[2]].decode() == s[0]


BASE_UNIT = None


def base_unit():
    global BASE_UNIT
    if BASE_UNIT is None:
        BASE_UNIT = export([("app/en.ftl", SMALL), ("app/x.ftl", "app", "base", 0, "en", NODES.replace("a =", "q ="))])
    return BASE_UNIT


@settings(max_examples=60, deadline=None)
@given(st.data())
def test_any_content_edit_changes_the_revision(data):
    unit = json.loads(base_unit())
    lettered = [s for s in slices(unit["catalogs"]) if any(c.isascii() and c.isalpha() for c in s[0])]
    s = data.draw(st.sampled_from(lettered))
    k = data.draw(st.sampled_from([i for i, c in enumerate(s[0]) if c.isascii() and c.isalpha()]))
    s[0] = s[0][:k] + ("q" if s[0][k] != "q" else "r") + s[0][k + 1:]
    assert revision_of(unit) != unit["revision"]
    diag = import_refused(unit)
    assert diag["code"] == "I18N_LINK_UNIT_REVISION"


@settings(max_examples=150, deadline=None)
@given(st.data())
def test_random_edits_are_refused_or_compile(data):
    text = base_unit()
    raw = text.encode()
    for _ in range(data.draw(st.integers(1, 3))):
        pos = data.draw(st.integers(0, len(raw)))
        op = data.draw(st.sampled_from(["insert", "delete", "replace"]))
        byte = data.draw(st.sampled_from(list(b'{}[]",:0123456789 -x\\')))
        if op == "insert":
            raw = raw[:pos] + bytes([byte]) + raw[pos:]
        elif op == "delete":
            raw = raw[:pos] + raw[pos + 1:]
        else:
            raw = raw[:pos] + bytes([byte]) + raw[pos + 1:]
    edited = raw.decode("utf-8", "replace")
    reseal_it = data.draw(st.booleans())
    if reseal_it:
        try:
            edited = reseal(json.loads(edited))
        except (ValueError, KeyError, TypeError, AttributeError):
            pass
    try:
        i18n.CatalogCompiler().compile(importing(edited))
    except I18nCompileError as e:
        assert e.code.startswith("I18N_")
