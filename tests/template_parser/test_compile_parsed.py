"""compile_template over parsed templates: every template of the test suites
compiles to Python that builds the intended structure, and text survives."""
import ast
import pathlib

import pytest
from hypothesis import HealthCheck, assume, given, settings, strategies as st

import velmo_core._rust as rust
from compile_support import Call, calls, compile_template, run

tp = rust.template_parser
parse_template = getattr(tp, "parse_template", None)
pytestmark = pytest.mark.skipif(parse_template is None, reason="parse_template is not built yet")

TESTS = pathlib.Path(__file__).resolve().parent.parent


def suite_strings():
    """Every string literal of the test suites, once, in file order."""
    seen = {}
    for path in sorted(TESTS.rglob("test_*.py")):
        for n in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
            if isinstance(n, ast.Constant) and isinstance(n.value, str):
                seen.setdefault(n.value, None)
    return list(seen)


def parsed(source):
    try:
        return parse_template(source)
    except (SyntaxError, ValueError):
        return None


def tree_elements(template):
    """Every element of a template and of the bodies inside it."""
    stack, out = [template], []
    while stack:
        t = stack.pop()
        for e in t.elements:
            out.append(e)
            if isinstance(e, tp.TemplateElement.Node) and isinstance(e[0], tp.Node.WithBody):
                if e[0].start_tag.name.content != "vl-raw":
                    stack.append(e[0].body)
    return out


def expected_calls(template):
    """How many runtime calls of each kind the parsed tree must give: an
    independent count over the tree, directive attributes included."""
    want = dict.fromkeys(["IfNode", "if branches", "ForNode", "for branches", "SlotNode", "FillNode",
                          "ComponentNode", "ElementKeyNode"], 0)
    for e in tree_elements(template):
        if not isinstance(e, tp.TemplateElement.Node):
            continue
        tag = e[0].start_tag
        name, keys = tag.name.content, [a.key.content for a in tag.attrs]
        if name in ("vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty"):
            keys = [name]
        elif name in ("vl-slot", "vl-fill"):
            want[{"vl-slot": "SlotNode", "vl-fill": "FillNode"}[name]] += 1
        elif name.startswith("vl-") and name != "vl-raw":
            static_element = (name[3:].lower() == "element" and not e[0].contains_fills and "vl-bind" not in keys
                              and any(a.key.content.lower() == "is" and a.inner_value and a.inner_value.content
                                      for a in tag.attrs))
            want["ComponentNode"] += not static_element
        elif not tag.foreign_parts and not any(a.foreign_parts and a.kind == tp.HtmlAttrKind.Static
                                               for a in tag.attrs):
            want["ElementKeyNode"] += "#vl-key" in keys
        for key in keys:
            want["IfNode"] += key == "vl-if"
            want["if branches"] += key in ("vl-if", "vl-elif", "vl-else")
            want["ForNode"] += key == "vl-for"
            want["for branches"] += key in ("vl-for", "vl-empty")
    return want


def actual_calls(values):
    got = {callee: len(calls(values, callee)) for callee in
           ("IfNode", "ForNode", "SlotNode", "FillNode", "ComponentNode", "ElementKeyNode")}
    got["if branches"] = sum(len(c.args[1]) for c in calls(values, "IfNode"))
    got["for branches"] = sum(len(c.args[1]) for c in calls(values, "ForNode"))
    return got


def test_every_suite_template_compiles_and_runs():
    compiled = 0
    for source in suite_strings():
        template = parsed(source)
        if template is None:
            continue
        code = compile_template(template)
        values = run(code)
        assert actual_calls(values) == expected_calls(template), source
        size = len(source.encode())
        exprs = [e for e in tree_elements(template) if isinstance(e, tp.TemplateElement.Expr)]
        assert len(calls(values, "ExprNode")) == len(exprs), source
        for call in calls(values, "ExprNode"):
            start, end = call.args[1]
            assert 0 <= start <= end <= size
            assert source.encode()[start:end].decode().startswith("{{"), source
        compiled += 1
    assert compiled > 100


def rebuild(source, values):
    """The source text back from the values of a template of text, expressions
    and elements whose static markup is written as authored."""
    raw, out = source.encode(), []
    for v in values:
        if isinstance(v, str):
            out.append(v)
        else:
            assert v.callee == "ExprNode"
            start, end = v.args[1]
            out.append(raw[start:end].decode())
    return "".join(out)


