"""Text containers (script, style, textarea, title) and vl-raw blocks."""
import pytest

from claim_helpers import byte_span, claim, failure, foreign_parts, kinds, needs_python, opts, parse, tp


def body_of(src, **kw):
    return parse(src, **kw).elements[0][0].body


def texts(container):
    return [(e[0].token.content, e[0].token.start_index, e[0].token.end_index)
            for e in container.elements if isinstance(e, tp.TemplateElement.Text)]


@pytest.mark.parametrize("name", ["script", "style", "textarea", "title", "SCRIPT", "Script", "tItLe"])
def test_empty_container_has_an_empty_body(name):
    t = parse(f"<{name}></{name}>")
    n = t.elements[0][0]
    assert isinstance(n, tp.Node.WithBody)
    assert (n.start_tag.name.content, n.end_tag.name.content) == (name, name)
    assert (n.body.elements, n.body.comments, n.body.used_variables) == ([], [], [])


@needs_python
def test_script_body_alternates_text_expressions_and_drops_comments():
    src = "<script>a {{ x }} b {# note #} c</script>"
    n = parse(src).elements[0][0]
    assert kinds(n.body) == ["Text", "Expr", "Text", "Text"]
    assert texts(n.body) == [("a ", 8, 10), (" b ", 17, 20), (" c", 30, 32)]
    assert [c.token.content for c in n.comments] == ["{# note #}"]
    assert [c.token.content for c in n.body.comments] == ["{# note #}"]
    assert [v.content for v in n.used_variables] == ["x"]


@pytest.mark.parametrize("name", ["script", "style", "textarea", "title"])
@pytest.mark.parametrize("inner", [
    "<b>bold</b>",
    "<!-- {{ not a comment }} -->".replace("{{ not a comment }}", "c"),
    "if (a </b) x",
    "'</{name}' + 1",          # no '>' after the name: not the end tag
    "</{name}x>",              # a longer name
    "<{name}>",                # a start tag of the same name is text
])
def test_markup_inside_a_container_is_text(name, inner):
    inner = inner.format(name=name)
    src = f"<{name}>{inner}</{name}>"
    n = parse(src).elements[0][0]
    assert texts(n.body) == [(inner, len(name) + 2, len(name) + 2 + len(inner.encode()))]
    assert n.end_tag.token.start_index == len(src.encode()) - len(name) - 3


def test_container_ends_at_the_first_end_tag_of_any_case():
    src = "<script>a</SCRIPT></script>"
    failure(src)  # the second end tag has no open element
    n = parse("<script>a</SCRIPT >").elements[0][0]
    assert (n.end_tag.token.content, texts(n.body)) == ("</SCRIPT >", [("a", 8, 9)])


def test_raw_block_keeps_its_content_verbatim():
    src = "<vl-raw>{{ x }}<b></b>{# c #}<!-- d --></vl-raw>"
    t = parse(src)
    n = t.elements[0][0]
    assert texts(n.body) == [("{{ x }}<b></b>{# c #}<!-- d -->", 8, 39)]
    assert (t.used_variables, t.comments, n.comments) == ([], [], [])


def test_empty_raw_block_holds_one_empty_text():
    src = "a\n<vl-raw></vl-raw>"
    text = parse(src).elements[1][0].body.elements[0][0]
    assert (text.token.content, text.token.start_index, text.token.end_index, text.token.line_col) == \
        ("", 10, 10, (2, 9))


@pytest.mark.parametrize("src, message", [
    ("<vl-raw class=\"a\">x</vl-raw>",
     "Tag '<vl-raw>' can only have the following attributes: ''. Found invalid attributes: class."),
    pytest.param("<vl-raw #vl-key=\"k\">x</vl-raw>",
                 "'#vl-key' is not supported on '<vl-raw>' (line 1, column 9). It belongs on a plain HTML element "
                 "(the morph pairing key) or on a component tag (the key of the child instance).",
                 marks=needs_python),
])
def test_raw_block_gets_the_element_checks(src, message):
    own, _ = failure(src)
    assert own == message


