"""compile_template over templates built from the model classes."""
import pytest
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust
from compile_support import (Call, Kind, attr, calls, compile_template, expr, node, run, run_template,
                             template, text, tok, tp, TE)


def body_line(code):
    head, body, tail, end = code.split("\n")
    assert (head, tail, end) == ("def generate_template():", "    return body", "")
    assert body.startswith("    body = ")
    return body[len("    body = "):]


# ---- the binding ----

def test_signature_and_docstring():
    f = compile_template
    assert f.__text_signature__ == "(template, lang=None)"
    assert f.__doc__.startswith("Compile a parsed Template AST into host-language source code.\n\n"
                                "For Python (the default), the output is a `generate_template()` function\n")
    assert f.__doc__.endswith("- ValueError: If compilation fails or an unknown language is specified.")


@pytest.mark.parametrize("args, kwargs, name", [
    ((), {}, "template"),
    ((42,), {}, "template"),
    ((tp.Text(tok("x")),), {}, "template"),
    ((), {"lang": "python"}, "template"),
    ((template(),), {"lang": 3}, "lang"),
    ((template(), b"python"), {}, "lang"),
    ((42,), {"lang": 3}, "template"),       # the template is checked first
    ((42, "perl"), {}, "template"),
])
def test_argument_errors_name_the_argument(args, kwargs, name):
    with pytest.raises(TypeError, match=name):
        compile_template(*args, **kwargs)


def test_template_by_keyword_or_position():
    t = template([text("x")])
    assert compile_template(template=t) == compile_template(t, lang="python") == compile_template(t, None)


@pytest.mark.parametrize("lang", ["perl", "Python", "py", "JS", " python", ""])
def test_unknown_language_wins_over_compile_errors(lang):
    broken = template([node("vl-raw", body=[expr("x", ["x"])])])
    with pytest.raises(ValueError, match=r"^Unknown language: '" + lang + r"'\. Supported: python, js, php, go, rust$"):
        compile_template(broken, lang)


def test_compile_error_kinds_and_prefix():
    broken = template([node("vl-raw", body=[expr("x", ["x"])])])
    with pytest.raises(ValueError) as info:
        compile_template(broken)
    assert str(info.value) == "Compile error: Internal error: parsed Velmo syntax reached a <vl-raw> body"
    both = template([node("vl-element", [attr("is", "a"), attr("vl-is", "b")])])
    with pytest.raises(SyntaxError) as info:
        compile_template(both)
    assert info.value.args[0] == "Compile error: <vl-element> accepts either 'is' or 'vl-is', not both"


RAW_ERROR = (ValueError, "Internal error: parsed Velmo syntax reached a <vl-raw> body")
BAD_RAW = node("vl-raw", body=[expr("x", ["x"])])
META = attr("#vl-other", kind=Kind.Meta)
BARE_FOREIGN = attr("title", foreign=[tp.ForeignSourcePart(tok("{x}", 20), "p")])


# The first failure in compile order is reported: siblings in order; a
# node's attributes before its children; an element's metadata before its
# body; a component's children before its metadata; the is/vl-is clash first.
@pytest.mark.parametrize("elements, error", [
    ([node("vl-element", [attr("is", "a"), attr("vl-is", "b"), META], [BAD_RAW])],
     (SyntaxError, "<vl-element> accepts either 'is' or 'vl-is', not both")),
    ([node("vl-component", [attr("is", "a"), attr("vl-is", "b")], [BAD_RAW])],
     (SyntaxError, "<vl-component> accepts either 'is' or 'vl-is', not both")),
    ([node("vl-element", [attr("is", "my tag")], [BAD_RAW])],
     (SyntaxError, '<vl-element>: "my tag" is not a valid HTML tag name')),
    ([node("vl-element", [attr("is", "br")], [BAD_RAW])],
     (SyntaxError, "<vl-element>: void element 'br' cannot have children")),
    ([node("vl-if", [META], [BAD_RAW])],
     (ValueError, "Internal error: '#vl-*' attribute '#vl-other' reached ordinary attribute compilation")),
    ([node("vl-if", [], [text("ok")]), node("vl-else", [META], [])],
     (ValueError, "Internal error: '#vl-*' attribute '#vl-other' reached ordinary attribute compilation")),
    ([node("vl-if", [], [BAD_RAW]), node("vl-else", [META], [])], RAW_ERROR),
    ([node("div", [BARE_FOREIGN, META], [BAD_RAW])],  # a verbatim start tag: split first
     (ValueError, "Internal error: foreign source 20..23 does not fit token 0..5")),
    ([node("vl-card", [BARE_FOREIGN, META], [BAD_RAW])],
     (ValueError, "Internal error: foreign attribute 'title' has no value")),
    ([node("div", [attr(":vl-x", "1"), META], [BAD_RAW])],
     (ValueError, "Internal error: unexpected '#vl-*' attribute '#vl-other' reached the compiler "
                  "(the parser accepts only '#vl-key' and '#vl-ignore')")),
    ([node("vl-card", [META], [BAD_RAW])], RAW_ERROR),
    ([node("vl-card", [META, attr("#vl-other", kind=Kind.Meta)])],
     (ValueError, "Internal error: unexpected '#vl-*' attribute '#vl-other' on component tag")),
    ([node("vl-slot", [META], [BAD_RAW])],
     (ValueError, "Internal error: '#vl-*' attribute '#vl-other' reached ordinary attribute compilation")),
    ([node("vl-fill", [], [BAD_RAW]), node("vl-element", [attr("is", "a"), attr("vl-is", "b")])], RAW_ERROR),
])
def test_first_error_in_compile_order_wins(elements, error):
    kind, message = error
    with pytest.raises((ValueError, SyntaxError)) as info:
        compile_template(template(elements))
    assert type(info.value) is kind
    assert info.value.args == ("Compile error: " + message,)