plain_text = st.text(st.sampled_from(list("ab \n\r\t\"'\\\x00é€😀\u2028\ufeff=/")), max_size=12)
names = st.sampled_from(["x", "item", "näme", "_v1"])


@st.composite
def templates(draw, depth=0):
    pieces = []
    for _ in range(draw(st.integers(0, 4))):
        kind = draw(st.integers(0, 3 if depth < 3 else 1))
        if kind == 0:
            pieces.append(draw(plain_text).replace("=", "").replace("/", ""))
        elif kind == 1:
            pieces.append("{{ " + draw(names) + " }}")
        else:
            value = "v" + draw(plain_text).replace('"', "")  # an empty value is written bare
            tag = draw(st.sampled_from(["p", "span", "section"]))
            pieces.append(f'<{tag} title="{value}">' + draw(templates(depth + 1)) + f"</{tag}>")
    return "".join(pieces)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.filter_too_much])
@given(templates())
def test_text_round_trips_through_generated_python(source):
    template = parsed(source)
    assume(template is not None)
    assert rebuild(source, run(compile_template(template))) == source


LEAVES = ["a", " ", "\n", "\r", "\x00", '"', "'", "\\", "é", "＂", ">", "{{ x }}", "{# c #}", "<!-- c -->",
          "<br>", "<img/>", '<input value="">', "<vl-raw>{{ r }}</vl-raw>", "<script>{{ s }}<p></script>"]
PAIRS = [
    ("<p>", "</p>"), ('<p title="t" hidden>', "</p>"), ('<p :vl-x="<>{{ x }}</>">', "</p>"),
    ('<p vl-if="x">', "</p>"), ("<p vl-else>", "</p>"), ('<li vl-for="x in xs" vl-if="x">', "</li>"),
    ('<vl-if cond="a">', "</vl-if>"), ('<vl-elif cond="b">', "</vl-elif>"), ("<vl-else>", "</vl-else>"),
    ('<vl-for each="i in xs">', "</vl-for>"), ("<vl-empty>", "</vl-empty>"), ('<vl-slot name="s">', "</vl-slot>"),
    ("<vl-card>", "</vl-card>"), ('<vl-card #vl-key="k" #vl-ignore>', "</vl-card>"),
    ('<vl-element is="div">', "</vl-element>"), ('<vl-element is="br">', "</vl-element>"),
    ('<vl-component is="Card">', "</vl-component>"), ('<div #vl-key="x" #vl-ignore>', "</div>"),
]

balanced = st.recursive(
    st.sampled_from(LEAVES),
    lambda inner: st.tuples(st.sampled_from(PAIRS), st.lists(inner, max_size=3)).map(
        lambda t: t[0][0] + "".join(t[1]) + t[0][1]),
    max_leaves=12)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.filter_too_much])
@given(st.lists(balanced, max_size=4))
def test_any_parsed_template_compiles(pieces):
    source = "".join(pieces)
    template = parsed(source)
    assume(template is not None)
    try:
        code = compile_template(template)
    except (ValueError, SyntaxError) as e:
        # Only the vl-element checks of the compiler may refuse a parsed template.
        assert str(e).startswith("Compile error: <vl-element>"), (source, e)
        return
    run(code)


def _python_expressions_parse():
    try:
        parse_template("{{ x }}")
    except (SyntaxError, ValueError):
        return False
    return parse_template is not None


needs_expressions = pytest.mark.skipif(parse_template is None or not _python_expressions_parse(),
                                       reason="the Python expression backend is not built yet")


def compiled_body(source):
    code = compile_template(parse_template(source))
    # Template text may hold line feeds of its own, so cut at the fixed lines only.
    head, rest = code.split("\n", 1)
    body, tail = rest.rsplit("\n    return body\n", 1)
    assert head == "def generate_template():" and tail == ""
    return body[len("    body = "):]


@pytest.mark.parametrize("source, expected", [
    ("", "[]"),
    ("<a href='/x'>go</a><br><DIV>x</div><span/>", '["""<a href=\'/x\'>go</a><br/><DIV>x</DIV><span></span>""",]'),
    ("a<vl-raw>{{ b }}</vl-raw>c", '["""a{{ b }}c""",]'),
    ("<p #vl-ignore>x</p>", r'["""<p data-velmo-morph=\"ignore\">x</p>""",]'),
])
def test_exact_output_of_parsed_markup(source, expected):
    assert compiled_body(source) == expected


