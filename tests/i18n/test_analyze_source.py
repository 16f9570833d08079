"""CatalogCompiler.analyze_source: the item lists, and every check of one
catalog (bidi controls, syntax, string escapes, duplicates, @param
declarations) with its exact diagnostic_json."""
import json

import pytest
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust

i18n = rust.i18n
I18nCompileError = i18n.I18nCompileError


def analyze(source, path="app/en.ftl"):
    return json.loads(i18n.CatalogCompiler().analyze_source(path, source))


def refused(source, path="app/en.ftl"):
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().analyze_source(path, source)
    exc = info.value
    diag = json.loads(exc.diagnostic_json)
    assert exc.code == diag["code"] and str(exc) == diag["message"]
    assert list(diag) == ["code", "message", "path", "start", "end", "line", "column", "message_id", "related"]
    return diag


def located(code, message, start, end, line, column, message_id=None, related=(), path="app/en.ftl"):
    return {"code": code, "message": message, "path": path, "start": start, "end": end, "line": line,
            "column": column, "message_id": message_id, "related": list(related)}


# ---- the class ----

def test_class_shape():
    cc = i18n.CatalogCompiler
    assert cc.__doc__ == "Stateful parser cache for one complete project catalog graph."
    assert cc.__text_signature__ == "()"
    assert cc.analyze_source.__text_signature__ == "($self, path, source)"
    assert cc.__module__ == "velmo_core.i18n"
    assert "CatalogCompiler" in i18n.__all__


@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((), {"x": 1})])
def test_constructor_takes_no_arguments(args, kwargs):
    with pytest.raises(TypeError):
        i18n.CatalogCompiler(*args, **kwargs)


@pytest.mark.parametrize("call, name", [
    (lambda c: c.analyze_source(b"p", "x = 1"), "path"),
    (lambda c: c.analyze_source("p", None), "source"),
    (lambda c: c.analyze_source("p", "\ud800"), None),
    (lambda c: c.analyze_source("p"), None),
    (lambda c: c.analyze_source("p", "x = 1", "extra"), None),
    (lambda c: c.analyze_source(path="p", text="x = 1"), None),
])
def test_argument_errors(call, name):
    with pytest.raises((TypeError, UnicodeEncodeError)) as info:
        call(i18n.CatalogCompiler())
    if name:
        assert f"'{name}'" in str(info.value)


def test_keyword_arguments():
    assert i18n.CatalogCompiler().analyze_source(source="a = b", path="p") == \
        '{"schema_version":1,"definitions":[{"kind":"message","token":"a","start":0,"end":1}],"references":[]}'


# ---- item lists ----

def test_empty_source_is_written_without_whitespace():
    assert i18n.CatalogCompiler().analyze_source("p", "") == '{"schema_version":1,"definitions":[],"references":[]}'


def item(kind, token, start, end):
    return {"kind": kind, "token": token, "start": start, "end": end}


SOURCE = (
    "-brand = Velmo\n"                                                 # 0
    "    .gen = Velmos\n"                                              # 15
    "hello = Hi { -brand } { F(-brand.gen) } { -brand(\"x\", case: \"acc\") }\n"  # 33
    "menu = Menu\n"
    "    .title = { menu.title } { $n ->\n"
    "        [one] { other }\n"
    "       *[many] { NUMBER($n, style: \"p\") } { FN(inner.attr) }\n"
    "    }\n"
    "nested = { { { -deep } } }\n"
)


def test_definitions_and_references_in_source_order():
    result = analyze(SOURCE)
    src = SOURCE.encode()
    assert result["schema_version"] == 1
    def at(needle, n=0, skip=0):
        i = -1
        for _ in range(n + 1):
            i = src.index(needle.encode(), i + 1)
        return i + skip

    assert result["definitions"] == [
        item("term", "-brand", 1, 6),
        item("message", "hello", at("hello"), at("hello") + 5),
        item("message", "menu", at("menu ="), at("menu =") + 4),
        item("attribute", "menu.title", at(".title", skip=1), at(".title", skip=1) + 5),
        item("message", "nested", at("nested"), at("nested") + 6),
    ]
    assert result["references"] == [
        item("term", "-brand", at("-brand", 1, 1), at("-brand", 1, 1) + 5),
        item("term", "-brand", at("-brand", 2, 1), at("-brand", 2, 1) + 5),
        item("term", "-brand", at("-brand", 3, 1), at("-brand", 3, 1) + 5),
        item("message", "menu.title", at("menu.title"), at("menu.title") + 10),
        item("message", "other", at("other"), at("other") + 5),
        item("message", "inner.attr", at("inner.attr"), at("inner.attr") + 10),
        item("term", "-deep", at("-deep", skip=1), at("-deep", skip=1) + 4),
    ]


def test_items_at_one_position_sort_by_end_then_token():
    # A message and its attribute references start together: the shorter first.
    result = analyze("a = { b } { b.c }\n")
    assert [r["token"] for r in result["references"]] == ["b", "b.c"]


# ---- refusals ----

