"""The Fluent parser: syntax errors with their ranges, the tree against
fluent.syntax on hand tables and generated catalogs, and the nesting bound."""
import re

import pytest
from hypothesis import HealthCheck, assume, given, settings, strategies as st

import fluent_oracle as oracle

# (source, message, start, end): the first error and its byte range.
ERRORS = [
    ("k", 'Expected a token starting with "="', 1, 2),
    ("k v", 'Expected a token starting with "="', 2, 3),
    ("1k = v", 'Expected one of "a-zA-Z"', 0, 1),
    ("-t = {-}", 'Expected one of "0-9"', 7, 8),
    ("k =", 'Expected a message field for "k"', 0, 3),
    ("k =\n\n", 'Expected a message field for "k"', 0, 5),
    ("-t =\n", 'Expected a term field for "t"', 0, 5),
    ("k = {foo()}", "Callee is not allowed here", 10, 11),
    ("k = {Foo()}", "Callee is not allowed here", 10, 11),
    ("k = { $x ->\n [a] x\n}\n", "The select expression must have a default variant", 19, 20),
    ("k = { $x ->\n *[a]\n}\n", "Expected a value", 18, 19),
    ("k =\n  .a =\n", "Expected a value", 11, 12),
    ("k = { $x ->\n *[a] x\n *[b] y\n}\n", "A select expression can only have one default variant", 22, 23),
    ("k = { m ->\n *[a] x\n}\n", "Message references can't be used as a selector", 8, 9),
    ("k = { -t ->\n *[a] x\n}\n", "Term references can't be used as a selector", 9, 10),
    ("k = { m.a ->\n *[a] x\n}\n", "Message attributes can't be used as a selector", 10, 11),
    ("k = { -t.a }\n", "Term attributes can't be used as a selector", 11, 12),
    ("k = { { -t.a } }\n", "Term attributes can't be used as a selector", 13, 14),
    ('k = { "abc\n }', "Unterminated string literal", 10, 11),
    ("k = { F(a: 1, 2) }", "Positional arguments must come before named arguments", 15, 16),
    ("k = { F(a: 1, a: 2) }", 'The "a" argument appears twice', 15, 16),
    ('k = { "\\q" }', "Unknown escape sequence", 7, 8),
    ('k = { "\\{" }', "Unknown escape sequence", 7, 8),
    ('k = { "\\u12x4" }', 'Invalid unicode escape sequence, "12x"', 11, 12),
    ('k = { "\\U12" }', 'Invalid unicode escape sequence, "12""', 11, 12),
    ('k = { "\\u12\u00e9" }', 'Invalid unicode escape sequence, "12\u00e9"', 11, 12),
    ("k = a } b", "Unbalanced closing brace", 6, 7),
    ("k = { }", "Expected an inline expression", 6, 7),
    ("k = { {$x} ->\n *[a] b\n}", "Expected a simple expression as selector", 11, 12),
    ("k = { F(a: $x) }", "Expected a string or number literal", 11, 12),
    ("k = { $x -> *[a] b }", 'Expected one of "\n | \r\n"', 12, 13),
    ("#x", 'Expected a token starting with " "', 1, 2),
    ("k = { F(1 2) }", 'Expected a token starting with ")"', 10, 11),
    # The end of the text: the range starts there.
    ("k = {", "Expected an inline expression", 5, 6),
    ("k = { $x", 'Expected a token starting with "}"', 8, 9),
    # A broken attribute reports its own error.
    ("k = v\n  .a = {\n", "Expected an inline expression", 15, 16),
    # A second error is never reached.
    ("k = {\nj = }", 'Expected a token starting with "}"', 8, 9),
]


@pytest.mark.parametrize("source, message, start, end", ERRORS)
def test_syntax_errors(native, source, message, start, end):
    assert native.fluent(source) == {"error": message, "start": start, "end": end}


