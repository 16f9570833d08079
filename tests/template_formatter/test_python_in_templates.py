"""format_template on the Python inside templates: expressions in braces,
expression attributes, vl-for clauses and vl-fill data patterns. Exact
outputs for the documented cases, and CPython as the independent check that
every rewrite keeps the syntax tree and the comments of each piece."""
import ast
import io
import pathlib
import sys
import tokenize
import warnings

import pytest

from velmo_core._rust import template_formatter as tf
from velmo_core._rust import template_parser as tp

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python_expr"))
import corpus  # noqa: E402

format_template = tf.format_template
TemplateFormatError = tf.TemplateFormatError


def fixed(src):
    out = format_template(src)
    assert format_template(out) == out, out
    return out


# ---- exact outputs

@pytest.mark.parametrize("src, expected", [
    ("{{x+1}}", "{{ x + 1 }}"),
    ("<p>{{x+1}}</p>", "<p>{{ x + 1 }}</p>"),
    ("<p>{{ (a) }}</p>", "<p>{{ a }}</p>"),
    ("<p>{{ (x for x in y) }}</p>", "<p>{{ (x for x in y) }}</p>"),
    ("<p>{{ f(a,b) [ 1 ] }}</p>", "<p>{{ f(a, b)[1] }}</p>"),
    ("<p>{{ f\"{x[\"a\"]}\" }}</p>", "<p>{{ f\"{x[\"a\"]}\" }}</p>"),
    ("<p>{{ 'a' if  b else \"c\" }}</p>", "<p>{{ 'a' if b else \"c\" }}</p>"),
    # an author's multi-line expression stays multi-line, at the body start
    # with the element's indentation, deeper at its own column
    ("<div>{{\n x+1 }}</div>", "<div>{{\n  x + 1\n}}</div>"),
    ("<div>\n  <p>{{\n x+1 }}</p>\n</div>", "<div>\n  <p>{{\n    x + 1\n  }}</p>\n</div>"),
    ("<div>\n  <p>a {{\n x+1 }}</p>\n</div>", "<div>\n  <p>a {{\n         x + 1\n       }}</p>\n</div>"),
    ("<div>\r\n<p>{{\r\nx+1}}</p></div>", "<div>\r\n  <p>{{\r\n    x + 1\r\n  }}</p>\r\n</div>"),
    ("<div>\r<p>{{\rx+1}}</p></div>", "<div>\r  <p>{{\r    x + 1\r  }}</p>\r</div>"),
    # attributes
    ("<p vl-if=\"a  and   b\">x</p>", "<p vl-if=\"a and b\">x</p>"),
    ("<p #vl-key=\"k [0]\">x</p>", "<p #vl-key=\"k[0]\">x</p>"),
    ("<li vl-for=\"item  in   items\">x</li>", "<li vl-for=\"item in items\">x</li>"),
    ("<vl-for each=\"item  in   items\"><p>x</p></vl-for>", "<vl-for each=\"item in items\"><p>x</p></vl-for>"),
    ("<li vl-for=\"k,v in d.items()  if v\">x</li>", "<li vl-for=\"k, v in d.items() if v\">x</li>"),
    ("<vl-C><vl-fill name=\"s\" data=\"{ a,b  as c ,** r }\">x</vl-fill></vl-C>",
     "<vl-C><vl-fill name=\"s\" data=\"{a, b as c, **r}\">x</vl-fill></vl-C>"),
    ("<vl-C><vl-fill name=\"s\" data=\" props \">x</vl-fill></vl-C>",
     "<vl-C><vl-fill name=\"s\" data=\"props\">x</vl-fill></vl-C>"),
    # the Python formatter's own suppression comments keep a piece as written
    ("<p>{{ x+1  # fmt:skip\n}}</p>", None),
    ("<p>{{ x+1  # noqa # fmt: skip\n}}</p>", None),
    ("<p>{{ x+1  # yapf: disable\n}}</p>", None),
    ("<p>{{ x+1  # fmt: off # note\n}}</p>", "<p>{{\n  x + 1  # fmt: off # note\n}}</p>"),
    ("<p>{{ x+1  # FMT: SKIP\n}}</p>", "<p>{{\n  x + 1  # FMT: SKIP\n}}</p>"),
    # a comment's bytes stay as the reference writes them: a space is added
    # after "#" only before other text than a space, "!", ":", "#" or a quote
    ("<p>{{ [a,  ##double\n b] }}</p>", "<p>{{\n  [\n    a,  ##double\n    b,\n  ]\n}}</p>"),
    ("<p>{{ f(a)  #'quoted\n}}</p>", "<p>{{\n  f(a)  #'quoted\n}}</p>"),
    ("<p>{{ f(a)  #note\n}}</p>", "<p>{{\n  f(a)  # note\n}}</p>"),
    ("<p vl-if=\"a  and   b  #:x\n\">x</p>", "<p vl-if=\"a and b  #:x\">x</p>"),
    # a power under a unary operator gains parentheses
    ("<p>{{ -x**2 + (not a**b) }}</p>", "<p>{{ -(x**2) + (not (a**b)) }}</p>"),
    # only the parser's own loop and key attributes carry Python
    ("<li VL-FOR=\"hello world\">a</li>", None),
    ("<li VL-FOR=\"x  in  xs\">a</li>", None),
    ("<div #VL-KEY=\"not python\">a</div>", None),
    # a value that its quoting cannot hold stays as written
    ("<p vl-if='a == \"b\"  or  c'>x</p>", "<p vl-if='a == \"b\" or c'>x</p>"),
    ("<p vl-if=a.b(c)>x</p>", "<p vl-if=a.b(c)>x</p>"),
    ("<p vl-if=a+b>x</p>", "<p vl-if=a+b>x</p>"),
])
def test_exact_outputs(src, expected):
    assert fixed(src) == (src if expected is None else expected)