BIDI = [
    ("a = x\n# \u200f\n", 8, 11),
    ("a = x \u061c y\n", 6, 8),
    ("\u202e", 0, 3),
    ("a = \u00e9\u2069\n", 6, 9),
]


@pytest.mark.parametrize("source, start, end", BIDI)
def test_bidi_control_anywhere(source, start, end):
    line = source.encode()[:start].count(b"\n") + 1
    column = len(source.encode()[:start].rsplit(b"\n", 1)[-1].decode()) + 1
    assert refused(source) == located("I18N_BIDI_CONTROL_CATALOG",
                                      "authored catalog contains a prohibited bidi-control character",
                                      start, end, line, column)


ESCAPED = [
    ('k = { "\\u202E" }\n', True),
    ('k = { "\\u202e" }\n', True),
    ('k = { "\\U00200F" }\n', True),
    ('k = { "\\\\u2066" }\n', True),       # two backslashes: refused all the same
    ('k = { "\\u0041" }\n', False),
    ('k = { "\\U10FFFF" }\n', False),
    ('k = { "\\u00202E" }\n', False),      # the candidate is 0020
    ('k = { $x }\n', False),
]


@pytest.mark.parametrize("source, bad", ESCAPED)
def test_escapes_that_decode_to_bidi_controls(source, bad):
    if not bad:
        analyze(source)
        return
    start = source.index('"')
    end = source.rindex('"') + 1
    assert refused(source) == located("I18N_BIDI_CONTROL_CATALOG",
                                      "decoded Fluent string contains a prohibited bidi-control character",
                                      start, end, 1, start + 1, "k")


def test_escaped_bidi_in_call_arguments_of_a_term_attribute():
    source = 'x = 1\n-t = a\n    .b = { F(1, n: "\\u2067") }\n'
    start = source.index('"')
    assert refused(source) == located("I18N_BIDI_CONTROL_CATALOG",
                                      "decoded Fluent string contains a prohibited bidi-control character",
                                      start, start + 8, 3, start - 13 + 1, "-t")


def test_syntax_error():
    assert refused("a = 1\nb = {\n") == located("I18N_FTL_SYNTAX", "Expected an inline expression", 12, 13, 3, 1)


def test_nesting_is_a_syntax_error():
    analyze("k = " + "{" * 100 + "$x" + "}" * 100 + "\n")
    assert refused("k = " + "{" * 101 + "$x" + "}" * 101 + "\n") == located(
        "I18N_FTL_SYNTAX", "Expressions are nested more than 100 levels deep", 104, 105, 1, 105)
    assert refused("k = " + "{ F(" * 100000)["code"] == "I18N_FTL_SYNTAX"


def test_named_argument_values_are_literals():
    assert refused("k = { -brand(case: $x) }\n")["message"] == "Expected a string or number literal"


def test_duplicate_message_points_at_both_definitions():
    assert refused("x = \u00e9\nb = 2\nx = 3\n") == located(
        "I18N_DUPLICATE_MESSAGE", 'message "x" is defined twice', 13, 14, 3, 1, "x",
        [{"message": "previous definition is here", "path": "app/en.ftl", "start": 0, "end": 1, "line": 1,
          "column": 1}])


def test_duplicate_term():
    assert refused("-t = 1\n-t = 2\n") == located(
        "I18N_DUPLICATE_TERM", "term -t is defined twice", 8, 9, 2, 2, "-t",
        [{"message": "previous definition is here", "path": "app/en.ftl", "start": 1, "end": 2, "line": 1,
          "column": 2}])


def test_same_identifier_as_message_and_term_is_no_duplicate():
    assert [d["token"] for d in analyze("t = 1\n-t = 2\n")["definitions"]] == ["t", "-t"]


def test_bidi_check_of_a_second_definition_comes_before_the_duplicate():
    assert refused('a = 1\na = { "\\u200E" }\n')["code"] == "I18N_BIDI_CONTROL_CATALOG"


def test_path_is_quoted_nowhere_and_kept_as_given():
    assert refused("a = {", path='dir/"x".ftl')["path"] == 'dir/"x".ftl'


# ---- @param declarations ----

def with_comment(lines, body="k = { $amount } { $x } { $y }\n"):
    return "".join(f"# {line}\n" for line in lines) + body


PARAM_OK = [
    (["@param{Decimal}$amount"], {}),
    (["free text", "@param {str} $x - Visible name"], {}),
    (["@param {str} $x -"], {}),
    (["@param {str} $x -- y"], {}),
    (["\u00a0@param {datetime} $y\u3000"], {}),
    (["@param\u2003{Slot}\u2003$x\u2003-\u2003d"], {}),
    (["@param {int} $x", "@param {str} $y"], {}),
    (["@pa"], {}),
]


@pytest.mark.parametrize("lines, _", PARAM_OK)
def test_param_declarations_accepted(lines, _):
    analyze(with_comment(lines))


