"""The Python expression parser and source generator against CPython's `ast`.

For every accepted source: the dump, every node's byte range, the generated
text (equal to `ast.unparse`) and the round trip (the generated text parses to
the same tree) must agree with the host interpreter. Rejections must agree too.
"""
import os
import pathlib
import random
import re
import unicodedata
import warnings

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import oracle
from corpus import stdlib_expressions

warnings.simplefilter("ignore", SyntaxWarning)
warnings.simplefilter("ignore", DeprecationWarning)


def _unicode_version_gap(dump):
    """The host's dump with characters its older Unicode database leaves unassigned
    written as themselves, the way our newer database prints them."""
    def unescape(m):
        if m.group(1):
            return m.group(1)  # an escaped backslash
        c = chr(int(m.group(2) or m.group(3), 16))
        return c if unicodedata.category(c) == "Cn" else m.group(0)
    return re.sub(r"(\\\\)|\\u([0-9a-f]{4})|\\U([0-9a-f]{8})", unescape, dump)


def mismatch(platform, source, *, check_unparse=True, modern_fstrings=False):
    """None when we agree with the host `ast` on `source`, else a description."""
    ours = platform.analyze(source)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        theirs = oracle.analyze(source, inside_fstrings=False)
    if modern_fstrings and ours["ok"] and not theirs["ok"] and "f'" in source:
        return None  # the 3.12 f-string grammar accepts more than the host does
    if ours["ok"] != theirs["ok"]:
        return f"accept: ours {ours.get('error') or 'accepted'} / ast {theirs.get('error') or 'accepted'}"
    if not ours["ok"]:
        return None
    ours_dump, their_dump = ours["dump"], theirs["dump"]
    if "JoinedStr" in ours_dump:
        # Since 3.12 a u-prefixed part of an f-string keeps its kind.
        ours_dump = ours_dump.replace(", kind='u'", "")
        their_dump = their_dump.replace(", kind='u'", "")
    if ours_dump != their_dump and _unicode_version_gap(their_dump) != ours_dump:
        return f"dump: ours {ours['dump']} / ast {theirs['dump']}"
    if len(ours["ranges"]) != len(theirs["ranges"]):
        return "range count"
    for mine, expected in zip(ours["ranges"], theirs["ranges"]):
        if expected[1] is not None and mine != expected:
            return f"range: ours {mine} / ast {expected}"
    if ours["unparse"] is None:
        return f"unparse failed: {ours.get('unparse_error')}"
    has_fstring = "JoinedStr" in ours["dump"]
    # Where the host's own text does not parse back to the tree (an identifier
    # that normalises to a keyword), only the round trip below is asked of ours.
    host_round_trips = oracle.dump_of(theirs["unparse"]) == theirs["dump"]
    if (check_unparse and not has_fstring and host_round_trips and ours["unparse"] != theirs["unparse"]
            and ours["unparse"] != _unicode_version_gap(theirs["unparse"])):
        return f"unparse: ours {ours['unparse']!r} / ast {theirs['unparse']!r}"
    redump = oracle.dump_of(ours["unparse"])
    if not has_fstring and redump != ours["dump"] and (redump is None or _unicode_version_gap(redump) != ours["dump"]):
        return f"round trip: {ours['unparse']!r}"
    return None