# Sources the two parsers must read alike (accepted or refused).
AGREE = [
    "", "hello = Hi\n", "# c\n# d\nk = v\n", "# c\n\nk = v\n", "## g\nk = v\n", "### r\n# a\n-t = x\n",
    "# a\n## b\nk = v\n", "#\n# x\nk = v\n",
    "k = { $x ->\n  [one] a\n *[other] b\n}\n", "k = {FOO($a $b)}\n", "k = {FOO($a, )}\n", "k = {FOO(a: -1)}\n",
    "k = {foo()}\n", "k = { foo .bar }\n", "k = {-t(a: 1)}\n", "k = { -t.a }\n", "k = { -t.a ->\n *[a] x\n}\n",
    "k =\n    .a = x\n", "k = a\n.b = c\n", "k =\n{$x}\n", "k = a\n  b\n", "k = a\r\n  b\r\n", "#x\nk = v\n",
    "# a\n#x\nk = v\n", "k =\n", "-t =\n  .a = b\n", 'k = {"\\u12"}', 'k = {"a\\x"}', 'k = {"a\n"}',
    'k = {"\\{"}', 'k = x\r\n    {F(a: "\\{")}a\r\n',
    "k = }\n", "k = { $x ->\n *[a] x\n *[b] y\n}\n", "k = { $x ->\n [a] x\n}\n", "k = {$x->\n *[a] x\n}\n",
    "k = {{$x}}\n", "k = { {$x} ->\n *[a] b\n}\n", "k = { msg ->\n *[a] b\n}\n", "  k = v\n", "k = v\n  [a] x\n",
    "k = {FOO(x: 1, x: 2)}\n", "k = {FOO(x: 1, $y)}\n", "k = { 1 }\n", "k = { -1.5 }\n", "k = { -x }\n",
    "k = {$x ->\n *[-1] a\n}\n", "k = \r\n  v\n", "k = a \\u0020 b\n", "k\r\n= v", "k = {\n$x\n}\n",
    "k = { $x ->\n\n *[a] x\n\n}\n", "a = b\n\n\n# c\n", "k = { $x ->\n *[a]\n    multi\n    line\n}\n",
    "k = { FOO() }", "k = {  }", "k = { FOO(1 , 2 ,) }", "k = { -t() }", "k = { $x -> }", "k = { $x ->\n}",
    "k = { $x ->\n [a] x\n *[b]\n}", "k = { FOO(a: \"s\", b: 2.50) } x\n  .t = { -brand(case: \"gen\") }\n",
    "k = { NUMBER($n, style: \"percent\") ->\n  [0] none\n *[other] { $n }\n}\n",
    "k = caf\u00e9 {$x} \u65e5\u672c\n  .\u00e9 = x\n", "k\u00e9 = x\n", "k = \u00e9\n  .a-b_1 = { m.a-b }\n",
    # A lone CR at a line start is text, not a blank line: the pattern ends there.
    "k = \r\n\r[\n", "k = a\n\rb\n", "k = a\r\n\r\n  b\r\n",
    # Lone CRs at the end of the last text are trimmed with the blanks; a text left empty goes.
    "A0000 = \r\r\n", "k = \r \n", "k = x\r\r\n", "k = {$x}\r\r\n", "k = x \r \r\n", "k = x\n  \r\n",
    "k =\n  x\n  y\r\n", "k = {$x} \r\n  .a = b\r\n", "k = \r\n  .a = b\n",
]


@pytest.mark.parametrize("source", AGREE)
def test_tree_agrees_with_reference(native, source):
    assert oracle.native_shape(native.fluent(source)) == oracle.reference_shape(source)


# ---- generated catalogs ----

ident = st.from_regex(r"[a-zA-Z][a-zA-Z0-9_-]{0,4}", fullmatch=True)
fn_name = st.from_regex(r"[A-Z][A-Z0-9_-]{0,4}", fullmatch=True)
number = st.from_regex(r"-?(0|[1-9][0-9]{0,3})(\.[0-9]{1,2})?", fullmatch=True)
string_lit = st.lists(st.sampled_from(["a", " ", "\u00e9", "\\\\", '\\"', "\\u0041", "\\U01F600", "{", "}"]),
                      max_size=4).map(lambda parts: '"' + "".join(parts) + '"')