PARAM_ERRORS = [
    (["@param {decimal} $amount"], "I18N_PARAM_TYPE_UNSUPPORTED", 'unsupported @param type "decimal"'),
    (["@param { str } $x"], "I18N_PARAM_TYPE_UNSUPPORTED", 'unsupported @param type " str "'),
    (["@param {st\tr} $x"], "I18N_PARAM_TYPE_UNSUPPORTED", 'unsupported @param type "st\\tr"'),
    (["@param {str}"], "I18N_PARAM_SYNTAX", 'invalid @param declaration "@param {str}"'),
    (["@param str $x"], "I18N_PARAM_SYNTAX", 'invalid @param declaration "@param str $x"'),
    (["@param {str $x"], "I18N_PARAM_SYNTAX", 'invalid @param declaration "@param {str $x"'),
    (["@params {str} $x"], "I18N_PARAM_SYNTAX", 'invalid @param declaration "@params {str} $x"'),
    (["@param {str} x"], "I18N_PARAM_SYNTAX", 'invalid @param declaration "@param {str} x"'),
    (["@param {str} $"], "I18N_PARAM_SYNTAX", 'invalid @param variable "$"'),
    (["@param {str} $first-name"], "I18N_PARAM_SYNTAX", 'invalid @param variable "$first-name"'),
    (["@param {str} $a.b"], "I18N_PARAM_SYNTAX", 'invalid @param variable "$a.b"'),
    (["@param {str} $na\u00efve"], "I18N_PARAM_SYNTAX", 'invalid @param variable "$na\u00efve"'),
    (["@param {str} $x description"], "I18N_PARAM_SYNTAX",
     'invalid @param description in "@param {str} $x description"; expected \'-\' before the description'),
    (['@param {str} $x "quoted\\'], "I18N_PARAM_SYNTAX",
     'invalid @param description in "@param {str} $x \\"quoted\\\\"; expected \'-\' before the description'),
    (["@param {str} $x", "@param {int} $x"], "I18N_PARAM_DUPLICATE", "duplicate @param for $x"),
    # The type is checked before the duplicate.
    (["@param {str} $x", "@param {bad} $x"], "I18N_PARAM_TYPE_UNSUPPORTED", 'unsupported @param type "bad"'),
]


@pytest.mark.parametrize("lines, code, message", PARAM_ERRORS)
def test_param_declaration_errors(lines, code, message):
    source = with_comment(lines)
    raw = source.encode()
    # Located at the content of the last comment line (after "# ").
    line_no = len(lines)
    start = sum(len(f"# {l}\n".encode()) for l in lines[:-1]) + 2
    end = start + len(lines[-1].encode())
    assert raw[start:end].decode() == lines[-1]
    assert refused(source) == located(code, message, start, end, line_no, 3, "k")


def test_unused_params():
    analyze(with_comment(["@param {str} $x"], "k = { $y }\n    .title = { $x }\n"))
    analyze(with_comment(["@param {str} $x", "@param {str} $y"], "k = { -brand($x) } { NUMBER($y) }\n"))
    analyze(with_comment(["@param {str} $x", "@param {str} $y"], "k = { $x ->\n   *[a] { $y }\n}\n"))
    source = "other-message = { $x }\n" + with_comment(["@param {str} $x"], "k = { other-message }\n")
    start = source.index("\nk") + 1
    assert refused(source) == located("I18N_PARAM_UNUSED", 'source message "k" declares unused $x',
                                      start, start + 1, 3, 1, "k")
    assert refused(with_comment(["@param {str} $b", "@param {str} $a"], "k = v\n"))["message"] == \
        'source message "k" declares unused $a'


def test_first_message_by_bytes_reports_first():
    source = with_comment(["@param {str} $x"], "b = v\n") + "\n" + with_comment(["@param {str} $x"], "a = v\n")
    assert refused(source)["message_id"] == "a"


def test_comment_with_a_blank_line_is_not_attached():
    analyze("# @param {str} $x\n\nk = v\n")


def test_terms_carry_no_declarations():
    analyze("# @param {nonsense}\n-t = v\n")


# ---- properties ----

pieces = st.sampled_from(["a", "b", "-", "$x", "{", "}", " ", "\n", "=", ".", "*[o] x", "[", "]", "# @param {str} $x",
                          "-t", "m.a", "F(", ")", '"', "\u00e9", "\u200f", "\\u202e", "->", ":", ","])


@settings(max_examples=200, deadline=None)
@given(st.lists(pieces, max_size=30).map("".join))
def test_any_text_gives_json_or_a_compile_error(source):
    try:
        result = analyze(source)
    except I18nCompileError as exc:
        json.loads(exc.diagnostic_json)
        return
    raw = source.encode()
    for d in result["definitions"]:
        text = raw[d["start"]:d["end"]].decode()
        if d["kind"] == "message":
            assert d["token"] == text
        elif d["kind"] == "term":
            assert d["token"] == "-" + text
        else:
            assert d["token"].endswith("." + text)
    for r in result["references"]:
        text = raw[r["start"]:r["end"]].decode()
        assert r["token"] == (text if r["kind"] == "message" else "-" + text)