@pytest.mark.parametrize("value", ["vl-for=\"x  in  y  # fmt: skip\n\"", "vl-if=\"a  and  b  # fmt: skip\n\""])
def test_suppressed_attribute_values_stay_as_written(value):
    assert value in fixed(f"<p {value}>a</p>")


def test_expressions_in_verbatim_bodies_are_not_formatted():
    assert fixed("<pre>{{x+1}}</pre>") == "<pre>{{x+1}}</pre>"
    assert fixed("<div>{# fmt: off #}{{x+1}}{# fmt: on #}</div>") is not None


def test_long_fill_data_pattern_breaks_one_item_per_line():
    fields = ", ".join(f"field_number_{i} as target_{i}" for i in range(5))
    src = f"<vl-C>\n  <vl-fill name=\"s\" data=\"{{{fields}, **rest}}\">x</vl-fill>\n</vl-C>"
    out = fixed(src)
    items = [f"field_number_{i} as target_{i}," for i in range(5)] + ["**rest,"]
    body = "\n".join(f"      {i}" for i in items)
    assert f"data=\"{{\n{body}\n    }}\"" in out


def test_long_expression_breaks_at_the_template_width():
    call = "compute_total(" + ", ".join(f"argument_{i}" for i in range(12)) + ")"
    out = fixed(f"<div>\n  <p>{{{{ {call} }}}}</p>\n</div>")
    lines = out.split("\n")
    assert len(lines) > 4
    assert max(len(line) for line in lines) <= 100
    assert lines[1] == "  <p>{{"


@pytest.mark.parametrize("depth", [1, 2, 20])
def test_long_call_is_a_fixed_point_at_every_indentation(depth):
    # Below the root a multi-line value ends in its closing indentation.
    call = "compute_total(" + ", ".join(f"argument_{i}" for i in range(12)) + ")"
    src = "".join(f"{'  ' * k}<div>\n" for k in range(depth)) + f"{'  ' * depth}{{{{ {call} }}}}\n"
    src += "".join(f"{'  ' * k}</div>\n" for k in reversed(range(depth)))
    out = fixed(src)
    assert out.count("\n") > src.count("\n") + 3


