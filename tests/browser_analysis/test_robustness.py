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
        "a" + ".b" * 100_000,
        "a" + "()" * 100_000,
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


def test_lone_surrogate_names_round_trip():
    text = '$component(({ scope }) => { scope["\\ud800"] = 1; scope["\\ud83d\\ude00"] = 2 })'
    assert [w[0] for w in tp.analyze_component_scope_writes(text)] == ["\ud800", "\U0001F600"]