def test_input_is_unchanged_and_output_repeatable():
    t = template([node("p", [attr("vl-if", "ok", Kind.Expression, ["ok"])], [text("A")]),
                  node("vl-card", [attr("#vl-ignore", kind=Kind.Meta)])])
    before = repr(t)
    first = compile_template(t)
    assert compile_template(t) == first
    assert repr(t) == before


# ---- output text ----

@pytest.mark.parametrize("elements, expected", [
    ([], "[]"),
    ([text("Hi "), expr(" name ", ["name"], 3), text("!")],
     '["""Hi """, ExprNode(source, (3, 13,), """ name """, ("name",)), """!""",]'),
    ([expr("a + a", ["a", "a"])], '[ExprNode(source, (0, 9,), """a + a""", ("a", "a",)),]'),
    ([text("a"), node("vl-raw", body=[text("<b>")]), text("b"), node("vl-raw"), text("c")], '["""a<b>bc""",]'),
    ([node("a", [attr("href", "/x"), attr("hidden")], [text("go")])], r'["""<a href=\"/x\" hidden>go</a>""",]'),
    ([node("input", [attr("value", "")])], '["""<input value/>"""' + ",]"),
    ([node("div")], '["""<div></div>""",]'),
    ([node("p", [attr("#vl-ignore", kind=Kind.Meta)], [text("x")])], r'["""<p data-velmo-morph=\"ignore\">x</p>""",]'),
    ([node("vl-card", [attr("title", "x")])],
     '[ComponentNode(source, (0, 9,), (StaticHtmlAttr(source, (0, 9,), """title""", """x""", ()),), [], (), '
     '"""card""", False),]'),
    ([node("vl-card", [attr("#vl-ignore", kind=Kind.Meta)])],
     '[ComponentNode(source, (0, 9,), (), [], (), """card""", False, ("range", ("morph", "ignore",),)),]'),
    ([node("vl-slot", [], [text("x")]), node("vl-fill")],
     '[SlotNode(source, (0, 20,), (), ["""x""",], (), ()), FillNode(source, (0, 9,), (), [], (), ()),]'),
])
def test_exact_output(elements, expected):
    assert body_line(compile_template(template(elements))) == expected


def test_text_escapes_and_line_breaks():
    code = compile_template(template([text('say """hi""" \\"\r\n\tü')]))
    assert body_line(code.replace('\n\t', '\\n\\t', 1)) == r'["""say \"\"\"hi\"\"\" \\\"\r\n\tü""",]'
    assert run(code) == ['say """hi""" \\"\r\n\tü']


# ---- mended faults ----

INJECTION = 'x", __import__("os").system("exit 3"), "'


@pytest.mark.parametrize("name", [
    INJECTION,
    INJECTION.replace('"', "\uff02"),     # full-width quotes become " under NFKC
    "a\uff3c",                            # full-width backslash becomes a backslash
    "tail\\",
    "nul\x00byte",
    "line\nbreak\r\x1b\x7f",
])
def test_names_are_real_string_literals(name):
    # Introduced names (a fill's fallback binding among them) and used names
    # reach the output as double-quoted names after NFKC.
    t = template([node("vl-fill", [attr("fallback", name)], [text("x")], used=[name], introduced=[name]),
                  expr("x", [name])])
    import unicodedata
    normal = unicodedata.normalize("NFKC", name)
    fill, expression = run_template(t)
    assert fill.args[4] == (normal,) and fill.args[5] == (normal,)
    assert expression.args[3] == (name,)


