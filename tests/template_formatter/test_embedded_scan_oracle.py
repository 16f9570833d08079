"""The token scan of script and style bodies against real tokenizers: whenever
esprima (JavaScript) or tinycss2 (CSS) finds a string, template, comment or
regular expression across a line break, the scan must say so too. The scan may
say so where they find nothing (a division followed by a quote on its line):
about a third of the generated bodies without such a token."""
import pytest
from hypothesis import given, settings, strategies as st

import esprima
import tinycss2
from velmo_core._rust import template_formatter as tf

LINE_TERMINATORS = ("\n", "\r", "\u2028", "\u2029")
MULTILINE_KINDS = {"String", "Template", "RegularExpression", "BlockComment"}


def _scan_says_multiline(kind, body):
    # A body is handed out only when the scan finds nothing: seen through the plan.
    plan = tf.prepare_embedded_format(f"<{kind}>{body}</{kind}>")
    messages = [n[1] for n in plan.notices]
    return any("multiline whitespace-sensitive token" in m for m in messages)


def _esprima_multiline(body):
    # Only programs that parse: on others the tokenizer's guesses (a leading
    # slash read as division) are no truth to hold the scan to.
    try:
        esprima.parseScript(body)
        tokens = esprima.tokenize(body, {"comment": True})
    except Exception:
        return None
    return any(t.type in MULTILINE_KINDS and any(lt in t.value for lt in LINE_TERMINATORS) for t in tokens)


JS_PIECES = [
    "a", "b1", "return", "typeof", "x.return", "(", ")", "[", "]", "{", "}", ";", ",", "=", "+", "++", "-", "*",
    "/", "<", ">", "!", "?", ":", ".", "1", "2.5", " ", "\n", "\r\n", "\t",
    "'s'", '"d"', "'a\\\nb'", "'it\\'s'", "`t`", "`t\nu`", "`x ${a} y`", "`x ${'q'} y`", "`${a +\n b}`",
    "/r/g", "/[/]/", "/'/", "/* c */", "/* c\n d */", "// line\n", "a / b", "a / 'b'", "x = a / 2\n'y'",
]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(JS_PIECES), min_size=1, max_size=12).map("".join))
def test_javascript_scan_never_misses_a_multiline_token(body):
    if "{{" in body or "{#" in body or "</script" in body.lower():
        return
    truth = _esprima_multiline(body)
    if truth:
        assert _scan_says_multiline("script", body), body


ATOMS = ["a", "b1", "1", "2.5", "'s'", '"d"', "'a\\\nb'", "'it\\'s'", "`t`", "`t\nu`", "`x ${a} y`",
         "`x ${'q'} y`", "`${a +\n b}`", "`${ {k: 1}.k }`", "/r/g", "/[/]/", "/'/", "(a)", "a.b", "f(a, 'b')",
         "x.return", "a++", "typeof /\"/"]
OPERATORS = [" / ", "/", " + ", " * ", " - ", " < ", ", "]
GAPS = [" ", "\n", "\r\n", "\n  ", "\n/* c */\n", " /* c\n d */ ", " // line\n"]




def javascript_bodies():
    """Statements of a function body: strings, template literals with
    substitutions, regular expressions, divisions and comments."""
    expr = st.builds(lambda first, rest: first + "".join(op + atom for op, atom in rest), st.sampled_from(ATOMS),
                     st.lists(st.tuples(st.sampled_from(OPERATORS), st.sampled_from(ATOMS)), max_size=3))
    statement = st.one_of(
        expr.map(lambda e: f"v = {e};"),
        expr.map(lambda e: f"return {e};"),
        expr.map(lambda e: f"if ({e}) g();"),
        expr.map(lambda e: f"let w = {e}"),
    )
    return st.lists(st.tuples(statement, st.sampled_from(GAPS)), min_size=1, max_size=5).map(
        lambda items: "function f() {\n" + "".join(s + g for s, g in items) + "\n}")


@settings(max_examples=300, deadline=None)
@given(javascript_bodies())
def test_javascript_grammar_scan_never_misses_a_multiline_token(body):
    if "{{" in body:
        return
    if _esprima_multiline(body):
        assert _scan_says_multiline("script", body), body


HAND_WRITTEN_JS = [
    "let a = 'one\\\ntwo';",
    "let t = `a\n  b`;",
    "/* one\n two */",
    "function f() { return /'/.test(x); }\nlet s = 'q';",
    "let q = a / b + 'px';",
    "if (a) /x/.test(s)\nlet z = `\n`;",
    "x = y++ / 2;\nz = '\\\n';",
]


@pytest.mark.parametrize("body", HAND_WRITTEN_JS)
def test_hand_written_javascript(body):
    truth = _esprima_multiline(body)
    if truth:
        assert _scan_says_multiline("script", body)


CSS_PIECES = ["a", "{", "}", ":", ";", " ", "\n", "\r\n", "'s'", '"d"', "'a\\\nb'", "/* c */", "/* c\nd */",
              "\\\n", "\\'", "\f", "'x\fy'", "url(x)", "`", "@media", "color: red"]


def _tinycss2_multiline(body):
    nodes = tinycss2.parse_component_value_list(body, skip_comments=False)
    found = False

    def walk(items):
        nonlocal found
        for node in items:
            if node.type in ("string", "comment") and any(lt in node.value for lt in ("\n", "\r", "\f")):
                found = True
            if node.type == "error" and node.kind in ("bad-string",):
                found = True
            for attr in ("content", "arguments"):
                if getattr(node, attr, None):
                    walk(getattr(node, attr))

    walk(nodes)
    return found


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(CSS_PIECES), min_size=1, max_size=12).map("".join))
def test_css_scan_never_misses_a_multiline_token(body):
    if "{{" in body or "{#" in body or "</style" in body.lower():
        return
    if _tinycss2_multiline(body):
        assert _scan_says_multiline("style", body), body