ACCEPTED = [
    # operators, precedence and associativity
    "a + b * c - d / e // f % g @ h", "a ** b ** c", "-a ** -b", "(-a) ** b", "a << b >> c & d ^ e | f",
    "~a + +b - -c", "not a and not b or c", "a or b or not c", "(a or b) and c", "a and (b and c)",
    "a < b <= c > d >= e == f != g in h not in i is j is not k", "(a < b) < c", "await x ** 2", "-(await x)",
    "a if b else c if d else e", "(a if b else c) if d else e", "lambda: (yield)", "x if (y := 1) else z",
    "(x := 1)", "(x := a + b)", "[y := f(x), y ** 2]", "f(x := 1)", "a[x := 1]", "a[b:c:d]", "a[:]", "a[::]",
    "a[1:2, ::3, ...]", "a[(b := 1):]", "a[b:(c := 2)]", "a[*b]", "a[*b, c]", "a[b,]", "a[()]", "a.b.c(d)[e].f", "1 .real", "1.5.real", "1..real",
    "f(*a, *b, c=1, **d, e=2)", "f(a)(b)(c)", "f(x for x in y)", "f(a, b=1, *c, **d)", "f(**a, b=1)",
    # displays and comprehensions
    "()", "(1,)", "1, 2", "1,", "(1, *a, 2)", "[]", "[1, *a]", "{}", "{1: 2, **a, 3: 4}", "{**a}", "{1, *a}",
    "[x for x in y if x if not x]", "{x for x, in y}", "{k: v for k, v in items}", "(x for x in y for z in x)",
    "[x async for x in y]", "[(a, b) for [a, b] in c]", "[a for a.b in c]", "[a for a[0] in c]", "[a for *a, b in c]",
    "(*a, b)", "[*a, *b]", "{**a, **b}",
    # lambdas
    "lambda x, /, y=1, *a, z, **k: 0", "lambda *, a: a", "lambda *a, b=1, **c: a", "lambda a=1, /: a",
    "lambda a, b=2, /, c=3, *, d, e=5: 0", "lambda **k,: k", "lambda x: lambda y: x + y",
    # literals
    "0", "00", "0_0", "1_000_000", "0xDEAD_beef", "0o17", "0b1010", "0XFF", "123456789012345678901234567890",
    "0x" + "f" * 40, "1.5", "1.", ".5", "1e10", "1E-5", "1_0.0_1e+1_0", "1e16", "1e15", "1e-5", "1e-4", "1e309",
    "1e309j", "2j", "1.5J", "0j", "1e16j", "0.1", "1/3", "3.141592653589793", "5e-324", "1.7976931348623157e308",
    "'a'", '"a"', "'''a'''", '"""a\nb"""', "'a' 'b'", "u'a' 'b'", "'a' u'b'", "r'\\d'", "R'\\n'", "b'\\x00\\xff'",
    "rb'\\d'", "Br'x'", "b'a' b'b'", "'\\n\\t\\r\\\\'", "'\\x41\\101\\u0041\\U00000041\\N{LATIN SMALL LETTER A}'",
    "U'a'", "U'a' 'b'", "'\\N{LF}'", "'\\N{byte order mark}'",
    "'\\N{CJK UNIFIED IDEOGRAPH-04E00}'", "'\\N{cjk compatibility ideograph-f900}'",
    "'\\ud800'", "'\\udfff\\ud800'", "'\\0'", "'\\777'", "b'\\777'", "'\\q'", "'it''s'", "\"it's\"", "'say \"hi\"'",
    "'both \\' and \"'", "'\\x7f\\x80\\xa0\\xad'", "'\\u200b\\u2028'", "'\\U0001F600'", "'é'", "'\\N{bullet}'",
    "'a\\\nb'", "True", "False", "None", "...", "f'a{b}c'", "f'{a!r:>{w}}'", "f'{x=}'", "f'{x = !s:^10}'",
    "f'{{}}'", "f'{x:}'", "f'a' 'b' f'{c}'", "F'{x}' u'y'", "rf'\\d{x}'", "f'''{x}\n'''", "f'{x!a}'",
    "f'{ {1: 2}[1] }'", "f'{3.14:.2f}'", "f'{x:{y}.{z}}'",
    # names, keywords as attributes, soft keywords, unicode
    "match", "case", "_", "type", "a.match", "ｆｏｏ", "ℌ", "x·y", "é", "µ", "ﬁ", "a.ｂ", "x\u0300",
    # identifiers that normalise to keywords: the generated text must not spell them in ASCII
    "𝐍one", "x.𝐓rue", "f(𝐢f=1)", "lambda 𝐍one, /, *𝐟or, 𝐢n=1, **𝐰ith: 𝐍one", "[𝐲ield for 𝐲ield in x]",
    # layout
    "x\n", "\nx", "x # comment", "(\n x\n # c\n + y\n)", "x \\\n + y", "a\r\n", "(a\r\n+b)", "\fx",
    "(a\n)", "[\n1,\n2,\n]", "x\n\n", "x\n# c\n", "\\\nx", "\\\n#c\nx", "\\\n\nx", "x+\\\n y",
    # await, yield
    "await x", "await x.y()", "(yield)", "(yield x)", "(yield x, y)", "(yield from x)", "(yield *a, b)",
]