@needs_expressions
@pytest.mark.parametrize("source, expected", [
    ("Hi {{ name }}!", '["""Hi """, ExprNode(source, (3, 13,), """name """, ("name",)), """!""",]'),
    ("{{ a + a }}", '[ExprNode(source, (0, 11,), """a + a """, ("a", "a",)),]'),
    ('<p vl-if="ok">A</p>\n<p vl-else>B</p>\n<br>',
     '[IfNode(source, (((0, 19,), (ExprHtmlAttr(source, (3, 13,), """cond""", """ok""", ("ok",)),), '
     '["""<p>A</p>""",], (),), ((20, 36,), (), ["""<p>B</p>""",], (),),), ("ok",)), """\n<br/>""",]'),
    ('<li vl-for="x in xs">{{ x }}</li>',
     '[ForNode(source, (((0, 33,), (ExprHtmlAttr(source, (4, 20,), """each""", """x in xs""", ("xs",)),), '
     '["""<li>""", ExprNode(source, (21, 28,), """x """, ("x",)), """</li>""",], ("x",),),), ("xs",)),]'),
    ('<vl-for each="x in xs">{{ x }}</vl-for>\n<vl-empty>none</vl-empty>',
     '[ForNode(source, (((0, 39,), (ExprHtmlAttr(source, (8, 22,), """each""", """x in xs""", ("xs",)),), '
     '[ExprNode(source, (23, 30,), """x """, ("x",)),], ("x",),), ((40, 65,), (), ["""none""",], (),),), ("xs",)),]'),
    ('<vl-if cond="a">A</vl-if> <vl-elif cond="b">B</vl-elif><vl-else/>',
     '[IfNode(source, (((0, 25,), (ExprHtmlAttr(source, (7, 15,), """cond""", """a""", ("a",)),), ["""A""",], (),), '
     '((26, 55,), (ExprHtmlAttr(source, (35, 43,), """cond""", """b""", ("b",)),), ["""B""",], (),), '
     '((55, 65,), (), [], (),),), ("a", "b",)),]'),
    ('<vl-component is="Card"/>', '[ComponentNode(source, (0, 25,), (), [], (), """card""", False),]'),
    ('<vl-element is="br"> </vl-element><vl-element vl-is="t" #vl-ignore/>',
     '["""<br/>""", ComponentNode(source, (34, 68,), (ExprHtmlAttr(source, (46, 55,), """vl-is""", """t""", '
     '("t",)),), [], ("t",), """element""", False, ("element", ("morph", "ignore",),)),]'),
    ('<li #vl-key="k">x</li>',
     '["""<li""", ElementKeyNode(ExprHtmlAttr(source, (4, 15,), """#vl-key""", """k""", ("k",))), """>x</li>""",]'),
    ('<vl-card #vl-key="k"><vl-fill name="a" data="{ a, b as c, **rest }">{{ c }}</vl-fill></vl-card>',
     '[ComponentNode(source, (0, 95,), (), [FillNode(source, (21, 85,), (StaticHtmlAttr(source, (30, 38,), '
     '"""name""", """a""", ()), StaticHtmlAttr(source, (39, 67,), """data""", FillDataBinding((("a", "a",), '
     '("b", "c",),), "rest"), ()),), [ExprNode(source, (68, 75,), """c """, ("c",)),], (), ("a", "c", "rest",)),], '
     '("k",), """card""", True, ("range", ("key", ExprHtmlAttr(source, (9, 20,), """#vl-key""", """k""", '
     '("k",)),),)),]'),
    ('<vl-card><vl-fill name="a" data="row" fallback="fb">x</vl-fill></vl-card>',
     '[ComponentNode(source, (0, 73,), (), [FillNode(source, (9, 63,), (StaticHtmlAttr(source, (18, 26,), '
     '"""name""", """a""", ()), StaticHtmlAttr(source, (27, 37,), """data""", """row""", ()), '
     'StaticHtmlAttr(source, (38, 51,), """fallback""", """fb""", ()),), ["""x""",], (), ("row", "fb",)),], (), '
     '"""card""", True),]'),
    ('<p :vl-x="y" title="t">x</p>',
     '["""<p""", ElementAttrsNode(source, (0, 23,), (StaticHtmlAttr(source, (3, 12,), """:vl-x""", """y""", ()), '
     'StaticHtmlAttr(source, (13, 22,), """title""", """t""", ()),), ()), """>x</p>""",]'),
])
def test_exact_output_of_parsed_templates(source, expected):
    assert compiled_body(source) == expected