def test_width_zero_still_formats():
    deep = "".join(f"<div>" for _ in range(50))
    src = deep + "{{ f(a,b) }}" + "</div>" * 50
    out = fixed(src)
    assert "f(" in out and "a," in out


def test_split_expression_keeps_its_comment_beside_the_added_parentheses():
    names = " + ".join(["first_operand_name", "second_operand_name", "third_operand_name",
                        "fourth_operand_name", "fifth"])
    out = check_template(f"{{{{ {names}  # c\n}}}}\n")
    assert out == ("{{\n  (\n    first_operand_name\n    + second_operand_name\n    + third_operand_name\n"
                   "    + fourth_operand_name\n    + fifth  # c\n  )\n}}\n")


@pytest.mark.parametrize("src", [
    # lines continued outside brackets, as the template parser reads them
    "<div>\n  <p>{{ first +  # one\n        second  # two\n  }}</p>\n</div>\n",
    "{{ r\"^\" +  # at start\n        r\"(x)\" + \"|\".join([  # alts\n            r\"a\",  # one\n        ]) }}\n",
    "{{ a\n  + b }}\n",
    "<div>\n  <div>\n    <p vl-if=\"a and\n          b\">x</p>\n  </div>\n</div>\n",
    # a value that starts after its quote: its first line has no indentation
    "<div>\n  <p vl-if='status == A or\n            100 <= status < 200 or      # 1xx codes\n"
    "            method == \"HEAD\"'>x</p>\n</div>\n",
    "<p>{{ not (has(a) or\n         # a note\n         b.startswith(('x', 'y'))) }}</p>\n",
    "<ul>\n  <li vl-for=\"k, v in vars(m).items()\n            # a note\n            if k in wanted or (\n"
    "                # another\n                not k.startswith('_') and\n                k not in {'io', 're'} and\n"
    "                # a third\n                not k.upper() == k)\">x</li>\n</ul>\n",
])
def test_expressions_kept_as_written_settle(src):
    assert check_template(src) is not None


# ---- strings keep their bytes through the layout

@pytest.mark.parametrize("src", [
    '{{ """a\nb""" }}',
    "<div>\n  <p>{{ \"\"\"a\n  b\"\"\" }}</p>\n</div>",
    "<p vl-if=\"x == '''a\nb'''\">x</p>\n",
    "<div>\n  <p>{{ call(first_argument_is_here, '''one\n  two''', another_argument_here, yet_another_one_here) }}</p>\n</div>",
    "<div>\n  <p vl-if=\"call(first_argument_is_here, '''one\n two''', another_argument_here, yet_another_one)\">x</p>\n</div>",
    "<p>{{ f'''a\n{x}\n  b''' }}</p>",
])
def test_multi_line_strings_keep_their_bytes(src):
    out = fixed(src)
    assert python_strings(src) == python_strings(out)


def python_strings(template):
    return [s for piece in python_pieces(template) for s in string_values(piece[1])]


def string_values(code):
    return [tok.string for tok in tokenize.generate_tokens(io.StringIO(code).readline)
            if tok.type == tokenize.STRING or tok.type == getattr(tokenize, "FSTRING_MIDDLE", -1)]


# ---- the CPython check over the corpus

def walk(elements):
    for el in elements:
        payload = el[0]
        if isinstance(el, tp.TemplateElement.Expr):
            yield ("expr", payload.value.content)
        elif isinstance(el, tp.TemplateElement.Node):
            tag = payload.start_tag
            for a in tag.attrs:
                if a.inner_value is None or a.foreign_parts:
                    continue
                key = a.key.content
                if key == "vl-for" or (tag.name.content == "vl-for" and key == "each"):
                    yield ("clause", a.inner_value.content)
                elif a.kind == tp.HtmlAttrKind.Expression or key == "#vl-key":
                    yield ("expr", a.inner_value.content)
            if isinstance(payload, tp.Node.WithBody):
                yield from walk(payload.body.elements)


def python_pieces(template):
    return list(walk(tp.parse_template(template).elements))