REJECTED = [
    "", " ", "x y", "a b c", "1 +", "+", "(", ")", "[1, 2", "{1: 2", "(a]", "x = 1", "x += 1", "x;", "a; b",
    "f(a=1, b)", "f(**a, b)", "f(**a, *b)", "f(x for x in y, z)", "f(z, x for x in y)", "f(a.b=1)", "f(True=1)",
    "f(a, *)", "*a", "*a, b", "(*a)", "[*a for a in b]", "{**a for a in b}", "{a: b, c}", "x := 1", "(a.b := 1)",
    "a[b := 1 : 2]", "lambda a=1, b: 0", "lambda *: 0", "lambda *, **k: 0", "lambda **k, a: 0", "lambda /: 0",
    "lambda a, /, /: 0", "lambda *a, *b: 0", "lambda *a=1: 0", "lambda (a): 0", "[x for 1 in y]",
    "[x for f() in y]", "[x for a + b in y]", "[x for x in y if z else w]", "yield x", "await", "not",
    "01", "1_", "1__0", "0b2", "0o8", "0x", "0xg", "1e", "1e+", "1.real", "1_e5", "09", "0_7",
    "'abc", '"abc', "'''abc", "'a\nb'", "b'é'", "'a' b'b'", "f'{'", "f'}'", "f'{}'", "f'{ }'", "f'{x!}'",
    "f'{x!z}'", "f'{x!r=}'", "f'{lambda x: 1}'", "'\\x4'", "'\\U00110000'", "'\\N{hangul syllable ga}'",
    "'\\N{CJK UNIFIED IDEOGRAPH-4e00}'", "'\\N{TANGUT IDEOGRAPH-17000}'", "'\\N{no such name}'", "'\\N'",
    "$", "?", "a ! b", "a <> b", "€", "x€", "\ufeffx", " x", "x\n y", "x\n ", "b\n\\\n", "b\n \\\n", "\\\n x", " \\\nx", "\\\n\\\n  x", "\x00", "a\x00",
    "if", "def", "class", "import x", "x if y", "True.x = 1", "a.1", "a.(b)", "@a", "a @", "->",
    "(x for x in y", "[x for x in]", "{x for}", "lambda: x = 1", "(yield) = 1", "f(**)", "f(*)",
    "1" * 4301, "a[]",
]


@pytest.mark.parametrize("source", ACCEPTED + REJECTED)
def test_agrees_with_the_host_ast(platform, source):
    assert mismatch(platform, source) is None


def test_the_tables_mean_what_they_say():
    for source in ACCEPTED:
        assert oracle.dump_of(source) is not None, source
    for source in REJECTED:
        assert oracle.dump_of(source) is None, source


def test_standard_library_corpus(platform):
    """Every maximal expression of the standard library (a fixed sample unless VELMO_FULL_CORPUS=1)."""
    corpus = stdlib_expressions()
    if not os.environ.get("VELMO_FULL_CORPUS"):
        corpus = corpus[::40]
    failures = []
    for source in corpus:
        problem = mismatch(platform, source)
        if problem:
            failures.append((source, problem))
    assert failures == [], f"{len(failures)} of {len(corpus)} disagree; first: {failures[:5]}"


# A small grammar of valid expressions for the hypothesis property.
NAMES = st.sampled_from(["a", "b", "x", "y", "é", "_", "match", "ｆ"])
NUMBERS = st.one_of(
    st.integers(min_value=0, max_value=10**30).map(str),
    st.floats(min_value=0, allow_nan=False, allow_infinity=False).map(repr),
    st.integers(min_value=0, max_value=2**70).map(hex),
    st.sampled_from(["1j", "0.5j", "1e309", "1_0", "0o7", "0b1"]),
)
# Characters the host's Unicode database knows (ours is newer: printable-ness of
# later additions differs, which would only measure the version gap).
KNOWN_CHARS = st.characters().filter(lambda c: unicodedata.category(c) != "Cn")
STRINGS = st.one_of(st.text(KNOWN_CHARS, max_size=8).map(repr), st.binary(max_size=6).map(repr))
ATOMS = st.one_of(NAMES, NUMBERS, STRINGS, st.sampled_from(["True", "None", "...", "()", "[]", "{}"]))
BINARY = ["+", "-", "*", "/", "//", "%", "@", "**", "<<", ">>", "&", "|", "^", " and ", " or ", " < ", " == ",
          " is not ", " not in ", " in ", " >= "]


