"""analyze_component_source and analyze_component_scope_writes."""
import pytest

import velmo_core._rust as rust
from spans import span

tp = rust.template_parser
source = tp.analyze_component_source
writes = tp.analyze_component_scope_writes


def test_script_without_component_calls():
    assert source("const a = 1; fetch(a)") == (True, [], [], [])


def test_bindings_references_and_write():
    text = "$component(({ scope, props }) => { scope.label = props.name })"
    ok, free, facts, ws = source(text)
    assert ok and free == []
    assert facts == [
        ("scope", "scope", *span(text, "scope"), [span(text, "scope", 1)]),
        ("props", "props", *span(text, "props"), [span(text, "props", 1)]),
    ]
    assert ws == [("label", *span(text, "label"), *span(text, "props.name"))]
    assert writes(text) == ws


def test_free_names_only_inside_initializers():
    text = "fetchUser(); $component(() => { track(1) })"
    assert source(text) == (True, [("track", *span(text, "track"))], [], [])


def test_nested_initializer_reports_free_name_once():
    text = "$component(() => { $component(() => { api.x }) })"
    ok, free, _, _ = source(text)
    assert free == [("$component", *span(text, "$component", 1)), ("api", *span(text, "api"))]


def test_top_level_declaration_is_not_free():
    assert source("const api = {}; $component(() => api.get())")[1] == []


def test_unused_and_reassigned_bindings():
    text = "$component(({ scope, state }) => { state = 1 })"
    _, _, facts, _ = source(text)
    assert facts == [
        ("scope", "scope", *span(text, "scope"), []),
        ("state", "state", *span(text, "state"), [span(text, "state", 1)]),
    ]


def test_every_key_gives_a_fact():
    text = "$component(({ scope, state, foo = 1 }) => 0)"
    assert [f[:2] for f in source(text)[2]] == [("scope", "scope"), ("state", "state"), ("foo", "foo")]


def test_non_strict_init_analyses_every_init():
    text = '$component({ init: () => { a }, "init": () => { b } })'
    assert source(text) == (True, [("a", *span(text, "a")), ("b", *span(text, "b"))], [], [])
    text = "$component({ ...base, get init() { return x } })"
    assert source(text)[1] == [("x", *span(text, "x"))]


WRITE_CASES = [
    ("$component(({ scope }) => { scope.count = 0 })", [("count", "count", "0")]),
    ('$component({ init({ scope: s, props }) { s["title"] = props.title } })', [("title", '"title"', "props.title")]),
    ("$component(({ scope }) => { scope[`t`] = 1 })", [("t", "`t`", "1")]),
    ("$component(({ scope }) => { (scope).p = 1 })", [("p", "p", "1")]),
    ("$component(({ scope }) => { scope.a = scope.b = 0 })", [("a", "a", "scope.b = 0"), ("b", "b", "0")]),
    ("$component(({ scope }) => { Object.assign(scope, { a: 1, b, ...rest, [k]: 2, ['c']: 3, d() {} }) })",
     [("a", "a", "1"), ("b", "b", "b"), ("c", "'c'", "3"), ("d", "d", "() {}")]),
    ("$component(({ scope }) => { Object.assign(scope, other); Object.assign(target, scope) })", []),
    ("$component(({ scope }) => { scope.a += 1; scope.a++; scope.a.b = 1; [scope.a] = list; scope.#x = 1 })", []),
    ("$component(({ scope }) => { scope.a = 1; scope = other; scope.b = 2 })", [("a", "a", "1")]),
    ("$component(({ scope }) => { setTimeout(() => { scope.x = 1 }); function f() { scope.y = 1 } })", []),
    ("$component(({ scope }) => { if (c) { scope.i = 1 } for (;;) { scope.l = 2 } try { scope.t = 3 } catch {} })",
     [("i", "i", "1"), ("l", "l", "2"), ("t", "t", "3")]),
    ("$component(({ scope }) => { { const scope = {}; scope.y = 1 } })", []),
    ("$component(({ scope } = {}) => { scope.x = 1 })", []),
    ("$component(({ scope = {} }) => { scope.d = 1 })", [("d", "d", "1")]),
    ("$component(({ scope: { a }, scope: s }) => { s.q = 1 })", [("q", "q", "1")]),
    ("$component(({ scope }) => scope.c = 2)", [("c", "c", "2")]),
    ("$component(function ({ scope }) { class K { static { scope.s = 1 } m() { scope.m = 1 } } })",
     [("s", "s", "1")]),
    ("function $component() {} $component(({ scope }) => { scope.x = 1 })", []),
    ("$component(); $component(...args); new $component(({ scope }) => { scope.x = 1 })", []),
    ("window.$component(({ scope }) => { scope.x = 1 })", []),
    ("$component?.(({ scope }) => { scope.o = 1 })", [("o", "o", "1")]),
    ("(($component))(({ scope }) => { scope.p = 1 })", [("p", "p", "1")]),
    ("$component(({ scope }) => { Object?.assign(scope, { z: 1 }); (Object.assign)(scope, { w: 2 }) })",
     [("z", "z", "1"), ("w", "w", "2")]),
    ("$component(({ scope }) => { Object['assign'](scope, { v: 1 }); Object.assign((scope), ({ u: 1 })) })",
     [("v", "v", "1")]),
]


