"""mark_html: root splices, placeholder cuts, verbatim copying, arguments."""
import pytest
from hypothesis import given, settings, strategies as st

import velmo_core._rust as rust

mark = rust.html_transform.mark_html
P = "vl-render-id"


def joined(segments, placeholders):
    out = segments[0]
    for (_, html, _), seg in zip(placeholders, segments[1:]):
        out += html + seg
    return out


@pytest.mark.parametrize(
    "html, roots, out",
    [
        ("<div>a</div><p>b</p>", ["x"], '<div x="">a</div><p x="">b</p>'),
        ('<div class="a" >', ["r"], '<div class="a" r="" >'),
        ("<div >", ["r"], '<div r="" >'),
        ("<br/>", ["r"], '<br r=""/>'),
        ("<br />", ["r"], '<br r="" />'),
        ("<br><p></p>", ["r"], '<br r=""><p r=""></p>'),
        ("<BR><Img src=x><p></p>", ["r"], '<BR r=""><Img src=x r=""><p r=""></p>'),
        ("<div><p></p></div><i></i>", ["r", "s"], '<div r="" s=""><p></p></div><i r="" s=""></i>'),
        ("<a href=/x/>t</a><b></b>", ["r"], '<a href=/x/ r="">t</a><b r=""></b>'),
        ("<input disabled><p></p>", ["r"], '<input disabled r=""><p r=""></p>'),
        ('<div title="x>y">', ["r"], '<div title="x>y" r="">'),
        ("a < b", ["r"], "a < b"),
        ("<3", ["r"], "<3"),
        ("<", ["r"], "<"),
        ("x<", ["r"], "x<"),
        ("<!-- <div> -->", ["r"], "<!-- <div> -->"),
        ("<!-- <div>", ["r"], "<!-- <div>"),
        ("<![CDATA[<p>]]><p>", ["r"], '<![CDATA[<p>]]><p r="">'),
        ("<!doctype html><html>", ["r"], '<!doctype html><html r="">'),
        ("<?xml x?><p>", ["r"], '<?xml x?><p r="">'),
        ("<!x", ["r"], "<!x"),
        # Raw-text bodies are copied; only the start tags are at root level.
        ("<script>if (a<b) {}</script><div>", ["r"], '<script r="">if (a<b) {}</script><div r="">'),
        ("<style>a<b{}</STYLE ><div>", ["r"], '<style r="">a<b{}</STYLE ><div r="">'),
        ("<title><b></title><i>", ["r"], '<title r=""><b></title><i r="">'),
        ("<textarea><b :a></TextArea><i>", ["r"], '<textarea r=""><b :a></TextArea><i r="">'),
        ("<script>never closed <p>", ["r"], '<script r="">never closed <p>'),
        ("<script/><p>", ["r"], '<script r=""/><p r="">'),
        # A stray close tag takes the depth below 0.
        ("</div><p>", ["r"], "</div><p>"),
        ("</br><p>", ["r"], '</br><p r="">'),
        ("</ div><p>", ["r"], "</ div><p>"),
        ("</div", ["r"], "</div"),
        # Unterminated start tags get the splice at the end of the text.
        ('<div id="x', ["r"], '<div id="x r=""'),
        ("<div", ["r"], '<div r=""'),
        ("<div a=", ["r"], '<div a= r=""'),
        # Names are used verbatim; non-ASCII passes through.
        ("<p>", ['a"b', ""], '<p a"b="" ="">'),
        ("<p title='é'>ü</p>", ["r"], "<p title='é' r=\"\">ü</p>"),
        ("", ["r"], ""),
        ("no tags", ["r"], "no tags"),
    ],
)
def test_splices_without_placeholders(html, roots, out):
    assert mark(html, roots, P) == ([out], [])


def test_docstring_example():
    assert mark('<div><template vl-render-id="c2"></template></div>', ["data-cid-c1"], "vl-render-id") == (
        ['<div data-cid-c1="">', "</div>"],
        [("c2", '<template vl-render-id="c2"></template>', [])],
    )


@pytest.mark.parametrize(
    "html, segments, placeholders",
    [
        ('a<template vl-render-id="k"> </template>b', ["a", "b"],
         [("k", '<template vl-render-id="k" r="" s=""> </template>', ["r", "s"])]),
        ('<TEMPLATE VL-RENDER-ID="k"></Template >', ["", ""],
         [("k", '<TEMPLATE VL-RENDER-ID="k" r="" s=""></Template >', ["r", "s"])]),
        ("<template vl-render-id>\n\t</template>", ["", ""],
         [("", '<template vl-render-id r="" s="">\n\t</template>', ["r", "s"])]),
        ("<template vl-render-id=k\f></template >x", ["", "x"],
         [("k", '<template vl-render-id=k r="" s=""\f></template >', ["r", "s"])]),
        ('<template vl-render-id="&amp;"></template>', ["", ""],
         [("&amp;", '<template vl-render-id="&amp;" r="" s=""></template>', ["r", "s"])]),
        ('<template vl-render-id="1" vl-render-id="2"></template>', ["", ""],
         [("2", '<template vl-render-id="1" vl-render-id="2" r="" s=""></template>', ["r", "s"])]),
        ('<ul><template vl-render-id="a"></template><template vl-render-id="b"></template></ul>',
         ['<ul r="" s="">', "", "</ul>"],
         [("a", '<template vl-render-id="a"></template>', []), ("b", '<template vl-render-id="b"></template>', [])]),
        # Placeholders leave the depth alone.
        ('<template vl-render-id="a"></template><p></p>', ["", '<p r="" s=""></p>'],
         [("a", '<template vl-render-id="a" r="" s=""></template>', ["r", "s"])]),
    ],
)
def test_placeholders(html, segments, placeholders):
    result = mark(html, ["r", "s"], P)
    assert result == (segments, placeholders)
    assert joined(*mark(html, [], P)) == html