def _compound(inner):
    return st.one_of(
        st.tuples(inner, st.sampled_from(BINARY), inner).map(lambda t: f"{t[0]} {t[1].strip()} {t[2]}"),
        st.tuples(st.sampled_from(["-", "+", "~", "not ", "await "]), inner).map(lambda t: f"{t[0]}{t[1]}"),
        inner.map(lambda e: f"({e})"),
        st.lists(inner, max_size=3).map(lambda xs: "[" + ", ".join(xs) + "]"),
        st.lists(inner, max_size=3).map(lambda xs: "(" + ", ".join(xs) + ",)"),
        st.lists(inner, min_size=1, max_size=3).map(lambda xs: "{" + ", ".join(xs) + "}"),
        st.tuples(inner, inner).map(lambda t: f"{{{t[0]}: {t[1]}}}"),
        st.tuples(inner, inner, inner).map(lambda t: f"{t[0]} if {t[1]} else {t[2]}"),
        st.tuples(inner, NAMES).map(lambda t: f"{t[0]}.{t[1]}"),
        st.tuples(inner, st.lists(inner, max_size=3)).map(lambda t: f"{t[0]}(" + ", ".join(t[1]) + ")"),
        st.tuples(inner, inner).map(lambda t: f"{t[0]}[{t[1]}]"),
        st.tuples(inner, st.one_of(st.just(""), inner), st.one_of(st.just(""), inner)).map(lambda t: f"{t[0]}[{t[1]}:{t[2]}]"),
        st.tuples(inner, NAMES, inner).map(lambda t: f"[{t[0]} for {t[1]} in {t[2]}]"),
        st.tuples(NAMES, inner).map(lambda t: f"(lambda {t[0]}: {t[1]})"),
        st.tuples(NAMES, inner).map(lambda t: f"({t[0]} := {t[1]})"),
        st.tuples(inner, inner).map(lambda t: f"f'{{{t[0]}}}x{{{t[1]}!r}}'"),
    )


EXPRESSIONS = st.recursive(ATOMS, _compound, max_leaves=12)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(EXPRESSIONS)
def test_generated_expressions_agree(platform, source):
    assert mismatch(platform, source, modern_fstrings=True) is None


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=st.sampled_from(list("ab1.+-*()[]{}:,'\"fj=!<>\\\n #_ é")), max_size=20))
def test_arbitrary_text_agrees_on_acceptance(platform, source):
    ours = platform.analyze(source)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        theirs = oracle.dump_of(source)
    assert ours["ok"] == (theirs is not None), (ours, theirs)
    if ours["ok"]:
        assert ours["dump"] == theirs


DEEP = 100_000


@pytest.mark.parametrize(
    "source",
    [
        "(" * DEEP + "x" + ")" * DEEP,
        "[" * DEEP + "]" * DEEP,
        "{" * DEEP + "}" * DEEP,
        "-" * DEEP + "x",
        "not " * DEEP + "x",
        "~+" * DEEP + "x",
        "x" + ".a" * DEEP,
        "f" + "()" * DEEP,
        "x" + "[0]" * DEEP,
        "+".join(["a"] * DEEP),
        "**".join(["a"] * DEEP),
        " if a else ".join(["b"] * DEEP),
        "lambda: " * DEEP + "x",
        "await " * DEEP + "x",
        "f'{" * 1000 + "x" + "}'" * 1000,
        "f'{x:{" * 1000 + "y" + "}}'" * 1000,
        "a" + "," * 3 + "(" * DEEP,
    ],
    ids=lambda s: repr(s[:12]),
)
def test_deep_input_is_a_clean_error(platform, source):
    result = platform.analyze(source)
    assert result["ok"] is False
    assert result["error"]


@pytest.mark.parametrize(
    "source, expected",
    [
        # The error sits on the offending token, rendered with its byte range.
        ("(\na b\n)", "invalid syntax. Perhaps you forgot a comma? at byte range 4..5"),
        ("(\nx +\n)", "invalid syntax at byte range 6..7"),
        ("(a", "'(' was never closed at byte range 0..1"),
        ("a)", "unmatched ')' at byte range 1..2"),
        ("(a]", "closing parenthesis ']' does not match opening parenthesis '(' at byte range 2..3"),
        ("f(a=1, b)", "positional argument follows keyword argument at byte range 7..8"),
        ("01", "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers at byte range 0..2"),
        ("x€", "invalid character '€' (U+20AC) at byte range 1..4"),
        ("f'{x!z}'", "f-string: invalid conversion character 'z': expected 's', 'r', or 'a' at byte range 5..6"),
        ("[x for f() in y]", "cannot assign to function call at byte range 7..10"),
    ],
)
def test_error_texts_and_ranges(platform, source, expected):
    assert platform.analyze(source)["rendered"] == expected