SLOT_VALUE = "<>x<vl-slot name='s'></vl-slot></>"


def test_container_start_tag_slots_are_declared():
    t = parse(f"<script vl-html=\"{SLOT_VALUE}\"></script>")
    assert [s.token.content for s in t.slots] == ["s"]


# ---- containers and foreign claims ----

def test_claim_splits_a_container_run():
    src = "<script>a {% x %} b</script>"
    body = body_of(src, options=opts([claim(src, "{% x %}")]))
    assert kinds(body) == ["Text", "Foreign", "Text"]
    assert texts(body) == [("a ", 8, 10), (" b", 17, 19)]


def test_claim_hides_a_container_end_tag():
    src = "<script>a {% </script> %}</script>"
    body = body_of(src, options=opts([claim(src, "{% </script> %}")]))
    assert kinds(body) == ["Text", "Foreign"]


def test_claim_splits_a_raw_block():
    src = "<vl-raw>{{ a }}{% x %}</vl-raw>"
    body = body_of(src, options=opts([claim(src, "{% x %}")]))
    assert kinds(body) == ["Text", "Foreign"]
    assert texts(body) == [("{{ a }}", 8, 15)]


def test_claim_covering_the_whole_raw_content():
    src = "<vl-raw>{% x %}</vl-raw>"
    body = body_of(src, options=opts([claim(src, "{% x %}")]))
    assert kinds(body) == ["Foreign"]


def test_claim_inside_a_container_expression_is_refused():
    src = "<style>{{ a + {% x %} }}</style>"
    own, d = failure(src, options=opts([claim(src, "{% x %}")]))
    assert own == "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source must own the complete template expression"
    assert (d.start_index, d.end_index) == byte_span(src, "{{ a + {% x %} }}")


def test_claim_in_a_container_start_tag():
    src = "<script {% x %}></script>"
    n = parse(src, options=opts([claim(src, "{% x %}")])).elements[0][0]
    assert [p.token.content for p in n.start_tag.foreign_parts] == ["{% x %}"]
    assert len(foreign_parts(parse(src, options=opts([claim(src, "{% x %}")])))) == 1


@pytest.mark.parametrize("src, body, end", [
    ("<script></ script></script>", [("Text", "</ script>")], "</script>"),         # a space after the slash
    ("<script>a</script\n>", [("Text", "a")], "</script\n>"),                        # blanks before '>' end it
    ("<style>a</STYLE\t>", [("Text", "a")], "</STYLE\t>"),
    ("<script>a<!-- </script> -->", [("Text", "a<!-- ")], "</script>"),             # HTML comments are not seen
    ("<textarea>{# </textarea> #}</textarea>", [], "</textarea>"),                  # a template comment hides it
    ("<script>{{ \"</script>\" }}</script>", [("Expr", "{{ \"</script>\" }}")], "</script>"),
    ("<title>{{ '</title>' }}x</title>", [("Expr", "{{ '</title>' }}"), ("Text", "x")], "</title>"),
])
def test_end_tag_look_alikes(src, body, end):
    n = parse(src).elements[0][0]
    assert [(kinds(n.body)[i], e[0].token.content) for i, e in enumerate(n.body.elements)] == body
    assert n.end_tag.token.content == end
    assert n.end_tag.token.start_index == src.encode().rindex(end.encode())


def test_claim_hiding_an_end_tag_look_alike_in_raw_content():
    # Unclaimed, the first "</vl-raw>" would end the block and leave a stray end tag.
    src = "<vl-raw>a{% </vl-raw> %}b</vl-raw>"
    failure(src)
    body = body_of(src, options=opts([claim(src, "{% </vl-raw> %}")]))
    assert kinds(body) == ["Text", "Foreign", "Text"]
    assert texts(body) == [("a", 8, 9), ("b", 24, 25)]
