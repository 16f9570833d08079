"""Every input returns or fails cleanly; ranges always slice the input."""
import re

import pytest
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust

tp = rust.template_parser

ESCAPE = re.compile(r"\\u(\{[0-9a-fA-F]+\}|[0-9a-fA-F]{4})")


def unescape(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1).strip("{}"), 16)), text)


def check_identifier_ranges(text, ids):
    data = text.encode()
    for name, start, end in ids:
        assert 0 <= start < end <= len(data)
        written = data[start:end].decode()  # raises when a range cuts a character
        assert written == name or unescape(written) == name


JS_PIECES = st.sampled_from([
    "a", "b", "scope", "$component", "(", ")", "{", "}", "[", "]", "=>", "=", ".", ",", ";", "+", "?.", "...",
    "let ", "const ", "function ", "class ", "async ", "await ", "return ", "if ", "\n", " ", "'s'", "`t${", "1",
    "\\u0061", "é", "#p", "/r/", "//c\n", "/*", "*/", "new ", "this", "super", "yield", "x:", "?", ":",
])


@settings(max_examples=300, deadline=None)
@given(st.lists(JS_PIECES, max_size=40).map("".join))
def test_token_soup_never_crashes(text):
    for mode in ("expression", "statement"):
        ok, ids = tp.analyze_browser_source(text, mode)
        if ok:
            check_identifier_ranges(text, ids)
        else:
            assert ids == []
    ok, free, facts, writes = tp.analyze_component_source(text)
    if ok:
        check_identifier_ranges(text, free)
        data = text.encode()
        for key, local, start, end, refs in facts:
            assert data[start:end].decode() in (local,) or unescape(data[start:end].decode()) == local
            for rs, re_ in refs:
                assert unescape(data[rs:re_].decode()) == local
        for name, ns, ne, vs, ve in writes:
            data[ns:ne].decode(), data[vs:ve].decode()
    else:
        assert (free, facts, writes) == ([], [], [])
    assert tp.analyze_component_scope_writes(text) == writes
    ok, found = tp.analyze_component_members(text)
    for context, member, os, oe, ms, me in found:
        text.encode()[os:oe].decode(), text.encode()[ms:me].decode()


@settings(max_examples=300, deadline=None)
@given(st.text(max_size=60))
def test_arbitrary_text_never_crashes(text):
    for mode in ("expression", "statement"):
        ok, ids = tp.analyze_browser_source(text, mode)
        if ok:
            check_identifier_ranges(text, ids)
    tp.analyze_component_source(text)
    tp.analyze_component_members(text)


@pytest.mark.parametrize(
    "deep",
    [
        "(" * 100_000,
        "[" * 100_000,
        "{" * 100_000,
        "(" * 100_000 + "a" + ")" * 100_000,
        "[" * 100_000 + "]" * 100_000,
        "x = " + "{a:" * 50_000 + "1" + "}" * 50_000,
        "!" * 100_000 + "a",
        "-" * 100_000 + "a",
        "a = " * 100_000 + "1",
        "x => " * 100_000 + "1",
        "if (a) " * 100_000 + ";",
        "`${" * 50_000 + "`" * 50_000,
        "new " * 100_000 + "a",
        "a ** " * 100_000 + "a",
        "a ? " * 50_000 + "b" + " : c" * 50_000,
        "[" * 100_000 + "] = a",
        "let " + "[" * 100_000 + "a" + "]" * 100_000 + " = b",
        "function f() {" * 10_000 + "}" * 10_000,
    ],
)
def test_deep_input_fails_cleanly(deep):
    assert tp.analyze_component_source(deep) == (False, [], [], [])
    assert tp.analyze_browser_source(deep, "statement") == (False, [])
    assert tp.analyze_component_members(deep) == (False, [])


def test_deep_regexp_groups_need_no_recursion():
    assert tp.analyze_browser_source("/" + "(" * 100_000 + ")" * 100_000 + "/", "expression") == (True, [])
    assert tp.analyze_browser_source("/" + "(" * 100_000 + "/", "expression") == (False, [])