@pytest.mark.parametrize("text, expected", WRITE_CASES)
def test_scope_writes(text, expected):
    got = writes(text)
    want = []
    for name, name_text, value_text in expected:
        want.append((name, *span(text, name_text, text.count(name_text) > 1 and name_text == name and 1 or 0),
                     *span(text, value_text)))
    assert [w[0] for w in got] == [w[0] for w in want]
    for w, name_text, value_text in zip(got, [e[1] for e in expected], [e[2] for e in expected]):
        assert text.encode()[w[1]:w[2]].decode() == name_text
        assert text.encode()[w[3]:w[4]].decode() == value_text
    assert source(text)[3] == got


def test_writes_are_sorted_and_deduplicated():
    text = "$component(({ scope }) => { scope.b = 1; scope.a = 2 }); $component(({ scope }) => { scope.c = 3 })"
    assert [w[0] for w in writes(text)] == ["b", "a", "c"]


def test_nested_component_after_enclosing():
    text = "$component(({ scope }) => { scope.o = 1; $component(({ scope }) => { scope.i = 2 }) })"
    assert [w[0] for w in writes(text)] == ["o", "i"]


def test_escaped_names_are_decoded_with_written_ranges():
    text = '$component(({ scope }) => { scope.\\u0061 = 1; scope["\\u0062"] = 2 })'
    got = writes(text)
    assert [w[0] for w in got] == ["a", "b"]
    assert text.encode()[got[0][1]:got[0][2]] == b"\\u0061"
    assert text.encode()[got[1][1]:got[1][2]] == b'"\\u0062"'


def test_numeric_and_other_static_keys():
    text = "$component(({ scope }) => { Object.assign(scope, { 0x10: 1, 1.50: 2, 1e3: 3, [null]: 4, 10n: 5, [true]: 6 }) })"
    assert [w[0] for w in writes(text)] == ["16", "1.5", "1000", "null", "10"]


@pytest.mark.parametrize("bad", ["$component(({ scope }) => {", "let a; let a;", "export { nope }"])
def test_invalid_scripts(bad):
    assert source(bad) == (False, [], [], [])
    assert writes(bad) == []


def test_argument_errors():
    for fn in (source, writes, tp.analyze_component_members):
        with pytest.raises(TypeError, match="argument 'input'"):
            fn(None)
        with pytest.raises(TypeError):
            fn()
        assert fn(input="1") in ((True, [], [], []), [], (True, []))