literal = st.one_of(string_lit, number)


def call_args(inline):
    named = st.lists(st.tuples(ident, literal), max_size=2, unique_by=lambda t: t[0])
    return st.tuples(st.lists(inline, max_size=2), named).map(
        lambda t: "(" + ", ".join(t[0] + [f"{n}: {v}" for n, v in t[1]]) + ")")


def inline_exprs(placeable):
    simple = st.one_of(
        literal,
        ident.map(lambda i: "$" + i),
        st.tuples(ident, st.one_of(st.just(""), ident.map(lambda a: "." + a))).map("".join),
        st.tuples(ident, st.one_of(st.just(""), ident.map(lambda a: "." + a))).map(lambda t: "-" + "".join(t)),
    )
    return st.recursive(simple, lambda inner: st.one_of(
        st.tuples(fn_name, call_args(inner)).map("".join),
        st.tuples(ident, call_args(inner)).map(lambda t: "-" + "".join(t)),
        placeable,
    ), max_leaves=4)


text = st.lists(st.sampled_from(["a", "b", " ", "\u00e9", "\u65e5", ".", "*", "[", "-", "$"]), min_size=1,
                max_size=6).map("".join).filter(lambda s: s.strip() != "")


def patterns(depth):
    if depth == 0:
        elements = text
    else:
        elements = st.one_of(text, placeables(depth - 1))
    line = st.lists(elements, min_size=1, max_size=3).map("".join)
    return st.lists(line, min_size=1, max_size=3).map(lambda ls: ls[0] + "".join("\n    " + l for l in ls[1:]))


def placeables(depth):
    inner = st.deferred(lambda: placeables(depth - 1)) if depth > 0 else st.nothing()
    expr = inline_exprs(inner)
    variant_key = st.one_of(ident, number)
    variants = st.lists(st.tuples(variant_key, patterns(depth)), min_size=1, max_size=3).flatmap(
        lambda vs: st.integers(0, len(vs) - 1).map(
            lambda d: "\n".join(("  *" if i == d else "   ") + f"[{k}] {p}" for i, (k, p) in enumerate(vs))))
    select = st.tuples(expr, variants).map(lambda t: f"{{ {t[0]} ->\n{t[1]}\n}}")
    return st.one_of(expr.map(lambda e: "{ " + e + " }"), select) if depth > 0 else expr.map(lambda e: "{" + e + "}")


comment = st.tuples(st.sampled_from(["#", "##", "###"]), st.lists(text, max_size=2)).map(
    lambda t: "\n".join(t[0] + (" " + l if l else "") for l in (t[1] or [""])))
attribute = st.tuples(ident, patterns(1)).map(lambda t: f"\n    .{t[0]} = {t[1]}")
message = st.tuples(ident, st.one_of(st.none(), patterns(2)), st.lists(attribute, max_size=2)).map(
    lambda t: f"{t[0]} = {t[1] or ''}" + "".join(t[2]))
term = st.tuples(ident, patterns(2), st.lists(attribute, max_size=1)).map(lambda t: f"-{t[0]} = {t[1]}" + "".join(t[2]))
entry = st.one_of(message, term, comment, st.tuples(comment, message).map("\n".join))
catalog = st.lists(st.tuples(entry, st.sampled_from(["\n", "\n\n"])), max_size=4).map(
    lambda es: "".join(e + sep for e, sep in es)).flatmap(
    # The reference splits a block of bare "#" lines ended by CR LF into one comment per line.
    lambda text: st.sampled_from([text] if re.search(r"(^|\n)#+\n", text) else [text, text.replace("\n", "\r\n")]))

SPECIAL = ["{", "}", "[", "]", "*", ".", "$", "-", "=", "\n", " ", '"', "\\", "#", "(", ")", ":", ","]