def test_moderate_nesting_is_accepted():
    assert tp.analyze_browser_source("(" * 100 + "a" + ")" * 100, "expression") == (True, [("a", 100, 101)])
    assert tp.analyze_component_source("x = " + "[" * 100 + "]" * 100)[0]
    assert tp.analyze_component_source("a" + " + a" * 500)[0]


def test_long_operator_chains_need_no_nesting():
    text = "$component(({ scope }) => { scope.x = a" + " + b" * 100_000 + " || c })"
    ok, free, facts, writes = tp.analyze_component_source(text)
    assert ok and len(free) == 100_002 and writes[0][0] == "x"
    assert tp.analyze_browser_source("a" + " && b" * 100_000, "expression")[1][-1][0] == "b"


def test_long_access_chains_need_no_nesting():
    text = "$component(({ scope }) => { scope.x = a" + ".b()[c]`t`" * 20_000 + "?.d; scope" + ".m" * 50_000 + " = 1 })"
    ok, free, facts, writes = tp.analyze_component_source(text)
    assert ok and len(free) == 20_001 and free[0][0] == "a"
    assert [w[0] for w in writes] == ["x"] and len(facts[0][4]) == 2
    ok, members = tp.analyze_component_members(text)
    assert ok and [m[1] for m in members] == ["x", "m"]
    assert tp.analyze_browser_source("$component" + "(() => 1)" * 50_000, "expression")[0]
    calls = "$component(({ scope }) => { Object.assign(scope, { k: 1 }).f" + "()" * 50_000 + " })"
    assert [w[0] for w in tp.analyze_component_scope_writes(calls)] == ["k"]


def test_long_else_if_chains_need_no_nesting():
    text = "$component(({ scope }) => { if (a) scope.a = 1; " + "else if (b) { scope.b = c } " * 50_000 + "else { scope.z = d } })"
    ok, free, facts, writes = tp.analyze_component_source(text)
    assert ok and [w[0] for w in writes[:2]] + [writes[-1][0]] == ["a", "b", "z"] and len(writes) == 50_002
    assert free[-1][0] == "d" and len(free) == 100_002
    assert len(tp.analyze_component_members(text)[1]) == 50_002
    ok, ids = tp.analyze_browser_source("if (a) ;" + " else if (b) x;" * 50_000, "statement")
    assert ok and len(ids) == 100_001


def test_long_conditional_chains_need_no_nesting():
    text = "$component(({ scope }) => { scope.v = " + "a ? b : " * 50_000 + "c = d })"
    ok, free, facts, writes = tp.analyze_component_source(text)
    assert ok and len(free) == 100_002 and [n for n, _, _ in free[-2:]] == ["c", "d"]
    at = text.index("v =")
    assert writes == [("v", at, at + 1, at + 4, len(text) - 3)]


def test_lone_surrogate_names_round_trip():
    text = '$component(({ scope }) => { scope["\\ud800"] = 1; scope["\\ud83d\\ude00"] = 2 })'
    assert [w[0] for w in tp.analyze_component_scope_writes(text)] == ["\ud800", "\U0001F600"]


# Component scripts that always parse: names spelled plainly, with escapes or
# with multi-byte characters, so that every analysis reports something and
# every range can be checked against the text.
SPELLINGS = {"a": ["a", "\\u0061", "\\u{61}"], "é": ["é", "\\u00e9"], "ñx": ["ñx", "\\u00f1x"], "$v": ["$v", "\\u0024v"]}
NAMES = st.sampled_from(sorted(SPELLINGS))
CONTEXT_KEYS = st.sampled_from(["scope", "state", "props", "data", "other"])


@st.composite
def spelled(draw, names=NAMES):
    name = draw(names)
    return draw(st.sampled_from(SPELLINGS[name]))


