"""analyze_browser_source: free identifiers of one directive value."""
import inspect

import pytest

import velmo_core._rust as rust

tp = rust.template_parser
analyze = tp.analyze_browser_source


@pytest.mark.parametrize(
    "source, mode, expected",
    [
        ("$el.focus()", "expression", [("$el", 0, 3)]),
        ("open = !open", "statement", [("open", 0, 4), ("open", 8, 12)]),
        ("let x = 1; x + y", "statement", [("y", 15, 16)]),
        ("items.map(i => i.id)", "expression", [("items", 0, 5)]),
        ("é + x", "expression", [("é", 0, 2), ("x", 5, 6)]),
        ("", "statement", []),
        ("await fetchData()", "expression", [("fetchData", 6, 15)]),
        ("await fetchData()", "statement", [("fetchData", 6, 15)]),
        ("a); b; (c", "expression", [("a", 0, 1), ("b", 4, 5), ("c", 8, 9)]),
        ("__velmo_browser_expression__", "expression", []),
        ("\\u0061b + 1", "expression", [("ab", 0, 7)]),
        ("typeof missing", "expression", [("missing", 7, 14)]),
        ("x = 1", "statement", [("x", 0, 1)]),
        ("window.console.log(undefined, Math)", "expression",
         [("window", 0, 6), ("undefined", 19, 28), ("Math", 30, 34)]),
        ("b + a + b", "expression", [("b", 0, 1), ("a", 4, 5), ("b", 8, 9)]),
        ("function f() { return arguments } f()", "statement", [("arguments", 22, 31)]),
        ("try { x } catch (e) { e }", "statement", [("x", 6, 7)]),
        ("return y", "statement", [("y", 7, 8)]),
        ("{ let z = 1 } z", "statement", [("z", 14, 15)]),
        ("class A { m() { return A } } new A", "statement", []),
        ("({ a, [b]: c } = d)", "expression", [("a", 3, 4), ("b", 7, 8), ("c", 11, 12), ("d", 17, 18)]),
        ("`${a}${b}`", "expression", [("a", 3, 4), ("b", 7, 8)]),
        ("(function (p = q) { var q })()", "expression", [("q", 15, 16)]),
    ],
)
def test_free_identifiers(source, mode, expected):
    assert analyze(source, mode) == (True, expected)


@pytest.mark.parametrize(
    "source, mode",
    [
        ("", "expression"),
        ("if (a) b", "expression"),
        ("let a = 1; let a = 2", "statement"),
        ("a +", "statement"),
        ("}", "statement"),
        ("x; }); (function () {", "statement"),
    ],
)
def test_failures_give_false_and_nothing(source, mode):
    assert analyze(source, mode) == (False, [])


@pytest.mark.parametrize("mode", ["Expression", " expression", "statement ", "", "expr", "é"])
def test_unknown_mode_raises_with_mode_as_given(mode):
    with pytest.raises(ValueError) as info:
        analyze("x", mode)
    assert str(info.value) == f"unknown browser analysis mode: {mode}"


def test_argument_errors():
    with pytest.raises(TypeError, match="argument 'input'"):
        analyze(1, 2)  # input is checked before mode
    with pytest.raises(TypeError, match="argument 'mode'"):
        analyze("x", None)
    assert analyze(input="x", mode="expression") == (True, [("x", 0, 1)])
    with pytest.raises(TypeError):
        analyze("x")


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("analyze_browser_source", "(input, mode)",
         "Parse one Alpine expression/statement and return exact free identifier ranges."),
        ("analyze_component_scope_writes", "(input)",
         "Return direct synchronous `$component` scope writes and their source ranges."),
        ("analyze_component_source", "(input)",
         "Return detached source facts for runtime `$component` initializers."),
        ("analyze_component_members", "(input)",
         "Return proven context members and their exact authored UTF-8 byte ranges."),
    ],
)
def test_registration(name, signature, doc):
    fn = getattr(tp, name)
    assert fn.__name__ == name
    assert fn.__module__ == tp.__name__
    assert str(inspect.signature(fn)) == signature
    assert fn.__doc__ == doc


@pytest.mark.parametrize(
    "source, free",
    [
        # hoisting: var and function declarations bind before their position
        ("x; var x", []),
        ("f(); function f() {}", []),
        ("{ g() } function g() {}", []),
        ("x; let x", []),
        # block scoping
        ("{ let a } a", ["a"]),
        ("{ var b } b", []),
        ("{ function h() {} } h", ["h"]),
        ("for (let i = 0; i < n; i++) {} i", ["n", "i"]),
        ("for (var j of list) {} j", ["list"]),
        ("switch (k) { case 1: let m; } m", ["k", "m"]),
        ("try {} catch ({ message }) { message } message", ["message"]),
        # function and class names
        ("(function named() { named })", []),
        ("(function named() {}); named", ["named"]),
        ("(class K { m() { K } }); K", ["K"]),
        ("class C {} C", []),
        # parameters and their defaults
        ("((a, b = a) => a + b + c)", ["c"]),
        ("(function (p = q) { var q })", ["q"]),
        ("(({ a, b: [c] }) => a + c + d)", ["d"]),
        # labels, members and keys are not references
        ("lbl: for (;;) { break lbl }", []),
        ("o.p; o[q]; ({ r: 1, [s]: 2, t })", ["o", "o", "q", "s", "t"]),
        ("import.meta; new.target", []),
    ],
)
def test_scoping_in_statement_mode(source, free):
    ok, ids = analyze(source, "statement")
    if free is None:
        assert not ok
    else:
        assert ok and [name for name, _, _ in ids] == free


def test_unencodable_input_is_refused_like_any_str_extraction():
    with pytest.raises(UnicodeEncodeError):
        analyze("\ud800", "expression")