def test_identifier_names_render_unchanged():
    code = compile_template(template([expr("x", ["näme_1", "x"])]))
    assert '("näme_1", "x",)' in code


@pytest.mark.parametrize("content", ["\x00", "a\x00b\x00", "\r", "\\\x00", '"\x00"'])
def test_nul_and_carriage_returns_round_trip(content):
    t = template([text(content), node("p", [attr("title", content)], [text(content)])])
    (value,) = run_template(t)
    assert value == content + '<p title="' + content + '">' + content + "</p>"


# The model's constructors copy their arguments, so a tree built from Python
# costs the square of its depth; the C++ tests go to 100,000 levels.
def test_deep_nesting_compiles():
    depth = 2000
    t = template([text("x")])
    for _ in range(depth):
        t = template([TE.Node(tp.Node.WithBody(tp.HtmlStartTag(tok("<div>"), tok("div", 1), [], False, []),
                                               tp.HtmlEndTag(tok("</div>"), tok("div", 2), []), t,
                                               [], [], [], False))])
    (value,) = run_template(t)
    assert value == "<div>" * depth + "x" + "</div>" * depth


def test_deep_calls_compile_without_crashing():
    t = template([text("x")])
    for _ in range(2000):
        t = template([TE.Node(tp.Node.WithBody(tp.HtmlStartTag(tok("<vl-slot>"), tok("vl-slot", 1), [], False, []),
                                               tp.HtmlEndTag(tok("</vl-slot>"), tok("vl-slot", 2), []), t,
                                               [], [], [], False))])
    code = compile_template(t)
    assert code.count("SlotNode(") == 2000


# ---- properties ----

texts = st.text(st.characters(exclude_categories=("Cs",)), max_size=40)


@settings(max_examples=300, deadline=None)
@given(st.lists(texts, min_size=1, max_size=4), texts)
def test_any_text_and_names_survive(pieces, name):
    elements = []
    for i, piece in enumerate(pieces):
        elements.append(text(piece))
        elements.append(expr(piece, [name]))
    values = run_template(template(elements))
    strings = [v for v in values if isinstance(v, str)]
    exprs = [v for v in values if isinstance(v, Call)]
    assert "".join(strings) == "".join(pieces)
    assert [e.args[2] for e in exprs] == pieces
    assert all(e.args[3] == (name,) for e in exprs)


@pytest.mark.parametrize("name, depth", [("vl-if", 45), ("vl-if", 300), ("vl-card", 120), ("vl-slot", 200)])
def test_deeply_nested_calls_stay_valid_python(name, depth):
    # Past the interpreter's bracket nesting limit the output assigns deep
    # subtrees to temporaries; the built structure is the same.
    t = template([text("x")])
    for _ in range(depth):
        t = template([node(name, body=[text("a"), *t.elements, node("vl-x")])])
    code = compile_template(t)
    assert code.count("\n") == 3 or depth * 2 >= 190
    values = run(code)
    for level in range(depth):
        (call,) = values
        assert call.callee == {"vl-if": "IfNode", "vl-card": "ComponentNode", "vl-slot": "SlotNode"}[name]
        children = call.args[1][0][2] if name == "vl-if" else call.args[3]
        if level < depth - 1:
            assert children[0] == "a" and children[2].callee == "ComponentNode"
            values = [children[1]]
        else:
            assert children[0] == "ax" and children[1].callee == "ComponentNode"


@pytest.mark.parametrize("lang, message", [
    ("go", "Go code generation is not yet implemented"),
    ("php", "PHP code generation is not yet implemented"),
    ("js", "JavaScript code generation is not yet implemented"),
    ("javascript", "JavaScript code generation is not yet implemented"),
    ("rust", "Rust code generation is not yet implemented"),
])
def test_other_languages_refuse_after_a_clean_compile(lang, message):
    with pytest.raises(ValueError) as info:
        compile_template(template([text("x")]), lang)
    assert str(info.value) == "Compile error: " + message
    broken = template([node("vl-raw", body=[expr("x", ["x"])])])
    with pytest.raises(ValueError, match="reached a <vl-raw> body"):
        compile_template(broken, lang)