@st.composite
def component_script(draw):
    keys = draw(st.lists(CONTEXT_KEYS, min_size=1, max_size=3, unique=True))
    params = []
    for i, key in enumerate(keys):
        alias = draw(st.sampled_from([None, f"loc{i}", f"lé{i}"]))
        default = draw(st.booleans()) and " = {}" or ""
        params.append((f"{key}: {alias}" if alias else key) + default)
    locals_ = [p.split(":")[-1].split("=")[0].strip() for p in params]
    statements = []
    for _ in range(draw(st.integers(0, 6))):
        obj = draw(st.sampled_from(locals_))
        member = draw(spelled())
        value = draw(spelled())
        statements.append(draw(st.sampled_from([
            f"{obj}.{member} = {value};",
            f"{obj}['{draw(NAMES)}'] = {value};",
            f'{obj}["{member}"] = {value};',
            f"Object.assign({obj}, {{ {member}: {value}, '{draw(NAMES)}': 1 }});",
            f"{value}({obj}?.{member});",
            f"setTimeout(() => {{ {obj}.{member} = {value} }});",
            f"{{ let {value} = 1; {obj}.{member}; }}",
            f"$component(({{ scope }}) => {{ scope.{member} = {value}; }});",
            f"{obj} = {value};",
        ])))
    head = draw(st.sampled_from(["", "const api = 1; ", "function $component() {} ", "let é = 2;\n"]))
    return f"{head}$component(({{ {', '.join(params)} }}) => {{ {' '.join(statements)} }});"


ESCAPES_JS = re.compile(r"\\u(\{[0-9a-fA-F]+\}|[0-9a-fA-F]{4})")


def written(data, start, end):
    assert 0 <= start <= end <= len(data)
    return data[start:end].decode()  # raises when a range cuts a character


def assert_sorted_unique(items, key):
    assert [key(i) for i in items] == sorted(key(i) for i in items)
    assert all(a != b for a, b in zip(items, items[1:]))


@settings(max_examples=300, deadline=None)
@given(component_script())
def test_component_ranges_slice_to_their_names(text):
    data = text.encode()
    ok, free, facts, writes = tp.analyze_component_source(text)
    assert ok, text
    for name, start, end in free:
        assert unescape(written(data, start, end)) == name
    assert_sorted_unique(free, lambda f: (f[1], f[2], f[0].encode()))
    for key, local, start, end, refs in facts:
        assert unescape(written(data, start, end)) == local
        for rs, re_ in refs:
            assert unescape(written(data, rs, re_)) == local
        assert refs == sorted(set(refs))
    assert_sorted_unique(facts, lambda f: (f[2], f[3], f[1].encode()))
    for name, ns, ne, vs, ve in writes:
        spelling = written(data, ns, ne)
        if spelling[0] in "'\"`":
            assert spelling[-1] == spelling[0] and unescape(spelling[1:-1]) == name
        else:
            assert unescape(spelling) == name
        written(data, vs, ve)
    assert_sorted_unique(writes, lambda w: (w[1], w[2], w[0].encode()))
    assert tp.analyze_component_scope_writes(text) == writes
    ok, members = tp.analyze_component_members(text)
    assert ok
    for context, member, os, oe, ms, me in members:
        assert context in ("scope", "state", "props", "data")
        assert any(unescape(written(data, os, oe)) == local for _, local, *_ in facts)
        assert unescape(written(data, ms, me)) == member
    assert_sorted_unique(members, lambda m: (m[2], m[4], m[5]))


@settings(max_examples=200, deadline=None)
@given(st.lists(spelled(), min_size=1, max_size=8), st.sampled_from(["expression", "statement"]))
def test_free_identifier_ranges_slice_to_their_names(names, mode):
    text = " + ".join(names) if mode == "expression" else "; ".join(f"{n} = {n}" for n in names)
    ok, ids = tp.analyze_browser_source(text, mode)
    assert ok
    data = text.encode()
    assert [unescape(written(data, s, e)) for _, s, e in ids] == [n for n, _, _ in ids]
    expected = [unescape(n) for n in names] if mode == "expression" else [unescape(n) for n in names for _ in (0, 1)]
    assert [n for n, _, _ in ids] == expected