MODERN = [
    # The 3.12 f-string grammar: nested quotes, backslashes and comments in fields, nested format specifiers.
    "f'{'a'}'", 'f"{"a" + f"{b}"}"', "f'{'\\n'.join(x)}'", "f'''{x # note\n}'''", "f'{x:{y:{z}}}'",
    "f'{1 +\n2}'", "f'{*x}'", "f'{x,y}'", "f'{x!r:{y}{z}}'", "f'a{x = !r:>{w}}'", "f'{x:=1}'", "f'{f'{f'{x}'}'}'",
    "f'\\N{BULLET}{x}'", "f'{x:\\n}'", "f'{1:{{}}}'", "f'{x:a{{b}}}'", "f'{x}' 'c' f'd{y}'", "'a' f'b{x}' u'c'",
    "f'{\"\\\"\"}'", "f'{x:}}}'", "f'{x!s:}'", "f'{{{x}}}'", "rf'\\{x}'", "f'\\{x}'", "f'''a\n{x}\nb'''",
    "f'{x:{y}}' f'{z}'", "f'{(lambda: 1)()}'", "f'{yield}'", "f\"{'''a'''}\"", "f'{x!r}' u'a'",
    "f'''{1+2 = # note\n  }'''",
    "f'{{' f'}}'", "f'{x:\\x41}'", "f''", "f'' ''", "f'{x}' ''", "f'{x}{y}'", "f'\\t{x}\\n'",
    # A literal ends after a \N{...} escape or a doubled brace when only line continuations follow.
    "f'{{\\\n'", "f'a}}\\\n{x}'", "f'''\\N{BULLET}\\\n\\\n'''", "f'''a\\N{BULLET}\\\nb'''", "rf'{{\\\n'",
]


def _random_fstrings(count, seed):
    """f-string text made of the pieces where the grammar has corners: quotes,
    doubled braces, fields, conversions, format specifiers, escapes, continuations."""
    rng = random.Random(seed)
    pieces = list("ab1+-*()[]{}:!=,'\"rsx\\\n #.>") + [
        "{x}", "{{", "}}", "f'", 'f"', "'''", "!r", ":>3", "=", "lambda", " if ", "\\N{BULLET}", "\\\n"]
    out = []
    for _ in range(count):
        body = "".join(rng.choice(pieces) for _ in range(rng.randint(1, 12)))
        quote = rng.choice(["'", '"', "'''"])
        out.append(rng.choice(["f", "rf", "F", "fR"]) + quote + body + quote)
    return out


def test_random_fstrings_against_a_newer_interpreter(platform, newer_oracle):
    sources = _random_fstrings(20_000, seed=5)
    expected = newer_oracle.run("analyze", sources)
    failures = []
    for source, theirs in zip(sources, expected):
        ours = platform.analyze(source)
        if ours["ok"] != theirs["ok"]:
            failures.append((source, "accept", ours.get("error"), theirs.get("error")))
        elif ours["ok"]:
            for key in ("dump", "ranges", "unparse"):
                if ours[key] != theirs[key]:
                    failures.append((source, key, ours[key], theirs[key]))
                    break
    assert failures == [], f"{len(failures)}: {failures[:5]}"


def test_modern_fstrings_against_a_newer_interpreter(platform, newer_oracle):
    expected = newer_oracle.run("analyze", MODERN)
    failures = []
    for source, theirs in zip(MODERN, expected):
        ours = platform.analyze(source)
        if ours["ok"] != theirs["ok"]:
            failures.append((source, "accept", ours.get("error"), theirs.get("error")))
            continue
        if not ours["ok"]:
            continue
        if ours["dump"] != theirs["dump"]:
            failures.append((source, "dump", ours["dump"], theirs["dump"]))
        elif ours["ranges"] != theirs["ranges"]:
            failures.append((source, "ranges", ours["ranges"], theirs["ranges"]))
        elif ours["unparse"] != theirs["unparse"]:
            failures.append((source, "unparse", ours["unparse"], theirs["unparse"]))
    assert failures == []
    # The generated text parses back to the same tree.
    generated = [platform.analyze(s)["unparse"] for s in MODERN]
    redumps = newer_oracle.run("dump", generated)
    # A u prefix on a part of an f-string cannot be written back.
    strip = lambda d: d.replace(", kind='u'", "")
    assert [strip(r) for r in redumps] == [strip(platform.analyze(s)["dump"]) for s in MODERN]