def comment_neighbours(code):
    toks = [t for t in tokenize.generate_tokens(io.StringIO(code).readline)
            if t.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT, tokenize.ENDMARKER)]
    out = []
    for i, t in enumerate(toks):
        if t.type != tokenize.COMMENT:
            continue
        prev = next((p for p in reversed(toks[:i]) if p.type != tokenize.COMMENT), None)
        nxt = next((n for n in toks[i + 1:] if n.type != tokenize.COMMENT), None)
        out.append((t.string[1:].strip(), prev and prev.string, nxt and nxt.string,
                    prev is not None and prev.end[0] == t.start[0]))
    return out


def cpython_view(kind, code):
    """(ast.dump, comment neighbours) of one piece, or None when CPython cannot read it."""
    text = f"(None for {code}\n)" if kind == "clause" else f"(\n{code}\n)"
    try:
        return ast.dump(ast.parse(text, mode="eval")), comment_neighbours(text)
    except (SyntaxError, tokenize.TokenError, ValueError):
        return None


def check_template(src):
    """Formats `src` when the parser takes it: the result is a fixed point and
    every Python piece keeps its tree and its comments."""
    try:
        before = python_pieces(src)
    except (SyntaxError, ValueError):
        return None
    out = format_template(src)
    assert format_template(out) == out, (src, out)
    after = python_pieces(out)
    assert [k for k, _ in after] == [k for k, _ in before]
    for (kind, a), (_, b) in zip(before, after):
        view = cpython_view(kind, a)
        if view is not None:
            assert cpython_view(kind, b) == view, (a, b)
    return out


@pytest.fixture(scope="module")
def everything():
    return corpus.stdlib_expressions()


@pytest.fixture(scope="module")
def expressions(everything):
    # A spread sample keeps the run short; the template parser refuses "}}".
    step = max(1, len(everything) // 1500)
    return [e for e in everything[::step] if "}}" not in e and "{#" not in e]


def quoted(code):
    for q in ('"', "'"):
        if q not in code:
            return f"{q}{code}{q}"
    return None


def test_corpus_expressions_at_the_root_and_nested(expressions):
    formatted = 0
    for i, e in enumerate(expressions):
        depth = (2, 5, 20)[i % 3] if i % 2 else 0
        src = "".join(f"{'  ' * k}<div>\n" for k in range(depth)) + f"{'  ' * depth}{{{{ {e} }}}}\n"
        src += "".join(f"{'  ' * k}</div>\n" for k in reversed(range(depth)))
        formatted += check_template(src) is not None
    assert formatted > len(expressions) // 2


def test_corpus_expressions_as_condition_attributes(expressions):
    formatted = 0
    for i, e in enumerate(expressions):
        value = quoted(e)
        if value is None:
            continue
        pad = "  " * (i % 4)
        formatted += check_template(f"<div>\n{pad}<p vl-if={value}>x</p>\n</div>\n") is not None
    assert formatted > len(expressions) // 2


def test_corpus_comprehension_clauses_as_loops(everything):
    clauses = []
    for e in everything:
        if not e.startswith(("[", "(", "{")) or " for " not in e:
            continue
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                tree = ast.parse(e, mode="eval").body
        except SyntaxError:
            continue
        if isinstance(tree, (ast.ListComp, ast.GeneratorExp, ast.SetComp)) and e.startswith(("[", "(", "{")):
            inner = ast.get_source_segment(e, tree.elt)
            head = e[1:-1]
            at = head.find(inner) + len(inner) if inner else -1
            rest = head[at:].lstrip()
            if at > 0 and rest.startswith("for ") and "}}" not in rest:
                clauses.append(rest[4:])
    clauses = clauses[:: max(1, len(clauses) // 400)]
    assert clauses
    for i, c in enumerate(clauses):
        value = quoted(c)
        if value is None:
            continue
        if i % 2:
            check_template(f"<ul>\n  <li vl-for={value}>x</li>\n</ul>\n")
        else:
            check_template(f"<vl-for each={value}>\n  <p>x</p>\n</vl-for>\n")