@pytest.mark.parametrize(
    "html",
    [
        '<template vl-render-id="k">x</template>',
        '<template vl-render-id="k"><!----></template>',
        '<template vl-render-id="k"><i></i></template>',
        '<template vl-render-id="k"/>',
        '<template id="k"></template>',
        '<templates vl-render-id="k"></templates>',
        '<template vl-render-id="k"></templatex>',
        '<template vl-render-id="k"></template',
        '<template vl-render-id="k"></ template>',
        '<template vl-render-id="k"></template/>',
    ],
)
def test_not_placeholders(html):
    segments, placeholders = mark(html, [], P)
    assert placeholders == [] and segments == [html]


def test_non_placeholder_template_raises_depth():
    assert mark('<template vl-render-id="k">x</template><p></p><i>', ["r"], P) == (
        ['<template vl-render-id="k" r="">x</template><p r=""></p><i r="">'], [])
    assert mark('<template vl-render-id="k">x<p></p></template>', ["r"], P)[0] == [
        '<template vl-render-id="k" r="">x<p></p></template>']


def test_placeholder_at_end_gives_empty_last_segment():
    segments, placeholders = mark('x<template vl-render-id="k"></template>', [], P)
    assert segments == ["x", ""] and len(placeholders) == 1


def test_empty_placeholder_attribute_name_matches_empty_attribute():
    assert mark('<template ="v"></template>', [], "") == (["", ""], [("v", '<template ="v"></template>', [])])
    assert mark("<template></template>", [], "") == (["<template></template>"], [])


def test_result_types_and_fresh_lists():
    segments, placeholders = mark('<template vl-render-id="a"></template><template vl-render-id="b"></template>',
                                  ["r"], P)
    assert type(segments) is list and all(type(s) is str for s in segments)
    (_, _, a1), (_, _, a2) = placeholders
    assert type(placeholders[0]) is tuple and a1 == a2 == ["r"] and a1 is not a2


def test_arguments():
    assert mark(html="<p>", root_attributes=("r",), placeholder_attr=P) == (['<p r="">'], [])
    assert mark.__text_signature__ == "(html, root_attributes, placeholder_attr)"
    assert mark.__doc__.startswith(
        "Splice attributes onto root-level tags and split the HTML around child\nplaceholder elements, in a single scan.")
    for args, message in [
        ((b"<p>", [], P), "argument 'html': 'bytes' object cannot be cast as 'str'"),
        (("<p>", "r", P), "argument 'root_attributes': 'str' object cannot be used as a list"),
        (("<p>", [None], P), "argument 'root_attributes': 'NoneType' object cannot be cast as 'str'"),
        (("<p>", [], None), "argument 'placeholder_attr': 'NoneType' object cannot be cast as 'str'"),
        (("<p>", []), "mark_html() missing 1 required positional argument: 'placeholder_attr'"),
    ]:
        with pytest.raises(TypeError) as info:
            mark(*args)
        assert str(info.value) == message
    with pytest.raises(UnicodeEncodeError):
        mark("\udc00", [], P)


html_soup = st.text(alphabet=st.sampled_from(list("<>/!?-[]'\"= \tabtemplatscrivlendx:@\u00e9")), max_size=60)


@settings(max_examples=400, deadline=None)
@given(html_soup)
def test_copies_every_byte_it_does_not_splice(html):
    segments, placeholders = mark(html, [], "vl")
    assert len(segments) == len(placeholders) + 1
    assert joined(segments, placeholders) == html
    for _, ph, added in placeholders:
        assert added == [] and ph.lower().startswith("<template")


@settings(max_examples=300, deadline=None)
@given(html_soup)
def test_splices_only_add_the_splice_text(html):
    plain = joined(*mark(html, [], "vl"))
    marked = joined(*mark(html, ["q"], "vl"))
    assert marked.replace(' q=""', "") == plain.replace(' q=""', "")


# ---- differential: the scanner and marking rules as a plain-Python model ----

import marker_model  # noqa: E402

MARK_TOKENS = ["<", ">", "</", "/>", "/", "<!--", "-->", "<![CDATA[", "]]>", "<!x", "<?p", "<div", "<DIV", "<p>",
               "</p>", "</div >", "<br>", "</br>", "<BR/>", "<template", "<TEMPLATE", "</template>", "</Template >",
               " vl=\"k\"", " VL='j'", " vl=u", " vl", " vl=", " a=\"x>y\"", "'", "\"", "=", " ", "\t", "\f", "\n",
               "<script>", "</SCRIPT >", "</scripts>", "<style>", "</style", "<textarea>", "<title>", "</title>",
               "a < b", "<3", "text", "\u00e9", " :x", " x-y", " @c", "x", "<template vl=\"k\">",
               "<TEMPLATE VL='j'>", "<template vl>", "</TEMPLATE >"]
TEMPLATE_TOKENS = ['<template vl="k">', "<TEMPLATE VL='j'>", "<template vl>", "<template vl/>", "</template>",
                   "</TEMPLATE >", "</template", " ", "\f", "x", "<p>", "</p>", "<br>", "</i>"]
mark_markup = st.one_of(st.lists(st.sampled_from(MARK_TOKENS), max_size=20).map("".join), html_soup,
                        st.lists(st.sampled_from(TEMPLATE_TOKENS), max_size=10).map("".join))


@settings(max_examples=1500, deadline=None)
@given(mark_markup, st.sampled_from([[], ["r"], ["r", "s"]]), st.sampled_from(["vl", "VL", ""]))
def test_matches_the_rule_model(html, roots, placeholder):
    assert mark(html, roots, placeholder) == marker_model.mark(html, roots, placeholder)