@pytest.mark.parametrize(
    "source, dump, unparse",
    [
        ("t'a{b}c'",
         "Expression(body=TemplateStr(values=[Constant(value='a'), Interpolation(value=Name(id='b', ctx=Load()), "
         "str='b', conversion=-1), Constant(value='c')]))",
         "t'a{b}c'"),
        ("t'{x!r:>{w}}'",
         "Expression(body=TemplateStr(values=[Interpolation(value=Name(id='x', ctx=Load()), str='x', conversion=114, "
         "format_spec=JoinedStr(values=[Constant(value='>'), FormattedValue(value=Name(id='w', ctx=Load()), "
         "conversion=-1)]))]))",
         "t'{x!r:>{w}}'"),
        # A field inside the format specifier only makes its text: no interpolation of its own.
        ("t'{x:{y=}}'",
         "Expression(body=TemplateStr(values=[Interpolation(value=Name(id='x', ctx=Load()), str='x', conversion=-1, "
         "format_spec=JoinedStr(values=[Constant(value='y='), FormattedValue(value=Name(id='y', ctx=Load()), "
         "conversion=114)]))]))",
         "t'{x:y={y!r}}'"),
        ("t'{x=}'",
         "Expression(body=TemplateStr(values=[Constant(value='x='), Interpolation(value=Name(id='x', ctx=Load()), "
         "str='x', conversion=114)]))",
         "t'x={x!r}'"),
        ("T'a' t'{b}'",
         "Expression(body=TemplateStr(values=[Constant(value='a'), Interpolation(value=Name(id='b', ctx=Load()), "
         "str='b', conversion=-1)]))",
         "t'a{b}'"),
        ("rt'\\d{x}'",
         "Expression(body=TemplateStr(values=[Constant(value='\\\\d'), Interpolation(value=Name(id='x', ctx=Load()), "
         "str='x', conversion=-1)]))",
         "t'\\\\d{x}'"),
        ("t'{t'{x}'}'",
         "Expression(body=TemplateStr(values=[Interpolation(value=TemplateStr(values=[Interpolation(value=Name(id='x', "
         "ctx=Load()), str='x', conversion=-1)]), str=\"t'{x}'\", conversion=-1)]))",
         "t'{t'{x}'}'"),
    ],
)
def test_template_strings(platform, source, dump, unparse):
    result = platform.analyze(source)
    assert result["ok"], result
    assert result["dump"] == dump
    assert result["unparse"] == unparse


@pytest.mark.parametrize(
    "source, ranges",
    [
        ("t'a{b}c'", [["TemplateStr", 0, 8], ["Constant", 2, 3], ["Interpolation", 3, 6], ["Name", 4, 5], ["Constant", 6, 7]]),
        ("t'{x!r:>{w}}'", [["TemplateStr", 0, 13], ["Interpolation", 2, 12], ["Name", 3, 4], ["JoinedStr", 6, 11],
                           ["Constant", 7, 8], ["FormattedValue", 8, 11], ["Name", 9, 10]]),
    ],
)
def test_template_string_ranges(platform, source, ranges):
    assert platform.analyze(source)["ranges"] == ranges


@pytest.mark.parametrize("source, unparse", [
    # The expression's text is part of the tree: it is written back as it was.
    ("t'{ x }'", "t'{ x }'"),
    ("t'{x = }'", "t'x = {x !r}'"),
    ("t'{(x)!r}'", "t'{(x)!r}'"),
    ("t'{x,y}'", "t'{x,y}'"),
    ("t'{ {1: 2} }'", "t'{ {1: 2} }'"),
    ("t'{x # note\n}'", 't"""{x # note\n}"""'),
    ("t'{t'{ y }'}' t'{z:{ w }}'", "t'{t'{ y }'}{z:{w}}'"),
])
def test_template_strings_round_trip(platform, source, unparse):
    result = platform.analyze(source)
    assert result["unparse"] == unparse
    assert platform.analyze(unparse)["dump"] == result["dump"]