@st.composite
def mutated(draw):
    src = draw(catalog)
    for _ in range(draw(st.integers(0, 2))):
        i = draw(st.integers(0, len(src)))
        if draw(st.booleans()) and i < len(src):
            src = src[:i] + src[i + 1:]
        else:
            src = src[:i] + draw(st.sampled_from(SPECIAL)) + src[i:]
    # A mutation can make a bare "#" line ended by CR LF, which the reference splits (see `catalog`).
    assume(not re.search(r"(^|\n)#+\r\n", src))
    # The reference refuses a comment line without a line end at the very end.
    return src if src.endswith("\n") or not src else src + "\n"


SETTINGS = settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@SETTINGS
@given(catalog)
def test_generated_catalogs_agree(native, source):
    ours = native.fluent(source)
    assert oracle.native_shape(ours) == oracle.reference_shape(source), ours


@SETTINGS
@given(mutated())
def test_mutated_catalogs_agree(native, source):
    assert oracle.native_shape(native.fluent(source)) == oracle.reference_shape(source)


@SETTINGS
@given(st.text(alphabet=st.sampled_from(SPECIAL + ["a", "B", "1", "\u00e9", "\r"]), max_size=40))
def test_any_text_gives_a_tree_or_one_error(native, source):
    out = native.fluent(source)
    if "error" in out:
        assert 0 <= out["start"] < out["end"] <= len(source.encode()) + 1


# ---- nesting ----

def nested(depth):
    return "k = " + "{" * depth + "$x" + "}" * depth + "\n"


def test_nesting_bound(native):
    assert "body" in native.fluent(nested(100))
    assert native.fluent(nested(101)) == {
        "error": "Expressions are nested more than 100 levels deep", "start": 104, "end": 105}
    calls = "k = { " + "F(" * 99 + "1" + ")" * 99 + " }\n"
    assert "body" in native.fluent(calls)
    deeper = "k = { " + "F(" * 100 + "1" + ")" * 100 + " }\n"
    assert native.fluent(deeper) == {
        "error": "Expressions are nested more than 100 levels deep", "start": 6 + 2 * 99 + 1, "end": 6 + 2 * 99 + 2}


def test_deep_select_nesting(native):
    depth = 100
    src = "k = " + "{ $x ->\n *[a] " * depth + "v" + "\n}" * depth + "\n"
    assert "body" in native.fluent(src)
    src = "k = " + "{ $x ->\n *[a] " * (depth + 1) + "v" + "\n}" * (depth + 1) + "\n"
    assert native.fluent(src)["error"] == "Expressions are nested more than 100 levels deep"


def test_very_deep_input_is_refused_without_crashing(native):
    out = native.fluent("k = " + "{" * 100000)
    assert out == {"error": "Expressions are nested more than 100 levels deep", "start": 104, "end": 105}
    out = native.fluent("k = { " + "F(" * 100000)
    assert out["error"] == "Expressions are nested more than 100 levels deep"


# ---- text values where lines open with a placeable ----

def _text_values(elements, text_of):
    """Texts merged across adjacent text elements; None for each placeable."""
    out = []
    for el in elements:
        t = text_of(el)
        if t is not None and out and out[-1] is not None:
            out[-1] += t
        else:
            out.append(t)
    return out


@pytest.mark.parametrize("source", [
    "m =\n    { $s }\n      after\n",
    "m = x\n    { $s } y\n        z\n",
    "m =\n        { $s }\n    z\n",
    "m =\n    a\n        { $s }\n",
    "m = { $s }\n        { $t }\n    z\n",
    "m =\n    {$s}\n\n      {$t}\n",
    "m = { $n ->\n   *[a]\n        {$s}\n      x\n}\n",
])
def test_indentation_before_a_placeable_counts(native, source):
    # It takes part in the common indentation, and what is left of it is text.
    from fluent.syntax import FluentParser, ast
    ours = native.fluent(source)["body"][0]["value"]
    theirs = FluentParser().parse(source).body[0].value.elements
    assert _text_values(ours, lambda e: e["value"] if e["type"] == "Text" else None) == _text_values(
        theirs, lambda e: e.value if isinstance(e, ast.TextElement) else None)
