"""analyze_component_members: proven context members with exact ranges."""
import pytest

import velmo_core._rust as rust
from spans import span

members = rust.template_parser.analyze_component_members


def test_static_and_quoted_members_in_order():
    text = '$component(({ scope }) => { scope.count++; return scope["label"] })'
    assert members(text) == (True, [
        ("scope", "count", *span(text, "scope", 1), *span(text, "count")),
        ("scope", "label", *span(text, "scope", 2), *span(text, "label")),
    ])


def test_alias_reports_context_key():
    text = "$component(({ props: p }) => p.title)"
    p = span(text, "p.")[0]
    assert members(text) == (True, [("props", "title", p, p + 1, *span(text, "title"))])


@pytest.mark.parametrize(
    "initializer",
    [
        "({ scope = {} }) => scope.x",
        "({ state }) => { state = {}; state.x }",
        "({ state }) => { state.x; [state] = [1] }",
        "({ state }) => { state.x; state++ }",
        "({ store }) => store.x",
        "({ scope }) => scope[`x`]",
        '({ scope }) => scope["a\\u0062"]',
        "({ scope }) => scope[0]",
        "({ scope }) => class { #x; m() { scope.#x } }",
        "({ scope: { a } }) => a.b",
        "(ctx) => ctx.scope.x",
    ],
)
def test_nothing_recorded(initializer):
    assert members(f"$component({initializer})") == (True, [])


@pytest.mark.parametrize(
    "initializer, member, member_text",
    [
        ("({ scope }) => scope['x']", "x", "x"),
        ("({ data }) => { setTimeout(() => data.tick) }", "tick", "tick"),
        ("({ scope }) => (scope).x", "x", "x"),
        ("({ scope }) => scope?.x", "x", "x"),
        ("({ scope }) => scope.\\u0061b", "ab", "\\u0061b"),
        ("({ scope }) => scope.user.name", "user", "user"),
        ("({ scope }) => { scope.a = 1 }", "a", "a"),
        ("({ scope }) => { [scope.a] = [1] }", "a", "a"),
        ("({ scope }) => scope['é']", "é", "é"),
    ],
)
def test_recorded(initializer, member, member_text):
    text = f"$component({initializer})"
    ok, got = members(text)
    assert ok and len(got) == 1
    context, name, os, oe, ms, me = got[0]
    assert name == member
    assert text.encode()[ms:me].decode() == member_text
    assert text.encode()[os:oe].decode() in ("scope", "data")


def test_empty_quoted_name():
    text = '$component(({ scope }) => scope[""])'
    at = text.index('""') + 1
    assert members(text) == (True, [("scope", "", *span(text, "scope", 1), at, at)])


@pytest.mark.parametrize(
    "text, count",
    [
        ("$component({ ...base, init({ scope }) { scope.a } })", 0),
        ("$component({ get init() {} })", 0),
        ("$component({ init({ scope }) { scope.a }, label: 'x' })", 1),
        ("$component({ init({ scope }) { scope.a }, init: f })", 0),
        ("$component({ [name]: 1, init({ scope }) { scope.a } })", 0),
    ],
)
def test_strict_initializer_rule(text, count):
    assert len(members(text)[1]) == count


def test_sorted_and_deduplicated_by_position():
    text = "$component(({ scope, props }) => { props.b; scope.a; scope.a })"
    got = members(text)[1]
    assert [g[1] for g in got] == ["b", "a", "a"]
    assert got == sorted(got, key=lambda r: (r[2], r[4], r[5]))


def test_invalid_javascript():
    assert members("$component(({ scope }) => {") == (False, [])