@pytest.mark.parametrize("source, unparse", [
    # A NUL or CR in a format specifier is written as an escape: raw, the text
    # would not parse (NUL) or would read back as a line feed (CR).
    ("f'{x:\\x00}'", "f'{x:\\x00}'"),
    ("f'{x:a\\u0000{y}.{z}}'", "f'{x:a\\x00{y}.{z}}'"),
    ("f'{x:\\r}'", "f'{x:\\r}'"),
    ("f'{x:{y:\\r\\n}}'", "f'{x:{y:\\r\\n}}'"),
])
def test_format_specifier_control_characters_round_trip(platform, source, unparse):
    result = platform.analyze(source)
    assert result["unparse"] == unparse
    assert platform.analyze(unparse)["dump"] == result["dump"]


@pytest.mark.parametrize(
    "source",
    ["t'a' 'b'", "'a' t'b'", "t'a' f'b'", "b'a' t'b'", "bt'a'", "tf'a'", "ut'a'", "t'{}'", "t'{x!q}'", "t'}'"],
)
def test_template_string_errors(platform, source):
    assert platform.analyze(source)["ok"] is False


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=40))
def test_arbitrary_bytes_never_crash(platform, data):
    result = platform.analyze(data)
    if result["ok"]:
        assert result["unparse"] is not None
    else:
        assert result["start"] <= result["end"] <= len(data)


def test_debug_text_drops_comments_but_not_hashes_in_strings(platform):
    # 3.13 cuts the text at a '#' inside a string of the field as well; we keep the string.
    result = platform.analyze("f'''{'#' = }'''")
    assert result["dump"] == (
        "Expression(body=JoinedStr(values=[Constant(value=\"'#' = \"), "
        "FormattedValue(value=Constant(value='#'), conversion=114)]))"
    )
    result = platform.analyze("f'''{x = # note\n}'''")
    assert result["dump"].startswith("Expression(body=JoinedStr(values=[Constant(value='x = \\n'), ")


def test_newer_interpreters_standard_library(platform, newer_oracle):
    """The newer interpreter's own library uses the 3.12 f-string grammar: every
    node, range and generated text must match it (a sample unless VELMO_FULL_CORPUS=1)."""
    step = 1 if os.environ.get("VELMO_FULL_CORPUS") else 40
    result = newer_oracle.run("stdlib", library=str(platform.path), step=step)
    # U+14000 is assigned in our Unicode tables but not in the interpreter's.
    failures = [f for f in result["failures"] if "\\U00014000" not in f[0]]
    assert result["checked"] > 1000
    assert failures == [], f"{len(failures)} of {result['checked']}: {failures[:5]}"


def _every_character_name():
    """Every name the host knows, in the case written and in lower case, and
    every formal alias it accepts (control names, abbreviations, corrections)."""
    names = []
    for cp in range(0x110000):
        name = unicodedata.name(chr(cp), None)
        if name:
            names.append(name)
    aliases = pathlib.Path(__file__).resolve().parents[2] / "src" / "platform" / "python" / "name_aliases.inc"
    for alias in re.findall(r'^\{"([^"]+)", ', aliases.read_text(), re.M):
        try:
            unicodedata.lookup(alias)
        except KeyError:
            continue  # named by a newer Unicode than the host's
        names.append(alias)
    return names


def _host_knows(name):
    try:
        unicodedata.lookup(name)
        return True
    except KeyError:
        return False


def test_every_character_name_escape(platform):
    """`\\N{...}` agrees with the host for every name: computed Hangul and
    ideograph names (whose prefix and digits are case-sensitive), names in any
    case, and aliases that the Unicode library alone does not know."""
    names = _every_character_name()
    lowered = [n.lower() for n in names]
    known = [n for n in names + lowered if _host_knows(n)]
    failures = []
    for i in range(0, len(known), 500):
        chunk = known[i:i + 500]
        problem = mismatch(platform, "'" + "".join("\\N{" + n + "}" for n in chunk) + "'")
        if problem:
            failures += [n for n in chunk if mismatch(platform, "'\\N{" + n + "}'")]
    unknown = [n for n in lowered if not _host_knows(n)]
    assert len(unknown) > 10_000  # lower-case Hangul syllables and unified ideographs
    failures += [n for n in unknown if platform.analyze("'\\N{" + n + "}'")["ok"]]
    assert failures == []