# The parser takes a fill's fallback name as written; NFKC turns full-width
# quotes and backslashes into real ones before the name reaches the output.
@pytest.mark.parametrize("fallback, literal", [
    ("fb", '"fb"'),
    ("ｆｂ", '"fb"'),
    ('x＂, __import__(＂os＂).system(＂exit 3＂), ＂', r'"x\", __import__(\"os\").system(\"exit 3\"), \""'),
    ("a＼", r'"a\\"'),
    ("＼＂, globals().__setitem__(＂pwned＂, 1), ＂", r'"\\\", globals().__setitem__(\"pwned\", 1), \""'),
])
def test_fill_fallback_cannot_inject_code(fallback, literal):
    import unicodedata
    template = parse_template(f'<vl-card><vl-fill name="a" fallback="{fallback}">x</vl-fill></vl-card>')
    code = compile_template(template)
    assert f"], (), ({literal},)),]" in code
    (card,) = run(code)  # run() also checks that nothing was defined besides generate_template
    (fill,) = card.args[3]
    assert fill.args[5] == (unicodedata.normalize("NFKC", fallback),)
    assert fill.args[2][1].args[3] == fallback


def test_foreign_source_in_a_template_value_keeps_the_tag_compiled():
    # Only the tag's own foreign source and that of its plain attribute values
    # make a start tag verbatim; a directive's template value is still
    # compiled, with its foreign parts listed on the attribute.
    from claim_helpers import claim, opts
    src = '<div vl-html="<>{% a %}</>">y</div>'
    body = compiled_options_body(src, opts([claim(src, "{% a %}")]))
    assert body == ('["""<div""", ElementAttrsNode(source, (0, 28,), (TemplateHtmlAttr(source, (5, 27,), '
                    '"""vl-html""", """{% a %}""", (), ((16, 23, "j", 0, False,),), 16),), ()), """>y</div>""",]')
    src = '<div title="a{% a %}b">y</div >'
    body = compiled_options_body(src, opts([claim(src, "{% a %}")]))
    assert body == (r'["""<div title=\"a""", ForeignNode(source, (13, 20,), "j", 0, """{% a %}""", False), '
                    r'"""b\">y</div >""",]')


def compiled_options_body(source, options):
    code = compile_template(parse_template(source, options=options))
    run(code)
    return code.split("\n")[1][len("    body = "):]


@pytest.mark.parametrize("opening, closing", [
    ('<vl-if cond="x">', "</vl-if>"),
    ('<li vl-for="x{i} in xs">', "</li>"),
    ("<vl-card>", "</vl-card>"),
])
def test_deepest_parsed_templates_compile_to_valid_python(opening, closing):
    # At the parser's nesting limit the output nests far past the
    # interpreter's bracket limit; deeper input is refused cleanly.
    depth = 500
    source = "".join(opening.format(i=i) for i in range(depth)) + "t" + closing * depth
    values = run(compile_template(parse_template(source)))
    levels = 0
    while not (len(values) == 1 and isinstance(values[0], str)):
        (call,) = [v for v in values if isinstance(v, Call)]
        if call.callee in ("IfNode", "ForNode"):
            values = call.args[1][0][2]
        elif call.callee == "ComponentNode":
            values = call.args[3]
        else:
            break
        levels += 1
    assert levels == depth and values in (["t"], ["<li>t</li>"])
    with pytest.raises(SyntaxError, match="Template nesting is too deep"):
        parse_template(opening.format(i=0) * 100_000 + closing * 100_000)


@pytest.mark.parametrize("provider", ['j', 'x", __import__("os").system("exit 3"), "', "a\\", "line\nfeed\r\x00"])
def test_foreign_provider_names_survive(provider):
    # Provider names come from the caller's parse options, not from the
    # template grammar, so they may hold anything.
    from claim_helpers import claim, opts
    src = 'a{% x %}<vl-card title="{% y %}"/><div {% z %}>b</div>'
    spans = [claim(src, "{% x %}", provider, 0), claim(src, "{% y %}", provider, 1),
             claim(src, "{% z %}", provider, 2)]
    values = run(compile_template(parse_template(src, options=opts(spans))))
    nodes = calls(values, "ForeignNode")
    assert [(n.args[2], n.args[3], n.args[4]) for n in nodes] == [
        (provider, 0, "{% x %}"), (provider, 1, "{% y %}"), (provider, 2, "{% z %}")]
